// The saved forms of cells, directions, the generator, the grid, goods ends, shares, jobs, the front-end
// queues and the world's cell lists: exact bytes, exact error texts, random round trips and damaged input.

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
#include "qx/sim/ai.hpp"
#include "qx/sim/codec.hpp"
#include "qx/sim/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/world_record.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"
#include "qx/testkit/world_builder.hpp"
#include "save_forms_support.hpp"

namespace {

using namespace qx::sim;
using script::ScriptUi;
namespace ui = script::ui;
using namespace save_forms;

using Offsets = std::pair<std::int16_t, std::int16_t>;
using CellOffsets = std::pair<Pos, Offsets>;
using CellU16 = std::pair<Pos, std::uint16_t>;
using CellU64 = std::pair<Pos, std::uint64_t>;
using U8Cell = std::pair<std::uint8_t, Pos>;
using U16Cell = std::pair<std::uint16_t, Pos>;
using U32Cell = std::pair<std::uint32_t, Pos>;
using AttackNote = std::tuple<std::uint8_t, Pos, std::uint64_t>;
using Reveal = std::tuple<std::uint64_t, Pos, std::uint8_t>;
using TerrainRing = std::tuple<std::uint64_t, Pos, std::uint8_t, std::uint8_t>;

// Pins the MessagePack form of the save-state types byte by byte, then tries the same types with
// random values, damaged input and whole worlds. Golden rows go through check_goldens, which
// writes a value, compares the hex and reads the bytes back; error rows go through check_errors,
// which compares the reader's full text. Further tests cover other spellings the reader takes and
// its limits on depth and reserved memory. The world tests add compression and the load checks of
// World::from_bytes. The constant is the uint 64 marker followed by the largest 64-bit value.
const std::string MAX_U64 = "cf ff ff ff ff ff ff ff ff";

TEST(SaveForms, GoldenBytesInBothWriterModes) {
    // The layers follow the declared order: height, ground, object, resource, owner, land_flags.
    // The cell of 200 is there because it is above 127 and so takes two bytes, cc c8, while 0, 1
    // and 2 take one each.
    const Grid two{2, {0, 1, 2, 200}, {5, 5, 5, 5}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    // A four-element array of zero cells. Inside this test the name hides the support header's
    // function zeros.
    const std::string zeros = "94 00 00 00 00";
    // A record has separate rows for map and array mode, since only the map form carries field
    // names. Mode::both is for values whose bytes are the same either way: integers, variant
    // names, nil and tuples of plain numbers. Integers take the shortest form: 5 is 05, 200 is cc
    // c8, 300 is cd 01 2c (1 × 256 + 44) and 70000 is ce 00 01 11 70. Signed fields write
    // non-negative values in the unsigned forms too, so the offsets {200, -200} become cc c8 and
    // d1 ff 38.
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
    // Each row is checked in both directions, so a change made alike to the writer and the reader
    // still fails against the fixed hex. Changing a row means changing the format of the saves.
    check_goldens(rows);
}

TEST(SaveForms, ListHeadersAndLargeLayers) {
    // The one-byte array header holds at most 15 elements: 0x90 + 15 = 9f. The five characters
    // compared are two bytes, the header and the first cell's own header.
    EXPECT_EQ(to_hex(bytes_of(std::vector<Pos>(15), false)).substr(0, 5), "9f 92");
    // With 16 elements the header grows to dc and a two-byte count, 00 10.
    EXPECT_EQ(to_hex(bytes_of(std::vector<Pos>(16), false)).substr(0, 11), "dc 00 10 92");
    // The list header does not depend on the writer mode; only the element changes, here to 89, a
    // map of nine fields.
    EXPECT_EQ(to_hex(bytes_of(std::vector<Effect>(16), true)).substr(0, 11), "dc 00 10 89");
    // A 256 x 256 grid: the size as uint 16 and each layer under an array 32 header.
    Grid g;
    g.size = 256;
    // 65,536 cells are one more than a 16-bit count can hold, which is what forces the five-byte
    // header dd 00 01 00 00.
    for (auto* layer : {&g.height, &g.ground, &g.object, &g.resource, &g.owner, &g.land_flags})
        layer->assign(65536, 0);
    // One cell that needs two bytes; it shows up at the end of the prefix compared below and as
    // the final + 1 in the total size.
    g.height[1] = 200;
    const Bytes b = bytes_of(g, true);
    // The 24 bytes are the map header (1), the key size (5), its value (3), the key height (7),
    // the array header (5), the first cell (1) and the cell of 200 (2).
    EXPECT_EQ(to_hex(Bytes(b.begin(), b.begin() + 24)),
              to_hex(hex("87 'size cd 01 00 'height dd 00 01 00 00 00 cc c8")));
    // In order: map header, the key size, its value, the six layer keys with one header byte each,
    // six array headers of five bytes, six layers of one-byte cells, and one extra byte for the
    // cell of 200. That makes 393,303 bytes.
    EXPECT_EQ(b.size(), 1 + 5 + 3 + (7 + 7 + 7 + 9 + 6 + 11) + 6 * 5 + 6 * 65536 + 1);
    EXPECT_EQ(mp::from_bytes<Grid>(b), g);
    // The ring of a deque is written from its front, however its storage has moved.
    std::deque<Pos> ring;
    for (std::uint16_t i = 0; i < 600; ++i)
        ring.push_back({i, i});
    // Leaves the ten entries 590 to 599. With one more pushed at each end the deque holds twelve,
    // hence the header 9c.
    for (int i = 0; i < 590; ++i)
        ring.pop_front();
    ring.push_front({1, 2});
    ring.push_back({3, 4});
    const Bytes r = bytes_of(ring, false);
    // The entry pushed to the front comes first, as 92 01 02. The next entry is {590, 590}, whose
    // first number needs the uint 16 marker cd.
    EXPECT_EQ(to_hex(Bytes(r.begin(), r.begin() + 6)), "9c 92 01 02 92 cd");
    EXPECT_EQ(mp::from_bytes<std::deque<Pos>>(r), ring);
}

// The readers' other accepted forms: keys by index, bin or out of order, unknown keys, bins for records.
TEST(SaveForms, AcceptedForms) {
    // Keys are matched by name, so the order in the map is free.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("82 'y 05 'x 03")), (Pos{3, 5}));
    // An integer key is the field's position in the declared order: 0 is x and 1 is y.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("82 00 03 01 05")), (Pos{3, 5}));
    // The keys are one-byte bins holding 78 and 79, the ASCII codes of x and y.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("82 c4 01 78 03 c4 01 79 05")), (Pos{3, 5}));
    // The unknown key z carries a nested value, a list holding an array and a map. The reader has
    // to step over it whole; stopping early would make it take the inner bytes for further keys.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("83 'x 03 'y 05 'z 92 91 80 81 'a 93 01 02 03")), (Pos{3, 5}));
    // Position 2 lies past the last field, so it counts as an unknown key and its value is
    // skipped.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("83 00 03 01 05 02 81 'q 90")), (Pos{3, 5}));
    // A bin stands for a record with one byte per field. The surplus byte 09 is ignored, whereas
    // an array of three elements is refused in ErrorTexts.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("c4 03 03 05 09")), (Pos{3, 5}));
    // The width of an integer does not matter as long as its value fits the field: 5 comes as an
    // int 8 and 3 as a uint 64.
    EXPECT_EQ(mp::from_bytes<Pos>(hex("82 'x d0 05 'y cf 00 00 00 00 00 00 00 03")), (Pos{5, 3}));
    EXPECT_EQ(mp::from_bytes<Dir>(hex("c4 04 57 65 73 74")), Dir::West);
    // A bare small integer is a variant index, counted from East at 0, so 3 is West.
    EXPECT_EQ(mp::from_bytes<Dir>(hex("03")), Dir::West);
    // A variant without data may also come as a map of one entry, provided the value is nil;
    // ErrorTexts has the same map with 0 in place of nil, which fails.
    EXPECT_EQ(mp::from_bytes<Dir>(hex("81 'West c0")), Dir::West);
    EXPECT_EQ(mp::from_bytes<Dir>(hex("81 00 c0")), Dir::East);
    EXPECT_EQ(mp::from_bytes<std::vector<Pos>>(hex("c4 00")), std::vector<Pos>{});
    // In a bin each cell is a raw byte, so 200 is just c8, without the cc marker it needs as an
    // array element.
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
    // The number takes the wider int 8 form, and the cell is an array even though the pair's other
    // rows also use the map form.
    EXPECT_EQ(mp::from_bytes<U8Cell>(hex("92 d0 05 92 01 02")), (U8Cell{5, {1, 2}}));
    // The form is chosen per record, not per list: the first cell is a map and the second an
    // array.
    EXPECT_EQ(
        mp::from_bytes<std::vector<TerrainRing>>(hex("92 94 01 82 'x 01 'y 02 03 04 94 05 92 06 07 08 09")),
        (std::vector<TerrainRing>{{1, {1, 2}, 3, 4}, {5, {6, 7}, 8, 9}}));
    EXPECT_EQ(mp::from_bytes<Share>(hex("84 'sent 07 'weight 05 'kind 01 'good 03")), (Share{3, 1, 5, 7}));
    // All four fields come by position in reverse order. Position 4 is past the last field, so its
    // value, a map with an empty list inside, is skipped.
    EXPECT_EQ(mp::from_bytes<Share>(hex("85 03 07 02 05 01 01 00 03 04 81 00 90")), (Share{3, 1, 5, 7}));
    // The first four bytes fill the four fields and the two trailing 09 bytes are dropped.
    EXPECT_EQ(mp::from_bytes<Share>(hex("c4 06 03 01 05 07 09 09")), (Share{3, 1, 5, 7}));
    EXPECT_EQ(
        mp::from_bytes<std::vector<Share>>(hex("92 84 'good 03 'kind 01 'weight 05 'sent 07 94 01 02 03 04")),
        (std::vector<Share>{{3, 1, 5, 7}, {1, 2, 3, 4}}));
    // A variant can be named by its index as well; 0 is Stack.
    EXPECT_EQ(mp::from_bytes<Source>(hex("81 00 07")), Source{source::Stack{7}});
    // The variant's two fields come from a bin, and its third byte is ignored as it is for
    // records.
    EXPECT_EQ(mp::from_bytes<Source>(hex("81 'Pile c4 03 03 02 09")), (Source{source::Pile{3, 2}}));
    // An optional has no wrapper of its own: it is either nil or the bare value.
    EXPECT_EQ(mp::from_bytes<std::optional<Source>>(hex("81 'Stack 07")), Source{source::Stack{7}});
    const JobRun job{2, 5, 300, {10, 20}, std::nullopt, true, false};
    // The map leaves out target, which then reads as empty. Only an optional field may be left out
    // of a map; without timer the same record fails with a missing field.
    EXPECT_EQ(
        mp::from_bytes<JobRun>(hex("86 'program 02 'step 05 'timer cd 01 2c 'anchor 92 0a 14 'on_ways c3 "
                                   "'reverse c2")),
        job);
    // Here the fields come by position from 6 down to 0, with target given as nil, and the unknown
    // position 7 holds a list to skip.
    EXPECT_EQ(mp::from_bytes<JobRun>(
                  hex("88 06 c2 05 c3 04 c0 03 92 0a 14 02 cd 01 2c 01 05 00 02 07 93 01 02 03")),
              job);
    const Effect effect{5, {10, 20}, {-3, 4}, 100, 160, 2, 0, true, std::nullopt};
    // Eight elements instead of nine: an Effect array may leave out its last field, to, which then
    // reads as empty. This does not hold for each optional field, as a JobRun array that ends
    // before target is refused with invalid length 4.
    EXPECT_EQ(mp::from_bytes<Effect>(hex("98 05 92 0a 14 92 fd 04 64 cc a0 02 00 c3")), effect);
    // The offset comes as a bin, whose bytes are read as unsigned, so fd gives 253. The same byte
    // as a MessagePack integer in the row above is -3. That is why this row compares with an
    // effect of its own.
    EXPECT_EQ(mp::from_bytes<Effect>(
                  hex("89 08 c0 07 c3 06 00 05 02 04 cc a0 03 64 02 c4 02 fd 04 01 92 0a 14 00 05")),
              (Effect{5, {10, 20}, {253, 4}, 100, 160, 2, 0, true, std::nullopt}));
    // Keys by position and by name may be mixed in one map; the unknown name note is skipped along
    // with its empty list.
    EXPECT_EQ(mp::from_bytes<Message>(hex("85 03 01 'note 90 00 01 01 2a 02 92 03 04")),
              (Message{1, 42, {3, 4}, 1}));
    EXPECT_EQ(mp::from_bytes<Angel>(hex("84 00 92 0a 14 01 02 02 cd 01 2c 03 cd 13 88")),
              (Angel{{10, 20}, 2, 300, 5000}));
    EXPECT_EQ(mp::from_bytes<std::vector<Message>>(hex("c4 00")), std::vector<Message>{});
}

// One table of input → exact error text, over every type of these forms.
TEST(SaveForms, ErrorTexts) {
    // The reader lists the names in index order, East at 0 to NorthEast at 5. That is also why
    // index 6 is refused with the range 0 <= i < 6.
    const std::string dirs = "`East`, `SouthEast`, `SouthWest`, `West`, `NorthWest`, `NorthEast`";
    // The texts also pin the order of the checks. A repeated key is refused before its value is
    // read: the second x is followed by the reserved byte c1, yet the duplicate is reported. A bad
    // value stops the read at once, so a lone weight of 256 gives a range error although three
    // fields are absent. Missing fields are looked for only at the end of the map, in declared
    // order: without kind and sent, kind is named. Short arrays report the length found, while
    // long ones report the length expected.
    const std::vector<ErrorCase> cases = {
        // Empty and cut-off input.
        err<Pos>("empty", "", "IO error while reading marker: failed to fill whole buffer"),
        err<std::uint16_t>("cut uint 16", "cd 01",
                           "IO error while reading data: failed to fill whole buffer"),
        err<Pos>("cut key", "82 a5 78 79", "IO error while reading data: unexpected end of file"),
        // Keys.
        err<Pos>("int 8 key", "82 d0 00 03 'y 05", "invalid type: integer `0`, expected field identifier"),
        err<Pos>("nil key", "82 c0 03 'y 05", "invalid type: unit value, expected field identifier"),
        err<Share>("true key", "81 c3 00", "invalid type: boolean `true`, expected field identifier"),
        err<Pos>("array key", "81 90 00", "invalid type: sequence, expected field identifier"),
        // Missing and repeated fields.
        err<Pos>("no y", "81 'x 03", "missing field `y`"),
        err<Pos>("empty map", "80", "missing field `x`"),
        err<Pos>("x twice", "83 'x 03 'x c1 'y 05", "duplicate field `x`"),
        err<Share>("no kind", "83 'good 03 'weight 05 'sent 07", "missing field `kind`"),
        err<Share>("no kind, no sent", "82 'good 03 'weight 05", "missing field `kind`"),
        err<Share>("key Good", "84 'Good 03 'kind 01 'weight 05 'sent 07", "missing field `good`"),
        err<Share>("good twice", "82 'good 03 'good 03", "duplicate field `good`"),
        err<Grid>("no owner", "86 'size 00 'height 90 'ground 90 'object 90 'resource 90 'land_flags 90",
                  "missing field `owner`"),
        err<Grid>("no size, no owner", "85 'height 90 'ground 90 'object 90 'resource 90 'land_flags 90",
                  "missing field `size`"),
        err<JobRun>("no timer", "85 'program 02 'step 05 'anchor 92 0a 14 'on_ways c3 'reverse c2",
                    "missing field `timer`"),
        err<JobRun>("empty job", "80", "missing field `program`"),
        err<JobRun>("step twice", "82 'step 05 'step 05", "duplicate field `step`"),
        err<Effect>("no sound",
                    "88 'kind 05 'pos 92 0a 14 'offset 92 fd 04 'start 64 'end cc a0 'frame_ticks 02 "
                    "'once c3 'to c0",
                    "missing field `sound`"),
        err<Effect>("empty effect", "80", "missing field `kind`"),
        err<Effect>("to twice", "82 'to c0 'to c0", "duplicate field `to`"),
        err<Effect>("key Kind", "81 'Kind 05", "missing field `kind`"),
        err<Angel>("empty angel", "80", "missing field `pos`"),
        err<Message>("empty message", "80", "missing field `player`"),
        err<Message>("key Tick", "84 'player 01 'text 2a 'pos 92 03 04 'Tick 05", "missing field `tick`"),
        err<Angel>("anim twice", "82 'anim 01 'anim 01", "duplicate field `anim`"),
        // Short and long arrays, bins.
        err<Pos>("[3]", "91 03", "invalid length 1, expected struct Pos with 2 elements"),
        err<Pos>("[]", "90", "invalid length 0, expected struct Pos with 2 elements"),
        err<Pos>("[3, 5, 7]", "93 03 05 07", "array had incorrect length, expected 2"),
        err<Pos>("bin 03", "c4 01 03", "invalid length 1, expected struct Pos with 2 elements"),
        err<Grid>("6 elements", "96 00 90 90 90 90 90",
                  "invalid length 6, expected struct Grid with 7 elements"),
        err<Grid>("8 elements", "98 00 90 90 90 90 90 90 90", "array had incorrect length, expected 7"),
        err<Grid>("bin grid", "c4 02 00 05", "invalid type: integer `5`, expected a sequence"),
        err<Grid>("one-byte bin grid", "c4 01 00", "invalid length 1, expected struct Grid with 7 elements"),
        err<Grid>("empty bin grid", "c4 00", "invalid length 0, expected struct Grid with 7 elements"),
        err<Share>("3 elements", "93 03 01 05", "invalid length 3, expected struct Share with 4 elements"),
        err<Share>("short bin", "c4 02 03 01", "invalid length 2, expected struct Share with 4 elements"),
        err<JobRun>("6 elements", "96 02 05 cd 01 2c 92 0a 14 c0 c3",
                    "invalid length 6, expected struct JobRun with 7 elements"),
        err<JobRun>("4 elements", "94 02 05 00 92 0a 14",
                    "invalid length 4, expected struct JobRun with 7 elements"),
        err<JobRun>("8 elements", "98 02 05 00 92 0a 14 c0 c3 c2 00",
                    "array had incorrect length, expected 7"),
        err<JobRun>("3-byte bin", "c4 03 01 02 03",
                    "invalid length 3, expected struct JobRun with 7 elements"),
        err<JobRun>("4-byte bin", "c4 04 01 02 03 09", "invalid type: integer `9`, expected struct Pos"),
        err<Effect>("7 items", "97 05 92 0a 14 92 fd 04 64 cc a0 02 00",
                    "invalid length 7, expected struct Effect with 9 elements"),
        err<Effect>("10 items", "9a 05 92 0a 14 92 fd 04 64 cc a0 02 00 c3 c0 00",
                    "array had incorrect length, expected 9"),
        err<Effect>("bin", "c4 02 05 06", "invalid type: integer `6`, expected struct Pos"),
        err<Effect>("one-byte bin", "c4 01 05", "invalid length 1, expected struct Effect with 9 elements"),
        err<Message>("3 items", "93 01 2a 92 03 04",
                     "invalid length 3, expected struct Message with 4 elements"),
        err<Angel>("5 items", "95 92 0a 14 02 00 00 00", "array had incorrect length, expected 4"),
        err<Message>("short bin", "c4 02 01 2a", "invalid length 2, expected struct Message with 4 elements"),
        err<Message>("bin", "c4 03 01 2a 05", "invalid type: integer `5`, expected struct Pos"),
        err<Angel>("empty bin", "c4 00", "invalid length 0, expected struct Angel with 4 elements"),
        err<Angel>("bin", "c4 01 07", "invalid type: integer `7`, expected struct Pos"),
        // Integer ranges and kinds.
        err<Pos>("x 70000", "82 'x ce 00 01 11 70 'y 05", "invalid value: integer `70000`, expected u16"),
        err<Pos>("x 65536", "82 'x ce 00 01 00 00 'y 05", "invalid value: integer `65536`, expected u16"),
        err<Pos>("x -1", "82 'x ff 'y 05", "invalid value: integer `-1`, expected u16"),
        err<Pos>("x nil", "82 'x c0 'y 05", "invalid type: unit value, expected u16"),
        err<Pos>("x 2.0", "82 'x cb 40 00 00 00 00 00 00 00",
                 "invalid type: floating point `2.0`, expected u16"),
        err<Pos>("x \"3\"", "82 'x a1 33 'y 05", "wrong msgpack marker FixStr(1)"),
        err<Pos>("string", "a2 61 62", "invalid type: string \"ab\", expected struct Pos"),
        err<Pos>("reserved", "c1", "wrong msgpack marker Reserved"),
        err<Rng>("u64 -1", "d3 ff ff ff ff ff ff ff ff", "invalid value: integer `-1`, expected u64"),
        err<Rng>("[5]", "91 05", "wrong msgpack marker FixArray(1)"),
        err<Rng>("nil", "c0", "invalid type: unit value, expected u64"),
        err<CellOffsets>("[cell]", "91 82 'x 03 'y 05", "invalid length 1, expected a tuple of size 2"),
        err<CellOffsets>("offsets 40000", "92 92 03 05 92 ff cd 9c 40",
                         "invalid value: integer `40000`, expected i16"),
        err<CellOffsets>("inner [1]", "92 92 03 05 91 01", "invalid length 1, expected a tuple of size 2"),
        err<CellOffsets>("inner [1, 2, 3]", "92 92 03 05 93 01 02 03",
                         "array had incorrect length, expected 2"),
        err<CellOffsets>("empty bin", "c4 00", "invalid length 0, expected a tuple of size 2"),
        err<Grid>("layer 256", "81 'height 91 cd 01 00", "invalid value: integer `256`, expected u8"),
        err<Grid>("layer -1", "81 'height 91 ff", "invalid value: integer `-1`, expected u8"),
        err<Grid>("layer 1.0", "81 'height 91 ca 3f 80 00 00",
                  "invalid type: floating point `1.0`, expected u8"),
        err<Grid>("layer map", "81 'height 80", "invalid type: map, expected a sequence"),
        err<Grid>("layer string", "81 'height 91 a1 35", "wrong msgpack marker FixStr(1)"),
        err<Grid>("integer", "05", "invalid type: integer `5`, expected struct Grid"),
        err<Share>("weight 256", "81 'weight cd 01 00", "invalid value: integer `256`, expected u8"),
        err<Share>("sent -1", "81 'sent ff", "invalid value: integer `-1`, expected u32"),
        err<Share>("integer", "05", "invalid type: integer `5`, expected struct Share"),
        err<JobRun>("timer 65536", "81 'timer ce 00 01 00 00",
                    "invalid value: integer `65536`, expected u16"),
        err<JobRun>("program -1", "81 'program ff", "invalid value: integer `-1`, expected u8"),
        err<JobRun>("int 8 key", "81 d0 00 05", "invalid type: integer `0`, expected field identifier"),
        err<JobRun>("integer", "05", "invalid type: integer `5`, expected struct JobRun"),
        err<Effect>("kind 65536", "81 'kind ce 00 01 00 00", "invalid value: integer `65536`, expected u16"),
        err<Effect>("kind -1", "81 'kind ff", "invalid value: integer `-1`, expected u16"),
        err<Effect>("offset 40000", "81 'offset 92 cd 9c 40 00",
                    "invalid value: integer `40000`, expected i16"),
        err<Effect>("offset [1]", "81 'offset 91 01", "invalid length 1, expected a tuple of size 2"),
        err<Effect>("once 1", "81 'once 01", "invalid type: integer `1`, expected a boolean"),
        err<Effect>("true key", "81 c3 00", "invalid type: boolean `true`, expected field identifier"),
        err<Effect>("integer", "05", "invalid type: integer `5`, expected struct Effect"),
        err<Angel>("player 256", "81 'player cd 01 00", "invalid value: integer `256`, expected u8"),
        err<Angel>("integer", "05", "invalid type: integer `5`, expected struct Angel"),
        err<Message>("player -1", "81 'player ff", "invalid value: integer `-1`, expected u8"),
        err<Message>("text 65536", "81 'text ce 00 01 00 00", "invalid value: integer `65536`, expected u16"),
        // Directions.
        err<Dir>("{East: 0}", "81 'East 00", "wrong msgpack marker FixPos(0)"),
        err<Dir>("two entries", "82 'East c0 'West c0", "array had incorrect length, expected 2"),
        err<Dir>("Up", "a2 55 70", "unknown variant `Up`, expected one of " + dirs),
        err<Dir>("west", "a4 77 65 73 74", "unknown variant `west`, expected one of " + dirs),
        err<Dir>("not UTF-8", "a2 ff 45",
                 "unknown variant `\xef\xbf\xbd"
                 "E`, expected one of " +
                     dirs),
        err<Dir>("index 6", "06", "invalid value: integer `6`, expected variant index 0 <= i < 6"),
        err<Dir>("-1", "ff", "invalid type: integer `-1`, expected variant identifier"),
        err<Dir>("int 8 3", "d0 03", "invalid type: integer `3`, expected variant identifier"),
        // Goods ends.
        err<Source>("Stack -1", "81 'Stack ff", "invalid value: integer `-1`, expected u32"),
        err<Source>("bare Stack", "'Stack", "invalid type: unit variant, expected newtype variant"),
        err<Source>("bare Pile", "'Pile", "invalid type: unit variant, expected tuple variant"),
        err<Source>("bare 1", "01", "invalid type: unit variant, expected tuple variant"),
        err<Dest>("bare Site", "'Site", "invalid type: unit variant, expected tuple variant"),
        err<Source>("stack", "81 'stack 07", "unknown variant `stack`, expected `Stack` or `Pile`"),
        err<Dest>("Stack", "81 'Stack 07", "unknown variant `Stack`, expected `Site` or `Pile`"),
        err<Source>("int 8 key", "81 d0 00 07", "invalid type: integer `0`, expected variant identifier"),
        err<Source>("index 2", "81 02 07", "invalid value: integer `2`, expected variant index 0 <= i < 2"),
        err<Source>("Pile [3]", "81 'Pile 91 03",
                    "invalid length 1, expected tuple variant Source::Pile with 2 elements"),
        err<Source>("Pile [3, 2, 9]", "81 'Pile 93 03 02 09", "array had incorrect length, expected 2"),
        err<Source>("Pile [3, 256]", "81 'Pile 92 03 cd 01 00", "invalid value: integer `256`, expected u8"),
        err<Source>("Pile nil", "81 'Pile c0",
                    "invalid type: unit value, expected tuple variant Source::Pile"),
        err<Dest>("Site bin 05", "81 'Site c4 01 05",
                  "invalid length 1, expected tuple variant Dest::Site with 2 elements"),
        err<Dest>("Pile map", "81 'Pile 80", "invalid type: map, expected tuple variant Dest::Pile"),
        err<Source>("two entries", "82 'Stack 07 'Pile 92 03 02", "array had incorrect length, expected 2"),
        err<Source>("cut map 16", "de 00", "IO error while reading data: failed to fill whole buffer"),
        err<std::vector<Source>>("from a byte", "c4 01 05",
                                 "invalid type: integer `5`, expected enum Source"),
        err<std::vector<Dest>>("from a byte", "c4 01 05", "invalid type: integer `5`, expected enum Dest"),
        err<std::vector<std::optional<Source>>>("from a byte", "c4 01 05",
                                                "invalid type: integer `5`, expected option"),
        // Pairs, triples and quadruples.
        err<CellU16>("[]", "90", "invalid length 0, expected a tuple of size 2"),
        err<CellU16>("[cell]", "91 82 'x 0a 'y 0b", "invalid length 1, expected a tuple of size 2"),
        err<CellU16>("3 elements", "93 82 'x 01 'y 02 07 08", "array had incorrect length, expected 2"),
        err<CellU16>("bare cell", "82 'x 01 'y 02", "invalid type: map, expected a tuple of size 2"),
        err<CellU16>("integer", "05", "invalid type: integer `5`, expected a tuple of size 2"),
        err<CellU16>("65536", "92 82 'x 01 'y 02 ce 00 01 00 00",
                     "invalid value: integer `65536`, expected u16"),
        err<CellU16>("bin", "c4 01 03", "invalid type: integer `3`, expected struct Pos"),
        err<U8Cell>("256", "92 cd 01 00", "invalid value: integer `256`, expected u8"),
        err<U8Cell>("-1", "92 ff", "invalid value: integer `-1`, expected u8"),
        err<U8Cell>("one-byte bin", "c4 01 03", "invalid length 1, expected a tuple of size 2"),
        err<U8Cell>("bin", "c4 02 03 05", "invalid type: integer `5`, expected struct Pos"),
        err<U16Cell>("string number", "92 a1 35", "wrong msgpack marker FixStr(1)"),
        err<std::optional<CellU64>>("map", "80", "invalid type: map, expected a tuple of size 2"),
        err<std::vector<CellU16>>("bin list", "c4 01 07",
                                  "invalid type: integer `7`, expected a tuple of size 2"),
        err<std::vector<CellU16>>("map list", "80", "invalid type: map, expected a sequence"),
        err<std::vector<CellU16>>("nil list", "c0", "invalid type: unit value, expected a sequence"),
        err<std::vector<U8Cell>>("second pair short", "93 92 03 82 'x 05 'y 06 91 04 92 05 82 'x 05 'y 06",
                                 "invalid length 1, expected a tuple of size 2"),
        err<std::vector<CellU64>>("65,535 announced, two there", "dc ff ff 92 92 01 02 03 92 92 01 02 03",
                                  "IO error while reading marker: failed to fill whole buffer"),
        err<AttackNote>("[2, 5]", "92 02 05", "invalid type: integer `5`, expected struct Pos"),
        err<Reveal>("two elements", "92 cd 03 e8 82 'x 0a 'y 14",
                    "invalid length 2, expected a tuple of size 3"),
        err<TerrainRing>("three elements", "93 cd 03 e8 82 'x 0a 'y 14 03",
                         "invalid length 3, expected a tuple of size 4"),
        err<Reveal>("map", "80", "invalid type: map, expected a tuple of size 3"),
        err<Reveal>("u8 300", "93 01 92 01 01 cd 01 2c", "invalid value: integer `300`, expected u8"),
        err<Reveal>("u64 -1", "93 ff", "invalid value: integer `-1`, expected u64"),
        err<Reveal>("four elements", "94 cd 03 e8 82 'x 0a 'y 14 03 07",
                    "array had incorrect length, expected 3"),
        err<AttackNote>("one-byte bin", "c4 01 02", "invalid length 1, expected a tuple of size 3"),
        err<AttackNote>("bin", "c4 03 02 0a 14", "invalid type: integer `10`, expected struct Pos"),
        // Lists.
        err<std::vector<Pos>>("bin", "c4 01 07", "invalid type: integer `7`, expected struct Pos"),
        err<std::deque<Pos>>("bin", "c4 01 07", "invalid type: integer `7`, expected struct Pos"),
        err<std::vector<Reveal>>("bin", "c4 01 09", "invalid type: integer `9`, expected a tuple of size 3"),
        err<std::vector<TerrainRing>>("nil", "c0", "invalid type: unit value, expected a sequence"),
        err<std::vector<Share>>("bin", "c4 01 07", "invalid type: integer `7`, expected struct Share"),
        err<std::vector<Effect>>("nil", "c0", "invalid type: unit value, expected a sequence"),
        err<std::vector<Effect>>("bin", "c4 01 07", "invalid type: integer `7`, expected struct Effect"),
        err<std::vector<Message>>("integer", "05", "invalid type: integer `5`, expected a sequence"),
        err<std::vector<Message>>("bin", "c4 01 07", "invalid type: integer `7`, expected struct Message"),
        err<std::vector<Angel>>(
            "bad UTF-8", "a1 ff",
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"),
        // Each form read from one byte of a bin.
        err<std::vector<Rng>>("from a byte", "c4 01 05",
                              "invalid type: integer `5`, expected tuple struct Rng"),
        err<std::vector<Dir>>("from a byte", "c4 01 05", "invalid type: integer `5`, expected enum Dir"),
        err<std::vector<std::optional<Pos>>>("from a byte", "c4 01 05",
                                             "invalid type: integer `5`, expected option"),
        err<std::vector<std::vector<Pos>>>("from a byte", "c4 01 05",
                                           "invalid type: integer `5`, expected a sequence"),
        err<std::vector<CellOffsets>>("from a byte", "c4 01 05",
                                      "invalid type: integer `5`, expected a tuple of size 2"),
        err<ScriptUi>("bare cursor", "'WorldCursor", "invalid type: unit variant, expected newtype variant"),
    };
    // A read that succeeds yields the text "(no error)", so a row whose input becomes acceptable
    // fails here like one whose wording changes.
    check_errors(cases);
}

// A skipped value nests arrays and maps 1,100 deep: the skipper stops at the depth limit instead of
// recursing; 10 deep it is skipped whole.
TEST(SaveForms, SkippedValuesKeepTheDepthLimit) {
    // Arrays of one element and maps of one entry (key 0) in turn.
    auto nested = [](std::size_t depth) {
        // A valid Pos followed by the unknown key z, whose value is the nest built below. Since x
        // and y are complete, the outcome depends on the skipping alone.
        Bytes b = hex("83 'x 03 'y 05 'z");
        // Each turn opens one more container, and the alternation makes the skipper pass its array
        // and its map path in the same run. Depth 3, for example, appends 91, 81 00, 91.
        for (std::size_t i = 0; i < depth; ++i) {
            if (i % 2 == 0) {
                b.push_back(0x91);
            } else {
                b.push_back(0x81);
                b.push_back(0x00);
            }
        }
        // The innermost value completes the last container, and with it those around it, as each
        // holds one element. Without it the input would end early and fail for another reason.
        b.push_back(0x07);
        return b;
    };
    EXPECT_EQ(error_of<Pos>(nested(1100)), "depth limit exceeded");
    EXPECT_EQ(mp::from_bytes<Pos>(nested(10)), (Pos{3, 5}));
    // The exact edge: 1,022 levels are skipped and one more is refused. A skipper that counts
    // levels differently moves this pair even if the two checks above still hold.
    EXPECT_EQ(error_of<Pos>(nested(1022)), "(no error)");
    EXPECT_EQ(error_of<Pos>(nested(1023)), "depth limit exceeded");
}

TEST(SaveForms, DeclaredCountsReserveAtMostOneMebibyte) {
    // 2³² − 1 effects announced, then 2 MiB of input that holds none.
    Bytes b = hex("dd ff ff ff ff");
    // The padding is nil bytes, 2,097,152 of them. So much input remains that limiting the
    // reservation by the bytes left would still allow some two million effects; the memory itself
    // has to be capped.
    b.resize(b.size() + (std::size_t{2} << 20), 0xc0);
    // The reader is used directly because from_bytes returns only an error on failure, and the
    // list's capacity is needed afterwards.
    mp::Reader r(b);
    std::vector<Effect> effects;
    EXPECT_FALSE(mp::read_value(r, effects));
    // The very first element is already nil, so the list has not grown by reading and its capacity
    // comes from the reservation alone.
    EXPECT_EQ(r.error().to_string(), "invalid type: unit value, expected struct Effect");
    // The bound is in bytes, not elements, so the number of effects reserved depends on the size
    // of one.
    EXPECT_LE(effects.capacity() * sizeof(Effect), std::size_t{1} << 20);
    // Keeps the check above from passing just because nothing was reserved at all.
    EXPECT_GT(effects.capacity(), 0u);
}

// Each type gets 40 values, each written in map and array mode, read back, compared and written
// again. Over the 35 rows that is 2,800 round trips. The second write matters because it catches a
// value that compares equal but is encoded differently. The compact form is not part of it, as the
// flag for it is left at its default of false.
TEST(SaveForms, RandomRoundTrips) {
    round_trips<Pos>(1);
    round_trips<Dir>(2);
    round_trips<Rng>(3);
    round_trips<std::optional<Pos>>(4);
    round_trips<std::optional<Dir>>(5);
    round_trips<std::vector<Pos>>(6);
    round_trips<std::deque<Pos>>(7);
    round_trips<CellOffsets>(8);
    round_trips<std::optional<CellOffsets>>(9);
    round_trips<ui::WorldCursor>(10);
    round_trips<Grid>(11);
    round_trips<std::vector<CellU16>>(12);
    round_trips<std::vector<CellU64>>(13);
    round_trips<std::vector<U8Cell>>(14);
    round_trips<std::vector<U16Cell>>(15);
    round_trips<std::vector<U32Cell>>(16);
    round_trips<std::optional<CellU64>>(17);
    round_trips<std::vector<AttackNote>>(18);
    round_trips<std::vector<Reveal>>(19);
    round_trips<std::vector<TerrainRing>>(20);
    round_trips<Share>(21);
    round_trips<std::vector<Share>>(22);
    round_trips<Source>(23);
    round_trips<Dest>(24);
    round_trips<std::optional<Source>>(25);
    round_trips<JobRun>(26);
    round_trips<std::optional<JobRun>>(27);
    round_trips<Effect>(28);
    round_trips<std::vector<Effect>>(29);
    round_trips<Angel>(30);
    round_trips<std::vector<Angel>>(31);
    round_trips<Message>(32);
    round_trips<std::vector<Message>>(33);
    round_trips<SquadAi>(34);
    round_trips<SpecialistAi>(35);
}

// The filler reaches what the round trips need: both states of an optional, every variant, both ends of
// an integer's range.
TEST(SaveForms, RandomValuesCoverVariantsOptionalsAndEdges) {
    // The fixed seed makes the outcome the same on each run: a failure here points to a change in
    // the filler or in the types, not to an unlucky draw.
    qx::testkit::TestRng rng(99);
    bool stack = false, pile = false, target = false, no_target = false, zero = false, top = false;
    for (int i = 0; i < 200; ++i) {
        // Source has two alternatives and index 0 is Stack, so anything else counts as a pile.
        const auto src = qx::testkit::random_value<Source>(rng);
        (src.index() == 0 ? stack : pile) = true;
        const auto job = qx::testkit::random_value<JobRun>(rng);
        (job.target ? target : no_target) = true;
        // These two flags need the exact ends of the 16-bit timer. With evenly spread numbers 200
        // draws would rarely meet either, so they show that the filler picks edge values on
        // purpose.
        zero |= job.timer == 0;
        top |= job.timer == 65535;
    }
    // A single check for six conditions: it tells that one of them was not met, but not which.
    EXPECT_TRUE(stack && pile && target && no_target && zero && top);
}

// For each type one value is encoded in both modes, then cut short and changed byte by byte. A cut
// must end in a marker or data read error, because the headers announce more than is left. A
// changed byte can be harmless, such as another digit in a number, so there the read may succeed
// and the result only has to be writable again.
TEST(SaveForms, TruncatedAndFlippedInputFailsCleanly) {
    damaged_inputs<Pos>(1);
    damaged_inputs<Dir>(2);
    damaged_inputs<Rng>(3);
    damaged_inputs<std::deque<Pos>>(4);
    damaged_inputs<std::optional<CellOffsets>>(5);
    damaged_inputs<Grid>(6);
    damaged_inputs<std::vector<U32Cell>>(7);
    damaged_inputs<std::vector<TerrainRing>>(8);
    damaged_inputs<std::vector<Share>>(9);
    damaged_inputs<Source>(10);
    damaged_inputs<Dest>(11);
    damaged_inputs<JobRun>(12);
    damaged_inputs<std::vector<Effect>>(13);
    damaged_inputs<std::vector<Angel>>(14);
    damaged_inputs<std::vector<Message>>(15);
}

// ---- whole worlds from the builder ----

TEST(SaveForms, BuiltWorldsRoundTripThroughTheSaveState) {
    const qx::data::rules::Rules tables;
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        qx::testkit::WorldShape shape;
        // The worlds have sides of 13, 18 and 23 cells, and the next line gives them 2, 3 and 4
        // players.
        shape.side = static_cast<std::uint16_t>(8 + seed * 5);
        shape.players = seed + 1;
        const World w = qx::testkit::random_world(shape, seed);
        // Makes sure that the builder filled the grid to its side, since the load would otherwise
        // refuse the world and the failure would look like one of the save.
        ASSERT_EQ(w.grid.height.size(), w.grid.cells());
        const auto bytes = w.to_bytes();
        ASSERT_TRUE(bytes) << bytes.error().to_string();
        // The rule tables are passed in separately, next to the saved bytes.
        auto back = World::from_bytes(*bytes, tables);
        ASSERT_TRUE(back) << back.error().to_string();
        // Writing the loaded world again must give the same bytes, which requires a fixed order
        // for whatever the save holds.
        EXPECT_EQ(*back->to_bytes(), *bytes);
        // The hash and the fields after it compare the worlds in memory; unlike the bytes, they
        // name the part that differs.
        EXPECT_EQ(back->state_hash(), w.state_hash());
        EXPECT_EQ(back->grid, w.grid);
        EXPECT_EQ(back->rng, w.rng);
        EXPECT_EQ(back->players, w.players);
        EXPECT_EQ(back->veskers, w.veskers);
        EXPECT_EQ(back->effects, w.effects);
        EXPECT_EQ(back->angels, w.angels);
        EXPECT_EQ(back->messages, w.messages);
        EXPECT_EQ(back->animal_spawns, w.animal_spawns);
        EXPECT_EQ(back->herbs, w.herbs);
        EXPECT_EQ(back->signs, w.signs);
        EXPECT_EQ(back->sounds, w.sounds);
        EXPECT_EQ(back->cut, w.cut);
        EXPECT_EQ(back->vanishing, w.vanishing);
        EXPECT_EQ(back->attack_notes, w.attack_notes);
        EXPECT_EQ(back->reveals, w.reveals);
        EXPECT_EQ(back->terrain_rings, w.terrain_rings);
        // The array form through the entry points.
        const auto arrays = to_msgpack(w, {.struct_map = false});
        ASSERT_TRUE(arrays);
        // Reads MessagePack without compression and without rule tables. Only the bytes are
        // compared afterwards, in the same array mode on both sides.
        auto again = world_from_msgpack(*arrays);
        ASSERT_TRUE(again) << again.error().to_string();
        EXPECT_EQ(*to_msgpack(*again, {.struct_map = false}), *arrays);
    }
}

// The reader takes grid layers of any length; the load refuses a world whose layers do not hold size² cells.
TEST(SaveForms, LoadRefusesGridLayersThatDoNotFitTheSide) {
    const qx::data::rules::Rules tables;
    const World good = qx::testkit::random_world({}, 5);
    // The untouched world has to load first, or the refusals below would prove nothing about the
    // layers.
    ASSERT_TRUE(World::from_bytes(*good.to_bytes(), tables));
    // The default shape has 256 cells, a side of 16. The first six rows change one layer each,
    // both shorter and longer, and the error has to name that layer. The last row leaves the
    // layers alone and changes the side to 17: now 17 × 17 = 289 cells are wanted, none of the
    // layers fits, and height is the one reported.
    const std::vector<std::pair<std::function<void(Grid&)>, std::string>> cases = {
        {[](Grid& g) { g.height.pop_back(); }, "decoding: `grid.height` holds 255 cells, the map 256"},
        {[](Grid& g) { g.ground.clear(); }, "decoding: `grid.ground` holds 0 cells, the map 256"},
        {[](Grid& g) { g.object.push_back(1); }, "decoding: `grid.object` holds 257 cells, the map 256"},
        {[](Grid& g) { g.resource.resize(16); }, "decoding: `grid.resource` holds 16 cells, the map 256"},
        {[](Grid& g) { g.owner.pop_back(); }, "decoding: `grid.owner` holds 255 cells, the map 256"},
        {[](Grid& g) { g.land_flags.resize(1000); },
         "decoding: `grid.land_flags` holds 1000 cells, the map 256"},
        {[](Grid& g) { g.size = 17; }, "decoding: `grid.height` holds 256 cells, the map 289"},
    };
    for (const auto& [change, text] : cases) {
        // A copy for each row keeps the changes apart; good itself stays valid throughout.
        World w = good.clone();
        change(w.grid);
        // The writer stores layers of whatever length they have, so the bad world gets as far as
        // the load.
        const auto encoded = w.to_bytes();
        ASSERT_TRUE(encoded);
        const auto r = World::from_bytes(*encoded, tables);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().to_string(), text);
    }
}

// A damaged save of a built world fails or reads a world that passes the load checks; sampled over the
// MessagePack so that the sweep stays short under the sanitizers.
TEST(SaveForms, DamagedSavesOfBuiltWorldsFailCleanly) {
    const qx::data::rules::Rules tables;
    // A side of 6 and few units keep the save small, so 600 random positions cover more of it and
    // the 1,200 loads stay quick.
    const World w = qx::testkit::random_world({.side = 6, .players = 2, .veskers = 4, .buildings = 2}, 8);
    const auto encoded = to_msgpack(w);
    ASSERT_TRUE(encoded);
    qx::testkit::TestRng rng(8);
    for (int i = 0; i < 600; ++i) {
        Bytes damaged = *encoded;
        const std::size_t at = rng.below(static_cast<std::uint32_t>(damaged.size()));
        // Exactly one of the eight bits is flipped, so the damaged save is never equal to the
        // original.
        damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1u << rng.below(8)));
        // The flip is made in the plain MessagePack and compressed afterwards. Damage in the
        // compressed bytes would mostly be caught while inflating and would seldom reach the
        // reader.
        auto r = World::from_bytes(qx::formats::deflate_raw(damaged, 0), tables);
        // Some flips only change a number within its range, and the world then loads. Hashing and
        // writing it go through its contents, which would show a value that the load let in but
        // later code cannot handle.
        if (r) {
            (void)r->state_hash();
            EXPECT_TRUE(r->to_bytes());
        } else {
            // The prefix shows that the failure came back as an ordinary load error, whether the
            // reader or a later check raised it.
            EXPECT_TRUE(r.error().to_string().starts_with("decoding: ")) << r.error().to_string();
        }
        // The length runs from 0 to one less than the whole, so the empty input can occur but the
        // complete save cannot.
        const std::size_t cut = rng.below(static_cast<std::uint32_t>(encoded->size()));
        auto t = World::from_bytes(qx::formats::deflate_raw(std::span(*encoded).first(cut), 0), tables);
        // Unlike a flipped bit, a cut may never give a world: the outer headers announce more than
        // the prefix holds.
        EXPECT_FALSE(t);
    }
}

}  // namespace
