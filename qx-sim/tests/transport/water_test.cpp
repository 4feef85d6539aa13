#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;

// A world drawn from rows of characters: '.' land, '~' water, '#' unwalkable land (ground 80).
World drawn(const std::vector<std::string>& rows) {
    World w = qx::testkit::sim_world(static_cast<std::uint16_t>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            w.grid.ground[y * rows.size() + x] = c == '~' ? 4 : c == '#' ? 80 : 20;
        }
    return w;
}

World sea(std::uint16_t size) {
    return drawn(std::vector<std::string>(size, std::string(size, '~')));
}

std::uint16_t at(const std::vector<std::uint16_t>& info, const World& w, std::uint16_t x, std::uint16_t y) {
    return info[w.grid.index(x, y)];
}

TEST(WaterInfo, MapWithoutWaterIsAllZero) {
    const World w = drawn(std::vector<std::string>(8, std::string(8, '.')));
    const auto info = w.compute_water_info();
    EXPECT_EQ(info, std::vector<std::uint16_t>(64, 0));
}

TEST(WaterInfo, CoastReachesFourCellsFromLand) {
    // Land in column 0 of a 20 x 20 sea: along the middle row the water at distance 1..4 is coastal, 5 on
    // open.
    World w = sea(20);
    for (std::uint16_t y = 0; y < 20; ++y)
        w.grid.ground[w.grid.index(0, y)] = 20;
    const auto info = w.compute_water_info();
    EXPECT_EQ(at(info, w, 0, 10), 0);
    for (std::uint16_t x = 1; x <= 4; ++x)
        EXPECT_EQ(at(info, w, x, 10) & 0xC100, 0xC100) << x;
    // Within 4 of walkable land and of open water: the landing kind of coast.
    EXPECT_EQ(at(info, w, 2, 10), 0xC500);
    EXPECT_EQ(at(info, w, 5, 10), 0xC000);
    EXPECT_EQ(at(info, w, 12, 10), 0xC000);
}

TEST(WaterInfo, CoastNextToUnwalkableLandOnlyIsPlainCoastal) {
    // Unwalkable land everywhere around a lake: coastal, but no walkable land to land on.
    std::vector<std::string> rows(12, std::string(12, '#'));
    for (std::size_t y = 3; y < 9; ++y)
        rows[y].replace(3, 6, "~~~~~~");
    const World w = drawn(rows);
    const auto info = w.compute_water_info();
    EXPECT_EQ(at(info, w, 5, 5), 0xC100);
}

TEST(WaterInfo, ObjectsAndCoresObstructWater) {
    struct Case {
        std::uint8_t radius;
        std::uint16_t expected_neighbour;
    };
    for (const Case c : {Case{1, 0xC100}, Case{2, 0xC300}}) {
        World w = sea(30);
        auto rules = std::make_shared<qx::testkit::SimRules>();
        rules->blocking = {0, 0, c.radius};
        w.rules = rules;
        w.grid.object[w.grid.index(15, 15)] = 2;
        const auto info = w.compute_water_info();
        EXPECT_EQ(at(info, w, 15, 15), 0xC300);
        EXPECT_EQ(at(info, w, 16, 15), c.expected_neighbour) << int{c.radius};
        EXPECT_EQ(at(info, w, 15, 25), 0xC000);
    }
    World w = sea(30);
    w.core[w.grid.index(3, 20)] = true;
    const auto info = w.compute_water_info();
    EXPECT_EQ(at(info, w, 3, 20), 0xC300);
}

// Building names for the coast variants.
struct NamedRules : qx::testkit::SimRules {
    NamedRules() { building_names.resize(256); }
};

