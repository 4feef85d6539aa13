/*
 * Tests how goods are assigned to carriers: the rank of each good, the shares between kinds of
 * building, the supply of input piles, the clearing of surplus and the choice of storage. Most
 * tests build a small world by hand, run one dispatch call without stepping time, and read the
 * result from the units' tasks and from the promise counters on the piles. A pile's reserved and
 * incoming counters are what make repeated passes see earlier decisions, so the tests look at them
 * as closely as at the tasks. The closing tests step a whole economy for thousands of ticks and
 * check what must hold throughout: no goods lost, promises equal to errands, and the same run from
 * the same seed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "economy/economy_fixture.hpp"
#include "qx/sim/save/save.hpp"

namespace qx::sim {
namespace {

using testing::add_building;
using testing::add_carrier;
using testing::economy_world;
using testing::input_pile;
using testing::islands_map;
using testing::open_map;
using testing::output_pile;
using testing::pile_of;
using testing::storage_pile;

// The order is a list of goods, but it is stored as a table indexed by good whose value is the
// place in the list. For {5, 2} the table reaches up to good 5: entry 5 holds 0, entry 2 holds 1,
// and the goods between hold 255 for unlisted.
TEST(TransportOrder, RanksByListPosition) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> goods;
        std::vector<std::uint8_t> table;
    };
    std::vector<std::uint8_t> long_list(300);
    // Good 0 fills places 0 to 298 and good 1 stands at 299. Both last places exceed 254, so both
    // entries become 254; 255 has to stay free because it means unlisted.
    for (std::size_t i = 0; i < long_list.size(); ++i)
        long_list[i] = static_cast<std::uint8_t>(i < 299 ? 0 : 1);
    const Case cases[] = {
        {"empty", {}, {}},
        {"two goods", {5, 2}, {255, 255, 1, 255, 255, 0}},
        {"a good listed twice keeps its later place", {3, 1, 3}, {255, 1, 255, 2}},
        {"places beyond 254 are capped", long_list, {254, 254}},
    };
    for (const Case& k : cases) {
        World w = economy_world(open_map(4));
        // A stale table is planted first, so each case also shows that the old ranks are replaced;
        // the empty list must leave an empty table, not {9, 9}.
        w.players[0].transport_rank = {9, 9};
        w.set_transport_order(0, k.goods);
        EXPECT_EQ(w.players[0].transport_rank, k.table) << k.name;
    }
    World w = economy_world(open_map(4));
    // An empty table and a missing entry differ: without any order all goods tie at 0, while with
    // an order in place a good outside the table ranks last with 255.
    EXPECT_EQ(w.transport_rank(0, 7), 0) << "an empty order ranks every good 0";
    w.set_transport_order(0, std::vector<std::uint8_t>{4, 2});
    EXPECT_EQ(w.transport_rank(0, 2), 1);
    EXPECT_EQ(w.transport_rank(0, 3), 255) << "unlisted, inside the table";
    EXPECT_EQ(w.transport_rank(0, 200), 255) << "beyond the table";
    w.set_transport_order(9, std::vector<std::uint8_t>{1});  // no such player: ignored
    EXPECT_EQ(w.players.size(), 2u);
}

// A share reads as good, kind of building, weight, units sent. Setting good 1 drops its old entry
// together with the count of 40, leaves good 2 alone with its 7, and appends the new entries in
// the given order with a count of 0. An entry of weight 0 is kept, not left out.
TEST(Distribution, ReplacesTheSharesOfOneGood) {
    World w = economy_world(open_map(4));
    w.players[0].shares = {Share{1, 5, 3, 40}, Share{2, 5, 1, 7}};
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> weights{{6, 0}, {7, 2}};
    w.set_distribution(0, 1, weights);
    EXPECT_EQ(w.players[0].shares,
              (std::vector<Share>{Share{2, 5, 1, 7}, Share{1, 6, 0, 0}, Share{1, 7, 2, 0}}));
    w.set_distribution(5, 1, weights);  // no such player: ignored
}

// A world with one supply stack of each listed good near (1, 1) and carriers beside them.
struct InputScene {
    World w = economy_world(open_map(16));
    // Stacks of 8 stand side by side from x = 1, more than the few carriers of a scene can claim,
    // so a pile left unserved was not passed over for lack of goods on the map.
    void supplies(std::initializer_list<std::uint8_t> goods) {
        std::uint16_t x = 1;
        for (const std::uint8_t g : goods)
            w.add_stack(g, 8, {x++, 1}, 0);
    }
    void carriers(int n) {
        for (int i = 0; i < n; ++i)
            add_carrier(w, {static_cast<std::uint16_t>(1 + i), 2});
    }
    // The (building, pile) of every fetching unit, in unit order.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> sent() const {
        // Dispatch alone does not advance time, so units sent by earlier passes are still fetching
        // and the list grows from pass to pass. std::get throws if a fetch is bound for anything
        // but a pile, which fails the test.
        std::vector<std::pair<std::uint32_t, std::uint8_t>> out;
        for (const Vesker& v : w.veskers)
            if (const auto* f = std::get_if<task::Fetch>(&v.task)) {
                const auto& d = std::get<dest::Pile>(f->dst);
                out.emplace_back(d.building, d.pile);
            }
        return out;
    }
};

// With a single carrier, whichever pile is served shows which one came first. The keys are checked
// from the strongest down: rank of the good, then fill of the pile, then building id; shares have
// their own test.
TEST(DispatchInputs, OrderOfServiceByRankShareFillAndId) {
    // Fill decides with an empty order; then the listed good goes first.
    {
        InputScene s;
        s.supplies({1, 2});
        s.carriers(1);
        // The third argument of input_pile is the amount in it: 3 units here against 1 in the
        // other building. With equal ranks the pile with 1 is served, although its building has
        // the higher id.
        const std::uint32_t a = add_building(s.w, {4, 8}, {input_pile({4, 10}, 1, 3)});
        const std::uint32_t b = add_building(s.w, {10, 8}, {input_pile({10, 10}, 2, 1)});
        s.w.dispatch_inputs();
        EXPECT_EQ(s.sent(), (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{b, 0}}));
        // On an input pile, reserved counts units on their way to it, so the promise is visible
        // before anything arrives.
        EXPECT_EQ(pile_of(s.w, b, 0).reserved, 1);
        EXPECT_EQ(pile_of(s.w, a, 0).reserved, 0);
    }
    {
        InputScene s;
        s.supplies({1, 2});
        s.carriers(1);
        // Good 1 now has rank 0 and good 2 rank 255, so the fuller pile wins: rank is compared
        // before fill.
        s.w.set_transport_order(0, std::vector<std::uint8_t>{1});
        const std::uint32_t a = add_building(s.w, {4, 8}, {input_pile({4, 10}, 1, 3)});
        add_building(s.w, {10, 8}, {input_pile({10, 10}, 2, 1)});
        s.w.dispatch_inputs();
        EXPECT_EQ(s.sent(), (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{a, 0}}))
            << "unlisted ranks 255";
    }
    // Equal keys but the id: the lower id first.
    {
        InputScene s;
        s.supplies({1});
        s.carriers(1);
        // The lower id is placed farther from the supply on purpose; if distance took part in the
        // order, the other building would win.
        const std::uint32_t a = add_building(s.w, {10, 8}, {input_pile({10, 10}, 1)});
        add_building(s.w, {4, 8}, {input_pile({4, 10}, 1)});
        s.w.dispatch_inputs();
        EXPECT_EQ(s.sent(), (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{a, 0}}));
    }
}

// Once a good has shares, only kinds with a weight above 0 receive it, and the kind with the
// lowest sent count relative to its weight goes first. A good without any share entry is open to
// all kinds and counts nothing.
TEST(DispatchInputs, DistributionSharesSteerAndSaturate) {
    struct Case {
        const char* name;
        std::vector<Share> shares;
        std::vector<std::uint8_t> served_kinds;  // kinds of the served buildings, in order
        std::vector<std::uint32_t> sent_after;
    };
    // In the ratio case kind 1 stands at 1/1 and kind 2 at 1/2, so kind 2 is served and reaches
    // 2/2. The ratios are then equal, and kind 1 wins with its pile still empty, leaving both
    // counts at 2. At the saturation bound 16777216 * 256 is 2^32, which would wrap to 0 and put
    // kind 1 first; held at the maximum it ranks behind 4294967040, so kind 2 goes first.
    const Case cases[] = {
        {"no shares: both served", {}, {1, 2}, {}},
        {"shares of another good only", {Share{9, 1, 1, 0}}, {1, 2}, {0}},
        {"a kind without share gets none", {Share{1, 1, 1, 0}}, {1, 1}, {2}},
        {"weight 0 is no share", {Share{1, 1, 1, 0}, Share{1, 2, 0, 0}}, {1, 1}, {2, 0}},
        {"the lower ratio first, then the emptier pile",
         {Share{1, 1, 1, 1}, Share{1, 2, 2, 1}},
         {2, 1},
         {2, 2}},
        {"a kind listed twice counts on its first share",
         {Share{1, 1, 0, 0}, Share{1, 1, 1, 0}},
         {1, 1},
         {2, 0}},
        // 16777216 * 256 overflows 32 bits; saturated, it ranks after 16777215 * 256.
        {"sent at the saturation bound",
         {Share{1, 1, 1, 16777216}, Share{1, 2, 1, 16777215}},
         {2, 1},
         {16777217, 16777216}},
    };
    for (const Case& k : cases) {
        InputScene s;
        s.supplies({1});
        s.carriers(1);
        s.w.players[0].shares = k.shares;
        const std::uint32_t one = add_building(s.w, {4, 8}, {input_pile({4, 10}, 1)}, 1);
        const std::uint32_t two = add_building(s.w, {10, 8}, {input_pile({10, 10}, 1)}, 2);
        std::vector<std::uint8_t> kinds;
        for (int pass = 0; pass < 2; ++pass) {
            const auto before = s.sent().size();
            s.w.dispatch_inputs();
            const auto now = s.sent();
            // sent() follows unit order, so back() is the newest errand only because the one idle
            // carrier in each pass is the last one added. A pass that sends nobody adds no kind.
            if (now.size() > before) kinds.push_back(now.back().first == one ? 1 : 2);
            add_carrier(s.w, {1, 2});  // one more carrier for the next pass
        }
        (void)two;
        EXPECT_EQ(kinds, k.served_kinds) << k.name;
        std::vector<std::uint32_t> sent;
        for (const Share& sh : s.w.players[0].shares)
            sent.push_back(sh.sent);
        EXPECT_EQ(sent, k.sent_after) << k.name;
    }
}

// Four carriers and both goods are at hand, so the single errand per pass comes from the limit per
// building and not from a shortage.
TEST(DispatchInputs, OneCarrierPerBuildingPerPassAndNeverFromItself) {
    InputScene s;
    s.supplies({1, 2});
    s.carriers(4);
    const std::uint32_t b = add_building(s.w, {6, 8}, {input_pile({5, 10}, 1, 2), input_pile({7, 10}, 2, 1)});
    s.w.dispatch_inputs();
    EXPECT_EQ(s.sent(), (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{b, 1}}))
        << "the fuller pile waits";
    // The unit promised in the first pass counts as fill: pile 1 now stands at 1 + 1 = 2, level
    // with pile 0, and this time pile 0 gets the carrier.
    s.w.dispatch_inputs();
    EXPECT_EQ(s.sent().size(), 2u);
    EXPECT_EQ(pile_of(s.w, b, 0).reserved, 1);

    // The only supply is the building's own storage pile: nobody is sent.
    World w = economy_world(open_map(16));
    add_carrier(w, {1, 2});
    // The storage pile holds 4 units of the very good the input pile lacks, and no other supply
    // exists in this world. Fetching from itself would only shuffle goods within the building.
    const std::uint32_t own = add_building(w, {6, 8}, {input_pile({5, 10}, 3), storage_pile({7, 10}, 3, 4)});
    w.dispatch_inputs();
    EXPECT_TRUE(w.veskers[0].task.is<task::Idle>());
    EXPECT_EQ(pile_of(w, own, 0).reserved, 0);

    // A full pile, a stopped building and one that waits are not served.
    World f = economy_world(open_map(16));
    f.add_stack(3, 8, {1, 1}, 0);
    add_carrier(f, {1, 2});
    add_building(f, {4, 8}, {input_pile({4, 10}, 3, 7)});
    // 7 units in the pile and 1 on the way make 8, the capacity, so nothing more may be promised.
    pile_of(f, f.buildings[0].id, 0).reserved = 1;
    add_building(f, {8, 8}, {input_pile({8, 10}, 3)});
    f.buildings[1].stopped = true;
    add_building(f, {12, 8}, {input_pile({12, 10}, 3)});
    // The building waits until tick 5 and the world stands at tick 4, so it is still passed over.
    f.buildings[2].retry_at = 5;
    f.tick = 4;
    f.dispatch_inputs();
    EXPECT_TRUE(f.veskers[0].task.is<task::Idle>());
}

// Each player's piles are served in order until that player's own carriers run out, whoever runs out
// first; a pile whose good only another player has in stock gets nobody.
TEST(DispatchInputs, EachPlayerIsServedUntilItsOwnCarriersRunOut) {
    World w = economy_world(open_map(16));
    for (std::uint16_t y = 0; y < 16; ++y)
        for (std::uint16_t x = 8; x < 16; ++x)
            w.territory[w.grid.index(x, y)] = 1;
    w.add_stack(1, 8, {1, 1}, 0);
    w.add_stack(2, 8, {2, 1}, 0);
    w.add_stack(1, 8, {14, 1}, 1);
    add_carrier(w, {1, 2}, 0);
    add_carrier(w, {14, 2}, 1);
    add_carrier(w, {13, 2}, 1);
    // The lower ids, the emptier piles and the good without supply come first in the order.
    std::vector<std::uint32_t> first, second;
    for (std::uint16_t k = 0; k < 3; ++k)
        first.push_back(add_building(w, {static_cast<std::uint16_t>(1 + 2 * k), 8},
                                     {input_pile({static_cast<std::uint16_t>(1 + 2 * k), 10}, 1)}));
    // Good 2 lies only in player 0's stock. This pile is empty and so comes before player 1's
    // other piles, which hold 1 unit each, but it must not use up a carrier while failing.
    const std::uint32_t stranger = add_building(w, {9, 5}, {input_pile({9, 6}, 2)}, 1, 1);
    for (std::uint16_t k = 0; k < 3; ++k)
        second.push_back(add_building(w, {static_cast<std::uint16_t>(9 + 2 * k), 8},
                                      {input_pile({static_cast<std::uint16_t>(9 + 2 * k), 10}, 1, 1)}, 1, 1));
    w.dispatch_inputs();
    std::vector<std::uint8_t> reserved;
    for (const std::uint32_t b : first)
        reserved.push_back(pile_of(w, b, 0).reserved);
    for (const std::uint32_t b : second)
        reserved.push_back(pile_of(w, b, 0).reserved);
    EXPECT_EQ(reserved, (std::vector<std::uint8_t>{1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(pile_of(w, stranger, 0).reserved, 0);
    // All three units are on errands, so the pile without supply cost player 1 no carrier.
    for (const Vesker& v : w.veskers)
        EXPECT_TRUE(v.task.is<task::Fetch>()) << "unit " << v.id;
}

// Yards without orders take only the race's ammunition good; so do buildings whose worker is missing.
TEST(DispatchInputs, IdleYardsAndBuildingsWithoutWorkerTakeOnlyAmmunition) {
    struct Case {
        const char* name;
        std::uint8_t race;  // race 0 has ammunition good 4, race 1 none
        bool yard;
        bool order;
        bool worker_assigned;
        bool worker_arrived;
        std::vector<std::uint8_t> served;  // goods served over two passes
    };
    const Case cases[] = {
        {"idle yard", 0, true, false, true, true, {4, 4}},
        {"idle yard of a race without ammunition", 1, true, false, true, true, {}},
        {"yard with an order", 0, true, true, true, true, {4, 1}},
        {"worker missing", 0, false, false, false, false, {4, 4}},
        {"worker on the way", 0, false, false, true, false, {4, 4}},
        {"worker missing, no ammunition", 1, false, false, false, false, {}},
        {"worker at work", 0, false, false, true, true, {4, 1}},
    };
    for (const Case& k : cases) {
        auto rules = std::make_shared<testing::EconomyRules>();
        rules->set_ammunition(0, 4);
        // Both races get the same rule for kind 1, because the building's race is switched after
        // it is created and the rule must exist for either one.
        for (const std::uint8_t race : {std::uint8_t{0}, std::uint8_t{1}}) {
            BuildingRule& r = rules->add_building(race, 1);
            r.vehicle_yard = k.yard;
            r.worker = 5;
            r.programs = 1;
        }
        InputScene s;
        s.w = economy_world(open_map(16), rules);
        s.supplies({4, 1});
        // Three carriers for two passes, so a missing entry in the result means a refusal and not
        // a lack of units.
        s.carriers(3);
        const std::uint32_t id =
            add_building(s.w, {6, 8}, {input_pile({5, 10}, 4), input_pile({7, 10}, 1)}, 1);
        Building& b = *s.w.building(id);
        b.race = k.race;
        if (k.order) b.orders[2] = 1;
        // An assigned worker and an arrived one are separate facts: worker holds the unit's id,
        // staffed tells that it is in place. Only both together open the building to ordinary
        // goods.
        if (k.worker_assigned) b.worker = 99;
        b.staffed = k.worker_arrived;
        s.w.dispatch_inputs();
        s.w.dispatch_inputs();
        std::vector<std::uint8_t> goods;
        // The goods are listed by unit, so the expected {4, 1} also depends on the first pass
        // picking an earlier unit than the second.
        for (const auto& [building, pile] : s.sent())
            goods.push_back(s.w.building(building)->piles[pile].good);
        EXPECT_EQ(goods, k.served) << k.name;
    }
}

// Surplus leaves output piles, and input piles too once their building is stopped, since the goods
// are no longer used there. Storage piles are a destination and not a source, otherwise goods
// would wander between stores.
TEST(DispatchSurplus, CarriesUnwantedGoodsToStorage) {
    struct Case {
        const char* name;
        bool stopped;
        Pile pile;
        bool stored;
    };
    const grid::Pos c{4, 10};
    const Case cases[] = {
        {"running output pile", false, output_pile(c, 3, 2), true},
        {"running input pile never", false, input_pile(c, 3, 2), false},
        {"stopped input pile", true, input_pile(c, 3, 2), true},
        {"storage piles never", false, storage_pile(c, 3, 2), false},
        {"everything promised", false,
         [&] {
             Pile p = output_pile(c, 3, 2);
             // On an output pile reserved counts units promised away. With 2 units and 2 promised,
             // nothing is left to carry off.
             p.reserved = 2;
             return p;
         }(),
         false},
    };
    for (const Case& k : cases) {
        World w = economy_world(open_map(16));
        add_carrier(w, {1, 1});
        const std::uint32_t from = add_building(w, {4, 8}, {k.pile});
        w.building(from)->stopped = k.stopped;
        const std::uint32_t store = add_building(w, {12, 8}, {storage_pile({12, 10})});
        w.dispatch_surplus();
        const Pile& s = pile_of(w, store, 0);
        EXPECT_EQ(s.incoming, k.stored ? 1 : 0) << k.name;
        if (k.stored) {
            // The empty storage pile takes on the good as soon as a unit is promised to it, before
            // anything has arrived.
            EXPECT_EQ(s.good, 3) << k.name;
            EXPECT_EQ(w.veskers[0].task, (Task{task::Fetch{source::Pile{from, 0}, dest::Pile{store, 0}, 3}}));
        }
    }
}

// A construction site needing 3 of material 0.
void add_site(World& w, std::uint8_t delivered, std::uint8_t incoming) {
    Building b;
    b.id = w.new_id();
    b.site = Site{};
    b.site->needed = {3, 0, 0};
    b.site->delivered = {delivered, 0, 0};
    b.site->incoming = {incoming, 0, 0};
    w.buildings.push_back(b);
}

// Every case starts from 2 units of good 0 in an output pile, one carrier and an empty store. If
// anyone of the same player still wants good 0, the unit must stay for them, and incoming on the
// store remains 0.
TEST(DispatchSurplus, DemandKeepsTheSurplusWhereItIs) {
    struct Case {
        const char* name;
        std::function<void(World&)> setup;
        bool stored;
    };
    const Case cases[] = {
        {"no demand", [](World&) {}, true},
        {"a site still needs the material", [](World& w) { add_site(w, 1, 1); }, false},
        {"a site with everything on the way", [](World& w) { add_site(w, 1, 2); }, true},
        {"an input pile wants it",
         [](World& w) {
             add_building(w, {8, 2}, {input_pile({8, 4}, 0, 7)});
         },
         false},
        {"a full input pile",
         [](World& w) {
             add_building(w, {8, 2}, {input_pile({8, 4}, 0, 8)});
         },
         true},
        {"a stopped building wants nothing",
         [](World& w) {
             add_building(w, {8, 2}, {input_pile({8, 4}, 0)});
             w.buildings.back().stopped = true;
         },
         true},
        {"shares for the good but none for the kind",
         [](World& w) {
             // Good 0 now has a share for kind 9 only, so the new building of kind 1 is not
             // entitled to it and its empty pile is no demand. This mirrors the rule by which
             // input piles are served.
             w.players[0].shares = {Share{0, 9, 1, 0}};
             add_building(w, {8, 2}, {input_pile({8, 4}, 0)}, 1);
         },
         true},
        {"shares of other goods only",
         [](World& w) {
             w.players[0].shares = {Share{5, 9, 1, 0}};
             add_building(w, {8, 2}, {input_pile({8, 4}, 0)}, 1);
         },
         false},
        {"an input pile of a building whose worker has not arrived",
         [](World& w) {
             add_building(w, {8, 2}, {input_pile({8, 4}, 0)}, 3);
             // The worker is assigned but staffed is still false, so the pile takes no ordinary
             // goods and must not hold back the surplus either.
             w.buildings.back().worker = 99;
         },
         true},
        {"the same building with its worker at work",
         [](World& w) {
             add_building(w, {8, 2}, {input_pile({8, 4}, 0)}, 3);
             w.buildings.back().worker = 99;
             w.buildings.back().staffed = true;
         },
         false},
        {"a site needing another material",
         [](World& w) {
             // The rules object is shared by the worlds of all cases, so it is copied before being
             // changed; editing it in place would alter the cases that follow.
             auto rules = std::make_shared<testing::EconomyRules>(
                 *std::static_pointer_cast<const testing::EconomyRules>(w.rules));
             // Slot 0 of a site now stands for good 7 and good 0 belongs to slot 1, of which the
             // site needs 0. Material slots are not good numbers and have to be mapped through
             // this table.
             rules->material_goods = {7, 0, 9};
             w.rules = rules;
             add_site(w, 1, 1);  // slot 0, good 7
         },
         true},
        {"demand of another player does not count",
         [](World& w) {
             // The last argument is the owner: the pile belongs to player 1, while the surplus is
             // player 0's.
             add_building(w, {8, 2}, {input_pile({8, 4}, 0)}, 1, 1);
         },
         true},
    };
    auto rules = std::make_shared<testing::EconomyRules>();
    // Only kind 3 has a worker and programs. The cases with kind 1 therefore count as demand
    // without any staff, and just the two worker cases depend on staffed.
    rules->add_building(0, 3).worker = 5;  // a workplace: its programs search
    rules->add_building(0, 3).programs = 1;
    for (const Case& k : cases) {
        World w = economy_world(open_map(16), rules);
        add_carrier(w, {1, 1});
        add_building(w, {4, 8}, {output_pile({4, 10}, 0, 2)});
        const std::uint32_t store = add_building(w, {12, 8}, {storage_pile({12, 10})});
        k.setup(w);
        w.dispatch_surplus();
        EXPECT_EQ(pile_of(w, store, 0).incoming, k.stored ? 1 : 0) << k.name;
    }
}

// Candidates are removed one after another, and each removal must uncover the next choice until
// none is left.
TEST(StoragePlace, SameGoodFirstThenEmptyPilesNearestFirst) {
    const std::vector<std::string> map = islands_map(16, 10);
    World w = economy_world(map);
    const grid::Pos from{2, 2};
    auto with = [](Pile p, std::uint8_t incoming, std::uint8_t reserved) {
        p.incoming = incoming;
        p.reserved = reserved;
        return p;
    };
    const std::uint32_t far_same = add_building(w, {8, 12}, {storage_pile({8, 14}, 3, 2)});
    const std::uint32_t near_empty = add_building(w, {3, 3}, {storage_pile({3, 4})});
    // None of these three piles can take good 3: the first holds good 4, the second is empty but
    // has a unit promised away, and the third holds good 3 with 1 + 7 incoming = 8, which is full.
    const std::uint32_t other = add_building(w, {5, 5},
                                             {storage_pile({5, 6}, 4, 2), with(storage_pile({6, 6}), 0, 1),
                                              with(storage_pile({4, 6}, 3, 1), 7, 0)});
    const std::uint32_t island = add_building(w, {13, 2}, {storage_pile({13, 3}, 3, 1)});
    const auto place = [&] { return w.storage_place(0, 3, from); };
    ASSERT_TRUE(place());
    EXPECT_EQ(std::get<0>(*place()), far_same) << "a pile holding the good beats a nearer empty one";
    // refused is a bit mask with one bit per good, so bit 3 shuts out good 3 alone.
    w.building(far_same)->refused = std::uint64_t{1} << 3;
    EXPECT_EQ(std::get<0>(*place()), near_empty) << "a building refusing the good is no candidate";
    w.building(near_empty)->piles[0].reserved = 1;  // not empty while promised away
    EXPECT_FALSE(place()) << "full, other good, promised, other island: nothing";
    (void)other;
    (void)island;
    w.building(near_empty)->refused = ~std::uint64_t{0};
    // The promise is taken back so that the pile is free again and the refusal alone rules it out.
    w.building(near_empty)->piles[0].reserved = 0;
    EXPECT_FALSE(w.storage_place(0, 3, from)) << "refused";
    // The mask has 64 bits, for goods 0 to 63. Good 70 has no bit, so even a mask of all ones does
    // not stop it.
    EXPECT_TRUE(w.storage_place(0, 70, from)) << "goods beyond 63 are never refused";
}

// A storage pile in a pocket of the land that a ring of trees closes off is out of the carriers' reach
// although nearer: they would take the good and drop it on the way. Through a gap of own land it is chosen.
TEST(StoragePlace, PassesOverStorageTheCarriersCannotWalkTo) {
    // The two runs differ only in who owns the gap. With the gap on player 0's land the nearer
    // store wins, which shows that in the other run it loses for being out of reach and for no
    // other reason.
    for (const std::uint8_t gap : {NOBODY, std::uint8_t{0}}) {
        World w = economy_world(open_map(28));
        testing::close_pocket(w, {12, 16}, 6, gap);
        const std::uint32_t pocket = add_building(w, {12, 15}, {storage_pile({12, 17})});  // 14 away
        const std::uint32_t far = add_building(w, {26, 0}, {storage_pile({26, 1})});       // 16 away
        const auto place = w.storage_place(0, 3, {12, 3});
        ASSERT_TRUE(place);
        EXPECT_EQ(std::get<0>(*place), gap == 0 ? pocket : far) << "gap owner " << int{gap};
    }
}

// ---- a closed economy over many ticks ----

using testing::closed_economy;
using testing::goods_total;
using testing::promises_match_errands;

TEST(ClosedEconomy, GoodsAreConservedAndPromisesMatchTheErrands) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        World w = closed_economy(seed);
        // The test has its own generator, so choosing which building to toggle does not draw from
        // the world's state.
        std::mt19937 rng(seed * 7919);
        const std::uint64_t total = goods_total(w);
        std::uint64_t moved = 0;
        for (int t = 1; t <= 5000; ++t) {
            // Buildings stop and start now and then, so surplus flows both ways.
            if (t % 250 == 0) {
                Building& b = w.buildings[rng() % w.buildings.size()];
                // Over 5000 ticks this makes 20 flips. A building that stops turns its input stock
                // into surplus, and one that starts again asks for goods, possibly while errands
                // from before the flip are still under way.
                b.stopped = !b.stopped;
            }
            w.step();
            // This counts units seen delivering per tick, not finished deliveries: one trip of 10
            // ticks adds 10. It only guards against an economy that stands still and would pass
            // the other checks trivially.
            for (const Vesker& v : w.veskers)
                moved += v.task.is<task::Deliver>() ? 1 : 0;
            // Checked after every tick, so a lost or doubled unit is reported at the tick where it
            // happens, goods in carriers' hands included.
            ASSERT_EQ(goods_total(w), total) << "tick " << t;
            if (t % 100 == 0) {
                ASSERT_TRUE(promises_match_errands(w)) << "tick " << t;
            }
        }
        EXPECT_GT(moved, 100u) << "goods really moved";
    }
}

// The two worlds live side by side in one process, so any dependence on memory addresses or on
// state shared between worlds would drive them apart. Comparing every 100 ticks places the first
// difference within the 100 ticks before the reported one.
TEST(ClosedEconomy, TwoWorldsBuiltAlikeStayAlike) {
    World a = closed_economy(5);
    World b = closed_economy(5);
    for (int t = 1; t <= 2000; ++t) {
        a.step();
        b.step();
        if (t % 100 == 0) {
            ASSERT_EQ(a.state_hash(), b.state_hash()) << "tick " << t;
        }
    }
}

}  // namespace
}  // namespace qx::sim
