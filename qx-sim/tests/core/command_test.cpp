/*
 * Tests how a world holds player commands and runs them at the start of a tick. submit stamps a
 * command with the tick after the current one, and run_commands takes the ones that are due in
 * queue order and appends an outcome for each, either Ok or the error that refused it. The
 * fixture's tick keeps the order this needs: the counter goes up first, then the queue runs, so a
 * command stamped 41 runs when the counter reaches 41. Outcomes pile up in the world until a test
 * clears them.
 */
#include <gtest/gtest.h>

#include <utility>
#include <variant>
#include <vector>

#include "qx/sim/core/command.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;
namespace ce = qx::sim::command_error;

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
        // Ids 10 and 11 were set by hand, so the counter has to stand past them or a new entity
        // could repeat one.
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
    // Ownership is checked when a command runs, not when it is submitted, so the one for building
    // 11 is queued as well.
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
    // The queue is filled directly because submit would stamp every entry 101. The ticks are out
    // of order: 102 has to run while a 103 still stands in front of it.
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
    // Running SaveGame raises a request flag and notes the tick, 102, in last_net_save.
    EXPECT_TRUE(w.save_requested);
    EXPECT_EQ(w.last_net_save, 102u);
    tick();  // 103: both, in submission order
    ASSERT_EQ(w.outcomes.size(), 4u);
    EXPECT_TRUE(w.commands.empty());
    // The later entry wins: priority is set to true and then to false within tick 103.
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
    // Each row pairs a command with the id that refuses it. Player 0 owns only unit 20, so {20,
    // 21} fails on 21 although 20 is fine, and {99, 30} passes over 99, which does not exist, and
    // fails on 30.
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
    // Group 3 is stored at index 2, so group numbers start at 1. The members mix a vesker (21) and
    // a vehicle (30), and the missing 99 is dropped.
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
