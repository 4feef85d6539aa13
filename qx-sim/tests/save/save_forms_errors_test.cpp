// The saved forms of cells, directions, the generator, the grid, goods ends, shares, jobs, the front-end
// queues and the world's cell lists: exact error texts, the nesting limit of skipped values and the
// reservation of declared counts.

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
#include "qx/sim/save/codec.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/core/world_record.hpp"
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

// One table of input → exact error text, over every type of these forms.
TEST(SaveForms, ErrorTexts) {
    // The tail shared by the unknown-variant messages for Dir, kept in one place because the text
    // must match to the letter. It holds six names, in step with the message for index 6, which
    // gives the valid range as 0 <= i < 6. The rows for Up, for lower-case west and for the name
    // that is not UTF-8 all end with it; in the last one the bad byte ff shows up as the
    // replacement character ef bf bd before the E.
    const std::string dirs = "`East`, `SouthEast`, `SouthWest`, `West`, `NorthWest`, `NorthEast`";
    // Each row gives the type to read, a label, the input and the full message. Short and long
    // arrays fail differently: a short one names the count found and the type expected, while a
    // long one is reported as an incorrect length along with the expected count. A bin standing
    // for a struct hands out one byte per field, so it works until a field needs more than an
    // integer: for JobRun, 01 02 03 fills three fields and then runs out, giving invalid length 3,
    // whereas a fourth byte 09 arrives where a Pos belongs and is refused as an integer.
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
    // Many inputs have several things wrong, so the table also fixes which one is reported, and
    // reordering checks in a reader can break rows. A repeated key is refused before its value is
    // looked at: in x twice the second value is the reserved byte c1, yet the message is about the
    // duplicate. A bad value wins over fields still missing, as with height 256 in a Grid that has
    // no other key, and over input that ends too early, as with 92 cd 01 00. When several fields
    // are missing, size is named before owner and kind before sent.
    check_errors(cases);
}

// A skipped value nests arrays and maps 1,100 deep: the skipper stops at the depth limit instead of
// recursing; 10 deep it is skipped whole.
TEST(SaveForms, SkippedValuesKeepTheDepthLimit) {
    // Arrays of one element and maps of one entry (key 0) in turn.
    auto nested = [](std::size_t depth) {
        // The start of a Pos map with three entries. x and y are complete before the unknown key z
        // appears, so whatever is reported later comes from skipping z's value and not from the
        // fields the reader wants.
        Bytes b = hex("83 'x 03 'y 05 'z");
        // Wraps the value in depth containers, outermost first. Each holds exactly one element,
        // and msgpack has no closing bytes, so opening them in sequence is enough: depth 3 gives
        // 91 81 00 91 and then the innermost value.
        for (std::size_t i = 0; i < depth; ++i) {
            // Alternating the two kinds makes the skipper count arrays and maps against one common
            // depth; a limit kept for just one of them would see only half the nesting.
            if (i % 2 == 0) {
                b.push_back(0x91);
            } else {
                b.push_back(0x81);
                // The entry's key. Without it the next container would be taken for the key and
                // the map would lack a value.
                b.push_back(0x00);
            }
        }
        // The innermost value, which completes all the containers. Without it the input would end
        // too early, and the accepted depths below could not be read.
        b.push_back(0x07);
        return b;
    };
    // Far past the limit, the read must end in an ordinary error. The message is the one for
    // depth, which shows that the skipper gave up on the nesting and not on the form of the data.
    EXPECT_EQ(error_of<Pos>(nested(1100)), "depth limit exceeded");
    // The skip has to end exactly after the 07 for the whole input to be consumed, and the two
    // fields read before it must be unaffected by it.
    EXPECT_EQ(mp::from_bytes<Pos>(nested(10)), (Pos{3, 5}));
    // The deepest nesting that is still skipped; error_of returns this text when the read
    // succeeds. With the map around it and the integer at its centre, 1022 containers make 1024
    // values one inside another.
    EXPECT_EQ(error_of<Pos>(nested(1022)), "(no error)");
    // One container more is refused. The pair pins the limit to an exact depth, so a change in how
    // the outer map or the innermost value is counted shows up here, while the checks for 10 and
    // 1100 would still pass.
    EXPECT_EQ(error_of<Pos>(nested(1023)), "depth limit exceeded");
}

// A list header can claim billions of elements in five bytes. The reader may reserve room ahead,
// but the claim alone must not decide how much: this test reads a list with a false count and then
// looks at the capacity the vector was left with.
TEST(SaveForms, DeclaredCountsReserveAtMostOneMebibyte) {
    // 2³² − 1 effects announced, then 2 MiB of input that holds none.
    Bytes b = hex("dd ff ff ff ff");
    // Adds 2,097,152 bytes of c0, which is nil. The padding makes the input longer than the
    // permitted reservation, so limiting the count to the bytes that remain would not be enough:
    // at one byte per element that would still allow about two million effects, far more than one
    // mebibyte of them.
    b.resize(b.size() + (std::size_t{2} << 20), 0xc0);
    // Uses a Reader directly instead of from_bytes, because the test needs the partly filled
    // vector after the failure as well as the error, which stays in the reader.
    mp::Reader r(b);
    std::vector<Effect> effects;
    // The announced effects are not there, so the read must fail; the checks that follow depend on
    // its having got as far as the elements.
    EXPECT_FALSE(mp::read_value(r, effects));
    // Nil where an Effect belongs: the header was accepted and the failure came from an element.
    // An error about the count itself would mean that the reservation was never reached.
    EXPECT_EQ(r.error().to_string(), "invalid type: unit value, expected struct Effect");
    // The limit is in bytes, so the element size enters into it: if an Effect took 32 bytes, at
    // most 32,768 could be reserved. Capacity is compared and not size, since reserved room does
    // not show in the number of elements.
    EXPECT_LE(effects.capacity() * sizeof(Effect), std::size_t{1} << 20);
    // Keeps the check above from passing for the wrong reason: a vector that never received any
    // memory would meet every upper limit.
    EXPECT_GT(effects.capacity(), 0u);
}

}  // namespace
