// The saved forms of the commands, the queued-command list, the outcome log, its results and the command
// errors: exact bytes, the further forms the readers take, exact error texts, forged counts, a full output.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_forms.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/sim/command.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"

namespace {

using namespace cmd_forms;

// Says which form of the writer a row's bytes belong to: struct bodies as maps keyed by field
// name, or as arrays in field order. A row marked both holds a value whose bytes are the same
// either way, such as an empty list, so it is run through both forms against one text.
enum class Mode { map, array, both };

// One row of the golden table. The value's type is hidden behind the two function objects, so rows
// for commands, lists, outcomes and errors can share one vector and one loop.
struct Golden {
    std::string what;
    // Encodes the row's value, true for the map form and false for the array form, and returns hex
    // text so that a mismatch prints as readable bytes.
    std::function<std::string(bool map)> written;
    // Takes no form flag, because the reader has to tell a map body from an array body by the
    // bytes alone.
    std::function<bool(const Bytes&)> reads_back;
    Mode mode;
    // Expected bytes as hex pairs mixed with quoted names. A quote and a word stand for a whole
    // msgpack string, header byte included: 'Add is a3 41 64 64, four bytes.
    std::string hex;
    // Compared with the length of the expected bytes and not with the writer's output, so it
    // catches a slip in the hex text itself. A row that leaves it at 0 skips that comparison.
    std::size_t size = 0;  // when not 0, the byte count the example states
};

// Builds a row from a typed value. T is deduced from the argument, so callers wrap the
// alternative, as in Command{cmd::SaveGame{0}}. Passing the bare alternative would make T that
// struct, and the test would no longer cover the variant name around the body.
template <class T>
Golden golden(std::string what, T value, Mode mode, std::string hex_text, std::size_t size = 0) {
    // Both lambdas keep their own copy of the value, so a row stays usable after the temporaries
    // that built it are gone.
    return {std::move(what),
            [value](bool map) { return to_hex(enc(value, map)); },
            [value](const Bytes& in) {
                // A failed read has to be caught before the dereference, so it counts as not
                // reading back and is reported by the caller with the row's name.
                auto r = dec<T>(in);
                return r && *r == value;
            },
            mode,
            std::move(hex_text),
            size};
}

// Wraps a result in an otherwise fixed outcome, so the rows differ only in the result's bytes.
// Tick 300 is above 255 and therefore needs the three-byte form cd 01 2c, which is 1 × 256 + 44.
Outcome saved_game(CommandResult result) {
    return {300, Command{cmd::SaveGame{1}}, std::move(result)};
}

// Checks each row in two directions: the writer must give exactly these bytes, and the reader must
// turn the same bytes back into an equal value. Since both sides are held to fixed text, a
// matching change to writer and reader still fails here, which a plain round trip would miss.
TEST(CommandForms, GoldenBytes) {
    // Shared by the first rows, the one-pair list and the list header checks below. Its x of 100
    // fits in one byte, 64, while its y of 200 is above 127 and takes two, cc c8, so one position
    // covers both widths.
    const Command place{cmd::PlaceBuilding{1, 5, {100, 200}}};
    // Everything in a map-form outcome up to its result, 43 bytes. Adding 81 'Ok c0, five bytes,
    // gives the 48 stated for the plain outcome, and the one-element list header 91 makes it 49.
    const std::string outcome_head = "83 'tick cd 01 2c 'command 81 'SaveGame 81 'player 01 'result ";
    // Integers take the shortest form that holds them, and the rows sit around the limits. From
    // -32 to 127 one byte is enough, so -5 is fb, but -33 needs d0 df. Then 10005 is cd 27 15 (39
    // × 256 + 21), -200 is d1 ff 38, -40000 is d2 ff ff 63 c0 and 70000 is ce 00 01 11 70. Stated
    // sizes can be counted by hand: 81 'SaveGame 91 03 is 1 + 9 + 1 + 1 = 12. These bytes are the
    // saved format, so changing one here means changing what is written to saves.
    const std::vector<Golden> rows = {
        golden("PlaceBuilding", place, Mode::map, PLACE, 42),
        golden("PlaceBuilding", place, Mode::array, "81 'PlaceBuilding 93 01 05 92 64 cc c8", 22),
        golden("SaveGame 0", Command{cmd::SaveGame{0}}, Mode::map, "81 'SaveGame 81 'player 00", 19),
        golden("SaveGame 3", Command{cmd::SaveGame{3}}, Mode::map, "81 'SaveGame 81 'player 03", 19),
        golden("SaveGame 3", Command{cmd::SaveGame{3}}, Mode::array, "81 'SaveGame 91 03", 12),
        golden("Send", Command{cmd::Send{2, {17, 300}, {40, 12}, false}}, Mode::map,
               "81 'Send 84 'player 02 'veskers 92 11 cd 01 2c 'to 82 'x 28 'y "
               "0c 'force c2",
               45),
        golden("Send", Command{cmd::Send{2, {17, 300}, {40, 12}, false}}, Mode::array,
               "81 'Send 94 02 92 11 cd 01 2c 92 28 0c c2", 17),
        golden("SetTarget Add -2", Command{cmd::SetTarget{1, 3, train_change::Add{-2}}}, Mode::map,
               "81 'SetTarget 83 'player 01 'kind 03 'change 81 'Add fe", 39),
        golden("SetTarget Clear", Command{cmd::SetTarget{1, 3, train_change::Clear{}}}, Mode::map,
               "81 'SetTarget 83 'player 01 'kind 03 'change 'Clear", 39),
        golden("SetTarget Add -2", Command{cmd::SetTarget{1, 3, train_change::Add{-2}}}, Mode::array,
               "81 'SetTarget 93 01 03 81 'Add fe"),
        golden("SetTarget Clear", Command{cmd::SetTarget{1, 3, train_change::Clear{}}}, Mode::array,
               "81 'SetTarget 93 01 03 'Clear"),
        golden("CastSpell", Command{cmd::CastSpell{2, 300, 5, {40, 200}}}, Mode::map,
               "81 'CastSpell 84 'player 02 'priest cd 01 2c 'spell 05 'at 82 'x "
               "28 'y cc c8",
               48),
        golden("CastSpell", Command{cmd::CastSpell{2, 300, 5, {40, 200}}}, Mode::array,
               "81 'CastSpell 94 02 cd 01 2c 05 92 28 cc c8", 21),
        golden("SetGarrison", Command{cmd::SetGarrison{1, 300, true}}, Mode::map,
               "81 'SetGarrison 83 'player 01 'building cd 01 2c 'full c3", 40),
        golden("SetGarrison", Command{cmd::SetGarrison{1, 300, true}}, Mode::array,
               "81 'SetGarrison 93 01 cd 01 2c c3", 19),
        golden("SetDistribution", Command{cmd::SetDistribution{1, 5, {{3, 2}, {7, 0}}}}, Mode::map,
               "81 'SetDistribution 83 'player 01 'good 05 'weights 92 92 03 02 "
               "92 07 00",
               47),
        golden("SetDistribution", Command{cmd::SetDistribution{1, 5, {{3, 2}, {7, 0}}}}, Mode::array,
               "81 'SetDistribution 93 01 05 92 92 03 02 92 07 00", 27),
        golden("ChangeTradeAmount", Command{cmd::ChangeTradeAmount{2, 300, 9, -3}}, Mode::array,
               "81 'ChangeTradeAmount 94 02 cd 01 2c 09 fd", 26),
        golden("ChangeProductOrder", Command{cmd::ChangeProductOrder{2, true, 7, -1}}, Mode::map,
               "81 'ChangeProductOrder 84 'player 02 'weapons c3 'good 07 "
               "'change ff",
               52),
        golden("SetTempleOrder", Command{cmd::SetTempleOrder{3, 1234, 2, -5}}, Mode::map,
               "81 'SetTempleOrder 84 'player 03 'building cd 04 d2 'kind 02 "
               "'change fb",
               51),
        golden("SetTempleOrder", Command{cmd::SetTempleOrder{3, 1234, 2, -5}}, Mode::array,
               "81 'SetTempleOrder 94 03 cd 04 d2 02 fb"),
        golden("SetTempleOrder 10005", Command{cmd::SetTempleOrder{3, 1234, 2, 10005}}, Mode::array,
               "81 'SetTempleOrder 94 03 cd 04 d2 02 cd 27 15"),
        golden("SetTempleOrder -200", Command{cmd::SetTempleOrder{3, 1234, 2, -200}}, Mode::array,
               "81 'SetTempleOrder 94 03 cd 04 d2 02 d1 ff 38"),
        golden("SetTempleOrder -40000", Command{cmd::SetTempleOrder{3, 1234, 2, -40000}}, Mode::array,
               "81 'SetTempleOrder 94 03 cd 04 d2 02 d2 ff ff 63 c0"),
        golden("SetTempleOrder 1000", Command{cmd::SetTempleOrder{0, 0, 0, 1000}}, Mode::array,
               "81 'SetTempleOrder 94 00 00 00 cd 03 e8"),
        golden("BuildManakopter", Command{cmd::BuildManakopter{1, 70000}}, Mode::map,
               "81 'BuildManakopter 82 'player 01 'building ce 00 01 11 70", 40),
        golden("BuildManakopter", Command{cmd::BuildManakopter{1, 70000}}, Mode::array,
               "81 'BuildManakopter 92 01 ce 00 01 11 70"),
        golden("ScriptEvent", Command{cmd::ScriptEvent{1, 7, {-1, 300}}}, Mode::map,
               "81 'ScriptEvent 83 'player 01 'event 07 'args 92 ff cd 01 2c", 39),
        golden("ScriptEvent", Command{cmd::ScriptEvent{1, 7, {-1, 300}}}, Mode::array,
               "81 'ScriptEvent 93 01 07 92 ff cd 01 2c", 21),
        // The field types' forms.
        golden("i8 -1, -100, 100", Command{cmd::ChangeSoldierOrder{1, 2, -1}}, Mode::array,
               "81 'ChangeSoldierOrder 93 01 02 ff"),
        golden("i8 -100", Command{cmd::ChangeSoldierOrder{1, 2, -100}}, Mode::array,
               "81 'ChangeSoldierOrder 93 01 02 d0 9c"),
        golden("i8 100", Command{cmd::ChangeSoldierOrder{1, 2, 100}}, Mode::array,
               "81 'ChangeSoldierOrder 93 01 02 64"),
        golden("i8 -33 and 127", Command{cmd::ChangeVehicleOrder{200, 0, 127, -33}}, Mode::array,
               "81 'ChangeVehicleOrder 94 cc c8 00 7f d0 df"),
        golden("ratio zeros", Command{cmd::SetWeaponRatio{0, {0, 0, 0, 0}}}, Mode::map,
               "81 'SetWeaponRatio 82 'player 00 'ratio 94 00 00 00 00"),
        golden("ratio", Command{cmd::SetWeaponRatio{0, {1, 2, 3, 200}}}, Mode::array,
               "81 'SetWeaponRatio 92 00 94 01 02 03 cc c8"),
        golden("goods", Command{cmd::SetTransportOrder{0, {7, 255}}}, Mode::array,
               "81 'SetTransportOrder 92 00 92 07 cc ff"),
        golden("no goods", Command{cmd::SetTransportOrder{0, {}}}, Mode::array,
               "81 'SetTransportOrder 92 00 90"),
        golden("Add -3", TrainChange{train_change::Add{-3}}, Mode::both, "81 'Add fd"),
        golden("Clear", TrainChange{train_change::Clear{}}, Mode::both, "'Clear"),
        // The queued-command list.
        golden("one pair", CommandList{{1234, place}}, Mode::map, "91 92 cd 04 d2 " + PLACE, 47),
        golden("no pairs", CommandList{}, Mode::both, "90"),
        // Outcomes and their results.
        golden("outcome", saved_game(Ok{}), Mode::map, outcome_head + "81 'Ok c0", 48),
        golden("outcome", saved_game(Ok{}), Mode::array, "93 cd 01 2c 81 'SaveGame 91 01 81 'Ok c0"),
        golden("outcome 7", saved_game(Ok{7}), Mode::map, outcome_head + "81 'Ok 07"),
        golden("outcome 70000", saved_game(Ok{70000}), Mode::map, outcome_head + "81 'Ok ce 00 01 11 70"),
        golden("outcome NoSuchBuilding", saved_game(Err{ce::NoSuchBuilding{12}}), Mode::map,
               outcome_head + "81 'Err 81 'NoSuchBuilding 0c"),
        golden("outcome UnknownType", saved_game(Err{ce::Place{place_error::UnknownType{}}}), Mode::map,
               outcome_head + "81 'Err 81 'Place 'UnknownType"),
        golden("outcome list", std::vector<Outcome>{saved_game(Ok{})}, Mode::map,
               "91 " + outcome_head + "81 'Ok c0", 49),
        golden("no outcomes", std::vector<Outcome>{}, Mode::both, "90"),
        // Command errors.
        golden("NoSuchBuilding", CommandError{ce::NoSuchBuilding{12}}, Mode::both, "81 'NoSuchBuilding 0c"),
        golden("NoMana", CommandError{ce::NoMana{250}}, Mode::both, "81 'NoMana cc fa"),
        golden("NoSuchPlayer", CommandError{ce::NoSuchPlayer{9}}, Mode::both, "81 'NoSuchPlayer 09"),
        golden("TooFar", CommandError{ce::TooFar{{40, 300}}}, Mode::map, "81 'TooFar 82 'x 28 'y cd 01 2c"),
        golden("TooFar", CommandError{ce::TooFar{{40, 300}}}, Mode::array, "81 'TooFar 92 28 cd 01 2c"),
        golden("Place UnknownType", CommandError{ce::Place{place_error::UnknownType{}}}, Mode::both,
               "81 'Place 'UnknownType"),
        golden("Place Blocked", CommandError{ce::Place{place_error::Blocked{3, 4}}}, Mode::both,
               "81 'Place 81 'Blocked 92 03 04"),
    };
    // Uses only EXPECT checks, so one wrong row does not hide the rows after it. The row's name
    // and form go into the message because several rows share a name.
    for (const Golden& g : rows) {
        for (const bool map : {true, false}) {
            // Drops the form the row does not describe. A map row runs only with map true and an
            // array row only with map false, while a row marked both passes this line twice.
            if ((g.mode == Mode::map && !map) || (g.mode == Mode::array && map)) continue;
            // The hex text is parsed once, and its bytes serve the write check, the read check and
            // the size check.
            const Bytes want = hex(g.hex);
            // The expected bytes go through to_hex as well, so both sides have the same spacing
            // and the quoted names are spelled out. Comparing with the row's own text would fail
            // on formatting alone.
            EXPECT_EQ(g.written(map), to_hex(want)) << g.what << (map ? " (map)" : " (array)");
            EXPECT_TRUE(g.reads_back(want)) << g.what << ": " << to_hex(want);
            if (g.size != 0) {
                EXPECT_EQ(want.size(), g.size) << g.what;
            }
        }
    }
    // List headers at 15 and 16 elements, for ids and for pairs.
    const auto starts = [](const Bytes& b, std::string_view head) {
        // Passing the head through hex and back expands its quoted names into bytes, giving text
        // that can be matched against the start of the encoded output.
        const std::string want = to_hex(hex(head));
        // Output shorter than the head gives a shorter substring, so the comparison is false and
        // nothing is read out of range.
        return to_hex(b).substr(0, want.size()) == want;
    };
    // A list of 15 still fits the one-byte header, 90 plus the count, which gives 9f. The
    // parentheses matter: braces would make a vector of the two numbers 15 and 1 in place of
    // fifteen ones.
    EXPECT_TRUE(
        starts(enc(Command{cmd::Hold{0, std::vector<std::uint32_t>(15, 1)}}, false), "81 'Hold 92 00 9f 01"));
    // One element more no longer fits the four count bits, so the header becomes dc followed by a
    // two-byte count, 00 10 for 16.
    EXPECT_TRUE(starts(enc(Command{cmd::Hold{0, std::vector<std::uint32_t>(16, 1)}}, false),
                       "81 'Hold 92 00 dc 00 10 01"));
    // A byte list is written as an array of integers and not as a bin. Each 200 therefore costs
    // two bytes, cc c8, and the header counts 16 elements, not 32 bytes.
    EXPECT_TRUE(starts(enc(Command{cmd::SetTransportOrder{0, std::vector<std::uint8_t>(16, 200)}}, true),
                       "81 'SetTransportOrder 82 'player 00 'goods dc 00 10 cc c8 cc c8"));
    // The same limit for lists whose elements are themselves containers: the header counts pairs,
    // whatever number of bytes each pair takes.
    EXPECT_EQ(enc(CommandList(15, {1, place}), true)[0], 0x9f);
    // Eleven characters are four hex pairs and the three spaces between them: the three-byte list
    // header and the first byte of the first element. That byte is 92 for a pair, and 83 for a
    // map-form outcome in the next check.
    EXPECT_EQ(to_hex(enc(CommandList(16, {1, place}), true)).substr(0, 11), "dc 00 10 92");
    EXPECT_EQ(to_hex(enc(std::vector<Outcome>(16, saved_game(Ok{})), true)).substr(0, 11), "dc 00 10 83");
}

// The further forms the readers take: keys by index, bin or out of order, unknown keys, bins for bodies.
TEST(CommandForms, AcceptedForms) {
    const Command hold{cmd::Hold{1, {7}}};
    const Command place{cmd::PlaceBuilding{1, 5, {100, 200}}};
    const Command send{cmd::Send{2, {17, 300}, {40, 12}, false}};
    // In the row with 86 entries, 'Kind, 'posx and index 3 match no field and are skipped with
    // their values, while 02, 00 and 01 fill pos, player and kind. In a bin body each byte is a
    // whole field value and never a marker: c4 04 02 cc 09 7f gives 2, 204, 9 and 127. Those bytes
    // are unsigned even for a signed field, so the ff in the change of SetTempleOrder reads as 255
    // and not -1. In the ScriptView row the absent optional fields become nullopt.
    const std::vector<std::pair<std::string, Command>> commands = {
        {"81 'Hold " + HOLD_BODY, hold},
        {"81 c4 04 48 6f 6c 64 " + HOLD_BODY, hold},
        {"81 0c " + HOLD_BODY, hold},
        {"81 cc 0c " + HOLD_BODY, hold},
        {"81 cf 00 00 00 00 00 00 00 0c " + HOLD_BODY, hold},
        {"de 00 01 'Hold " + HOLD_BODY, hold},
        {"81 0c 82 00 01 01 c4 01 07", hold},
        {"81 'PlaceBuilding 83 'pos 82 'x 64 'y cc c8 'player 01 'kind 05", place},
        {"81 'PlaceBuilding 86 'Kind 09 02 92 64 cc c8 03 80 00 01 'posx 91 c0 "
         "01 05",
         place},
        {"81 'PlaceBuilding 83 'player d1 00 01 'kind cd 00 05 'pos 92 64 cc c8", place},
        {"81 'Send 84 03 c2 00 02 02 82 'x 28 'y 0c 01 92 11 cd 01 2c", send},
        {"81 'Send 84 'player 02 c4 07 76 65 73 6b 65 72 73 92 11 cd 01 2c 'to "
         "92 28 0c 'force c2",
         send},
        {"81 'Send 85 'player 02 'veskers 92 11 cd 01 2c 04 83 00 90 01 80 02 c0 "
         "'to 92 28 0c 'force c2",
         send},
        {"81 'Demolish c4 02 03 07", Command{cmd::Demolish{3, 7}}},
        {"81 'Demolish c4 03 03 07 09", Command{cmd::Demolish{3, 7}}},
        {"81 'SetTransportOrder 82 'player 00 'goods c4 03 07 ff 00",
         Command{cmd::SetTransportOrder{0, {7, 255, 0}}}},
        {"81 'SetWeaponRatio 82 'player 00 'ratio c4 05 01 02 03 04 05",
         Command{cmd::SetWeaponRatio{0, {1, 2, 3, 4}}}},
        {"81 'SetDistribution 83 'player 00 'good 00 'weights 92 c4 02 01 02 c4 "
         "03 03 04 05",
         Command{cmd::SetDistribution{0, 0, {{1, 2}, {3, 4}}}}},
        {"81 'SetDistribution 83 'player 00 'good 00 'weights c4 00",
         Command{cmd::SetDistribution{0, 0, {}}}},
        {"81 'SetTarget 83 'player 01 'kind 03 'change 81 01 c0",
         Command{cmd::SetTarget{1, 3, train_change::Clear{}}}},
        {"81 'SetTarget 83 'player 01 'kind 03 'change 01",
         Command{cmd::SetTarget{1, 3, train_change::Clear{}}}},
        {"81 'SetTarget 83 'player 01 'kind 03 'change 81 00 d2 ff ff ff fd",
         Command{cmd::SetTarget{1, 3, train_change::Add{-3}}}},
        {"81 'ChangeTradeAmount c4 04 02 cc 09 7f", Command{cmd::ChangeTradeAmount{2, 204, 9, 127}}},
        {"81 'SetTempleOrder c4 05 03 ff 02 ff 00", Command{cmd::SetTempleOrder{3, 255, 2, 255}}},
        {"81 'ScriptView 82 'player 01 'view 83 'veskers 91 92 02 03 'vehicles "
         "90 'zoom ff",
         Command{cmd::ScriptView{1, {{{2, 3}}, {}, std::nullopt, -1, std::nullopt}}}},
    };
    for (const auto& [in, want] : commands) {
        auto r = dec<Command>(hex(in));
        // ASSERT ends the whole test at the first input that fails to read, which keeps the
        // dereference below from running on an error. The streamed message is evaluated only on
        // failure, so error() is not called on a good result.
        ASSERT_TRUE(r) << in << ": " << r.error().to_string();
        EXPECT_TRUE(*r == want) << in;
    }
    // Ticks in any integer form with a value of 0 or more, and the list's order as given.
    const Bytes cmd_bytes = hex(PLACE);
    // Three pairs with ticks 9, 3 and 9, written as int 8, uint 16 and int 64. The signed markers
    // are accepted here because the values are not negative, whereas a variant index written as
    // int 8 is refused even when it is 5. The calls are nested because each joins two pieces.
    auto pairs = dec<CommandList>(cat(
        hex("93 92 d0 09"),
        cat(cmd_bytes,
            cat(hex("92 cd 00 03"), cat(cmd_bytes, cat(hex("92 d3 00 00 00 00 00 00 00 09"), cmd_bytes))))));
    ASSERT_TRUE(pairs) << pairs.error().to_string();
    // The size must be known before the elements are indexed, so this check also stops the test on
    // failure.
    ASSERT_EQ(pairs->size(), 3u);
    // The ticks come out as 9, 3, 9: the reader neither sorts the list nor merges equal ticks.
    // Code that needs them in order cannot count on the reader for it.
    EXPECT_EQ((*pairs)[0].first, 9u);
    EXPECT_EQ((*pairs)[1].first, 3u);
    EXPECT_EQ((*pairs)[2].first, 9u);
    // An empty bin has no bytes to take as elements, so it reads as an empty list. A bin with one
    // byte fails instead, as the error cases show with c4 01 05, because 5 is then read as a pair.
    EXPECT_EQ(dec<CommandList>(hex("c4 00")), CommandList{});
    EXPECT_EQ(dec<std::vector<Outcome>>(hex("c4 00")), std::vector<Outcome>{});
    // An outcome's fields in any order, by index, with unknown keys skipped.
    const Outcome saved = saved_game(Ok{});
    const std::string sg = "81 'SaveGame 81 'player 01";
    // The first input puts the fields in reverse order, and the second does so by index: 2 for
    // result, 1 for command and 0 for tick. The third announces five entries, of which 'note and
    // index 3 are unknown and skipped, nested values included. The last is an array, where
    // position alone decides and the result's name is index 0.
    for (const std::string& in :
         {"83 'result 81 'Ok c0 'command " + sg + " 'tick cd 01 2c",
          "83 02 81 'Ok c0 01 " + sg + " 00 cd 01 2c",
          "85 'tick cd 01 2c 'note 81 01 92 c0 c0 'command " + sg + " 03 c4 01 00 'result 81 'Ok c0",
          "93 cd 01 2c " + sg + " 81 00 c0"}) {
        auto r = dec<Outcome>(hex(in));
        ASSERT_TRUE(r) << in << ": " << r.error().to_string();
        EXPECT_EQ(*r, saved) << in;
    }
    // Results and command errors by index, by bin name, and a place error by its bare name.
    EXPECT_EQ(dec<CommandResult>(hex("81 'Ok 05")), (CommandResult{Ok{5}}));
    EXPECT_EQ(dec<CommandResult>(hex("81 00 c0")), (CommandResult{Ok{}}));
    // Two variants nested by index. The outer 01 picks the failure side of the result, and 0b,
    // which is 11, picks NoSuchPlayer, the last of the twelve command errors; 09 is its player.
    EXPECT_EQ(dec<CommandResult>(hex("81 01 81 0b 09")), (CommandResult{Err{ce::NoSuchPlayer{9}}}));
    EXPECT_EQ(dec<CommandError>(hex("81 0b 09")), (CommandError{ce::NoSuchPlayer{9}}));
    // The bin holds the letters of NoMana, and a name given as a bin is matched like a string. The
    // value cc fa is 250.
    EXPECT_EQ(dec<CommandError>(hex("81 c4 06 4e 6f 4d 61 6e 61 cc fa")), (CommandError{ce::NoMana{250}}));
    EXPECT_EQ(dec<CommandError>(hex("81 'Place 'UnknownType")),
              (CommandError{ce::Place{place_error::UnknownType{}}}));
    // An alternative without data may also come as a one-entry map whose value is nil, and must
    // equal the bare-name form checked just above.
    EXPECT_EQ(dec<CommandError>(hex("81 'Place 81 'OutsideMap c0")),
              (CommandError{ce::Place{place_error::OutsideMap{}}}));
    // Index 5 is the last of the place errors. Its two numbers arrive as a bin body, one byte
    // each, so a bin works for a tuple alternative as well as for a struct.
    EXPECT_EQ(dec<CommandError>(hex("81 'Place 81 05 c4 02 01 02")),
              (CommandError{ce::Place{place_error::Ground{1, 2}}}));
    EXPECT_EQ(dec<CommandError>(hex("81 'Unreachable c4 02 01 02")), (CommandError{ce::Unreachable{{1, 2}}}));
    // A bin body of one byte per field; bytes past the last field are not looked at.
    const auto demolish = dec<Command>(hex("81 'Demolish c4 02 03 07"), {.depth = 1});
    EXPECT_TRUE(demolish) << "a bin body takes no nesting budget";
}

// Input → exact error text, from the edge cases of identification, ticks, outcomes, results, command errors
// and bodies; read through the simulation's entry points for the types that hold commands.
using save_forms::ErrorCase;

// T picks the type to read and so the entry point under test. It cannot be deduced from the
// strings, so every case names it. The lambda captures nothing and hides T, which lets cases for
// different types share one vector.
template <class T>
ErrorCase err(std::string what, std::string in, std::string text) {
    return {std::move(what), [](const Bytes& b) { return error_of<T>(b); }, std::move(in), std::move(text)};
}

// Builds the list that ends an unknown variant message. The first name gets only its opening
// backquote and later ones a comma and a space before it, so A and B give `A`, `B`. No names give
// an empty string.
std::string names_list(std::span<const std::string_view> names) {
    std::string out;
    for (const std::string_view n : names)
        out += (out.empty() ? "`" : ", `") + std::string(n) + "`";
    return out;
}

// The texts are compared exactly, so wording, backquotes and the order of listed names are all
// part of the contract. Where an input has more than one fault, the expected text also fixes which
// of them is met first.
TEST(CommandForms, ErrorTexts) {
    // Taken from the variant table and not typed out, so a new command changes the expected list
    // by itself. The index range in the texts below is a literal 41 and has to be changed by hand.
    std::vector<std::string_view> command_names;
    for (const VariantRow& row : VARIANTS)
        command_names.push_back(row.name);
    const std::string commands = names_list(command_names);
    // Written out in index order, which the messages follow: NoMana is at 8 and NoSuchPlayer at
    // 11. A new command error has to be added here at its own position, and the literal 12 in the
    // index cases must change with it.
    const std::vector<std::string_view> error_names = {
        "Place",        "NoSuchBuilding", "NoWorkArea", "OffTerritory", "TooFar",      "NotTrainable",
        "NoSuchVesker", "NotSendable",    "NoMana",     "Unreachable",  "NoSuchGroup", "NoSuchPlayer"};
    const std::string errors = names_list(error_names);
    // A valid command for the pair and outcome cases, so the error comes from what surrounds it
    // and not from the command itself.
    const std::string sg = "81 'SaveGame 81 'player 01";
    // Stops just before the body, so each case below appends only the body it wants to test.
    const std::string pb = "81 'PlaceBuilding ";
    // The text for input that stops where a new value should begin. Input that stops inside a
    // value gives a reading data text instead, and the cut cases depend on that difference.
    const std::string marker_end = "IO error while reading marker: failed to fill whole buffer";
    // Reading goes left to right and stops at the first fault. In 83 'tick 01 00 c1 the key 00
    // repeats tick, so the duplicate is reported before the reserved byte c1 is read. A missing
    // field is noticed only at the end of the map, so a bad or repeated entry wins over it.
    // Surplus elements are also found last: 93 05 c0 00 reports the nil command, not the length. A
    // wrong entry count gives expected 1 for a command, but for a nested variant such as Place the
    // number is the count found, 0 or 2.
    const std::vector<ErrorCase> cases = {
        // Identification.
        err<Command>("empty", "", marker_end),
        err<Command>("hold", "81 'hold " + HOLD_BODY, "unknown variant `hold`, expected one of " + commands),
        err<Command>("index 41", "81 29 " + HOLD_BODY,
                     "invalid value: integer `41`, expected variant index 0 <= i < 41"),
        err<Command>("index uint 64", "81 cf 00 00 00 01 00 00 00 00 80",
                     "invalid value: integer `4294967296`, expected variant "
                     "index 0 <= i < 41"),
        err<Command>("int 8 index", "81 d0 05 80", "invalid type: integer `5`, expected variant identifier"),
        err<Command>("negative index", "81 ff 80", "invalid type: integer `-1`, expected variant identifier"),
        err<Command>("nil name", "81 c0 80", "invalid type: unit value, expected variant identifier"),
        err<Command>("false name", "81 c2 80", "invalid type: boolean `false`, expected variant identifier"),
        err<Command>("float name", "81 cb 3f f8 00 00 00 00 00 00 80",
                     "invalid type: floating point `1.5`, expected variant identifier"),
        err<Command>("array name", "81 90 80", "invalid type: sequence, expected variant identifier"),
        err<Command>("map name", "81 80 80", "invalid type: map, expected variant identifier"),
        err<Command>("ext name", "81 d4 00 00 80",
                     "invalid type: newtype struct, expected variant identifier"),
        err<Command>("reserved name", "81 c1", "wrong msgpack marker Reserved"),
        err<Command>("bad UTF-8 name", "81 a2 c3 28 80",
                     "string found to be invalid utf8: invalid utf-8 sequence of "
                     "1 bytes from index 0"),
        err<Command>("bad UTF-8 bin name", "81 c4 02 c3 28 80",
                     "unknown variant `\xef\xbf\xbd(`, expected one of " + commands),
        err<Command>("empty map", "80", "array had incorrect length, expected 1"),
        err<Command>("two entries", "82 'Hold " + HOLD_BODY + " 'Hold " + HOLD_BODY,
                     "array had incorrect length, expected 1"),
        err<Command>("empty map 16", "de 00 00", "array had incorrect length, expected 1"),
        err<Command>("cut map 16", "de 00", "IO error while reading data: failed to fill whole buffer"),
        err<Command>("bare Hold", "'Hold", "invalid type: unit variant, expected struct variant"),
        err<Command>("bare 12", "0c", "invalid type: unit variant, expected struct variant"),
        err<Command>("bare unknown", "'hold", "unknown variant `hold`, expected one of " + commands),
        err<Command>("nil", "c0", "invalid type: unit value, expected variant identifier"),
        err<Command>("cut name", "81 a4 48 6f", "IO error while reading data: unexpected end of file"),
        err<Command>("no body", "81 'Hold", marker_end),
        // The queued-command list and its pairs.
        err<CommandList>("tick -1", "91 92 ff " + sg, "invalid value: integer `-1`, expected u64"),
        err<CommandList>("tick int 64 -1", "91 92 d3 ff ff ff ff ff ff ff ff " + sg,
                         "invalid value: integer `-1`, expected u64"),
        err<CommandList>("tick nil", "91 92 c0 " + sg, "invalid type: unit value, expected u64"),
        err<CommandList>("tick true", "91 92 c3 " + sg, "invalid type: boolean `true`, expected u64"),
        err<CommandList>("tick 1.5", "91 92 ca 3f c0 00 00 " + sg,
                         "invalid type: floating point `1.5`, expected u64"),
        err<CommandList>("tick string", "91 92 a1 35 " + sg, "wrong msgpack marker FixStr(1)"),
        err<CommandList>("tick bin", "91 92 c4 01 05 " + sg, "wrong msgpack marker Bin8"),
        err<CommandList>("tick array", "91 92 92 01 02 " + sg, "wrong msgpack marker FixArray(2)"),
        err<CommandList>("tick map", "91 92 81 01 02 " + sg, "wrong msgpack marker FixMap(1)"),
        err<CommandList>("tick reserved", "91 92 c1 " + sg, "wrong msgpack marker Reserved"),
        err<CommandList>("pair []", "91 90", "invalid length 0, expected a tuple of size 2"),
        err<CommandList>("pair [5]", "91 91 05", "invalid length 1, expected a tuple of size 2"),
        err<CommandList>("pair of three", "91 93 05 " + sg + " 00", "array had incorrect length, expected 2"),
        err<CommandList>("pair of three, bad command", "91 93 05 c0 00",
                         "invalid type: unit value, expected variant identifier"),
        err<CommandList>("pair as bin", "91 c4 02 05 07", "invalid type: integer `7`, expected enum Command"),
        err<CommandList>("pair as one-byte bin", "91 c4 01 05",
                         "invalid length 1, expected a tuple of size 2"),
        err<CommandList>("pair as empty bin", "91 c4 00", "invalid length 0, expected a tuple of size 2"),
        err<CommandList>("pair 7", "91 07", "invalid type: integer `7`, expected a tuple of size 2"),
        err<CommandList>("pair nil", "91 c0", "invalid type: unit value, expected a tuple of size 2"),
        err<CommandList>("pair map", "91 80", "invalid type: map, expected a tuple of size 2"),
        err<CommandList>("pair string", "91 a1 61", "invalid type: string \"a\", expected a tuple of size 2"),
        err<CommandList>("list as bin", "c4 01 05", "invalid type: integer `5`, expected a tuple of size 2"),
        err<CommandList>("list as map", "80", "invalid type: map, expected a sequence"),
        err<CommandList>("list nil", "c0", "invalid type: unit value, expected a sequence"),
        err<CommandList>("list true", "c3", "invalid type: boolean `true`, expected a sequence"),
        err<CommandList>("list 5", "05", "invalid type: integer `5`, expected a sequence"),
        err<CommandList>("list 1.5", "cb 3f f8 00 00 00 00 00 00",
                         "invalid type: floating point `1.5`, expected a sequence"),
        err<CommandList>("list ext", "d4 00 00", "invalid type: newtype struct, expected a sequence"),
        err<CommandList>("list bad UTF-8", "a1 ff",
                         "string found to be invalid utf8: invalid utf-8 "
                         "sequence of 1 bytes from index 0"),
        err<CommandList>("list reserved", "c1", "wrong msgpack marker Reserved"),
        err<CommandList>("second pair fails", "92 92 01 " + sg + " 91 05",
                         "invalid length 1, expected a tuple of size 2"),
        err<CommandList>("100 announced, one there", "dc 00 64 92 01 " + sg, marker_end),
        // Outcomes.
        err<Outcome>("key -1", "84 ff 00 'tick 01 'command " + sg + " 'result 81 'Ok c0",
                     "invalid type: integer `-1`, expected field identifier"),
        err<Outcome>("no result", "82 'tick 01 'command " + sg, "missing field `result`"),
        err<Outcome>("command only", "81 'command " + sg, "missing field `tick`"),
        err<Outcome>("tick twice", "83 'tick 01 00 c1 'command " + sg, "duplicate field `tick`"),
        err<Outcome>("two elements", "92 01 " + sg,
                     "invalid length 2, expected struct Outcome with 3 elements"),
        err<Outcome>("four elements", "94 01 " + sg + " 81 'Ok c0 00",
                     "array had incorrect length, expected 3"),
        err<Outcome>("integer", "03", "invalid type: integer `3`, expected struct Outcome"),
        err<Outcome>("tick -1", "83 'tick ff", "invalid value: integer `-1`, expected u64"),
        err<std::vector<Outcome>>("empty bin", "91 c4 00",
                                  "invalid length 0, expected struct Outcome with 3 elements"),
        err<std::vector<Outcome>>("one-byte bin", "91 c4 01 05",
                                  "invalid length 1, expected struct Outcome with 3 elements"),
        err<std::vector<Outcome>>("bin", "91 c4 02 05 07",
                                  "invalid type: integer `7`, expected enum Command"),
        err<std::vector<Outcome>>("list as bin", "c4 01 05",
                                  "invalid type: integer `5`, expected struct Outcome"),
        err<std::vector<Outcome>>("nil", "c0", "invalid type: unit value, expected a sequence"),
        err<std::vector<Outcome>>("true", "c3", "invalid type: boolean `true`, expected a sequence"),
        err<std::vector<Outcome>>("map", "80", "invalid type: map, expected a sequence"),
        err<std::vector<Outcome>>("ext", "c7 00 01", "invalid type: newtype struct, expected a sequence"),
        err<std::vector<Outcome>>("string", "a2 6f 6b", "invalid type: string \"ok\", expected a sequence"),
        err<std::vector<Outcome>>("reserved", "c1", "wrong msgpack marker Reserved"),
        err<std::vector<Outcome>>("second fails", "92 93 01 " + sg + " 81 'Ok c0 93 01 " + sg + " 81 'Ok ff",
                                  "invalid value: integer `-1`, expected u32"),
        // Results.
        err<CommandResult>("index 2", "81 02 c0", "invalid value: integer `2`, expected `Ok` or `Err`"),
        err<CommandResult>("ok", "81 'ok c0", "unknown variant `ok`, expected `Ok` or `Err`"),
        err<CommandResult>("bin not UTF-8", "81 c4 01 ff c0",
                           "invalid value: byte array, expected `Ok` or `Err`"),
        err<CommandResult>("str not UTF-8", "81 a1 ff c0",
                           "string found to be invalid utf8: invalid utf-8 "
                           "sequence of 1 bytes from index 0"),
        err<CommandResult>("-1", "81 ff c0", "invalid type: integer `-1`, expected `Ok` or `Err`"),
        err<CommandResult>("nil", "81 c0 c0", "invalid type: unit value, expected `Ok` or `Err`"),
        err<CommandResult>("true", "81 c3 c0", "invalid type: boolean `true`, expected `Ok` or `Err`"),
        err<CommandResult>("float", "81 cb 3f f8 00 00 00 00 00 00 c0",
                           "invalid type: floating point `1.5`, expected `Ok` or `Err`"),
        err<CommandResult>("array", "81 90 c0", "invalid type: sequence, expected `Ok` or `Err`"),
        err<CommandResult>("map", "81 80 c0", "invalid type: map, expected `Ok` or `Err`"),
        err<CommandResult>("ext", "81 d4 00 00 c0", "invalid type: newtype struct, expected `Ok` or `Err`"),
        err<CommandResult>("empty map", "80", "array had incorrect length, expected 1"),
        err<CommandResult>("two entries", "82 'Ok c0 'Ok c0", "array had incorrect length, expected 1"),
        err<CommandResult>("bare Ok", "'Ok", "invalid type: unit variant, expected newtype variant"),
        err<CommandResult>("bare 1", "01", "invalid type: unit variant, expected newtype variant"),
        err<CommandResult>("Ok -1", "81 'Ok ff", "invalid value: integer `-1`, expected u32"),
        err<CommandResult>("Ok 2^32", "81 'Ok cf 00 00 00 01 00 00 00 00",
                           "invalid value: integer `4294967296`, expected u32"),
        err<std::vector<CommandResult>>("from a byte", "c4 01 00",
                                        "invalid type: integer `0`, expected enum Result"),
        // Command errors.
        err<CommandError>("index 12", "81 0c 09",
                          "invalid value: integer `12`, expected variant index 0 <= i < 12"),
        err<CommandError>("index -1", "81 ff 09", "invalid type: integer `-1`, expected variant identifier"),
        err<CommandError>("true", "81 c3 09", "invalid type: boolean `true`, expected variant identifier"),
        err<CommandError>("bare NoMana", "'NoMana", "invalid type: unit variant, expected newtype variant"),
        err<CommandError>("bare 11", "0b", "invalid type: unit variant, expected newtype variant"),
        err<CommandError>("empty map", "80", "array had incorrect length, expected 1"),
        err<CommandError>("two entries", "82 'NoMana 01 'NoMana 02",
                          "array had incorrect length, expected 1"),
        err<CommandError>("noMana", "81 'noMana 01", "unknown variant `noMana`, expected one of " + errors),
        err<CommandError>("bin not UTF-8", "81 c4 02 4e ff 01",
                          "unknown variant `N\xef\xbf\xbd`, expected one of " + errors),
        err<CommandError>("str not UTF-8", "81 a2 4e ff 01",
                          "string found to be invalid utf8: invalid utf-8 "
                          "sequence of 1 bytes from index 1"),
        err<CommandError>("NoSuchPlayer 300", "81 'NoSuchPlayer cd 01 2c",
                          "invalid value: integer `300`, expected u8"),
        err<CommandError>("NoMana 2^32", "81 'NoMana cf 00 00 00 01 00 00 00 00",
                          "invalid value: integer `4294967296`, expected u32"),
        err<CommandError>("Place Blocked bare", "81 'Place 'Blocked",
                          "invalid type: unit variant, expected tuple variant"),
        err<CommandError>("Place empty map", "81 'Place 80", "array had incorrect length, expected 0"),
        err<CommandError>("Place two entries", "81 'Place 82 'OutsideMap c0 'OutsideMap c0",
                          "array had incorrect length, expected 2"),
        err<CommandError>("Place index 6", "81 'Place 81 06 c0",
                          "invalid value: integer `6`, expected variant index 0 <= i < 6"),
        err<CommandError>("TooFar nil", "81 'TooFar c0", "invalid type: unit value, expected struct Pos"),
        err<std::vector<CommandError>>("from a byte", "c4 01 00",
                                       "invalid type: integer `0`, expected enum CommandError"),
        err<std::vector<TrainChange>>("from a byte", "c4 01 07",
                                      "invalid type: integer `7`, expected enum TrainChange"),
        err<TrainChange>("bare Add", "'Add", "invalid type: unit variant, expected newtype variant"),
        err<TrainChange>("Add 2^31", "81 'Add ce 80 00 00 00",
                         "invalid value: integer `2147483648`, expected i32"),
        // Field keys of a body.
        err<Command>("int 8 key", pb + "81 d0 01 05", "invalid type: integer `1`, expected field identifier"),
        err<Command>("-1 key", pb + "81 ff 05", "invalid type: integer `-1`, expected field identifier"),
        err<Command>("nil key", pb + "81 c0 05", "invalid type: unit value, expected field identifier"),
        err<Command>("true key", pb + "81 c3 05", "invalid type: boolean `true`, expected field identifier"),
        err<Command>("1.5 key", pb + "81 cb 3f f8 00 00 00 00 00 00 05",
                     "invalid type: floating point `1.5`, expected field identifier"),
        err<Command>("map key", pb + "81 80 05", "invalid type: map, expected field identifier"),
        err<Command>("array key", pb + "81 91 00 05", "invalid type: sequence, expected field identifier"),
        err<Command>("ext key", pb + "81 d5 00 00 00 05",
                     "invalid type: newtype struct, expected field identifier"),
        err<Command>("reserved key", pb + "81 c1 05", "wrong msgpack marker Reserved"),
        // Bodies.
        err<Command>("no pos", pb + "82 'player 01 'kind 05", "missing field `pos`"),
        err<Command>("player twice", pb + "83 'player 01 00 c1 'kind 05", "duplicate field `player`"),
        err<Command>("duplicate before missing", pb + "82 'kind 01 'kind 05", "duplicate field `kind`"),
        err<Command>("bad entry before missing", pb + "82 'kind 01 'pos c0",
                     "invalid type: unit value, expected struct Pos"),
        err<Command>("kind 300", pb + "83 'player 01 'kind cd 01 2c 'pos 92 00 00",
                     "invalid value: integer `300`, expected u8"),
        err<Command>("kind 256", pb + "81 'kind cd 01 00", "invalid value: integer `256`, expected u8"),
        err<Command>("kind \"5\"", pb + "81 'kind a1 35", "wrong msgpack marker FixStr(1)"),
        err<Command>("kind map 16", pb + "81 'kind de 00 00", "wrong msgpack marker Map16"),
        err<Command>("kind nil", pb + "81 'kind c0", "invalid type: unit value, expected u8"),
        err<Command>("kind 1.5", pb + "81 'kind cb 3f f8 00 00 00 00 00 00",
                     "invalid type: floating point `1.5`, expected u8"),
        err<Command>("priority 1", "81 'SetSitePriority 81 'priority 01",
                     "invalid type: integer `1`, expected a boolean"),
        err<Command>("priority nil", "81 'SetSitePriority 81 'priority c0",
                     "invalid type: unit value, expected a boolean"),
        err<Command>("priority 0.5", "81 'SetSitePriority 81 'priority cb 3f e0 00 00 00 00 00 00",
                     "invalid type: floating point `0.5`, expected a boolean"),
        err<Command>("building -1", "81 'Demolish 81 'building ff",
                     "invalid value: integer `-1`, expected u32"),
        err<Command>("Demolish of three", "81 'Demolish 93 01 02 03",
                     "array had incorrect length, expected 2"),
        err<Command>("Stored", "81 'SetStored 84 'player 01 'building 02 'good 03 'Stored c3",
                     "missing field `stored`"),
        err<Command>("stopped twice", "81 'SetStopped 82 02 c3 'stopped c3", "duplicate field `stopped`"),
        err<Command>("no vehicles, no to", "81 'Waypoint 82 'player 01 'veskers 90",
                     "missing field `vehicles`"),
        err<Command>("to twice", "81 'SendVehicles 82 'to 92 00 00 'to c1", "duplicate field `to`"),
        err<Command>("veskers of nil", "81 'Send 81 'veskers 91 c0",
                     "invalid type: unit value, expected u32"),
        err<Command>("veskers map", "81 'Send 81 'veskers 80", "invalid type: map, expected a sequence"),
        err<Command>("ratio of five", "81 'SetWeaponRatio 81 'ratio 95 01 02 03 04 05",
                     "array had incorrect length, expected 4"),
        err<Command>("ratio of three", "81 'SetWeaponRatio 81 'ratio 93 01 02 03",
                     "invalid length 3, expected an array of length 4"),
        err<Command>("ratio bin of three", "81 'SetWeaponRatio 81 'ratio c4 03 01 02 03",
                     "invalid length 3, expected an array of length 4"),
        err<Command>("ratio nil", "81 'SetWeaponRatio 81 'ratio c0",
                     "invalid type: unit value, expected an array of length 4"),
        err<Command>("weights bin", "81 'SetDistribution 81 'weights c4 01 05",
                     "invalid type: integer `5`, expected a tuple of size 2"),
        err<Command>("weight of three", "81 'SetDistribution 81 'weights 91 93 01 02 03",
                     "array had incorrect length, expected 2"),
        err<Command>("weight of one", "81 'SetDistribution 81 'weights 91 91 01",
                     "invalid length 1, expected a tuple of size 2"),
        err<Command>("weight bin of one", "81 'SetDistribution 81 'weights 91 c4 01 01",
                     "invalid length 1, expected a tuple of size 2"),
        err<Command>("args 2^31", "81 'ScriptEvent 81 'args 91 ce 80 00 00 00",
                     "invalid value: integer `2147483648`, expected i32"),
        err<Command>("change 128", "81 'ChangeSoldierOrder 81 'change cc 80",
                     "invalid value: integer `128`, expected i8"),
        err<Command>("change -129", "81 'ChangeSoldierOrder 81 'change d1 ff 7f",
                     "invalid value: integer `-129`, expected i8"),
        err<Command>("TrainChange index 2", "81 'SetTarget 81 'change 81 02 00",
                     "invalid value: integer `2`, expected variant index 0 <= i < 2"),
        err<Command>("TrainChange empty map", "81 'SetTarget 81 'change 80",
                     "array had incorrect length, expected 0"),
        err<Command>("view from a byte", "81 'ScriptView c4 02 01 05",
                     "invalid type: integer `5`, expected struct ScriptView"),
        err<Command>("view without zoom", "81 'ScriptView 81 'view 82 'veskers 90 'vehicles 90",
                     "missing field `zoom`"),
        err<Command>("SetWorkArea bin", "81 'SetWorkArea c4 03 01 02 07",
                     "invalid type: integer `7`, expected struct Pos"),
        err<Command>("Send bin", "81 'Send c4 02 01 09", "invalid type: integer `9`, expected a sequence"),
        err<Command>("Send one-byte bin", "81 'Send c4 01 01",
                     "invalid length 1, expected struct variant Command::Send "
                     "with 4 elements"),
        err<Command>("SendVehicles 5", "81 'SendVehicles 05",
                     "invalid type: integer `5`, expected struct variant "
                     "Command::SendVehicles"),
        err<Command>("SaveGame empty array", "81 'SaveGame 90",
                     "invalid length 0, expected struct variant "
                     "Command::SaveGame with 1 element"),
        // Input that ends early.
        err<Command>("after the body header", pb + "83", marker_end),
        err<Command>("str 8 key without length", pb + "81 d9",
                     "IO error while reading data: failed to fill whole buffer"),
        err<Command>("key cut", pb + "81 a6 70 6c 61", "IO error while reading data: unexpected end of file"),
        err<Command>("bin body cut", pb + "c4 05 01", "IO error while reading data: unexpected end of file"),
        err<Command>("uint 32 cut", "81 'Demolish 82 'player 01 'building ce 00 01",
                     "IO error while reading data: failed to fill whole buffer"),
    };
    save_forms::check_errors(cases);
}

TEST(CommandForms, NestingBudgetOfBodies) {
    // The wrapper takes no unit; a map or array body takes one, a bin body none.
    EXPECT_EQ(error_of<Command>(hex("81 'Demolish 82 'player 01 'building 02"), {.depth = 1}),
              "depth limit exceeded");
    EXPECT_EQ(error_of<Command>(hex("81 'Demolish 92 01 02"), {.depth = 1}), "depth limit exceeded");
    EXPECT_EQ(dec<Command>(hex("81 'Demolish c4 02 01 02"), {.depth = 1}), (Command{cmd::Demolish{1, 2}}));
    EXPECT_EQ(dec<Command>(hex("81 'Demolish 82 'player 01 'building 02"), {.depth = 2}),
              (Command{cmd::Demolish{1, 2}}));
    // A skipped value keeps to the budget without recursing.
    Bytes deep = hex("81 'Demolish 83 'player 01 'building 02 'extra");
    // Each 0x91 opens an array of one element, so this nests 1,100 arrays, more than the default
    // budget allows.
    for (int i = 0; i < 1100; ++i)
        deep.push_back(0x91);
    // The innermost value completes the input. Without it, a reader that ignored the depth would
    // still fail, but with an end-of-input text.
    deep.push_back(0x00);
    EXPECT_EQ(error_of<Command>(deep), "depth limit exceeded");
}

// Forged counts reserve no more than the shared 1 MiB before the elements arrive.
TEST(CommandForms, ForgedCountsReserveAtMostOneMebibyte) {
    {
        // 100,000 pairs announced, one there.
        const Bytes in = cat(hex("dd 00 01 86 a0 92 01"), hex(PLACE));
        // The reader is driven by hand here, because the list has to be looked at after the read
        // has failed and its capacity is the thing being measured.
        mp::Reader r(in);
        CommandList list;
        EXPECT_FALSE(mp::read_value(r, list));
        EXPECT_EQ(r.error().to_string(), "IO error while reading marker: failed to fill whole buffer");
        // Capacity counts elements, so it is multiplied by the element size to compare bytes with
        // 1 MiB, which is 2 to the power 20.
        EXPECT_LE(list.capacity() * sizeof(CommandList::value_type), std::size_t{1} << 20);
    }
    {
        // 100,000 pairs announced over 2 MiB of input: the reservation stops at 1 MiB of pairs.
        Bytes in = hex("dd 00 01 86 a0");
        // The filler is nil, which is not a pair, so the read fails on the first element and the
        // capacity left is the reservation alone. The 2,097,152 bytes of filler exceed the 100,000
        // announced pairs, so the amount of input left does not lower the count and the byte limit
        // has to.
        in.resize(in.size() + (std::size_t{2} << 20), 0xc0);
        mp::Reader r(in);
        CommandList list;
        EXPECT_FALSE(mp::read_value(r, list));
        EXPECT_EQ(r.error().to_string(), "invalid type: unit value, expected a tuple of size 2");
        // Shows that space really was reserved; without this, a reader that reserved nothing would
        // also pass the upper limit below.
        EXPECT_GT(list.capacity(), 0u);
        EXPECT_LE(list.capacity() * sizeof(CommandList::value_type), std::size_t{1} << 20);
    }
    {
        // 2³² − 1 ids announced in a Send, then 2 MiB of ids and a nil.
        Bytes in = hex("81 'Send 84 'player 01 'veskers dd ff ff ff ff");
        // Each 05 is a complete one-byte id, so this supplies 2,097,152 ids. A reservation of 1
        // MiB holds 262,144 of them at four bytes each, so the list has to grow well past it.
        in.resize(in.size() + (std::size_t{2} << 20), 0x05);
        // Ends the run of ids with a value that is not a u32, which gives a definite error in
        // place of running out of input.
        in.push_back(0xc0);
        mp::Reader r(in);
        Command c;
        EXPECT_FALSE(mp::read_value(r, c));
        EXPECT_EQ(r.error().to_string(), "invalid type: unit value, expected u32");
        // The read fails inside the second field, yet the command already holds the Send
        // alternative with the ids read so far. The checks depend on the reader filling the value
        // in place, so a caller must not use a command after a failed read as if it were whole.
        const auto* send = std::get_if<cmd::Send>(&c);
        ASSERT_NE(send, nullptr);
        // The ids that were there were read, past the reservation.
        EXPECT_GE(send->veskers.size(), std::size_t{2} << 20);
    }
    {
        // The same count with two ids after it: the list reserves for the input left and grows only with what
        // arrives.
        const Bytes in = hex("81 'Send 84 'player 01 'veskers dd ff ff ff ff 01 02");
        // An id takes at least one byte, so the two bytes left allow at most two ids, whatever the
        // header claims.
        mp::Reader r(in);
        Command c;
        EXPECT_FALSE(mp::read_value(r, c));
        EXPECT_EQ(r.error().to_string(), "IO error while reading marker: failed to fill whole buffer");
        // The limit of 4 leaves a little room for how the vector grows, and is still far below the
        // 262,144 ids that 1 MiB would hold.
        EXPECT_LE(std::get<cmd::Send>(c).veskers.capacity(), 4u);
    }
    {
        // Between the two: 2³² − 1 announced over 2 MiB of input; the ids reserved fit 1 MiB.
        Bytes in = hex("81 'Send 84 'player 01 'veskers dd ff ff ff ff");
        // Nil again fails on the first id, so no growth mixes with the reservation. The input left
        // would allow 2,097,152 ids, 8 MiB at four bytes each, so only the byte limit can keep the
        // capacity within 1 MiB.
        in.resize(in.size() + (std::size_t{2} << 20), 0xc0);
        mp::Reader r(in);
        Command c;
        EXPECT_FALSE(mp::read_value(r, c));
        EXPECT_EQ(r.error().to_string(), "invalid type: unit value, expected u32");
        const auto& ids = std::get<cmd::Send>(c).veskers;
        EXPECT_GT(ids.capacity(), 0u);
        EXPECT_LE(ids.capacity() * sizeof(std::uint32_t), std::size_t{1} << 20);
    }
}

// A writer whose output cannot grow past a cap fails with the out-of-memory text and returns no bytes.
TEST(CommandForms, WriterOutOfRoom) {
    // The fixed seed is there so that a failing cap can be reproduced with the same commands.
    qx::testkit::TestRng rng(5);
    CommandList list;
    for (int i = 0; i < 20; ++i)
        list.emplace_back(static_cast<std::uint64_t>(i), qx::testkit::random_value<Command>(rng));
    // The complete map-form output, which gives both the length the caps are measured against and
    // the bytes expected from the last check.
    const Bytes whole = enc(list, true);
    // The step grows with the cap: 0 to 7 one at a time, then 9, 11, 13, 15, 18 and so on. Small
    // caps are tried closely and large ones sparsely, which keeps the number of runs low, and the
    // cap stays below the full length, so each run has to fail.
    for (std::size_t cap = 0; cap < whole.size(); cap += 1 + cap / 7) {
        auto r = to_msgpack(list, {.max_capacity = cap});
        // Stops at the first cap that wrongly succeeds, since error() below needs a failed result.
        ASSERT_FALSE(r) << cap;
        EXPECT_EQ(r.error().kind, mp::Error::Kind::write);
        EXPECT_EQ(r.error().to_string(),
                  "invalid value write: error while writing "
                  "multi-byte MessagePack value");
    }
    // A cap of exactly the full length must succeed, so the limit is inclusive and the writer
    // needs no spare room. The equal bytes also show that to_msgpack writes the map form when no
    // form is asked for.
    EXPECT_EQ(*to_msgpack(list, {.max_capacity = whole.size()}), whole);
}

}  // namespace