TEST(WaterVariants, FamiliesAreFoundByNameInLetterOrder) {
    auto rules = std::make_shared<NamedRules>();
    const std::string letters = "ABCDEFGH";
    for (std::size_t i = 0; i < 8; ++i) {
        rules->building_names[40 + i] =
            std::string("BUILDING_PORT") + letters[7 - i];  // reverse order of kinds
        rules->building_names[60 + i] = std::string("BUILDING_SHIPYARD") + letters[i];
    }
    rules->building_names[70] = "BUILDING_SHIPYARDA";  // a later duplicate does not win
    rules->building_names[80] = "BUILDING_PORTI";
    rules->building_names[81] = "BUILDING_SAWMILL";
    World w = sea(4);
    w.rules = rules;
    EXPECT_EQ(w.water_variants(42), (std::array<std::uint8_t, 8>{47, 46, 45, 44, 43, 42, 41, 40}));
    EXPECT_EQ(w.water_variants(70), (std::array<std::uint8_t, 8>{60, 61, 62, 63, 64, 65, 66, 67}));
    EXPECT_EQ(w.water_variants(80), std::nullopt);
    EXPECT_EQ(w.water_variants(81), std::nullopt);
    EXPECT_EQ(w.water_variants(1), std::nullopt);
    rules->building_names[45].clear();  // one letter missing: an ordinary building type
    EXPECT_EQ(w.water_variants(42), std::nullopt);
}

// Coast rules on top of the names: per (race, kind) the water point and the three water lists.
struct CoastRule {
    std::optional<qx::sim::grid::Offset> point;
    std::vector<qx::sim::grid::Offset> shore, water, open;
};

struct CoastRules : NamedRules {
    // A port letter (0 = A) with a one-cell footprint and the given lists.
    void port(std::size_t letter, CoastRule rule, std::vector<grid::Offset> footprint = {{0, 0}}) {
        const auto kind = static_cast<std::uint8_t>(PORT + letter);
        BuildingRule& b = add_building(0, kind);
        b.footprint = std::move(footprint);
        b.water_point = rule.point;
        b.shore = std::move(rule.shore);
        b.water_list = std::move(rule.water);
        b.open_water = std::move(rule.open);
    }

    static constexpr std::uint8_t PORT = 40;
};

// Facing east from column 8: shore 9 (land), 10 and 11 (coastal water) gives a count of 2; the water list
// is coastal water, the open water and the water point lie in column 14, the first open column.
CoastRule east_port() {
    return {grid::Offset{6, 0}, {{1, 0}, {2, 0}, {3, 0}}, {{3, 0}, {4, 0}}, {{6, 0}}};
}

// Land in columns 0 to 9, water from column 10 on: coastal to column 13, open from 14. Player 0 owns the
// land of rows 0 to `rows_owned` - 1; ports A to H are kinds 40 to 47, only letters given rules fit.
World coast(std::shared_ptr<CoastRules> rules, std::uint16_t rows_owned = 32) {
    std::vector<std::string> rows(32, std::string(10, '.') + std::string(22, '~'));
    World w = drawn(rows);
    const std::string letters = "ABCDEFGH";
    for (std::size_t i = 0; i < 8; ++i)
        rules->building_names[CoastRules::PORT + i] = std::string("BUILDING_PORT") + letters[i];
    w.rules = rules;
    for (std::uint16_t y = 0; y < rows_owned; ++y)
        for (std::uint16_t x = 0; x < 32; ++x)
            w.territory[w.grid.index(x, y)] = 0;
    w.water_info = w.compute_water_info();
    return w;
}

std::shared_ptr<CoastRules> port_a() {
    auto rules = std::make_shared<CoastRules>();
    rules->port(0, east_port());
    return rules;
}

constexpr std::array<std::uint8_t, 8> PORTS{40, 41, 42, 43, 44, 45, 46, 47};

