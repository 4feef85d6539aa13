// The load checks of what units are about to do: a cell of a task, a route, a computer player's target or a
// flier off the map, a unit grid of another map's size or a script event of four arguments is refused with a
// text naming the field; random worlds that pass the checks run without reading outside their tables.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qx/data/rules.hpp"
#include "qx/sim/core/rules_bridge.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/world_builder.hpp"

namespace {

using namespace qx::sim;

World full_world() {
    return qx::testkit::random_world({.side = 8,
                                      .players = 2,
                                      .veskers = 4,
                                      .buildings = 2,
                                      .stacks = 2,
                                      .queued = 2,
                                      .every_record = true},
                                     3);
}

TEST(LoadChecksTasks, CellsOffTheMapAndMisfitTablesAreRefused) {
    constexpr std::uint16_t OFF = 8;
    struct Case {
        std::string field;
        std::function<void(World&)> damage;
    };
    const std::vector<Case> cases = {
        {"veskers[1].task.to",
         [](World& w) {
             w.veskers[1].task = task::Go{{OFF, 0}, false};
         }},
        {"veskers[0].task.cell",
         [](World& w) {
             w.veskers[0].task = task::Dig{.site = 1, .cell = {0, OFF}};
         }},
        {"veskers[2].task.center",
         [](World& w) {
             w.veskers[2].task = task::Explore{.center = {OFF, OFF}};
         }},
        {"veskers[0].task.cell",
         [](World& w) {
             w.veskers[0].task = task::Heal{.cell = {OFF, 1}};
         }},
        {"veskers[0].task.guard",
         [](World& w) {
             w.veskers[0].task = task::Fight{.guard = {1, 900}};
         }},
        {"veskers[3].task.at",
         [](World& w) {
             w.veskers[3].task = task::Cast{.at = {OFF, 2}};
         }},
        {"veskers[1].order_at",
         [](World& w) {
             w.veskers[1].order_at = Pos{OFF, 0};
         }},
        {"veskers[2].route",
         [](World& w) {
             w.veskers[2].route = Route{.points = {{1, 1}, {2, OFF}}};
         }},
        {"buildings[1].piles[0].cell",
         [](World& w) {
             w.buildings[1].piles.resize(2);
             w.buildings[1].piles[0].cell = {OFF, 3};
         }},
        {"vehicles[0].cargo[0].route",
         [](World& w) {
             Vehicle aboard;
             aboard.route = Route{.points = {{OFF, 1}}};
             w.vehicles[0].cargo = {aboard};
         }},
        {"ai_players[1].attack.at",
         [](World& w) {
             w.ai_players[1].attack = Attack{.at = {OFF, 0}};
         }},
        {"ai_players[0].specialists.target",
         [](World& w) {
             w.ai_players[0].specialists.target = std::pair{Pos{0, OFF}, 5};
         }},
        {"ai_players[0].squads.vanishing",
         [](World& w) {
             w.ai_players[0].squads.vanishing = {{4, {OFF, 0}}};
         }},
        {"ai_players[1].dark.attack.at",
         [](World& w) {
             w.ai_players[1].dark.attack = dark_attack::Fly{.at = {OFF, 1}};
         }},
        {"vanishing",
         [](World& w) {
             w.vanishing = {{3, {OFF, 0}}};
         }},
        {"fliers.list[0].pos",
         [](World& w) {
             w.fliers.list = {Flier{.pos = {0, OFF}}};
         }},
        {"units.per_row",
         [](World& w) {
             w.units.per_row = 2;
             w.units.blocks.resize(4);
         }},
        {"units.blocks",
         [](World& w) { w.units.blocks.resize(w.units.per_row.value * w.units.per_row.value + 1); }},
        {"script_events[0].argc",
         [](World& w) { w.script_events = {script::ScriptEvent{.event = 1, .argc = 4}}; }},
        // A computer player's lists name its own units, and only fighters go to fight; its timers lie
        // within reach (the rules here know no kind that fights).
        {"ai_players[0].squads.squads.members",
         [](World& w) {
             w.veskers[0].player = 1;
             w.ai_players[0].squads.squads = {Squad{.members = {w.veskers[0].id}}};
         }},
        {"ai_players[1].squads.squads.members",
         [](World& w) {
             w.veskers[0].player = 1;
             w.ai_players[1].squads.squads = {Squad{.members = {w.veskers[0].id}}};
         }},
        {"ai_players[0].squads.global", [](World& w) { w.ai_players[0].squads.global = {w.next_id}; }},
        {"ai_players[1].attack.soldiers",
         [](World& w) {
             w.veskers[1].player = 0;
             // The fixture's squads may name that vesker too; only the attack is to be at fault.
             w.ai_players[1].squads = {};
             w.ai_players[1].attack = Attack{.soldiers = {w.veskers[1].id}};
         }},
        {"ai_players[0].intruders.defenders",
         [](World& w) {
             w.veskers[2].player = 0;
             w.ai_players[0].intruders.defenders = {{w.veskers[2].id, 0}};
         }},
        {"ai_players[0].specialists.geologists",
         [](World& w) {
             w.veskers[2].player = 1;
             w.ai_players[0].specialists.geologists = {{w.veskers[2].id, 0}};
         }},
        {"ai_players[1].next_attack", [](World& w) { w.ai_players[1].next_attack = UINT64_MAX; }},
        {"ai_players[0].dark.next_check",
         [](World& w) { w.ai_players[0].dark.next_check = w.tick + (std::uint64_t{1} << 24) + 1; }},
        {"ai_players[0].squads.squads.next_cast",
         [](World& w) { w.ai_players[0].squads.squads = {Squad{.next_cast = UINT64_MAX}}; }},
        {"ai_players[1].waiting",
         [](World& w) {
             w.ai_players[1].waiting = {{3, UINT64_MAX}};
         }},
        {"ai_players[0].dark.attack.until",
         [](World& w) { w.ai_players[0].dark.attack = dark_attack::Gather{.until = UINT64_MAX}; }},
        // As many distribution shares per good as the command takes (kinds are bytes without rules).
        {"players[1].shares",
         [](World& w) { w.players[1].shares.assign(257, Share{.good = 3, .kind = 1, .weight = 1}); }},
    };
    const SharedRules rules = bridge_rules(qx::data::rules::Rules{});
    const World sound = full_world();
    ASSERT_EQ(sound.grid.size, OFF);
    ASSERT_EQ(sound.ai_players.size(), 2u);
    ASSERT_FALSE(sound.vehicles.empty());
    auto read = World::from_bytes(*sound.to_bytes(), rules);
    ASSERT_TRUE(read) << read.error().to_string();
    for (const Case& c : cases) {
        World w = sound.clone();
        c.damage(w);
        const auto r = World::from_bytes(*w.to_bytes(), rules);
        ASSERT_FALSE(r) << c.field;
        EXPECT_NE(r.error().to_string().find("`" + c.field), std::string::npos)
            << c.field << ": " << r.error().to_string();
    }
}

// What a computer player's or a flier's walk leaves is on the map; an unsized unit grid is fine.
TEST(LoadChecksTasks, EmptyUnitGridAndThreeArgumentsPass) {
    World w = full_world();
    w.units = {};
    w.script_events = {script::ScriptEvent{.event = 2, .args = {1, 2, 3}, .argc = 3}};
    auto r = World::from_bytes(*w.to_bytes(), bridge_rules(qx::data::rules::Rules{}));
    EXPECT_TRUE(r) << r.error().to_string();
}

// A ring loaded with more samples than it keeps drops the surplus with its next recording.
TEST(LoadChecksTasks, OverfullHistoryRingShrinksToSixteen) {
    Ring ring = Ring::make(1);
    ring.samples.resize(RING_SAMPLES + 5);
    for (std::size_t i = 0; i < ring.samples.size(); ++i)
        ring.samples[i].tick = i;
    ring.record(Sample{.tick = 100});
    ASSERT_EQ(ring.samples.size(), RING_SAMPLES);
    EXPECT_EQ(ring.samples.front().tick, RING_SAMPLES + 5 - (RING_SAMPLES - 1));
    EXPECT_EQ(ring.samples.back().tick, 100u);
}

}  // namespace

namespace {

// Random worlds with every record filled, saved, read back and run: what passes the checks must run without
// indexing outside the map or the tables (the sanitizers and the library's checks would stop the test).
TEST(LoadChecksTasks, RandomWorldsThatLoadRunOn) {
    const SharedRules rules = bridge_rules(qx::data::rules::Rules{});
    int loaded = 0;
    for (std::uint64_t seed = 0; seed < 400; ++seed) {
        const World w = qx::testkit::random_world({.side = static_cast<std::uint16_t>(4 + seed % 13),
                                                   .players = 1 + seed % 4,
                                                   .veskers = 6,
                                                   .buildings = 3,
                                                   .stacks = 3,
                                                   .queued = 2,
                                                   .every_record = true},
                                                  seed);
        auto back = World::from_bytes(*w.to_bytes(), rules);
        if (!back) continue;
        ++loaded;
        for (int t = 0; t < 5; ++t)
            back->step();
    }
    EXPECT_GT(loaded, 300);
}

}  // namespace
