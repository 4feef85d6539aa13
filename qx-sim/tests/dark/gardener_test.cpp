// Gardeners: cells turning light, the healing of a cell with its isolated dark neighbours, the gardener's
// search for mushrooms and dark land, its work cycle, and the terrain spell's healing of dark land.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dark/dark_fixture.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing::dark {
namespace {

// Checks how dark land in a World turns light again and how a gardener finds and does that work. A
// search by find_heal_spot claims a cell and sets a path to it. There heal_step starts the work in
// phase 0 and finishes it in phase 1, by healing the land or removing a mushroom, and then
// searches again. A mushroom is beaten from the cell down and left of it, so the claimed cell and
// the mushroom's cell differ. The last two tests let step() drive a gardener and the terrain
// spell.
bool dark_at(const World& w, grid::Pos p) {
    return w.dark[w.grid.index(p)];
}

std::size_t dark_count(const World& w) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < w.dark.size(); ++i)
        n += w.dark[i] ? 1 : 0;
    return n;
}

std::uint8_t object_at(const World& w, grid::Pos p) {
    return w.grid.object[w.grid.index(p)];
}

// A gardener of player 0 at the cell with the task given; its index.
std::size_t put_gardener(World& w, grid::Pos at, task::Heal heal) {
    const std::size_t g = put_unit(w, GARDENER, 0, at);
    w.veskers[g].task = heal;
    // heal_ok turns down land with a unit on it, so the gardener has to be counted before a search
    // looks at the cells.
    count_crowd(w);
    return g;
}

// ---- a cell turns light ----

