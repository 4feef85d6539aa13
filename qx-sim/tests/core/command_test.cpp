#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/core/command_record.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;
namespace ce = qx::sim::command_error;
namespace pe = qx::sim::place_error;

TEST(CommandError, Texts) {
    struct Case {
        CommandError error;
        std::string text;
    };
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
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
    }
}

TEST(CommandError, VariantOrderAndDebugForm) {
    EXPECT_EQ(qx::codec::variant_count<CommandError>(), 12u);
    const std::vector<std::string_view> names{"Place",  "NoSuchBuilding", "NoWorkArea",   "OffTerritory",
                                              "TooFar", "NotTrainable",   "NoSuchVesker", "NotSendable",
                                              "NoMana", "Unreachable",    "NoSuchGroup",  "NoSuchPlayer"};
    EXPECT_EQ(qx::codec::variant_names<CommandError>(), names);
    EXPECT_EQ(qx::codec::variant_names<PlaceError>(),
              (std::vector<std::string_view>{"UnknownType", "OutsideMap", "Blocked", "OutsideTerritory",
                                             "NotMountain", "Ground"}));
    EXPECT_EQ(debug_text(CommandError{ce::NoSuchGroup{11}}), "NoSuchGroup(11)");
    EXPECT_EQ(debug_text(CommandError{ce::Place{pe::Blocked{3, 4}}}), "Place(Blocked(3, 4))");
    EXPECT_EQ(debug_text(CommandError{ce::Place{pe::UnknownType{}}}), "Place(UnknownType)");
    EXPECT_EQ(debug_text(CommandError{ce::Unreachable{{1, 2}}}), "Unreachable(Pos { x: 1, y: 2 })");
}

TEST(Command, VocabularyInOrderEachLedByThePlayer) {
    const auto names = qx::codec::variant_names<Command>();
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
        qx::codec::emplace_variant(c, i, [](auto& alt) {
            EXPECT_EQ(qx::codec::field_names<std::remove_cvref_t<decltype(alt)>>().front(), "player");
        });
        c.set_player(5);
        EXPECT_EQ(c.player(), 5);
    }
}

TEST(Command, DebugFormAndRefusalLine) {
    struct Case {
        Command command;
        std::string text;
    };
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

    EXPECT_EQ(refusal_line(command::Demolish{0, 12}, ce::NoSuchBuilding{12}),
              "Befehl Demolish { player: 0, building: 12 }: building 12 does not exist or belongs to another "
              "player\n");
}

TEST(Command, SavedForms) {
    const Command c = command::PlaceBuilding{1, 3, {10, 20}};
    EXPECT_EQ(to_json(c), R"({"PlaceBuilding":{"player":1,"kind":3,"pos":{"x":10,"y":20}}})");
    const Outcome refused{5, command::Demolish{0, 9}, command_result::Err{ce::NoSuchBuilding{9}}};
    EXPECT_EQ(
        to_json(refused),
        R"({"tick":5,"command":{"Demolish":{"player":0,"building":9}},"result":{"Err":{"NoSuchBuilding":9}}})");
    const Outcome placed{6, c, command_result::Ok{17u}};
    EXPECT_EQ(to_json(placed.result), R"({"Ok":17})");
    EXPECT_EQ(to_json(CommandResult{command_result::Ok{}}), R"({"Ok":null})");

    for (const Outcome& o : {refused, placed}) {
        const auto bytes = to_msgpack(o);
        ASSERT_TRUE(bytes.has_value());
        const auto back = outcome_from_msgpack(*bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, o);
    }
}

// ---- the queue ----

struct QueueTest : ::testing::Test {
    World w = qx::testkit::sim_world(8, 2);

    void SetUp() override {
        Building mine;
        mine.id = 10;
        mine.player = 0;
        Building theirs;
        theirs.id = 11;
        theirs.player = 1;
        w.buildings = {mine, theirs};
        w.next_id = 12;
    }
    // The start of a tick as the tick driver runs it.
    void tick() {
        ++w.tick;
        w.run_commands();
    }
};

TEST_F(QueueTest, SubmittedCommandsRunNextTickInOrder) {
    w.tick = 40;
    w.submit(command::SetStopped{0, 10, true});
    w.submit(command::SetStopped{0, 11, true});  // not the player's: refused, the queue goes on
    w.submit(command::SetStopped{0, 10, false});
    ASSERT_EQ(w.commands.size(), 3u);
    EXPECT_EQ(w.commands[0].first, 41u);
    EXPECT_TRUE(w.outcomes.empty());

    tick();
    EXPECT_TRUE(w.commands.empty());
    ASSERT_EQ(w.outcomes.size(), 3u);
    for (const Outcome& o : w.outcomes)
        EXPECT_EQ(o.tick, 41u);
    EXPECT_EQ(w.outcomes[0].command, (Command{command::SetStopped{0, 10, true}}));
    EXPECT_EQ(w.outcomes[0].result, (CommandResult{command_result::Ok{}}));
    ASSERT_NE(w.outcomes[1].result.error(), nullptr);
    EXPECT_EQ(*w.outcomes[1].result.error(), (CommandError{ce::NoSuchBuilding{11}}));
    EXPECT_EQ(w.outcomes[2].result, (CommandResult{command_result::Ok{}}));
    // The later command saw and undid the earlier one.
    EXPECT_FALSE(w.buildings[0].stopped);
    EXPECT_FALSE(w.buildings[1].stopped);
}

