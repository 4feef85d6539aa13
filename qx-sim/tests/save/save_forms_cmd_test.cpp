// The saved forms of the commands, the queued-command list, the outcome log, its results and the command
// errors: exact bytes and the further forms the readers take.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "save/command_forms.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"

namespace {

using namespace cmd_forms;

// Names the layout in which a row's bytes hold structs: maps keyed by field name, or plain arrays
// in field order. The golden loop turns it into the map flag it passes to the writer. Rows marked
// both hold no struct whose layout could differ, such as the empty list 90 or a bare 'Clear, so
// they are written twice and must match the same hex each time.
enum class Mode { map, array, both };

// One expected encoding with its type erased. The two function members hide whether the row holds
// a Command, a TrainChange, a CommandList, an Outcome or a CommandError, so a single table and a
// single loop can serve them all.
struct Golden {
    std::string what;
    std::function<std::string(bool map)> written;
    // Takes no layout flag, unlike the writer above: the reader has to tell maps from arrays by
    // the bytes alone.
    std::function<bool(const Bytes&)> reads_back;
    Mode mode;
    // Hex digits mixed with a shorthand: a quote before a word stands for a whole short string,
    // header byte included. 'tick is therefore five bytes, a4 74 69 63 6b, which matters when
    // counting towards the size below.
    std::string hex;
    std::size_t size = 0;  // when not 0, the byte count the example states
};

// Builds a row from a typed value. T is deduced from the argument, so table entries wrap their
// values in Command, CommandError and so on; passing a bare cmd::SaveGame would test that struct's
// own form instead of the tagged one.
template <class T>
Golden golden(std::string what, T value, Mode mode, std::string hex_text, std::size_t size = 0) {
    // Both closures keep their own copy of the value, because the parameter is gone by the time
    // the loop calls them.
    return {std::move(what),
            [value](bool map) { return to_hex(enc(value, map)); },
            [value](const Bytes& in) {
                auto r = dec<T>(in);
                // The success test comes first, so a failed read gives false and is reported as a
                // mismatch instead of dereferencing an empty result.
                return r && *r == value;
            },
            mode,
            std::move(hex_text),
            size};
}

// An outcome with fixed tick and command, so that rows vary in the result only. Tick 300 is cd 01
// 2c and the player is 1; outcome_head and the sg text in AcceptedForms spell out the same values
// and have to change together with these.
Outcome saved_game(CommandResult result) {
    return {300, Command{cmd::SaveGame{1}}, std::move(result)};
}

TEST(CommandForms, GoldenBytes) {
    const Command place{cmd::PlaceBuilding{1, 5, {100, 200}}};
    // The map form of saved_game up to and including the 'result key. It is 43 bytes long and ends
    // where the result starts, so each row appends just that: with 81 'Ok c0, five bytes more, the
    // outcome reaches its stated 48.
    const std::string outcome_head = "83 'tick cd 01 2c 'command 81 'SaveGame 81 'player 01 'result ";
    // Integers take the shortest form that holds the value, whatever the width of the field. In
    // SetTempleOrder's last field 1000 becomes cd 03 e8, -5 is the single byte fb, -200 needs d1
    // ff 38 and -40000 needs d2 ff ff 63 c0; positive numbers use the unsigned markers although
    // the field is signed. A command's name stays a one-entry map in the array layout too, and
    // only the struct under it turns into an array: 81 'SaveGame 91 03.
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
    for (const Golden& g : rows) {
        // A row marked both passes through twice; the others skip the layout they were not written
        // for.
        for (const bool map : {true, false}) {
            if ((g.mode == Mode::map && !map) || (g.mode == Mode::array && map)) continue;
            const Bytes want = hex(g.hex);
            // The expected bytes go back through to_hex, so both sides are plain hex in the same
            // spacing and a failure shows the differing bytes, not the quoted shorthand.
            EXPECT_EQ(g.written(map), to_hex(want)) << g.what << (map ? " (map)" : " (array)");
            // Reading starts from the table's bytes, not from the writer's output, so an error
            // made alike in writer and reader cannot cancel itself out.
            EXPECT_TRUE(g.reads_back(want)) << g.what << ": " << to_hex(want);
            // Counts the bytes of the expected text, which guards against a slip in the table
            // itself. For SaveGame 3 as an array: 1 for the map, 9 for the name, 1 for the array
            // and 1 for the player give 12.
            if (g.size != 0) {
                EXPECT_EQ(want.size(), g.size) << g.what;
            }
        }
    }
    // List headers at 15 and 16 elements, for ids and for pairs.
    const auto starts = [](const Bytes& b, std::string_view head) {
        const std::string want = to_hex(hex(head));
        // Taking a prefix from position 0 is valid for any length, so an encoding shorter than the
        // head compares unequal and fails the check without throwing.
        return to_hex(b).substr(0, want.size()) == want;
    };
    // Fifteen is the largest count that fits in the one-byte array header: 0x90 + 15 = 0x9f.
    EXPECT_TRUE(
        starts(enc(Command{cmd::Hold{0, std::vector<std::uint32_t>(15, 1)}}, false), "81 'Hold 92 00 9f 01"));
    // One element more needs the array 16 header, dc followed by the count in two big-endian
    // bytes, 00 10.
    EXPECT_TRUE(starts(enc(Command{cmd::Hold{0, std::vector<std::uint32_t>(16, 1)}}, false),
                       "81 'Hold 92 00 dc 00 10 01"));
    // A list of bytes is written as an array of integers and not as a bin, although the reader
    // takes both. That is why each 200 costs two bytes, cc c8. The map layout changes the struct
    // around the list, not the list.
    EXPECT_TRUE(starts(enc(Command{cmd::SetTransportOrder{0, std::vector<std::uint8_t>(16, 200)}}, true),
                       "81 'SetTransportOrder 82 'player 00 'goods dc 00 10 cc c8 cc c8"));
    EXPECT_EQ(enc(CommandList(15, {1, place}), true)[0], 0x9f);
    // Eleven characters are four bytes in hex with three spaces between them: the three-byte list
    // header and the 92 that opens the first pair.
    EXPECT_EQ(to_hex(enc(CommandList(16, {1, place}), true)).substr(0, 11), "dc 00 10 92");
    // Same cut as above; here 83 opens the first outcome, a map of three fields.
    EXPECT_EQ(to_hex(enc(std::vector<Outcome>(16, saved_game(Ok{})), true)).substr(0, 11), "dc 00 10 83");
}

// The further forms the readers take: keys by index, bin or out of order, unknown keys, bins for bodies.
TEST(CommandForms, AcceptedForms) {
    const Command hold{cmd::Hold{1, {7}}};
    const Command place{cmd::PlaceBuilding{1, 5, {100, 200}}};
    const Command send{cmd::Send{2, {17, 300}, {40, 12}, false}};
    // Different spellings of the same few values. Keys and command names may be given by index in
    // unsigned integer forms of differing width, so 0c, cc 0c and the nine-byte cf form all select
    // Hold. Names match by exact case: 'Kind and 'posx are skipped as unknown along with their
    // values. In a bin body each byte is one field's plain unsigned value: ff in SetTempleOrder
    // reads as 255, not -1, and cc in ChangeTradeAmount is 204, not a marker. Optional fields
    // missing from ScriptView's map read as nullopt.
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
        // Stops the whole test at the first row that cannot be read, since the next line
        // dereferences the result.
        ASSERT_TRUE(r) << in << ": " << r.error().to_string();
        EXPECT_TRUE(*r == want) << in;
    }
    // Ticks in any integer form with a value of 0 or more, and the list's order as given.
    const Bytes cmd_bytes = hex(PLACE);
    // Three pairs with ticks 9, 3 and 9, written as int 8, uint 16 and int 64. The reader must
    // neither sort them nor merge the two equal ticks, which is what the three checks on first
    // confirm.
    auto pairs = dec<CommandList>(cat(
        hex("93 92 d0 09"),
        cat(cmd_bytes,
            cat(hex("92 cd 00 03"), cat(cmd_bytes, cat(hex("92 d3 00 00 00 00 00 00 00 09"), cmd_bytes))))));
    ASSERT_TRUE(pairs) << pairs.error().to_string();
    // Has to be an ASSERT, because the lines after it index up to element 2.
    ASSERT_EQ(pairs->size(), 3u);
    EXPECT_EQ((*pairs)[0].first, 9u);
    EXPECT_EQ((*pairs)[1].first, 3u);
    EXPECT_EQ((*pairs)[2].first, 9u);
    // An empty bin counts as an empty list, even for elements that no single byte could express.
    EXPECT_EQ(dec<CommandList>(hex("c4 00")), CommandList{});
    EXPECT_EQ(dec<std::vector<Outcome>>(hex("c4 00")), std::vector<Outcome>{});
    // An outcome's fields in any order, by index, with unknown keys skipped.
    const Outcome saved = saved_game(Ok{});
    const std::string sg = "81 'SaveGame 81 'player 01";
    // In turn: the fields reversed under their names, the fields reversed under indices 2, 1 and
    // 0, a map with two unknown entries ('note and index 3) to skip, and the array layout with the
    // result's variant given by index.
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
    // Index 0 is Ok, and nil is its empty value; the check before this one has a number in the
    // same place.
    EXPECT_EQ(dec<CommandResult>(hex("81 00 c0")), (CommandResult{Ok{}}));
    // Two levels of indices: 01 selects Err, 0b (11) selects NoSuchPlayer within it, and 09 is the
    // player.
    EXPECT_EQ(dec<CommandResult>(hex("81 01 81 0b 09")), (CommandResult{Err{ce::NoSuchPlayer{9}}}));
    EXPECT_EQ(dec<CommandError>(hex("81 0b 09")), (CommandError{ce::NoSuchPlayer{9}}));
    // The six bytes of the bin spell NoMana, and cc fa is 250.
    EXPECT_EQ(dec<CommandError>(hex("81 c4 06 4e 6f 4d 61 6e 61 cc fa")), (CommandError{ce::NoMana{250}}));
    EXPECT_EQ(dec<CommandError>(hex("81 'Place 'UnknownType")),
              (CommandError{ce::Place{place_error::UnknownType{}}}));
    // A variant without data may also come as a one-entry map holding nil, not just as the bare
    // name in the check above.
    EXPECT_EQ(dec<CommandError>(hex("81 'Place 81 'OutsideMap c0")),
              (CommandError{ce::Place{place_error::OutsideMap{}}}));
    // Index 5 is Ground, whose two numbers come from a two-byte bin.
    EXPECT_EQ(dec<CommandError>(hex("81 'Place 81 05 c4 02 01 02")),
              (CommandError{ce::Place{place_error::Ground{1, 2}}}));
    // The payload is a cell, so the bin supplies its x and y, one byte each.
    EXPECT_EQ(dec<CommandError>(hex("81 'Unreachable c4 02 01 02")), (CommandError{ce::Unreachable{{1, 2}}}));
    // A bin body of one byte per field; bytes past the last field are not looked at.
    const auto demolish = dec<Command>(hex("81 'Demolish c4 02 03 07"), {.depth = 1});
    // Checks only that the read succeeds under the tight limit; the value of these same bytes is
    // compared in the table at the top of this test.
    EXPECT_TRUE(demolish) << "a bin body takes no nesting budget";
}

}  // namespace
