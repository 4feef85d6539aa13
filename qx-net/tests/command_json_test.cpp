// The JSON form of every command as it travels in LAN messages: golden texts, the reader's accepted forms
// and its error texts.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "qx/codec/json.hpp"
#include "qx/net/codec.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/core/command.hpp"
#include "printers.hpp"

namespace {

using namespace qx;
namespace cmd = sim::command;

// Views the characters as bytes without copying them, so the text must outlive the span. The
// callers pass string literals or views of them, which last for the whole run.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The command read back from the text of one Input message, so that the message codec's path is the one
// tested; the error is the reader's message without its position.
std::expected<sim::Command, std::string> read_in_message(std::string_view command) {
    // The command is spliced in as it stands, with no quoting or checking, so that malformed text
    // reaches the message reader unchanged. Everything around it is valid, which leaves the
    // command as the one source of an error.
    const std::string text = "{\"Input\":{\"turn\":1,\"commands\":[" + std::string(command) + "]}}";
    auto m = net::msg_from_json(text);
    // The position is dropped because the text in front of the command shifts its column. The bare
    // message can then be compared with the one from reading the command alone.
    if (!m) return std::unexpected(m.error().message);
    const auto& input = std::get<net::msg::Input>(*m);
    // Guards the access to the first element, and catches a text that the reader took as no
    // command or as several.
    if (input.commands.size() != 1) return std::unexpected("not one command");
    return input.commands[0];
}

// Cuts one command's text out of a whole Input message, the reverse of the splice in
// read_in_message. Turn 1 and a list of one command keep the text around it fixed, so it can be
// removed by length alone.
std::string write_in_message(const sim::Command& c) {
    const std::string text = net::to_json(net::Msg{net::msg::Input{1, {c}}});
    const std::string head = "{\"Input\":{\"turn\":1,\"commands\":[";
    // An EXPECT, because gtest's ASSERT macros return without a value and so cannot be used in a
    // function that returns a string. A wrong head fails the test, but the cut below is still
    // made.
    EXPECT_EQ(text.substr(0, head.size()), head);
    // The 3 stands for the closing "]}}". For SaveGame{7} the text has 59 characters: 31 of head,
    // 25 of command and 3 of tail, so 59 - 31 - 3 = 25 characters are kept from position 31 on.
    return text.substr(head.size(), text.size() - head.size() - 3);
}

// Pairs a command with its exact text. The text is held as a view, so it must come from a string
// literal or something else that outlives the table.
struct Golden {
    sim::Command command;
    std::string_view json;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. A new command variant needs an entry here, or the golden test reports its index as
// missing.
const std::vector<Golden>& goldens() {
    // The entries also pin down the forms of nested values. A pair or tuple becomes an array, an
    // empty optional becomes null, Clear is a bare string, and Add{-1} is an object with one key.
    // Several use the ends of a number's range, such as 65535, 4294967295, -128 and -2147483648.
    // The last is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    // Fields are compared in their written order, so reordering them in the writer breaks these
    // texts.
    static const std::vector<Golden> table{
        {cmd::PlaceBuilding{1, 3, {10, 20}},
         R"({"PlaceBuilding":{"player":1,"kind":3,"pos":{"x":10,"y":20}}})"},
        {cmd::SetSitePriority{2, 4000000000u, true},
         R"({"SetSitePriority":{"player":2,"building":4000000000,"priority":true}})"},
        {cmd::Demolish{2, 17}, R"({"Demolish":{"player":2,"building":17}})"},
        {cmd::SetStopped{0, 5, false}, R"({"SetStopped":{"player":0,"building":5,"stopped":false}})"},
        {cmd::SetStored{3, 6, 9, true}, R"({"SetStored":{"player":3,"building":6,"good":9,"stored":true}})"},
        {cmd::SetWorkArea{1, 8, {65535, 0}},
         R"({"SetWorkArea":{"player":1,"building":8,"center":{"x":65535,"y":0}}})"},
        {cmd::SetTarget{0, 5, sim::TrainChange{sim::train_change::Add{-1}}},
         R"({"SetTarget":{"player":0,"kind":5,"change":{"Add":-1}}})"},
        {cmd::SetTarget{0, 5, sim::TrainChange{sim::train_change::Clear{}}},
         R"({"SetTarget":{"player":0,"kind":5,"change":"Clear"}})"},
        {cmd::Send{1, {17, 18}, {120, 64}, false},
         R"({"Send":{"player":1,"veskers":[17,18],"to":{"x":120,"y":64},"force":false}})"},
        {cmd::SendVehicles{1, {}, {1, 2}, true},
         R"({"SendVehicles":{"player":1,"vehicles":[],"to":{"x":1,"y":2},"force":true}})"},
        {cmd::Waypoint{2, {1}, {2, 3}, {4, 5}},
         R"({"Waypoint":{"player":2,"veskers":[1],"vehicles":[2,3],"to":{"x":4,"y":5}}})"},
        {cmd::Queue{2, {}, {7}, {8, 9}},
         R"({"Queue":{"player":2,"veskers":[],"vehicles":[7],"to":{"x":8,"y":9}}})"},
        {cmd::SaveGame{7}, R"({"SaveGame":{"player":7}})"},
        {cmd::Hold{1, {4294967295u}}, R"({"Hold":{"player":1,"veskers":[4294967295]}})"},
        {cmd::ConvertSpecialists{1, {3, 4}}, R"({"ConvertSpecialists":{"player":1,"veskers":[3,4]}})"},
        {cmd::CastSpell{1, 99, 4, {5, 6}},
         R"({"CastSpell":{"player":1,"priest":99,"spell":4,"at":{"x":5,"y":6}}})"},
        {cmd::Board{1, {11, 12}, 13}, R"({"Board":{"player":1,"units":[11,12],"ferry":13}})"},
        {cmd::AssignGroup{1, 3, {20}}, R"({"AssignGroup":{"player":1,"group":3,"veskers":[20]}})"},
        {cmd::UnloadFerry{1, 13}, R"({"UnloadFerry":{"player":1,"ferry":13}})"},
        {cmd::LoadVehicles{1, {14}}, R"({"LoadVehicles":{"player":1,"vehicles":[14]}})"},
        {cmd::ConvertCart{1, 15}, R"({"ConvertCart":{"player":1,"cart":15}})"},
        {cmd::FoundRudidiment{1, 16}, R"({"FoundRudidiment":{"player":1,"cart":16}})"},
        {cmd::CancelFounding{1, 17}, R"({"CancelFounding":{"player":1,"cart":17}})"},
        {cmd::SetGarrison{1, 18, true}, R"({"SetGarrison":{"player":1,"building":18,"full":true}})"},
        {cmd::ReleaseSoldier{1, 19, false},
         R"({"ReleaseSoldier":{"player":1,"building":19,"bowman":false}})"},
        {cmd::ReleasePlace{1, 20, true}, R"({"ReleasePlace":{"player":1,"building":20,"coming":true}})"},
        {cmd::SetTransportOrder{1, {0, 255}}, R"({"SetTransportOrder":{"player":1,"goods":[0,255]}})"},
        {cmd::SetDistribution{3, 9, {{1, 4}, {2, 0}}},
         R"({"SetDistribution":{"player":3,"good":9,"weights":[[1,4],[2,0]]}})"},
        {cmd::SetTradeTarget{1, 21, 22}, R"({"SetTradeTarget":{"player":1,"building":21,"target":22}})"},
        {cmd::ChangeTradeAmount{1, 23, 2, -128},
         R"({"ChangeTradeAmount":{"player":1,"building":23,"good":2,"change":-128}})"},
        {cmd::CycleTradeStage{1, 24, 3}, R"({"CycleTradeStage":{"player":1,"building":24,"good":3}})"},
        {cmd::SetTradePartner{1, 2, true}, R"({"SetTradePartner":{"player":1,"partner":2,"on":true}})"},
        {cmd::ChangeVehicleOrder{1, 25, 4, 127},
         R"({"ChangeVehicleOrder":{"player":1,"building":25,"kind":4,"change":127}})"},
        {cmd::CancelVehicle{1, 26}, R"({"CancelVehicle":{"player":1,"building":26}})"},
        {cmd::ChangeProductOrder{1, true, 5, -1},
         R"({"ChangeProductOrder":{"player":1,"weapons":true,"good":5,"change":-1}})"},
        {cmd::SetWeaponAuto{1, false}, R"({"SetWeaponAuto":{"player":1,"on":false}})"},
        {cmd::SetWeaponRatio{0, {1, 2, 0, 3}}, R"({"SetWeaponRatio":{"player":0,"ratio":[1,2,0,3]}})"},
        {cmd::ChangeSoldierOrder{1, 2, -3}, R"({"ChangeSoldierOrder":{"player":1,"slot":2,"change":-3}})"},
        {cmd::SetTempleOrder{1, 27, 6, -2147483647 - 1},
         R"({"SetTempleOrder":{"player":1,"building":27,"kind":6,"change":-2147483648}})"},
        {cmd::BuildManakopter{1, 28}, R"({"BuildManakopter":{"player":1,"building":28}})"},
        {cmd::ScriptEvent{1, 7, {-1, 0, 2147483647}},
         R"({"ScriptEvent":{"player":1,"event":7,"args":[-1,0,2147483647]}})"},
        {cmd::ScriptView{0, sim::script::ScriptView{{{1, 17}}, {}, std::nullopt, 2, std::nullopt}},
         R"({"ScriptView":{"player":0,"view":{"veskers":[[1,17]],"vehicles":[],"building":null,"zoom":2,"view":null}}})"},
        {cmd::ScriptView{3,
                         sim::script::ScriptView{{}, {{2, 5}, {3, 6}}, 40, -1, std::tuple{-5, 0, 100, 200}}},
         R"({"ScriptView":{"player":3,"view":{"veskers":[],"vehicles":[[2,5],[3,6]],"building":40,"zoom":-1,"view":[-5,0,100,200]}}})"},
    };
    return table;
}

// Takes each entry through both writers, alone and inside a message, and then back through the
// message reader. Since the comparison is by exact text, even a change of white space fails.
TEST(CommandJson, EveryVariantIsWrittenAsItsGoldenTextAndReadsBack) {
    // One flag per alternative of the variant, so its size follows the command type without a
    // number to keep up here.
    std::vector<bool> seen(std::variant_size_v<sim::Command::variant>);
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.json);
        seen[g.command.index()] = true;
        EXPECT_EQ(sim::to_json(g.command), g.json);
        EXPECT_EQ(write_in_message(g.command), g.json);
        const auto back = read_in_message(g.json);
        // Stops the test on a failed read, since the next line would otherwise access a command
        // that is not there. The check of the flags below is then not reached either.
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, g.command);
    }
    // Goes by the variant's index and not by the number of entries. ScriptView has two entries, so
    // a plain count could hide a variant that has none.
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i]) << "variant " << i << " has no golden text";
}

