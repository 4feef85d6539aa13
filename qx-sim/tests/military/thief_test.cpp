// Thieves: the search for loot, the steal errand's phases and times, the way home and the drop, the release
// of the reservation, camouflage, and a long run of thieves in a closed economy.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "military/combat_fixture.hpp"
#include "economy/economy_fixture.hpp"

namespace qx::sim {
namespace {

using namespace testing::fight;

constexpr std::uint8_t THIEF = 4;
constexpr std::uint16_t STEAL_ANIM = 50, DROP_ANIM = 51;
constexpr std::uint8_t GOLD = 9;
// A building kind without rules: a plain store of goods.
constexpr std::uint8_t STORE = 90;
constexpr std::uint8_t ME = 0, ENEMY = 1, ALLY = 2;

// Names both animations but gives them no length, so a world built from these rules uses the
// fallback times unless the test calls set_anim_length. Saboteurs roam too because the camouflage
// tests run the same cases for both kinds.
struct ThiefRules : CombatRules {
    ThiefRules() {
        set_roaming({THIEF, SABOTEUR});
        steal_anim = STEAL_ANIM;
        drop_good_anim = DROP_ANIM;
    }
};

// Three players on open land owned by nobody: me (team 0), an enemy (team 1) and an ally (team 0).
World thief_world(std::uint16_t size = 32, std::shared_ptr<ThiefRules> rules = nullptr) {
    // A test that has to change the rules, or compare against them later, passes its own object;
    // the world shares it through the pointer.
    if (!rules) rules = std::make_shared<ThiefRules>();
    World w = combat_world(open_land(size), 3, rules);
    w.players[ALLY].team = 0;
    return w;
}

// Writes the owner straight into the territory map, so nothing else in the world reacts to the
// change. NOBODY is accepted as an owner as well.
void own(World& w, grid::Pos cell, std::uint8_t owner) {
    w.territory[w.grid.index(cell)] = owner;
}

// Returns the index into veskers, not an id. With the default errand the thief is on job 0 and has
// chosen no source yet, so the search still lies ahead of it.
std::size_t thief_at(World& w, grid::Pos at, task::Steal steal = {}) {
    const std::size_t i = put_unit(w, THIEF, ME, at);
    w.veskers[i].task = steal;
    return i;
}

// std::get throws if the task is another alternative, so a thief that has unexpectedly gone idle
// fails the test here.
const task::Steal& steal_of(const World& w, std::size_t i) {
    return std::get<task::Steal>(w.veskers[i].task);
}

// Turns the k-th step of the search order into a cell, with k = 0 being the centre itself. The
// sums are cast to unsigned without a bounds check, so the centre must lie far enough from the map
// edge that no coordinate drops below zero.
grid::Pos spiral_cell(const World& w, grid::Pos centre, std::size_t k) {
    const spiral::Step s = w.spiral_in_force()[k];
    return {static_cast<std::uint16_t>(centre.x + s.dx), static_cast<std::uint16_t>(centre.y + s.dy)};
}

// Runs the hub's countdown and the steal steps without walking: the thief stands where it is.
void stand_steps(World& w, std::size_t i, int ticks) {
    // The tick count is an upper bound: the loop also ends as soon as the errand does, so callers
    // can pass a generous number and then check for Idle.
    for (int t = 0; t < ticks && w.veskers[i].task.is<task::Steal>(); ++t) {
        // A step may plan a way home. Throwing that path away before each arrival makes the walk
        // end on the spot, so the later phases are reached without moving.
        w.veskers[i].path.clear();
        w.on_arrival(i);
    }
}

// ---- the search for loot ----

TEST(ThiefLoot, TheFirstSpiralCellWithLootOnLandTheThiefMayRob) {
    enum class Item { Stack, FullStack, Pile, InputPile, TradePile, UnfinishedPile, OwnPile, EmptyPile };
    struct Put {
        // Index into the spiral around the thief, not a distance; 0 is the cell it stands on.
        std::size_t step;
        Item item;
        std::uint8_t land;  // owner of the cell, NOBODY for none
    };
    struct Case {
        std::string name;
        std::vector<Put> puts;
        std::optional<std::size_t> chosen;  // index into puts
    };
    // The chosen value is an index into puts, not a spiral step. The first case lists step 9
    // before step 3 and expects index 1, so insertion order cannot decide. The search covers steps
    // 0 to 79, which makes step 80 the first cell outside it. Where several kinds of non-loot are
    // listed, they sit nearer than the one valid pile at step 8, so accepting any of them would
    // change the answer.
    const std::vector<Case> cases{
        {"the nearer cell in spiral order", {{9, Item::Stack, ENEMY}, {3, Item::Stack, ENEMY}}, 1},
        {"unowned land counts", {{4, Item::Stack, NOBODY}}, 0},
        {"the thief's own cell first", {{5, Item::Stack, ENEMY}, {0, Item::Stack, NOBODY}}, 1},
        {"allied land is passed over", {{2, Item::Stack, ALLY}, {7, Item::Stack, ENEMY}}, 1},
        {"allied land hides piles too", {{2, Item::Pile, ALLY}, {7, Item::Pile, ENEMY}}, 1},
        {"on own land only stacks count", {{2, Item::Pile, ME}, {6, Item::Stack, ME}}, 1},
        {"input, trade, unfinished, own and emptied piles are no loot",
         {{1, Item::InputPile, ENEMY},
          {2, Item::TradePile, ENEMY},
          {3, Item::UnfinishedPile, ENEMY},
          {4, Item::OwnPile, ENEMY},
          {5, Item::EmptyPile, ENEMY},
          {6, Item::FullStack, ENEMY},
          {8, Item::Pile, ENEMY}},
         6},
        {"a stack before a pile on the same cell", {{3, Item::Pile, ENEMY}, {3, Item::Stack, ENEMY}}, 1},
        {"nothing beyond the first 80 cells", {{80, Item::Stack, ENEMY}}, std::nullopt},
        {"nothing at all", {}, std::nullopt},
    };
    // The middle of the 32 by 32 map, so the spiral cells used here stay inside it, and the
    // buildings on row 30 stand well away from the loot.
    const grid::Pos at{16, 16};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = thief_world();
        // These buildings serve as owners of piles. The piles themselves are placed on the spiral
        // cells, so where the buildings stand does not affect which loot is nearest.
        const std::size_t enemy_home = put_building(w, STORE, ENEMY, {2, 30});
        const std::size_t my_home = put_building(w, STORE, ME, {4, 30});
        const std::size_t enemy_site = put_building(w, STORE, ENEMY, {6, 30});
        w.buildings[enemy_site].done = false;
        // Runs parallel to puts: sources[k] is what puts[k] created. Both the stack branch and the
        // pile branch must therefore add exactly one entry, or the index in chosen would point at
        // the wrong source.
        std::vector<Source> sources;
        for (const Put& p : c.puts) {
            const grid::Pos cell = spiral_cell(w, at, p.step);
            own(w, cell, p.land);
            // The default is a finished enemy building and a plain output pile of 3 goods, which
            // is valid loot. Each case below changes one property to disqualify it.
            std::size_t b = enemy_home;
            Pile pile = testing::output_pile(cell, GOLD, 3);
            switch (p.item) {
                case Item::Stack:
                case Item::FullStack: {
                    const std::uint32_t id = w.add_stack(GOLD, 2, cell, ENEMY);
                    // Both goods are already promised to others, so 2 - 2 = 0 are left to steal
                    // although the stack still lies there.
                    if (p.item == Item::FullStack) w.stack(id)->reserved = 2;
                    sources.emplace_back(source::Stack{id});
                    // Continues the loop over puts, not the switch, so no pile is added for a
                    // stack.
                    continue;
                }
                case Item::Pile:
                    break;
                case Item::InputPile:
                    pile.input = true;
                    break;
                case Item::TradePile:
                    pile.trade = true;
                    break;
                case Item::UnfinishedPile:
                    b = enemy_site;
                    break;
                case Item::OwnPile:
                    b = my_home;
                    break;
                case Item::EmptyPile:
                    // All 3 goods are promised, so the pile counts as emptied even though its
                    // amount is still 3.
                    pile.reserved = 3;
                    break;
            }
            w.buildings[b].piles.push_back(pile);
            // A pile is addressed by building id and position in that building's list. Size minus
            // one is the pile just pushed, which matters because one building may hold several
            // piles in a case.
            sources.emplace_back(
                source::Pile{w.buildings[b].id, static_cast<std::uint8_t>(w.buildings[b].piles.size() - 1)});
        }
        const std::size_t t = thief_at(w, at);
        // Any animation will do; it is set so that the check below can see it being cleared when
        // the search finds nothing.
        w.veskers[t].anim = 5;
        w.go_to_pile(t);
        if (!c.chosen) {
            EXPECT_EQ(w.veskers[t].task, Task{task::Idle{}});
            EXPECT_FALSE(w.veskers[t].anim);
            continue;
        }
        const Source want = sources[*c.chosen];
        // Phase 1 is the walk to the loot. The source is stored in the errand so that the
        // reservation can be found again when it has to be given back.
        EXPECT_EQ(steal_of(w, t), (task::Steal{.job = 0, .phase = 1, .timer = 0, .src = want}));
        const grid::Pos cell = spiral_cell(w, at, c.puts[*c.chosen].step);
        // An empty path means the thief already stands on the loot, as in the case with step 0;
        // otherwise the path has to end on the loot's own cell.
        EXPECT_EQ(w.veskers[t].path.empty() ? at : w.veskers[t].path.back(), cell);
        // One good is reserved for the thief, and only there.
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const Source& s = sources[k];
            // What the setup had reserved before the search. In the case with many piles the full
            // stack must stay at 2 and the emptied pile at 3, while the chosen pile goes from 0 to
            // 1.
            const std::uint8_t before = c.puts[k].item == Item::FullStack   ? 2
                                        : c.puts[k].item == Item::EmptyPile ? 3
                                                                            : 0;
            const std::uint8_t reserved = std::holds_alternative<source::Stack>(s)
                                              ? w.stack(std::get<source::Stack>(s).stack)->reserved
                                              : w.building(std::get<source::Pile>(s).building)
                                                    ->piles[std::get<source::Pile>(s).pile]
                                                    .reserved;
            EXPECT_EQ(reserved, before + (k == *c.chosen ? 1 : 0)) << "source " << k;
        }
    }
}

