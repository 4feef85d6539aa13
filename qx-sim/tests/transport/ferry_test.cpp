/*
 * Checks how units and vehicles get aboard a ferry or manakopter and what is left when a vehicle
 * or unit is lost. Boarding turns a Board task into Aboard for units and moves vehicles from the
 * world's table into the ferry's cargo. Destroying a vehicle puts the units aboard on the dead
 * list, and remove_dead, which a step also brings about, takes them out of the world. The tests
 * draw small maps as rows of characters, place vehicles and units directly, and call the single
 * stages of this path themselves. Removing a vehicle shifts the indices behind it, so ids are
 * noted down beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qx/sim/save/save.hpp"
#include "transport/vehicle_fixture.hpp"

namespace qx::sim {
namespace {

using testing::add_unit;
using testing::ascii_world;
using testing::CART;
using testing::economy_world;
using testing::FERRY;
using testing::MACHINE;
using testing::open_map;
using testing::put_cart;
using testing::put_vehicle;
using testing::VehicleRules;

// Makes new rules for each world, so no test can change the rules of another.
World vehicle_world(const std::vector<std::string>& rows) {
    return economy_world(rows, std::make_shared<VehicleRules>());
}

// Water everywhere but the cells drawn as land ('.') or blocked land ('~').
std::vector<std::string> sea(std::size_t size) {
    return std::vector<std::string>(size, std::string(size, '#'));
}

// ---- the landing and free spots ----

TEST(FerryLanding, IsTheNearestFreeLandWithinTen) {
    struct Case {
        std::string name;
        std::vector<grid::Pos> land;
        std::vector<grid::Pos> blocked_land;
        std::optional<grid::Pos> landing;
    };
    const grid::Pos ferry{15, 15};
    // Distance is the sum of both offsets: 20, 9 is 5 + 6 = 11 away from 15, 15 and out of reach,
    // though neither offset is above 10. In the tie all four cells are 3 away and the one with the
    // smallest y wins.
    const std::vector<Case> cases = {
        {"no land at all", {}, {}, std::nullopt},
        {"land only 11 away", {{26, 15}, {20, 9}}, {}, std::nullopt},
        {"land exactly 10 away", {{25, 15}}, {}, grid::Pos{25, 15}},
        {"ties go to the smaller row, then column",
         {{18, 15}, {15, 18}, {12, 15}, {15, 12}},
         {},
         grid::Pos{15, 12}},
        {"blocked land is passed over", {{20, 15}}, {{16, 15}}, grid::Pos{20, 15}},
    };
    for (const Case& c : cases) {
        // With 31 cells and the ferry in the middle there are 15 cells on each side, so the limit
        // of 10 decides and not the edge of the map.
        auto rows = sea(31);
        // Rows are indexed by y first, then x.
        for (const grid::Pos p : c.land)
            rows[p.y][p.x] = '.';
        for (const grid::Pos p : c.blocked_land)
            rows[p.y][p.x] = '~';
        World w = vehicle_world(rows);
        const std::size_t f = put_vehicle(w, FERRY, ferry);
        EXPECT_EQ(w.ferry_landing(f), c.landing) << c.name;
    }
}

TEST(FreeSpot, SkipsTakenCellsAndStaysWithinSix) {
    auto rows = sea(21);
    // Eight land cells in a line, 0 to 7 away from the starting cell at 10, 10.
    for (int x = 10; x <= 17; ++x)
        rows[10][x] = '.';
    World w = vehicle_world(rows);
    std::vector<grid::Pos> taken;
    std::vector<grid::Pos> got;
    // Asks again until no spot is left. Each answer has to go into taken, or the same cell would
    // come back and the loop would not end.
    while (const auto spot = w.free_spot(10, 10, taken)) {
        got.push_back(*spot);
        taken.push_back(*spot);
    }
    // Nearest first; the cell 7 away is never offered.
    std::vector<grid::Pos> want;
    // The starting cell itself counts as a spot, so the answers are the seven cells at distance 0
    // to 6.
    for (std::uint16_t x = 10; x <= 16; ++x)
        want.push_back({x, 10});
    EXPECT_EQ(got, want);
}

// ---- boarding ----

// A unit ends its walk near the vehicle or manakopter it boards: within 10 of a vehicle, within 3 of a
// manakopter that still flies.
TEST(BoardArrival, BoardsWhatIsCloseEnough) {
    struct Case {
        std::string name;
        bool vehicle;
        std::uint16_t distance;
        std::uint16_t hp;
        bool aboard;
    };
    // Each limit is tried on both sides. The shot-down manakopter is just 1 away, so its hp of 0
    // is the reason for the refusal. The hp in the vehicle rows is not used.
    const std::vector<Case> cases = {
        {"vehicle 10 away", true, 10, 0, true},       {"vehicle 11 away", true, 11, 0, false},
        {"manakopter 3 away", false, 3, 5, true},     {"manakopter 4 away", false, 4, 5, false},
        {"shot-down manakopter", false, 1, 0, false},
    };
    for (const Case& c : cases) {
        World w = vehicle_world(open_map(30));
        const grid::Pos at{5, 5};
        const grid::Pos there{static_cast<std::uint16_t>(5 + c.distance), 5};
        std::uint32_t target = 0;
        if (c.vehicle) {
            target = w.vehicles[put_vehicle(w, FERRY, there)].id;
        } else {
            Manakopter m;
            m.id = target = w.new_id();
            m.pos = there;
            m.hp = c.hp;
            w.manakopters.push_back(m);
        }
        // The unit stands at 5, 5 with its Board task, as if its walk had just ended there, and
        // on_arrival is called directly.
        const std::uint32_t unit = add_unit(w, 1, at, task::Board{target});
        w.on_arrival(*w.vesker_index(unit));
        const Vesker& v = *w.vesker(unit);
        EXPECT_EQ(v.task == Task{task::Aboard{target}}, c.aboard) << c.name;
        // A refused unit is not left waiting: it becomes idle and stays visible, whereas one that
        // got aboard is hidden.
        EXPECT_EQ(v.task == Task{task::Idle{}}, !c.aboard) << c.name;
        EXPECT_EQ(v.visible, !c.aboard) << c.name;
    }
}

TEST(VehicleBoarding, StandingVehiclesCloseToTheirFerryGoIntoItsCargo) {
    World w = vehicle_world(open_map(40));
    const std::size_t first = put_vehicle(w, CART, {5, 5});
    const std::size_t ferry = put_vehicle(w, FERRY, {10, 5});
    const std::size_t near = put_vehicle(w, MACHINE, {20, 5});  // 10 away
    const std::size_t far = put_vehicle(w, CART, {21, 6});      // 11 away
    const std::size_t moving = put_vehicle(w, CART, {11, 5});
    const std::size_t self = put_vehicle(w, FERRY, {12, 5});
    const std::size_t orphan = put_vehicle(w, CART, {13, 5});
    // Notes the ids before anyone boards, because boarding removes entries from the table and the
    // indices above then no longer fit.
    const auto id = [&](std::size_t i) { return w.vehicles[i].id; };
    const std::uint32_t ferry_id = id(ferry);
    const std::vector<std::uint32_t> ids{id(first),  ferry_id, id(near),  id(far),
                                         id(moving), id(self), id(orphan)};
    for (const std::size_t i : {first, near, far, moving})
        w.vehicles[i].boarding = ferry_id;
    // A path that is not empty means the cart is still driving. It keeps its wish to board
    // although it is close enough.
    w.vehicles[moving].path = {grid::Pos{11, 6}};
    // The next two are wishes that can't be met: a ferry that wants to board itself, and a cart
    // whose ferry id matches no vehicle. Both must be reset to 0 rather than tried again.
    w.vehicles[self].boarding = id(self);
    w.vehicles[orphan].boarding = 9999;
    w.board_vehicles();

    std::vector<std::uint32_t> left;
    for (const Vehicle& v : w.vehicles)
        left.push_back(v.id);
    // The first cart stood before the ferry in the table, so its removal moves the ferry from
    // index 1 to 0. The loop in board_vehicles has to cope with this shift while it runs.
    EXPECT_EQ(left, (std::vector<std::uint32_t>{ferry_id, ids[3], ids[4], ids[5], ids[6]}));
    const Vehicle& f = w.vehicles[0];
    ASSERT_EQ(f.cargo.size(), 2u);
    EXPECT_EQ(f.cargo[0].id, ids[0]);  // in the order they came aboard, whether before or after the ferry
    EXPECT_EQ(f.cargo[1].id, ids[2]);
    EXPECT_EQ(f.cargo[0].boarding, 0u);
    EXPECT_EQ(f.cargo[1].boarding, 0u);
    EXPECT_EQ(w.vehicles[1].boarding, 0u) << "11 away gives up";
    EXPECT_EQ(w.vehicles[2].boarding, ferry_id) << "a driving vehicle boards when it stands";
    EXPECT_EQ(w.vehicles[3].boarding, 0u) << "a ferry never boards itself";
    EXPECT_EQ(w.vehicles[4].boarding, 0u) << "a vanished ferry is given up";

    // A war machine aboard is out of the vehicle table: nothing supplies it.
    w.add_stack(testing::SHOT, 8, {20, 8}, 0);
    testing::add_carrier(w, {20, 9});
    w.supply_machine(0, ids[2]);
    EXPECT_TRUE(w.veskers.back().task.is<task::Idle>());
}

// ---- losing a ferry ----

TEST(FerrySunk, ThoseAboardDieThroughTheTickAndThoseBoardingStay) {
    World w = vehicle_world(open_map(30));
    const std::size_t f = put_vehicle(w, FERRY, {10, 10});
    const std::uint32_t ferry = w.vehicles[f].id;
    Vehicle cart;
    cart.id = w.new_id();
    cart.kind = CART;
    w.vehicles[f].cargo.push_back(cart);
    // This cart is still outside the ferry and just wants to board, so it must survive the loss
    // and have its wish cleared.
    const std::size_t boarding = put_vehicle(w, CART, {12, 12});
    w.vehicles[boarding].boarding = ferry;
    std::vector<std::uint32_t> aboard, coming;
    for (int k = 0; k < 3; ++k)
        aboard.push_back(add_unit(w, 1, {10, 12}, task::Aboard{ferry}));
    for (int k = 0; k < 2; ++k)
        coming.push_back(add_unit(w, 1, {static_cast<std::uint16_t>(3 + k), 3}, task::Board{ferry}));
    const std::uint32_t bystander = add_unit(w, 1, {4, 4});
    w.dead.push_back(aboard[1]);  // already listed: listed once

    w.destroy_vehicle(f);
    // The unit that was listed before keeps its place at the front; the other two follow in the
    // order they were added. destroy_vehicle only lists them: they stay in the world until the
    // step below.
    EXPECT_EQ(w.dead, (std::vector<std::uint32_t>{aboard[1], aboard[0], aboard[2]}));
    ASSERT_EQ(w.vehicles.size(), 1u);
    EXPECT_EQ(w.vehicles[0].boarding, 0u);
    for (const std::uint32_t id : coming)
        EXPECT_TRUE(w.vesker(id)->task.is<task::Idle>());

    w.step();
    EXPECT_TRUE(w.dead.empty());
    for (const std::uint32_t id : aboard)
        EXPECT_EQ(w.vesker(id), nullptr);
    for (const std::uint32_t id : coming)
        EXPECT_NE(w.vesker(id), nullptr);
    EXPECT_NE(w.vesker(bystander), nullptr);
    // Invisible units leave without an angel.
    EXPECT_TRUE(w.angels.empty());
}

// ---- destroying a vehicle ----

TEST(DestroyVehicle, ACartLeavesItsGoodsAndItsDonkeyAndItsBerths) {
    World w = vehicle_world(open_map(30));
    const std::size_t c = put_cart(w, {10, 10});
    Vehicle& cart = w.vehicles[c];
    // The ids are copied now because put_vehicle further down may grow the vehicle table and leave
    // the cart reference dangling.
    const std::uint32_t id = cart.id;
    const std::uint32_t donkey = cart.donkey;
    cart.founding = true;
    // The kit becomes 4 boards, 9 stones cut to 8, and 1 hammer. From the hold come 5 of good 20
    // and 12 of good 21 cut to 8, while the empty entry leaves no stack. What is above 8 is lost,
    // not put on a second stack.
    cart.kit = {4, 9, 1};
    cart.hold = {{20, 5}, {0, 0}, {21, 12}};
    // The donkey gets a home and a cell away from the cart, so the test can see that both are
    // changed when it is set free.
    w.vesker(donkey)->home = grid::Pos{1, 1};
    w.vesker(donkey)->pos = {3, 3};
    const std::uint32_t pioneer = add_unit(w, testing::PIONEER, {10, 10}, task::Aboard{id});
    const std::size_t other = put_vehicle(w, CART, {20, 20});
    const std::uint32_t other_id = w.vehicles[other].id;
    const std::uint32_t port = testing::add_building(w, {25, 25}, {});
    w.building(port)->trade = Trade::make(0);
    // The cart is put in the first place of one pair and the second of the other. Its id must be
    // replaced by 0 where it stands, without moving the other cart to a different berth.
    w.building(port)->trade->ship_berth = {id, other_id};
    w.building(port)->trade->cart_berth = {other_id, id};

    w.destroy_vehicle(c);
    ASSERT_EQ(w.vehicles.size(), 1u);
    EXPECT_EQ(w.vehicles[0].id, other_id);
    std::map<std::uint8_t, int> ground;
    for (const Stack& s : w.stacks) {
        // Adds up the amounts per good. Together with the count of five stacks below, this shows
        // that no good was split over two stacks.
        ground[s.good] += s.amount;
        EXPECT_EQ(s.pos, (grid::Pos{10, 10}));
    }
    // One stack per good on the cart's cell, each cut to a stack's 8.
    EXPECT_EQ(ground,
              (std::map<std::uint8_t, int>{
                  {testing::BOARD, 4}, {testing::STONE, 8}, {testing::HAMMER, 1}, {20, 5}, {21, 8}}));
    EXPECT_EQ(w.stacks.size(), 5u);
    const Vesker& d = *w.vesker(donkey);
    EXPECT_TRUE(d.visible);
    EXPECT_EQ(d.pos, (grid::Pos{10, 10}));
    EXPECT_EQ(d.task, Task{task::Haul{.state = 6}});
    EXPECT_EQ(d.home, std::nullopt);
    // The crew goes down with the cart.
    EXPECT_EQ(w.dead, (std::vector<std::uint32_t>{pioneer}));
    EXPECT_EQ(w.building(port)->trade->ship_berth, (std::array<std::uint32_t, 2>{0, other_id}));
    EXPECT_EQ(w.building(port)->trade->cart_berth, (std::array<std::uint32_t, 2>{other_id, 0}));
}

// ---- removing the dead ----

TEST(RemoveDead, TakesTheListedUnitsOutWithTheirGoodsPlacesAndAngels) {
    World w = vehicle_world(open_map(30));
    const std::uint32_t carrier = add_unit(w, 1, {5, 5});
    w.vesker(carrier)->carrying = testing::STONE;
    const std::uint32_t soldier = add_unit(w, 3, {8, 8});
    const std::uint32_t worker = add_unit(w, 3, {9, 9});
    const std::uint32_t hidden = add_unit(w, 3, {9, 9});
    w.vesker(hidden)->visible = false;
    const std::uint32_t survivor = add_unit(w, 3, {12, 12});
    const std::uint32_t fort = testing::add_building(w, {20, 20}, {});
    Building& b = *w.building(fort);
    b.soldiers = {survivor, soldier};
    // The soldier is entered twice, so clearing must not stop at the first match.
    b.places = {soldier, 0, survivor, soldier};
    b.worker = worker;
    // The list is deliberately not in the order of creation and holds 4242, which belongs to no
    // unit and must be passed over.
    w.dead = {soldier, 4242, carrier, worker, hidden};
    // A copy of the generator from before the call, used below to replay the expected draws.
    Rng rng = w.rng;
    const std::uint64_t t = w.tick;

    w.remove_dead();
    EXPECT_TRUE(w.dead.empty());
    ASSERT_EQ(w.veskers.size(), 1u);
    EXPECT_EQ(w.veskers[0].id, survivor);
    ASSERT_EQ(w.stacks.size(), 1u);
    EXPECT_EQ(w.stacks[0].good, testing::STONE);
    EXPECT_EQ(w.stacks[0].pos, (grid::Pos{5, 5}));
    EXPECT_EQ(w.building(fort)->soldiers, (std::vector<std::uint32_t>{survivor}));
    // Places are set to 0 where they stand, so the survivor keeps index 2. The soldiers list
    // closes up instead.
    EXPECT_EQ(w.building(fort)->places, (std::vector<std::uint32_t>{0, 0, survivor, 0}));
    EXPECT_EQ(w.building(fort)->worker, std::nullopt);
    // One draw per visible unit, in list order; the angel is the draw's third of the three.
    std::vector<Angel> angels;
    std::vector<std::pair<std::uint16_t, grid::Pos>> sounds;
    for (const grid::Pos at : {grid::Pos{8, 8}, grid::Pos{5, 5}, grid::Pos{9, 9}}) {
        // The animation is 31, 32 or 33. The order of the cells follows the dead list: soldier,
        // carrier, worker. The hidden unit and the unknown id get neither angel nor sound.
        const auto anim = static_cast<std::uint16_t>(31 + rng.below(3));
        angels.push_back(Angel{at, 0, anim, t});
        sounds.emplace_back(std::uint16_t{77}, at);
    }
    EXPECT_EQ(w.angels, angels);
    EXPECT_EQ(w.sounds, sounds);
    // Equal generators show that exactly three draws were made, so the unknown id and the hidden
    // unit spent none. An extra draw would change all random results that follow.
    EXPECT_EQ(w.rng, rng);
}

TEST(RemoveDead, UnknownAnimationsAndSoundsQueueNothingButStillDraw) {
    auto rules = std::make_shared<VehicleRules>();
    rules->angel_anims = {};
    rules->die_sound.reset();
    World w = economy_world(open_map(10), rules);
    const std::uint32_t unit = add_unit(w, 1, {5, 5});
    w.dead = {unit};
    Rng rng = w.rng;
    w.remove_dead();
    // One step of the copied generator stands for the one visible unit. The draw is spent even
    // when the rules name no animation, so the random sequence does not depend on what they know.
    rng.next();
    EXPECT_EQ(w.rng, rng);
    EXPECT_TRUE(w.angels.empty());
    EXPECT_TRUE(w.sounds.empty());
    EXPECT_TRUE(w.veskers.empty());
}

// ---- nested cargo ----

// Cargo nested as deep as a save can carry is read, hashed, copied and destroyed without trouble.
TEST(NestedCargo, TheDeepestReadableNestingIsHashedClonedAndDestroyed) {
    World w = vehicle_world(open_map(10));
    w.water_info = w.compute_water_info();
    Vehicle inner;
    inner.kind = CART;
    // Each round puts what was built so far into the cargo of a new ferry, which makes 500 ferries
    // around one cart. Moving instead of copying avoids cloning the whole nest in each round.
    for (int level = 0; level < 500; ++level) {
        Vehicle ferry;
        ferry.kind = FERRY;
        ferry.cargo.push_back(std::move(inner));
        inner = std::move(ferry);
    }
    inner.id = w.new_id();
    w.vehicles.push_back(std::move(inner));
    const auto bytes = w.to_bytes();
    ASSERT_TRUE(bytes);
    auto read = World::from_bytes(*bytes, w.rules);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->state_hash(), w.state_hash());
    // The clone is taken before the original loses its vehicle. It must keep its own nest
    // afterwards, which the differing hashes at the end confirm.
    const World copy = read->clone();
    EXPECT_EQ(copy.state_hash(), w.state_hash());
    read->destroy_vehicle(0);
    EXPECT_TRUE(read->vehicles.empty());
    EXPECT_NE(read->state_hash(), copy.state_hash());
}

}  // namespace
}  // namespace qx::sim