// The reader is more lenient than the writer. It takes a struct as an array of its fields in
// order, takes object fields in any order, and skips unknown fields whatever they hold. These
// forms have no golden text because the writer does not produce them.
TEST(CommandJson, ReaderTakesOtherFormsOfTheSameCommand) {
    struct Case {
        std::string_view text;
        sim::Command expected;
    };
    const Case cases[] = {
        {R"({"Demolish":[2,17]})", cmd::Demolish{2, 17}},
        {R"({"SaveGame":[1]})", cmd::SaveGame{1}},
        {R"({"Demolish":{"building":17,"note":[1,{"a":null}],"player":2}})", cmd::Demolish{2, 17}},
        {" \t\r\n{ \"Demolish\" : { \"player\" : 2 , \"building\" : 17 } } ", cmd::Demolish{2, 17}},
        {R"({"SetTarget":{"player":0,"kind":1,"change":{"Clear":null}}})",
         cmd::SetTarget{0, 1, sim::TrainChange{sim::train_change::Clear{}}}},
        {R"({"\u0053aveGame":{"pl\u0061yer":4}})", cmd::SaveGame{4}},
        {R"({"ChangeTradeAmount":{"player":0,"building":1,"good":2,"change":-128}})",
         cmd::ChangeTradeAmount{0, 1, 2, -128}},
        {R"({"ChangeTradeAmount":{"player":0,"building":1,"good":2,"change":127}})",
         cmd::ChangeTradeAmount{0, 1, 2, 127}},
        {R"({"SetTempleOrder":{"player":0,"building":1,"kind":2,"change":-129}})",
         cmd::SetTempleOrder{0, 1, 2, -129}},
        {R"({"SetWorkArea":{"player":0,"building":1,"center":[3,4]}})", cmd::SetWorkArea{0, 1, {3, 4}}},
        {R"({"SetWorkArea":{"player":0,"building":1,"center":{"y":4,"z":[],"x":3}}})",
         cmd::SetWorkArea{0, 1, {3, 4}}},
        {R"({"ScriptView":{"player":0,"view":{"zoom":1,"vehicles":[],"veskers":[]}}})",
         cmd::ScriptView{0, sim::script::ScriptView{{}, {}, std::nullopt, 1, std::nullopt}}},
        {R"({"ScriptView":{"player":0,"view":[[],[],7,1,[1,2,3,4]]}})",
         cmd::ScriptView{0, sim::script::ScriptView{{}, {}, 7, 1, std::tuple{1, 2, 3, 4}}}},
    };
    // The trace names the input text in each failure message, as the checks are shared by the
    // whole table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto back = read_in_message(c.text);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, c.expected);
    }
}