TEST(ThiefLoot, TurnsToLootNextToItAndEndsIdleWhenItCannotGetThere) {
    World w = thief_world();
    const grid::Pos at{10, 10};
    const std::uint32_t id = w.add_stack(GOLD, 1, {9, 10}, ENEMY);
    const std::size_t t = thief_at(w, at);
    // Facing away from the loot, which lies one cell to the west, so that the turn can be seen.
    w.veskers[t].dir = grid::Dir::East;
    w.go_to_pile(t);
    EXPECT_EQ(w.veskers[t].dir, grid::Dir::West);
    EXPECT_EQ(w.stack(id)->reserved, 1);

    // Loot that no way leads to within 4 cells of: nothing is reserved and the thief stands idle.
    World walled = thief_world();
    const grid::Pos from{16, 16};
    const grid::Pos loot = spiral_cell(walled, from, 70);
    // Guards the setup: step 70 is inside the 80 cells searched, and at distance 5 the thief
    // stands just outside the ring that is about to be closed off.
    ASSERT_EQ(grid::distance(from, loot), 5u);
    for (std::uint16_t y = 0; y < 32; ++y)
        for (std::uint16_t x = 0; x < 32; ++x) {
            const std::uint32_t d = grid::distance(loot, grid::Pos{x, y});
            // Closes the cells at distance 1 to 4 and leaves the loot's own cell open. The loot is
            // thus still found by the search, but the nearest ground the thief can reach is 5
            // cells away.
            if (d < 1 || d > 4) continue;
            walled.grid.ground[walled.grid.index(x, y)] = 0;
            walled.blocked[walled.grid.index(x, y)] = true;
        }
    // Ground and blocked cells were edited directly, so the regions have to be recomputed before a
    // way is looked for.
    walled.update_regions();
    const std::uint32_t locked = walled.add_stack(GOLD, 1, loot, ENEMY);
    const std::size_t u = thief_at(walled, from);
    walled.go_to_pile(u);
    EXPECT_EQ(walled.veskers[u].task, Task{task::Idle{}});
    // A reservation left behind by the failed search would lock the good for everyone, as no
    // errand would remain to release it.
    EXPECT_EQ(walled.stack(locked)->reserved, 0);
}