TEST(WaterFit, CountsShoreWaterWhenEveryListFits) {
    const World base = coast(port_a());
    // Four cells out, land and open water are both in reach: the landing kind of coast.
    ASSERT_EQ(at(base.water_info, base, 13, 10), 0xC500);
    ASSERT_EQ(at(base.water_info, base, 14, 10), 0xC000);
    EXPECT_EQ(base.water_fit(0, 40, 8, 10, {}), 2u);
    // One column inland the open-water cell is coastal.
    EXPECT_EQ(base.water_fit(0, 40, 7, 10, {}), std::nullopt);
    // The outermost rows never qualify.
    EXPECT_EQ(base.water_fit(0, 40, 8, 0, {}), std::nullopt);
    EXPECT_EQ(base.water_fit(0, 40, 8, 31, {}), std::nullopt);
    EXPECT_EQ(base.water_fit(0, 40, 8, 1, {}), 2u);
    EXPECT_EQ(base.water_fit(0, 40, 8, 30, {}), 2u);
    // A kind without a water point never fits.
    EXPECT_EQ(base.water_fit(0, 41, 8, 10, {}), std::nullopt);

    struct Case {
        const char* name;
        std::function<void(World&)> change;
        std::optional<std::uint32_t> expected;
    };
    const auto i = [&](std::uint16_t x) { return base.grid.index(x, 10); };
    const std::vector<Case> cases{
        {"shore land blocked", [&](World& w) { w.blocked[i(9)] = true; }, std::nullopt},
        {"shore land with no-build", [&](World& w) { w.no_build[i(9)] = 1; }, std::nullopt},
        {"shore land of class 2", [&](World& w) { w.grid.ground[i(9)] = 40; }, std::nullopt},
        {"shore land on the beach", [&](World& w) { w.grid.ground[i(9)] = 50; }, 2u},
        {"shore water under a footprint", [&](World& w) { w.footprint[i(10)] = true; }, std::nullopt},
        {"shore water obstructed", [&](World& w) { w.water_info[i(10)] = 0xC300; }, std::nullopt},
        {"water list obstructed", [&](World& w) { w.water_info[i(12)] = 0xC300; }, std::nullopt},
        {"water list on land", [&](World& w) { w.water_info[i(12)] = 0; }, std::nullopt},
        {"water list under a footprint", [&](World& w) { w.footprint[i(12)] = true; }, std::nullopt},
        {"open water coastal", [&](World& w) { w.water_info[i(14)] = 0xC100; }, std::nullopt},
        {"water point obstructed", [&](World& w) { w.water_info[i(14)] = 0xC300; }, std::nullopt},
    };
    for (const Case& c : cases) {
        World w = base;
        c.change(w);
        EXPECT_EQ(w.water_fit(0, 40, 8, 10, {}), c.expected) << c.name;
    }
    // Taken cells may be shared by water lists but not by open water.
    const std::vector<std::size_t> taken_water_list{i(11), i(12)};
    const std::vector<std::size_t> taken_open{i(12), i(14)};
    EXPECT_EQ(base.water_fit(0, 40, 8, 10, taken_water_list), 2u);
    EXPECT_EQ(base.water_fit(0, 40, 8, 10, taken_open), std::nullopt);
}

