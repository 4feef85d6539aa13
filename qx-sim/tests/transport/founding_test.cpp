/*
 * Checks how a cart gathers the kit and crew to found a settlement, and how a war machine is
 * supplied with ammunition. Two fixtures build a small world around one vehicle, and the tests
 * then set stacks, tasks and vehicle fields by hand, call one world method or step the world, and
 * compare what is left. Units are linked to vehicles by id inside their tasks, while the tests
 * address vehicles by index. Reservations on stacks and the ledger of goods are the shared state
 * that must balance whenever an errand starts, ends or is cut short. The last test runs both
 * systems together in two equal worlds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qx/sim/core/bounded_queue.hpp"
#include "transport/vehicle_fixture.hpp"

namespace qx::sim {
namespace {

using testing::add_building;
using testing::add_carrier;
using testing::add_unit;
using testing::BOARD;
using testing::CART;
using testing::economy_world;
using testing::HAMMER;
using testing::input_pile;
using testing::islands_map;
using testing::ledger;
using testing::MACHINE;
using testing::open_map;
using testing::output_pile;
using testing::PIONEER;
using testing::put_cart;
using testing::put_vehicle;
using testing::SHOT;
using testing::STONE;
using testing::VehicleRules;

constexpr grid::Pos CART_AT{20, 20};

struct Fixture {
    // Declared before w because the constructor passes it on to build the world. The test keeps
    // its own pointer so that a case can still change the rules afterwards, as the one that resets
    // the hammer good does.
    std::shared_ptr<VehicleRules> rules = std::make_shared<VehicleRules>();
    World w;
    // An index into w.vehicles, as founding_possible, founding_view and unload_founding take it.
    // Tasks name the cart by cart_id() instead, so the two must not be mixed up.
    std::size_t cart = 0;

    explicit Fixture(const std::vector<std::string>& rows = open_map(40)) : w(economy_world(rows, rules)) {
        cart = put_cart(w, CART_AT);
    }
    std::uint32_t cart_id() const { return w.vehicles[cart].id; }
    // The kit's goods lying around: boards, stones and hammers.
    void stock(std::uint8_t boards, std::uint8_t stones, std::uint8_t hammers) {
        // A zero amount adds no stack at all, so indices shift: stock(4, 8, 2) puts boards at
        // stacks[0], but stock(0, 8, 2) puts stones there. Tests that touch stacks by index give
        // all three amounts.
        if (boards) w.add_stack(BOARD, boards, {10, 10}, 0);
        if (stones) w.add_stack(STONE, stones, {12, 10}, 0);
        if (hammers) w.add_stack(HAMMER, hammers, {14, 10}, 0);
    }
    void make_founding() { w.vehicles[cart].founding = true; }
    // Copies of the supply tasks in the order of the units, whichever vehicle they serve; a
    // hand-made errand is included too.
    std::vector<task::Supply> errands() const {
        std::vector<task::Supply> out;
        for (const Vesker& v : w.veskers)
            if (const auto* s = std::get_if<task::Supply>(&v.task)) out.push_back(*s);
        return out;
    }
    // Compares the whole task, cart id included, so units bound for another vehicle do not count.
    // Those already in the cart hold task::Aboard and are not counted either.
    std::size_t boarding(std::uint8_t kind) const {
        return static_cast<std::size_t>(std::count_if(
            w.veskers.begin(), w.veskers.end(),
            [&](const Vesker& v) { return v.kind == kind && v.task == Task{task::Board{cart_id()}}; }));
    }
};

// ---- whether a cart may found ----

TEST(FoundingPossible, NeedsAnIdleLaunchedCartWithDonkeyAndTheKitWithinReach) {
    struct Case {
        std::string name;
        std::function<void(Fixture&)> setup;
        FoundingCheck want;
    };
    // Exactly the kit of 4 boards, 8 stones and 2 hammers with nothing to spare, so a case that
    // changes one thing afterwards shows the effect of that change alone.
    const auto full = [](Fixture& f) { f.stock(4, 8, 2); };
    // The conditions on the cart and the rules give Impossible, while lacking goods give Missing
    // with the kit slot: 0 boards, 1 stones, 2 hammers. With 3 boards and 7 stones both slots are
    // short, and the first one, 0, is reported.
    const std::vector<Case> cases = {
        {"everything at hand", full, founding::Possible{}},
        {"no donkey", [&](Fixture& f) { full(f), f.w.vehicles[f.cart].donkey = 0; }, founding::Impossible{}},
        {"still at its yard", [&](Fixture& f) { full(f), f.w.vehicles[f.cart].yard = 77; },
         founding::Impossible{}},
        {"unfinished",
         [&](Fixture& f) {
             // The comma operator runs full(f) first and then the assignment, so the goods are in
             // place and only the unfinished state can cause the refusal.
             full(f), f.w.vehicles[f.cart].needs = {0, 1};
         },
         founding::Impossible{}},
        {"busy", [&](Fixture& f) { full(f), f.w.vehicles[f.cart].state = 1; }, founding::Impossible{}},
        {"already founding", [&](Fixture& f) { full(f), f.make_founding(); }, founding::Impossible{}},
        {"not a cart", [&](Fixture& f) { full(f), f.w.vehicles[f.cart].kind = MACHINE; },
         founding::Impossible{}},
        {"hammers unknown to the rules", [&](Fixture& f) { full(f), f.rules->founding_goods[2].reset(); },
         founding::Impossible{}},
        {"one hammer short", [](Fixture& f) { f.stock(4, 8, 1); }, founding::Missing{2}},
        {"boards and stones short", [](Fixture& f) { f.stock(3, 7, 2); }, founding::Missing{0}},
        {"a promised board does not count",
         [](Fixture& f) {
             f.stock(4, 8, 2);
             // Of the 4 boards, 4 - 1 = 3 are left unreserved, one below the need.
             f.w.stacks[0].reserved = 1;
         },
         founding::Missing{0}},
        {"boards on foreign land",
         [](Fixture& f) {
             f.stock(4, 8, 2);
             // The cell where stock() lays the boards. Stones and hammers lie at other cells whose
             // owner is unchanged, so slot 0 is the one reported.
             f.w.territory[f.w.grid.index(10, 10)] = 1;
         },
         founding::Missing{0}},
        {"boards in an offering pile count",
         [](Fixture& f) {
             // Without a loose board stack, the 4 boards in the building's pile are the only ones,
             // so the result depends on whether that pile counts.
             f.stock(0, 8, 2);
             add_building(f.w, {5, 5}, {output_pile({5, 6}, BOARD, 4)});
         },
         founding::Possible{}},
        {"boards in an input pile do not",
         [](Fixture& f) {
             f.stock(0, 8, 2);
             add_building(f.w, {5, 5}, {input_pile({5, 6}, BOARD, 4)});
         },
         founding::Missing{0}},
        {"boards of an unfinished building do not",
         [](Fixture& f) {
             f.stock(0, 8, 2);
             add_building(f.w, {5, 5}, {output_pile({5, 6}, BOARD, 4)});
             // add_building appends, so back() is the building just made. The same pile counted in
             // the case with a finished building.
             f.w.buildings.back().done = false;
         },
         founding::Missing{0}},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.setup(f);
        EXPECT_EQ(f.w.founding_possible(f.cart), c.want) << c.name;
    }
}

TEST(FoundingPossible, GoodsAcrossTheWaterAreOutOfReach) {
    Fixture f(islands_map(40, 30));
    f.stock(0, 8, 2);
    // Eight boards are twice the need, so the quantity cannot be the reason for the refusal;
    // stones and hammers lie on the cart's side.
    f.w.add_stack(BOARD, 8, {35, 10}, 0);
    EXPECT_EQ(f.w.founding_possible(f.cart), FoundingCheck{founding::Missing{0}});
}

// ---- the founding cart's load ----

TEST(FoundingView, IsReadyWithTheFullKitAndEightPioneersAboard) {
    struct Case {
        std::string name;
        std::array<std::uint8_t, 3> kit;
        int pioneers_aboard, pioneers_boarding, carriers_aboard;
        bool ready;
    };
    // Carriers do not decide readiness: the first case is ready with none aboard, the third is not
    // ready with two. Surplus goods do no harm, up to the 255 that a kit slot can hold.
    const std::vector<Case> cases = {
        {"full kit, eight pioneers, no carrier", {4, 8, 2}, 8, 0, 0, true},
        {"more than enough", {9, 200, 255}, 9, 0, 2, true},
        {"one hammer short", {4, 8, 1}, 8, 0, 2, false},
        {"the eighth pioneer still on its way", {4, 8, 2}, 7, 1, 2, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Must be checked before make_founding(), since the view exists only for a cart with the
        // founding flag set.
        EXPECT_EQ(f.w.founding_view(f.cart), std::nullopt) << "an ordinary cart";
        f.make_founding();
        f.w.vehicles[f.cart].kit = c.kit;
        for (int k = 0; k < c.pioneers_aboard; ++k)
            add_unit(f.w, PIONEER, CART_AT, task::Aboard{f.cart_id()});
        // Units still walking have to stay out of the count: 7 aboard and 1 boarding must be shown
        // as 7 pioneers, and the cart is not ready.
        for (int k = 0; k < c.pioneers_boarding; ++k)
            add_unit(f.w, PIONEER, {3, 3}, task::Board{f.cart_id()});
        for (int k = 0; k < c.carriers_aboard; ++k)
            add_unit(f.w, 1, CART_AT, task::Aboard{f.cart_id()});
        const auto view = f.w.founding_view(f.cart);
        ASSERT_TRUE(view) << c.name;
        EXPECT_EQ(view->ready, c.ready) << c.name;
        // Pairs of goods aboard and goods needed. The first number is not capped at the need, so
        // 255 hammers give {255, 2}.
        EXPECT_EQ(view->kit, (std::array<std::pair<std::uint8_t, std::uint8_t>, 3>{
                                 {{c.kit[0], 4}, {c.kit[1], 8}, {c.kit[2], 2}}}))
            << c.name;
        EXPECT_EQ(view->pioneers, c.pioneers_aboard) << c.name;
        EXPECT_EQ(view->carriers, c.carriers_aboard) << c.name;
    }
}

// ---- the calls every 16 ticks ----

TEST(FoundingCalls, OneUnitPerMaterialAndOneCrewMemberOfEachKindPerPass) {
    Fixture f;
    f.make_founding();
    f.stock(8, 8, 8);
    f.w.vehicles[f.cart].kit = {3, 0, 0};
    // One board already on its way: 3 + 1 make the four.
    const std::uint32_t on_way = add_unit(f.w, 1, {2, 2});
    // Set by hand, so stack 0 carries no reservation for it and the unit has no path. The calls
    // must still count this errand as a board to come.
    f.w.vesker(on_way)->task = task::Supply{f.cart_id(), source::Stack{f.w.stacks[0].id}, BOARD, 1, false};
    // Each of the first two passes takes one carrier for a stone, one for a hammer and one for the
    // crew, so these six are all in use after the second pass.
    for (int k = 0; k < 6; ++k)
        add_carrier(f.w, {static_cast<std::uint16_t>(25 + k), 25});
    for (int k = 0; k < 9; ++k)
        add_unit(f.w, PIONEER, {static_cast<std::uint16_t>(25 + k), 30});

    f.w.tick_founding_calls();
    // A multiset, because two errands for the same good must count twice.
    auto goods_on_way = [&] {
        std::multiset<std::uint8_t> goods;
        for (const task::Supply& s : f.errands())
            goods.insert(s.good);
        return goods;
    };
    // The board is the hand-made errand from above; the pass itself adds only the stone and the
    // hammer.
    EXPECT_EQ(goods_on_way(), (std::multiset<std::uint8_t>{BOARD, STONE, HAMMER}));
    EXPECT_EQ(f.w.stacks[1].reserved, 1);
    EXPECT_EQ(f.w.stacks[2].reserved, 1);
    EXPECT_EQ(f.boarding(PIONEER), 1u);
    EXPECT_EQ(f.boarding(1), 1u);
    // Units sent out by the pass must have their path at once, not at some later tick. The
    // hand-made errand is left out because it never got one.
    for (const Vesker& v : f.w.veskers)
        if (!v.task.is<task::Idle>() && !v.task.is<task::Haul>() && v.id != on_way) {
            EXPECT_FALSE(v.path.empty());
        }

    f.w.tick_founding_calls();
    EXPECT_EQ(goods_on_way(), (std::multiset<std::uint8_t>{BOARD, STONE, STONE, HAMMER, HAMMER}));
    EXPECT_EQ(f.boarding(PIONEER), 2u);
    EXPECT_EQ(f.boarding(1), 2u);
    // Two carriers aboard or coming are the whole carrier crew; a hammer carrier is still called.
    f.w.tick_founding_calls();
    // The carrier count stands still while the pioneers rise to 3, which shows that the pass did
    // run and that the limit of two carriers held it back.
    EXPECT_EQ(f.boarding(1), 2u);
    EXPECT_EQ(f.boarding(PIONEER), 3u);
    EXPECT_TRUE(f.w.messages.empty());

    // A driving cart calls nobody.
    f.w.vehicles[f.cart].path = {grid::Pos{21, 20}};
    const auto before = f.errands().size();
    f.w.tick_founding_calls();
    EXPECT_EQ(f.errands().size(), before);
    EXPECT_EQ(f.boarding(PIONEER), 3u);
}

TEST(FoundingCalls, MissingCrewIsReportedOnceWhileTheMessageWaits) {
    Fixture f;
    f.make_founding();
    f.w.tick = 64;
    f.w.tick_founding_calls();
    // There are no units to call in this world, so both messages appear, in this order, with the
    // tick of the call as their last field.
    const std::vector<Message> once{{0, 2465, CART_AT, 64}, {0, 2463, CART_AT, 64}};
    EXPECT_EQ(f.w.messages, once);
    f.w.tick = 80;
    f.w.tick_founding_calls();
    // Comparing whole messages shows that the waiting ones are neither doubled nor given the new
    // tick 80; they keep 64.
    EXPECT_EQ(f.w.messages, once);
    // Once read, the messages come again.
    f.w.messages.clear();
    f.w.tick_founding_calls();
    EXPECT_EQ(f.w.messages.size(), 2u);
    // The queue stays bounded: a full queue drops its oldest 256.
    f.w.messages.assign(QUEUE_LIMIT, Message{1, 5, {1, 1}, 1});
    f.w.tick_founding_calls();
    // The queue is cut once for the two new messages, not once for each, which gives the limit
    // less one drop plus 2. Stopping here on a mismatch keeps back() from being read on an empty
    // queue.
    ASSERT_EQ(f.w.messages.size(), QUEUE_LIMIT - QUEUE_DROP + 2);
    EXPECT_EQ(f.w.messages.back().text, 2463);
}

// A founding cart filled by the tick: carriers bring the kit, pioneers and carriers board; nothing is lost on
// the way, and cancelling leaves crew and kit beside the cart.
TEST(FoundingCart, IsLoadedByTheTickAndUnloadedBesideItself) {
    Fixture f;
    f.make_founding();
    // Two boards and one hammer more than the kit needs, so the exact kit checked below shows that
    // loading stops at the need.
    f.stock(6, 8, 3);
    // The kit has 4 + 8 + 2 = 14 goods and a carrier brings one at a time, so carriers must go
    // more than once, even while two of them leave to join the crew.
    for (int k = 0; k < 5; ++k)
        add_carrier(f.w, {static_cast<std::uint16_t>(5 + k), 30});
    for (int k = 0; k < 8; ++k)
        add_unit(f.w, PIONEER, {static_cast<std::uint16_t>(28 + k), 12});
    const std::uint64_t goods = ledger(f.w);
    int t = 0;
    // The view is read without a check because the cart stays a founding cart throughout the loop.
    // The bound of 4000 ticks turns a stalled loading into a failed test instead of an endless
    // one.
    for (; t < 4000 && !f.w.founding_view(f.cart)->ready; ++t) {
        f.w.step();
        // Checked after each step so that a lost or doubled good is reported at the tick where it
        // happens. The total stays the same as goods move into the kit, so the ledger has to count
        // the kit as well.
        ASSERT_EQ(ledger(f.w), goods) << "tick " << f.w.tick;
    }
    const auto view = f.w.founding_view(f.cart);
    ASSERT_TRUE(view->ready) << "after " << t << " ticks";
    EXPECT_EQ(view->pioneers, 8);
    EXPECT_EQ(f.w.vehicles[f.cart].kit, (std::array<std::uint8_t, 3>{4, 8, 2}));

    // Cancelling: those coming stop, errands end, the crew stands on distinct free cells within 6.
    const std::uint32_t late = add_unit(f.w, PIONEER, {2, 2}, task::Board{f.cart_id()});
    const std::uint32_t bringing = add_unit(f.w, 1, {30, 30});
    f.w.vesker(bringing)->carrying = STONE;
    f.w.vesker(bringing)->task = task::Supply{f.cart_id(), source::Stack{1}, STONE, 1, true};
    // Taken anew, since the stone placed in the bringer's hands was not part of the earlier total.
    const std::uint64_t before = ledger(f.w);
    // Read before unloading, because afterwards the crew is idle and aboard() returns nothing.
    // These are indices into veskers, not ids.
    const std::vector<std::size_t> crew = f.w.aboard(f.cart_id());
    f.w.unload_founding(f.cart);
    // The kit is emptied and the stone leaves its bearer's hands, yet the total is unchanged, so
    // those goods must still be somewhere in the world.
    EXPECT_EQ(ledger(f.w), before);
    EXPECT_TRUE(f.w.vesker(late)->task.is<task::Idle>());
    EXPECT_TRUE(f.w.vesker(bringing)->task.is<task::Idle>());
    EXPECT_EQ(f.w.vesker(bringing)->carrying, std::nullopt);
    EXPECT_TRUE(f.w.aboard(f.cart_id()).empty());
    std::set<std::pair<std::uint16_t, std::uint16_t>> cells;
    for (const std::size_t i : crew) {
        const Vesker& v = f.w.veskers[i];
        EXPECT_TRUE(v.visible);
        EXPECT_TRUE(v.task.is<task::Idle>());
        EXPECT_LE(grid::distance(v.pos, CART_AT), 6u);
        cells.insert({v.pos.x, v.pos.y});
    }
    // A set drops equal cells, so equal sizes mean that no two of the crew share a cell.
    EXPECT_EQ(cells.size(), crew.size());
    EXPECT_EQ(f.w.vehicles[f.cart].kit, (std::array<std::uint8_t, 3>{}));
    EXPECT_TRUE(f.w.vehicles[f.cart].founding) << "cancelling, not unloading, ends the founding";
}

// Crew unloaded where no free cell is left within 6 stand on the cart's own cell.
TEST(FoundingCart, CrewWithoutFreeCellsStandOnTheCart) {
    // Three open cells in a row, (9,10) to (11,10), and everything else blocked, so twenty crew
    // members cannot all find a cell of their own.
    std::vector<std::string> rows(20, std::string(20, '#'));
    for (int x = 9; x <= 11; ++x)
        rows[10][x] = '.';
    Fixture f(rows);
    // The constructor puts the cart at CART_AT; it is moved here to the middle of the three open
    // cells before the crew is added.
    f.w.vehicles[f.cart].pos = {10, 10};
    std::vector<std::uint32_t> crew;
    for (int k = 0; k < 20; ++k)
        crew.push_back(add_unit(f.w, PIONEER, {10, 10}, task::Aboard{f.cart_id()}));
    f.w.unload_founding(f.cart);
    std::vector<grid::Pos> spots;
    for (const std::uint32_t id : crew)
        spots.push_back(f.w.vesker(id)->pos);
    // The cart's own cell counts as free for the first of the crew, then its neighbours are
    // filled; resize() pads the list with the cart's cell for the other 17. The order is that in
    // which the crew was added.
    std::vector<grid::Pos> want{{10, 10}, {9, 10}, {11, 10}};
    want.resize(20, grid::Pos{10, 10});
    EXPECT_EQ(spots, want);
}

// ---- war-machine supply ----

struct SupplyFixture {
    // The initializers below run in the order of declaration and each needs the one before: rules,
    // world, machine index, then the id read through that index. Reordering these members would
    // break the fixture.
    std::shared_ptr<VehicleRules> rules = std::make_shared<VehicleRules>();
    World w = economy_world(open_map(40), rules);
    std::size_t machine = put_vehicle(w, MACHINE, {20, 20});
    std::uint32_t machine_id = w.vehicles[machine].id;

    // Takes the unit's index, not its id. Empty when the unit has some other task, so a test can
    // tell no errand from a wrong one.
    std::optional<task::Supply> errand_of(std::size_t vesker) const {
        const auto* s = std::get_if<task::Supply>(&w.veskers[vesker].task);
        return s ? std::optional<task::Supply>(*s) : std::nullopt;
    }
};

TEST(SupplyMachine, StartsOneErrandSizedByTheCarrierTheSourceAndTheShotsMissing) {
    struct Case {
        std::string name;
        std::uint8_t ammo;
        std::uint8_t stock;
        bool donkey;
        std::function<void(SupplyFixture&)> change;
        std::uint8_t units;  // 0: no errand
    };
    const auto none = [](SupplyFixture&) {};
    // One good makes 4 shots and a machine holds 40. The errand is the least of what the unit
    // carries (1 or 8), what lies unreserved, and the missing shots divided by 4, rounded down:
    // ammo 28 leaves 12 missing, so 3 goods, while ammo 37 leaves 3 missing, so no errand.
    const std::vector<Case> cases = {
        {"3 shots missing", 37, 8, true, none, 0},
        {"4 shots missing: one good", 36, 8, true, none, 1},
        {"a carrier brings one", 0, 8, false, none, 1},
        {"a donkey brings eight", 0, 8, true, none, 8},
        {"a donkey brings what is missing", 28, 8, true, none, 3},
        {"a donkey brings what lies there", 0, 5, true, none, 5},
        {"promised goods are not offered", 0, 8, true, [](SupplyFixture& s) { s.w.stacks[0].reserved = 6; },
         2},
        {"all promised", 0, 8, true, [](SupplyFixture& s) { s.w.stacks[0].reserved = 8; }, 0},
        {"a race without ammunition", 0, 8, true, [](SupplyFixture& s) { s.w.vehicles[s.machine].race = 1; },
         0},
        {"another player's machine", 0, 8, true, [](SupplyFixture& s) { s.w.vehicles[s.machine].player = 1; },
         0},
        {"unfinished", 0, 8, true,
         [](SupplyFixture& s) {
             s.w.vehicles[s.machine].needs = {1, 0};
         },
         0},
        {"at its yard", 0, 8, true, [](SupplyFixture& s) { s.w.vehicles[s.machine].yard = 3; }, 0},
        {"not a war machine", 0, 8, true, [](SupplyFixture& s) { s.w.vehicles[s.machine].kind = CART; }, 0},
        {"a supplier on its way", 0, 8, true,
         [](SupplyFixture& s) {
             const std::uint32_t id = add_unit(s.w, 1, {1, 1});
             s.w.vesker(id)->task = task::Supply{s.machine_id, source::Stack{999}, SHOT, 1, false};
             // The machine points to the unit and the unit's task names the machine. Only while
             // both hold is the machine taken as served.
             s.w.vehicles[s.machine].supplier = id;
         },
         0},
        {"a supplier that left its errand", 0, 8, true,
         [](SupplyFixture& s) {
             // The recorded supplier is idle, so its entry is stale and must not block a new
             // errand; the donkey replaces it and takes the full 8.
             s.w.vehicles[s.machine].supplier = add_unit(s.w, 1, {1, 1}, task::Idle{});
         },
         8},
        {"no carrier", 0, 8, false, [](SupplyFixture& s) { s.w.veskers.clear(); }, 0},
    };
    for (const Case& c : cases) {
        SupplyFixture s;
        s.w.vehicles[s.machine].ammo = c.ammo;
        s.w.add_stack(SHOT, c.stock, {10, 20}, 0);
        const std::size_t carrier = add_carrier(s.w, {12, 22});
        // Kind 2 is the donkey. Without one, both names mean the same unit. With both present, the
        // errand is expected to go to the donkey.
        const std::size_t donkey = c.donkey ? add_carrier(s.w, {11, 21}, 0, 2) : carrier;
        c.change(s);
        // Read after the change, which may itself have set a supplier, so that the refused cases
        // can show the entry was left alone.
        const auto supplier_before = s.w.vehicles[s.machine].supplier;
        s.w.supply_machine(0, s.machine_id);
        if (c.units == 0) {
            for (std::size_t i = 0; i < s.w.veskers.size(); ++i)
                if (s.w.veskers[i].id != supplier_before) {
                    EXPECT_FALSE(s.errand_of(i)) << c.name;
                }
            EXPECT_EQ(s.w.vehicles[s.machine].supplier, supplier_before) << c.name;
            continue;
        }
        const std::size_t unit = c.donkey ? donkey : carrier;
        const auto errand = s.errand_of(unit);
        ASSERT_TRUE(errand) << c.name;
        EXPECT_EQ(*errand,
                  (task::Supply{s.machine_id, source::Stack{s.w.stacks[0].id}, SHOT, c.units, false}))
            << c.name;
        EXPECT_EQ(s.w.vehicles[s.machine].supplier, s.w.veskers[unit].id) << c.name;
        EXPECT_FALSE(s.w.veskers[unit].path.empty()) << c.name;
    }
}

TEST(SupplyMachine, TheGoodsArriveAsShotsAndTheErrandEnds) {
    for (const bool donkey : {true, false}) {
        SupplyFixture s;
        s.w.add_stack(SHOT, 8, {10, 20}, 0);
        const std::size_t unit = add_carrier(s.w, {12, 22}, 0, donkey ? 2 : 1);
        const std::uint64_t goods = ledger(s.w);
        s.w.supply_machine(0, s.machine_id);
        // The supplier field going back to 0 marks the end of the errand. The loop would also stop
        // at once if no errand had started, which the ammo check below would show.
        for (int t = 0; t < 1000 && s.w.vehicles[s.machine].supplier != 0; ++t) {
            s.w.step();
            // Holds through the delivery too, so the ledger must count the shots in the machine as
            // the goods they were made from.
            ASSERT_EQ(ledger(s.w), goods);
            // A donkey's load is in its errand, never in its hands.
            if (donkey) {
                ASSERT_EQ(s.w.veskers[unit].carrying, std::nullopt);
            }
        }
        // The donkey brings 8 goods for 8 * 4 = 32 shots, the carrier a single good for 4.
        EXPECT_EQ(s.w.vehicles[s.machine].ammo, donkey ? 32 : 4);
        EXPECT_EQ(s.w.vehicles[s.machine].supplier, 0u);
        EXPECT_TRUE(s.w.veskers[unit].task.is<task::Idle>());
        EXPECT_EQ(s.w.veskers[unit].carrying, std::nullopt);
        EXPECT_LE(grid::distance(s.w.veskers[unit].pos, grid::Pos{20, 20}), 2u);
    }
}

// Sending the machine away recalls its supplier: promised pickups are released before the pickup, the goods
// dropped after it.
TEST(SupplyMachine, RecallingEndsTheErrandAtEitherStage) {
    for (const bool loaded : {false, true}) {
        SupplyFixture s;
        s.w.add_stack(SHOT, 8, {10, 20}, 0);
        const std::size_t unit = add_carrier(s.w, {12, 22}, 0, 2);
        const std::uint64_t goods = ledger(s.w);
        s.w.supply_machine(0, s.machine_id);
        ASSERT_EQ(s.w.stacks[0].reserved, 8);
        // Runs only in the loaded case, until the donkey has picked up its goods. In the other
        // case the recall comes before the first step, with all eight still reserved.
        for (int t = 0; t < 500 && loaded && !s.errand_of(unit)->loaded; ++t)
            s.w.step();
        s.w.recall_supplier(s.machine);
        EXPECT_EQ(s.w.vehicles[s.machine].supplier, 0u);
        EXPECT_TRUE(s.w.veskers[unit].task.is<task::Idle>());
        EXPECT_EQ(ledger(s.w), goods);
        // Summed over all stacks, because in the loaded case the goods end in a stack at another
        // cell than the source.
        std::uint32_t reserved = 0, lying = 0;
        for (const Stack& st : s.w.stacks) {
            reserved += st.reserved;
            lying += st.amount;
        }
        EXPECT_EQ(reserved, 0u);
        EXPECT_EQ(lying, 8u);
        // Loaded goods are dropped where the unit stands; else the source keeps them.
        ASSERT_EQ(s.w.stacks.size(), 1u);
        EXPECT_EQ(s.w.stacks[0].pos, (loaded ? s.w.veskers[unit].pos : grid::Pos{10, 20}));
        // Recalling again is harmless.
        s.w.recall_supplier(s.machine);
        EXPECT_EQ(s.w.vehicles[s.machine].supplier, 0u);
    }
}

TEST(SupplyArrival, HandsOverOnlyWithinTwoCellsOfALiveVehicle) {
    struct Case {
        std::string name;
        grid::Pos machine_at;
        bool vanished;
        bool founding;
        std::uint8_t ammo, kit_stones;
        std::uint32_t dropped;
    };
    // The unit stands at (10, 10), so a machine at (12, 10) is just within reach and one at (13,
    // 10) is not. The world starts without stacks, so dropped is the number of stacks after the
    // arrival.
    const std::vector<Case> cases = {
        {"two away", {12, 10}, false, false, 4, 0, 0},
        {"three away", {13, 10}, false, false, 0, 0, 1},
        {"vanished", {12, 10}, true, false, 0, 0, 1},
        {"a founding cart's kit", {11, 10}, false, true, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SupplyFixture s;
        s.w.vehicles[s.machine].pos = c.machine_at;
        // The vehicle keeps its war-machine kind; the founding flag alone sends the stone into the
        // kit instead of the ammunition.
        s.w.vehicles[s.machine].founding = c.founding;
        const std::uint8_t good = c.founding ? STONE : SHOT;
        const std::uint32_t id = add_unit(s.w, 1, {10, 10});
        s.w.vesker(id)->carrying = good;
        s.w.vesker(id)->task = task::Supply{s.machine_id, source::Stack{1}, good, 1, true};
        s.w.vehicles[s.machine].supplier = id;
        if (c.vanished) s.w.vehicles.clear();
        s.w.on_arrival(*s.w.vesker_index(id));
        EXPECT_TRUE(s.w.vesker(id)->task.is<task::Idle>()) << c.name;
        EXPECT_EQ(s.w.vesker(id)->carrying, std::nullopt) << c.name;
        EXPECT_EQ(s.w.stacks.size(), c.dropped) << c.name;
        // The list of vehicles is empty in this case, so the checks on vehicles[0] below must not
        // run.
        if (c.vanished) continue;
        EXPECT_EQ(s.w.vehicles[0].ammo, c.ammo) << c.name;
        EXPECT_EQ(s.w.vehicles[0].kit[1], c.kit_stones) << c.name;
        // A war machine's supplier entry is cleared even when the goods were dropped for being too
        // far away. A founding cart's entry is not touched by the delivery, so the id set above
        // remains.
        EXPECT_EQ(s.w.vehicles[0].supplier, c.founding ? id : 0u) << c.name;
    }
}

TEST(SupplyArrival, AnEmptySourceOrAVanishedVehicleEndsThePickup) {
    SupplyFixture s;
    const std::uint32_t stack = s.w.add_stack(SHOT, 1, {10, 10}, 0);
    // Emptied by hand after its creation while two goods stay promised, as if the stack had run
    // out before the unit came. The promise must be released although nothing can be picked up.
    s.w.stack(stack)->amount = 0;
    s.w.stack(stack)->reserved = 2;
    const std::uint32_t empty = add_unit(s.w, 2, {10, 10});
    s.w.vesker(empty)->task = task::Supply{s.machine_id, source::Stack{stack}, SHOT, 2, false};
    s.w.on_arrival(*s.w.vesker_index(empty));
    EXPECT_TRUE(s.w.vesker(empty)->task.is<task::Idle>());
    EXPECT_EQ(s.w.stack(stack)->reserved, 0);

    const std::uint32_t full = s.w.add_stack(SHOT, 5, {15, 15}, 0);
    s.w.stack(full)->reserved = 3;
    const std::uint32_t orphan = add_unit(s.w, 2, {15, 15});
    // No vehicle has this id, so the pickup finds its target gone. The reservation of 3 must be
    // released and all 5 goods must remain in the stack.
    s.w.vesker(orphan)->task = task::Supply{9999, source::Stack{full}, SHOT, 3, false};
    const std::uint64_t goods = ledger(s.w);
    s.w.on_arrival(*s.w.vesker_index(orphan));
    EXPECT_TRUE(s.w.vesker(orphan)->task.is<task::Idle>());
    EXPECT_EQ(ledger(s.w), goods);
    EXPECT_EQ(s.w.stack(full)->reserved, 0);
    EXPECT_EQ(s.w.stack(full)->amount, 5) << "the three taken lie on the same cell again";
}

// ---- determinism ----

// A founding cart and two war machines being supplied: two worlds built alike stay alike.
TEST(VehicleEconomy, TwoWorldsBuiltAlikeKeepEqualHashes) {
    // Each call makes its own rules and world, so the two share no state. The order of the
    // additions matters: the cart becomes vehicles[0] and the two machines become 1 and 2, as the
    // checks at the end assume.
    const auto build = [] {
        Fixture f;
        f.make_founding();
        f.stock(8, 8, 8);
        f.w.add_stack(SHOT, 8, {30, 30}, 0);
        for (int k = 0; k < 6; ++k)
            add_carrier(f.w, {static_cast<std::uint16_t>(5 + 3 * k), 35});
        add_carrier(f.w, {33, 33}, 0, 2);
        for (int k = 0; k < 8; ++k)
            add_unit(f.w, PIONEER, {static_cast<std::uint16_t>(28 + k), 12});
        put_vehicle(f.w, MACHINE, {32, 25});
        put_vehicle(f.w, MACHINE, {25, 32});
        return f;
    };
    Fixture a = build();
    Fixture b = build();
    for (int t = 1; t <= 600; ++t) {
        // Supply is ordered before steps 1, 101 and so on up to 501, in the same order in both
        // worlds. The cart's id is passed too, which starts nothing because it is not a war
        // machine.
        if (t % 100 == 1)
            for (std::size_t i = 0; i < a.w.vehicles.size(); ++i) {
                a.w.supply_machine(0, a.w.vehicles[i].id);
                b.w.supply_machine(0, b.w.vehicles[i].id);
            }
        a.w.step();
        b.w.step();
        if (t % 50 == 0) {
            ASSERT_EQ(a.w.state_hash(), b.w.state_hash()) << "tick " << t;
        }
    }
    // Guards against an empty success: two worlds in which nothing happened would have equal
    // hashes as well, so some ammunition and some of the kit must have arrived.
    EXPECT_GT(a.w.vehicles[1].ammo + a.w.vehicles[2].ammo, 0);
    EXPECT_NE(a.w.vehicles[0].kit, (std::array<std::uint8_t, 3>{}));
}

}  // namespace
}  // namespace qx::sim
