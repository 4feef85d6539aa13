// The economy turn: builder, digger and carrier targets, tool orders, exhausted stonecutters, the choice of
// the next building (residences, towers, stock rules, the build order and its prerequisites) and the kinds
// that wait after a failed placement.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "../../src/ai/land_scan.hpp"
#include "ai/ai_fixture.hpp"
#include "qx/sim/save/codec.hpp"

namespace qx::sim::testing::ai {
namespace {

// Idle free units of player 0 beside the centre.
void add_free_units(World& w, int n) {
    for (int k = 0; k < n; ++k)
        put_unit(w, FREE, {static_cast<std::uint16_t>(14 + k), 26});
}

// Enough stone, logs and boards on player 0's land that no stock rule fires.
void fill_stocks(World& w) {
    for (const std::uint8_t good : {STONE, LOG, BOARD})
        w.add_stack(good, 8, {static_cast<std::uint16_t>(10 + good), 12}, 0);
}

struct NextCase {
    const char* what;
    std::vector<std::uint8_t> finished;    // one building each, in this order
    std::vector<std::uint8_t> unfinished;  // sites
    std::vector<std::uint8_t> waiting;
    int free_units;
    bool stocked;
    std::optional<std::uint8_t> want;
};

TEST(AiNextBuilding, ResidencesTowersStockRulesAndTheBuildOrder) {
    const std::vector<std::uint8_t> first_rows{CASTLE,        WOODCUTTERHUT,  WOODCUTTERHUT,
                                               SAWMILL,       STONECUTTERHUT, FORESTERHUT,
                                               WOODCUTTERHUT, FORESTERHUT,    FISHERHUT};
    const std::vector<NextCase> cases{
        {"nothing at all and nobody free: a small residence", {}, {}, {}, 0, true, RESIDENCESMALL},
        {"two residences: a medium one",
         {CASTLE, RESIDENCESMALL, RESIDENCESMALL, 1, 1, 1, 1, 1, 1},
         {},
         {},
         1,
         true,
         RESIDENCEMEDIUM},
        {"a residence still being built: none more",
         {CASTLE, SAWMILL},
         {RESIDENCESMALL},
         {},
         0,
         true,
         WOODCUTTERHUT},
        {"free units and no fortification: a small tower", {}, {}, {}, 5, true, GUARDTOWERSMALL},
        {"a fourth fortification is a big tower",
         {CASTLE, GUARDTOWERSMALL, GUARDTOWERSMALL, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {},
         {},
         5,
         true,
         GUARDTOWERBIG},
        {"low stone: a stonecutter before the build order", {CASTLE}, {}, {}, 5, false, STONECUTTERHUT},
        {"stocks full: the first row", {CASTLE}, {}, {}, 5, true, WOODCUTTERHUT},
        {"two woodcutters: the sawmill", {CASTLE, WOODCUTTERHUT, WOODCUTTERHUT}, {}, {}, 5, true, SAWMILL},
        {"a site counts as a building", {CASTLE, WOODCUTTERHUT}, {WOODCUTTERHUT}, {}, 5, true, SAWMILL},
        {"a fortification site stops towers", first_rows, {GUARDTOWERSMALL}, {}, 5, true, WATERWORKHUT},
        {"a waiting build-order kind makes a tower",
         {CASTLE, GUARDTOWERSMALL, GUARDTOWERSMALL, WOODCUTTERHUT},
         {},
         {SAWMILL},
         5,
         true,
         GUARDTOWERBIG},
        {"without it the same player builds on",
         {CASTLE, GUARDTOWERSMALL, GUARDTOWERSMALL, WOODCUTTERHUT},
         {},
         {},
         5,
         true,
         WOODCUTTERHUT},
        {"prerequisites: no mill without a grain farm, no bakery without a mill",
         first_rows,
         {GUARDTOWERSMALL},
         {WATERWORKHUT, GRAINFARM},
         5,
         true,
         COALMINE},
    };
    for (const NextCase& c : cases) {
        World w = land_world();
        add_free_units(w, c.free_units);
        if (c.stocked) fill_stocks(w);
        std::uint16_t x = 9;
        for (const std::uint8_t kind : c.finished)
            put_building(w, kind, {x += 1, 30});
        for (const std::uint8_t kind : c.unfinished)
            put_building(w, kind, {x += 1, 31}, 0, false);
        w.ai_players.resize(w.players.size());
        for (const std::uint8_t kind : c.waiting)
            w.ai_players[0].waiting.emplace_back(kind, 1000);
        EXPECT_EQ(w.ai_next_building(0), c.want) << c.what;
    }
}

// want = min(2 level + 4, sites + 2); a target is only raised.
TEST(AiEcoTurn, BuilderAndDiggerTargetsFollowTheSites) {
    struct Case {
        std::uint8_t level;
        int sites;
        std::uint32_t before;
        std::uint32_t want;
    };
    const std::vector<Case> cases{{1, 0, 0, 2}, {3, 10, 0, 10}, {1, 10, 0, 6}, {3, 2, 7, 7}, {2, 3, 1, 5}};
    for (const Case& c : cases) {
        World w = land_world();
        w.players[0].ai = c.level;
        w.players[0].targets = {{BUILDER, c.before}, {DIGGER, c.before}};
        for (int k = 0; k < c.sites; ++k)
            put_building(w, SAWMILL, {static_cast<std::uint16_t>(2 + 3 * k), 2}, 0, false);
        w.ai_players.resize(2);
        w.eco_turn(0);
        EXPECT_EQ(w.players[0].target_of(BUILDER), c.want) << int{c.level} << " " << c.sites;
        EXPECT_EQ(w.players[0].target_of(DIGGER), c.want) << int{c.level} << " " << c.sites;
    }
}

TEST(AiEcoTurn, ManySitesStopNewBuildingsButNotTheOtherSteps) {
    World w = land_world();
    w.players[0].ai = 1;
    fill_stocks(w);
    for (int k = 0; k < 3; ++k)
        put_building(w, SAWMILL, {static_cast<std::uint16_t>(2 + 3 * k), 2}, 0, false);
    w.ai_players.resize(2);
    w.eco_turn(0);
    EXPECT_EQ(w.buildings.size(), 3u);
    EXPECT_EQ(w.players[0].target_of(BUILDER), 5u);
    w.buildings.pop_back();
    w.eco_turn(0);
    EXPECT_EQ(w.buildings.size(), 3u);  // two sites at level 1: one more
}

// A stonecutter's site that waits for stone while nobody can supply it (none in store, no stonecutter at
// work) is supplied first, and the newest other site that holds stone gives it back; with stone in store or a
// stonecutter at work nothing changes, and the sites keep their places under the cap.
struct StarvedCase {
    const char* what;
    bool stone_in_store;
    bool store_cut_off;  // that stone lies on a piece of the land not joined to home
    bool stonecutter_at_work;
    bool holder_has_built_in;  // the newest sawmill site's stone is built in rather than lying there
    bool newest_site_given_up;
};

TEST(AiEcoTurn, AStonecutterSiteWaitingForStoneNobodyCanSupplyGoesFirst) {
    const std::vector<StarvedCase> cases{
        {"nobody can supply stone: the newest site gives its stone back", false, false, false, false, true},
        {"only stone built in: the newest site gives half of it back", false, false, false, true, true},
        {"stone in store: nothing changes", true, false, false, false, false},
        {"stone in store where no carrier can fetch it: as if none", true, true, false, false, true},
        {"a stonecutter at work: nothing changes", false, false, true, false, false},
    };
    for (const StarvedCase& c : cases) {
        SCOPED_TRACE(c.what);
        World w = land_world();
        w.add_stack(LOG, 8, {11, 12}, 0);
        w.add_stack(BOARD, 8, {12, 12}, 0);
        for (std::uint16_t y = 1; y <= 5; ++y)
            for (std::uint16_t x = 1; x <= 5; ++x)
                w.territory[w.grid.index(x, y)] = 0;
        if (c.stone_in_store) w.add_stack(STONE, 8, c.store_cut_off ? grid::Pos{3, 3} : grid::Pos{13, 12}, 0);
        for (std::uint16_t x = 14; x <= 24; x += 2)
            w.grid.object[w.grid.index(x, 10)] = STONE_BIG;
        // Level 3 keeps five sites; three sawmills wait for stone.
        for (int k = 0; k < 3; ++k) {
            put_site(w, SAWMILL, {static_cast<std::uint16_t>(12 + 3 * k), 28}, {2, 2, 0}, {2, 0, 0});
        }
        if (c.stonecutter_at_work) {
            const std::size_t hut = put_building(w, STONECUTTERHUT, {27, 14});
            Pile out;
            out.good = STONE;
            w.buildings[hut].piles.push_back(out);
        }
        const std::uint32_t cutter = put_site(w, STONECUTTERHUT, {27, 20}, {2, 2, 0});
        const std::size_t holder = put_building(w, SAWMILL, {27, 24}, 0, false);
        w.buildings[holder].site->needed = {2, 2, 0};
        w.buildings[holder].site->delivered = {2, 2, 0};
        if (c.holder_has_built_in) w.buildings[holder].site->used = {2, 2, 0};
        const std::uint32_t newest = w.buildings[holder].id;
        const std::size_t before = w.buildings.size();
        w.ai_players.resize(2);
        w.eco_turn(0);
        EXPECT_EQ(w.building(newest) == nullptr, c.newest_site_given_up);
        EXPECT_EQ(w.buildings.size(), before - (c.newest_site_given_up ? 1u : 0u));
        ASSERT_TRUE(w.building(cutter));
        const bool fetchable_store = c.stone_in_store && !c.store_cut_off;
        EXPECT_EQ(w.building(cutter)->priority, !fetchable_store && !c.stonecutter_at_work);
        if (c.newest_site_given_up) {
            EXPECT_GE(w.ai_stock(0, STONE), 1u);
        }
    }
}

// A woodcutter's site waits for boards while the store holds none and the sawmill has no logs to saw and no
// woodcutter to bring any: boards are starved, so the woodcutter's site is supplied first and the newest site
// holding boards gives them back. While the sawmill has logs (in its pile, in store, or from a woodcutter
// that finds trees) or boards lie in its output pile, nothing changes.
struct SawmillCase {
    const char* what;
    std::uint8_t logs_in_pile;
    std::uint8_t boards_in_pile;
    bool logs_in_store;
    bool woodcutter_at_work;
    bool starved;
};

TEST(AiEcoTurn, ASawmillWithoutLogsMakesNoBoards) {
    const std::vector<SawmillCase> cases{
        {"no logs anywhere: the woodcutter's site goes first", 0, 0, false, false, true},
        {"logs in the sawmill's pile: nothing changes", 2, 0, false, false, false},
        {"boards in its output pile: nothing changes", 0, 2, false, false, false},
        {"logs in store: nothing changes", 0, 0, true, false, false},
        {"a woodcutter that finds trees: nothing changes", 0, 0, false, true, false},
    };
    for (const SawmillCase& c : cases) {
        SCOPED_TRACE(c.what);
        World w = land_world();
        w.add_stack(STONE, 8, {13, 12}, 0);
        if (c.logs_in_store) w.add_stack(LOG, 8, {11, 12}, 0);
        const std::size_t mill = put_building(w, SAWMILL, {14, 16});
        w.buildings[mill].piles = {
            Pile{.cell = {15, 17}, .good = LOG, .input = true, .amount = c.logs_in_pile},
            Pile{.cell = {16, 17}, .good = BOARD, .input = false, .amount = c.boards_in_pile}};
        if (c.woodcutter_at_work) {
            const std::size_t hut = put_building(w, WOODCUTTERHUT, {24, 14});
            w.buildings[hut].piles = {Pile{.cell = {25, 15}, .good = LOG, .input = false}};
            w.grid.object[w.grid.index(22, 12)] = TREE;
        }
        const std::uint32_t cutter = put_site(w, WOODCUTTERHUT, {27, 20}, {2, 2, 0}, {0, 2, 0});
        const std::uint32_t newest = put_site(w, RESIDENCESMALL, {27, 24}, {3, 2, 0}, {2, 2, 0});
        w.ai_players.resize(2);
        w.eco_turn(0);
        ASSERT_TRUE(w.building(cutter));
        EXPECT_EQ(w.building(cutter)->priority, c.starved);
        EXPECT_EQ(w.building(newest) == nullptr, c.starved);
    }
}

// Five sawmill sites (the cap at level 3) wait for stone nobody can supply. They do not hold the cap: the
// turn places a stonecutter where stones lie on the land, and nothing else, since every other building would
// wait for stone as well. A tower site waiting for stone goes first while there is no stonecutter site.
struct ShortCase {
    const char* what;
    bool stones_on_land;
    bool tower_site;
    std::optional<std::uint8_t> placed;  // the kind of the new site, if any
    bool tower_first;
};

TEST(AiEcoTurn, SitesWaitingForStoneNobodyCanSupplyDoNotHoldTheCap) {
    const std::vector<ShortCase> cases{
        {"stones on the land: a stonecutter", true, false, STONECUTTERHUT, false},
        {"no stones: nothing, the stonecutter waits", false, false, std::nullopt, false},
        {"no stones and a tower site: the tower is supplied first", false, true, std::nullopt, true},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.what);
        World w = land_world();
        add_free_units(w, 6);
        w.add_stack(LOG, 8, {11, 12}, 0);
        w.add_stack(BOARD, 8, {12, 12}, 0);
        if (c.stones_on_land)
            for (std::uint16_t x = 14; x <= 24; x += 2)
                w.grid.object[w.grid.index(x, 10)] = STONE_BIG;
        for (int k = 0; k < 5; ++k) {
            put_site(w, SAWMILL, {static_cast<std::uint16_t>(13 + 3 * k), 26}, {2, 2, 0}, {2, 1, 0});
        }
        std::optional<std::uint32_t> tower;
        if (c.tower_site) {
            tower = put_site(w, GUARDTOWERSMALL, {28, 20}, {2, 3, 0}, {2, 0, 0});
        }
        const std::size_t before = w.buildings.size();
        w.ai_players.resize(2);
        w.eco_turn(0);
        if (c.placed) {
            ASSERT_EQ(w.buildings.size(), before + 1);
            EXPECT_EQ(w.buildings.back().kind, *c.placed);
        } else {
            EXPECT_EQ(w.buildings.size(), before - (c.tower_first ? 1u : 0u));
            EXPECT_TRUE(std::none_of(w.buildings.begin(), w.buildings.end(),
                                     [](const Building& b) { return b.kind == STONECUTTERHUT; }));
        }
        if (c.tower_first) {
            ASSERT_TRUE(w.building(*tower));
            EXPECT_TRUE(w.building(*tower)->priority);
            EXPECT_GE(w.ai_stock(0, STONE), 1u);  // the newest sawmill site gave its stone back
        }
    }
}

// A store of eight boards and `stone` stones beside the castle at (20, 20), and big stones on the land for a
// stonecutter when asked.
void stone_store(World& w, std::uint8_t stone, bool stones_on_land) {
    w.add_stack(BOARD, 8, {12, 12}, 0);
    w.add_stack(STONE, stone, {13, 12}, 0);
    if (stones_on_land)
        for (std::uint16_t x = 14; x <= 24; x += 2)
            w.grid.object[w.grid.index(x, 10)] = STONE_BIG;
    put_building(w, CASTLE, {20, 20});
}

// A site of `kind` with its boards but none of its two stones.
void site_lacking_stone(World& w, std::uint8_t kind, grid::Pos at) {
    put_site(w, kind, at, {2, 2, 0}, {2, 0, 0});
}

// The eco turn placed `placed`, or nothing when it is none.
void expect_placed(const World& w, std::size_t before, std::optional<std::uint8_t> placed) {
    if (placed) {
        ASSERT_EQ(w.buildings.size(), before + 1);
        EXPECT_EQ(w.buildings.back().kind, *placed);
    } else {
        EXPECT_EQ(w.buildings.size(), before);
    }
}

// With no stonecutter at work, a new site may not take the stone a stonecutter needs: a small home (two
// stones) is placed only while the store holds what the open sites lack, its own stone and the stonecutter's;
// else the stonecutter is placed in its stead, or nothing while it has a site or finds no place.
struct ReserveCase {
    const char* what;
    std::uint8_t stone;
    bool stonecutter_done;
    bool stonecutter_site;
    bool stones_on_land;
    std::optional<std::uint8_t> placed;
};

TEST(AiEcoTurn, WithoutAStonecutterTheStoneForOneIsKept) {
    const std::vector<ReserveCase> cases{
        {"enough for the home and a stonecutter: the home", 4, false, false, true, RESIDENCESMALL},
        {"one short: the stonecutter instead", 3, false, false, true, STONECUTTERHUT},
        {"one short, no stones for a stonecutter: nothing", 3, false, false, false, std::nullopt},
        {"a stonecutter at work: the home", 2, true, false, true, RESIDENCESMALL},
        {"a stonecutter site lacking two: nothing", 3, false, true, true, std::nullopt},
        {"a stonecutter site lacking two, stone for both: the home", 4, false, true, true, RESIDENCESMALL},
    };
    for (const ReserveCase& c : cases) {
        SCOPED_TRACE(c.what);
        World w = land_world();
        stone_store(w, c.stone, c.stones_on_land);
        put_building(w, GUARDTOWERSMALL, {26, 26});
        if (c.stonecutter_done) put_building(w, STONECUTTERHUT, {27, 14});
        if (c.stonecutter_site) site_lacking_stone(w, STONECUTTERHUT, {27, 14});
        const std::size_t before = w.buildings.size();
        w.ai_players.resize(2);
        // Nobody free and no home yet: the residence rule comes before the stock rules.
        ASSERT_EQ(w.ai_next_building(0), std::optional<std::uint8_t>{RESIDENCESMALL});
        w.eco_turn(0);
        expect_placed(w, before, c.placed);
    }
}

// A player with a sawmill but no boards chooses a stonecutter (its stone runs low). Its boards are kept for
// the first missing link of the board chain instead, which is placed in the stonecutter's stead: the
// woodcutter while the sawmill has no logs, and the forester while the one woodcutter finds no trees. With
// logs at hand the stonecutter is placed.
struct ChainCase {
    const char* what;
    bool logs_in_store;
    bool woodcutter;  // a finished one, its trees beside it unless it finds none
    bool woodcutter_has_trees;
    bool forester;  // a finished one
    std::uint8_t placed;
};

TEST(AiEcoTurn, TheBoardChainIsRebuiltFromItsFirstMissingLink) {
    const std::vector<ChainCase> cases{
        {"no logs and no woodcutter: the woodcutter", false, false, false, false, WOODCUTTERHUT},
        {"logs in store: the stonecutter", true, false, false, false, STONECUTTERHUT},
        {"a woodcutter among trees: the stonecutter", false, true, true, false, STONECUTTERHUT},
        {"a woodcutter without trees: the forester", false, true, false, false, FORESTERHUT},
        {"a woodcutter without trees and a forester: the stonecutter", false, true, false, true,
         STONECUTTERHUT},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.what);
        World w = land_world();
        add_free_units(w, 6);
        w.add_stack(STONE, 2, {13, 12}, 0);
        for (std::uint16_t x = 14; x <= 24; x += 2)
            w.grid.object[w.grid.index(x, 10)] = STONE_BIG;
        if (c.logs_in_store) w.add_stack(LOG, 8, {11, 12}, 0);
        put_building(w, CASTLE, {20, 20});
        put_building(w, SAWMILL, {14, 16});
        // Trees for a new woodcutter.
        if (!c.woodcutter)
            for (std::uint16_t x = 22; x <= 28; x += 2)
                w.grid.object[w.grid.index(x, 28)] = TREE;
        if (c.woodcutter) {
            const std::size_t hut = put_building(w, WOODCUTTERHUT, {26, 24});
            w.buildings[hut].piles = {Pile{.cell = {27, 25}, .good = LOG, .input = false}};
            if (c.woodcutter_has_trees) w.grid.object[w.grid.index(28, 26)] = TREE;
        }
        if (c.forester) put_building(w, FORESTERHUT, {24, 18});
        w.ai_players.resize(2);
        ASSERT_EQ(w.ai_next_building(0), std::optional<std::uint8_t>{STONECUTTERHUT});
        const std::size_t before = w.buildings.size();
        w.eco_turn(0);
        expect_placed(w, before, c.placed);
    }
}

// While the stonecutter finds no place (no stone on the land), a tower may take the stone kept for the
// stonecutter: a store with less than both would otherwise build neither. What the open sites lack comes
// first, and the stonecutter is looked for once more before the tower takes its share.
struct PlacelessCase {
    const char* what;
    std::uint8_t stone;
    bool stonecutter_waits;   // its place search failed a while ago
    bool site_lacking_stone;  // a woodcutter site still waits for two stones
    bool stones_on_land;
    std::optional<std::uint8_t> placed;
};

TEST(AiEcoTurn, WhileTheStonecutterHasNoPlaceATowerMayTakeItsStone) {
    const std::vector<PlacelessCase> cases{
        {"four stones: the tower takes the stonecutter's share", 4, true, false, false, GUARDTOWERSMALL},
        {"three stones: the tower's own share is enough", 3, true, false, false, GUARDTOWERSMALL},
        {"two stones: not even the tower", 2, true, false, false, std::nullopt},
        {"four stones, a site lacking two: the site comes first", 4, true, true, false, std::nullopt},
        {"six stones, a site lacking two: the tower", 6, true, true, false, GUARDTOWERSMALL},
        {"four stones and stones on the land now: the stonecutter", 4, true, false, true, STONECUTTERHUT},
        {"five stones: the tower, and the stonecutter's share kept", 5, true, false, false, GUARDTOWERSMALL},
        {"four stones, the stonecutter not yet tried: it is tried first", 4, false, false, false,
         std::nullopt},
    };
    for (const PlacelessCase& c : cases) {
        SCOPED_TRACE(c.what);
        World w = land_world();
        add_free_units(w, 6);
        stone_store(w, c.stone, c.stones_on_land);
        if (c.site_lacking_stone) site_lacking_stone(w, WOODCUTTERHUT, {16, 26});
        w.ai_players.resize(2);
        // A waiting sawmill makes the next building a tower either way.
        w.ai_players[0].waiting.emplace_back(SAWMILL, 1000);
        if (c.stonecutter_waits) w.ai_players[0].waiting.emplace_back(STONECUTTERHUT, 1000);
        ASSERT_EQ(w.ai_next_building(0), std::optional<std::uint8_t>{GUARDTOWERSMALL});
        const std::size_t before = w.buildings.size();
        w.eco_turn(0);
        expect_placed(w, before, c.placed);
        // Without a place the stonecutter waits in every case.
        if (!c.stones_on_land) {
            EXPECT_TRUE(std::any_of(w.ai_players[0].waiting.begin(), w.ai_players[0].waiting.end(),
                                    [](const auto& e) { return e.first == STONECUTTERHUT; }));
        }
    }
}

// Every fourth fort is a big tower. While the stonecutter finds no place and the store cannot pay a big
// tower, a small one it can pay is placed instead: waiting for the big tower's stone would wait for good, as
// only new land brings a place for the stonecutter.
struct BigTowerCase {
    const char* what;
    std::uint8_t stone;
    bool small_tower_waits;  // its place search failed a while ago
    std::optional<std::uint8_t> placed;
};

TEST(AiEcoTurn, ABigTowerTheStoreCannotPayGivesWayToASmallOne) {
    const std::vector<BigTowerCase> cases{
        {"four stones: the big tower", 4, false, GUARDTOWERBIG},
        {"three stones: the small tower instead", 3, false, GUARDTOWERSMALL},
        {"three stones, the small tower without a place: nothing", 3, true, std::nullopt},
        {"two stones: not even the small tower", 2, false, std::nullopt},
    };
    for (const BigTowerCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto rules = kit_rules();
        rules->add_building(0, GUARDTOWERBIG).materials = {3, 4, 0};
        World w = land_world(40, 12, rules);
        add_free_units(w, 6);
        stone_store(w, c.stone, false);
        // With the castle, three forts: the next one is big.
        put_building(w, GUARDTOWERSMALL, {26, 26});
        put_building(w, GUARDTOWERSMALL, {27, 14});
        w.ai_players.resize(2);
        w.ai_players[0].waiting.emplace_back(SAWMILL, 1000);
        w.ai_players[0].waiting.emplace_back(STONECUTTERHUT, 1000);
        if (c.small_tower_waits) w.ai_players[0].waiting.emplace_back(GUARDTOWERSMALL, 1000);
        ASSERT_EQ(w.ai_next_building(0), std::optional<std::uint8_t>{GUARDTOWERBIG});
        const std::size_t before = w.buildings.size();
        w.eco_turn(0);
        expect_placed(w, before, c.placed);
    }
}

// A stonecutter's site waits for stone nobody can supply and no other site holds any: the newest finished
// building that neither holds land nor belongs to the builders' supply (woodcutters, sawmills, stonecutters)
// is torn down, and half of its stone comes back for the stonecutter. A site holding stone is given up
// first, and a tower site waiting for stone pulls down no building. A tower holds land while a soldier is in
// it or on the way; one nobody mans goes once no other building can, but never the castle, home.
enum class Garrison { Manned, Coming, Empty };

struct SpareCase {
    const char* what;
    std::vector<std::uint8_t> finished;  // after a castle and a tower, in this order
    bool holder_site;                    // a sawmill site holding two stones
    bool stonecutter_site;               // else a tower site waits for stone
    std::optional<std::size_t> torn;     // index into `finished`
    Garrison tower_garrison;
    bool tower_torn;
};

TEST(AiEcoTurn, AStonecutterSiteNoSiteCanPayIsPaidByASpareBuilding) {
    using enum Garrison;
    const std::vector<SpareCase> cases{
        {"a home and a forester: the newest goes",
         {RESIDENCESMALL, FORESTERHUT},
         false,
         true,
         1,
         Manned,
         false},
        {"the supply and a home: the home goes",
         {RESIDENCESMALL, WOODCUTTERHUT, SAWMILL},
         false,
         true,
         0,
         Manned,
         false},
        {"only the supply: nothing", {WOODCUTTERHUT, SAWMILL}, false, true, std::nullopt, Manned, false},
        {"a site holds stone: it goes instead", {RESIDENCESMALL}, true, true, std::nullopt, Manned, false},
        {"a tower site waits instead: nothing", {RESIDENCESMALL}, false, false, std::nullopt, Manned, false},
        {"only the supply and a tower nobody mans: the tower goes",
         {WOODCUTTERHUT, SAWMILL},
         false,
         true,
         std::nullopt,
         Empty,
         true},
        {"a soldier on his way to the tower: nothing",
         {WOODCUTTERHUT, SAWMILL},
         false,
         true,
         std::nullopt,
         Coming,
         false},
        {"a home and a tower nobody mans: the home goes first",
         {RESIDENCESMALL},
         false,
         true,
         0,
         Empty,
         false},
        {"a tower site waits, a tower nobody mans: nothing",
         {WOODCUTTERHUT},
         false,
         false,
         std::nullopt,
         Empty,
         false},
    };
    for (const SpareCase& c : cases) {
        SCOPED_TRACE(c.what);
        World w = land_world();
        w.add_stack(BOARD, 8, {12, 12}, 0);
        const std::uint32_t castle = w.buildings[put_building(w, CASTLE, {20, 20})].id;
        const std::size_t tower_at = put_building(w, GUARDTOWERSMALL, {26, 26});
        const std::uint32_t tower = w.buildings[tower_at].id;
        if (c.tower_garrison == Manned)
            w.buildings[tower_at].soldiers.push_back(w.veskers[put_unit(w, SWORDSMAN, {26, 27})].id);
        if (c.tower_garrison == Coming) w.buildings[tower_at].soldiers_incoming = 1;
        std::vector<std::uint32_t> finished;
        std::uint16_t x = 12;
        for (const std::uint8_t kind : c.finished)
            finished.push_back(w.buildings[put_building(w, kind, {x += 3, 14})].id);
        std::optional<std::uint32_t> holder;
        if (c.holder_site) {
            holder = put_site(w, SAWMILL, {24, 28}, {2, 2, 0}, {2, 2, 0});
        }
        const std::uint32_t waiting = put_site(w, c.stonecutter_site ? STONECUTTERHUT : GUARDTOWERSMALL,
                                               {16, 26}, {2, 2, 0}, {2, 0, 0});
        w.ai_players.resize(2);
        w.eco_turn(0);
        EXPECT_TRUE(w.building(castle));
        EXPECT_EQ(w.building(tower) == nullptr, c.tower_torn);
        ASSERT_TRUE(w.building(waiting));
        EXPECT_TRUE(w.building(waiting)->priority);
        for (std::size_t k = 0; k < finished.size(); ++k)
            EXPECT_EQ(w.building(finished[k]) == nullptr, c.torn == k) << k;
        if (holder) {
            EXPECT_EQ(w.building(*holder), nullptr);
        }
        // Unused stone at a site comes back whole, a building's by half.
        EXPECT_EQ(w.ai_stock(0, STONE), holder ? 2u : c.torn || c.tower_torn ? 1u : 0u);
    }
}

// Out of stone, with stonecutter sites of which the first in the table has all its stone already (its
// building held up) and another still lacks some: the rescue pays the one that lacks it, from the stone a
// site holds or, with none, from a spare building. A stonecutter site out of the carriers' reach (its builder
// still at work, so it is not given up yet) is passed over for one they reach. While no stonecutter site
// lacks stone, nothing is torn down: what one has is enough to finish it.
TEST(AiEcoTurn, TheStoneRescuePaysAStonecutterSiteThatLacksStone) {
    enum class Site : std::uint8_t { Full, Lacking, CutOff };
    struct Case {
        const char* what;
        std::vector<Site> stonecutters;   // in table order
        bool holder;                      // a sawmill site holding stone, else a finished home to spare
        std::optional<std::size_t> paid;  // the stonecutter site given priority
        bool torn;                        // the holder or the home torn down
    };
    using enum Site;
    const std::vector<Case> cases{
        {"the first has all its stone, the second lacks: a site's stone", {Full, Lacking}, true, 1, true},
        {"the first has all its stone, the second lacks: a spare home", {Full, Lacking}, false, 1, true},
        {"the first out of reach, the second lacks", {CutOff, Lacking}, true, 1, true},
        {"all three: the one that lacks and is reached", {Full, CutOff, Lacking}, true, 2, true},
        {"none lacks: nothing", {Full, Full}, true, std::nullopt, false},
        {"the only one that lacks is out of reach: nothing", {Full, CutOff}, true, std::nullopt, false},
    };
    // Trees across the land on row 27 close off the south, where the cut-off site stands.
    constexpr std::uint16_t TREES = 27;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = land_world();
        w.add_stack(BOARD, 8, {12, 12}, 0);
        put_building(w, CASTLE, {20, 20});
        for (std::uint16_t x = 0; x < 40; ++x) {
            const std::size_t i = w.grid.index(x, TREES);
            w.grid.object[i] = TREE;
            w.set_blocked(i, true);
        }
        std::vector<std::uint32_t> cutters;
        std::uint16_t x = 12;
        for (const Site s : c.stonecutters) {
            const grid::Pos at = s == CutOff ? grid::Pos{24, 29} : grid::Pos{x += 4, 16};
            const std::uint32_t id = put_site(w, STONECUTTERHUT, at, {2, 2, 0},
                                              {2, static_cast<std::uint8_t>(s == Full ? 2 : 0), 0});
            // Its builder still at work: a site out of reach is not given up yet.
            if (s == CutOff) w.building(id)->site->builders = 1;
            cutters.push_back(id);
        }
        // A sawmill site that waits for stone as well, so that stone is wanted.
        put_site(w, SAWMILL, {26, 22}, {2, 2, 0}, {2, 0, 0});
        const std::uint32_t holder = c.holder ? put_site(w, SAWMILL, {14, 22}, {2, 2, 0}, {2, 2, 0})
                                              : w.buildings[put_building(w, RESIDENCESMALL, {14, 22})].id;
        w.ai_players.resize(2);
        w.eco_turn(0);
        EXPECT_EQ(w.building(holder) == nullptr, c.torn);
        for (std::size_t k = 0; k < cutters.size(); ++k) {
            ASSERT_TRUE(w.building(cutters[k])) << k;
            EXPECT_EQ(w.building(cutters[k])->priority, c.paid == k) << k;
        }
    }
}

