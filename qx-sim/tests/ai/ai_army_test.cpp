// The army turn: the recruiting pattern per finished barracks within the soldier limits, and full
// garrisons for fortifications near enemy ones.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ai/ai_fixture.hpp"

namespace qx::sim::testing::ai {
namespace {

// The kit's rules with recruits for the slots given (races 0 and 1).
std::shared_ptr<AiKitRules> barracks_rules(std::vector<std::uint8_t> slots) {
    // Clearing first leaves just the slots passed in, so a test can decide which orders the army
    // turn may write.
    auto rules = kit_rules();
    for (std::uint8_t race = 0; race < 2; ++race) {
        rules->recruits[race].clear();
        for (const std::uint8_t s : slots)
            rules->recruits[race].push_back(Recruit{.kind = SWORDSMAN, .slot = s, .first = SWORD});
    }
    return rules;
}

// The barracks stand finished in a row, 3 cells apart from x = 14. ai_players needs its entries
// before ai_first_use can set up player 0.
World army_world(std::vector<std::uint8_t> slots, int barracks, std::uint8_t race = 0) {
    World w = land_world(40, 12, barracks_rules(std::move(slots)));
    w.players[0].race = race;
    for (int k = 0; k < barracks; ++k)
        put_building(w, BARRACKS, {static_cast<std::uint16_t>(14 + 3 * k), 14});
    w.ai_players.resize(2);
    w.ai_first_use(0);
    return w;
}

std::array<std::uint8_t, 10> orders(const World& w) {
    return w.players[0].orders.soldiers;
}

// The first draw of slot 0's generator: bit 0 says whether the first barracks takes phase B.
bool first_phase_b() {
    // Unsigned arithmetic wraps at 32 bits. The low half of the seed is zero, so bit 16 of the
    // product is the product of two odd numbers' lowest bits, 1; adding 1 changes only bit 0. The
    // result is therefore true, and the test below expects row `b`.
    const std::uint32_t x = 0x5EED0000u * 1812433253u + 1u;
    return ((x >> 16) & 1u) != 0;
}

TEST(AiArmy, OneBarracksOfTheFirstRaceFollowsThePattern) {
    World w = army_world({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1);
    w.army_turn(0);
    // The phases differ only in slots 0 to 5, where the two groups of three trade places: 12, 8, 8
    // and 12, 2, 0.
    const std::array<std::uint8_t, 10> a{12, 8, 8, 12, 2, 0, 1, 1, 1, 12};
    const std::array<std::uint8_t, 10> b{12, 2, 0, 12, 8, 8, 1, 1, 1, 12};
    EXPECT_EQ(orders(w), first_phase_b() ? b : a);
    EXPECT_EQ(w.ai_players[0].next_recruit, 250u);
    // Not again before 250 ticks: the orders stay even when the player changes them.
    w.players[0].orders.soldiers = {};
    // The last tick before next_recruit. The orders were zeroed above, so any rewriting by this
    // turn would show.
    w.tick = 249;
    w.army_turn(0);
    EXPECT_EQ(orders(w), (std::array<std::uint8_t, 10>{}));
}

TEST(AiArmy, TwoBarracksTakeBothPhasesAndOtherRacesTheirBase) {
    World w = army_world({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 2);
    w.army_turn(0);
    // With one barracks in each phase the sum is the same whichever comes first, so no draw needs
    // predicting: slot 1 gets 8 + 2 = 10 and slot 2 gets 8 + 0 = 8.
    EXPECT_EQ(orders(w), (std::array<std::uint8_t, 10>{24, 10, 8, 24, 10, 8, 2, 2, 2, 24}));
    World v = army_world({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, 1);
    v.army_turn(0);
    // Race 1 differs from race 0 only in slots 6 to 8, with 24, 8, 0 in place of 2, 2, 2.
    EXPECT_EQ(orders(v), (std::array<std::uint8_t, 10>{24, 10, 8, 24, 10, 8, 24, 8, 0, 24}));
}

TEST(AiArmy, CountsAbove99AreSent99AndUnrecruitableSlotsAreLeftAlone) {
    // Nine barracks ask for 9 x 12 = 108 in slots 0 and 9, which hold 12 in either phase. Slot 3
    // would get 12 per barracks too, but has no recruit here, so the player's 42 must survive.
    World w = army_world({0, 9}, 9);
    w.players[0].orders.soldiers[3] = 42;
    w.army_turn(0);
    EXPECT_EQ(orders(w), (std::array<std::uint8_t, 10>{99, 0, 0, 42, 0, 0, 0, 0, 0, 99}));
}

TEST(AiArmy, TheSoldierLimitsStopRecruitingWithoutADraw) {
    struct Case {
        const char* what;
        std::uint8_t level;
        std::array<std::int32_t, 3> absolute, relative;
        int soldiers, others;
        bool allowed;
    };
    // The three values of a limit belong to levels 1 to 3, and 0 means no limit. Relative limits
    // are in thousandths of all people, soldiers included: 2 of 10 meets 200 and stops recruiting,
    // 1 of 9 stays below. Reaching a limit exactly is enough to stop.
    const std::vector<Case> cases{
        {"level 3 has no limits", 3, {250, 500, 0}, {200, 250, 0}, 30, 0, true},
        {"level 1: 20 % of the people", 1, {250, 500, 0}, {200, 250, 0}, 2, 8, false},
        {"level 1: below 20 %", 1, {250, 500, 0}, {200, 250, 0}, 1, 8, true},
        {"an absolute limit reached", 3, {0, 0, 3}, {0, 0, 0}, 3, 0, false},
        {"an absolute limit not reached", 3, {0, 0, 4}, {0, 0, 0}, 3, 0, true},
        // 429,496,730 x 10 wraps to 4 in 32 bits, which would forbid 1 soldier among 10.
        {"a large relative limit does not wrap", 3, {0, 0, 0}, {0, 0, 429496730}, 1, 9, true},
    };
    for (const Case& c : cases) {
        World w = army_world({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1);
        w.players[0].ai = c.level;
        w.set_ai_var(0, "SoldierLimitAbsolute", c.absolute);
        w.set_ai_var(0, "SoldierLimitRelative", c.relative);
        for (int k = 0; k < c.soldiers; ++k)
            put_unit(w, SWORDSMAN, {static_cast<std::uint16_t>(10 + k % 20), 24});
        for (int k = 0; k < c.others; ++k)
            put_unit(w, CARRIER, {static_cast<std::uint16_t>(10 + k % 20), 26});
        // A value the turn would not write here itself: forbidden recruiting must clear it to 0,
        // allowed recruiting must replace slot 0 with 12.
        w.players[0].orders.soldiers.fill(7);
        const std::uint32_t rng = w.ai_players[0].rng;
        w.army_turn(0);
        // Choosing a phase advances the generator, so an unchanged state shows that the limit was
        // checked before the draw.
        EXPECT_EQ(w.ai_players[0].rng != rng, c.allowed) << c.what;
        if (!c.allowed)
            EXPECT_EQ(orders(w), (std::array<std::uint8_t, 10>{})) << c.what;
        else
            EXPECT_EQ(orders(w)[0], 12) << c.what;
    }
}

TEST(AiArmy, FortsWithin44OfAnEnemyFortGetAFullGarrisonOnce) {
    World w = land_world(120, 60);
    w.players[1].team = 5;
    w.ai_players.resize(2);
    w.ai_first_use(0);
    const std::size_t near = put_building(w, GUARDTOWERSMALL, {40, 60});
    // Offsets of 45 and 40 with the same sign give distance 45, one more than allowed.
    const std::size_t edge = put_building(w, GUARDTOWERSMALL, {39, 20});
    const std::size_t site = put_building(w, GUARDTOWERSMALL, {42, 60}, 0, false);
    const std::size_t set = put_building(w, CASTLE, {44, 60});
    w.buildings[set].garrison_set = true;
    // Only 41 from `edge`, so that tower would wrongly be listed if any enemy building counted.
    put_building(w, WOODCUTTERHUT, {80, 60}, 1);         // no fortification
    put_building(w, GUARDTOWERBIG, {84, 60}, 1, false);  // an enemy site counts too
    EXPECT_EQ(grid::distance(w.buildings[near].pos, {84, 60}), 44u);
    EXPECT_EQ(grid::distance(w.buildings[edge].pos, {84, 60}), 45u);
    EXPECT_EQ(w.ai_garrisons(0), (std::vector<std::uint32_t>{w.buildings[near].id}));
    w.army_turn(0);
    EXPECT_TRUE(w.buildings[near].garrison_set);
    EXPECT_FALSE(w.buildings[edge].garrison_set);
    EXPECT_FALSE(w.buildings[site].garrison_set);
    // The flag set by the turn takes the tower off the list, which keeps the order from being
    // repeated.
    EXPECT_TRUE(w.ai_garrisons(0).empty());
    // A team mate's fort is no enemy's.
    w.players[1].team = w.players[0].team;
    // Without this reset the list would be empty because of the flag, and the team check would go
    // untested.
    w.buildings[near].garrison_set = false;
    EXPECT_TRUE(w.ai_garrisons(0).empty());
}

}  // namespace
}  // namespace qx::sim::testing::ai
