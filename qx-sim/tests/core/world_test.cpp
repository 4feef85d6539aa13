/*
 * Checks the basic bookkeeping of the world one method at a time, from random draws and ids to
 * crops, piles and patches. Each test builds its own small world, writes the fields it needs
 * directly and calls the method under test without stepping, so the tick and counters hold what
 * the test put there. Where building or crop rules matter, a test fills a SimRules object and
 * shares it with the world; later changes through the test's own pointer are then seen by the
 * world too. Expected values are mostly placed on either side of a limit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;
using qx::testkit::SimRules;

TEST(Rng, XorshiftStarFromStateOne) {
    Rng rng;
    EXPECT_EQ(rng.next(), 1206177355u);
    // From state 1 the right shifts of xorshift64* bring in nothing and only the left shift by 25
    // adds a bit: 1 ^ (1 << 25) = 0x2000001.
    EXPECT_EQ(rng.state, 0x2000001u);
    EXPECT_EQ(rng.next(), 2882512552u);
    Rng draws;
    // The draw is scaled, not reduced by a remainder: 1206177355 * 60 / 2^32 is about 16.85, which
    // gives 16, where the remainder would be 55.
    const std::vector<std::uint32_t> below{draws.below(60), draws.below(60), draws.below(60)};
    EXPECT_EQ(below, (std::vector<std::uint32_t>{16, 40, 43}));
    Rng one;
    EXPECT_EQ(one.below(1), 0u);
    // An empty range gives 0 instead of failing.
    EXPECT_EQ(one.below(0), 0u);
}

TEST(Ids, CountFromOneAndVeskersStaySorted) {
    World w = qx::testkit::sim_world(8);
    EXPECT_EQ(w.next_id, 1u);
    EXPECT_EQ(w.add_vesker(3, 0, 1, 1), 1u);
    // Stacks draw from the same counter as veskers, so this call takes id 2 and leaves a gap in
    // the vesker ids: 1, 3, 4.
    EXPECT_EQ(w.add_stack(2, 1, {0, 0}, 0), 2u);
    EXPECT_EQ(w.add_vesker(4, 0, 2, 1), 3u);
    EXPECT_EQ(w.add_vesker(5, 0, 3, 1), 4u);
    ASSERT_EQ(w.veskers.size(), 3u);
    const Vesker& v = w.veskers[0];
    EXPECT_EQ(v.kind, 3);
    EXPECT_TRUE(v.visible);
    EXPECT_TRUE(v.task.is<task::Idle>());
    EXPECT_EQ(v.pos, (Pos{1, 1}));

    // Binary search: the match, or where the id would go.
    struct Case {
        std::uint32_t id;
        std::size_t index;
        bool found;
    };
    // Id 2 lies in the gap, so it would go in at index 1. For id 9 the index is 3, one past the
    // end, so a caller must look at found before using the index.
    for (const Case c : {Case{1, 0, true}, Case{2, 1, false}, Case{3, 1, true}, Case{4, 2, true},
                         Case{9, 3, false}, Case{0, 0, false}}) {
        const VeskerSearch s = w.find_vesker(c.id);
        EXPECT_EQ(s.index, c.index) << c.id;
        EXPECT_EQ(s.found, c.found) << c.id;
    }
    EXPECT_EQ(w.vesker(4)->kind, 5);
    EXPECT_EQ(w.vesker(2), nullptr);
}

TEST(Ids, BuildingsAndStacksFirstMatchWins) {
    World w = qx::testkit::sim_world(8);
    Building a, b, c;
    a.id = 5;
    b.id = 7;
    b.kind = 1;
    c.id = 7;
    c.kind = 2;
    // Two buildings share id 7 and differ in kind, which shows that the lookup returns the earlier
    // one.
    w.buildings = {a, b, c};
    EXPECT_EQ(w.building_index(7), 1u);
    EXPECT_EQ(w.building(7)->kind, 1);
    EXPECT_EQ(w.building(6), nullptr);
    w.stacks = {Stack{3, 1, 1, {}, 0, 0}, Stack{3, 2, 1, {}, 0, 0}};
    EXPECT_EQ(w.stack(3)->good, 1);
    EXPECT_FALSE(w.stack_index(4).has_value());
}

TEST(Ids, BuildingsOutOfIdOrderAreStillFound) {
    World w = qx::testkit::sim_world(8);
    // A bare binary search would fail on this order: for 9 it would meet 7 in the middle, go right
    // and miss index 0.
    for (const std::uint32_t id : {9u, 5u, 7u, 2u, 12u}) {
        Building b;
        b.id = id;
        w.buildings.push_back(b);
    }
    // The absent ids lie between the present ones (6), above them (13) and below them (0).
    const std::pair<std::uint32_t, std::optional<std::size_t>> rows[] = {
        {9, 0}, {5, 1}, {7, 2}, {2, 3}, {12, 4}, {6, std::nullopt}, {13, std::nullopt}, {0, std::nullopt}};
    for (const auto& [id, index] : rows)
        EXPECT_EQ(w.building_index(id), index) << "id " << id;
}

TEST(Messages, QueueDropsTheOldestHalfPastTheLimit) {
    World w = qx::testkit::sim_world(8);
    for (std::uint16_t i = 0; i < 512; ++i)
        w.message(0, i, {1, 2});
    // 512 messages still fit; it takes one more to shorten the queue.
    EXPECT_EQ(w.messages.size(), 512u);
    w.tick = 99;
    w.message(1, 999, {3, 4});
    // The oldest 256 go and the new message joins the 256 that remain, making 257. Texts were
    // numbered from 0, so the front is now 256.
    ASSERT_EQ(w.messages.size(), 257u);
    EXPECT_EQ(w.messages.front().text, 256);
    EXPECT_EQ(w.messages.back(), (Message{1, 999, {3, 4}, 99}));
}

TEST(Stacks, AmountIsClampedAndIdsFollowEachOther) {
    World w = qx::testkit::sim_world(8);
    w.next_id = 20;
    struct Case {
        std::uint8_t asked, made;
    };
    // Amounts are held to 1 through 8: asking for 0 still makes a stack of 1, and 9 or 255 make 8.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{8, 8}, Case{9, 8}, Case{255, 8}}) {
        const std::uint32_t id = w.add_stack(4, c.asked, {2, 3}, 1);
        // Fetched anew each round, since adding a stack can move the vector's storage and leave an
        // older reference dangling.
        const Stack& s = w.stacks.back();
        EXPECT_EQ(s.id, id);
        EXPECT_EQ(s.amount, c.made);
        EXPECT_EQ(s.reserved, 0);
        EXPECT_EQ(s.owner, 1);
    }
    EXPECT_EQ(w.stacks.front().id, 20u);
    EXPECT_EQ(w.stacks.back().id, 24u);
    EXPECT_EQ(w.next_id, 25u);
}

TEST(StackOwner, TerritoryThenNearestStart) {
    World one = qx::testkit::sim_world(16, 1);
    EXPECT_EQ(one.stack_owner(5, 5), 0);

    World w = qx::testkit::sim_world(16, 3);
    w.players[0].start = {2, 2};
    w.players[1].start = {8, 2};
    w.players[2].start = {12, 12};
    w.players[2].closed = true;         // closed and lost players count too
    EXPECT_EQ(w.stack_owner(5, 2), 0);  // equally far from slots 0 and 1: the lower slot
    // Distance 2 to slot 1 against 4 to slot 0.
    EXPECT_EQ(w.stack_owner(6, 2), 1);
    EXPECT_EQ(w.stack_owner(11, 11), 2);
    // Territory goes before distance: the cell lies next to slot 2's start but now belongs to slot
    // 1.
    w.territory[w.grid.index(11, 11)] = 1;
    EXPECT_EQ(w.stack_owner(11, 11), 1);
}

TEST(Growth, StagesFollowTheCropsGrowthTime) {
    World w = qx::testkit::sim_world(8);
    auto rules = std::make_shared<SimRules>();
    rules->crop_growth[30] = 300;  // stage length 100
    w.rules = rules;
    const std::size_t cell = w.grid.index(2, 2);
    // A cell with nothing growing has no stage.
    EXPECT_FALSE(w.growth_stage(cell).has_value());
    w.grid.object[cell] = 30;
    struct Case {
        std::uint16_t growth;
        std::uint8_t stage;
    };
    // Growth counts down, so a larger number is an earlier stage. With stages of 100 ticks, more
    // than 200 left is stage 1, 101 to 200 is stage 2, and 100 or less is stage 3.
    for (const Case c : {Case{201, 1}, Case{200, 2}, Case{101, 2}, Case{100, 3}, Case{1, 3}}) {
        w.growth[cell] = c.growth;
        EXPECT_EQ(w.growth_stage(cell), c.stage) << c.growth;
    }
    // Not a crop: stages of 422 ticks.
    w.grid.object[cell] = 31;
    // 845 is 2 * 422 + 1, the lowest count still in stage 1.
    w.growth[cell] = 845;
    EXPECT_EQ(w.growth_stage(cell), 1);
    w.growth[cell] = 844;
    EXPECT_EQ(w.growth_stage(cell), 2);
    w.growth[cell] = 422;
    EXPECT_EQ(w.growth_stage(cell), 3);
    // A growth time below 3 still gives stages of one tick.
    rules->crop_growth[31] = 2;
    // 2 / 3 would round down to a stage length of 0; with the length held at 1, 3 left is stage 1
    // and 2 left is stage 2.
    w.growth[cell] = 3;
    EXPECT_EQ(w.growth_stage(cell), 1);
    w.growth[cell] = 2;
    EXPECT_EQ(w.growth_stage(cell), 2);
}

TEST(Growth, PlantingTwiceListsTheCellOnce) {
    World w = qx::testkit::sim_world(8);
    w.plant(3, 4, 12, 500);
    // Replanting replaces the object and the growth, and a growth of 0 is raised to 1.
    w.plant(3, 4, 13, 0);
    w.plant(1, 1, 12, 7);
    EXPECT_EQ(w.growing, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(w.grid.index(3, 4)),
                                                     static_cast<std::uint32_t>(w.grid.index(1, 1))}));
    EXPECT_EQ(w.growth[w.grid.index(3, 4)], 1);
    EXPECT_EQ(w.grid.object[w.grid.index(3, 4)], 13);
    // The version rises with each of the three plantings, although only two cells are listed.
    EXPECT_EQ(w.object_version, 3u);
}

TEST(Cut, FindsTheCell) {
    World w = qx::testkit::sim_world(8);
    w.cut = {{{1, 2}, 5}, {{3, 3}, 0}};
    EXPECT_TRUE(w.is_cut(3, 3));
    // (2, 1) is the first entry with x and y swapped, so a mix-up of the two would be found here.
    EXPECT_FALSE(w.is_cut(2, 1));
}

TEST(Piles, PlacesOutsideTheMapAreDropped) {
    World w = qx::testkit::sim_world(8);
    auto rules = std::make_shared<SimRules>();
    qx::sim::BuildingRule rule;
    rule.piles = {{1, 0, 4, true, false, false},
                  {0, -2, 5, false, true, false},
                  {-1, 1, 6, false, false, true},
                  {2, 0, 7, true, true, true}};
    rules->add_building(1, 9) = rule;
    w.rules = rules;
    Building b;
    b.race = 1;
    b.kind = 9;
    b.pos = {6, 1};
    const auto piles = w.piles_for(b);
    // From (6, 1) on a map of 8, the offsets lead to (7, 1), (6, -1), (5, 2) and (8, 1); the
    // second and fourth fall outside. The rest close up, so an index here need not match the index
    // in the rule.
    ASSERT_EQ(piles.size(), 2u);
    EXPECT_EQ(piles[0].cell, (Pos{7, 1}));
    EXPECT_EQ(piles[0].good, 4);
    EXPECT_TRUE(piles[0].input);
    EXPECT_EQ(piles[1].cell, (Pos{5, 2}));
    EXPECT_TRUE(piles[1].trade);
    EXPECT_EQ(piles[1].amount, 0);
    // No rule exists for kind 10, which gives an empty list and not an error.
    b.kind = 10;
    EXPECT_TRUE(w.piles_for(b).empty());
}

TEST(Patches, UngroupedPatchesRunByClass) {
    World w = qx::testkit::sim_world(8, 1);
    w.players[0].race = 2;
    w.tick = 77;
    auto rules = std::make_shared<SimRules>();
    qx::sim::BuildingRule rule;
    // Group -1 means ungrouped. The grouped patches come out alike in both classes, Resting with
    // the flag set and Hidden without; the third patch is the one that differs, Hidden in class 1
    // and Running in class 2.
    rule.patches = {{-1, false}, {3, true}, {-1, true}, {4, false}};
    rule.building_class = 1;
    rules->add_building(2, 5) = rule;
    rule.building_class = 2;
    rules->add_building(2, 6) = rule;
    rules->add_building(2, 7) = qx::sim::BuildingRule{};
    w.rules = rules;

    using namespace patch_state;
    // Running carries the world's tick, 77, as its start.
    EXPECT_EQ(w.patches_for(0, 5), (std::vector<PatchState>{Running{77}, Resting{}, Hidden{}, Hidden{}}));
    EXPECT_EQ(w.patches_for(0, 6), (std::vector<PatchState>{Running{77}, Resting{}, Running{77}, Hidden{}}));
    // Kind 7 has a rule without patches and kind 8 has no rule at all; both give an empty list.
    EXPECT_TRUE(w.patches_for(0, 7).empty());
    EXPECT_TRUE(w.patches_for(0, 8).empty());

    // Only the first 255 ungrouped patches run.
    qx::sim::BuildingRule many;
    many.patches.assign(300, PatchRule{-1, false});
    rules->add_building(2, 6) = many;
    const auto patches = w.patches_for(0, 6);
    ASSERT_EQ(patches.size(), 300u);
    // Index 254 is the 255th patch and the last to run; those after it keep their place in the
    // list but are Hidden.
    EXPECT_TRUE(std::holds_alternative<Running>(patches[254]));
    EXPECT_TRUE(std::holds_alternative<Hidden>(patches[255]));
}

TEST(Targets, FirstEntryOfTheKind) {
    Player p;
    p.targets = {{3, 10}, {4, 2}, {3, 99}};
    // Kind 3 is listed twice, and the later value 99 is passed over.
    EXPECT_EQ(p.target_of(3), 10u);
    EXPECT_EQ(p.target_of(4), 2u);
    EXPECT_FALSE(p.target_of(5).has_value());
}

}  // namespace