// ---- the phases ----

TEST(ThiefSteal, StealAndDropTimesFollowTheAnimationLengths) {
    // The last four numbers are the timers expected on entering phases 2, 3, 5 and 6.
    struct Case {
        std::string name;
        std::optional<std::uint16_t> steal_length, drop_length;
        bool anims;  // whether the rules name the animations at all
        std::uint16_t steal, stolen, drop, dropped;
    };
    // The figures fit a split of the animation length into halves. A drop of 3 gives 3 / 2 = 1
    // before the good leaves the hand and 3 - 1 = 2 after it. For stealing, the first part is one
    // less but at least 1: 12 gives 6 - 1 = 5 and then 6, while 1 gives 1 and 1. Without a length
    // the times match a length of 20.
    const std::vector<Case> cases{
        {"no animations", std::nullopt, std::nullopt, false, 9, 10, 10, 10},
        {"animations without lengths", std::nullopt, std::nullopt, true, 9, 10, 10, 10},
        {"long animations", 12, 8, true, 5, 6, 4, 4},
        {"very short animations", 1, 3, true, 1, 1, 1, 2},
        {"short animations", 3, 4, true, 1, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rules = std::make_shared<ThiefRules>();
        if (!c.anims) rules->steal_anim = rules->drop_good_anim = std::nullopt;
        if (c.steal_length) rules->set_anim_length(STEAL_ANIM, *c.steal_length);
        if (c.drop_length) rules->set_anim_length(DROP_ANIM, *c.drop_length);
        World w = thief_world(16, rules);
        const grid::Pos home{3, 3};
        const std::uint32_t id = w.add_stack(GOLD, 2, {8, 8}, ENEMY);
        // Stands in for the search, which would have reserved the good before the thief reached
        // phase 1.
        w.reserve(source::Stack{id});
        const std::size_t t =
            thief_at(w, {8, 8}, {.job = 0, .phase = 1, .timer = 0, .src = source::Stack{id}});
        w.veskers[t].home = home;

        // Calling the step directly skips the countdown, so each call is one change of phase even
        // though the timer has not run out.
        w.steal_step(t);
        // The source is kept through phase 2, because the good is still on the ground and the
        // reservation must stay traceable.
        EXPECT_EQ(steal_of(w, t), (task::Steal{0, 2, c.steal, source::Stack{id}}));
        EXPECT_EQ(w.veskers[t].anim, rules->steal_anim);
        EXPECT_EQ(w.veskers[t].anim_ticks, 0);
        w.steal_step(t);
        // The good changes hands on entering phase 3: the stack goes from 2 to 1, its reservation
        // from 1 to 0, and the source is forgotten. From here on there is nothing left to release.
        EXPECT_EQ(steal_of(w, t), (task::Steal{0, 3, c.stolen, std::nullopt}));
        EXPECT_EQ(w.veskers[t].carrying, GOLD);
        EXPECT_EQ(w.stack(id)->amount, 1);
        EXPECT_EQ(w.stack(id)->reserved, 0);
        w.steal_step(t);
        EXPECT_EQ(steal_of(w, t), (task::Steal{0, 4, 0, std::nullopt}));
        EXPECT_FALSE(w.veskers[t].anim);
        EXPECT_EQ(w.veskers[t].path.back(), home);
        // Home reached.
        w.veskers[t].path.clear();
        // Puts the thief at home without walking; the emptied path and the new position together
        // look like an arrival.
        w.veskers[t].pos = home;
        w.steal_step(t);
        EXPECT_EQ(steal_of(w, t), (task::Steal{0, 5, c.drop, std::nullopt}));
        EXPECT_EQ(w.veskers[t].anim, rules->drop_good_anim);
        w.steal_step(t);
        // The hand is already empty in phase 6, which only waits out the rest of the animation
        // before the thief goes idle.
        EXPECT_EQ(steal_of(w, t), (task::Steal{0, 6, c.dropped, std::nullopt}));
        EXPECT_FALSE(w.veskers[t].carrying);
        w.steal_step(t);
        EXPECT_EQ(w.veskers[t].task, Task{task::Idle{}});
        EXPECT_FALSE(w.veskers[t].anim);
    }
}

// Runs the whole errand through the normal tick, including the search and both walks, where the
// other phase tests call the steps by hand.
TEST(ThiefSteal, TheLootEndsOnTheGroundAtHomeOwnedByTheThiefsPlayer) {
    World w = thief_world();
    const grid::Pos home{4, 4};
    for (std::uint16_t x = 0; x < 8; ++x)
        for (std::uint16_t y = 0; y < 8; ++y)
            own(w, {x, y}, ME);
    for (std::uint16_t x = 20; x < 32; ++x)
        for (std::uint16_t y = 20; y < 32; ++y)
            own(w, {x, y}, ENEMY);
    const std::size_t store = put_building(w, STORE, ENEMY, {28, 28});
    w.buildings[store].piles = {testing::output_pile({24, 24}, GOLD, 4)};
    // One cell from the pile and with no source set, so the thief has to find the loot by itself.
    const std::size_t t = thief_at(w, {24, 23});
    w.veskers[t].home = home;
    // The limit keeps a thief that gets stuck from hanging the test; the assertion after the loop
    // then reports it.
    for (int tick = 0; tick < 1500 && !w.veskers[t].task.is<task::Idle>(); ++tick)
        w.step();
    ASSERT_EQ(w.veskers[t].task, Task{task::Idle{}});
    EXPECT_EQ(w.buildings[store].piles[0].amount, 3);
    EXPECT_EQ(w.buildings[store].piles[0].reserved, 0);
    EXPECT_FALSE(w.veskers[t].carrying);
    EXPECT_EQ(w.veskers[t].pos, home);
    ASSERT_EQ(w.stacks.size(), 1u);
    EXPECT_EQ(w.stacks[0].good, GOLD);
    EXPECT_EQ(w.stacks[0].amount, 1);
    EXPECT_EQ(w.stacks[0].owner, ME);
    // The drop may choose a cell next to home, so one cell of difference is allowed.
    EXPECT_LE(grid::distance(w.stacks[0].pos, home), 1u);
}

TEST(ThiefSteal, WithoutAHomeTheThiefKeepsItsLoot) {
    World w = thief_world(16);
    const std::uint32_t id = w.add_stack(GOLD, 2, {8, 8}, ENEMY);
    w.reserve(source::Stack{id});
    // Phase 2 with the timer at 0 means that the next step takes the good. No home is set, so the
    // errand ends once the loot is in hand.
    const std::size_t t = thief_at(w, {8, 8}, {.job = 0, .phase = 2, .timer = 0, .src = source::Stack{id}});
    stand_steps(w, t, 40);
    EXPECT_EQ(w.veskers[t].task, Task{task::Idle{}});
    EXPECT_EQ(w.veskers[t].carrying, GOLD);
    EXPECT_EQ(w.stack(id)->amount, 1);

    // A thief already at home drops its loot there at once.
    World h = thief_world(16);
    const std::uint32_t hid = h.add_stack(GOLD, 2, {8, 8}, ENEMY);
    const std::size_t u = thief_at(h, {8, 8}, {.job = 0, .phase = 2, .timer = 0, .src = source::Stack{hid}});
    h.veskers[u].home = grid::Pos{8, 8};
    stand_steps(h, u, 60);
    EXPECT_EQ(h.veskers[u].task, Task{task::Idle{}});
    EXPECT_FALSE(h.veskers[u].carrying);
    // Sums over the stacks, so the check does not depend on which stack the dropped good ends up
    // in: one good stays behind and one is put down, which makes 2.
    std::uint32_t on_ground = 0;
    for (const Stack& s : h.stacks)
        on_ground += s.amount;
    EXPECT_EQ(on_ground, 2u);
}

TEST(ThiefSteal, AVanishedSourceLeavesTheThiefEmptyHandedAndNothingReserved) {
    World w = thief_world(16);
    const std::uint32_t id = w.add_stack(GOLD, 1, {8, 8}, ENEMY);
    w.reserve(source::Stack{id});
    const std::size_t t = thief_at(w, {8, 8}, {.job = 0, .phase = 2, .timer = 0, .src = source::Stack{id}});
    w.veskers[t].home = grid::Pos{2, 2};
    // Somebody else emptied the stack first.
    w.stack(id)->amount = 0;
    stand_steps(w, t, 40);
    EXPECT_EQ(w.veskers[t].task, Task{task::Idle{}});
    EXPECT_FALSE(w.veskers[t].carrying);
    EXPECT_EQ(w.stack(id)->reserved, 0);
    // A source gone altogether: no good is made up.
    EXPECT_EQ(w.source_good(source::Stack{9999}), std::nullopt);
    // An unknown building id is answered with no good, like an unknown stack.
    EXPECT_EQ(w.source_good(source::Pile{9999, 0}), std::nullopt);
}

TEST(ThiefSteal, TheJobAtTheGoalDecidesBetweenSearchingDroppingAndStopping) {
    struct Case {
        std::string name;
        std::uint8_t job;
        bool loaded;
        bool drops;
    };
    // With job 1 the thief comes to unload, so having no loot ends the errand. With job 2 it stops
    // at the goal and keeps what it carries.
    const std::vector<Case> cases{
        {"job 1 with loot drops it at the goal", 1, true, true},
        {"job 1 without loot stops", 1, false, false},
        {"job 2 only walks", 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = thief_world(16);
        const std::size_t t = thief_at(w, {8, 8}, {.job = c.job});
        if (c.loaded) w.veskers[t].carrying = GOLD;
        w.veskers[t].anim = 3;
        stand_steps(w, t, 40);
        EXPECT_EQ(w.veskers[t].task, Task{task::Idle{}});
        EXPECT_FALSE(w.veskers[t].anim);
        EXPECT_EQ(w.veskers[t].carrying.has_value(), c.loaded && !c.drops);
        // The world starts without stacks, so one found here can only come from the thief's drop.
        ASSERT_EQ(w.stacks.size(), c.drops ? 1u : 0u);
        if (c.drops) {
            EXPECT_EQ(w.stacks[0].owner, ME);
        }
    }
}

TEST(ThiefSteal, ANewOrderReleasesTheReservation) {
    World w = thief_world();
    const std::uint32_t id = w.add_stack(GOLD, 3, {20, 20}, ENEMY);
    const std::size_t t = thief_at(w, {16, 16});
    w.go_to_pile(t);
    ASSERT_EQ(w.stack(id)->reserved, 1);
    // Ends a steal errand too, despite its name. The release has to happen here, since the
    // replaced task was the place that remembered the source.
    w.stop_exploring(t);
    EXPECT_EQ(w.veskers[t].task, Task{task::Idle{}});
    EXPECT_EQ(w.stack(id)->reserved, 0);
}

// ---- camouflage ----

TEST(Camouflage, HidesOnFriendlyLandAndIsUncoveredByEnemySoldiers) {
    constexpr std::uint64_t NOW = 100;
    struct Case {
        std::string name;
        std::uint8_t land;
        bool hidden;
        std::optional<std::uint16_t> enemy;  // distance of an enemy swordsman
        bool hidden_after;
        std::uint64_t next;
    };
    // Two distances apply: a visible thief needs 15 cells free of enemy soldiers to hide, while a
    // hidden one is uncovered only within 6. An enemy at 7 therefore leaves a hidden thief hidden
    // but would stop a visible one from hiding. The next check follows the outcome: 15 ticks later
    // if hidden, 45 if visible. Enemy land prevents hiding but does not uncover a thief that came
    // hidden.
    const std::vector<Case> cases{
        {"own land, nobody near: hides", ME, false, std::nullopt, true, NOW + 15},
        {"own land, an enemy within 15 keeps it visible", ME, false, 15, false, NOW + 45},
        {"own land, an enemy at 16 does not", ME, false, 16, true, NOW + 15},
        {"hidden, an enemy at 7 does not uncover it", ME, true, 7, true, NOW + 15},
        {"hidden, an enemy within 6 uncovers it", ME, true, 6, false, NOW + 45},
        {"unowned land, nobody near: hides", NOBODY, false, std::nullopt, true, NOW + 15},
        {"allied land, nobody near: hides", ALLY, false, std::nullopt, true, NOW + 15},
        {"allied land, an enemy within 15", ALLY, false, 12, false, NOW + 45},
        {"enemy land: never hides", ENEMY, false, std::nullopt, false, NOW + 45},
        {"enemy land, came hidden: stays hidden", ENEMY, true, 7, true, NOW + 15},
        {"enemy land, came hidden: uncovered within 6", ENEMY, true, 3, false, NOW + 45},
    };
    for (const std::uint8_t kind : {THIEF, SABOTEUR})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (kind == THIEF ? " (thief)" : " (saboteur)"));
            World w = thief_world();
            w.tick = NOW;
            // Leaves room to the east for the farthest enemy: 8 + 16 = 24 is still on the map.
            const grid::Pos at{8, 16};
            own(w, at, c.land);
            const std::size_t t = put_unit(w, kind, ME, at);
            w.veskers[t].camouflaged = c.hidden;
            // The check is due exactly now; a later value would make the step do nothing.
            w.veskers[t].next_check = NOW;
            if (c.enemy) put_unit(w, SWORDSMAN, ENEMY, {static_cast<std::uint16_t>(at.x + *c.enemy), at.y});
            // No tick runs in this test, so the unit lookup is rebuilt by hand after placing the
            // soldier and before the step looks around.
            w.rebuild_units();
            w.camouflage_step(t);
            EXPECT_EQ(w.veskers[t].camouflaged, c.hidden_after);
            EXPECT_EQ(w.veskers[t].next_check, c.next);
        }
}

