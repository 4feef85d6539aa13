// The saved forms of cells, directions, the generator, the grid, goods ends, shares, jobs, the front-end
// queues and the world's cell lists: exact bytes in both writer modes, list headers and the further forms the
// readers take.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/codec/msgpack.hpp"
#include "qx/data/rules.hpp"
#include "qx/formats/deflate.hpp"
#include "qx/sim/ai/ai.hpp"
#include "qx/sim/core/world_record.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"
#include "qx/testkit/world_builder.hpp"
#include "save/save_forms_cells.hpp"
#include "save/save_forms_support.hpp"

namespace {

using namespace qx::sim;
using script::ScriptUi;
namespace ui = script::ui;
using namespace save_forms;

using namespace save_forms::cells;

TEST(SaveForms, GoldenBytesInBothWriterModes) {
    // Four cells per layer match size 2. The height 200 lies above 127, the largest one-byte
    // integer, so it shows that a layer is written as an array of integers (cc c8) and not as raw
    // bytes.
    const Grid two{2, {0, 1, 2, 200}, {5, 5, 5, 5}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    // A whole layer, header 94 and four zeros, without a leading space. It hides the helper
    // function of the same name within this test.
    const std::string zeros = "94 00 00 00 00";
    // Mode::both fits values whose bytes hold no record with named fields. Records switch between
    // a map (82 for two fields) and an array (92), while pairs, tuples and offsets stay arrays in
    // both modes, so a cut in map mode is 92 around an 82. A variant is a one-entry map from its
    // name to its content, also in array mode. An optional adds no wrapper: c0 or the bare value.
    // Integers take their shortest form: 5 is 05, 200 is cc c8, 300 is cd 01 2c, 70000 is ce 00 01
    // 11 70 and -3 is fd.
    const std::vector<Golden> rows = {
        golden("Pos {3,5}", Pos{3, 5}, Mode::map, "82 'x 03 'y 05"),
        golden("Pos {3,5}", Pos{3, 5}, Mode::array, "92 03 05"),
        golden("Pos {0,0}", Pos{0, 0}, Mode::map, "82 'x 00 'y 00"),
        golden("Pos {0,0}", Pos{0, 0}, Mode::array, "92 00 00"),
        golden("Pos {65535,300}", Pos{65535, 300}, Mode::map, "82 'x cd ff ff 'y cd 01 2c"),
        golden("Pos {65535,300}", Pos{65535, 300}, Mode::array, "92 cd ff ff cd 01 2c"),
        golden("West", Dir::West, Mode::both, "'West"),
        golden("NorthEast", Dir::NorthEast, Mode::both, "'NorthEast"),
        golden("Rng 0", Rng{0}, Mode::both, "00"),
        golden("Rng max", Rng{UINT64_MAX}, Mode::both, MAX_U64),
        golden("no Pos", std::optional<Pos>{}, Mode::both, "c0"),
        golden("no Dir", std::optional<Dir>{}, Mode::both, "c0"),
        golden("some Dir", std::optional<Dir>{Dir::East}, Mode::both, "'East"),
        golden("cell with offsets", CellOffsets{{3, 5}, {-1, 300}}, Mode::map,
               "92 82 'x 03 'y 05 92 ff cd 01 2c"),
        golden("cell with offsets", CellOffsets{{3, 5}, {-1, 300}}, Mode::array,
               "92 92 03 05 92 ff cd 01 2c"),
        golden("no cell with offsets", std::optional<CellOffsets>{}, Mode::both, "c0"),
        golden("cursor without cell", ScriptUi{ui::WorldCursor{}}, Mode::both, "81 'WorldCursor c0"),
        golden("cursor on a cell", ScriptUi{ui::WorldCursor{Pos{1, 2}}}, Mode::map,
               "81 'WorldCursor 82 'x 01 'y 02"),
        golden("grid 2 x 2", two, Mode::map,
               "87 'size 02 'height 94 00 01 02 cc c8 'ground 94 05 05 05 05 'object " + zeros +
                   " 'resource " + zeros + " 'owner " + zeros + " 'land_flags " + zeros),
        golden("grid 2 x 2", two, Mode::array,
               "97 02 94 00 01 02 cc c8 94 05 05 05 05 " + zeros + " " + zeros + " " + zeros + " " + zeros),
        golden("grid 0 x 0", Grid{}, Mode::map,
               "87 'size 00 'height 90 'ground 90 'object 90 'resource 90 'owner 90 'land_flags 90"),
        // The pair table.
        golden("cut", CellU16{{10, 300}, 7}, Mode::map, "92 82 'x 0a 'y cd 01 2c 07"),
        golden("cut", CellU16{{10, 300}, 7}, Mode::array, "92 92 0a cd 01 2c 07"),
        golden("animal_spawns", U8Cell{3, {5, 6}}, Mode::map, "92 03 82 'x 05 'y 06"),
        golden("animal_spawns", U8Cell{3, {5, 6}}, Mode::array, "92 03 92 05 06"),
        golden("sounds", U16Cell{200, {40, 41}}, Mode::map, "92 cc c8 82 'x 28 'y 29"),
        golden("sounds", U16Cell{200, {40, 41}}, Mode::array, "92 cc c8 92 28 29"),
        golden("vanishing", U32Cell{70000, {1, 2}}, Mode::map, "92 ce 00 01 11 70 82 'x 01 'y 02"),
        golden("vanishing", U32Cell{70000, {1, 2}}, Mode::array, "92 ce 00 01 11 70 92 01 02"),
        golden("herbs", CellU64{{7, 8}, 1000}, Mode::map, "92 82 'x 07 'y 08 cd 03 e8"),
        golden("herbs", CellU64{{7, 8}, 1000}, Mode::array, "92 92 07 08 cd 03 e8"),
        golden("signs at the top", CellU64{{0, 0}, UINT64_MAX}, Mode::array, "92 92 00 00 " + MAX_U64),
        golden("target", std::optional<CellU64>{CellU64{{7, 8}, 1000}}, Mode::map,
               "92 82 'x 07 'y 08 cd 03 e8"),
        // The triple and quadruple table.
        golden("attack_notes", AttackNote{2, {10, 20}, 1000}, Mode::map, "93 02 82 'x 0a 'y 14 cd 03 e8"),
        golden("attack_notes", AttackNote{2, {10, 20}, 1000}, Mode::array, "93 02 92 0a 14 cd 03 e8"),
        golden("reveals", Reveal{1000, {10, 20}, 3}, Mode::map, "93 cd 03 e8 82 'x 0a 'y 14 03"),
        golden("reveals", Reveal{1000, {10, 20}, 3}, Mode::array, "93 cd 03 e8 92 0a 14 03"),
        golden("terrain_rings", TerrainRing{1000, {10, 20}, 3, 7}, Mode::map,
               "94 cd 03 e8 82 'x 0a 'y 14 03 07"),
        golden("terrain_rings", TerrainRing{1000, {10, 20}, 3, 7}, Mode::array, "94 cd 03 e8 92 0a 14 03 07"),
        golden("attack_notes at the top", AttackNote{255, {1, 1}, UINT64_MAX}, Mode::array,
               "93 cc ff 92 01 01 " + MAX_U64),
        // Shares, goods ends, jobs and the queues.
        golden("share", Share{3, 1, 5, 300}, Mode::map, "84 'good 03 'kind 01 'weight 05 'sent cd 01 2c"),
        golden("share", Share{3, 1, 5, 300}, Mode::array, "94 03 01 05 cd 01 2c"),
        golden("no shares", std::vector<Share>{}, Mode::both, "90"),
        golden("stack", Source{source::Stack{7}}, Mode::both, "81 'Stack 07"),
        golden("pile", Source{source::Pile{3, 2}}, Mode::both, "81 'Pile 92 03 02"),
        golden("site", Dest{dest::Site{70000, 1}}, Mode::both, "81 'Site 92 ce 00 01 11 70 01"),
        golden("pile", Dest{dest::Pile{UINT32_MAX, 255}}, Mode::both, "81 'Pile 92 ce ff ff ff ff cc ff"),
        golden("no source", std::optional<Source>{}, Mode::both, "c0"),
        golden("job", JobRun{2, 5, 300, {10, 20}, std::nullopt, true, false}, Mode::map,
               "87 'program 02 'step 05 'timer cd 01 2c 'anchor 82 'x 0a 'y 14 'target c0 'on_ways c3 "
               "'reverse c2"),
        golden("job", JobRun{2, 5, 300, {10, 20}, std::nullopt, true, false}, Mode::array,
               "97 02 05 cd 01 2c 92 0a 14 c0 c3 c2"),
        golden(
            "effect", Effect{5, {10, 20}, {-3, 4}, 100, 160, 2, 0, true, std::nullopt}, Mode::map,
            "89 'kind 05 'pos 82 'x 0a 'y 14 'offset 92 fd 04 'start 64 'end cc a0 'frame_ticks 02 'sound 00 "
            "'once c3 'to c0"),
        golden("effect", Effect{5, {10, 20}, {-3, 4}, 100, 160, 2, 0, true, std::nullopt}, Mode::array,
               "99 05 92 0a 14 92 fd 04 64 cc a0 02 00 c3 c0"),
        golden("offsets far out", Offsets{200, -200}, Mode::both, "92 cc c8 d1 ff 38"),
        golden("angel", Angel{{10, 20}, 2, 300, 5000}, Mode::map,
               "84 'pos 82 'x 0a 'y 14 'player 02 'anim cd 01 2c 'start cd 13 88"),
        golden("angel", Angel{{10, 20}, 2, 300, 5000}, Mode::array, "94 92 0a 14 02 cd 01 2c cd 13 88"),
        golden("message", Message{1, 42, {3, 4}, 70000}, Mode::map,
               "84 'player 01 'text 2a 'pos 82 'x 03 'y 04 'tick ce 00 01 11 70"),
        golden("message", Message{1, 42, {3, 4}, 70000}, Mode::array, "94 01 2a 92 03 04 ce 00 01 11 70"),
    };
    check_goldens(rows);
}

TEST(SaveForms, ListHeadersAndLargeLayers) {
    // Fifteen is the largest count the one-byte header holds (90 + 0f = 9f); from 16 on it is dc
    // with a two-byte count. Five characters of hex cover two bytes, eleven cover four.
    EXPECT_EQ(to_hex(bytes_of(std::vector<Pos>(15), false)).substr(0, 5), "9f 92");
    EXPECT_EQ(to_hex(bytes_of(std::vector<Pos>(16), false)).substr(0, 11), "dc 00 10 92");
    // The 89 after the list header is the first effect's own map header, for nine fields.
    EXPECT_EQ(to_hex(bytes_of(std::vector<Effect>(16), true)).substr(0, 11), "dc 00 10 89");
    // A 256 x 256 grid: the size as uint 16 and each layer under an array 32 header.
    Grid g;
    g.size = 256;
    // 256 x 256 is 65536 cells, one more than a two-byte count can hold, which forces the header
    // dd 00 01 00 00.
    for (auto* layer : {&g.height, &g.ground, &g.object, &g.resource, &g.owner, &g.land_flags})
        layer->assign(65536, 0);
    // One value above 127 takes two bytes instead of one, which is the final + 1 in the size sum
    // below.
    g.height[1] = 200;
    const Bytes b = bytes_of(g, true);
    // The 24 bytes are the map header (1), 'size (5), its value (3), 'height (7), the layer header
    // (5), the first cell (1) and the second (2).
    EXPECT_EQ(to_hex(Bytes(b.begin(), b.begin() + 24)),
              to_hex(hex("87 'size cd 01 00 'height dd 00 01 00 00 00 cc c8")));
    // In order: map header, 'size and its value, the six layer names with their header bytes (47
    // in all), six five-byte layer headers, one byte per cell and the extra byte of the 200. The
    // sum is 393303.
    EXPECT_EQ(b.size(), 1 + 5 + 3 + (7 + 7 + 7 + 9 + 6 + 11) + 6 * 5 + 6 * 65536 + 1);
    // A result holding an error is never equal to a value, so this also fails when the read does.
    EXPECT_EQ(mp::from_bytes<Grid>(b), g);
    // The ring of a deque is written from its front, however its storage has moved.
    std::deque<Pos> ring;
    // The pushes and pops carry the front far from where it began: cells 590 to 599 remain, and
    // the two pushes below make twelve.
    for (std::uint16_t i = 0; i < 600; ++i)
        ring.push_back({i, i});
    for (int i = 0; i < 590; ++i)
        ring.pop_front();
    ring.push_front({1, 2});
    ring.push_back({3, 4});
    const Bytes r = bytes_of(ring, false);
    // 9c counts the twelve cells, 92 01 02 is the cell pushed to the front, and 92 cd opens cell
    // 590, whose coordinates need three bytes each.
    EXPECT_EQ(to_hex(Bytes(r.begin(), r.begin() + 6)), "9c 92 01 02 92 cd");
    EXPECT_EQ(mp::from_bytes<std::deque<Pos>>(r), ring);
    // A walker's path is written just like a deque of its cells, wherever its head has moved to.
    PathCells walked;
    // The same steps as for the deque, so the two must hold the same twelve cells and can be
    // compared byte for byte.
    for (std::uint16_t i = 0; i < 600; ++i)
        walked.push_back({i, i});
    for (int i = 0; i < 590; ++i)
        walked.pop_front();
    walked.push_front({1, 2});
    walked.push_back({3, 4});
    EXPECT_EQ(bytes_of(walked, false), r);
    // The map mode is compared against the deque too, since `r` holds only the array mode's bytes.
    EXPECT_EQ(bytes_of(walked, true), bytes_of(ring, true));
    EXPECT_EQ(mp::from_bytes<PathCells>(r), walked);
}

// The readers' other accepted forms: keys by index, bin or out of order, unknown keys, bins for records.
TEST(SaveForms, AcceptedForms) {
    // Fields are matched by key and not by position, so y may come first.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("82 'y 05 'x 03")), (Pos{3, 5}));
    // An integer key is the field's position: 00 is x and 01 is y.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("82 00 03 01 05")), (Pos{3, 5}));
    // c4 01 78 is a one-byte bin holding the letter x, which the reader takes as a key just like a
    // string.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("82 c4 01 78 03 c4 01 79 05")), (Pos{3, 5}));
    // The unknown key's value is nested, an array holding an array and a map, and has to be
    // skipped whole; stopping early would leave its inner bytes to be read as the next key.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("83 'x 03 'y 05 'z 92 91 80 81 'a 93 01 02 03")), (Pos{3, 5}));
    // Index 02 lies past the last field of a Pos, so it is skipped together with its value, like
    // an unknown name.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("83 00 03 01 05 02 81 'q 90")), (Pos{3, 5}));
    // In a bin the bytes stand for the fields in order: 03 is x, 05 is y, and the surplus 09 is
    // ignored.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("c4 03 03 05 09")), (Pos{3, 5}));
    // The width of an integer does not matter as long as the value fits: 5 comes as a signed 8-bit
    // and 3 as an unsigned 64-bit number.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("82 'x d0 05 'y cf 00 00 00 00 00 00 00 03")), (Pos{5, 3}));
    // The four bytes spell West, so a bin can name a direction too.
    EXPECT_EQ(mp::from_bytes<Dir>(hex("c4 04 57 65 73 74")), Dir::West);
    // A bare integer picks the direction by index, so the order of the enumerators is part of the
    // accepted input: West must stay 3.
    EXPECT_EQ(mp::from_bytes<Dir>(hex("03")), Dir::West);
    // A direction is also taken as a one-entry map, like a variant with content; its value is then
    // nil.
    EXPECT_EQ(mp::from_bytes<Dir>(hex("81 'West c0")), Dir::West);
    EXPECT_EQ(mp::from_bytes<Dir>(hex("81 00 c0")), Dir::East);
    EXPECT_EQ(mp::from_bytes<std::vector<Pos>>(hex("c4 00")), std::vector<Pos>{});
    // Inside a bin a cell is one raw byte, so 200 is c8 alone, without the cc it needs as an array
    // element.
    EXPECT_EQ(
        mp::from_bytes<Grid>(hex("87 'size 02 'height c4 04 00 01 02 c8 'ground 90 'object 90 'resource 90 "
                                 "'owner 90 'land_flags 90"))
            ->height,
        (std::vector<std::uint8_t>{0, 1, 2, 200}));
    // No test spans two fields: a layer of another length than size² is the reader's to take.
    EXPECT_EQ(
        mp::from_bytes<Grid>(hex("89 'size 02 'height 93 01 02 03 'ground 90 'object 90 'resource 90 'owner "
                                 "90 'land_flags 90 'extra 91 01 07 90"))
            ->height.size(),
        3u);
    EXPECT_EQ(mp::from_bytes<CellU16>(hex("92 92 0a cd 01 2c 07")), (CellU16{{10, 300}, 7}));
    EXPECT_EQ(mp::from_bytes<U8Cell>(hex("92 d0 05 92 01 02")), (U8Cell{5, {1, 2}}));
    // Elements of one list may differ in form: the first ring has its cell as a map, the second as
    // an array.
    EXPECT_EQ(
        mp::from_bytes<std::vector<TerrainRing>>(hex("92 94 01 82 'x 01 'y 02 03 04 94 05 92 06 07 08 09")),
        (std::vector<TerrainRing>{{1, {1, 2}, 3, 4}, {5, {6, 7}, 8, 9}}));
    EXPECT_EQ(mp::from_bytes<Share>(hex("84 'sent 07 'weight 05 'kind 01 'good 03")), (Share{3, 1, 5, 7}));
    // Keys 03, 02, 01 and 00 give sent 7, weight 5, kind 1 and good 3; key 04 is past the four
    // fields and is skipped with its map.
    EXPECT_EQ(mp::from_bytes<Share>(hex("85 03 07 02 05 01 01 00 03 04 81 00 90")), (Share{3, 1, 5, 7}));
    // Six bytes for four fields: the last two are ignored.
    EXPECT_EQ(mp::from_bytes<Share>(hex("c4 06 03 01 05 07 09 09")), (Share{3, 1, 5, 7}));
    EXPECT_EQ(
        mp::from_bytes<std::vector<Share>>(hex("92 84 'good 03 'kind 01 'weight 05 'sent 07 94 01 02 03 04")),
        (std::vector<Share>{{3, 1, 5, 7}, {1, 2, 3, 4}}));
    // Index 00 stands for Stack, so the order of the variant's alternatives matters to the reader.
    EXPECT_EQ(mp::from_bytes<Source>(hex("81 00 07")), Source{source::Stack{7}});
    // The content of an alternative may be a bin as well: 03 and 02 fill the pile and 09 is
    // ignored.
    EXPECT_EQ(mp::from_bytes<Source>(hex("81 'Pile c4 03 03 02 09")), (Source{source::Pile{3, 2}}));
    EXPECT_EQ(mp::from_bytes<std::optional<Source>>(hex("81 'Stack 07")), Source{source::Stack{7}});
    const JobRun job{2, 5, 300, {10, 20}, std::nullopt, true, false};
    // Six of the seven fields are given; the missing 'target reads as an empty optional. The
    // anchor is an array inside a map, so the forms can be mixed at any depth shown here.
    EXPECT_EQ(
        mp::from_bytes<JobRun>(hex("86 'program 02 'step 05 'timer cd 01 2c 'anchor 92 0a 14 'on_ways c3 "
                                   "'reverse c2")),
        job);
    // Keys run from 06 down to 00, with c0 under 04 for the empty target; the last key, 07, is
    // past the seven fields and its array is skipped.
    EXPECT_EQ(mp::from_bytes<JobRun>(
                  hex("88 06 c2 05 c3 04 c0 03 92 0a 14 02 cd 01 2c 01 05 00 02 07 93 01 02 03")),
              job);
    const Effect effect{5, {10, 20}, {-3, 4}, 100, 160, 2, 0, true, std::nullopt};
    // The header 98 announces eight of the nine fields; the missing last one, an optional, reads
    // as empty.
    EXPECT_EQ(mp::from_bytes<Effect>(hex("98 05 92 0a 14 92 fd 04 64 cc a0 02 00 c3")), effect);
    // The offset comes as the bin c4 02 fd 04, whose bytes are read unsigned, so fd gives 253. As
    // an array element in the read above, the same byte is the integer -3.
    EXPECT_EQ(mp::from_bytes<Effect>(
                  hex("89 08 c0 07 c3 06 00 05 02 04 cc a0 03 64 02 c4 02 fd 04 01 92 0a 14 00 05")),
              (Effect{5, {10, 20}, {253, 4}, 100, 160, 2, 0, true, std::nullopt}));
    // Names and indices may share one map: 'note is unknown and skipped, while 03, 00, 01 and 02
    // give tick 1, player 1, text 42 and the cell.
    EXPECT_EQ(mp::from_bytes<Message>(hex("85 03 01 'note 90 00 01 01 2a 02 92 03 04")),
              (Message{1, 42, {3, 4}, 1}));
    EXPECT_EQ(mp::from_bytes<Angel>(hex("84 00 92 0a 14 01 02 02 cd 01 2c 03 cd 13 88")),
              (Angel{{10, 20}, 2, 300, 5000}));
    // An empty bin reads as an empty list even when the elements are records and not numbers.
    EXPECT_EQ(mp::from_bytes<std::vector<Message>>(hex("c4 00")), std::vector<Message>{});
}

}  // namespace