// The list of names that follows an unknown variant in the error text. It is compared character
// for character, so names and order must match the reader's list. The order here is that of the
// golden table. Adding or renaming a command changes this text too.
std::string all_variant_names() {
    return "one of `PlaceBuilding`, `SetSitePriority`, `Demolish`, `SetStopped`, `SetStored`, `SetWorkArea`, "
           "`SetTarget`, `Send`, `SendVehicles`, `Waypoint`, `Queue`, `SaveGame`, `Hold`, "
           "`ConvertSpecialists`, "
           "`CastSpell`, `Board`, `AssignGroup`, `UnloadFerry`, `LoadVehicles`, `ConvertCart`, "
           "`FoundRudidiment`, "
           "`CancelFounding`, `SetGarrison`, `ReleaseSoldier`, `ReleasePlace`, `SetTransportOrder`, "
           "`SetDistribution`, `SetTradeTarget`, `ChangeTradeAmount`, `CycleTradeStage`, `SetTradePartner`, "
           "`ChangeVehicleOrder`, `CancelVehicle`, `ChangeProductOrder`, `SetWeaponAuto`, `SetWeaponRatio`, "
           "`ChangeSoldierOrder`, `SetTempleOrder`, `BuildManakopter`, `ScriptEvent`, `ScriptView`";
}

