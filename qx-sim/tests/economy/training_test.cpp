// Training targets: the SetTarget command, the training pass toward the targets, the dismissal of units
// beyond them and their retirement, and the start professions of a new world.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "economy/economy_fixture.hpp"

namespace qx::sim {
namespace {

using testing::open_map;

using Targets = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

constexpr std::uint8_t CARRIER = 1, FREE = 3, THIEF = 4, BUILDER = 5, DIGGER = 6;
constexpr std::uint8_t GARDENER = 10, GEOLOGIST = 11, SABOTEUR = 12, PIONEER = 13, SOLDIER = 20;
constexpr std::uint8_t SHOVEL = 30, HAMMER = 31, WOOD = 32;

// Diggers are made with a shovel, geologists with a hammer; every other kind without a tool.
struct TrainRules : testing::EconomyRules {
    TrainRules() {
        builder_kind = BUILDER;
        digger_kind = DIGGER;
        specialist_kinds = {GARDENER, GEOLOGIST, SABOTEUR, PIONEER, THIEF};
        set_tool(0, DIGGER, SHOVEL);
        set_tool(0, GEOLOGIST, HAMMER);
    }
};

World train_world(std::size_t players = 2) {
    World w = testing::economy_world(open_map(24), std::make_shared<TrainRules>());
    w.players.resize(players);
    return w;
}

std::size_t unit(World& w, std::uint8_t kind, grid::Pos at, std::uint8_t player = 0) {
    return *w.vesker_index(w.add_vesker(kind, player, at.x, at.y));
}

std::size_t kinds(const World& w, std::uint8_t kind, std::uint8_t player = 0) {
    return static_cast<std::size_t>(std::count_if(w.veskers.begin(), w.veskers.end(), [&](const Vesker& v) {
        return v.player == player && v.kind == kind;
    }));
}

// ---- the command ----

TEST(SetTarget, MovesTheTargetWithin0To999OrRefusesKindsThatAreNotTrained) {
    struct Case {
        std::string name;
        std::uint8_t player, kind;
        Targets before;
        TrainChange change;
        std::optional<Targets> after;  // none: refused with NotTrainable
    };
    // Player 0 has two geologists and one free unit fetching a hammer to become the third.
    const std::vector<Case> cases{
        {"Add without a target starts from the count",
         0,
         GEOLOGIST,
         {},
         train_change::Add{3},
         {{{GEOLOGIST, 6}}}},
        {"Add below 0 gives 0", 0, GEOLOGIST, {{GEOLOGIST, 3}}, train_change::Add{-5}, {{{GEOLOGIST, 0}}}},
        {"a sum above 999 gives 999",
         0,
         GEOLOGIST,
         {{GEOLOGIST, 500}},
         train_change::Add{600},
         {{{GEOLOGIST, 999}}}},
        {"Clear gives 0", 0, GEOLOGIST, {{GEOLOGIST, 7}}, train_change::Clear{}, {{{GEOLOGIST, 0}}}},
        {"the list stays sorted",
         0,
         GARDENER,
         {{DIGGER, 2}, {THIEF, 1}},
         train_change::Add{2},
         {{{THIEF, 1}, {DIGGER, 2}, {GARDENER, 2}}}},
        {"carriers, builders and diggers are trained",
         0,
         CARRIER,
         {},
         train_change::Add{1},
         {{{CARRIER, 1}}}},
        {"every specialist kind is trained", 0, PIONEER, {}, train_change::Add{1}, {{{PIONEER, 1}}}},
        {"a kind outside the list", 0, SOLDIER, {{DIGGER, 2}}, train_change::Add{1}, std::nullopt},
        {"the free kind", 0, FREE, {}, train_change::Add{1}, std::nullopt},
        {"a missing player", 2, BUILDER, {}, train_change::Add{1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = train_world();
        unit(w, GEOLOGIST, {2, 2});
        unit(w, GEOLOGIST, {3, 2});
        const std::uint32_t hammers = w.add_stack(HAMMER, 1, {9, 9}, 0);
        w.reserve(source::Stack{hammers});
        w.veskers[unit(w, FREE, {4, 2})].task = task::GetTool{source::Stack{hammers}, GEOLOGIST};
        w.players[0].targets = c.before;
        const std::uint64_t before = w.state_hash();
        const ApplyResult got = w.apply(command::SetTarget{c.player, c.kind, c.change});
        if (!c.after) {
            EXPECT_EQ(got, ApplyResult{std::unexpected(CommandError{command_error::NotTrainable{c.kind}})});
            EXPECT_EQ(w.state_hash(), before);
            continue;
        }
        EXPECT_EQ(got, ApplyResult{std::nullopt});
        EXPECT_EQ(w.players[0].targets, *c.after);
    }
}

// The command's dismissal is forced: units go in the order idle, fetching the tool, busy, carrying, each
// in table order; units at their workplace or in a garrison never go.
TEST(SetTarget, ForcedDismissalRetiresBusyUnitsInKeyOrder) {
    World w = train_world();
    const std::uint32_t hammers = w.add_stack(HAMMER, 1, {20, 20}, 0);
    const std::size_t carrying = unit(w, GEOLOGIST, {2, 2});
    w.veskers[carrying].carrying = WOOD;
    w.veskers[carrying].task = task::Go{{9, 9}};
    const std::size_t walking = unit(w, GEOLOGIST, {4, 2});
    w.veskers[walking].path = {{5, 2}, {6, 2}};
    const std::size_t working = unit(w, GEOLOGIST, {6, 2});
    w.veskers[working].task = task::Work{77};
    const std::size_t garrisoned = unit(w, GEOLOGIST, {8, 2});
    w.veskers[garrisoned].task = task::Garrison{78};
    const std::size_t fetching = unit(w, FREE, {10, 2});
    w.reserve(source::Stack{hammers});
    w.veskers[fetching].task = task::GetTool{source::Stack{hammers}, GEOLOGIST};
    const std::size_t other_tool = unit(w, FREE, {11, 2});
    w.reserve(source::Stack{hammers});
    w.veskers[other_tool].task = task::GetTool{source::Stack{hammers}, DIGGER};
    const std::size_t idle = unit(w, GEOLOGIST, {12, 2});
    const std::size_t idle_theirs = unit(w, GEOLOGIST, {14, 2}, 1);
    ASSERT_EQ(w.counting_toward(0, GEOLOGIST), 6u);

    struct Step {
        std::size_t gone;          // the unit this step dismisses
        std::size_t stacks_after;  // hammers and goods on the ground
    };
    const Step steps[] = {{idle, 2}, {fetching, 2}, {walking, 3}, {carrying, 5}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.gone);
        ASSERT_EQ(w.apply(command::SetTarget{0, GEOLOGIST, train_change::Add{-1}}),
                  ApplyResult{std::nullopt});
        EXPECT_EQ(w.veskers[s.gone].kind, FREE);
        EXPECT_EQ(w.veskers[s.gone].task, Task{task::Idle{}});
        EXPECT_FALSE(w.veskers[s.gone].carrying);
        EXPECT_EQ(w.stacks.size(), s.stacks_after);
    }
    // The walking unit stops at the step it is on; the carried wood lies on the ground beside the hammer.
    EXPECT_LE(w.veskers[walking].path.size(), 1u);
    EXPECT_EQ(w.stacks[3].good, WOOD);
    EXPECT_EQ(w.stacks[4].good, HAMMER);
    EXPECT_EQ(w.stack(hammers)->reserved, 1);  // still held by the digger's errand
    // Nobody else may go: the target stays below the count.
    EXPECT_EQ(w.apply(command::SetTarget{0, GEOLOGIST, train_change::Clear{}}), ApplyResult{std::nullopt});
    EXPECT_EQ(w.veskers[working].kind, GEOLOGIST);
    EXPECT_EQ(w.veskers[garrisoned].kind, GEOLOGIST);
    EXPECT_TRUE(w.veskers[other_tool].task.is<task::GetTool>());
    EXPECT_EQ(w.veskers[idle_theirs].kind, GEOLOGIST);
}

// ---- the dismissal ----

TEST(Dismissal, UnforcedTakesOnlyUnitsStandingIdleWithEmptyHands) {
    struct Case {
        std::string name;
        std::uint8_t kind;
        std::function<void(Vesker&)> make;
        bool retired;
    };
    const std::vector<Case> cases{
        {"idle and standing", GEOLOGIST, [](Vesker&) {}, true},
        {"walking", GEOLOGIST,
         [](Vesker& v) {
             v.path = {{6, 5}};
         },
         false},
        {"walking sent", GEOLOGIST,
         [](Vesker& v) {
             v.task = task::Go{{9, 9}};
         },
         false},
        {"working", GEOLOGIST, [](Vesker& v) { v.task = task::Work{5}; }, false},
        {"carrying", GEOLOGIST, [](Vesker& v) { v.carrying = WOOD; }, false},
        {"fetching its tool", FREE,
         [](Vesker& v) {
             v.task = task::GetTool{source::Stack{999}, GEOLOGIST};
         },
         false},
        {"a carrier carrying", CARRIER, [](Vesker& v) { v.carrying = WOOD; }, false},
        {"an idle carrier", CARRIER, [](Vesker&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = train_world();
        const std::uint8_t kind = c.kind == FREE ? GEOLOGIST : c.kind;
        const std::size_t i = unit(w, c.kind, {5, 5});
        c.make(w.veskers[i]);
        const Task task = w.veskers[i].task;
        w.players[0].targets = {{kind, 0}};
        w.dismiss_surplus(0, kind, false);
        EXPECT_EQ(w.counting_toward(0, kind), c.retired ? 0u : 1u);
        if (!c.retired) {
            EXPECT_EQ(w.veskers[i].task, task);
        }
    }
}

TEST(Dismissal, ARetiredToolUserLeavesOneToolAndACarrierNothing) {
    World w = train_world();
    const std::size_t geologist = unit(w, GEOLOGIST, {5, 5});
    const std::size_t gardener = unit(w, GARDENER, {6, 5});
    const std::size_t carrier = unit(w, CARRIER, {7, 5});
    const std::uint32_t next = w.next_id;
    for (const std::size_t i : {geologist, gardener, carrier})
        w.retire(i);
    for (const std::size_t i : {geologist, gardener, carrier})
        EXPECT_EQ(w.veskers[i].kind, FREE);
    ASSERT_EQ(w.stacks.size(), 1u);
    EXPECT_EQ(w.stacks[0],
              (Stack{.id = next, .good = HAMMER, .amount = 1, .pos = {5, 5}, .reserved = 0, .owner = 0}));

    // A forced dismissal of a carrier only makes it free: it keeps its errand and its load.
    World f = train_world();
    const std::size_t busy = unit(f, CARRIER, {5, 5});
    f.veskers[busy].carrying = WOOD;
    f.veskers[busy].task = task::Deliver{dest::Pile{99, 0}, WOOD};
    f.players[0].targets = {{CARRIER, 0}};
    f.dismiss_surplus(0, CARRIER, true);
    EXPECT_EQ(f.veskers[busy].kind, FREE);
    EXPECT_EQ(f.veskers[busy].carrying, WOOD);
    EXPECT_TRUE(f.veskers[busy].task.is<task::Deliver>());
    EXPECT_TRUE(f.stacks.empty());
}

// ---- the training pass ----

TEST(TrainingPass, CarriersComeFromIdleFreeUnitsThenFromFreeTransporters) {
    struct Case {
        std::string name;
        std::function<void(Vesker&)> make;
        bool taken;
    };
    const std::vector<Case> cases{
        {"fetching",
         [](Vesker& v) {
             v.task = task::Fetch{source::Stack{1}, dest::Pile{2, 0}, WOOD};
         },
         true},
        {"delivering",
         [](Vesker& v) {
             v.task = task::Deliver{dest::Pile{2, 0}, WOOD};
         },
         true},
        {"supplying", [](Vesker& v) { v.task = task::Supply{}; }, true},
        {"walking idle",
         [](Vesker& v) {
             v.path = {{6, 5}};
         },
         false},
        {"carrying idle", [](Vesker& v) { v.carrying = WOOD; }, false},
        {"fetching a tool",
         [](Vesker& v) {
             v.task = task::GetTool{source::Stack{1}, DIGGER};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = train_world();
        const std::size_t busy = unit(w, FREE, {5, 5});
        c.make(w.veskers[busy]);
        const Task task = w.veskers[busy].task;
        const std::size_t idle = unit(w, FREE, {8, 8});
        w.players[0].targets = {{CARRIER, 2}};
        w.tick_training();
        // The idle free unit goes first, then the busy one if it may.
        EXPECT_EQ(w.veskers[idle].kind, CARRIER);
        EXPECT_EQ(w.veskers[busy].kind, c.taken ? CARRIER : FREE);
        EXPECT_EQ(w.veskers[busy].task, task);  // it keeps its errand
    }
}

TEST(TrainingPass, CarriersTakeEveryIdleFreeUnitInTableOrderBeforeAnyTransporter) {
    // Units of two players mixed in the table; each player's carriers come from its own idle free units in
    // table order, then from its transporters in table order, as many as the target asks in one pass.
    const auto fetch = [](Vesker& v) { v.task = task::Fetch{source::Stack{1}, dest::Pile{2, 0}, WOOD}; };
    const auto deliver = [](Vesker& v) { v.task = task::Deliver{dest::Pile{2, 0}, WOOD}; };
    const auto none = [](Vesker&) {};
    const auto carrying = [](Vesker& v) { v.carrying = WOOD; };
    struct Unit {
        std::uint8_t player;
        std::function<void(Vesker&)> make;
        std::array<std::uint8_t, 4> kind_after;  // by the player's carrier target: 1, 3, 4, 5
    };
    const std::vector<Unit> units{
        {0, fetch, {FREE, FREE, CARRIER, CARRIER}},      {1, none, {CARRIER, CARRIER, CARRIER, CARRIER}},
        {0, none, {CARRIER, CARRIER, CARRIER, CARRIER}}, {0, carrying, {FREE, FREE, FREE, FREE}},
        {0, none, {FREE, CARRIER, CARRIER, CARRIER}},    {0, deliver, {FREE, FREE, FREE, CARRIER}},
        {0, none, {FREE, CARRIER, CARRIER, CARRIER}},
    };
    const std::array<std::uint32_t, 4> targets{1, 3, 4, 5};
    for (std::size_t t = 0; t < targets.size(); ++t) {
        SCOPED_TRACE(targets[t]);
        World x = train_world();
        std::vector<std::size_t> at;
        for (std::size_t k = 0; k < units.size(); ++k) {
            at.push_back(unit(x, FREE, {static_cast<std::uint16_t>(2 + k), 10}, units[k].player));
            units[k].make(x.veskers[at.back()]);
        }
        x.players[0].targets = {{CARRIER, targets[t]}};
        x.players[1].targets = {{CARRIER, 1}};
        x.tick_training();
        for (std::size_t k = 0; k < units.size(); ++k)
            EXPECT_EQ(x.veskers[at[k]].kind, units[k].kind_after[t]) << "unit " << k;
        EXPECT_EQ(x.counting_toward(0, CARRIER), std::min<std::uint32_t>(targets[t], 5));
    }
}

TEST(TrainingPass, OneUnitPerKindAndPassCarriersFirstThenDiggerBuilderAndTheListsOrder) {
    World w = train_world();
    const std::uint32_t shovels = w.add_stack(SHOVEL, 5, {20, 20}, 0);
    const std::uint32_t hammers = w.add_stack(HAMMER, 5, {20, 2}, 0);
    std::vector<std::size_t> free;
    for (std::uint16_t k = 0; k < 6; ++k)
        free.push_back(unit(w, FREE, {static_cast<std::uint16_t>(2 + k), 10}));
    w.players[0].targets = {{CARRIER, 1}, {BUILDER, 3}, {DIGGER, 3}, {GARDENER, 3}, {GEOLOGIST, 3}};
    w.tick_training();
    // Carrier first, then the digger fetches a shovel, the builder is made at once, then a gardener, then a
    // geologist fetches a hammer: one each, each reserving one tool.
    EXPECT_EQ(w.veskers[free[0]].kind, CARRIER);
    EXPECT_EQ(w.veskers[free[1]].task, (Task{task::GetTool{source::Stack{shovels}, DIGGER}}));
    EXPECT_EQ(w.veskers[free[2]].kind, BUILDER);
    EXPECT_EQ(w.veskers[free[3]].kind, GARDENER);
    EXPECT_EQ(w.veskers[free[4]].task, (Task{task::GetTool{source::Stack{hammers}, GEOLOGIST}}));
    EXPECT_EQ(w.veskers[free[5]].kind, FREE);
    EXPECT_EQ(w.stack(shovels)->reserved, 1);
    EXPECT_EQ(w.stack(hammers)->reserved, 1);
    // The next pass starts the next of each.
    w.tick_training();
    EXPECT_EQ(w.veskers[free[5]].task, (Task{task::GetTool{source::Stack{shovels}, DIGGER}}));
    EXPECT_EQ(w.stack(shovels)->reserved, 2);
    EXPECT_EQ(w.counting_toward(0, DIGGER), 2u);

    // Without a tool within reach the free unit stays idle and nothing is reserved.
    World n = train_world();
    const std::size_t spare = unit(n, FREE, {2, 2});
    n.players[0].targets = {{DIGGER, 1}};
    n.tick_training();
    EXPECT_EQ(n.veskers[spare].task, Task{task::Idle{}});
    EXPECT_EQ(n.veskers[spare].kind, FREE);
}

TEST(TrainingPass, SurplusIsDismissedUnforcedOnEachPass) {
    World w = train_world();
    const std::size_t idle = unit(w, GARDENER, {2, 2});
    const std::size_t busy = unit(w, GARDENER, {3, 2});
    w.veskers[busy].task = task::Go{{9, 9}};
    w.players[0].targets = {{GARDENER, 0}};
    w.tick_training();
    EXPECT_EQ(w.veskers[idle].kind, FREE);
    EXPECT_EQ(w.veskers[busy].kind, GARDENER);
    // Once the busy one stands idle, a later pass takes it too.
    w.veskers[busy].task = task::Idle{};
    w.tick_training();
    EXPECT_EQ(w.veskers[busy].kind, FREE);
}

// ---- start professions ----

TEST(StartProfessions, HalfTheCarriersStayAndTheTargetsAreSet) {
    World w = train_world(3);
    std::vector<std::size_t> mine, theirs;
    for (std::uint16_t k = 0; k < 5; ++k) {
        mine.push_back(unit(w, CARRIER, {static_cast<std::uint16_t>(2 + k), 2}));
        if (k < 2) theirs.push_back(unit(w, CARRIER, {static_cast<std::uint16_t>(2 + k), 4}, 1));
    }
    unit(w, GEOLOGIST, {2, 6});
    w.players[0].targets = {{GARDENER, 4}};
    w.start_professions();
    const std::vector<std::uint8_t> want{CARRIER, FREE, CARRIER, FREE, CARRIER};
    for (std::size_t k = 0; k < mine.size(); ++k)
        EXPECT_EQ(w.veskers[mine[k]].kind, want[k]) << k;
    EXPECT_EQ(w.veskers[theirs[0]].kind, CARRIER);
    EXPECT_EQ(w.veskers[theirs[1]].kind, FREE);
    EXPECT_EQ(w.players[0].targets, (Targets{{CARRIER, 3}, {BUILDER, 2}, {DIGGER, 2}}));
    EXPECT_EQ(w.players[1].targets, (Targets{{CARRIER, 1}, {BUILDER, 2}, {DIGGER, 2}}));
    EXPECT_EQ(w.players[2].targets, (Targets{{CARRIER, 0}, {BUILDER, 2}, {DIGGER, 2}}));
    EXPECT_EQ(kinds(w, GEOLOGIST), 1u);
}

// Units a map script adds while the world is made or on the first tick are starting units; units added
// later are reinforcements that leave every player's carriers and targets alone.
TEST(StartProfessions, RerunOnlyForUnitsAScriptAddsAtTheStart) {
    struct Case {
        std::uint64_t tick;
        bool rerun;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{500, false}}) {
        SCOPED_TRACE(c.tick);
        World w = train_world();
        for (std::uint16_t k = 0; k < 5; ++k)
            unit(w, CARRIER, {static_cast<std::uint16_t>(2 + k), 2});
        unit(w, CARRIER, {2, 4}, 1);
        w.start_professions();
        ASSERT_EQ(kinds(w, CARRIER), 3u);
        w.players[1].targets = {{CARRIER, 7}, {GARDENER, 1}};
        w.tick = c.tick;
        ASSERT_EQ(w.script_add_veskers(12, 12, 0, CARRIER, 2).size(), 2u);
        if (c.rerun) {
            // Five carriers again: the 2nd and 4th in table order become free.
            EXPECT_EQ(kinds(w, CARRIER), 3u);
            EXPECT_EQ(w.players[0].targets, (Targets{{CARRIER, 3}, {BUILDER, 2}, {DIGGER, 2}}));
            EXPECT_EQ(w.players[1].targets, (Targets{{CARRIER, 1}, {BUILDER, 2}, {DIGGER, 2}}));
        } else {
            EXPECT_EQ(kinds(w, CARRIER), 5u);
            EXPECT_EQ(kinds(w, FREE), 2u);
            EXPECT_EQ(w.players[0].targets, (Targets{{CARRIER, 3}, {BUILDER, 2}, {DIGGER, 2}}));
            EXPECT_EQ(w.players[1].targets, (Targets{{CARRIER, 7}, {GARDENER, 1}}));
        }
    }
}

}  // namespace
}  // namespace qx::sim