TEST(Camouflage, OnlyEnemySoldiersCountAndOnlyThievesAndSaboteursHide) {
    struct Case {
        std::string name;
        std::uint8_t kind, other_kind, other_player;
        bool hidden_after;
    };
    const std::vector<Case> cases{
        {"an allied swordsman", THIEF, SWORDSMAN, ALLY, true},
        {"an enemy worker", THIEF, WORKER, ENEMY, true},
        {"an enemy bowman", THIEF, BOWMAN, ENEMY, false},
        {"a swordsman never hides", SWORDSMAN, WORKER, ENEMY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = thief_world();
        const std::size_t t = put_unit(w, c.kind, ME, {8, 8});
        // Two cells away, well inside both distances, so the other unit's kind and team alone
        // decide the result.
        put_unit(w, c.other_kind, c.other_player, {10, 8});
        w.rebuild_units();
        w.camouflage_step(t);
        EXPECT_EQ(w.veskers[t].camouflaged, c.hidden_after);
    }
    // Before its next check is due nothing changes.
    World w = thief_world();
    w.tick = 10;
    const std::size_t t = put_unit(w, THIEF, ME, {8, 8});
    // One tick after the current one, so the check is not due although the thief could otherwise
    // hide here.
    w.veskers[t].next_check = 11;
    w.rebuild_units();
    w.camouflage_step(t);
    EXPECT_FALSE(w.veskers[t].camouflaged);
    EXPECT_EQ(w.veskers[t].next_check, 11u);
}

TEST(Camouflage, RunsInTheTickAtItsCheckTimes) {
    World w = thief_world();
    const grid::Pos at{8, 16};
    own(w, at, ME);
    const std::size_t t = put_unit(w, THIEF, ME, at);
    w.step();
    EXPECT_TRUE(w.veskers[t].camouflaged);
    // The first step brings the tick to 1 and the check runs in it, so the next one is due at 1 +
    // 15 = 16.
    EXPECT_EQ(w.veskers[t].next_check, 16u);
    // Four cells away is close enough to uncover the thief, but this takes effect only when the
    // check at tick 16 comes round.
    put_unit(w, SWORDSMAN, ENEMY, {12, 16});
    while (w.tick < 15) {
        w.step();
        EXPECT_TRUE(w.veskers[t].camouflaged) << "tick " << w.tick;
    }
    w.step();
    EXPECT_FALSE(w.veskers[t].camouflaged);
    EXPECT_EQ(w.veskers[t].next_check, 16u + 45u);
}

// A catalog without thieves gives kind 0, which is also the free veskers' kind: they must not hide, or a
// soldier trained from one would stay out of every fight and every tower's sight.
TEST(Camouflage, KindZeroIsNoThiefWhenTheCatalogHasNone) {
    auto rules = std::make_shared<ThiefRules>();
    rules->thief_kind = 0;
    World w = thief_world(32, rules);
    const grid::Pos at{8, 16};
    own(w, at, ME);
    const std::size_t free_one = put_unit(w, 0, ME, at);
    // Kind 4 is an ordinary unit here, because the rules now name 0 as the thief kind; it must not
    // hide either.
    const std::size_t thief = put_unit(w, THIEF, ME, {10, 16});
    for (int t = 0; t < 20; ++t)
        w.step();
    EXPECT_FALSE(w.veskers[free_one].camouflaged);
    EXPECT_FALSE(w.veskers[thief].camouflaged);
    // Calls the step directly as well, so the guard is tested in the step itself and not just in
    // the tick that calls it.
    w.camouflage_step(free_one);
    EXPECT_FALSE(w.veskers[free_one].camouflaged);
}

// ---- many thieves in a closed economy ----

// Goods only move, every reservation belongs to a live errand, and two worlds built alike stay alike, while
// thieves of two hostile players rob each other and are ordered about at random.
TEST(ThiefEconomy, GoodsAreConservedReservationsHeldAndWorldsAlike) {
    auto rules = std::make_shared<testing::EconomyRules>();
    rules->set_roaming({THIEF});
    // Called twice with the same seed and the same rules object, so any later difference between
    // the worlds comes from the simulation.
    const auto build = [&] {
        World w = testing::closed_economy(21, rules);
        // Players 0 and 1 share the west island as enemies; 2 and 3 are their allies in the east.
        w.players[1].team = 1;
        w.players[3].team = 1;
        for (std::uint8_t p = 0; p < 2; ++p)
            for (std::uint16_t k = 0; k < 3; ++k) {
                // Homes lie at x = 3, 7 and 11, on row 3 for player 0 and on row 36 for player 1.
                const auto home = grid::Pos{static_cast<std::uint16_t>(3 + 4 * k),
                                            static_cast<std::uint16_t>(p == 0 ? 3 : 36)};
                w.add_vesker(THIEF, p, home.x, home.y);
                w.veskers.back().home = home;
            }
        return w;
    };
    World w = build();
    World twin = build();
    std::vector<std::size_t> thieves;
    for (std::size_t i = 0; i < w.veskers.size(); ++i)
        if (w.veskers[i].kind == THIEF) thieves.push_back(i);
    std::mt19937 rng(4242);
    // Taken before the first tick. The same total must hold after every tick, including those in
    // which loot is in a thief's hands.
    const std::uint64_t total = testing::goods_total(w);
    int robbed = 0;
    for (int tick = 1; tick <= 5000; ++tick) {
        if (tick % 40 == 0) {
            // A random thief gets a new order as a send gives it: its old errand ends, its home moves to
            // where it stands on its own land, loot is dropped before it sets out for foreign land and
            // dropped at the goal on its own; it walks to a random cell of the west island.
            const std::size_t pick = thieves[rng() % thieves.size()];
            const grid::Pos to{static_cast<std::uint16_t>(rng() % 18),
                               static_cast<std::uint16_t>(rng() % 40)};
            for (World* world : {&w, &twin}) {
                world->stop_exploring(pick);
                Vesker& v = world->veskers[pick];
                if (world->territory[world->grid.index(v.pos)] == v.player || !v.home) v.home = v.pos;
                // Unowned and allied land count as foreign here, just like enemy land.
                const bool abroad = world->territory[world->grid.index(to)] != v.player;
                if (v.carrying && abroad) {
                    world->drop_goods(v.pos.x, v.pos.y, *v.carrying, 1, v.player);
                    world->veskers[pick].carrying.reset();
                }
                // Job 1 needs both a goal on own land and loot in hand. Loot was already dropped
                // if the goal is abroad, so job 0 starts empty-handed and searches at the goal.
                const auto job = static_cast<std::uint8_t>(!abroad && world->veskers[pick].carrying ? 1 : 0);
                // If no way is found, the thief stays without an errand, as its old one has
                // already been ended.
                if (world->move_near(pick, to.x, to.y, 1))
                    world->veskers[pick].task = task::Steal{.job = job};
            }
        }
        w.step();
        twin.step();
        // Adds one for each thief and tick spent in phase 5, so a single drop can count several
        // times. The number shows that drops happened, not how many.
        for (const Vesker& v : w.veskers)
            if (const auto* s = std::get_if<task::Steal>(&v.task); s && s->phase == 5) ++robbed;
        ASSERT_EQ(testing::goods_total(w), total) << "tick " << tick;
        if (tick % 100 == 0) {
            // Checks the reservations against the errands that should hold them; one left over
            // from a replaced or finished errand would show up here.
            ASSERT_TRUE(testing::promises_match_errands(w)) << "tick " << tick;
            ASSERT_EQ(w.state_hash(), twin.state_hash()) << "tick " << tick;
        }
    }
    EXPECT_GT(robbed, 0) << "thieves really carried loot home";
}

}  // namespace
}  // namespace qx::sim
