/*
 * Exercises the path from a player's soldier orders to finished soldiers. Orders are changed
 * directly or through commands; recruit_soldiers then picks a recipe the barracks can equip and
 * gives a free unit an Enlist task, and on_arrival takes the goods out of the piles and changes
 * the unit's kind. The stages share the piles, the order counts and the recruit cursor: goods are
 * merely promised while a recruit walks, whereas its order is counted down when it is sent. The
 * tests call single stages by hand on a small world from barracks(), except the last, which runs
 * everything through step().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "economy/economy_fixture.hpp"

namespace qx::sim {
namespace {

using testing::add_building;
using testing::economy_world;
using testing::input_pile;
using testing::islands_map;
using testing::open_map;

constexpr std::uint8_t FREE = 3;
// Soldier kinds differ from FREE, so a unit's kind alone tells whether it has enlisted. A refused
// recruit still shows 3, and the scenario at the end treats each unit of another kind as a
// soldier.
constexpr std::uint8_t SWORDSMAN = 40, BOWMAN = 41, VETERAN = 42, LEADER = 45;
constexpr std::uint8_t SWORD = 10, BOW = 11, GOLD = 12, ARMOR = 13, AXE = 14, SAW = 15;
constexpr std::uint8_t BARRACKS = 7;

// Swordsmen (class 0) and bowmen (class 1) of level 1 answer slots 0 and 3, veterans (class 0, level 2,
// one gold bar) slot 1, the squad leader (no class, level 4, armour and two gold bars) slot 9.
struct OrderRules : testing::EconomyRules {
    OrderRules() {
        material_goods = {20, 21, GOLD};
        // The position in a product list is the index of its order: a change for BOW lands in
        // weapons[1], one for SAW in tools[1].
        weapon_products = {{SWORD, BOW}};
        tool_products = {{AXE, SAW}};
        // A slot is an index into the player's soldier orders, so {1, 0, 0, 1} asks for one
        // swordsman and one bowman. The order of this list matters as well, because between two
        // equal candidates the later entry is taken.
        recruits = {{
            {.kind = SWORDSMAN, .slot = 0, .first = SWORD, .gold = 0, .class_ = 0, .level = 1},
            {.kind = VETERAN, .slot = 1, .first = SWORD, .gold = 1, .class_ = 0, .level = 2},
            {.kind = BOWMAN, .slot = 3, .first = BOW, .gold = 0, .class_ = 1, .level = 1},
            {.kind = LEADER, .slot = 9, .first = SWORD, .second = ARMOR, .gold = 2, .class_ = -1, .level = 4},
        }};
        // The footprint is the position alone, which leaves the piles in row 13 and a recruit
        // standing at (12, 14) outside it.
        BuildingRule& b = add_building(0, BARRACKS);
        b.footprint = {{0, 0}};
        b.barracks = true;
    }
};

// Both ways of naming the building are kept because recruit_soldiers takes the index while Enlist
// tasks and pile lookups take the id. The index holds as long as no building before it is erased.
struct Barracks {
    World w;
    std::uint32_t id = 0;
    std::size_t index = 0;
};

// A staffed barracks at (12, 12) with input piles of swords, bows, gold bars and armour.
Barracks barracks(std::uint8_t swords, std::uint8_t bows, std::uint8_t gold, std::uint8_t armor = 0,
                  const std::vector<std::string>& rows = open_map(24),
                  std::shared_ptr<OrderRules> rules = std::make_shared<OrderRules>()) {
    // The world must exist before its orders are made, and the orders before a test writes to
    // them. They start at zero: one change of 10 for the bow gives {0, 10}.
    Barracks out{economy_world(rows, rules)};
    out.w.players[0].orders = Orders::make(*rules, 0);
    out.id = add_building(out.w, {12, 12},
                          {input_pile({10, 13}, SWORD, swords), input_pile({11, 13}, BOW, bows),
                           input_pile({13, 13}, GOLD, gold), input_pile({14, 13}, ARMOR, armor)},
                          BARRACKS);
    out.index = *out.w.building_index(out.id);
    // A barracks without a worker recruits nobody. The tests need just the id to be set; no unit
    // with it is added here.
    out.w.buildings[out.index].worker = 999;
    return out;
}

// Returns the index into w.veskers, not the unit's id. Adding more units afterwards leaves it
// valid.
std::size_t free_unit(World& w, grid::Pos at) {
    return *w.vesker_index(w.add_vesker(FREE, 0, at.x, at.y));
}

// Null when the unit has some other task. The pointer looks into the unit's own task, so it must
// be fetched again after that task changes or a unit is added.
const task::Enlist* enlist_of(const World& w, std::size_t vesker) {
    return std::get_if<task::Enlist>(&w.veskers[vesker].task);
}

// Adds up all piles of the good in 32 bits, so several 8-bit amounts cannot wrap. The building
// must exist, as the lookup is dereferenced without a test.
std::uint32_t pile_amount(const World& w, std::uint32_t building, std::uint8_t good) {
    std::uint32_t sum = 0;
    for (const Pile& p : w.building(building)->piles)
        if (p.good == good) sum += p.amount;
    return sum;
}

TEST(Orders, ChangesFollowTheChangeRule) {
    struct Case {
        std::uint8_t before;
        std::int8_t change;
        std::uint8_t after;
    };
    // A change of 0 clears the order (40 becomes 0); any other change is added and the sum held
    // between 0 and 100, so 3 - 5 gives 0 and 80 + 50 gives 100. The extremes -128 and 127 need
    // arithmetic wider than 8 signed bits: 99 + 127 is 226, which would turn negative there and
    // end at 0 instead of 100.
    const Case cases[] = {
        {3, -5, 0},  {80, 50, 100}, {7, 100, 100}, {40, 0, 0},
        {10, 5, 15}, {100, -1, 99}, {0, -128, 0},  {99, 127, 100},
    };
    for (const Case& c : cases) {
        // The casts to int make the trace print numbers; an 8-bit value would print as a
        // character.
        SCOPED_TRACE(::testing::PrintToString(int{c.before}) + " " + ::testing::PrintToString(int{c.change}));
        Barracks b = barracks(0, 0, 0);
        Orders& o = b.w.players[0].orders;
        o.soldiers[4] = c.before;
        b.w.change_soldier_order(0, 4, c.change);
        EXPECT_EQ(o.soldiers[4], c.after);
        o.tools[1] = c.before;
        b.w.change_product_order(0, false, SAW, c.change);
        EXPECT_EQ(o.tools[1], c.after);
    }
}

TEST(Orders, WhatNamesNoOrderChangesNothing) {
    Barracks b = barracks(0, 0, 0);
    World& w = b.w;
    const Orders before = w.players[0].orders;
    w.change_product_order(0, true, AXE, 10);  // a tool is no weapon
    w.change_product_order(0, false, 99, 10);
    // Slot 10 is one past the last of the ten soldier orders.
    w.change_soldier_order(0, 10, 10);
    w.change_soldier_order(7, 0, 10);  // no such player
    EXPECT_EQ(w.players[0].orders, before);
    w.change_product_order(0, true, BOW, 10);
    EXPECT_EQ(w.players[0].orders.weapons, (std::vector<std::uint8_t>{0, 10}));
    EXPECT_EQ(std::vector<std::uint8_t>(w.products(0, true).begin(), w.products(0, true).end()),
              (std::vector<std::uint8_t>{SWORD, BOW}));
    EXPECT_TRUE(w.products(3, false).empty());

    // Through the commands, which refuse a slot that names no player.
    w.tick = 5;
    w.submit(command::ChangeSoldierOrder{0, 3, 7});
    w.submit(command::ChangeProductOrder{0, false, AXE, 2});
    w.submit(command::SetWeaponAuto{0, false});
    w.submit(command::SetWeaponRatio{0, {10, 200, 0, 30}});
    w.submit(command::ChangeSoldierOrder{9, 3, 7});
    // The commands were submitted at tick 5 and run at tick 6. Their outcomes are expected in the
    // order of submission, on which the indices 0 to 4 below depend.
    ++w.tick;
    w.run_commands();
    const Orders& o = w.players[0].orders;
    EXPECT_EQ(o.soldiers[3], 7);
    EXPECT_EQ(o.tools[0], 2);
    EXPECT_FALSE(o.auto_);
    // A ratio above 100 is cut to 100 and its neighbours stay as given, zero included.
    EXPECT_EQ(o.ratio, (std::array<std::uint8_t, 4>{10, 100, 0, 30}));
    ASSERT_EQ(w.outcomes.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(w.outcomes[i].result.error(), nullptr);
    // The command for player 9 reports an error that carries the slot, unlike the direct call for
    // player 7 above, which silently does nothing.
    ASSERT_NE(w.outcomes[4].result.error(), nullptr);
    EXPECT_EQ(*w.outcomes[4].result.error(), CommandError{command_error::NoSuchPlayer{9}});
}

TEST(Recruiting, TheBarracksChoosesByLevelThenClassRotation) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 10> orders;
        std::uint8_t swords, bows, gold, armor;
        std::uint8_t cursor;
        std::optional<std::uint8_t> kind;  // the recruit's target kind; none: nobody is sent
        std::uint8_t cursor_after;
    };
    // The keys named here fit (cursor - class) modulo 3. With cursor 0, class 1 gets 2 and class 0
    // gets 0, so the bowman goes; with cursor 1 they get 0 and 1, so the swordsman goes. The
    // cursor then takes the class of the recruit sent, which puts that class last next time. A
    // wanted soldier without goods leaves the cursor alone, while having no order at all sets it
    // to 2.
    const Case cases[] = {
        {"equal candidates: class 1 (key 2) over class 0 (key 0)", {1, 0, 0, 1}, 1, 1, 0, 0, 0, BOWMAN, 1},
        {"the rotation turns: class 0 after class 1", {1, 0, 0, 1}, 1, 1, 0, 0, 1, SWORDSMAN, 0},
        {"cursor 2 after an idle pass: class 0 (key 2)", {1, 0, 0, 1}, 1, 1, 0, 0, 2, SWORDSMAN, 0},
        {"a higher level wins over the key", {1, 1, 0, 1}, 1, 1, 1, 0, 0, VETERAN, 0},
        {"the leader has no class and keeps the cursor",
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         1,
         0,
         2,
         1,
         1,
         LEADER,
         1},
        {"one gold bar short: the veteran is no candidate", {0, 1, 0, 1}, 1, 1, 0, 0, 0, BOWMAN, 1},
        {"no stock: wanted, nobody sent, the cursor stays", {1, 0, 0, 1}, 0, 0, 0, 0, 1, std::nullopt, 1},
        {"nothing ordered: the cursor resets to 2", {}, 3, 3, 3, 3, 0, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Barracks b = barracks(c.swords, c.bows, c.gold, c.armor);
        World& w = b.w;
        w.players[0].orders.soldiers = c.orders;
        w.buildings[b.index].recruit_cursor = c.cursor;
        const std::size_t u = free_unit(w, {4, 4});
        // The pass is called directly, without a tick, so the unit has not walked yet and its
        // fresh Enlist task can be read.
        w.recruit_soldiers(b.index);
        const task::Enlist* e = enlist_of(w, u);
        // Ensures that a task exists exactly when a kind is expected, which makes reading *c.kind
        // inside the branch below valid.
        ASSERT_EQ(e != nullptr, c.kind.has_value());
        if (e) {
            EXPECT_EQ(e->kind, *c.kind);
            EXPECT_EQ(e->building, b.id);
        }
        EXPECT_EQ(w.buildings[b.index].recruit_cursor, c.cursor_after);
        // Goods stay in the piles until the recruit arrives.
        EXPECT_EQ(pile_amount(w, b.id, SWORD), c.swords);
    }
}

TEST(Recruiting, AmongEqualsTheOneNearestTheEndOfTheListStays) {
    // A private copy of the rules, so that the extra recipe does not reach other tests. Kind 46
    // ties with the swordsman in level, class and goods, and the position in the list is all that
    // decides.
    auto rules = std::make_shared<OrderRules>();
    // Two class-0 level-1 soldiers for swords: the later one is chosen.
    rules->recruits[0].push_back({.kind = 46, .slot = 2, .first = SWORD, .class_ = 0, .level = 1});
    Barracks b = barracks(2, 0, 0, 0, open_map(24), rules);
    b.w.players[0].orders.soldiers = {1, 0, 1};
    const std::size_t u = free_unit(b.w, {4, 4});
    b.w.recruit_soldiers(b.index);
    ASSERT_NE(enlist_of(b.w, u), nullptr);
    EXPECT_EQ(enlist_of(b.w, u)->kind, 46);
}

TEST(Recruiting, OrdersCountDownUnlessEndless) {
    Barracks b = barracks(8, 0, 0);
    World& w = b.w;
    w.players[0].orders.soldiers[0] = 2;
    for (int i = 0; i < 4; ++i)
        free_unit(w, {static_cast<std::uint16_t>(3 + i), 3});
    // Each pass sends one unit. The first two use up the order of 2; the third finds nothing
    // ordered although swords and free units remain, and so resets the cursor from class 0 to 2.
    w.recruit_soldiers(b.index);
    w.recruit_soldiers(b.index);
    w.recruit_soldiers(b.index);
    EXPECT_EQ(w.players[0].orders.soldiers[0], 0);
    EXPECT_EQ(w.enlisting(b.id), (std::vector<std::uint8_t>{SWORDSMAN, SWORDSMAN}));
    EXPECT_EQ(w.buildings[b.index].recruit_cursor, 2) << "the third pass found no order";

    // An order of 100 is endless and is not counted down. It is also the ceiling of the change
    // rule, so raising an order to the top makes it endless, and lowering it by 1 makes it a count
    // of 99.
    w.players[0].orders.soldiers[0] = 100;
    w.recruit_soldiers(b.index);
    w.recruit_soldiers(b.index);
    EXPECT_EQ(w.players[0].orders.soldiers[0], 100);
    EXPECT_EQ(w.enlisting(b.id).size(), 4u);
}

TEST(Recruiting, RecruitsOnTheirWayKeepTheirGoodsPromised) {
    Barracks b = barracks(1, 0, 3);
    World& w = b.w;
    w.players[0].orders.soldiers[0] = 5;
    const std::size_t first = free_unit(w, {3, 3});
    const std::size_t second = free_unit(w, {4, 3});
    const std::size_t third = free_unit(w, {5, 3});
    // Two recruits on their way, one sword in stock.
    w.veskers[first].task = task::Enlist{b.id, SWORDSMAN};
    w.veskers[second].task = task::Enlist{b.id, VETERAN};
    // Stock is what lies in the piles less the needs of recruits on their way. Swords: 1 in the
    // pile against 2 promised gives 0, not a wrapped huge number. Gold: 3 less the veteran's one
    // bar gives 2.
    EXPECT_EQ(w.barracks_stock(b.index, SWORD), 0u);
    EXPECT_EQ(w.barracks_stock(b.index, GOLD), 2u);
    EXPECT_EQ(w.barracks_stock(b.index, BOW), 0u);
    w.recruit_soldiers(b.index);
    EXPECT_TRUE(w.veskers[third].task.is<task::Idle>()) << "no third recruit for a sword";
    EXPECT_EQ(w.players[0].orders.soldiers[0], 5);
    // A unit enlisting at another barracks promises nothing here.
    w.veskers[second].task = task::Enlist{b.id + 100, VETERAN};
    // With the veteran's promise gone to another building id, all 3 bars count as stock again.
    EXPECT_EQ(w.barracks_stock(b.index, GOLD), 3u);
}

TEST(Recruiting, ARecruitThatCannotWalkLetsTheBarracksWait) {
    Barracks b = barracks(2, 0, 0);
    World& w = b.w;
    // The door lies in foreign land the recruit may not enter.
    for (std::uint16_t y = 0; y < 24; ++y)
        for (std::uint16_t x = 0; x < 24; ++x)
            if (grid::distance(x, y, 12, 13) <= 6) w.territory[w.grid.index(x, y)] = 1;
    // A start tick other than 0 shows that the waiting time is counted from now: 10 + 60 gives the
    // retry at 70.
    w.tick = 10;
    w.players[0].orders.soldiers[0] = 2;
    const std::size_t u = free_unit(w, {3, 3});
    w.recruit_soldiers(b.index);
    EXPECT_TRUE(w.veskers[u].task.is<task::Idle>());
    EXPECT_EQ(w.buildings[b.index].retry_at, 70u);
    // The order is counted down only when a recruit really sets out, so a failed attempt costs the
    // player nothing.
    EXPECT_EQ(w.players[0].orders.soldiers[0], 2);
}

TEST(Recruiting, OnlyAFinishedWorkingBarracksRecruits) {
    // Each entry spoils one condition of a barracks that would otherwise recruit, with a sword in
    // stock, an order and a free unit, so a failure points at that one condition.
    const auto cases = std::to_array<std::pair<const char*, void (*)(Building&)>>({
        {"stopped", [](Building& b) { b.stopped = true; }},
        {"no worker", [](Building& b) { b.worker.reset(); }},
        {"not done", [](Building& b) { b.done = false; }},
        {"waiting", [](Building& b) { b.retry_at = 50; }},
        {"a site", [](Building& b) { b.site.emplace(); }},
        {"no barracks", [](Building& b) { b.kind = 8; }},
    });
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        Barracks b = barracks(2, 0, 0);
        // Tick 10 lies before the retry_at of 50 in the waiting case.
        b.w.tick = 10;
        b.w.players[0].orders.soldiers[0] = 1;
        const std::size_t u = free_unit(b.w, {3, 3});
        change(b.w.buildings[b.index]);
        b.w.recruit_soldiers(b.index);
        EXPECT_TRUE(b.w.veskers[u].task.is<task::Idle>());
        EXPECT_EQ(b.w.players[0].orders.soldiers[0], 1);
    }
}

TEST(Enlisting, ARecruitTakesItsGoodsAndBecomesASoldier) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint8_t swords, gold, armor;
        bool enlists;
    };
    const Case cases[] = {
        {"a swordsman takes a sword", SWORDSMAN, 2, 0, 0, true},
        {"a veteran takes a sword and a gold bar", VETERAN, 1, 1, 0, true},
        {"one gold bar short: stays free", VETERAN, 1, 0, 0, false},
        {"the leader takes sword, two gold bars, armour", LEADER, 1, 2, 1, true},
        {"the leader without armour stays free", LEADER, 1, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Barracks b = barracks(c.swords, 0, c.gold, c.armor);
        World& w = b.w;
        w.players[0].orders.soldiers[9] = 3;
        const std::size_t u = free_unit(w, {12, 14});
        w.veskers[u].task = task::Enlist{b.id, c.kind};
        // Arrival is triggered by hand on a unit placed near the barracks with a ready-made task,
        // so neither the choice of recipe nor the walk plays a part.
        w.on_arrival(u);
        const Vesker& v = w.veskers[u];
        EXPECT_EQ(v.kind, c.enlists ? c.kind : FREE);
        const std::uint32_t used = c.enlists ? 1u : 0u;
        // The expected use comes from the recipe itself. Enlisting is all or nothing: a leader
        // without armour has used = 0, so its sword and both gold bars must still be there.
        const Recruit& r = *std::find_if(w.rules->recruits[0].begin(), w.rules->recruits[0].end(),
                                         [&](const Recruit& x) { return x.kind == c.kind; });
        EXPECT_EQ(pile_amount(w, b.id, SWORD), c.swords - used);
        EXPECT_EQ(pile_amount(w, b.id, GOLD), c.gold - used * r.gold);
        EXPECT_EQ(pile_amount(w, b.id, ARMOR), c.armor - (r.second ? used : 0u));
        EXPECT_EQ(w.players[0].orders.soldiers[9], 3) << "orders are never given back";
        if (c.enlists) {
            // Sent to its post: the barracks' own cell is blocked for nobody here, so it is the first entry.
            const auto* post = std::get_if<task::Fight>(&v.task);
            ASSERT_NE(post, nullptr);
            EXPECT_EQ(*post, (task::Fight{.guard = {12, 12}}));
        } else {
            EXPECT_TRUE(v.task.is<task::Idle>());
        }
    }
}

// A recipe whose first good is the gold bar needs its gold counted once per use: one bar for the first good
// and one for the gold count.
TEST(Enlisting, NeedsOfOneGoodAreSummed) {
    auto rules = std::make_shared<OrderRules>();
    constexpr std::uint8_t PALADIN = 47;
    rules->recruits[0].push_back(
        {.kind = PALADIN, .slot = 5, .first = GOLD, .gold = 1, .class_ = 2, .level = 1});
    // With one bar, the need for the first good and the need for gold would each pass when tested
    // alone; only their sum of 2 shows the shortage. Two bars are just enough and leave 0.
    for (const std::uint8_t gold : {std::uint8_t{1}, std::uint8_t{2}}) {
        SCOPED_TRACE(int{gold});
        Barracks b = barracks(0, 0, gold, 0, open_map(24), rules);
        World& w = b.w;
        const std::size_t u = free_unit(w, {12, 14});
        w.veskers[u].task = task::Enlist{b.id, PALADIN};
        w.on_arrival(u);
        EXPECT_EQ(w.veskers[u].kind, gold == 2 ? PALADIN : FREE);
        EXPECT_EQ(pile_amount(w, b.id, GOLD), gold == 2 ? 0u : 1u);

        // The barracks sends no recruit it cannot equip.
        w.players[0].orders.soldiers[5] = 1;
        const std::size_t spare = free_unit(w, {3, 3});
        // Pile 2 is the gold pile in the order given by barracks(). It holds one bar now in both
        // rounds, one short of the need, so the sending side must sum the needs too.
        w.buildings[b.index].piles[2].amount = 1;
        w.recruit_soldiers(b.index);
        EXPECT_TRUE(w.veskers[spare].task.is<task::Idle>());
    }
}

TEST(Enlisting, AGoneBarracksOrAnUnknownKindLeavesAFreeUnit) {
    Barracks b = barracks(3, 0, 0);
    World& w = b.w;
    const std::size_t u = free_unit(w, {12, 14});
    // No recipe has kind 77. The arrival clears the task, takes no goods and leaves the kind
    // unchanged, just as for the building id below that does not exist.
    w.veskers[u].task = task::Enlist{b.id, 77};
    w.on_arrival(u);
    EXPECT_EQ(w.veskers[u].kind, FREE);
    EXPECT_TRUE(w.veskers[u].task.is<task::Idle>());
    w.veskers[u].task = task::Enlist{b.id + 50, SWORDSMAN};
    w.on_arrival(u);
    EXPECT_EQ(w.veskers[u].kind, FREE);
    EXPECT_EQ(pile_amount(w, b.id, SWORD), 3u);
}

TEST(Enlisting, TheSoldierIsPostedInItsOwnRegionNearTheWorkArea) {
    auto rules = std::make_shared<OrderRules>();
    BuildingRule& rule = *rules->buildings[0][BARRACKS];
    rule.work_radius = 3;
    // The offset moves the centre from (12, 12) to (12 - 6, 12), right into the water column.
    rule.work_offset = grid::Offset{-6, 0};
    // The work-area centre (6, 12) lies in the water column; the post is the first land cell of the spiral.
    std::vector<std::string> rows = islands_map(24, 6);
    Barracks b = barracks(1, 0, 0, 0, rows, rules);
    World& w = b.w;
    const std::size_t u = free_unit(w, {12, 14});
    w.veskers[u].task = task::Enlist{b.id, SWORDSMAN};
    w.on_arrival(u);
    const auto* post = std::get_if<task::Fight>(&w.veskers[u].task);
    ASSERT_NE(post, nullptr);
    // Column 5 is as close to the centre as column 7 but lies on the other island, so the region
    // of the recruit decides between them.
    EXPECT_EQ(post->guard.x, 7);
    EXPECT_EQ(w.regions[w.grid.index(post->guard)], w.regions[w.grid.index(grid::Pos{12, 14})]);
}

// Goods in the barracks' piles plus those soldiers consumed stay constant; two worlds alike stay alike.
TEST(Recruiting, ScenarioConsumesExactlyTheRecipesAndStaysDeterministic) {
    const auto make = [] {
        Barracks b = barracks(5, 3, 4, 1);
        World& w = b.w;
        // Two swordsmen, endless veterans, two bowmen and one leader, with 12 free units: more
        // than the goods can equip, so stock and orders set the limit, not the number of units.
        w.players[0].orders.soldiers = {2, 100, 0, 2, 0, 0, 0, 0, 0, 1};
        for (std::uint16_t i = 0; i < 12; ++i)
            free_unit(w, {static_cast<std::uint16_t>(2 + i), static_cast<std::uint16_t>(2 + i % 3)});
        return b;
    };
    Barracks a = make();
    Barracks twin = make();
    World& w = a.w;
    const auto goods = [&] {
        std::uint32_t sum = 0;
        for (const Pile& p : w.building(a.id)->piles)
            sum += p.amount;
        return sum;
    };
    const std::uint32_t start = goods();
    for (int t = 0; t < 600; ++t) {
        w.step();
        twin.w.step();
        // Recounted from the soldiers on every tick instead of kept as a running sum. Goods must
        // therefore leave the piles in the same step in which a unit changes its kind.
        std::uint32_t consumed = 0;
        for (const Vesker& v : w.veskers) {
            if (v.kind == FREE) continue;
            const Recruit& r = *std::find_if(w.rules->recruits[0].begin(), w.rules->recruits[0].end(),
                                             [&](const Recruit& x) { return x.kind == v.kind; });
            consumed += 1 + r.gold + (r.second ? 1 : 0);
        }
        // The start is 5 + 3 + 4 + 1 = 13 goods. At the end 12 are used: 4 by the leader, 4 by two
        // veterans, 2 by the swordsmen and 2 by the bowmen, and one bow is left.
        ASSERT_EQ(goods() + consumed, start) << "tick " << w.tick;
    }
    const auto made = [&](std::uint8_t kind) {
        return std::count_if(w.veskers.begin(), w.veskers.end(),
                             [&](const Vesker& v) { return v.kind == kind; });
    };
    EXPECT_EQ(made(LEADER), 1);  // 1 sword, 2 gold bars, the armour
    EXPECT_EQ(made(BOWMAN), 2);
    EXPECT_EQ(made(VETERAN), 2);  // the gold left: 4 - 2
    EXPECT_EQ(made(SWORDSMAN), 2);
    // The five swords went to one leader, two veterans and two swordsmen.
    EXPECT_EQ(pile_amount(w, a.id, SWORD), 0u);
    EXPECT_EQ(w.players[0].orders.soldiers[1], 100);
    EXPECT_EQ(w.state_hash(), twin.w.state_hash());
}

}  // namespace
}  // namespace qx::sim
