/*
 * Exercises the dark side's farms, temples and halls, the slaves that serve them and the delayed
 * enslavements, on small worlds built by hand. A test places buildings and units, sets the tick or
 * a wake time, runs a step such as dark_house_step or enslave_step, and reads back states,
 * effects, patches and tasks. Time moves when a test changes tick; the steps do not advance it.
 * put_house and put_unit return table indices, which ensure_dark, farm_tick and serve_step take,
 * while commands, tasks and orders carry ids, so the tests convert through buildings[i].id.
 * TempleWorld, FarmWorld and EnslaveWorld hold scenes that several tests share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dark/dark_fixture.hpp"
#include "qx/sim/core/territory.hpp"

namespace qx::sim::testing::dark {
namespace {

std::size_t count_effects(const World& w, std::uint16_t kind) {
    return static_cast<std::size_t>(
        std::count_if(w.effects.begin(), w.effects.end(), [&](const Effect& e) { return e.kind == kind; }));
}

// The units of the kind standing on the cell, in table order.
std::vector<std::size_t> units_at(const World& w, std::uint8_t kind, grid::Pos at) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < w.veskers.size(); ++i)
        if (w.veskers[i].kind == kind && w.veskers[i].pos == at) out.push_back(i);
    return out;
}

// Reads the building id out of a Serve task. A farmer on its way to a farm holds GoWork and gives
// nullopt, just like an idle unit, so nullopt means "no service", not "no task".
std::optional<std::uint32_t> serving_building(const Vesker& v) {
    if (const auto* s = std::get_if<task::Serve>(&v.task)) return s->building;
    return std::nullopt;
}

TEST(DarkHouses, NewStatesByKind) {
    World w = dark_world(filled(20, '.'));
    w.tick = 100;
    const std::size_t farm = put_house(w, FARM, 0, {3, 3});
    const std::size_t temple = put_house(w, TEMPLE, 0, {8, 3});
    const std::size_t fortress = put_house(w, FORTRESS, 0, {13, 3});
    const std::size_t hall = put_house(w, HALL, 0, {3, 10});
    const std::size_t fort = put_house(w, fight::FORT, 0, {10, 10});
    // ensure_dark may be called on a building of any kind in this list. For the plain fort it must
    // leave dark empty, while the other four get the state that belongs to their kind.
    for (const std::size_t b : {farm, temple, fortress, hall, fort})
        w.ensure_dark(b);
    ASSERT_NE(farm_of(w, farm), nullptr);
    EXPECT_EQ(*farm_of(w, farm), Farm{});
    ASSERT_NE(temple_of(w, temple), nullptr);
    EXPECT_EQ(*temple_of(w, temple), Temple{});
    EXPECT_NE(temple_of(w, fortress), nullptr);
    ASSERT_NE(hall_of(w, hall), nullptr);
    // The fresh hall depends on the clock: its wake is the tick of creation plus a turn of 31, so
    // 100 + 31 = 131. The farm and the temple above equal a default state although the tick is
    // 100.
    EXPECT_EQ(*hall_of(w, hall), (Hall{.stock = {4, 5, 5}, .used = {}, .building = false, .wake = 131}));
    EXPECT_FALSE(w.buildings[fort].dark);
    // A state that exists already is kept.
    farm_of(w, farm)->count = 3;
    w.ensure_dark(farm);
    EXPECT_EQ(farm_of(w, farm)->count, 3);
}

TEST(DarkHouses, BuildingsNamedAndDarkCentre) {
    World w = dark_world(filled(24, '.'));
    const std::size_t fortress = put_house(w, FORTRESS, 0, {3, 3});
    const std::size_t t1 = put_house(w, TEMPLE, 0, {8, 3});
    const std::size_t t2 = put_house(w, TEMPLE, 0, {13, 3});
    put_house(w, TEMPLE, 1, {18, 3});
    w.buildings[t1].done = false;
    // The list follows table order and includes t1 although it is unfinished; player 1's temple is
    // left out. Whoever needs a working temple has to look at done as well.
    EXPECT_EQ(w.buildings_named(0, "BUILDING_DARKTEMPLE"), (std::vector<std::size_t>{t1, t2}));
    // The whole name has to match; a prefix that lacks the last letter finds nothing.
    EXPECT_TRUE(w.buildings_named(0, "BUILDING_DARKTEMPL").empty());
    EXPECT_TRUE(w.buildings_named(0, "").empty());
    // The first finished temple wins over a fortress; without one the fortress serves.
    EXPECT_EQ(w.dark_center(0), w.buildings[t2].id);
    w.buildings[t2].done = false;
    EXPECT_EQ(w.dark_center(0), w.buildings[fortress].id);
    w.buildings[fortress].done = false;
    EXPECT_EQ(w.dark_center(0), std::nullopt);
    // Player 7 owns no building here, and the answer is an empty result, the same as for a player
    // whose centres are all unfinished.
    EXPECT_EQ(w.dark_center(7), std::nullopt);
}

// ---- temple orders ----

struct OrderCase {
    const char* name;
    // From 0 to 99 this is a number still to be made. 100 stands for endless and is not used up by
    // production.
    std::uint8_t before;
    // One number carries several commands. From 10000 up it sets the order to change - 10000,
    // capped at 100; other values of 100 or more set endless; -100 or less clears. What lies
    // between is added, with the sum held within 0 to 99, except that an endless order ignores it.
    std::int32_t change;
    std::uint8_t after;
};

TEST(DarkHouses, TempleOrderChanges) {
    // Worked through: 10150 - 10000 = 150 is capped to 100, while 9999 misses the absolute range
    // and so means endless. 90 + 49 = 139 stops at 99, so adding cannot reach endless by accident,
    // and 3 - 99 = -96 stops at 0. A clear is stronger than endless, a small step is not.
    const OrderCase cases[] = {
        {"absolute setting", 40, 10007, 7},
        {"absolute setting to endless", 40, 10150, 100},
        {"absolute setting to nothing", 40, 10000, 0},
        {"just below an absolute setting", 40, 9999, 100},
        {"clear", 40, -100, 0},
        {"clear of endless", 100, -250, 0},
        {"endless", 3, 100, 100},
        {"endless stays on +5", 100, 5, 100},
        {"endless stays on -99", 100, -99, 100},
        {"add", 3, 5, 8},
        {"clamped high", 90, 50 - 1, 99},
        {"clamped low", 3, -99, 0},
        {"no change", 12, 0, 12},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        World w = dark_world(filled(12, '.'));
        const std::size_t t = put_house(w, TEMPLE, 0, {5, 5});
        w.ensure_dark(t);
        // Slot 3 is the shaman's. Writing it directly gives the exact starting amount without
        // passing through the rules under test.
        temple_of(w, t)->orders[3] = c.before;
        // True means that the order was accepted, not that it changed: the "no change" case and
        // the endless ones that stay at 100 answer true as well.
        EXPECT_TRUE(w.change_temple_order(w.buildings[t].id, SHAMAN, c.change));
        EXPECT_EQ(temple_of(w, t)->orders[3], c.after);
    }
}

TEST(DarkHouses, TempleOrderRefusals) {
    World w = dark_world(filled(12, '.'));
    const std::size_t t = put_house(w, TEMPLE, 0, {5, 5});
    const std::size_t f = put_house(w, FARM, 0, {2, 2});
    // A kind without a slot; a building that is no temple; an unknown id.
    EXPECT_FALSE(w.change_temple_order(w.buildings[t].id, WORKER, 5));
    EXPECT_FALSE(w.change_temple_order(w.buildings[f].id, SHAMAN, 5));
    EXPECT_FALSE(w.change_temple_order(999, SHAMAN, 5));
    // A temple that holds a farm's state (a damaged save) answers false and is left as it is.
    w.buildings[t].dark = DarkHouse{dark_house::Farm{}};
    EXPECT_FALSE(w.change_temple_order(w.buildings[t].id, SHAMAN, 5));
    EXPECT_NE(farm_of(w, t), nullptr);
    // Another player's command names no building of its own and changes nothing.
    World v = dark_world(filled(12, '.'));
    const std::size_t u = put_house(v, TEMPLE, 0, {5, 5});
    v.ensure_dark(u);
    // change_temple_order has no player argument, so it cannot tell whose command it serves;
    // ownership matters on the way through apply. The command's first field is the commanding
    // player: 1 is refused at player 0's temple, and the same command from player 0 raises the
    // order from 0 to 5.
    const ApplyResult r = v.apply(command::SetTempleOrder{1, v.buildings[u].id, SHAMAN, 5});
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(temple_of(v, u)->orders[3], 0);
    EXPECT_TRUE(v.apply(command::SetTempleOrder{0, v.buildings[u].id, SHAMAN, 5}).has_value());
    EXPECT_EQ(temple_of(v, u)->orders[3], 5);
}

// ---- temples ----

struct TempleWorld {
    World w = dark_world(filled(64, '.'));
    std::size_t temple = 0;
    // New units appear on the cell below the house, so this has to move together with the temple's
    // position in the constructor.
    grid::Pos door{30, 31};

    TempleWorld() {
        temple = put_house(w, TEMPLE, 0, {30, 30});
        w.ensure_dark(temple);
        w.players[0].mana = 1000;
        w.tick = 1000;
    }
    Temple& t() { return *temple_of(w, temple); }
    // One temple turn: the units it made at its door.
    std::vector<std::uint8_t> turn() {
        // New units are appended to the unit table, so everything from the old size onward was
        // made during this turn.
        const std::size_t before = w.veskers.size();
        // Makes the temple due at the current tick, whatever its last turn left in wake. Without
        // this a test would have to step through the ticks in between.
        t().wake = w.tick;
        w.dark_house_step();
        std::vector<std::uint8_t> made;
        for (std::size_t i = before; i < w.veskers.size(); ++i) {
            EXPECT_EQ(w.veskers[i].pos, door);
            made.push_back(w.veskers[i].kind);
        }
        // 31 is the length of a temple turn, so afterwards tick equals the wake the step has set.
        // Code that runs after turn() must use tick - 31 for the moment at which the step ran.
        w.tick += 31;
        return made;
    }
};

TEST(DarkTemples, CyclesThroughOrderedSlots) {
    TempleWorld f;
    // Slots 1 to 5 stand for farmer, gardener, shaman, swordsman and bowman. The first round takes
    // slots 2, 3, 4 and 5, which empties 2 and 5; the cursor then wraps and alternates between 3
    // and 4 for two more rounds, 4 + 2 + 2 = 8 units. Slot 1 has an order of 2 all the while and
    // is passed over.
    f.t().orders = {0, 2, 1, 5, 100, 1};
    std::vector<std::uint8_t> made;
    for (int i = 0; i < 8; ++i) {
        const auto m = f.turn();
        made.insert(made.end(), m.begin(), m.end());
    }
    // Slot 1 only once every other order is used up; the endless order survives production.
    EXPECT_EQ(made, (std::vector<std::uint8_t>{DARK_GARDENER, SHAMAN, SWORDSMAN, BOWMAN, SHAMAN, SWORDSMAN,
                                               SHAMAN, SWORDSMAN}));
    // Three shamans bring slot 3 from 5 to 2, slot 4 is still 100 after three swordsmen, and the
    // farmer order is untouched.
    EXPECT_EQ(f.t().orders, (std::array<std::uint8_t, 6>{0, 2, 0, 2, 100, 0}));
    // With slots 3 and 4 cleared, the farmer's is the one order left, which is the condition for
    // slot 1 to get its turn.
    f.t().orders[4] = 0;
    f.t().orders[3] = 0;
    EXPECT_EQ(f.turn(), (std::vector<std::uint8_t>{FARMER}));
    // Eight turns from tick 1000 put the ninth at 1000 + 8 * 31 = 1248. turn() has since moved
    // tick to 1279, hence the - 31.
    EXPECT_EQ(f.t().last_farmer, f.w.tick - 31);
    // The nine units cost 5 + 30 + 60 + 5 = 100 together, so 900 is left. Mana is charged when a
    // unit is made, not when it is ordered.
    EXPECT_EQ(f.w.players[0].mana, 1000u - 5 - 10 * 3 - 15 * 4 - 5);
}

TEST(DarkTemples, FarmerSpacing) {
    struct Case {
        std::uint64_t ago;
        bool made;
    };
    // Brackets the limit from both sides. At tick 1000 a last farmer at 970 is still too recent,
    // and one at 969 is old enough, so at least 31 ticks must lie between two farmers.
    for (const Case c : {Case{20, false}, Case{30, false}, Case{31, true}}) {
        SCOPED_TRACE(c.ago);
        TempleWorld f;
        f.t().orders[1] = 3;
        f.t().cursor = 4;
        f.t().last_farmer = f.w.tick - c.ago;
        EXPECT_EQ(f.turn().size(), c.made ? 1u : 0u);
        // A farmer made moves the cursor to the slot after its own, 2. A refused one leaves both
        // cursor and order as they were, so the order is not lost while the temple waits.
        EXPECT_EQ(f.t().cursor, c.made ? 2 : 4);
        EXPECT_EQ(f.t().orders[1], c.made ? 2 : 3);
    }
}

TEST(DarkTemples, ShortOfManaWaitsOnItsSlot) {
    TempleWorld f;
    f.w.players[0].mana = 12;
    // Slot 3 is empty, so the cursor moves on to slot 4 and stops there, because a swordsman costs
    // 15 and the account holds 12. It does not pass on to slot 5, though that has an order too.
    f.t().orders = {0, 0, 0, 0, 1, 1};
    f.t().cursor = 3;
    EXPECT_TRUE(f.turn().empty());
    EXPECT_EQ(f.t().cursor, 4);
    EXPECT_EQ(f.w.players[0].mana, 12u);
    // The exact price is enough; no remainder has to stay in the account.
    f.w.players[0].mana = 15;
    EXPECT_EQ(f.turn(), (std::vector<std::uint8_t>{SWORDSMAN}));
    EXPECT_EQ(f.t().cursor, 5);
}

TEST(DarkTemples, AuraNeedsManaAndFarmsAndUsesTheFliersGenerator) {
    // 9 and 10 lie on either side of the price of slot 2.
    for (const std::uint32_t mana : {9u, 10u}) {
        SCOPED_TRACE(mana);
        TempleWorld f;
        f.w.players[0].mana = mana;
        f.t().orders[2] = 1;
        put_house(f.w, FARM, 0, {5, 5});
        // Enemies on dark land near the temple; a friend there is no target.
        for (std::uint16_t x = 24; x < 37; ++x) {
            // The cells are marked dark by hand because the map is light. Every third column, x =
            // 24, 27, 30, 33 and 36, holds a friend, so the check on x % 3 further down can tell
            // friends' cells from enemies'.
            f.w.dark[f.w.grid.index(grid::Pos{x, 25})] = true;
            put_unit(f.w, SWORDSMAN, x % 3 == 0 ? 0 : 1, {x, 25});
        }
        // Both generators are noted after the scene is set up, so that a difference can come from
        // the turn alone. The aura must draw from the fliers' generator and leave the world's
        // untouched; a draw from the wrong one would shift the random results that follow it.
        const Rng world_rng = f.w.rng;
        const std::uint64_t fliers_rng = f.w.fliers.rng;
        const std::size_t units = f.w.veskers.size();
        f.turn();
        EXPECT_EQ(f.w.rng, world_rng);
        if (mana < 10) {
            EXPECT_TRUE(f.w.effects.empty());
            EXPECT_EQ(f.w.fliers.rng, fliers_rng);
            EXPECT_EQ(f.w.veskers.size(), units);
            // Even a turn that could not pay is used up: the temple sleeps a full 31 ticks before
            // it looks again.
            EXPECT_EQ(f.t().wake, f.w.tick);
            continue;
        }
        EXPECT_NE(f.w.fliers.rng, fliers_rng);
        // Three fires around the temple for one farm (the first with the sound), then the enemies' fires.
        std::size_t sounded = 0;
        for (const Effect& e : f.w.effects) {
            ASSERT_EQ(e.kind, 78);
            if (e.sound == FIRE_SOUND) ++sounded;
        }
        EXPECT_GE(count_effects(f.w, 78), 3u);
        EXPECT_GE(sounded, 1u);
        EXPECT_EQ(f.w.effects[0].sound, FIRE_SOUND);
        EXPECT_EQ(f.w.effects[1].sound, 0);
        // The fires do not all start at once; the third begins 4 ticks after the first.
        EXPECT_EQ(f.w.effects[2].start, f.w.effects[0].start + 4);
        // The first three effects belong to the farm. The rest must lie in the enemies' row, y =
        // 25, and in a column that holds an enemy.
        for (std::size_t i = 3; i < f.w.effects.size(); ++i) {
            const grid::Pos at = f.w.effects[i].pos;
            EXPECT_EQ(at.y, 25);
            EXPECT_NE(at.x % 3, 0) << "a friend's cell";
        }
    }
}

TEST(DarkTemples, SendsThreeIdleSlaves) {
    TempleWorld f;
    const std::size_t farm = put_house(f.w, FARM, 0, {10, 10});
    std::vector<std::size_t> slaves;
    for (std::uint16_t x = 0; x < 5; ++x)
        slaves.push_back(put_unit(f.w, SLAVE, 0, {static_cast<std::uint16_t>(25 + x), 30}));
    // Slave 0 comes first in the table but is invisible, so it must be passed over without using
    // up one of the three places.
    f.w.veskers[slaves[0]].visible = false;
    f.turn();
    EXPECT_EQ(serving_building(f.w.veskers[slaves[0]]), std::nullopt);
    for (std::size_t k = 1; k < 4; ++k)
        EXPECT_EQ(serving_building(f.w.veskers[slaves[k]]), f.w.buildings[farm].id);
    // The fourth visible slave is free as well, but the turn sends no more than three, so it has
    // to wait.
    EXPECT_EQ(serving_building(f.w.veskers[slaves[4]]), std::nullopt);
}

// ---- halls ----

TEST(DarkHalls, BuildsBoardsAndIronBeforeTheManaShare) {
    auto rules = std::make_shared<DarkRules>();
    // Stock 0 needs 3 instead of the 4 seen in the other tests, which makes the building order
    // below uneven. A new hall begins with exactly the needed amounts, as the check on its stock
    // shows.
    rules->manakopter_needs = {3, 5, 5};
    World w = dark_world(filled(20, '.'), 2, rules);
    const std::size_t hall = put_house(w, HALL, 0, {8, 8});
    w.tick = 50;
    // No ensure_dark is needed here: the step itself creates the missing state, and the command
    // below relies on it being there.
    w.dark_house_step();
    ASSERT_NE(hall_of(w, hall), nullptr);
    EXPECT_EQ(hall_of(w, hall)->stock, (std::array<std::uint8_t, 3>{3, 5, 5}));
    EXPECT_TRUE(w.apply(command::BuildManakopter{0, w.buildings[hall].id}).has_value());
    EXPECT_TRUE(hall_of(w, hall)->building);
    // The order pulls the wake forward to the next tick, 50 + 1, instead of letting the hall sleep
    // out its turn.
    EXPECT_EQ(hall_of(w, hall)->wake, 51u);
    std::vector<std::size_t> order;
    std::vector<std::uint64_t> when;
    // The bound on tick ends the loop if no manakopter ever appears, so a failure shows up in the
    // checks below and not as a hang.
    while (w.manakopters.empty() && w.tick < 2000) {
        ++w.tick;
        // This has to be a copy. The step changes the hall in place, and a reference would show
        // the new values on both sides of the comparison.
        const Hall before = *hall_of(w, hall);
        w.dark_house_step();
        const Hall& after = *hall_of(w, hall);
        for (std::size_t i = 0; i < 3; ++i)
            if (after.used[i] > before.used[i]) {
                order.push_back(i);
                when.push_back(w.tick);
            }
    }
    // The sequence matches taking the material with the most left to use, with ties going to 1,
    // then 2, then 0. From 3, 5, 5 left, materials 1 and 2 alternate down to 3, 2, 2; then 0 is
    // due, giving 2, 2, 2, and the pattern 1, 2, 0 repeats until nothing is left.
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 2, 1, 2, 1, 2, 0, 1, 2, 0, 1, 2, 0}));
    for (std::size_t k = 1; k < when.size(); ++k)
        EXPECT_EQ(when[k] - when[k - 1], 26u);
    ASSERT_EQ(w.manakopters.size(), 1u);
    const Manakopter& m = w.manakopters[0];
    EXPECT_EQ(m.pos, (grid::Pos{8, 9}));
    EXPECT_EQ(m.target, m.pos);
    EXPECT_EQ(m.player, 0);
    EXPECT_EQ(m.hp, 250);
    EXPECT_EQ(m.height, -50);
    EXPECT_EQ(w.last_manakopter, m.id);
    // The last piece takes its 26 ticks like the others, and the manakopter appears when they are
    // over. 3 + 5 + 5 = 13 pieces are used before that.
    EXPECT_EQ(w.tick, when.back() + 26);
    EXPECT_EQ(*hall_of(w, hall), (Hall{.stock = {}, .used = {}, .building = false, .wake = w.tick + 31}));

    // With one manakopter out the order succeeds and starts nothing.
    hall_of(w, hall)->stock = {3, 5, 5};
    // The two ways in answer differently: the command counts as carried out, while the direct call
    // further down returns false because nothing was started.
    EXPECT_TRUE(w.apply(command::BuildManakopter{0, w.buildings[hall].id}).has_value());
    EXPECT_FALSE(hall_of(w, hall)->building);
    EXPECT_FALSE(w.build_manakopter(w.buildings[hall].id));
}

TEST(DarkHalls, ManaShareFollowsTheMaterialsAndShowsOnThePatches) {
    World w = dark_world(filled(20, '.'));
    const std::size_t hall = put_house(w, HALL, 0, {8, 8});
    w.ensure_dark(hall);
    Hall& h = *hall_of(w, hall);
    // Stocks 1 and 2 hold 2 and 1, and stock 0 starts empty.
    h.stock = {0, 2, 1};
    h.wake = 0;
    std::vector<std::uint8_t> shares;
    for (int k = 0; k < 3; ++k) {
        // One turn of the hall is 31 ticks, so each pass gives it exactly one chance to raise the
        // share.
        w.tick += 31;
        w.dark_house_step();
        shares.push_back(hall_of(w, hall)->stock[0]);
    }
    // The share rises to 1 in the first turn and then stays there. That is the smaller of the
    // other two stocks, so later turns must not push it past the materials.
    EXPECT_EQ(shares, (std::vector<std::uint8_t>{1, 1, 1}));
    EXPECT_EQ(w.buildings[hall].patches[0], PatchState{patch_state::Frame{1}});
    EXPECT_EQ(w.buildings[hall].patches[1], PatchState{patch_state::Hidden{}});
    // Without the materials the order is refused.
    EXPECT_FALSE(w.build_manakopter(w.buildings[hall].id));
    hall_of(w, hall)->stock = {4, 5, 5};
    EXPECT_TRUE(w.build_manakopter(w.buildings[hall].id));
    // A hall that has just taken an order wakes on the following tick, so the patches change after
    // this step and not with the order.
    ++w.tick;
    w.dark_house_step();
    EXPECT_EQ(w.buildings[hall].patches[1], PatchState{patch_state::Frame{0}});
    EXPECT_TRUE(std::holds_alternative<patch_state::Running>(w.buildings[hall].patches[2]));
    EXPECT_TRUE(std::holds_alternative<patch_state::Running>(w.buildings[hall].patches[3]));
}

// ---- the dark houses' step against damaged states ----

TEST(DarkHouses, StateOfAnotherVariantIsPassedOver) {
    // All the land is dark and the player has mana, so a farm or temple with its proper state
    // would find something to do. That makes the unchanged table below meaningful.
    World w = dark_world(filled(20, 'd'));
    const std::size_t farm = put_house(w, FARM, 0, {3, 3});
    const std::size_t temple = put_house(w, TEMPLE, 0, {10, 3});
    const std::size_t hall = put_house(w, HALL, 0, {3, 10});
    w.buildings[farm].dark = DarkHouse{dark_house::Hall{}};
    w.buildings[temple].dark = DarkHouse{dark_house::Farm{}};
    w.buildings[hall].dark = DarkHouse{dark_house::Temple{}};
    w.players[0].mana = 100;
    w.tick = 500;
    // Whole buildings are compared, so even a wake moved forward on a mismatched state would be
    // noticed.
    const std::vector<Building> before = w.buildings;
    w.dark_house_step();
    EXPECT_EQ(w.buildings, before);
    EXPECT_FALSE(w.build_manakopter(w.buildings[hall].id));
    // The hall holds a temple's state at this point, yet the order is refused: having the state is
    // not enough, the building has to be a temple too.
    EXPECT_FALSE(w.change_temple_order(w.buildings[hall].id, SHAMAN, 1));
    // The farmer's work step at such a farm only waits.
    const std::size_t farmer = put_unit(w, FARMER, 0, {3, 4});
    w.farm_tick(farmer, farm);
    // The farmer waits a full turn of 31 ticks and leaves the farm's state alone.
    EXPECT_EQ(w.veskers[farmer].wait, 31);
    EXPECT_EQ(w.buildings, before);
}

// ---- farms ----

TEST(DarkFarms, AreaAndDoor) {
    World w = dark_world(filled(20, '.'));
    const std::size_t farm = put_house(w, FARM, 0, {8, 8});
    const auto [centre, n] = w.farm_area(farm);
    EXPECT_EQ(centre, (grid::Pos{8, 8}));
    // Radius 4: the centre and four rings of hexagons.
    EXPECT_EQ(n, 61u);
    EXPECT_FALSE(w.dark_at_door(farm));
    // A dark neighbour of the door (8, 9) touches it; on ground that never turns dark it does not.
    const std::size_t n1 = w.grid.index(grid::Pos{9, 9});
    w.dark[n1] = true;
    EXPECT_TRUE(w.dark_at_door(farm));
    // The cell is still marked dark; the ground overrules the mark. It also stays this way for the
    // last check, so the work cell alone makes that one true.
    w.grid.ground[n1] = UNDARKABLE;
    EXPECT_FALSE(w.dark_at_door(farm));
    // The work cell itself.
    w.dark[w.grid.index(grid::Pos{8, 8})] = true;
    EXPECT_TRUE(w.dark_at_door(farm));
}

TEST(DarkFarms, SporeFlightTime) {
    // A flight within one cell still has a length, because the spore starts and ends at different
    // offsets: the difference is (-48, -72), isqrt(2304 + 5184) = 86, and 86 / 5 = 17 ticks. In
    // the last case 72² + 144² = 25920, whose root rounds down to 160, which gives 32 ticks.
    EXPECT_EQ(World::spore_ticks({10, 10}, {10, 10}), 17u);
    EXPECT_EQ(World::spore_ticks({0, 0}, {0, 0}), 17u);
    // (dx, dy) = (-48 - 24, -72 + 12 * 2): isqrt(72² + 48²) = 86.
    EXPECT_EQ(World::spore_ticks({10, 10}, {10, 12}), 17u);
    // (dx, dy) = (-72, -144).
    EXPECT_EQ(World::spore_ticks({14, 16}, {10, 10}), territory::isqrt(72 * 72 + 144 * 144) / 5);
}

struct FarmWorld {
    World w;
    std::size_t farm = 0, temple = 0, farmer = 0;
    grid::Pos mushroom{};

    explicit FarmWorld(char land = 'd') : w(dark_world(filled(30, land))) {
        temple = put_house(w, TEMPLE, 0, {20, 20});
        farm = put_house(w, FARM, 0, {10, 10});
        farmer = put_unit(w, FARMER, 0, {10, 11});
        w.veskers[farmer].task = task::Work{w.buildings[farm].id};
        w.buildings[farm].worker = w.veskers[farmer].id;
        w.buildings[farm].staffed = true;
        // Step 0 of the spiral is the farm's own cell, so step 1 is the first neighbour that a
        // harvest search reaches. Taking the cell from the table keeps the scene right whatever
        // direction the spiral starts in.
        const spiral::Step s = w.spiral_in_force()[1];
        mushroom = {static_cast<std::uint16_t>(10 + s.dx), static_cast<std::uint16_t>(10 + s.dy)};
        w.grid.object[w.grid.index(mushroom)] = MUSHROOM_RIPE;
        // Creates the states of both houses, which f() needs to be there.
        w.dark_house_step();
    }
    Farm& f() { return *farm_of(w, farm); }
    void run_to(std::uint64_t tick) {
        // Runs the step once for each tick up to and including the target. Units do not act here,
        // so the farmer does nothing until a test calls farm_tick or serve_step.
        while (w.tick < tick) {
            ++w.tick;
            w.dark_house_step();
        }
    }
};

TEST(DarkFarms, HarvestCycle) {
    FarmWorld fw;
    World& w = fw.w;
    fw.run_to(281);
    EXPECT_EQ(fw.f().stage, FarmStage::Search) << "rests 280 ticks after the last harvest";
    EXPECT_TRUE(w.effects.empty());
    // With no servant one spiral cell is looked at per step: the farm's own cell, then the mushroom's.
    fw.run_to(282);
    // The search looks at the farm's cell at tick 281 and at the mushroom's at 282. The cursor
    // then stands at 2, so the next search goes on from there and does not begin again.
    ASSERT_EQ(fw.f().stage, FarmStage::Open);
    const std::uint64_t flight = World::spore_ticks(fw.mushroom, {10, 10});
    EXPECT_EQ(fw.f().harvested, 282u);
    EXPECT_EQ(fw.f().arrives, 282 + flight);
    EXPECT_EQ(fw.f().harvest_cursor, 2);
    ASSERT_EQ(w.effects.size(), 2u);
    EXPECT_EQ(w.effects[0].kind, 20);
    EXPECT_EQ(w.effects[0].pos, fw.mushroom);
    const Effect& spore = w.effects[1];
    EXPECT_EQ(spore.kind, 21);
    EXPECT_EQ(spore.pos, fw.mushroom);
    EXPECT_EQ(spore.offset, (std::pair<std::int16_t, std::int16_t>(0, -18)));
    EXPECT_EQ(spore.end - spore.start, flight);
    EXPECT_FALSE(spore.once);
    ASSERT_TRUE(spore.to);
    EXPECT_EQ(spore.to->first, (grid::Pos{10, 10}));
    EXPECT_EQ(spore.to->second, (std::pair<std::int16_t, std::int16_t>(-48, -90)));
    EXPECT_TRUE(std::holds_alternative<patch_state::Running>(w.buildings[fw.farm].patches[0]));
    // Open until the spore has arrived (checked every 20 ticks), then Flow, and one harvest counted.
    fw.run_to(302);
    EXPECT_EQ(fw.f().stage, FarmStage::Flow);
    // The check at 282 + 20 = 302 finds the spore arrived, and Flow lasts one turn of 31 ticks, to
    // 333. The harvest is counted at its end, not on arrival.
    EXPECT_EQ(fw.f().wake, 333u);
    fw.run_to(333);
    EXPECT_EQ(fw.f().stage, FarmStage::Search);
    EXPECT_EQ(fw.f().count, 1);
    EXPECT_EQ(w.buildings[fw.farm].patches[2], PatchState{patch_state::Frame{0}});

    // Eight harvests, then the count waits for the farmer's next work step.
    fw.run_to(20000);
    EXPECT_EQ(fw.f().count, 8);
    EXPECT_EQ(fw.f().stage, FarmStage::Search);
    // The farm does not dismiss the farmer itself: even a full count leaves the worker in place.
    // The farmer's own work step releases him, clears the count and sends him to the temple.
    EXPECT_EQ(w.buildings[fw.farm].worker, w.veskers[fw.farmer].id);
    w.farm_tick(fw.farmer, fw.farm);
    EXPECT_EQ(fw.f().count, 0);
    EXPECT_FALSE(w.buildings[fw.farm].worker);
    EXPECT_EQ(w.buildings[fw.farm].patches[2], PatchState{patch_state::Hidden{}});
    const Vesker& v = w.veskers[fw.farmer];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(serving_building(v), w.buildings[fw.temple].id);
    EXPECT_FALSE(v.path.empty());
}

TEST(DarkFarms, ConsumedFarmerGivesManaByDifficulty) {
    struct Case {
        std::uint8_t difficulty;
        std::uint32_t mana;
    };
    // The yield is 2, 6 and 8 for difficulties 0 to 2, and difficulty 3 gives the same as 2.
    for (const Case c : {Case{0, 2}, Case{1, 6}, Case{2, 8}, Case{3, 8}}) {
        SCOPED_TRACE(int{c.difficulty});
        FarmWorld fw;
        World& w = fw.w;
        w.difficulty = c.difficulty;
        // Two below the point of overflow: at difficulty 0 the 2 mana would already wrap the
        // account to 0, so each case tests the limit.
        w.players[0].mana = 0xFFFFFFFEu;
        w.veskers[fw.farmer].task = task::Serve{w.buildings[fw.temple].id};
        w.serve_step(fw.farmer, fw.temple);
        // The account saturates instead of wrapping.
        EXPECT_EQ(w.players[0].mana, 0xFFFFFFFFu);
        w.players[0].mana = 0;
        const std::size_t other = put_unit(w, FARMER, 0, {20, 21});
        w.serve_step(other, fw.temple);
        EXPECT_EQ(w.players[0].mana, c.mana);
        EXPECT_FALSE(w.veskers[other].visible);
        // Consumed farmers stay in the unit table, hidden and listed as dead in the order they
        // were consumed, so indices remain valid. They do not add to the temple's slaves.
        EXPECT_EQ(w.dead, (std::vector<std::uint32_t>{w.veskers[fw.farmer].id, w.veskers[other].id}));
        EXPECT_EQ(w.buildings[fw.temple].slaves, 0);
    }
}

TEST(DarkFarms, SlaveServingAtTheCentreCountsAndElsewhereIsSentOn) {
    FarmWorld fw;
    World& w = fw.w;
    const std::size_t slave = put_unit(w, SLAVE, 0, {20, 21});
    w.serve_step(slave, fw.temple);
    // A slave at the temple raises the counter and gives no mana, the reverse of a farmer.
    EXPECT_EQ(w.buildings[fw.temple].slaves, 1);
    EXPECT_EQ(w.players[0].mana, 0u);
    const std::size_t other = put_unit(w, SLAVE, 0, {15, 15});
    w.serve_step(other, fw.farm);
    EXPECT_EQ(serving_building(w.veskers[other]), w.buildings[fw.farm].id);
    EXPECT_TRUE(w.veskers[other].visible);
}

TEST(DarkFarms, FarmerWorkStepPlantsOnFreeDarkLand) {
    FarmWorld fw;
    World& w = fw.w;
    w.farm_tick(fw.farmer, fw.farm);
    const Vesker& v = w.veskers[fw.farmer];
    ASSERT_TRUE(v.job);
    ASSERT_TRUE(v.job->target);
    const grid::Pos target = *v.job->target;
    // The target is claimed as soon as it is chosen, before anything grows there.
    EXPECT_TRUE(w.claimed[w.grid.index(target)]);
    EXPECT_TRUE(w.matches(Search::Plant, MUSHROOM_CROP, target.x, target.y));
    EXPECT_EQ(fw.f().plant_cursor, 1) << "the farm's own cell is the first free one";

    // On light land nothing fits: the farmer leaves once no dark land touches the door.
    FarmWorld light('.');
    light.w.farm_tick(light.farmer, light.farm);
    EXPECT_FALSE(light.w.buildings[light.farm].worker);
    // One work step looks at no more than ten cells of the spiral, and the cursor keeps its place
    // between steps.
    EXPECT_EQ(light.f().plant_cursor, 10);
    EXPECT_EQ(serving_building(light.w.veskers[light.farmer]), light.w.buildings[light.temple].id);
    // ... and stays when dark land touches it, waiting a tick.
    FarmWorld touched('.');
    touched.w.dark[touched.w.grid.index(grid::Pos{11, 11})] = true;
    // The object stops planting on the one dark cell, so the farmer has nothing to do and yet a
    // reason to stay.
    touched.w.grid.object[touched.w.grid.index(grid::Pos{11, 11})] = DARK_ONLY;
    touched.w.farm_tick(touched.farmer, touched.farm);
    EXPECT_TRUE(touched.w.buildings[touched.farm].worker);
    EXPECT_EQ(touched.w.veskers[touched.farmer].wait, 1);
}

TEST(DarkFarms, FarmWithoutWorkerCallsAFarmerOnlyWhenDarkLandTouchesTheDoor) {
    for (const char land : {'d', '.'}) {
        SCOPED_TRACE(land);
        FarmWorld fw(land);
        World& w = fw.w;
        // The fixture starts with a worker and staffed set; without this reset the farm would not
        // call for anyone.
        w.buildings[fw.farm].worker.reset();
        farm_of(w, fw.farm)->wake = 0;
        const std::size_t units = w.veskers.size();
        w.tick = 100;
        w.dark_house_step();
        EXPECT_EQ(fw.f().wake, 131u);
        if (land == '.') {
            EXPECT_EQ(w.veskers.size(), units);
            continue;
        }
        ASSERT_EQ(w.veskers.size(), units + 1);
        const Vesker& v = w.veskers.back();
        EXPECT_EQ(v.kind, FARMER);
        EXPECT_EQ(v.pos, (grid::Pos{20, 21}));
        EXPECT_EQ(v.task, Task{task::GoWork{w.buildings[fw.farm].id}});
        // The farm records its worker at the moment of the call, while the new farmer still stands
        // at the temple's door. staffed stays false on the way, so worker alone does not mean that
        // somebody is there.
        EXPECT_EQ(w.buildings[fw.farm].worker, v.id);
        EXPECT_FALSE(w.buildings[fw.farm].staffed);
    }
}

// ---- slaves ----

TEST(DarkSlaves, DispatchPrefersTheFarmWithFewestServants) {
    // Farms with 0, 2 and 4 servants whose doors lie 40, 10 and 5 cells from the slave, in either order.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        World w = dark_world(filled(50, '.'));
        const grid::Pos slave_at{2, 20};
        const std::uint16_t xs[] = {42, 12, 7};
        const std::size_t servants[] = {0, 2, 4};
        std::size_t farms[3] = {};
        for (std::size_t k = 0; k < 3; ++k) {
            // Reversing changes the order in the building table, while index i keeps the same
            // position and servants. The choice therefore cannot come from table order.
            const std::size_t i = reversed ? 2 - k : k;
            farms[i] = put_house(w, FARM, 0, {xs[i], 19});
        }
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t s = 0; s < servants[i]; ++s) {
                // The servants stand at row 30, away from the doors: what makes them count is
                // their Serve task, not their place.
                const std::size_t u = put_unit(w, SLAVE, 0, {xs[i], 30});
                w.veskers[u].task = task::Serve{w.buildings[farms[i]].id};
            }
        const std::size_t slave = put_unit(w, SLAVE, 0, slave_at);
        EXPECT_TRUE(w.dispatch_slave(slave));
        // The farm without servants wins although its door is 40 cells away and the fullest one's
        // only 5.
        EXPECT_EQ(serving_building(w.veskers[slave]), w.buildings[farms[0]].id);
        EXPECT_FALSE(w.veskers[slave].path.empty());
    }
}

TEST(DarkSlaves, DispatchFallsBackToTheCentreOrIdles) {
    World w = dark_world(filled(30, '.'));
    const std::size_t slave = put_unit(w, SLAVE, 0, {3, 3});
    // The task names a building that does not exist. A failed dispatch must replace it with Idle
    // and not leave the stale order behind.
    w.veskers[slave].task = task::Serve{77};
    EXPECT_FALSE(w.dispatch_slave(slave));
    EXPECT_TRUE(w.veskers[slave].task.is<task::Idle>());
    // A farm of another player, or one not finished, does not count.
    put_house(w, FARM, 1, {10, 10});
    const std::size_t unfinished = put_house(w, FARM, 0, {15, 10});
    w.buildings[unfinished].done = false;
    const std::size_t fortress = put_house(w, FORTRESS, 0, {20, 20});
    EXPECT_TRUE(w.dispatch_slave(slave));
    EXPECT_EQ(serving_building(w.veskers[slave]), w.buildings[fortress].id);
    // A farm whose door lies in another region is out of reach.
    World split = dark_world(fight::open_land(30));
    // Blocks column 15 from top to bottom, which cuts the slave at x = 3 off from the farm at x =
    // 20. The regions have to be updated afterwards, since blocking cells alone does not renew
    // them here.
    for (std::uint16_t y = 0; y < 30; ++y)
        split.set_blocked(split.grid.index(grid::Pos{15, y}), true);
    split.update_regions();
    const std::size_t s2 = put_unit(split, SLAVE, 0, {3, 3});
    put_house(split, FARM, 0, {20, 10});
    EXPECT_FALSE(split.dispatch_slave(s2));
    EXPECT_TRUE(split.veskers[s2].task.is<task::Idle>());
}

struct EnslaveWorld {
    World w = dark_world(filled(30, '.'));
    std::size_t temple = 0, worker = 0;
    EnslaveWorld() {
        temple = put_house(w, TEMPLE, 0, {20, 20});
        worker = put_unit(w, WORKER, 1, {8, 8});
        // Entries due at 200 or earlier are ripe at this tick, which the tests below rely on.
        w.tick = 200;
    }
};

TEST(DarkSlaves, EnslavementTurnsAWorkerIntoASlave) {
    EnslaveWorld f;
    World& w = f.w;
    const std::uint32_t id = w.veskers[f.worker].id;
    // The first field is the due tick, the second the target's id and the last the player who gets
    // the slave. An entry is ripe when its tick is reached, so 200 is handled now and 260 is kept.
    w.enslavements = {{200, id, 55, 0}, {260, id, 55, 0}};
    w.enslave_step();
    EXPECT_EQ(w.enslavements.size(), 1u) << "the later entry waits";
    EXPECT_FALSE(w.veskers[f.worker].visible);
    // The worker is not converted in place: it is hidden and listed as dead, and a new unit of the
    // other player appears on its cell. Its id therefore does not carry over to the slave.
    EXPECT_EQ(w.dead, std::vector<std::uint32_t>{id});
    const auto slaves = units_at(w, SLAVE, {8, 8});
    ASSERT_EQ(slaves.size(), 1u);
    const Vesker& s = w.veskers[slaves[0]];
    EXPECT_EQ(s.player, 0);
    EXPECT_EQ(serving_building(s), w.buildings[f.temple].id);
    // The later entry finds its target dead and is dropped without a second slave.
    w.tick = 300;
    w.enslave_step();
    EXPECT_TRUE(w.enslavements.empty());
    EXPECT_EQ(units_at(w, SLAVE, {8, 8}).size(), 1u);
}

TEST(DarkSlaves, EnslavementLeavesGarrisonedHiddenAndGoneTargetsAlone) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing; what they
        // change arrives through the argument.
        void (*prepare)(EnslaveWorld&);
    };
    const Case cases[] = {
        {"garrisoned", [](EnslaveWorld& f) { f.w.veskers[f.worker].task = task::Garrison{}; }},
        {"dead", [](EnslaveWorld& f) { f.w.dead.push_back(f.w.veskers[f.worker].id); }},
        {"invisible", [](EnslaveWorld& f) { f.w.veskers[f.worker].visible = false; }},
        {"gone", [](EnslaveWorld& f) { f.w.veskers[f.worker].id += 1000; }},
        {"no player slot", [](EnslaveWorld& f) { std::get<3>(f.w.enslavements[0]) = 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnslaveWorld f;
        f.w.enslavements = {{150, f.w.veskers[f.worker].id, 55, 0}};
        c.prepare(f);
        // Taken after prepare, so the case's own change is part of the expected state and what the
        // step does to the units is all that can differ.
        const std::vector<Vesker> before = f.w.veskers;
        f.w.enslave_step();
        // An entry that cannot be carried out is dropped, not kept for another try.
        EXPECT_TRUE(f.w.enslavements.empty());
        EXPECT_EQ(f.w.veskers, before);
    }
    // Rules without the enslaved kind drop the due entries and change nothing else.
    EnslaveWorld f;
    auto rules = std::make_shared<DarkRules>();
    rules->slave_kind.reset();
    f.w.rules = rules;
    f.w.enslavements = {{150, f.w.veskers[f.worker].id, 55, 0}};
    f.w.enslave_step();
    EXPECT_TRUE(f.w.enslavements.empty());
    EXPECT_TRUE(f.w.veskers[f.worker].visible);
}

}  // namespace
}  // namespace qx::sim::testing::dark
