// The command vocabulary's texts and forms: error texts, variant order, debug and saved forms. Kept apart
// from the queue's tests: together the two passed 45 s of compile CPU.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/core/command_record.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"

namespace {

using namespace qx::sim;
namespace ce = qx::sim::command_error;
namespace pe = qx::sim::place_error;

// Every alternative of CommandError appears at least once, and Place once for every PlaceError.
// Nothing compares the table with the variant, so a new error needs its line added by hand.
TEST(CommandError, Texts) {
    struct Case {
        CommandError error;
        std::string text;
    };
    // The large values 65535, 4294967295 and 255 must print in full as plain numbers, 255 not as a
    // character. The dash in the group text is written as UTF-8 bytes, and its literal is split
    // because the hex escape would otherwise take the digits of 10 with it.
    const std::vector<Case> cases{
        {ce::Place{pe::UnknownType{}}, "unknown building type for this race"},
        {ce::Place{pe::OutsideMap{}}, "footprint leaves the map"},
        {ce::Place{pe::Blocked{3, 4}}, "footprint blocked at (3, 4)"},
        {ce::Place{pe::OutsideTerritory{}}, "outside the player's territory"},
        {ce::Place{pe::NotMountain{65535, 0}}, "a mine needs mountain ground at (65535, 0)"},
        {ce::Place{pe::Ground{7, 9}}, "this race cannot build on the ground at (7, 9)"},
        {ce::NoSuchBuilding{42}, "building 42 does not exist or belongs to another player"},
        {ce::NoWorkArea{4294967295u}, "building 4294967295 has no working area"},
        {ce::OffTerritory{{5, 7}}, "Pos { x: 5, y: 7 } is not on the player's land"},
        {ce::TooFar{{12, 34}}, "Pos { x: 12, y: 34 } is too far from the building"},
        {ce::NotTrainable{255}, "vesker type 255 cannot be trained"},
        {ce::NoSuchVesker{9}, "vesker 9 does not exist or belongs to another player"},
        {ce::NotSendable{10}, "vesker 10 cannot be sent (no specialist, or busy)"},
        {ce::NoMana{300}, "not enough mana (300 needed)"},
        {ce::Unreachable{{0, 0}}, "Pos { x: 0, y: 0 } cannot be reached"},
        {ce::NoSuchGroup{11},
         "group 11 does not exist (1\xE2\x80\x93"
         "10)"},
        {ce::NoSuchPlayer{8}, "player 8 does not exist"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        // The fmt output has to match to_string, so a message reads the same whichever way it is
        // built.
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
    }
}

TEST(CommandError, VariantOrderAndDebugForm) {
    // The names below fix the order as well as the count: an alternative inserted in the middle
    // shifts the index of those after it and fails the comparison.
    EXPECT_EQ(qx::codec::variant_count<CommandError>(), 12u);
    const std::vector<std::string_view> names{"Place",  "NoSuchBuilding", "NoWorkArea",   "OffTerritory",
                                              "TooFar", "NotTrainable",   "NoSuchVesker", "NotSendable",
                                              "NoMana", "Unreachable",    "NoSuchGroup",  "NoSuchPlayer"};
    EXPECT_EQ(qx::codec::variant_names<CommandError>(), names);
    EXPECT_EQ(qx::codec::variant_names<PlaceError>(),
              (std::vector<std::string_view>{"UnknownType", "OutsideMap", "Blocked", "OutsideTerritory",
                                             "NotMountain", "Ground"}));
    // An error's values stand in round brackets without field names, a nested error nests the
    // brackets, and an error without values is its bare name. Pos keeps its field names.
    EXPECT_EQ(debug_text(CommandError{ce::NoSuchGroup{11}}), "NoSuchGroup(11)");
    EXPECT_EQ(debug_text(CommandError{ce::Place{pe::Blocked{3, 4}}}), "Place(Blocked(3, 4))");
    EXPECT_EQ(debug_text(CommandError{ce::Place{pe::UnknownType{}}}), "Place(UnknownType)");
    EXPECT_EQ(debug_text(CommandError{ce::Unreachable{{1, 2}}}), "Unreachable(Pos { x: 1, y: 2 })");
}

// The names are compared in index order, so adding, renaming or moving a command must be repeated
// here. The replay log and the default-command test walk the same indices, and the name is also
// the key of the JSON form.
TEST(Command, VocabularyInOrderEachLedByThePlayer) {
    const auto names = qx::codec::variant_names<Command>();
    // The loop below counts to a fixed 41, so a different size has to stop the test here, before
    // an index without a variant is used.
    ASSERT_EQ(names.size(), 41u);
    const std::vector<std::string_view> want{"PlaceBuilding",
                                             "SetSitePriority",
                                             "Demolish",
                                             "SetStopped",
                                             "SetStored",
                                             "SetWorkArea",
                                             "SetTarget",
                                             "Send",
                                             "SendVehicles",
                                             "Waypoint",
                                             "Queue",
                                             "SaveGame",
                                             "Hold",
                                             "ConvertSpecialists",
                                             "CastSpell",
                                             "Board",
                                             "AssignGroup",
                                             "UnloadFerry",
                                             "LoadVehicles",
                                             "ConvertCart",
                                             "FoundRudidiment",
                                             "CancelFounding",
                                             "SetGarrison",
                                             "ReleaseSoldier",
                                             "ReleasePlace",
                                             "SetTransportOrder",
                                             "SetDistribution",
                                             "SetTradeTarget",
                                             "ChangeTradeAmount",
                                             "CycleTradeStage",
                                             "SetTradePartner",
                                             "ChangeVehicleOrder",
                                             "CancelVehicle",
                                             "ChangeProductOrder",
                                             "SetWeaponAuto",
                                             "SetWeaponRatio",
                                             "ChangeSoldierOrder",
                                             "SetTempleOrder",
                                             "BuildManakopter",
                                             "ScriptEvent",
                                             "ScriptView"};
    EXPECT_EQ(names, want);
    // Every variant starts with `player`, and player() / set_player() reach it.
    for (std::size_t i = 0; i < 41; ++i) {
        Command c;
        // Replaces the content of c by alternative i, chosen at run time, and hands it to the
        // lambda. There decltype gives a reference, which is stripped before the field names are
        // looked up.
        qx::codec::emplace_variant(c, i, [](auto& alt) {
            EXPECT_EQ(qx::codec::field_names<std::remove_cvref_t<decltype(alt)>>().front(), "player");
        });
        // The value goes in through set_player and must come back through player(), for whichever
        // alternative c now holds, so neither may leave out a variant.
        c.set_player(5);
        EXPECT_EQ(c.player(), 5);
    }
}

TEST(Command, DebugFormAndRefusalLine) {
    struct Case {
        Command command;
        std::string text;
    };
    // The samples cover forms that are easy to get wrong: negative changes down to -128 printed as
    // numbers, lists of pairs, empty lists, an alternative without fields (Clear), and optionals,
    // which print as Some(...) around their value.
    const std::vector<Case> cases{
        {command::PlaceBuilding{0, 3, {1, 2}},
         "PlaceBuilding { player: 0, kind: 3, pos: Pos { x: 1, y: 2 } }"},
        {command::SaveGame{2}, "SaveGame { player: 2 }"},
        {command::Send{1, {7, 8}, {3, 4}, true},
         "Send { player: 1, veskers: [7, 8], to: Pos { x: 3, y: 4 }, force: true }"},
        {command::SetTarget{0, 4, train_change::Add{-3}},
         "SetTarget { player: 0, kind: 4, change: Add(-3) }"},
        {command::SetTarget{0, 4, train_change::Clear{}}, "SetTarget { player: 0, kind: 4, change: Clear }"},
        {command::ChangeTradeAmount{0, 9, 2, -128},
         "ChangeTradeAmount { player: 0, building: 9, good: 2, change: -128 }"},
        {command::SetDistribution{0, 5, {{1, 2}, {3, 4}}},
         "SetDistribution { player: 0, good: 5, weights: [(1, 2), (3, 4)] }"},
        {command::SetWeaponRatio{0, {1, 2, 3, 4}}, "SetWeaponRatio { player: 0, ratio: [1, 2, 3, 4] }"},
        {command::ScriptEvent{0, 7, {}}, "ScriptEvent { player: 0, event: 7, args: [] }"},
        {command::ScriptView{0, script::ScriptView{{{1, 2}}, {}, 4, -1, std::tuple{0, 1, 2, 3}}},
         "ScriptView { player: 0, view: ScriptView { veskers: [(1, 2)], vehicles: [], building: Some(4), "
         "zoom: -1, "
         "view: Some((0, 1, 2, 3)) } }"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(debug_text(c.command), c.text);

    // The line is the word Befehl, the command's debug form, a colon and the error's text. It ends
    // in its own line break, so a caller need not add one.
    EXPECT_EQ(refusal_line(command::Demolish{0, 12}, ce::NoSuchBuilding{12}),
              "Befehl Demolish { player: 0, building: 12 }: building 12 does not exist or belongs to another "
              "player\n");
}

TEST(Command, SavedForms) {
    const Command c = command::PlaceBuilding{1, 3, {10, 20}};
    // The variant's name is the single key and its fields follow, starting with the player. The
    // text is compared as a whole, so renaming or reordering a field fails here.
    EXPECT_EQ(to_json(c), R"({"PlaceBuilding":{"player":1,"kind":3,"pos":{"x":10,"y":20}}})");
    // The result is stored under Err or Ok, and an error with one value is written as that value,
    // without a list around it.
    const Outcome refused{5, command::Demolish{0, 9}, command_result::Err{ce::NoSuchBuilding{9}}};
    EXPECT_EQ(
        to_json(refused),
        R"({"tick":5,"command":{"Demolish":{"player":0,"building":9}},"result":{"Err":{"NoSuchBuilding":9}}})");
    // An Ok may carry a number, as 17 here, or nothing, which is written as null; the Ok key stays
    // in both forms, so a reader can tell them from an Err.
    const Outcome placed{6, c, command_result::Ok{17u}};
    EXPECT_EQ(to_json(placed.result), R"({"Ok":17})");
    EXPECT_EQ(to_json(CommandResult{command_result::Ok{}}), R"({"Ok":null})");

    // Takes a refusal and a success with a value through MessagePack and back. Either direction
    // can fail, so the asserts come before the results are read.
    for (const Outcome& o : {refused, placed}) {
        const auto bytes = to_msgpack(o);
        ASSERT_TRUE(bytes.has_value());
        const auto back = outcome_from_msgpack(*bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, o);
    }
}

}  // namespace
