/*
 * Tests which cells a player sees now and which were explored before. update_fog turns units,
 * buildings, timed reveals and owned land into marks in two byte layers with one bit per player,
 * and leaves fog_version alone when nothing changed. Expected counts come from the spiral: a sight
 * of r covers its first N(r) = 3r(r + 1) entries, so 15 gives 720. Where a test adds such counts,
 * the discs lie apart from each other, so no cell is counted twice.
 */
#include <gtest/gtest.h>

#include "movement/walk_fixture.hpp"
#include "qx/sim/core/fog.hpp"

namespace qx::sim {
namespace {

using testing::ascii_world;

constexpr std::uint8_t FORT = 20, HOUSE = 21;

// The fort has a place for a soldier and the house has none. That is why the fort sees nothing
// until a soldier is inside, while the house sees as soon as it is done.
std::shared_ptr<testing::WalkRules> sight_rules() {
    auto r = std::make_shared<testing::WalkRules>();
    testing::fill_spiral(*r, 44);
    qx::sim::BuildingRule& fort = r->add_building(0, FORT);
    fort.sight = 20;
    fort.soldier_places = 1;
    r->add_building(0, HOUSE).sight = 10;
    return r;
}

// The default of 10 players is more than the eight bits of a layer byte can hold, which the test
// with player 9 needs.
World world(std::uint16_t size, std::size_t players = 10) {
    World w = ascii_world(std::vector<std::string>(size, std::string(size, '.')), sight_rules(), players);
    return w;
}

// Takes a mask, not a player number: player 0 is 1, player 2 is 4, player 3 is 8.
std::size_t bits(const std::vector<std::uint8_t>& layer, std::uint8_t bit) {
    return static_cast<std::size_t>(
        std::count_if(layer.begin(), layer.end(), [&](std::uint8_t b) { return (b & bit) != 0; }));
}

// The cells of the first n spiral entries around (x, y) that lie inside the map.
std::size_t disc_cells(const World& w, std::uint16_t x, std::uint16_t y, std::size_t n) {
    const auto s = std::span<const spiral::Step>(w.rules->territory_spiral);
    std::size_t k = 0;
    // The sum is made in signed 64 bits, so a step over the left or top edge gives a negative
    // number that contains can reject, not a wrapped one.
    for (std::size_t i = 0; i < n; ++i)
        if (w.grid.contains(std::int64_t{x} + s[i].dx, std::int64_t{y} + s[i].dy)) ++k;
    return k;
}

TEST(Fog, RowRunsMergeNeighbouringColumns) {
    // A run is {row, first column, last column}. Row -1 holds columns -1 and 0, so it becomes {-1,
    // -1, 0}.
    const std::vector<spiral::Step> ring1{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 0}, {-1, -1}, {0, -1}};
    EXPECT_EQ(fog::row_runs(ring1), (std::vector<fog::Run>{{-1, -1, 0}, {0, -1, 1}, {1, 0, 1}}));
    // Columns 0 and 1 join, but 3 starts a run of its own because 2 is missing. The steps need not
    // come sorted.
    const std::vector<spiral::Step> gap{{3, 0}, {0, 0}, {1, 0}};
    EXPECT_EQ(fog::row_runs(gap), (std::vector<fog::Run>{{0, 0, 1}, {0, 3, 3}}));
    EXPECT_TRUE(fog::row_runs({}).empty());
}

TEST(Fog, AUnitSeesItsDiscAndExploresSixRingsFurther) {
    World w = world(80);
    w.add_vesker(1, 0, 40, 40);
    w.update_fog();
    // N(15) = 720 and N(21) = 1386 spiral entries.
    EXPECT_EQ(bits(w.seen, 1), 720u);
    EXPECT_EQ(bits(w.explored, 1), 1386u);
    EXPECT_EQ(w.fog_version, 1u);
    w.update_fog();
    EXPECT_EQ(w.fog_version, 1u) << "nothing changed";

    // A thief sees 25; a second unit on the same cell adds nothing.
    World t = world(80);
    t.add_vesker(4, 0, 40, 40);
    t.add_vesker(4, 0, 40, 40);
    t.update_fog();
    EXPECT_EQ(bits(t.seen, 1), 1950u);
}

// Sources on one cell count once only when player and radius agree too; far corners of a large map stay
// apart.
TEST(Fog, SourcesAreKeptApartByPlayerCellAndRadius) {
    struct Source {
        std::uint8_t kind, player;
        Pos at;
    };
    struct Case {
        const char* what;
        std::vector<Source> sources;
        std::size_t seen_by_0, seen_by_1;
    };
    // The thief's 1950 cells already contain the carrier's 720 around the same centre, so the
    // first count is not 2670. The mirrored corners must give 2 x 720; treating them as one source
    // would give 720.
    const std::vector<Case> cases{
        {"thief and carrier on one cell", {{1, 0, {150, 150}}, {4, 0, {150, 150}}}, 1950, 0},
        {"two players on one cell", {{1, 0, {150, 150}}, {1, 1, {150, 150}}}, 720, 720},
        {"mirrored corners", {{1, 0, {280, 20}}, {1, 0, {20, 280}}}, 1440, 0},
        {"same row, far apart", {{1, 1, {20, 280}}, {1, 1, {280, 280}}}, 0, 1440},
    };
    for (const Case& c : cases) {
        World w = world(300);
        for (const Source& s : c.sources)
            w.add_vesker(s.kind, s.player, s.at.x, s.at.y);
        w.update_fog();
        EXPECT_EQ(bits(w.seen, 1), c.seen_by_0) << c.what;
        EXPECT_EQ(bits(w.seen, 2), c.seen_by_1) << c.what;
        for (const Source& s : c.sources)
            EXPECT_NE(w.seen[w.grid.index(s.at)] & (1u << s.player), 0u) << c.what;
    }
}

TEST(Fog, SourcesAtTheEdgeMarkOnlyCellsInsideTheMap) {
    World w = world(50);
    w.add_vesker(1, 2, 0, 0);
    w.add_vesker(1, 2, 49, 49);
    w.update_fog();
    // The two corners are 49 steps apart and each unit sees 15, so the discs share no cell and the
    // sum is exact.
    EXPECT_EQ(bits(w.seen, 4), disc_cells(w, 0, 0, 720) + disc_cells(w, 49, 49, 720));
    EXPECT_LT(bits(w.seen, 4), 2u * 720u);
    EXPECT_EQ(w.seen.size(), 2500u);
}

TEST(Fog, PlayersBeyondEightAreIgnoredAndOwnLandIsAlwaysSeen) {
    World w = world(40);
    w.add_vesker(1, 9, 20, 20);
    w.territory[w.grid.index(5, 5)] = 9;
    w.update_fog();
    EXPECT_TRUE(std::all_of(w.seen.begin(), w.seen.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(w.fog_version, 0u);
    // Land of player 3 marks just its own cell, with the bit 1 << 3 = 8.
    w.territory[w.grid.index(5, 5)] = 3;
    w.update_fog();
    EXPECT_EQ(w.seen[w.grid.index(5, 5)], 8);
    EXPECT_EQ(w.explored[w.grid.index(5, 5)], 8);
    EXPECT_EQ(bits(w.seen, 8), 1u);
}

TEST(Fog, BuildingsSeeWhenFinishedAndMilitaryOnesOnlyWhenManned) {
    World w = world(80);
    Building fort;
    fort.id = w.new_id();
    fort.kind = FORT;
    fort.pos = {20, 20};
    fort.done = true;
    w.buildings.push_back(fort);
    Building house = fort;
    house.id = w.new_id();
    house.kind = HOUSE;
    house.pos = {60, 60};
    house.done = false;
    w.buildings.push_back(house);
    w.update_fog();
    // The fort is finished but empty and the house is manned by nobody and unfinished, so neither
    // counts yet.
    EXPECT_EQ(bits(w.seen, 1), 0u);
    w.buildings[1].done = true;
    w.update_fog();
    EXPECT_EQ(bits(w.seen, 1), 330u);  // N(10)
    w.buildings[0].soldiers = {1};
    w.update_fog();
    // The centres are 40 steps apart and the sights are 20 and 10, so the counts add up.
    EXPECT_EQ(bits(w.seen, 1), 330u + 1260u);  // N(20)
}

TEST(Fog, RevealsCountUntilTheyExpire) {
    World w = world(100);
    w.tick = 10;
    // A reveal counts while its end tick is greater than the current one: at tick 10 the first
    // still shows and the second is over. Cell (10, 10) is 40 steps from the live reveal, beyond
    // its reach of 35.
    w.reveals.emplace_back(11, Pos{50, 50}, 1);
    w.reveals.emplace_back(10, Pos{10, 10}, 1);
    w.update_fog();
    EXPECT_EQ(bits(w.seen, 2), 3780u);  // N(35)
    EXPECT_EQ(w.seen[w.grid.index(10, 10)], 0);
}

TEST(Fog, ResetLeavesTheCurrentDiscsAndOwnLand) {
    World w = world(100);
    w.add_vesker(1, 0, 25, 25);
    w.update_fog();
    w.veskers[0].pos = {75, 75};
    w.update_fog();
    // Explored keeps the disc around the old place, while seen follows the unit.
    EXPECT_EQ(bits(w.explored, 1), 2u * 1386u);
    EXPECT_EQ(bits(w.seen, 1), 720u);
    // Changed after the last update, so the reset has to read the land anew to mark this cell.
    w.territory[w.grid.index(0, 99)] = 0;
    w.reset_fog();
    EXPECT_EQ(bits(w.explored, 1), 1386u + 1u);
    EXPECT_EQ(w.explored[w.grid.index(25, 25)], 0);
    EXPECT_EQ(w.explored[w.grid.index(0, 99)], 1);
}

TEST(Fog, AfterTheGameEveryoneSeesEverything) {
    World w = world(20);
    w.game_over = true;
    w.update_fog();
    EXPECT_TRUE(std::all_of(w.seen.begin(), w.seen.end(), [](std::uint8_t b) { return b == 255; }));
    EXPECT_TRUE(std::all_of(w.explored.begin(), w.explored.end(), [](std::uint8_t b) { return b == 255; }));
}

}  // namespace
}  // namespace qx::sim