// Reads each faulty text twice, alone and inside a message, and expects the same message from both
// paths.
TEST(CommandJson, ReaderErrorsCarryTheFixedTexts) {
    struct Case {
        std::string_view text;
        std::string message;
    };
    // Several cases fix which of two possible errors wins. With both player and veskers missing
    // from Send, player is reported. An array that is too short gives its length, while one that
    // is too long gives "trailing characters" at the first surplus element: [2] gives length 1 for
    // Demolish, and [2,17,0] fails at the 0. Optional fields may be left out of an object but not
    // out of an array, so a view of four elements fails with length 4. The number cases step just
    // past a range, such as 256 for u8, 65536 for u16 and -129 for i8.
    const std::vector<Case> cases{
        {R"("Demolish")", "invalid type: unit variant, expected struct variant"},
        {R"({"demolish":{"player":0,"building":1}})",
         "unknown variant `demolish`, expected " + all_variant_names()},
        {R"("Nothing")", "unknown variant `Nothing`, expected " + all_variant_names()},
        {R"({"0":{"player":0}})", "unknown variant `0`, expected " + all_variant_names()},
        {R"({"Demolish":5})", "invalid type: integer `5`, expected struct variant Command::Demolish"},
        {R"({"Demolish":"x"})", "invalid type: string \"x\", expected struct variant Command::Demolish"},
        {R"({"Demolish":[2]})",
         "invalid length 1, expected struct variant Command::Demolish with 2 elements"},
        {R"({"SaveGame":[]})", "invalid length 0, expected struct variant Command::SaveGame with 1 element"},
        {R"({"Demolish":[2,17,0]})", "trailing characters"},
        {R"({"Demolish":[2,17,]})", "trailing comma"},
        {R"({"Send":{"force":true}})", "missing field `player`"},
        {R"({"Send":{"player":1,"to":{"x":1,"y":1},"force":true}})", "missing field `veskers`"},
        {R"({"Demolish":{"player":2,"player":3,"building":1}})", "duplicate field `player`"},
        {R"({"Demolish":{"player":2,"building":1},"Hold":{"player":2,"veskers":[]}})", "expected value"},
        {R"({})", "expected value"},
        {R"(5)", "expected value"},
        {R"([])", "expected value"},
        {R"(null)", "expected value"},
        {R"({5:1})", "key must be a string"},
        {R"({"Demolish" {"player":1}})", "expected `:`"},
        {R"({"Demolish":{"player":1,"building":2})", "EOF while parsing an object"},
        {R"({"Demolish":[1,2)", "EOF while parsing a list"},
        {R"({"Demolish":{"player":256,"building":1}})", "invalid value: integer `256`, expected u8"},
        {R"({"Demolish":{"player":-1,"building":1}})", "invalid value: integer `-1`, expected u8"},
        {R"({"Demolish":{"player":1,"building":-1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"ChangeTradeAmount":{"player":0,"building":1,"good":2,"change":-129}})",
         "invalid value: integer `-129`, expected i8"},
        {R"({"ChangeTradeAmount":{"player":0,"building":1,"good":2,"change":1.0}})",
         "invalid type: floating point `1.0`, expected i8"},
        {R"({"SetTarget":{"player":0,"kind":1,"change":"Add"}})",
         "invalid type: unit variant, expected newtype variant"},
        {R"({"SetTarget":{"player":0,"kind":1,"change":"Keep"}})",
         "unknown variant `Keep`, expected `Add` or `Clear`"},
        {R"({"SetWeaponRatio":{"player":0,"ratio":[1,2,3]}})",
         "invalid length 3, expected an array of length 4"},
        {R"({"SetDistribution":{"player":0,"good":1,"weights":[[1,2,3]]}})", "trailing characters"},
        {R"({"SetWorkArea":{"player":0,"building":1,"center":{"x":1}}})", "missing field `y`"},
        {R"({"SetWorkArea":{"player":0,"building":1,"center":{"x":1,"x":2,"y":3}}})", "duplicate field `x`"},
        {R"({"SetWorkArea":{"player":0,"building":1,"center":{"x":65536,"y":3}}})",
         "invalid value: integer `65536`, expected u16"},
        {R"({"ScriptView":{"player":0,"view":[[],[],null,1]}})",
         "invalid length 4, expected struct ScriptView with 5 elements"},
        {R"({"ScriptView":{"player":0,"view":{"veskers":[],"vehicles":[]}}})", "missing field `zoom`"},
    };
    // The loop runs on through failed EXPECT checks, but a text that is accepted by mistake ends
    // the whole test at the ASSERT, leaving later cases untried.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto alone = sim::command_from_json(bytes(c.text));
        ASSERT_FALSE(alone.has_value());
        EXPECT_EQ(alone.error().message, c.message);
        // Inside a message the text goes on after the command, so an end of text is none there.
        if (c.message.starts_with("EOF")) continue;
        const auto r = read_in_message(c.text);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.message);
    }
}

TEST(CommandJson, ErrorsNameTheirPlaceInTheText) {
    // Lines and columns count from 1. On the second line two spaces come first and the inner brace
    // opens at column 3, so its closing brace is at column 14. The error points there because a
    // field is known to be missing only once the object ends.
    const auto r = sim::command_from_json(bytes("{\"Demolish\":\n  {\"player\":2}}"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "missing field `building` at line 2 column 14");
    // Empty text is an error of its own here, with no command to fall back on.
    const auto eof = sim::command_from_json(bytes(""));
    ASSERT_FALSE(eof.has_value());
    EXPECT_EQ(eof.error().message, "EOF while parsing a value");
}

}  // namespace