TEST(SetLight, TurnsADarkCellLightWithItsObject) {
    struct Row {
        const char* name;
        char cell;
        std::uint8_t want_object;
        bool flips;
    };
    const Row rows[] = {
        {"dark land", 'd', 0, true},
        {"a dark tree turns light", 't', LIGHT_TREE, true},
        {"a dark-land object without a light variant goes", 'o', 0, true},
        {"so does a dark mushroom", 'u', 0, true},
        {"a light cell changes nothing", 'T', LIGHT_TREE, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> map = filled(8, '.');
        map[3][3] = row.cell;
        World w = dark_world(map);
        const std::uint32_t version = w.dark_version;
        w.set_light(3, 3);
        EXPECT_FALSE(dark_at(w, {3, 3}));
        EXPECT_EQ(object_at(w, {3, 3}), row.want_object);
        // dark_version counts changes in both directions, so turning light raises it by one just
        // as turning dark does. A cell that was light before must leave it alone.
        EXPECT_EQ(w.dark_version, version + (row.flips ? 1 : 0));
    }
    // A dark tree on a cell that is light already stays.
    World w = dark_world(filled(8, '.'));
    // The object is written straight into the grid, so the cell's dark flag stays false. The flag
    // decides, not the object: on a light cell set_light has to stop before it exchanges anything.
    w.grid.object[w.grid.index(3, 3)] = DARK_TREE;
    w.set_light(3, 3);
    EXPECT_EQ(object_at(w, {3, 3}), DARK_TREE);
    // There is no value to compare here; the call just has to return without touching a cell.
    w.set_light(8, 3);  // off the map
}

TEST(Heal, HealsTheCellAndIsolatedDarkNeighbours) {
    // A dark neighbour of the healed cell turns light too if it has no other dark neighbour. The
    // healed cell itself must not count for this: in the first row (4, 3) touches no dark land but
    // (3, 3), and it has to heal. In the second row (5, 3) keeps it dark.
    struct Row {
        const char* name;
        std::vector<std::string> map;
        std::set<std::pair<int, int>> dark_after;
    };
    // The healed cell is (3, 3).
    const Row rows[] = {
        {"an isolated neighbour heals with it",
         {"......", "......", "......", "...dd.", "......", "......"},
         {}},
        {"a neighbour touching other dark land stays",
         {"......", "......", "......", "...ddd", "......", "......"},
         {{4, 3}, {5, 3}}},
        {"a light cell still heals its isolated neighbours",
         {"......", "......", "......", "....d.", "......", "......"},
         {}},
        {"two dark neighbours touching each other both stay",
         {"......", "......", "......", "...dd.", "....d.", "......"},
         {{4, 3}, {4, 4}}},
        {"a lone cell further out stays",
         {"......", ".....d", "......", "...d..", "......", "......"},
         {{5, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = dark_world(row.map);
        // The call comes first and the whole map is read afterwards, so a cell healed too far out
        // would show up as well.
        w.heal(3, 3);
        std::set<std::pair<int, int>> dark;
        for (std::uint16_t y = 0; y < w.grid.size; ++y)
            for (std::uint16_t x = 0; x < w.grid.size; ++x)
                if (dark_at(w, {x, y})) dark.insert({x, y});
        EXPECT_EQ(dark, row.dark_after);
    }
}

// ---- the gardener's targets ----

TEST(HealOk, MushroomsUpAndRightAndDarkLandThatIsFree) {
    // The last two inputs are arguments of heal_ok: mushroom asks for a mushroom to beat instead
    // of land to heal, and claimed says that the claim on the cell is the asking gardener's own.
    struct Row {
        const char* name;
        std::vector<std::string> map;  // the cell looked at is (2, 2)
        std::function<void(World&)> change;
        bool mushroom, claimed, ok;
    };
    const auto none = [](World&) {};
    // The flag does not record who made the claim. The same map therefore serves for a foreign
    // claim and for the gardener's own, and just the claimed argument of the row tells them apart.
    const auto claim = [](World& w) { w.claimed[w.grid.index(2, 2)] = true; };
    const auto unit = [](World& w) {
        put_unit(w, WORKER, 1, {2, 2});
        count_crowd(w);
    };
    const std::vector<std::string> land = {".....", ".....", "..d..", ".....", "....."};
    // Seen from (2, 2) the mushroom stands at (2 + 1, 2 - 1) = (3, 1).
    const std::vector<std::string> mushroom = {".....", "...u.", "..d..", ".....", "....."};
    // For land, a unit on the cell is a hindrance unless the claim is the gardener's own, since
    // the gardener then stands there itself. For a mushroom a unit on the cell does no harm, but a
    // foreign claim still rules it out.
    const Row rows[] = {
        {"dark land", land, none, false, false, true},
        {"light land", filled(5, '.'), none, false, false, false},
        {"dark land claimed by another", land, claim, false, false, false},
        {"dark land claimed for it", land, claim, false, true, true},
        {"dark land claimed for it, standing there", land,
         [&](World& w) {
             claim(w);
             unit(w);
         },
         false, true, true},
        {"a unit on it", land, unit, false, false, false},
        {"blocked", land, [](World& w) { w.blocked[w.grid.index(2, 2)] = true; }, false, false, false},
        {"a mushroom up and right", mushroom, none, true, false, true},
        {"a mushroom with a unit on the cell", mushroom, unit, true, false, true},
        {"no mushroom there", land, none, true, false, false},
        {"a mushroom elsewhere", {".....", ".....", "..du.", ".....", "....."}, none, true, false, false},
        {"a dark tree is no mushroom",
         {".....", "...t.", "..d..", ".....", "....."},
         none,
         true,
         false,
         false},
        {"a mushroom, claimed by another", mushroom, claim, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = dark_world(row.map);
        row.change(w);
        EXPECT_EQ(w.heal_ok(2, 2, row.mushroom, row.claimed), row.ok);
    }
    World w = dark_world({".....", ".....", ".....", ".....", "u...."});
    // Up and right of (4, 0) would be (5, -1), outside in both directions; it has to be refused
    // before the object there is looked up.
    EXPECT_FALSE(w.heal_ok(4, 0, true, false)) << "up and right lies off the map";
    EXPECT_FALSE(w.heal_ok(5, 0, false, false));
}

// The search looks at 48 spiral entries starting at batch and prefers a mushroom to land, however
// near the land is. Among land the lowest score wins, with the weights turned round against the
// dark gardener's search: here the distance to the gardener counts more than the one to the
// centre. Success claims the cell, sets the path and clears the failures.
TEST(FindHealSpot, PrefersMushroomsWithinTheWindowThenTheBestLand) {
    const grid::Pos p{10, 10};
    struct Row {
        const char* name;
        std::vector<grid::Offset> dark;      // dark cells around p
        std::vector<grid::Offset> mushroom;  // mushrooms around p (on dark land)
        grid::Offset centre;
        std::optional<std::pair<grid::Offset, bool>> chosen;  // the cell and whether it is a mushroom
    };
    // Scores in units of 10000 for cells east of p: the distance to the centre squared plus twice the
    // distance to p squared.
    const Row rows[] = {
        {"the nearest land", {{2, 0}, {-1, 0}}, {}, {0, 0}, std::pair{grid::Offset{-1, 0}, false}},
        {"a mushroom before nearer land", {{1, 0}}, {{3, -2}}, {0, 0}, std::pair{grid::Offset{2, -1}, true}},
        {"the own cell weighs twice: 4 + 2 against 0 + 18",
         {{1, 0}, {3, 0}},
         {},
         {3, 0},
         std::pair{grid::Offset{1, 0}, false}},
        {"the own cell weighs twice: 9 + 2 against 1 + 18",
         {{1, 0}, {3, 0}},
         {},
         {4, 0},
         std::pair{grid::Offset{1, 0}, false}},
        {"the centre pulls: 9 + 8 against 16 + 2",
         {{1, 0}, {2, 0}},
         {},
         {5, 0},
         std::pair{grid::Offset{2, 0}, false}},
        {"no dark land in the window", {{5, 0}}, {}, {0, 0}, std::nullopt},
    };
    // In the mushroom row the mushroom stands at (3, -2) and the gardener is sent to (2, -1), the
    // cell down and left of it. That cell is light, so the cell to beat from need not be dark. The
    // nearer land at (1, 0) loses although it would score just 1 + 2 = 3.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = dark_world(filled(24, '.'));
        const auto at = [&](grid::Offset o) {
            return grid::Pos{static_cast<std::uint16_t>(p.x + o.dx), static_cast<std::uint16_t>(p.y + o.dy)};
        };
        for (const grid::Offset o : row.dark)
            w.dark[w.grid.index(at(o))] = true;
        for (const grid::Offset o : row.mushroom) {
            w.dark[w.grid.index(at(o))] = true;
            w.grid.object[w.grid.index(at(o))] = MUSHROOM_B;
        }
        const grid::Pos centre = at(row.centre);
        const std::size_t g =
            put_gardener(w, p, task::Heal{.center = centre, .cell = p, .phase = 2, .fails = 7, .batch = 0});
        // Set by hand so that the check after the search can show that the working animation ends
        // when a search begins, whether it finds a cell or not.
        w.veskers[g].anim = GARDEN_ANIM;
        w.find_heal_spot(g);
        const Vesker& v = w.veskers[g];
        EXPECT_EQ(v.anim, std::nullopt);
        if (row.chosen) {
            const grid::Pos q = at(row.chosen->first);
            // Fields left out have their defaults, so the 7 failures of the start have to be gone.
            EXPECT_EQ(
                v.task,
                (Task{task::Heal{.center = centre, .cell = q, .mushroom = row.chosen->second, .phase = 0}}));
            EXPECT_TRUE(w.claimed[w.grid.index(q)]);
            ASSERT_FALSE(v.path.empty());
            EXPECT_EQ(v.path.back(), q);
        } else {
            EXPECT_EQ(v.task, (Task{task::Heal{.center = centre,
                                               .cell = p,
                                               .mushroom = false,
                                               .phase = 2,
                                               .timer = 1,
                                               .fails = 8,
                                               .batch = 48}}));
        }
    }
}

TEST(FindHealSpot, MovesItsWindowBy48AndGivesUpAtThe57thFailure) {
    // The spiral's entry 60 is the only dark cell: the first search misses it, the second finds it.
    const grid::Pos p{12, 12};
    World w = dark_world(filled(30, '.'));
    // The first window starts at entry 0 and ends before entry 48, the second runs from 48 to 95.
    // Entry 60 therefore has to be missed once and then found.
    const auto s = w.spiral_in_force()[60];
    const grid::Pos far{static_cast<std::uint16_t>(p.x + s.dx), static_cast<std::uint16_t>(p.y + s.dy)};
    w.dark[w.grid.index(far)] = true;
    const std::size_t g = put_gardener(w, p, task::Heal{.center = p, .cell = p, .phase = 2});
    w.find_heal_spot(g);
    EXPECT_EQ(w.veskers[g].task,
              (Task{task::Heal{.center = p, .cell = p, .phase = 2, .timer = 1, .fails = 1, .batch = 48}}));
    w.find_heal_spot(g);
    EXPECT_EQ(w.veskers[g].task, (Task{task::Heal{.center = p, .cell = far, .phase = 0}}));

    // Dark land behind water is out of reach; 56 failures keep searching, the 57th ends idle.
    World v = dark_world({"..........", "..........", "...##.....", "...#d#....", "....##....", "..........",
                          "..........", "..........", "..........", ".........."});
    // The dark cell (4, 3) has water on its six neighbours, so the gardener at (1, 8) cannot walk
    // to it. It must not be chosen or left claimed, even though it lies on the same map.
    const std::size_t h = put_gardener(v, {1, 8}, task::Heal{.center = {1, 8}, .cell = {1, 8}, .phase = 2});
    for (std::uint16_t f = 1; f <= 56; ++f) {
        v.find_heal_spot(h);
        const auto* heal = std::get_if<task::Heal>(&v.veskers[h].task);
        ASSERT_NE(heal, nullptr);
        EXPECT_EQ(heal->fails, f);
        // The window moves on after a failure instead of starting again at the gardener; after 56
        // failures it stands at 48 * 56 = 2688.
        EXPECT_EQ(heal->batch, 48 * f);
    }
    v.find_heal_spot(h);
    EXPECT_TRUE(v.veskers[h].task.is<task::Idle>());
    EXPECT_FALSE(v.claimed[v.grid.index(4, 3)]);
}

// ---- the work cycle ----

TEST(HealCycle, WorksOnItsTargetAndHealsOrBeatsWhenDone) {
    // The gardener stands on p, and the mushroom stands one up and right of it, at (11, 9). Both
    // kinds of work are thus possible from the same spot, and the mushroom flag of the task alone
    // decides which one is done.
    const grid::Pos p{10, 10}, up_right{11, 9};
    struct Row {
        const char* name;
        bool mushroom;
        std::uint16_t anim;
        std::uint16_t timer;
    };
    const Row rows[] = {
        {"dark land", false, GARDEN_ANIM, 31},
        {"a mushroom", true, BEAT_ANIM, 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = dark_world(filled(24, '.'));
        w.dark[w.grid.index(p)] = true;
        w.dark[w.grid.index(up_right)] = true;
        w.grid.object[w.grid.index(up_right)] = MUSHROOM_A;
        w.claimed[w.grid.index(p)] = true;
        const std::size_t g =
            put_gardener(w, p, task::Heal{.center = {5, 5}, .cell = p, .mushroom = row.mushroom, .phase = 0});
        // A direction that neither kind of work would choose. Beating has to turn the gardener
        // north-east towards the mushroom, while healing land leaves it facing west.
        w.veskers[g].dir = grid::Dir::West;
        w.heal_step(g);
        const Vesker& v = w.veskers[g];
        EXPECT_EQ(
            v.task,
            (Task{task::Heal{
                .center = {5, 5}, .cell = p, .mushroom = row.mushroom, .phase = 1, .timer = row.timer}}));
        EXPECT_EQ(v.anim, row.anim);
        EXPECT_EQ(v.dir, row.mushroom ? grid::Dir::NorthEast : grid::Dir::West);
        EXPECT_TRUE(w.claimed[w.grid.index(p)]);

        const std::uint32_t version = w.dark_version;
        // The timer has not run down, yet this call finishes the work: heal_step leaves the
        // counting to its caller.
        w.heal_step(g);
        // A mushroom is beaten and its land stays dark; dark land heals with its isolated neighbours.
        EXPECT_EQ(object_at(w, up_right), row.mushroom ? 0 : MUSHROOM_A);
        EXPECT_EQ(dark_at(w, p), row.mushroom);
        // Healing raises the count by one, not two. (11, 9) is dark as well, but the step (1, -1)
        // does not lead to a neighbour on this grid, so that cell is not healed along with p.
        // Beating a mushroom changes no land and leaves the count alone.
        EXPECT_EQ(w.dark_version, version + (row.mushroom ? 0 : 1));
        // The next search has run from the gardener's cell with a fresh count: off to the next target.
        const auto* heal = std::get_if<task::Heal>(&w.veskers[g].task);
        ASSERT_NE(heal, nullptr);
        EXPECT_EQ(heal->phase, 0);
        EXPECT_EQ(heal->center, (grid::Pos{5, 5}));
        // Its old target's claim is released unless it chose the same cell again.
        EXPECT_EQ(w.claimed[w.grid.index(p)], heal->cell == p);
        EXPECT_TRUE(w.claimed[w.grid.index(heal->cell)]);
    }
}

// On arrival the target is checked again, because the land may have changed during the walk or the
// walk may have ended elsewhere. An invalid target must give its claim back, or the cell would
// stay closed to other gardeners.
TEST(HealCycle, ATargetNoLongerValidIsReleasedAndTheSearchRunsOn) {
    struct Row {
        const char* name;
        std::function<void(World&, std::size_t)> change;
    };
    const grid::Pos p{10, 10};
    const Row rows[] = {
        {"the land turned light", [&](World& w, std::size_t) { w.dark[w.grid.index(p)] = false; }},
        {"not on its target",
         [](World& w, std::size_t g) {
             w.veskers[g].pos = {9, 10};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = dark_world(filled(24, '.'));
        w.dark[w.grid.index(p)] = true;
        w.claimed[w.grid.index(p)] = true;
        const std::size_t g =
            put_gardener(w, p, task::Heal{.center = p, .cell = p, .phase = 0, .fails = 4, .batch = 96});
        // In the second row p is still dark and lies right beside the gardener, at the step (1,
        // 0). The search misses it all the same, because its window begins at entry 96 while the
        // neighbours are entries 1 to 6. This shows that batch is carried on and not reset.
        row.change(w, g);
        w.heal_step(g);
        EXPECT_FALSE(w.claimed[w.grid.index(p)]);
        // The search went on from where the last one stopped.
        const auto* heal = std::get_if<task::Heal>(&w.veskers[g].task);
        ASSERT_NE(heal, nullptr);
        EXPECT_EQ(heal->phase, 2);
        EXPECT_EQ(heal->fails, 5);
        EXPECT_EQ(heal->batch, 96 + 48);
        EXPECT_EQ(heal->cell, w.veskers[g].pos);
    }
}

// The map holds 3 + 5 + 3 dark cells and the one under the mushroom at (10, 7), 12 in all. The
// gardener starts on dark land, so healing at once would be the nearest work and the order is put
// to a real test.
TEST(Gardener, BeatsTheMushroomsOfItsAreaBeforeHealingItsLandInTheTick) {
    std::vector<std::string> map = filled(24, '.');
    map[7] = "..........u.............";
    map[8] = ".........ddd............";
    map[9] = "........ddddd...........";
    map[10] = ".........ddd............";
    World w = dark_world(map);
    // As a sent gardener starts: searching at once from where its walk ended.
    const std::size_t g = put_unit(w, GARDENER, 0, {10, 10});
    w.veskers[g].task = task::Heal{.center = {10, 9}, .cell = {10, 10}, .phase = 2, .timer = 1};
    const std::size_t dark_start = dark_count(w);
    std::optional<std::uint64_t> beaten, first_heal;
    // The limit of 3000 ticks just keeps a gardener that does not stop from hanging the test. The
    // normal end is the idle task after its failed searches.
    for (int t = 0; t < 3000 && !w.veskers[g].task.is<task::Idle>(); ++t) {
        w.step();
        if (!beaten && object_at(w, {10, 7}) == 0) beaten = w.tick;
        // The first drop below the starting count marks the first healing. Healing the mushroom's
        // own cell would remove the mushroom in that same tick, so the strict comparison below
        // also fails if the mushroom went that way.
        if (!first_heal && dark_count(w) < dark_start) first_heal = w.tick;
    }
    ASSERT_TRUE(beaten);
    ASSERT_TRUE(first_heal);
    EXPECT_LT(*beaten, *first_heal);
    EXPECT_EQ(dark_count(w), 0u);
    EXPECT_TRUE(w.veskers[g].task.is<task::Idle>()) << "it gives up once nothing is left";
}

// ---- the terrain spell ----

TEST(TerrainSpell, HealsFiveRingsOnADarkMap) {
    World w = dark_world(filled(40, 'd'));
    const grid::Pos c{20, 20};
    w.tick = 100;
    // One radius lies below and one above the five rings, and both have to give the same result.
    // The points reach 5 steps from the centre and heal 2 steps further, which makes 5 + 2 = 7 the
    // last healed distance.
    for (const std::uint32_t radius : {2u, 9u}) {
        // A fresh copy for each radius; otherwise the land healed in the first run would hide what
        // the second one does.
        World v = w;
        v.spell_effect(SpellCast{.player = 0,
                                 .race = 0,
                                 .spell = 3,
                                 .from = c,
                                 .at = c,
                                 .radius = radius,
                                 .area = v.spell_points(c, radius)});
        ASSERT_EQ(v.terrain_rings.size(), 5u) << "five rings whatever the radius";
        // The rings do their healing during the ticks after the cast, not in spell_effect itself.
        // Eight ticks have to be enough for the five of them.
        for (int t = 0; t < 8; ++t)
            v.step();
        // Each ring's points heal their cell and the cells up to two steps around it.
        for (std::uint16_t y = 0; y < 40; ++y)
            for (std::uint16_t x = 0; x < 40; ++x)
                ASSERT_EQ(dark_at(v, {x, y}), grid::distance(c, {x, y}) > 7) << x << "," << y;
    }
}

}  // namespace
}  // namespace qx::sim::testing::dark
