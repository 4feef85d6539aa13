#include <gtest/gtest.h>

#include <memory>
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
        w.rule_view = rules;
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
    std::vector<std::string> names = std::vector<std::string>(256);
    std::optional<std::string_view> building_name(std::uint8_t kind) const override {
        if (names[kind].empty()) return std::nullopt;
        return std::string_view(names[kind]);
    }
};

TEST(WaterVariants, FamiliesAreFoundByNameInLetterOrder) {
    auto rules = std::make_shared<NamedRules>();
    const std::string letters = "ABCDEFGH";
    for (std::size_t i = 0; i < 8; ++i) {
        rules->names[40 + i] = std::string("BUILDING_PORT") + letters[7 - i];  // reverse order of kinds
        rules->names[60 + i] = std::string("BUILDING_SHIPYARD") + letters[i];
    }
    rules->names[70] = "BUILDING_SHIPYARDA";  // a later duplicate does not win
    rules->names[80] = "BUILDING_PORTI";
    rules->names[81] = "BUILDING_SAWMILL";
    World w = sea(4);
    w.rule_view = rules;
    EXPECT_EQ(w.water_variants(42), (std::array<std::uint8_t, 8>{47, 46, 45, 44, 43, 42, 41, 40}));
    EXPECT_EQ(w.water_variants(70), (std::array<std::uint8_t, 8>{60, 61, 62, 63, 64, 65, 66, 67}));
    EXPECT_EQ(w.water_variants(80), std::nullopt);
    EXPECT_EQ(w.water_variants(81), std::nullopt);
    EXPECT_EQ(w.water_variants(1), std::nullopt);
    rules->names[45].clear();  // one letter missing: an ordinary building type
    EXPECT_EQ(w.water_variants(42), std::nullopt);
}

}  // namespace