TEST_F(QueueTest, EmptyQueueLeavesOutcomesAlone) {
    w.outcomes.push_back(Outcome{1, command::SaveGame{0}, command_result::Ok{}});
    tick();
    EXPECT_EQ(w.outcomes.size(), 1u);
}

TEST_F(QueueTest, FutureCommandsWaitInOrderAndPastOnesRunAtOnce) {
    w.tick = 100;
    w.commands = {{103, command::SetSitePriority{0, 10, true}},
                  {90, command::SetStopped{0, 10, true}},
                  {102, command::SaveGame{0}},
                  {103, command::SetSitePriority{0, 10, false}}};
    tick();  // 101: only the overdue command
    ASSERT_EQ(w.outcomes.size(), 1u);
    EXPECT_EQ(w.outcomes[0].command, (Command{command::SetStopped{0, 10, true}}));
    ASSERT_EQ(w.commands.size(), 3u);
    EXPECT_EQ(w.commands[0].first, 103u);
    EXPECT_EQ(w.commands[1].first, 102u);
    tick();  // 102
    ASSERT_EQ(w.outcomes.size(), 2u);
    EXPECT_TRUE(w.save_requested);
    EXPECT_EQ(w.last_net_save, 102u);
    tick();  // 103: both, in submission order
    ASSERT_EQ(w.outcomes.size(), 4u);
    EXPECT_TRUE(w.commands.empty());
    EXPECT_FALSE(w.buildings[0].priority);
    EXPECT_EQ(w.outcomes[3].tick, 103u);
}

TEST_F(QueueTest, AnotherPlayersUnitInACommandRefusesItOnEveryPeer) {
    Vesker mine;
    mine.id = 20;
    mine.player = 0;
    Vesker theirs = mine;
    theirs.id = 21;
    theirs.player = 1;
    w.veskers = {mine, theirs};
    Vehicle cart;
    cart.id = 30;
    cart.kind = 5;
    cart.player = 1;
    Vehicle ferry = cart;
    ferry.id = 31;
    ferry.kind = 2;
    w.vehicles = {cart, ferry};
    const grid::Pos to{4, 4};
    const std::vector<std::pair<Command, CommandError>> table{
        {command::Waypoint{0, {20}, {30}, to}, ce::NoSuchVesker{30}},
        {command::Queue{0, {21, 20}, {}, to}, ce::NoSuchVesker{21}},
        {command::Send{0, {20, 21}, to, false}, ce::NoSuchVesker{21}},
        {command::SendVehicles{0, {99, 30}, to, false}, ce::NotSendable{30}},
        {command::Hold{0, {21}}, ce::NoSuchVesker{21}},
        {command::ConvertSpecialists{0, {20, 21}}, ce::NoSuchVesker{21}},
        {command::Board{0, {20, 30}, 31}, ce::NoSuchVesker{30}},
        {command::AssignGroup{0, 3, {20, 21}}, ce::NoSuchVesker{21}},
        {command::LoadVehicles{0, {30}}, ce::NoSuchVesker{30}},
    };
    for (const auto& [command, error] : table) {
        w.outcomes.clear();
        w.submit(command);
        tick();
        ASSERT_EQ(w.outcomes.size(), 1u);
        const CommandError* e = w.outcomes[0].result.error();
        ASSERT_NE(e, nullptr) << debug_text(command);
        EXPECT_EQ(*e, error) << debug_text(command);
    }
    // The owner's own units, and ids of units that are gone, pass the check.
    w.outcomes.clear();
    w.submit(command::AssignGroup{1, 3, {21, 30, 99}});
    tick();
    EXPECT_EQ(w.outcomes.at(0).result.error(), nullptr);
    EXPECT_EQ(w.players[1].groups.at(2).members, (std::vector<std::uint32_t>{21, 30}));
}

TEST_F(QueueTest, CommandsSubmittedWhileApplyingWaitForTheirTick) {
    w.tick = 7;
    w.submit(command::SaveGame{0});
    ++w.tick;
    w.run_commands();
    w.submit(command::SaveGame{0});  // during tick 8: due at 9
    EXPECT_EQ(w.commands.size(), 1u);
    EXPECT_EQ(w.commands[0].first, 9u);
}

}  // namespace