// A site whose material cell went over to another player cannot be supplied: it is given up. So is one its
// carriers cannot walk to from home over the player's land, once nobody works there and nothing comes.
TEST(AiEcoTurn, ASiteItsCarriersCannotReachIsGivenUp) {
    // The site at (20, 24) takes its material at (20, 26); the stone goes to (19, 26). Home is (20, 20).
    const grid::Pos base{20, 26}, stone_cell{19, 26};
    // What lies across the land on row 23, between home and the site.
    enum class Between { Nothing, NobodysLand, Trees, TreesWithAGap };
    struct Case {
        std::string name;
        std::uint8_t base_owner, stone_owner;
        Between between;
        bool stone_delivered, builder, stone_coming, walk_failed;
        bool given_up;
    };
    const std::vector<Case> cases{
        {"on own land", 0, 0, Between::Nothing, false, false, false, false, false},
        {"base on nobody's land", NOBODY, 0, Between::Nothing, false, false, false, false, false},
        {"base on another player's land", 1, 1, Between::Nothing, false, false, false, false, true},
        {"the stone's cell on another player's land", 0, 1, Between::Nothing, false, false, false, false,
         true},
        {"that cell, with the stone already there", 0, 1, Between::Nothing, true, false, false, false, false},
        {"cut off, nobody at work, nothing coming", 0, 0, Between::NobodysLand, false, false, false, false,
         true},
        {"cut off, a builder at work", 0, 0, Between::NobodysLand, false, true, false, false, false},
        {"cut off, a builder at work, a walk just failed", 0, 0, Between::NobodysLand, false, true, false,
         true, true},
        {"cut off, stone on its way", 0, 0, Between::NobodysLand, false, false, true, false, false},
        {"trees close the way, nobody at work, nothing coming", 0, 0, Between::Trees, false, false, false,
         false, true},
        {"trees close the way, a builder at work", 0, 0, Between::Trees, false, true, false, false, false},
        {"trees with a gap", 0, 0, Between::TreesWithAGap, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = land_world();
        fill_stocks(w);
        for (std::uint16_t x = 0; x < 40; ++x) {
            const std::size_t i = w.grid.index(x, 23);
            if (c.between == Between::NobodysLand) w.territory[i] = NOBODY;
            if (c.between == Between::Trees || (c.between == Between::TreesWithAGap && x != 18)) {
                w.grid.object[i] = TREE;
                w.blocked[i] = true;
            }
        }
        const std::size_t site = put_building(w, SAWMILL, {20, 24}, 0, false);
        const std::uint32_t id = w.buildings[site].id;
        Site& s = *w.buildings[site].site;
        s.needed = {2, 2, 0};
        s.delivered = {2, static_cast<std::uint8_t>(c.stone_delivered ? 2 : 0), 0};
        s.builders = c.builder ? 1 : 0;
        s.incoming[1] = c.stone_coming ? 1 : 0;
        if (c.walk_failed) w.buildings[site].retry_at = w.tick + 60;
        w.territory[w.grid.index(base)] = c.base_owner;
        w.territory[w.grid.index(stone_cell)] = c.stone_owner;
        w.ai_players.resize(2);
        w.eco_turn(0);
        EXPECT_EQ(w.building(id) == nullptr, c.given_up);
    }
}

// A tower beside the border whose boards would go to a cell of the neighbour's land: it is never placed
// there, where it would be given up at the next turn and placed again at the one after, over and over.
TEST(AiEcoTurn, ABorderSpotWithAForeignMaterialCellIsNeverPlaced) {
    for (const int dx : {1, -1}) {
        SCOPED_TRACE(dx);
        World w = land_world();
        add_free_units(w, 6);
        fill_stocks(w);
        put_building(w, CASTLE, {20, 20});
        w.ai_players.resize(2);
        const auto border = w.ai_find_spot(0, GUARDTOWERSMALL);
        ASSERT_TRUE(border);
        w.territory[w.grid.index(static_cast<std::uint16_t>(border->x + dx),
                                 static_cast<std::uint16_t>(border->y + 2))] = 1;
        std::vector<std::uint32_t> placed_there;
        std::uint32_t towers = 0;
        for (std::uint64_t turn = 0; turn < 24; ++turn) {
            w.tick = 100 + 56 * turn;
            w.eco_turn(0);
            for (const Building& b : w.buildings) {
                if (b.kind != GUARDTOWERSMALL) continue;
                ++towers;
                if (b.pos == *border &&
                    std::find(placed_there.begin(), placed_there.end(), b.id) == placed_there.end())
                    placed_there.push_back(b.id);
            }
        }
        EXPECT_TRUE(placed_there.empty()) << placed_there.size() << " sites placed there";
        EXPECT_GT(towers, 0u);  // a tower goes elsewhere
    }
}

// Land whose southern part is joined to home only through a gap of three cells in a stream on row 24;
// a tower of the rules below, which blocks all its five cells once its building begins, fits only at (20, 24)
// and closes that gap itself, so its material cells on row 26 are cut off once it stands.
constexpr grid::Pos GAP_SPOT{20, 24};

World gap_world() {
    auto rules = kit_rules();
    rules->add_building(0, GUARDTOWERSMALL).core = rules->add_building(0, GUARDTOWERSMALL).footprint;
    World w = land_world(40, 12, rules);
    for (std::uint16_t x = 0; x < 40; ++x) {
        if (x >= 19 && x <= 21) continue;
        const std::size_t i = w.grid.index(x, GAP_SPOT.y);
        w.grid.ground[i] = 4;
        w.blocked[i] = true;
    }
    std::vector<std::size_t> spot_cells;
    for (const grid::Offset o : w.rules->footprint(0, GUARDTOWERSMALL))
        spot_cells.push_back(w.grid.index(static_cast<std::uint16_t>(GAP_SPOT.x + o.dx),
                                          static_cast<std::uint16_t>(GAP_SPOT.y + o.dy)));
    for (std::size_t i = 0; i < w.grid.cells(); ++i)
        if (std::find(spot_cells.begin(), spot_cells.end(), i) == spot_cells.end()) w.no_build[i] = 1;
    for (int k = 0; k < 6; ++k)
        put_unit(w, FREE, {static_cast<std::uint16_t>(14 + k), 22});
    fill_stocks(w);
    w.ai_players.resize(2);
    return w;
}

// A second way over the stream, away from the spot.
void open_second_gap(World& w) {
    const std::size_t i = w.grid.index(15, GAP_SPOT.y);
    w.grid.ground[i] = 20;
    w.blocked[i] = false;
}

// A spot remembered as given up is refused while its reason holds: a cell its material would go to is still
// the neighbour's, or the spot would still cut its own material cells off. Other kinds and spots whose
// reason is gone are not affected.
TEST(AiFindSpot, ASpotGivenUpIsRefusedWhileItsReasonHolds) {
    struct Case {
        const char* what;
        std::vector<GivenUp> given_up;
        bool second_gap;
        bool found;
    };
    const std::vector<Case> cases{
        {"nothing given up", {}, false, true},
        {"cut off, the gap still the only way",
         {{GUARDTOWERSMALL, GAP_SPOT, GiveUpReason::CutOff}},
         false,
         false},
        {"cut off, another way open now", {{GUARDTOWERSMALL, GAP_SPOT, GiveUpReason::CutOff}}, true, true},
        {"on foreign land, the land own again",
         {{GUARDTOWERSMALL, GAP_SPOT, GiveUpReason::Foreign}},
         false,
         true},
        {"another kind given up there", {{GUARDTOWERBIG, GAP_SPOT, GiveUpReason::CutOff}}, false, true},
        {"another spot given up", {{GUARDTOWERSMALL, {20, 22}, GiveUpReason::CutOff}}, false, true},
        {"off the map", {{GUARDTOWERSMALL, {900, 900}, GiveUpReason::CutOff}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = gap_world();
        if (c.second_gap) open_second_gap(w);
        w.ai_players[0].given_up = c.given_up;
        EXPECT_EQ(w.ai_find_spot(0, GUARDTOWERSMALL), c.found ? std::optional{GAP_SPOT} : std::nullopt);
    }
}

// A site whose own blocked cells close the only way to its material is given up once nobody works there, and
// the spot is remembered: the player does not place it there again while the stream cuts the land, and does
// once another way is open. The memory is part of the saved game.
TEST(AiEcoTurn, ASpotGivenUpIsNotPlacedAgainWhileItsReasonHolds) {
    World w = gap_world();
    // Every other kind waits, so that only towers are placed (the spot is the only place for any kind).
    for (std::uint8_t k = 0; k < GUARDTOWERSMALL; ++k)
        if (w.rules->has_building(0, k)) w.ai_players[0].waiting.emplace_back(k, 1000000);
    const std::size_t index = put_building(w, GUARDTOWERSMALL, GAP_SPOT, 0, false);
    const std::uint32_t id = w.buildings[index].id;
    w.buildings[index].site->needed = {2, 3, 0};
    ASSERT_TRUE(w.block_core(index));
    w.tick = 100;
    w.eco_turn(0);
    EXPECT_EQ(w.building(id), nullptr);
    EXPECT_EQ(w.ai_players[0].given_up,
              (std::vector<GivenUp>{{GUARDTOWERSMALL, GAP_SPOT, GiveUpReason::CutOff}}));

    const auto bytes = to_msgpack(w);
    ASSERT_TRUE(bytes);
    const auto loaded = world_from_msgpack(*bytes);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->ai_players, w.ai_players);

    const auto towers = [&] {
        return std::count_if(w.buildings.begin(), w.buildings.end(),
                             [](const Building& b) { return b.kind == GUARDTOWERSMALL; });
    };
    for (std::uint64_t turn = 1; turn <= 12; ++turn) {
        w.tick = 100 + 56 * turn;
        w.eco_turn(0);
        EXPECT_EQ(towers(), 0) << "turn " << turn;
    }
    // Once the kind's wait after its failed placement is over, the spot is taken.
    open_second_gap(w);
    for (std::uint64_t turn = 0; turn < 16 && towers() == 0; ++turn) {
        w.tick += 56;
        w.eco_turn(0);
    }
    ASSERT_EQ(towers(), 1);
    EXPECT_EQ(std::find_if(w.buildings.begin(), w.buildings.end(),
                           [](const Building& b) { return b.kind == GUARDTOWERSMALL; })
                  ->pos,
              GAP_SPOT);
}

TEST(AiEcoTurn, CarrierTargetsRiseWithFreeUnitsAndFallWhileRecruitsWait) {
    {
        // No buildings: D = 10, no carriers, 9 free units: min(10, 1 + 2) more.
        World w = land_world();
        add_free_units(w, 9);
        w.ai_players.resize(2);
        w.eco_turn(0);
        EXPECT_EQ(w.players[0].target_of(CARRIER), 3u);
    }
    {
        World w = land_world();
        add_free_units(w, 5);  // not more than waiting workplaces + 4
        for (std::uint16_t k = 0; k < 1; ++k)
            put_building(w, SAWMILL, {static_cast<std::uint16_t>(12 + 3 * k), 14});
        w.ai_players.resize(2);
        w.eco_turn(0);
        EXPECT_EQ(w.players[0].target_of(CARRIER), std::nullopt);
    }
    {
        World w = land_world(40, 12);
        const std::size_t b = put_building(w, BARRACKS, {20, 14});
        w.buildings[b].piles = {Pile{.good = SWORD, .input = true, .amount = 3},
                                Pile{.good = BREAD, .input = true, .amount = 5}};
        for (int k = 0; k < 8; ++k)
            put_unit(w, CARRIER, {static_cast<std::uint16_t>(12 + k), 24});
        w.players[0].targets = {{CARRIER, 8}};
        w.ai_players.resize(2);
        EXPECT_EQ(w.ai_recruits_waiting(0), 3u);
        w.eco_turn(0);
        EXPECT_EQ(w.players[0].target_of(CARRIER), 5u);
    }
}

TEST(AiEcoTurn, ToolsAreOrderedForWorkplacesWaitingForWorkers) {
    World w = land_world();
    w.players[0].orders = Orders::make(*w.rules, 0);
    put_building(w, TOOLSMITH, {20, 14});
    put_building(w, WOODCUTTERHUT, {16, 16});
    put_building(w, WOODCUTTERHUT, {24, 24});
    put_building(w, COALMINE, {18, 22});
    w.add_stack(AXE, 1, {21, 21}, 0);
    fill_stocks(w);
    w.ai_players.resize(2);
    w.eco_turn(0);
    // The smith, the woodcutters and the miner wait: a hammer, two axes less the one in stock, a pick.
    const std::vector<std::uint8_t>& tools = w.players[0].orders.tools;
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0], 1u);  // axes
    EXPECT_EQ(tools[1], 1u);  // picks
    EXPECT_EQ(tools[2], 1u);  // hammers
    // Without a finished tool smith nothing is ordered.
    World v = land_world();
    v.players[0].orders = Orders::make(*v.rules, 0);
    put_building(v, TOOLSMITH, {20, 14}, 0, false);
    put_building(v, WOODCUTTERHUT, {16, 16});
    v.ai_players.resize(2);
    v.eco_turn(0);
    EXPECT_EQ(v.players[0].orders.tools, (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(AiEcoTurn, AnExhaustedStonecutterIsTornDownOnlyWithNoStoneLeftNearby) {
    for (const bool stone_left : {false, true}) {
        World w = land_world();
        fill_stocks(w);
        const std::size_t hut = put_building(w, STONECUTTERHUT, {20, 20});
        w.buildings[hut].search_empty = true;
        put_building(w, STONECUTTERHUT, {14, 14});  // still finding stone
        if (stone_left)
            w.grid.object[w.grid.index(20, 31)] = STONE_SMALL;  // 11 away
        else
            w.grid.object[w.grid.index(20, 32)] = STONE_SMALL;  // 12 away
        const std::uint32_t id = w.buildings[hut].id;
        w.ai_players.resize(2);
        w.eco_turn(0);
        EXPECT_EQ(w.building(id) != nullptr, stone_left);
        EXPECT_EQ(w.ai_clear_empty(0, STONECUTTERHUT).size(), stone_left ? 1u : 0u);
    }
}

TEST(AiEcoTurn, AKindThatCannotBePlacedWaits672Ticks) {
    World w = land_world();
    add_free_units(w, 6);
    fill_stocks(w);
    put_building(w, CASTLE, {20, 20});
    w.ai_players.resize(2);
    w.tick = 100;
    // No tree anywhere: no woodcutter spot.
    w.eco_turn(0);
    EXPECT_EQ(w.ai_players[0].waiting,
              (std::vector<std::pair<std::uint8_t, std::uint64_t>>{{WOODCUTTERHUT, 772}}));
    EXPECT_EQ(w.buildings.size(), 1u);
    // The next turn builds a tower instead.
    w.tick = 156;
    w.eco_turn(0);
    ASSERT_EQ(w.buildings.size(), 2u);
    EXPECT_EQ(w.buildings.back().kind, GUARDTOWERSMALL);
    // Once the time is up the kind is tried again (and fails again).
    w.tick = 772;
    w.eco_turn(0);
    EXPECT_EQ(w.ai_players[0].waiting,
              (std::vector<std::pair<std::uint8_t, std::uint64_t>>{{WOODCUTTERHUT, 1444}}));
}

TEST(AiStock, FreeGoodsOnOwnLandAndOutputPiles) {
    World w = land_world();
    w.add_stack(BOARD, 5, {20, 18}, 0);
    w.stacks.back().reserved = 2;
    w.add_stack(BOARD, 4, {20, 19}, 0);
    w.stacks.back().reserved = 6;      // more promised than lying: counts 0
    w.add_stack(BOARD, 8, {2, 2}, 0);  // off the player's land
    w.add_stack(BOARD, 8, {21, 19}, 1);
    w.add_stack(STONE, 8, {22, 19}, 0);
    const std::size_t mill = put_building(w, SAWMILL, {16, 16});
    w.buildings[mill].piles = {Pile{.good = BOARD, .input = true, .amount = 7},
                               Pile{.good = BOARD, .input = false, .amount = 6, .reserved = 1}};
    const std::size_t site = put_building(w, SAWMILL, {24, 16}, 0, false);
    w.buildings[site].piles = {Pile{.good = BOARD, .input = false, .amount = 6}};
    EXPECT_EQ(w.ai_stock(0, BOARD), 3u + 5u);
    EXPECT_EQ(w.ai_stock(0, STONE), 8u);
    EXPECT_EQ(w.ai_stock(1, BOARD), 0u);
}

// Only goods the carriers can fetch count: they keep to the player's land and walk round what blocks it, so
// a stack on a piece of it cut off from home, or in a pocket of the land joined to home that a ring of trees
// closes off (its gap nobody's land), or a building's output pile whose cell lies there, is out of their
// reach. Through a gap of own land they walk into the pocket. Home's door in a yard a ring of trees closes:
// the yard is home's land, however near the land beyond the trees lies.
TEST(AiStock, OnlyWhatTheCarriersCanFetchCounts) {
    enum class Where { Home, Island, ClosedPocket, OpenPocket, InYard, BeyondYard };
    struct Case {
        const char* what;
        bool pile;  // a finished sawmill's output pile, else a stack
        Where where;
        std::uint32_t counted;
    };
    const std::vector<Case> cases{
        {"a stack on the land joined to home", false, Where::Home, 5},
        {"a stack on a piece cut off from home", false, Where::Island, 0},
        {"a stack in a pocket closed off by trees", false, Where::ClosedPocket, 0},
        {"a stack in a pocket with a gap of own land", false, Where::OpenPocket, 5},
        {"an output pile on the land joined to home", true, Where::Home, 5},
        {"an output pile on a piece cut off from home", true, Where::Island, 0},
        {"an output pile in a pocket closed off by trees", true, Where::ClosedPocket, 0},
        {"a stack in home's yard", false, Where::InYard, 5},
        {"a stack beyond the trees round home's yard", false, Where::BeyondYard, 0},
    };
    const grid::Pos pocket{20, 26};
    // The yard: the cells within 4 of (20, 23); home (20, 20) lies in it, 3 from the trees north of it.
    const grid::Pos yard{20, 23};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = land_world();
        for (std::uint16_t y = 1; y <= 5; ++y)
            for (std::uint16_t x = 1; x <= 5; ++x)
                w.territory[w.grid.index(x, y)] = 0;
        if (c.where == Where::ClosedPocket || c.where == Where::OpenPocket)
            for (std::uint16_t y = 0; y < 40; ++y)
                for (std::uint16_t x = 0; x < 40; ++x) {
                    if (grid::distance(pocket, {x, y}) != 3) continue;
                    const std::size_t i = w.grid.index(x, y);
                    if (x == pocket.x && y == pocket.y - 3)
                        w.territory[i] = c.where == Where::OpenPocket ? 0 : NOBODY;
                    else
                        w.set_blocked(i, true);
                }
        if (c.where == Where::InYard || c.where == Where::BeyondYard)
            for (std::uint16_t y = 0; y < 40; ++y)
                for (std::uint16_t x = 0; x < 40; ++x)
                    if (grid::distance(yard, {x, y}) == 5) w.set_blocked(w.grid.index(x, y), true);
        ++w.territory_version;
        w.update_regions();
        grid::Pos at = c.where == Where::Island ? grid::Pos{3, 4} : pocket;
        if (c.where == Where::InYard) at = {20, 24};
        if (c.where == Where::BeyondYard) at = {20, 17};
        if (c.pile) {
            const std::size_t mill = put_building(w, SAWMILL, {at.x, static_cast<std::uint16_t>(at.y - 2)});
            w.buildings[mill].piles = {Pile{.cell = at, .good = BOARD, .input = false, .amount = 5}};
        } else {
            w.add_stack(BOARD, 5, at, 0);
        }
        EXPECT_EQ(w.ai_stock(0, BOARD), c.counted);
    }
}

// A castle whose door opens onto a pocket of land: the free cells there are closed in all round (by the
// castle, houses and sites), a stack lying on them. The carriers serve the land beyond, as they fetch from a
// pile inside the castle's ground: the player counts the stone lying there and not the pocket's, places a
// site within a few turns, and a spot given up as cut off is free again once nothing cuts it off.
TEST(AiEcoTurn, AHomeWhoseDoorOpensOntoAPocketStillPlaces) {
    const grid::Pos castle{20, 20}, door{20, 21};
    struct Case {
        const char* what;
        std::vector<grid::Pos> pocket;  // the free cells closed in; the stack lies on the last
    };
    const std::vector<Case> cases{
        {"the door blocked, its only free neighbour a pocket of one cell", {{21, 21}}},
        {"the door and a neighbour a pocket of two cells", {door, {21, 21}}},
        {"the door and its neighbours blocked, a pocket of one cell beyond", {{22, 21}}},
        {"the door blocked, its free neighbours two pockets of one cell", {{21, 21}, {19, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = land_world();
        add_free_units(w, 6);
        fill_stocks(w);
        put_building(w, CASTLE, castle);
        const auto in_pocket = [&](grid::Pos q) {
            return std::find(c.pocket.begin(), c.pocket.end(), q) != c.pocket.end();
        };
        std::vector<grid::Pos> closing{door};
        for (const grid::Pos at : c.pocket)
            w.grid.for_each_neighbour(at, [&](grid::Dir, grid::Pos q) { closing.push_back(q); });
        w.grid.for_each_neighbour(door, [&](grid::Dir, grid::Pos q) { closing.push_back(q); });
        for (const grid::Pos q : closing)
            if (!in_pocket(q)) w.set_blocked(w.grid.index(q), true);
        w.add_stack(STONE, 5, c.pocket.back(), 0);
        w.ai_players.resize(2);
        EXPECT_EQ(w.ai_stock(0, STONE), 8u);
        EXPECT_FALSE(
            qx::sim::ai::still_given_up(w, 0, GivenUp{GUARDTOWERSMALL, {20, 28}, GiveUpReason::CutOff}));
        const auto sites = [&] {
            return std::count_if(w.buildings.begin(), w.buildings.end(),
                                 [](const Building& b) { return b.player == 0 && !b.done; });
        };
        for (std::uint64_t turn = 0; turn < 3 && sites() == 0; ++turn) {
            w.tick = 100 + 56 * turn;
            w.eco_turn(0);
        }
        EXPECT_GT(sites(), 0);
        for (const Building& b : w.buildings) {
            if (!b.done) {
                EXPECT_FALSE(in_pocket(b.pos));
            }
        }
    }
}

TEST(AiTargets, CountsMatchingCellsOfOwnLandBelowTheRadius) {
    World w = land_world(40, 12);
    for (std::uint16_t x = 14; x <= 26; ++x)
        w.grid.object[w.grid.index(x, 20)] = STONE_BIG;
    const Search stone{Search::Stone, 0};
    EXPECT_EQ(w.ai_targets(0, {20, 20}, 4, stone, 40), 7u);  // 17..23
    EXPECT_EQ(w.ai_targets(0, {20, 20}, 4, stone, 5), 5u);   // stops at n
    EXPECT_EQ(w.ai_targets(0, {20, 20}, 20, stone, 40), 13u);
    EXPECT_EQ(w.ai_targets(1, {20, 20}, 20, stone, 40), 0u);
    EXPECT_EQ(w.ai_targets(0, {20, 20}, 0, stone, 40), 0u);
    // Fish in unowned water counts; on other land it does not.
    for (std::uint16_t x = 33; x <= 36; ++x) {
        w.grid.ground[w.grid.index(x, 20)] = 4;
        w.grid.resource[w.grid.index(x, 20)] = 0x05;
    }
    w.blocked.assign(w.blocked.size(), false);
    for (std::uint16_t x = 33; x <= 36; ++x)
        w.blocked[w.grid.index(x, 20)] = true;
    EXPECT_EQ(w.ai_targets(0, {30, 20}, 6, Search{Search::Resource, 0}, 40), 3u);  // 33..35
}

TEST(AiOreGoal, TheNearestRichUnownedCellOfEveryFourth) {
    World w = land_world(40, 3);
    const auto set = [&](std::uint16_t x, std::uint16_t y, std::uint8_t r) {
        w.grid.resource[w.grid.index(x, y)] = r;
    };
    set(21, 20, 0x19);  // owned
    set(28, 20, 0x19);  // every fourth cell: x % 4 == 0
    set(29, 20, 0x19);  // not examined
    set(12, 20, 0x13);  // too little
    set(12, 24, 0x24);  // another ore
    EXPECT_EQ(w.ai_ore_goal(1, {20, 20}), (grid::Pos{28, 20}));
    set(12, 20, 0x14);
    set(16, 12, 0x1F);  // as near as (12, 20) and (28, 20), an earlier row
    EXPECT_EQ(w.ai_ore_goal(1, {20, 20}), (grid::Pos{16, 12}));
    EXPECT_EQ(w.ai_ore_goal(2, {20, 20}), (grid::Pos{12, 24}));
    EXPECT_EQ(w.ai_ore_goal(3, {20, 20}), std::nullopt);
}

TEST(AiStoneGoal, TheNearestStoneOutOfTheCarriersReach) {
    World w = land_world(40, 5);
    const auto put = [&](std::uint16_t x, std::uint16_t y, std::uint8_t object) {
        w.grid.object[w.grid.index(x, y)] = object;
    };
    EXPECT_EQ(w.ai_stone_goal(0, {20, 20}), std::nullopt);
    put(22, 20, STONE_BIG);  // on land joined to home
    put(30, 20, STONE_SMALL);
    put(20, 34, ROCK);
    put(12, 20, TREE);
    EXPECT_EQ(w.ai_stone_goal(0, {20, 20}), (grid::Pos{30, 20}));
    put(20, 10, STONE_BIG);  // as near, an earlier row
    EXPECT_EQ(w.ai_stone_goal(0, {20, 20}), (grid::Pos{20, 10}));
    // Land changes hands as the territory code does it, with a new version.
    const auto own = [&](std::uint16_t x, std::uint16_t y, std::uint8_t owner) {
        w.territory[w.grid.index(x, y)] = owner;
        ++w.territory_version;
    };
    own(20, 10, 1);  // another player's
    EXPECT_EQ(w.ai_stone_goal(0, {20, 20}), (grid::Pos{30, 20}));
    // The player's own, but cut off from home: still a goal; joined to home, not.
    put(27, 20, STONE_SMALL);
    own(27, 20, 0);
    EXPECT_EQ(w.ai_stone_goal(0, {20, 20}), (grid::Pos{27, 20}));
    own(26, 20, 0);
    EXPECT_EQ(w.ai_stone_goal(0, {20, 20}), (grid::Pos{30, 20}));
}

TEST(AiLandPiece, OwnLandJoinedToTheCell) {
    World w = land_world(40, 5);
    // An island of the player's land and a strip of another's through the main land.
    for (std::uint16_t x = 30; x <= 33; ++x)
        w.territory[w.grid.index(x, 30)] = 0;
    const auto joined = [&](std::uint8_t p, grid::Pos from, grid::Pos cell) {
        const auto piece = w.ai_land_piece(p, from);
        return piece && w.ai_land_piece(p, cell) == piece;
    };
    EXPECT_TRUE(joined(0, {20, 20}, {24, 20}));
    EXPECT_FALSE(joined(0, {20, 20}, {31, 30}));
    EXPECT_FALSE(joined(0, {20, 20}, {2, 2}));
    EXPECT_TRUE(joined(0, {31, 30}, {33, 30}));
    EXPECT_EQ(w.ai_land_piece(1, {20, 20}), std::nullopt);
    EXPECT_EQ(w.ai_land_piece(0, {2, 2}), std::nullopt);
}

TEST(AiLandBox, TheBoundsOfThePlayersLand) {
    World w = land_world(40, 5);
    EXPECT_EQ(w.land_box(0), (LandBox{15, 15, 25, 25}));
    EXPECT_EQ(w.land_box(1), std::nullopt);
    w.territory[w.grid.index(39, 2)] = 1;
    EXPECT_EQ(w.land_box(1), (LandBox{39, 2, 39, 2}));
}

}  // namespace
}  // namespace qx::sim::testing::ai