TEST(BestVariant, TheLargestCountWinsAndEqualCountsKeepTheEarlierLetter) {
    struct Case {
        const char* name;
        std::function<void(CoastRules&)> rules;
        std::optional<std::size_t> expected;
    };
    const std::vector<Case> cases{
        {"equal counts", [](CoastRules& r) { r.port(1, east_port()); }, 0},
        {"equal counts, later letters",
         [](CoastRules& r) {
             r.buildings.clear();
             r.port(3, east_port());
             r.port(6, east_port());
         },
         3},
        {"more shore water",
         [](CoastRules& r) {
             CoastRule b = east_port();
             b.shore = {{2, 0}, {3, 0}, {4, 0}};
             r.port(1, b);
         },
         1},
        {"more shore water but the land check fails",
         [](CoastRules& r) {
             CoastRule b = east_port();
             b.shore = {{2, 0}, {3, 0}, {4, 0}};
             r.port(1, b, {{0, 0}, {0, 1}});
         },
         0},
        {"the first fails its land check",
         [](CoastRules& r) {
             r.port(0, east_port(), {{0, 0}, {0, 1}});
             r.port(1, east_port());
         },
         1},
        {"no shore water counts for nothing",
         [](CoastRules& r) {
             CoastRule a = east_port();
             a.shore = {{1, 0}};
             r.port(0, a);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        auto rules = port_a();
        c.rules(*rules);
        World w = coast(rules);
        w.blocked[w.grid.index(8, 11)] = true;
        EXPECT_EQ(w.best_variant(0, PORTS, 8, 10, {}, false, 0), c.expected) << c.name;
    }
    // Strict asks about one letter only.
    auto rules = port_a();
    rules->port(1, east_port());
    const World w = coast(rules);
    EXPECT_EQ(w.best_variant(0, PORTS, 8, 10, {}, true, 1), 1u);
    EXPECT_EQ(w.best_variant(0, PORTS, 8, 10, {}, true, 2), std::nullopt);
}

TEST(BestVariant, ThePositionMustBeFreeOwnedAndOnLandOrAClearBeach) {
    const World base = coast(port_a());
    const auto i = [&](std::uint16_t x, std::uint16_t y) { return base.grid.index(x, y); };
    struct Case {
        const char* name;
        std::function<void(World&)> change;
        bool fits;
    };
    const std::vector<Case> cases{
        {"as it is", [](World&) {}, true},
        {"blocked", [&](World& w) { w.blocked[i(8, 10)] = true; }, false},
        {"under a footprint", [&](World& w) { w.footprint[i(8, 10)] = true; }, false},
        {"no-build", [&](World& w) { w.no_build[i(8, 10)] = 2; }, false},
        {"foreign", [&](World& w) { w.territory[i(8, 10)] = 1; }, false},
        {"class 2 ground", [&](World& w) { w.grid.ground[i(8, 10)] = 40; }, false},
        {"a beach", [&](World& w) { w.grid.ground[i(8, 10)] = 50; }, true},
        {"a beach with a neighbour under a footprint",
         [&](World& w) {
             w.grid.ground[i(8, 10)] = 50;
             w.footprint[i(7, 9)] = true;
         },
         false},
        {"a beach with a neighbour with no-build",
         [&](World& w) {
             w.grid.ground[i(8, 10)] = 50;
             w.no_build[i(8, 11)] = 1;
         },
         false},
    };
    for (const Case& c : cases) {
        World w = base;
        c.change(w);
        EXPECT_EQ(w.best_variant(0, PORTS, 8, 10, {}, false, 0).has_value(), c.fits) << c.name;
    }
    EXPECT_EQ(base.best_variant(3, PORTS, 8, 10, {}, false, 0), std::nullopt);
    EXPECT_EQ(base.best_variant(0, PORTS, 32, 10, {}, false, 0), std::nullopt);
    EXPECT_EQ(base.best_variant(0, PORTS, 65535, 65535, {}, false, 0), std::nullopt);
}

TEST(WaterVariantWith, RefusedWhenANeighbourOnTheVariantsSideCouldHoldIt) {
    // Rows 0 to 10 owned: along the straight coast each position's southern neighbour holds letter A too,
    // except in the last owned row.
    {
        const World w = coast(port_a(), 11);
        EXPECT_EQ(w.water_variant_with(0, PORTS, 8, 10, {}), 40);
        EXPECT_EQ(w.water_variant_with(0, PORTS, 8, 9, {}), std::nullopt);
        EXPECT_EQ(w.water_variant_with(0, PORTS, 8, 3, {}), std::nullopt);
    }
    // The same shape as letter B looks west and north-west instead, where it never fits.
    {
        auto rules = std::make_shared<CoastRules>();
        rules->port(1, east_port());
        const World w = coast(rules, 11);
        EXPECT_EQ(w.water_variant_with(0, PORTS, 8, 9, {}), 41);
        EXPECT_EQ(w.water_variant_with(0, PORTS, 8, 3, {}), 41);
    }
    // A shape that also fits one column inland: the second neighbour (west of A) refuses column 8.
    {
        auto rules = std::make_shared<CoastRules>();
        rules->port(0, {grid::Offset{7, 0}, {{2, 0}, {3, 0}}, {{4, 0}}, {{7, 0}}});
        const World w = coast(rules, 11);
        ASSERT_EQ(w.best_variant(0, PORTS, 7, 10, {}, true, 0), 0u);
        EXPECT_EQ(w.water_variant_with(0, PORTS, 8, 10, {}), std::nullopt);
        EXPECT_EQ(w.water_variant_with(0, PORTS, 7, 10, {}), 40);
    }
}

TEST(WaterVariant, TakenWaterComesFromEveryBuildingWithARule) {
    World w = coast(port_a());
    const auto add = [&](std::uint8_t kind, std::uint8_t race, Pos at) {
        Building b;
        b.id = w.new_id();
        b.kind = kind;
        b.race = race;
        b.pos = at;
        w.buildings.push_back(b);
    };
    EXPECT_TRUE(w.taken_water().empty());
    add(40, 0, {20, 10});  // shore 21..23, water 23..24
    add(40, 0, {19, 10});  // overlapping: shore 20..22, water 22..23
    add(40, 0, {29, 3});   // only the shore cells 30 and 31 lie inside the map
    add(41, 0, {5, 5});    // no rule
    add(40, 1, {5, 6});    // no rule for that race
    const auto i = [&](std::uint16_t x, std::uint16_t y) { return w.grid.index(x, y); };
    EXPECT_EQ(w.taken_water(), (std::vector<std::size_t>{i(30, 3), i(31, 3), i(20, 10), i(21, 10), i(22, 10),
                                                         i(23, 10), i(24, 10)}));
}

TEST(WaterVariant, TwoPortsCannotShareOpenWater) {
    World w = coast(port_a(), 11);
    ASSERT_EQ(w.water_variant(0, 43, 8, 10), 40);
    const auto add = [&](Pos at) {
        Building b;
        b.id = w.new_id();
        b.kind = 40;
        b.pos = at;
        w.buildings.push_back(b);
    };
    // A port whose lists end at column 13 leaves the open water of (8, 10) free...
    add({9, 10});
    EXPECT_EQ(w.water_variant(0, 43, 8, 10), 40);
    // ... one whose shore reaches column 14 takes it.
    add({11, 10});
    EXPECT_EQ(w.water_variant(0, 43, 8, 10), std::nullopt);
    EXPECT_EQ(w.place_kind(0, 43, 8, 10),
              (std::expected<std::uint8_t, PlaceError>(std::unexpected(place_error::Ground{8, 10}))));
    // Ordinary kinds have no variants.
    EXPECT_EQ(w.water_variant(0, 3, 8, 10), std::nullopt);
}

TEST(WaterVariant, CheckPlaceAndPlaceKindUseTheChosenVariant) {
    const World w = coast(port_a(), 11);
    using Kind = std::expected<std::uint8_t, PlaceError>;
    using Cells = std::expected<std::vector<Pos>, PlaceError>;
    // Any letter of the family is placed as the letter that fits.
    EXPECT_EQ(w.place_kind(0, 45, 8, 10), Kind(40));
    EXPECT_EQ(w.check_place(0, 45, 8, 10), Cells(std::vector<Pos>{{8, 10}}));
    EXPECT_EQ(w.check_place(0, 45, 8, 9), Cells(std::unexpected(place_error::Ground{8, 9})));
    EXPECT_EQ(w.place_kind(0, 40, 3, 10), Kind(std::unexpected(place_error::Ground{3, 10})));
}

TEST(WaterVariant, AMapWithoutWaterRefusesPortsAtThePosition) {
    auto rules = port_a();
    World w = coast(rules);
    w.grid.ground.assign(w.grid.cells(), 20);
    w.water_info = w.compute_water_info();
    ASSERT_EQ(w.water_info, std::vector<std::uint16_t>(w.grid.cells(), 0));
    using Kind = std::expected<std::uint8_t, PlaceError>;
    using Cells = std::expected<std::vector<Pos>, PlaceError>;
    for (const Pos p : {Pos{8, 10}, Pos{0, 0}, Pos{31, 31}}) {
        for (std::uint8_t kind = 40; kind < 48; ++kind) {
            EXPECT_EQ(w.place_kind(0, kind, p.x, p.y), Kind(std::unexpected(place_error::Ground{p.x, p.y})));
            EXPECT_EQ(w.check_place(0, kind, p.x, p.y),
                      Cells(std::unexpected(place_error::Ground{p.x, p.y})));
        }
    }
    // Without any water information at all the answer is the same.
    w.water_info.clear();
    EXPECT_EQ(w.check_place(0, 40, 8, 10), Cells(std::unexpected(place_error::Ground{8, 10})));
    // An ordinary kind placed at the same spot is only checked on land.
    rules->add_building(0, 3).footprint = {{0, 0}};
    EXPECT_EQ(w.check_place(0, 3, 8, 10), Cells(std::vector<Pos>{{8, 10}}));
}

// ---- the water map of ships ----

TEST(WaterMap, ShipsKeepThreeCellsFromEveryShoreButNotFromTheMapEdge) {
    // Land in columns 0..4 of a 20 x 20 sea.
    std::vector<std::string> rows(20, std::string(20, '~'));
    for (std::string& r : rows)
        r.replace(0, 5, ".....");
    World w = drawn(rows);
    w.water();
    for (std::uint16_t x = 0; x < 20; ++x)
        EXPECT_EQ(w.ship_blocked[w.grid.index(x, 10)], x < 7) << x;
    EXPECT_FALSE(w.ship_blocked[w.grid.index(19, 0)]) << "the edge of the map is no shore";
    EXPECT_EQ(w.water_region(19, 19), 1u);
}

TEST(WaterMap, LakeWithinTwoOfLandHasNoNavigableCell) {
    // A 4 x 4 lake: every cell lies within 2 of land. A 5 x 5 lake has one navigable cell, its centre.
    for (const int side : {4, 5}) {
        std::vector<std::string> rows(30, std::string(30, '.'));
        for (int y = 10; y < 10 + side; ++y)
            rows[std::size_t(y)].replace(10, std::size_t(side), std::string(std::size_t(side), '~'));
        World w = drawn(rows);
        w.water();
        const auto navigable = std::count(w.ship_blocked.begin(), w.ship_blocked.end(), false);
        EXPECT_EQ(navigable, side == 4 ? 0 : 1) << side;
        EXPECT_EQ(w.water_region(11, 11), side == 4 ? 0u : 1u) << side;
        EXPECT_EQ(w.nearest_water(11, 11), side == 4 ? std::nullopt : std::optional<Pos>(Pos{12, 12}));
    }
}

TEST(WaterMap, SeasAreNumberedInCellOrderFromOne) {
    // A land strip parts two seas; a third, small sea lies in the land at the bottom right.
    std::vector<std::string> rows(40, std::string(40, '~'));
    for (std::string& r : rows)
        r.replace(18, 4, "....");
    for (std::size_t y = 30; y < 40; ++y)
        rows[y].replace(18, 22, std::string(22, '.'));
    for (std::size_t y = 32; y < 37; ++y)
        rows[y].replace(30, 5, "~~~~~");
    World w = drawn(rows);
    EXPECT_EQ(w.water_region(0, 0), 1u);
    EXPECT_EQ(w.water_region(39, 0), 2u);
    EXPECT_EQ(w.water_region(32, 34), 3u);
    EXPECT_EQ(w.water_region(5, 39), 1u);
    EXPECT_EQ(w.water_regions[w.grid.index(20, 5)], 0u) << "land";
    for (std::size_t i = 0; i < w.grid.cells(); ++i)
        EXPECT_EQ(w.water_regions[i] == 0, bool(w.ship_blocked[i])) << i;
}

TEST(WaterMap, NearestWaterTiesByDistanceThenRowThenColumn) {
    // Land with 5 x 5 pools: each has exactly one navigable cell, its centre.
    struct Case {
        std::vector<Pos> pools;
        std::int32_t x, y;
        std::optional<Pos> expected;
    };
    const Case cases[] = {
        {{{20, 26}, {26, 20}}, 20, 20, Pos{26, 20}},  // both 6 away: the smaller row
        {{{26, 20}, {14, 20}}, 20, 20, Pos{14, 20}},  // same row: the smaller column
        {{{26, 26}, {20, 25}}, 20, 20, Pos{20, 25}},  // 5 before 6
        {{{14, 26}, {26, 20}}, 20, 20, Pos{26, 20}},  // (-6, +6) is 12 away
        {{{20, 37}}, 20, 20, std::nullopt},           // 17 away
        {{{20, 36}}, 20, 20, Pos{20, 36}},            // 16 away
        {{{3, 3}}, -10, -10, Pos{3, 3}},              // a probe off the map
        {{{3, 3}}, -14, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows(40, std::string(40, '.'));
        for (const Pos p : c.pools)
            for (int y = p.y - 2; y <= p.y + 2; ++y)
                rows[std::size_t(y)].replace(std::size_t(p.x - 2), 5, "~~~~~");
        World w = drawn(rows);
        EXPECT_EQ(w.nearest_water(c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

TEST(WaterMap, MadeOncePerGameAndAgainForAHalfLoadedSave) {
    World w = sea(20);
    w.water();
    const auto regions = w.water_regions;
    w.grid.ground.assign(w.grid.cells(), 20);
    w.water();
    EXPECT_EQ(w.water_regions, regions) << "not made again";
    w.ship_blocked.clear();
    w.water();
    EXPECT_EQ(w.ship_blocked, std::vector<bool>(400, true)) << "a missing layer makes both again";
    EXPECT_EQ(w.water_regions, std::vector<std::uint32_t>(400, 0));
}

}  // namespace
