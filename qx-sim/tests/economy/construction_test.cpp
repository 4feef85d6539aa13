#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "economy/economy_fixture.hpp"

namespace qx::sim {
namespace {

using testing::economy_world;
using testing::open_map;

constexpr std::uint8_t CARRIER = 1, FREE = 3, BUILDER = 5, DIGGER = 6;
constexpr std::uint8_t HOUSE = 7, LEVEL = 8, ROW = 9;
constexpr std::uint8_t BOARD = 10, STONE = 11, GOLD = 12;

// A house of 4 boards and 3 stone on a 3 x 3 levelling square with its core at the position and its one
// builder slot beside the material cells; a one-cell type levelled over 4 cells of its row; a type whose
// levelling offsets the tests set.
struct SiteRules : testing::EconomyRules {
    SiteRules() {
        builder_kind = BUILDER;
        digger_kind = DIGGER;
        material_goods = {BOARD, STONE, GOLD};
        BuildingRule& house = add_building(0, HOUSE);
        house.footprint = {{0, 0}, {1, 0}, {0, -1}};
        house.core = {{0, 0}};
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                house.levelling.push_back({dx, dy});
        house.materials = {4, 3, 0};
        house.builder_slots = {{.dx = 2, .dy = 1, .kind = 1}};
        house.hit_points = 40;
        BuildingRule& level = add_building(0, LEVEL);
        level.footprint = {{0, 0}};
        level.levelling = {{-1, 0}, {0, 0}, {1, 0}, {2, 0}};
        add_building(0, ROW).footprint = {{0, 0}};
    }
};

std::shared_ptr<SiteRules> site_rules() {
    return std::make_shared<SiteRules>();
}

World flat_world(std::uint16_t size, std::uint8_t height, std::shared_ptr<SiteRules> rules = site_rules()) {
    World w = economy_world(open_map(size), std::move(rules));
    std::fill(w.grid.height.begin(), w.grid.height.end(), height);
    return w;
}

void set_height(World& w, std::uint16_t x, std::uint16_t y, std::uint8_t h) {
    w.grid.height[w.grid.index(x, y)] = h;
}

TEST(PlanSite, DigLeftAndMaxDiggersFromTheHeightDifference) {
    struct Case {
        std::array<std::uint8_t, 4> heights;  // the four levelling cells; the mean rounds to 100
        std::uint32_t dig_left;
        std::uint8_t max_diggers;
    };
    const Case cases[] = {
        {{100, 100, 100, 100}, 0, 0}, {{99, 100, 100, 100}, 0, 0},  // a difference of 1 is left alone
        {{92, 100, 100, 107}, 15, 1}, {{92, 100, 100, 108}, 16, 2},
        {{80, 100, 100, 120}, 40, 2}, {{25, 25, 175, 175}, 300, 8},
    };
    for (const Case& c : cases) {
        World w = flat_world(24, 100);
        for (std::uint16_t i = 0; i < 4; ++i)
            set_height(w, static_cast<std::uint16_t>(9 + i), 10, c.heights[i]);
        const auto id = w.place_building_on(0, LEVEL, 10, 10, true);
        ASSERT_TRUE(id);
        const Site& s = *w.building(*id)->site;
        EXPECT_EQ(s.dig_left, c.dig_left) << int{c.heights[0]};
        EXPECT_EQ(s.max_diggers, c.max_diggers) << int{c.heights[0]};
        EXPECT_EQ(s.plan.size(), 961u);
    }
}

// Random ground under random levelling cells: every planned entry keeps the slope limits with its rows
// above and below (their plan value, or the ground where none), and the window's fixed border is never
// changed.
TEST(PlanSite, PlannedHeightsKeepTheSlopeLimitsAndFixedEntriesStay) {
    std::mt19937 gen(29);
    for (int round = 0; round < 40; ++round) {
        World w = flat_world(40, 60);
        // Close enough that no two fixed border entries ask for heights that exclude each other.
        std::uniform_int_distribution<int> height(50, 58);
        for (std::uint8_t& h : w.grid.height)
            h = static_cast<std::uint8_t>(height(gen));
        auto rules = site_rules();
        std::uniform_int_distribution<int> off(-4, 4);
        std::set<std::pair<int, int>> cells{{0, 0}};
        for (int k = 0; k < 12; ++k)
            cells.insert({off(gen), off(gen)});
        for (const auto& [dx, dy] : cells)
            rules->add_building(0, ROW).levelling.push_back({dx, dy});
        w.rules = rules;
        const auto [plan, dig_left] = w.plan_site(0, ROW, 20, 20);
        ASSERT_EQ(plan.size(), 961u);
        const auto height_at = [&](int r, int c) {
            const std::size_t i = static_cast<std::size_t>(r * 31 + c);
            return plan[i] != 0 ? int{plan[i]}
                                : int{w.grid.height[w.grid.index(static_cast<std::uint16_t>(5 + c),
                                                                 static_cast<std::uint16_t>(5 + r))]};
        };
        std::uint32_t sum = 0;
        for (int r = 0; r < 31; ++r)
            for (int c = 0; c < 31; ++c) {
                const std::uint8_t p = plan[static_cast<std::size_t>(r * 31 + c)];
                const bool border = r == 0 || c == 0 || r == 30 || c == 30;
                if (border) {
                    EXPECT_EQ(p, 0) << r << "," << c;
                }
                if (p == 0) continue;
                sum += static_cast<std::uint32_t>(
                    std::abs(int{p} - w.grid.height[w.grid.index(static_cast<std::uint16_t>(5 + c),
                                                                 static_cast<std::uint16_t>(5 + r))]));
                for (const auto& [dc, dr, above] :
                     {std::tuple{-1, -1, true}, {0, -1, true}, {1, 1, false}, {0, 1, false}}) {
                    const int nr = r + dr, nc = c + dc;
                    const bool fixed = nr <= 0 || nc <= 0 || nr >= 30 || nc >= 30;
                    if (fixed) continue;
                    const int v = height_at(nr, nc);
                    const int low = above ? p - 5 : p - 7, high = above ? p + 7 : p + 5;
                    EXPECT_TRUE(v >= low && v <= high) << "round " << round << " at " << r << "," << c;
                }
            }
        EXPECT_EQ(dig_left, sum);
    }
}

// Rows alternating between the lowest and highest heights under two levelling cells: every row of the
// window breaks the slope limits, the fixed border disagrees with the propagated heights, and the
// propagation stops at its bound; the plan is the same on every run.
TEST(PlanSite, AWorstCaseWindowEndsAndIsDeterministic) {
    World w = flat_world(40, 1);
    for (std::uint16_t y = 0; y < 40; ++y)
        for (std::uint16_t x = 0; x < 40; ++x)
            set_height(w, x, y, y % 2 == 0 ? 1 : 255);
    auto rules = site_rules();
    rules->add_building(0, ROW).levelling = {{0, 0}, {0, 1}};
    w.rules = rules;
    const auto first = w.plan_site(0, ROW, 20, 20);
    EXPECT_GT(first.second, 0u);
    EXPECT_EQ(w.plan_site(0, ROW, 20, 20), first);
}

TEST(Leveling, EffortPointsAndCellsOfTheLevellingQueries) {
    World w = flat_world(24, 100);
    set_height(w, 9, 10, 92);
    set_height(w, 12, 10, 108);
    const std::vector<grid::Offset> offsets{{-1, 0}, {0, 0}, {1, 0}, {2, 0}};
    const auto [cells, target] = w.plan_leveling(offsets, 10, 10);
    EXPECT_EQ(target, 100);
    EXPECT_EQ(cells, (std::vector<grid::Pos>{{9, 10}, {12, 10}}));
    EXPECT_EQ(w.leveling_effort(offsets, 10, 10), 16u * 16 / 4);
    EXPECT_EQ(w.leveling_effort({}, 10, 10), 0u);

    const auto id = *w.place_building_on(0, LEVEL, 10, 10, true);
    EXPECT_EQ(w.levelling_points(), (std::vector<grid::Pos>{{9, 10}, {12, 10}}));
    EXPECT_TRUE(w.being_levelled(9, 10));
    EXPECT_FALSE(w.being_levelled(10, 10));
    EXPECT_EQ(w.site_cells(*w.building(id)), (std::vector<grid::Pos>{{9, 10}, {10, 10}, {11, 10}, {12, 10}}));
    // Levelling cells off the map are left out.
    const auto edge = *w.place_building_on(0, LEVEL, 22, 5, true);
    EXPECT_EQ(w.site_cells(*w.building(edge)), (std::vector<grid::Pos>{{21, 5}, {22, 5}, {23, 5}}));
}

// A dig step moves the cell one step towards its target; its rows above and below must still fit then.
TEST(Leveling, MayDigTestsOnlyTheRowsAboveAndBelow) {
    struct Case {
        const char* name;
        grid::Pos neighbour;
        std::uint8_t height;
        bool up, down;  // may dig towards 60, towards 40 (the cell stands at 50)
    };
    const Case cases[] = {
        {"flat", {8, 9}, 50, true, true},
        {"east is free", {9, 8}, 90, true, true},
        {"west is free", {7, 8}, 10, true, true},
        {"below, 43: too low after a step up", {8, 9}, 43, false, true},
        {"below, 55: too high after a step down", {8, 9}, 55, true, false},
        {"below-right counts too", {9, 9}, 43, false, true},
        {"above, 57: too high after a step down", {8, 7}, 57, true, false},
        {"above-left, 45: too low after a step up", {7, 7}, 45, false, true},
    };
    for (const Case& c : cases) {
        World w = flat_world(16, 50);
        set_height(w, c.neighbour.x, c.neighbour.y, c.height);
        EXPECT_EQ(w.may_dig(8, 8, 50, 60), c.up) << c.name;
        EXPECT_EQ(w.may_dig(8, 8, 50, 40), c.down) << c.name;
    }
}

TEST(Leveling, MayDustNeedsDustyGroundAllAround) {
    World w = flat_world(16, 50);
    std::fill(w.grid.ground.begin(), w.grid.ground.end(), 16);
    EXPECT_TRUE(w.may_dust(8, 8));
    EXPECT_TRUE(w.may_dust(0, 0));  // neighbours off the map do not count
    w.grid.ground[w.grid.index(9, 9)] = 28;
    EXPECT_TRUE(w.may_dust(8, 8));
    w.grid.ground[w.grid.index(8, 7)] = 20;
    EXPECT_FALSE(w.may_dust(8, 8));
    EXPECT_FALSE(w.may_dust(8, 7));
}

// ---- the site's life ----

// A 24 x 24 world of player 0 sloping east (3 per column), two carriers, four free units, 4 boards and 3
// stone in stacks.
World lifecycle_world() {
    World w = economy_world(open_map(24), site_rules());
    for (std::uint16_t y = 0; y < 24; ++y)
        for (std::uint16_t x = 0; x < 24; ++x)
            set_height(w, x, y, static_cast<std::uint8_t>(20 + 3 * x));
    w.add_vesker(CARRIER, 0, 3, 3);
    w.add_vesker(CARRIER, 0, 4, 3);
    w.add_vesker(FREE, 0, 5, 18);
    w.add_vesker(FREE, 0, 6, 18);
    w.add_vesker(FREE, 0, 7, 18);
    w.add_vesker(FREE, 0, 8, 18);
    w.add_stack(BOARD, 4, {2, 16}, 0);
    w.add_stack(STONE, 3, {20, 16}, 0);
    return w;
}

// Boards and stone at stacks, in hands, and delivered to the site.
std::pair<int, int> materials_in_play(const World& w, std::uint32_t site) {
    int boards = 0, stone = 0;
    for (const Stack& s : w.stacks)
        (s.good == BOARD ? boards : stone) += s.amount;
    for (const Vesker& v : w.veskers)
        if (v.carrying) (*v.carrying == BOARD ? boards : stone) += 1;
    if (const Building* b = w.building(site); b && b->site) {
        boards += b->site->delivered[0];
        stone += b->site->delivered[1];
    }
    return {boards, stone};
}

struct Lifecycle {
    std::vector<std::uint8_t> states;
    std::uint32_t final_work = 0;
    bool finished = false;
    std::uint64_t hash = 0;
};

// Runs the tick until the site at (x, y) is finished (at most 4000 ticks), recording each state once.
Lifecycle run_site(World& w, grid::Pos at) {
    Lifecycle out;
    const auto id = w.place_building_on(0, HOUSE, at.x, at.y, true);
    EXPECT_TRUE(id);
    if (!id) return out;
    EXPECT_GT(w.building(*id)->site->dig_left, 0u);
    for (int t = 0; t < 4000 && !out.finished; ++t) {
        const std::uint32_t work = w.building(*id)->site->work;
        w.step();
        const Building& b = *w.building(*id);
        if (!b.site) {
            out.finished = true;
            out.final_work = work;
            break;
        }
        if (out.states.empty() || out.states.back() != b.site->state) out.states.push_back(b.site->state);
        // Site materials stay accounted for until they are built in.
        EXPECT_EQ(materials_in_play(w, *id), (std::pair{4, 3})) << "tick " << w.tick;
    }
    out.hash = w.state_hash();
    if (const Building* b = w.building(*id); out.finished && b) {
        EXPECT_TRUE(b->done);
        EXPECT_FALSE(b->site);
        EXPECT_TRUE(w.core[w.grid.index(at)]);
        EXPECT_TRUE(w.blocked[w.grid.index(at)]);
    }
    return out;
}

TEST(SiteLifecycle, ASiteIsLevelledSuppliedBuiltAndFinished) {
    // In the middle, and at the bottom edge where the material base cell lies off the map.
    for (const grid::Pos at : {grid::Pos{12, 10}, grid::Pos{12, 22}}) {
        World w = lifecycle_world();
        const Lifecycle run = run_site(w, at);
        ASSERT_TRUE(run.finished) << at.y;
        EXPECT_EQ(run.states, (std::vector<std::uint8_t>{2, 3, 4, 5})) << at.y;
        // 4 boards and 3 stone at 200 work each.
        EXPECT_EQ(run.final_work, 1400u) << at.y;
        for (const Vesker& v : w.veskers)
            EXPECT_TRUE(v.task.is<task::Idle>() || v.task.is<task::Fetch>() || v.task.is<task::Deliver>());
        EXPECT_EQ(
            std::count_if(w.stacks.begin(), w.stacks.end(), [](const Stack& s) { return s.amount > 0; }), 0);
    }
}

// An idle unit on a core cell holds the core from blocking; one that carries something never steps aside on
// its own. Either way it is sent off and the site is finished within a bound.
TEST(SiteLifecycle, IdleUnitsOnTheCoreAreSentOffAndTheSiteIsFinished) {
    const grid::Pos at{12, 10};
    for (const bool carrying : {true, false}) {
        SCOPED_TRACE(carrying);
        World w = lifecycle_world();
        const auto stander = *w.vesker_index(w.add_vesker(FREE, 0, at.x, at.y));
        if (carrying) w.veskers[stander].carrying = GOLD;
        const auto id = w.place_building_on(0, HOUSE, at.x, at.y, true);
        ASSERT_TRUE(id);
        for (int t = 0; t < 4000 && w.building(*id)->site; ++t)
            w.step();
        ASSERT_FALSE(w.building(*id)->site) << "state " << int{w.building(*id)->site->state};
        EXPECT_TRUE(w.building(*id)->done);
        EXPECT_TRUE(w.core[w.grid.index(at)]);
        EXPECT_NE(w.veskers[stander].pos, at);
        EXPECT_TRUE(w.veskers[stander].task.is<task::Idle>());
        EXPECT_EQ(w.veskers[stander].carrying, carrying ? std::optional<std::uint8_t>{GOLD} : std::nullopt);
    }
}

TEST(SiteLifecycle, TwoWorldsBuiltAlikeEndAlike) {
    World a = lifecycle_world();
    World b = lifecycle_world();
    const Lifecycle ra = run_site(a, {12, 10});
    const Lifecycle rb = run_site(b, {12, 10});
    EXPECT_TRUE(ra.finished);
    EXPECT_EQ(ra.hash, rb.hash);
    EXPECT_EQ(a.tick, b.tick);
}

// The boards nearest to the site lie in a pocket of the land that a ring of trees closes off, with a gap of
// nobody's land (so the pocket's region and the owner's sector both join the site) or of own land (so
// carriers walk in). Either way the site is built within a bound: from the farther boards, while the pocket's
// stay where they are, or from the pocket's.
TEST(SiteLifecycle, ASiteIsBuiltWhileTheNearestBoardsLieInAPocketClosedOffByTrees) {
    const grid::Pos site{12, 10}, pocket{12, 22};
    for (const std::uint8_t gap : {NOBODY, std::uint8_t{0}}) {
        SCOPED_TRACE(int{gap});
        World w = economy_world(open_map(32), site_rules());
        for (std::uint16_t y = 0; y < 32; ++y)
            for (std::uint16_t x = 0; x < 32; ++x)
                set_height(w, x, y, static_cast<std::uint8_t>(20 + 3 * x));
        testing::close_pocket(w, pocket, 6, gap);
        w.add_vesker(CARRIER, 0, 3, 3);
        w.add_vesker(CARRIER, 0, 4, 3);
        for (std::uint16_t x = 22; x < 26; ++x)
            w.add_vesker(FREE, 0, x, 30);
        const std::uint32_t inside = w.add_stack(BOARD, 4, pocket, 0);  // 10 from the material cell
        w.add_stack(BOARD, 4, {28, 4}, 0);                              // 24 from it
        w.add_stack(STONE, 3, {24, 8}, 0);
        const auto id = w.place_building_on(0, HOUSE, site.x, site.y, true);
        ASSERT_TRUE(id);
        int ticks = 0;
        while (ticks < 4000 && w.building(*id)->site) {
            w.step();
            ++ticks;
        }
        EXPECT_FALSE(w.building(*id)->site) << "still a site after " << ticks << " ticks";
        EXPECT_TRUE(w.building(*id)->done);
        EXPECT_EQ(w.stack(inside) ? w.stack(inside)->amount : 0, gap == 0 ? 0 : 4);
    }
}

// One site of player 0 in the given state with materials at hand, placed by hand for the upkeep tests.
std::uint32_t add_site(World& w, grid::Pos at, std::uint8_t state, std::uint8_t player = 0) {
    const auto id = w.place_building_on(player, HOUSE, at.x, at.y, false);
    EXPECT_TRUE(id);
    Site& s = *w.building(*id)->site;
    s.state = state;
    return *id;
}

TEST(SiteUpkeep, ShownFollowsWorkEvenWhileStoppedAndUpkeepSkipsStoppedSites) {
    World w = flat_world(24, 50);
    const auto id = add_site(w, {10, 10}, 5);
    Building& b = *w.building(id);
    b.stopped = true;
    b.site->next_update = 5;
    b.site->work = 100;
    b.site->builders = 2;
    w.tick = 9;
    w.tick_sites();  // d = 100 > 4: catches up at once
    EXPECT_EQ(w.building(id)->site->shown, 100u);
    EXPECT_EQ(w.building(id)->site->next_update, 5u);
    w.building(id)->site->work = 104;  // d = 4: 2 < d <= 4 steps by the builder count
    w.tick_sites();
    EXPECT_EQ(w.building(id)->site->shown, 102u);
    w.tick_sites();  // d = 2: no step
    EXPECT_EQ(w.building(id)->site->shown, 102u);
    EXPECT_EQ(w.building(id)->site->next_update, 5u);
    w.building(id)->stopped = false;
    w.tick_sites();
    EXPECT_EQ(w.building(id)->site->next_update, 9u + 15);
}

TEST(SiteUpkeep, TheCoreWaitsForUnitsToLeave) {
    World w = flat_world(24, 50);
    const auto id = add_site(w, {10, 10}, 4);
    w.building(id)->site->next_update = 0;
    w.add_vesker(FREE, 0, 10, 10);
    w.walk_step();  // the crowd now counts the unit on the core cell
    ++w.tick;
    w.tick_sites();
    EXPECT_EQ(w.building(id)->site->state, 4);
    EXPECT_FALSE(w.core[w.grid.index(10, 10)]);
    w.veskers[0].pos = {3, 3};
    w.walk_step();
    w.tick += 15;
    w.tick_sites();
    EXPECT_EQ(w.building(id)->site->state, 5);
    EXPECT_TRUE(w.core[w.grid.index(10, 10)]);
    EXPECT_TRUE(w.blocked[w.grid.index(10, 10)]);
}

TEST(SiteUpkeep, OnlyTheFirstTenPrioritisedSitesOfAPlayerCount) {
    World w = flat_world(40, 50);
    std::vector<std::uint32_t> ids;
    for (std::uint16_t i = 0; i < 11; ++i) {
        ids.push_back(add_site(
            w, {static_cast<std::uint16_t>(3 + 3 * (i % 11)), static_cast<std::uint16_t>(5 + 6 * (i % 2))},
            5));
        w.building(ids.back())->priority = true;
    }
    const std::uint32_t other = add_site(w, {20, 30}, 5, 1);
    w.building(other)->priority = true;
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(w.first_ten(*w.building(ids[i])), i < 10) << i;
    EXPECT_TRUE(w.first_ten(*w.building(other)));  // another player's sites count apart
    w.building(ids[0])->priority = false;
    EXPECT_TRUE(w.first_ten(*w.building(ids[10])));
}

TEST(SiteUpkeep, ADiggerFindingNothingEndsTheLevelling) {
    World w = flat_world(24, 50);
    set_height(w, 9, 10, 40);
    set_height(w, 11, 10, 60);
    const auto id = *w.place_building_on(0, HOUSE, 10, 10, true);
    ASSERT_GT(w.building(id)->site->dig_left, 0u);
    w.building(id)->site->state = 3;
    // Every cell still to dig is blocked.
    for (const grid::Pos p : w.levelling_points())
        w.blocked[w.grid.index(p)] = true;
    const auto digger = *w.vesker_index(w.add_vesker(DIGGER, 0, 10, 13));
    w.veskers[digger].task = task::GoDig{id};
    w.building(id)->site->diggers = 1;
    w.next_dig_cell(digger, id);
    const Site& s = *w.building(id)->site;
    EXPECT_EQ(s.state, 4);
    EXPECT_EQ(s.dig_left, 0u);
    EXPECT_EQ(s.diggers, 0);
    EXPECT_TRUE(std::all_of(s.plan.begin(), s.plan.end(), [](std::uint8_t p) { return p == 0; }));
    EXPECT_TRUE(w.veskers[digger].task.is<task::Idle>());
}

TEST(SiteUpkeep, ADiggerClaimsACellAndDigsItTowardsThePlan) {
    World w = flat_world(24, 50);
    std::fill(w.grid.ground.begin(), w.grid.ground.end(), 16);
    set_height(w, 11, 10, 60);
    const auto id = *w.place_building_on(0, HOUSE, 10, 10, true);
    const std::uint32_t before = w.building(id)->site->dig_left;
    ASSERT_GT(before, 0u);
    const auto digger = *w.vesker_index(w.add_vesker(DIGGER, 0, 11, 10));
    w.building(id)->site->diggers = 1;
    w.next_dig_cell(digger, id);
    const auto* dig = std::get_if<task::Dig>(&w.veskers[digger].task);
    ASSERT_TRUE(dig);
    const grid::Pos cell = dig->cell;
    EXPECT_TRUE(w.claimed[w.grid.index(cell)]);
    w.veskers[digger].pos = cell;
    w.veskers[digger].path.clear();
    const std::uint8_t h = w.grid.height[w.grid.index(cell)];
    const std::uint8_t plan =
        w.building(id)->site->plan[static_cast<std::size_t>((cell.y - 10 + 15) * 31 + cell.x - 10 + 15)];
    w.dig_step(digger, *w.building_index(id), plan);
    EXPECT_EQ(w.grid.height[w.grid.index(cell)], plan > h ? h + 1 : h - 1);
    EXPECT_EQ(w.building(id)->site->dig_left, before - 1);
    EXPECT_EQ(w.grid.ground[w.grid.index(cell)], 28);  // dusty all around
    EXPECT_TRUE(w.veskers[digger].task.is<task::Dig>());
}

TEST(BuildStep, BuildersBuildInPiecesOf200AndLeaveWithNothingAtHand) {
    World w = flat_world(24, 50);
    const auto id = add_site(w, {10, 10}, 5);
    const std::size_t index = *w.building_index(id);
    const auto builder = *w.vesker_index(w.add_vesker(BUILDER, 0, 12, 11));
    w.veskers[builder].task = task::Build{id};
    Site& s = w.buildings[index].site.value();
    s.builders = 1;
    s.delivered = {1, 1, 0};
    s.work = 192;
    w.build_step(builder, index);  // 200: the first board is built in
    EXPECT_EQ(w.buildings[index].site->work, 200u);
    EXPECT_EQ(w.buildings[index].site->used, (std::array<std::uint8_t, 3>{1, 0, 0}));
    EXPECT_EQ(w.veskers[builder].wait, 8);
    for (int i = 0; i < 25; ++i)
        w.build_step(builder, index);
    EXPECT_EQ(w.buildings[index].site->used, (std::array<std::uint8_t, 3>{1, 1, 0}));
    // Everything delivered is built in: the builder leaves although work is short of the total.
    w.build_step(builder, index);
    EXPECT_TRUE(w.veskers[builder].task.is<task::Idle>());
    EXPECT_EQ(w.buildings[index].site->builders, 0);
    EXPECT_EQ(w.buildings[index].site->work, 400u);
}

TEST(BuildStep, FinishingTheSiteSendsItsUnitsHomeAndGivesThePiles) {
    auto rules = site_rules();
    rules->add_building(0, HOUSE).piles = {{.dx = 1, .dy = 1, .good = BOARD, .input = true}};
    World w = flat_world(24, 50, rules);
    const auto id = add_site(w, {10, 10}, 5);
    const auto builder = *w.vesker_index(w.add_vesker(BUILDER, 0, 12, 11));
    w.veskers[builder].task = task::Build{id};
    const auto digger = *w.vesker_index(w.add_vesker(DIGGER, 0, 9, 9));
    w.veskers[digger].task = task::Dig{id, {9, 9}};
    w.claimed[w.grid.index(9, 9)] = true;
    w.complete_site(id);
    const Building& b = *w.building(id);
    EXPECT_TRUE(b.done);
    EXPECT_FALSE(b.site);
    ASSERT_EQ(b.piles.size(), 1u);
    EXPECT_EQ(b.piles[0].cell, (grid::Pos{11, 11}));
    EXPECT_TRUE(w.veskers[builder].task.is<task::Idle>());
    EXPECT_TRUE(w.veskers[digger].task.is<task::Idle>());
    EXPECT_FALSE(w.claimed[w.grid.index(9, 9)]);
    EXPECT_TRUE(w.core[w.grid.index(10, 10)]);
    w.complete_site(id);  // no site: nothing happens
    w.complete_site(999);
}

TEST(Materials, AtMostOneCarrierPerMaterialAndNeverMoreThanEightOnTheWay) {
    auto rules = site_rules();
    rules->add_building(0, HOUSE).materials = {12, 2, 0};
    World w = flat_world(24, 50, rules);
    const auto id = add_site(w, {10, 10}, 4);
    const std::size_t index = *w.building_index(id);
    for (int i = 0; i < 12; ++i)
        w.add_vesker(CARRIER, 0, static_cast<std::uint16_t>(2 + i), 20);
    w.add_stack(BOARD, 8, {3, 3}, 0);
    w.add_stack(BOARD, 8, {4, 3}, 0);
    w.add_stack(STONE, 8, {20, 3}, 0);
    w.order_materials(index);
    EXPECT_EQ(w.buildings[index].site->incoming, (std::array<std::uint8_t, 3>{1, 1, 0}));
    for (int i = 0; i < 20; ++i)
        w.order_materials(index);
    // Stone: the two missing pieces; boards: at most 8 at or on the way.
    EXPECT_EQ(w.buildings[index].site->incoming, (std::array<std::uint8_t, 3>{8, 2, 0}));
    w.buildings[index].site->delivered = {3, 0, 0};
    w.buildings[index].site->incoming = {4, 2, 0};
    w.order_materials(index);
    EXPECT_EQ(w.buildings[index].site->incoming[0], 5);
}

}  // namespace
}  // namespace qx::sim
