// The unit grid, the enemy search, and the threat and animal look-ups.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "military/combat_fixture.hpp"
#include "qx/sim/military/combat.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing::fight {
namespace {

using Kind = EnemySearch::Kind;

// The grid cuts the map into square blocks of 16 cells a side and rounds up: side 16 fits in one
// block per row, side 17 needs a second for its last column, and side 64 gives 4. The block list
// is always the full square, per_row * per_row.
TEST(UnitGrid, RowsFollowTheMapSide) {
    struct Case {
        std::uint16_t side;
        std::uint64_t per_row;
    };
    for (const Case c : {Case{1, 1}, Case{16, 1}, Case{17, 2}, Case{64, 4}}) {
        World w = combat_world(c.side);
        w.rebuild_units();
        EXPECT_EQ(w.units.per_row.value, c.per_row) << c.side;
        EXPECT_EQ(w.units.blocks.size(), c.per_row * c.per_row) << c.side;
    }
}

// near turns the square from at - radius to at + radius into a range of block columns and rows, 16
// cells each, and joins their buckets row by row. For (20, 40) and radius 13, columns 7 to 33
// touch block columns 0 to 2 and rows 27 to 53 touch block rows 1 to 3, giving 4 to 6, 8 to 10 and
// 12 to 14. For (3, 3) and radius 15 the lower bound stops at 0.
TEST(UnitGrid, NearScansTheBlocksTheSquareTouches) {
    // A 64-cell map: 4 x 4 blocks, each holding its own block number.
    UnitGrid g;
    g.per_row = 4;
    for (std::uint32_t b = 0; b < 16; ++b)
        g.blocks.push_back({b});
    struct Case {
        grid::Pos at;
        std::uint32_t radius;
        std::vector<std::uint32_t> blocks;
    };
    const Case cases[] = {
        {{3, 3}, 15, {0, 1, 4, 5}},
        {{20, 40}, 13, {4, 5, 6, 8, 9, 10, 12, 13, 14}},
        // Bounds past the last block are clamped.
        {{60, 60}, 20, {10, 11, 14, 15}},
        {{0, 0}, 0, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.near(c.at, c.radius), c.blocks) << c.at.x << "," << c.at.y << " r " << c.radius;

    // A saved grid whose blocks do not fill its rows yields what it has.
    g.blocks.resize(5);
    // The square still asks for blocks 0, 1, 4 and 5, but with five blocks left index 5 does not
    // exist and is skipped.
    EXPECT_EQ(g.near({3, 3}, 15), (std::vector<std::uint32_t>{0, 1, 4}));
    // With no rows there is no block to look up, so the answer must be empty even though five
    // blocks are still stored.
    g.per_row = 0;
    EXPECT_TRUE(g.near({3, 3}, 15).empty());
}

// A 40-cell map has 3 x 3 blocks, so a cell's block is x / 16 + 3 * (y / 16). The donkey counts as
// a fighter here through its unit kind 14, while the worker has unit kind 0, which only a shaman
// may attack, and so stays out until one exists.
TEST(UnitGrid, HoldsFightersAndWorkersOnlyWhileAShamanExists) {
    World w = combat_world(40);
    const std::size_t sword = put_unit(w, SWORDSMAN, 0, {2, 2});
    const std::size_t worker = put_unit(w, WORKER, 0, {3, 2});
    const std::size_t donkey = put_unit(w, w.rules->donkey_kind, 1, {20, 20});
    const std::size_t hidden = put_unit(w, BOWMAN, 1, {20, 21});
    w.veskers[hidden].visible = false;
    const std::size_t garrisoned = put_unit(w, BOWMAN, 1, {21, 21});
    w.veskers[garrisoned].task = task::Garrison{1};
    w.rebuild_units();
    // Buckets hold indices into w.veskers, not ids. The worker at (3, 2) shares block 0 with the
    // swordsman and is still missing from it.
    EXPECT_EQ(w.units.blocks[0], (std::vector<std::uint32_t>{static_cast<std::uint32_t>(sword)}));
    // The hidden and the garrisoned bowman stand in block 4 as well, so a bucket with the donkey
    // alone shows that both were left out.
    EXPECT_EQ(w.units.blocks[4], (std::vector<std::uint32_t>{static_cast<std::uint32_t>(donkey)}));

    // One shaman anywhere is enough: it stands in block 2, yet the worker now appears in block 0.
    // The shaman and the worker belong to different players.
    const std::size_t shaman = put_unit(w, SHAMAN, 1, {35, 2});
    w.rebuild_units();
    EXPECT_EQ(w.units.blocks[0], (std::vector<std::uint32_t>{static_cast<std::uint32_t>(sword),
                                                             static_cast<std::uint32_t>(worker)}));
    EXPECT_EQ(w.units.blocks[2], (std::vector<std::uint32_t>{static_cast<std::uint32_t>(shaman)}));
    // Rebuilding empties the buckets in place.
    w.veskers[sword].pos = {2, 20};
    w.rebuild_units();
    // Cell (2, 20) lies in block row 1, so the swordsman moves from block 0 to block 3 and must
    // not remain in both.
    EXPECT_EQ(w.units.blocks[3], (std::vector<std::uint32_t>{static_cast<std::uint32_t>(sword)}));
    EXPECT_EQ(w.units.blocks[0], (std::vector<std::uint32_t>{static_cast<std::uint32_t>(worker)}));
}

// The first value says whether the class may attack that unit kind, the second is the rank, where
// the higher wins. The two are independent: class 0 against unit kind 2 keeps rank 6 although it
// may not attack, and kinds without a rank of their own, such as 9, return their number.
TEST(Combat, PriorityFollowsClassAndUnitKind) {
    struct Case {
        std::uint8_t c, k;
        combat::Priority want;
    };
    const Case cases[] = {
        {combat::SHAMAN, 0, {true, 1}},
        {combat::SHAMAN, 2, {false, 1}},
        {combat::BOWMAN, 2, {true, 6}},
        {combat::BOWMAN, 3, {true, 6}},
        {combat::MEDIC, 4, {true, 5}},
        {combat::MEDIC, 6, {true, 5}},
        {combat::SWORDSMAN, 5, {true, 4}},
        {combat::SWORDSMAN, 7, {true, 2}},
        {combat::SWORDSMAN, 14, {true, 1}},
        {combat::SWORDSMAN, 0, {false, 0}},
        {combat::SWORDSMAN, 1, {false, 1}},
        {combat::SWORDSMAN, 9, {false, 9}},
        {0, 2, {false, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(combat::priority(c.c, c.k), c.want) << int{c.c} << " " << int{c.k};
}

// The loop runs past the fighting classes so that unknown numbers are checked too. The sets must
// agree with the value table: a class searches exactly when its radius is not 0, and each ranged
// class is also a searching one. The saboteur fights but does not search, so its values are all
// defaults.
TEST(Combat, ClassSetsAndValues) {
    for (std::uint8_t c = 0; c < 40; ++c) {
        const bool search = c == 2 || c == 3 || c == 5 || (c >= 15 && c <= 18) || c == 20;
        EXPECT_EQ(combat::searching(c), search) << int{c};
        EXPECT_EQ(combat::ranged(c), c == 3 || c == 17 || c == 20) << int{c};
        EXPECT_EQ(combat::class_values(c).radius != 0, search) << int{c};
    }
    EXPECT_EQ(combat::class_values(combat::BOWMAN), (combat::ClassValues{15, 13, 4, 1}));
    EXPECT_EQ(combat::class_values(combat::SHAMAN), (combat::ClassValues{10, 3, 1, 1}));
    EXPECT_EQ(combat::class_values(combat::SABOTEUR), combat::ClassValues{});
}

// The threshold is q * 65536 / 100, rounded down: q = 1 gives 655 and q = 99 gives 64880. A q of 0
// stands for 75 and gives 49152, and values above 100 are not capped.
TEST(Combat, SaboteurHitThresholdIsTakenIn64Bits) {
    struct Case {
        std::uint8_t q;
        std::uint32_t want;
    };
    // From q = 100 on, the product passes 32 bits; 100 % always hits the 16-bit draw.
    for (const Case c : {Case{0, 49152}, Case{1, 655}, Case{75, 49152}, Case{99, 64880}, Case{100, 65536},
                         Case{255, 167116}})
        EXPECT_EQ(combat::hit_threshold(c.q), c.want) << int{c.q};
}

// Each neighbouring cell is measured against the target and the nearest one wins; a unit already
// on the target gets no direction. Distance is that of the six-direction grid, where a step
// changes x, y, or both by the same sign, so (5, 5) to (8, 2) is 6 steps and not 3.
TEST(Combat, DirectionLeadsClosestWithTiesToTheEarlierDirection) {
    struct Case {
        grid::Pos from, to;
        std::optional<Dir> want;
    };
    // (8, 2): East and NorthEast tie; (7, 6): East and SouthEast tie; from (0, 0) the steps below 0 count
    // as 0; from (0, 3) the clamped NorthWest step ties NorthEast and comes first.
    const Case cases[] = {
        {{5, 5}, {5, 5}, std::nullopt},   {{5, 5}, {9, 5}, Dir::East},      {{5, 5}, {5, 9}, Dir::SouthWest},
        {{5, 5}, {2, 2}, Dir::NorthWest}, {{5, 5}, {8, 2}, Dir::East},      {{5, 5}, {7, 6}, Dir::East},
        {{0, 0}, {0, 5}, Dir::SouthWest}, {{0, 3}, {0, 0}, Dir::NorthWest},
    };
    for (const Case& c : cases)
        EXPECT_EQ(combat::direction(c.from, c.to), c.want) << c.to.x << "," << c.to.y;
}

// One unit of the enemy search's table: kind, player, cell, and what stands in its way.
struct Other {
    std::uint8_t kind;
    std::uint8_t player;
    grid::Pos at;
    // FindEnemy turns each flag into world state before it searches. Guarding is the one flag
    // whose effect depends on the attacker: it keeps a bowman off but not a swordsman.
    enum Flag { Plain, Hidden, Protected, Camouflaged, Garrisoned, Dead, Guarding } flag = Plain;
};

struct SearchCase {
    const char* name;
    std::uint8_t attacker;
    std::vector<Other> others;
    Kind kind;
    // Read only when `kind` is not None; the 0 in the None cases is a filler.
    std::size_t target;  // index into `others`
};

// Each case gets a new world with the attacker at (20, 20) for player 0. Candidates in reach are
// ranked by priority, then distance, then lower id; with none in reach the nearest one becomes the
// unit to approach. For the bowman, the swordsman at 9 has rank 6 and beats the specialist at 5
// with rank 2, while for the swordsman two units at 5 and 6 are both out of reach and the one at 5
// is chosen.
TEST(Combat, FindEnemy) {
    const grid::Pos at{20, 20};
    // Along a row the distance equals d. The largest d used is 14, so both helpers stay inside the
    // 48-cell map and `west` cannot drop below 0.
    const auto east = [&](std::uint16_t d) { return grid::Pos{static_cast<std::uint16_t>(20 + d), 20}; };
    const auto west = [&](std::uint16_t d) { return grid::Pos{static_cast<std::uint16_t>(20 - d), 20}; };
    const SearchCase cases[] = {
        {"a bowman takes a swordsman at 9 over a specialist at 5",
         BOWMAN,
         {{SPECIALIST, 1, east(5)}, {SWORDSMAN, 1, west(9)}},
         Kind::InReach,
         1},
        {"a bowman ignores an enemy inside its minimum", BOWMAN, {{SWORDSMAN, 1, east(3)}}, Kind::None, 0},
        {"equal priority and distance go to the lower id",
         SWORDSMAN,
         {{BOWMAN, 1, east(1)}, {SWORDSMAN, 1, west(1)}},
         Kind::InReach,
         0},
        {"priority beats distance in reach",
         BLOWGUN,
         {{SLAVE, 1, east(3)}, {PRIEST, 1, east(4)}, {LEADER, 1, west(8)}},
         Kind::InReach,
         1},
        {"nothing in reach: the nearest, whatever its priority",
         SWORDSMAN,
         {{SWORDSMAN, 1, east(6)}, {SPECIALIST, 1, west(5)}},
         Kind::Approach,
         1},
        {"beyond the search radius", SWORDSMAN, {{SWORDSMAN, 1, east(14)}}, Kind::None, 0},
        {"invisible", SWORDSMAN, {{SWORDSMAN, 1, east(1), Other::Hidden}}, Kind::None, 0},
        {"protected", SWORDSMAN, {{SWORDSMAN, 1, east(1), Other::Protected}}, Kind::None, 0},
        {"camouflaged", SWORDSMAN, {{SABOTEUR, 1, east(1), Other::Camouflaged}}, Kind::None, 0},
        {"in a garrison", SWORDSMAN, {{SWORDSMAN, 1, east(1), Other::Garrisoned}}, Kind::None, 0},
        {"listed as dead", SWORDSMAN, {{SWORDSMAN, 1, east(1), Other::Dead}}, Kind::None, 0},
        {"own and allied units",
         SWORDSMAN,
         {{SWORDSMAN, 0, east(1)}, {SWORDSMAN, 2, west(1)}},
         Kind::None,
         0},
        {"workers and slaves are no soldier's prey",
         SWORDSMAN,
         {{WORKER, 1, east(1)}, {SLAVE, 1, west(1)}},
         Kind::None,
         0},
        {"a shaman hunts only unit kind 0",
         SHAMAN,
         {{SWORDSMAN, 1, east(1)}, {WORKER, 1, east(3)}},
         Kind::InReach,
         1},
        {"a guard outside its fort: not for a bowman",
         BOWMAN,
         {{SWORDSMAN, 1, east(5), Other::Guarding}},
         Kind::None,
         0},
        {"a guard outside its fort: a swordsman's",
         SWORDSMAN,
         {{SWORDSMAN, 1, east(1), Other::Guarding}},
         Kind::InReach,
         0},
        {"a worker never searches", WORKER, {{SWORDSMAN, 1, east(1)}}, Kind::None, 0},
        {"a saboteur never searches", SABOTEUR, {{SWORDSMAN, 1, east(1)}}, Kind::None, 0},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Player 2 is player 0's ally.
        World w = combat_world(48, 3);
        // combat_world gives every player a team of its own, so an alliance has to be made by
        // hand.
        w.players[2].team = 0;
        w.tick = 100;
        const std::size_t a = put_unit(w, c.attacker, 0, at);
        // The search reports ids while the table names its target by position in `others`, so the
        // ids are kept in the same order.
        std::vector<std::uint32_t> ids;
        for (const Other& o : c.others) {
            const std::size_t i = put_unit(w, o.kind, o.player, o.at);
            Vesker& v = w.veskers[i];
            ids.push_back(v.id);
            switch (o.flag) {
                case Other::Hidden:
                    v.visible = false;
                    break;
                case Other::Protected:
                    // One tick past the world's tick of 100, so the protection is still running
                    // when the search is made.
                    v.effects[4] = 101;
                    break;
                case Other::Camouflaged:
                    v.camouflaged = true;
                    break;
                case Other::Garrisoned:
                    v.task = task::Garrison{1};
                    break;
                case Other::Dead:
                    // The unit stays in the table and visible; its id on this list alone takes it
                    // out of the search.
                    w.dead.push_back(v.id);
                    break;
                case Other::Guarding:
                    v.task = task::Guard{.building = 1};
                    break;
                case Other::Plain:
                    break;
            }
        }
        // Must come after the flags are set, because visibility and garrison tasks decide which
        // units enter the grid that find_enemy reads.
        w.rebuild_units();
        const EnemySearch got = w.find_enemy(a);
        EXPECT_EQ(got.kind, c.kind);
        if (c.kind != Kind::None) {
            EXPECT_EQ(got.id, ids.at(c.target));
        }
    }
}

// The grid only supplies candidates; the distance comes from the unit's current cell. The target
// is in reach at distance 1, and after the move to distance 5 it has to be approached, without a
// rebuild in between.
TEST(Combat, FindEnemyReadsUnitsWhereTheyStandNow) {
    World w = combat_world(48);
    const std::size_t a = put_unit(w, SWORDSMAN, 0, {20, 20});
    const std::size_t t = put_unit(w, SWORDSMAN, 1, {21, 20});
    w.rebuild_units();
    EXPECT_EQ(w.find_enemy(a), (EnemySearch{Kind::InReach, w.veskers[t].id}));
    // Walked off after the rebuild: still in its old bucket, but measured at its new cell.
    w.veskers[t].pos = {25, 20};
    EXPECT_EQ(w.find_enemy(a), (EnemySearch{Kind::Approach, w.veskers[t].id}));
    // An index the grid kept past the end of the table is passed over.
    w.units.blocks[1].push_back(99);
    // Block 1 covers rows 0 to 15. A search from row 20 that sees a unit 5 cells away reaches row
    // 15, so the added index is really met here.
    EXPECT_EQ(w.find_enemy(a), (EnemySearch{Kind::Approach, w.veskers[t].id}));
    // An attacker index past the end of the table gives the empty result.
    EXPECT_EQ(w.find_enemy(99), EnemySearch{});
}

TEST(Combat, BowmenBringDownEnemyManakopters) {
    World w = combat_world(48, 3);
    w.players[2].team = 0;
    const std::size_t bow = put_unit(w, BOWMAN, 0, {20, 20});
    const std::size_t sword = put_unit(w, SWORDSMAN, 0, {10, 10});
    const auto add = [&](std::uint8_t player, grid::Pos at, std::uint16_t hp) {
        Manakopter k;
        k.id = w.new_id();
        k.player = player;
        k.pos = at;
        k.hp = hp;
        w.manakopters.push_back(k);
        return k.id;
    };
    // At distances 5 and 6 these two would both win over the one at 10 if allied or downed
    // manakopters counted.
    add(2, {25, 20}, 50);  // an ally's
    add(1, {26, 20}, 0);   // already down
    // Added before `near` so that it has the lower id, which decides the tie below.
    const std::uint32_t far = add(1, {20, 34}, 50);
    const std::uint32_t near = add(1, {20, 30}, 50);
    w.rebuild_units();
    EXPECT_EQ(w.find_enemy(bow), (EnemySearch{Kind::InReach, near}));
    // The last element is `near`. Both live enemies are now 14 cells away, one past the bowman's
    // reach of 13 but inside its search radius of 15.
    w.manakopters.back().pos = {20, 34};
    // Equal distance: the lower id.
    // Both beyond reach at equal distance: the lower id to walk towards.
    EXPECT_EQ(w.find_enemy(bow), (EnemySearch{Kind::Approach, far}));
    EXPECT_EQ(w.find_enemy(sword).kind, Kind::None);
}

// is_dead answers from a copy of w.dead, which callers change directly, so it must notice every
// change by itself. The lookups between the changes matter: each one brings the copy up to date
// with the old list, which the next change then makes stale.
TEST(Combat, DeadListMirrorFollowsTheList) {
    World w = combat_world(8);
    EXPECT_FALSE(w.is_dead(5));
    w.dead = {9, 5};
    EXPECT_TRUE(w.is_dead(5));
    EXPECT_FALSE(w.is_dead(7));
    w.dead.push_back(7);
    EXPECT_TRUE(w.is_dead(7));
    // Replaced by a list of the same length, and emptied.
    w.dead = {1, 2, 3};
    // The list still has three entries, as before, so a check of its length alone would keep 5 as
    // dead.
    EXPECT_FALSE(w.is_dead(5));
    EXPECT_TRUE(w.is_dead(2));
    w.dead.clear();
    EXPECT_FALSE(w.is_dead(2));
    w.dead = {4};
    EXPECT_TRUE(w.is_dead(4));
    EXPECT_FALSE(w.is_dead(2));
    // Replaced by a longer list.
    w.dead = {6, 8};
    EXPECT_TRUE(w.is_dead(6));
    // Growing from {4} to {6, 8} is not an append: the old entry has to go as well.
    EXPECT_FALSE(w.is_dead(4));
}

// threat takes an animal's index, a radius and a race to ignore, and returns the distance and cell
// of the nearest visible vesker. Ties go to the smaller row, then the smaller column.
TEST(Threat, NearestVeskerByDistanceRowColumn) {
    World w = combat_world(32, 3);
    w.players[1].race = 3;
    Animal a;
    a.id = w.new_id();
    a.pos = {10, 10};
    w.animals.push_back(a);
    const std::size_t east = put_unit(w, WORKER, 0, {12, 10});  // distance 2, row 10
    const std::size_t dark = put_unit(w, WORKER, 1, {8, 8});    // distance 2, row 8
    // Player 9 has no slot and therefore no race. It counts while no race is ignored and drops out
    // as soon as one is, so both ignoring cases fall back to distance 2.
    const std::size_t stray = put_unit(w, WORKER, 9, {9, 9});   // distance 1, no player slot
    put_unit(w, WORKER, 0, {10, 15});                           // too far for radius 4
    const auto cell = [&](std::size_t i) { return w.veskers[i].pos; };

    struct Case {
        const char* name;
        std::optional<std::uint8_t> ignore;
        std::optional<std::pair<std::uint32_t, grid::Pos>> want;
    };
    const Case cases[] = {
        {"every visible vesker", std::nullopt, std::pair(1u, cell(stray))},
        {"race 3 ignored: no missing slot either", std::uint8_t{3}, std::pair(2u, cell(east))},
        {"race 0 ignored", std::uint8_t{0}, std::pair(2u, cell(dark))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.threat(0, 4, c.ignore), c.want) << c.name;

    w.veskers[stray].visible = false;
    // With the stray hidden, two workers tie at distance 2, and row 8 comes before row 10.
    EXPECT_EQ(w.threat(0, 4, std::nullopt), std::pair(2u, cell(dark)));
    EXPECT_EQ(w.threat(0, 1, std::nullopt), std::nullopt);
    // There is only one animal, so index 5 finds nothing.
    EXPECT_EQ(w.threat(5, 4, std::nullopt), std::nullopt);
}

// The result is an index into w.animals, although the choice is made by smallest id. The third
// argument of `add` sets the state and the mask picks the wanted ones. Id 2 is the smallest but
// stands on another cell.
TEST(AnimalAt, SmallestIdInTheWantedStates) {
    World w = combat_world(16);
    const auto add = [&](std::uint32_t id, grid::Pos at, AnimalState state) {
        Animal a;
        a.id = id;
        a.pos = at;
        a.state = state;
        w.animals.push_back(a);
    };
    add(9, {3, 3}, animal_state::Roam{});
    add(4, {3, 3}, animal_state::Hunted{});
    add(6, {3, 3}, animal_state::Roam{});
    add(2, {4, 3}, animal_state::Roam{});
    add(6, {3, 3}, animal_state::Dead{});
    add(6, {3, 3}, animal_state::Roam{});
    // Indices 2 and 5 both hold a roaming animal with id 6; the earlier one is returned.
    EXPECT_EQ(w.animal_at({3, 3}, ANIMAL_ROAM), 2u);
    EXPECT_EQ(w.animal_at({3, 3}, ANIMAL_HUNTED), 1u);
    // With both states wanted, id 4 at index 1 beats the roaming id 6.
    EXPECT_EQ(w.animal_at({3, 3}, ANIMAL_ROAM | ANIMAL_HUNTED), 1u);
    EXPECT_EQ(w.animal_at({3, 3}, ANIMAL_DEAD), 4u);
    EXPECT_EQ(w.animal_at({5, 3}, ANIMAL_ROAM), std::nullopt);
    // An empty mask matches no state, even on a cell full of animals.
    EXPECT_EQ(w.animal_at({3, 3}, 0), std::nullopt);
}

}  // namespace
}  // namespace qx::sim::testing::fight
