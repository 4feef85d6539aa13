/*
 * Checks the statistics of a world: the figures sampled for each player, the history rings that
 * store the samples, and the smith orders each player starts with. World::sample reads the world
 * without changing it, and World::step records samples into all three rings on a fixed schedule.
 * Each ring thins the same stream by its own period, so longer periods reach further back with the
 * same number of entries. The ring tests feed bare samples that differ only in their tick, the
 * sampling tests build a small world by hand, and the order tests compare product lists by race.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/data/rules.hpp"
#include "qx/formats/map.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/core/domain_record.hpp"
#include "qx/sim/core/rules_bridge.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;
using Names = std::vector<std::string_view>;

constexpr std::uint8_t SOLDIER = 20, LEADER = 21, CARRIER = 10;
constexpr std::uint8_t HUT = 3, TOWER = 5;

// Small tables: two races with their own smith products, two soldier kinds, two building types with costs.
struct StatRules : qx::testkit::SimRules {
    // Costs are boards, stone and gold. A finished building is worth their sum, so a hut counts 3
    // and a tower 11. Race 1 has no products, and race 2 has weapons but no tools.
    StatRules() {
        soldier[SOLDIER] = true;
        soldier[LEADER] = true;
        add_building(0, HUT).materials = {2, 1, 0};
        add_building(0, TOWER).materials = {4, 6, 1};
        weapon_products = {{30, 31, 32, 33}, {}, {35, 36}};
        tool_products = {{40, 41, 42}};
    }
};

Sample at(std::uint64_t tick) {
    Sample s;
    s.tick = tick;
    return s;
}

// The tick serves as the name of a sample, so a list of ticks shows which samples a ring kept and
// in what order.
std::vector<std::uint64_t> ticks_of(const Ring& ring) {
    std::vector<std::uint64_t> out;
    for (const Sample& s : ring.samples)
        out.push_back(s.tick);
    return out;
}

// ---- the records ----

TEST(Stats, RecordFieldsInSavedOrder) {
    using qx::codec::field_names;
    EXPECT_EQ(field_names<History>(), (Names{"rings"}));
    EXPECT_EQ(field_names<Ring>(), (Names{"period", "count", "samples"}));
    EXPECT_EQ(field_names<Sample>(), (Names{"tick", "players"}));
    EXPECT_EQ(field_names<Values>(), (Names{"fixed", "goods"}));
    // The saved name is auto, while the C++ member is auto_, since auto is a keyword.
    EXPECT_EQ(field_names<Orders>(), (Names{"weapons", "tools", "soldiers", "auto", "ratio", "made"}));
}

TEST(Stats, DebugTextOfOrders) {
    Orders o;
    o.weapons = {1, 100};
    EXPECT_EQ(debug_text(o),
              "Orders { weapons: [1, 100], tools: [], soldiers: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "
              "auto: true, ratio: [50, 50, 0, 0], made: [0, 0, 0, 0] }");
}

TEST(Stats, HistoryThroughMessagePack) {
    History h = History::make();
    Sample s = at(845);
    s.players.resize(2);
    // Player 0 stays at its defaults, so the round trip covers both empty and filled goods lists.
    s.players[1].fixed = {1, 2, 3, 4, 5, 6, 7};
    s.players[1].goods = {0, 0, 9};
    for (Ring& r : h.rings)
        r.record(s);
    // A second sample for the middle ring alone replaces its first and raises count to 1, so the
    // rings differ in content and a mix-up while reading would be noticed.
    h.rings[1].record(at(1690));
    const auto bytes = to_msgpack(h);
    ASSERT_TRUE(bytes.has_value());
    const auto back = history_from_msgpack(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, h);
}

// ---- rings ----

TEST(Stats, NewHistoryHasThreeEmptyRings) {
    const History h = History::make();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(h.rings[i].period, RING_PERIODS[i]);
        EXPECT_EQ(h.rings[i].count, 0u);
        EXPECT_TRUE(h.rings[i].samples.empty());
    }
    // With 16 entries each, the rings span 16, 48 and 240 recordings.
    EXPECT_EQ(RING_PERIODS, (std::array<std::uint32_t, 3>{1, 3, 15}));
}

// Each entry holds the latest sample of a block of `period` recordings, the first block starting with the
// first recording; the newest entry always holds the latest sample.
TEST(Stats, RingKeepsTheLatestSampleOfEachBlock) {
    struct Case {
        std::uint32_t period;
        std::uint64_t fed;  // samples 1..fed
        std::vector<std::uint64_t> held;
        std::uint32_t count;
    };
    // With period 3 and seven samples, 2 and 3 replace 1, then 4 opens a new entry, 5 and 6
    // replace it, and 7 opens the third: 3, 6, 7 are held. The count is the number of replacements
    // in the newest block, (fed - 1) modulo period.
    const std::vector<Case> cases{
        {3, 1, {1}, 0},
        {3, 2, {2}, 1},
        {3, 7, {3, 6, 7}, 0},
        {3, 9, {3, 6, 9}, 2},
        {3, 10, {3, 6, 9, 10}, 0},
        {1, 5, {1, 2, 3, 4, 5}, 0},
        {15, 14, {14}, 13},
        {15, 15, {15}, 14},
        {15, 16, {15, 16}, 0},
        {15, 31, {15, 30, 31}, 0},
    };
    for (const Case& c : cases) {
        Ring r = Ring::make(c.period);
        for (std::uint64_t t = 1; t <= c.fed; ++t)
            r.record(at(t));
        EXPECT_EQ(ticks_of(r), c.held) << "period " << c.period << ", fed " << c.fed;
        EXPECT_EQ(r.count, c.count) << "period " << c.period << ", fed " << c.fed;
    }
}

// At the limit, opening a new entry drops the oldest, so of 17 samples the first is lost.
TEST(Stats, RingHoldsAtMostSixteenSamples) {
    Ring one = Ring::make(1);
    for (std::uint64_t t = 1; t <= 17; ++t)
        one.record(at(t));
    std::vector<std::uint64_t> last16;
    for (std::uint64_t t = 2; t <= 17; ++t)
        last16.push_back(t);
    EXPECT_EQ(ticks_of(one), last16);

    Ring three = Ring::make(3);
    // Sixty samples make 20 blocks ending at 3, 6 and so on to 60. The last 16 are kept, which
    // starts with the fifth block, ending at 15.
    for (std::uint64_t t = 1; t <= 60; ++t)
        three.record(at(t));
    ASSERT_EQ(three.samples.size(), RING_SAMPLES);
    EXPECT_EQ(three.samples.front().tick, 15u);  // blocks 1-3, 4-6, ...: the oldest kept ends at 15
    EXPECT_EQ(three.samples.back().tick, 60u);
}

// A ring read back with more entries than the limit is cut back at the next entry instead of growing.
TEST(Stats, OverfullRingIsCutBackToTheLimit) {
    Ring r = Ring::make(1);
    for (std::uint64_t t = 1; t <= 20; ++t)
        r.samples.push_back(at(t));
    // Recording makes 21 entries, and five have to go at once, not just one, to get back to 16.
    r.record(at(21));
    ASSERT_EQ(r.samples.size(), RING_SAMPLES);
    EXPECT_EQ(r.samples.front().tick, 6u);
    EXPECT_EQ(r.samples.back().tick, 21u);
}

// ---- sampling ----

struct SampleTest : ::testing::Test {
    // Ten cells per side and three player slots, so valid players are 0 to 2.
    World w = qx::testkit::sim_world(10, 3);
    std::shared_ptr<StatRules> rules = std::make_shared<StatRules>();
    // The pointer is shared with the fixture, so the world reads the very record the fixture
    // holds.
    void SetUp() override { w.rules = rules; }

    // The returned reference points into the vector and may dangle after the next building is
    // added, so a test must finish with it first. The race is fixed at 0, and costs are therefore
    // those of race 0.
    Building& add_building(std::uint8_t kind, std::uint8_t player, bool done) {
        Building b;
        b.id = w.new_id();
        b.kind = kind;
        b.player = player;
        b.race = 0;
        b.done = done;
        w.buildings.push_back(b);
        return w.buildings.back();
    }
    void add_vesker(std::uint8_t kind, std::uint8_t player, std::optional<std::uint8_t> carrying = {}) {
        Vesker v;
        v.id = w.new_id();
        v.kind = kind;
        v.player = player;
        v.carrying = carrying;
        w.veskers.push_back(v);
    }
    void add_stack(std::uint8_t good, std::uint8_t amount, std::uint8_t owner) {
        Stack s;
        s.id = w.new_id();
        s.good = good;
        s.amount = amount;
        s.owner = owner;
        w.stacks.push_back(s);
    }
};

// The fixed figures are, in order: share of land, building value, veskers that are no soldiers,
// soldiers, kills, losses and destroyed.
TEST_F(SampleTest, FiguresOfEveryPlayer) {
    // 100 cells: 30 water, 70 land; player 0 owns 20 land cells and 5 water cells, player 1 owns 7 land
    // cells.
    for (std::size_t i = 0; i < 30; ++i)
        w.grid.ground[i] = i % 2 == 0 ? 8 : 0;
    // Cells 25 to 49 are 25 in number, but the first five are water and do not count towards the
    // share.
    for (std::size_t i = 25; i < 50; ++i)
        w.territory[i] = 0;
    // Seven land cells of 70 give 7 * 100 / 70 = 10 percent.
    for (std::size_t i = 90; i < 97; ++i)
        w.territory[i] = 1;
    w.territory[99] = 7;  // not a player slot: counts as land only
    w.players[0].kills = 4;
    w.players[0].losses = 2;
    w.players[1].destroyed = 9;
    w.players[2].closed = true;
    w.tick = 845;

    Building& hut = add_building(HUT, 0, true);
    Pile pile;
    pile.good = 5;
    pile.amount = 3;
    // Two piles of the same good are added up: with the stack of 4 below they make the 10 expected
    // for good 5.
    hut.piles = {pile, pile};
    add_building(TOWER, 0, false);  // not finished: no value
    add_building(TOWER, 1, true);
    Building& unknown = add_building(77, 1, true);  // no rule: no value, its piles still count
    pile.good = 2;
    pile.amount = 0;  // an empty pile lengthens the list all the same
    unknown.piles = {pile};
    add_building(HUT, 9, true);  // no such player

    add_stack(5, 4, 0);
    add_stack(1, 8, 1);
    // Goods without an owner appear in nobody's list.
    add_stack(6, 2, NOBODY);

    // A good in a carrier's hands counts as one, here the single unit of good 7.
    add_vesker(CARRIER, 0, 7);
    add_vesker(CARRIER, 0);
    add_vesker(SOLDIER, 0);
    add_vesker(LEADER, 1, 5);
    add_vesker(250, 1);  // a kind beyond the tables is no soldier
    // Slot 4 does not exist, so this soldier is passed over like the hut of player 9.
    add_vesker(SOLDIER, 4);

    const std::string before = debug_text(w);
    const Sample s = w.sample();
    EXPECT_EQ(debug_text(w), before);  // sampling changes nothing

    EXPECT_EQ(s.tick, 845u);
    ASSERT_EQ(s.players.size(), 3u);
    // Shares are whole percents, rounded down: 2000 / 70 is 28.57 and becomes 28.
    EXPECT_EQ(s.players[0].fixed, (std::array<std::uint32_t, 7>{28, 3, 2, 1, 4, 2, 0}));  // 20 * 100 / 70
    EXPECT_EQ(s.players[0].goods, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 10, 0, 1}));
    EXPECT_EQ(s.players[1].fixed, (std::array<std::uint32_t, 7>{10, 11, 1, 1, 0, 0, 9}));
    // The list is indexed by good and reaches to the highest one seen: 8 of good 1 from the stack,
    // 1 of good 5 in the leader's hands.
    EXPECT_EQ(s.players[1].goods, (std::vector<std::uint32_t>{0, 8, 0, 0, 0, 1}));
    EXPECT_EQ(s.players[2], Values{});  // a closed player keeps its entry
}

// With ground 3 everywhere there is no land to divide by, and the share must be 0. Ground 9 is the
// lowest value used here as land, while 8 counts as water above, so one such cell gives 1 * 100 /
// 1.
TEST_F(SampleTest, NoLandGivesNoShare) {
    w.grid.ground.assign(w.grid.ground.size(), 3);
    w.territory.assign(w.territory.size(), 0);
    EXPECT_EQ(w.sample().players[0].fixed[0], 0u);
    w.grid.ground[4] = 9;
    EXPECT_EQ(w.sample().players[0].fixed[0], 100u);
}

// ---- the schedule ----

TEST_F(SampleTest, TickSamplesAtTheFirstTickAndEveryMinute) {
    w.regions_dirty = false;
    w.history = History::make();
    w.players[1].kills = 1;
    w.step();
    EXPECT_EQ(w.tick, 1u);
    for (const Ring& r : w.history.rings)
        EXPECT_EQ(ticks_of(r), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(w.history.rings[0].samples[0].players.size(), 3u);
    EXPECT_EQ(w.history.rings[0].samples[0].players[1].fixed[4], 1u);
    // Stops one tick before the second sample to show that nothing is recorded in between.
    while (w.tick < 844)
        w.step();
    EXPECT_EQ(w.history.rings[0].samples.size(), 1u);
    // Set just before tick 845, so finding 2 in the second sample proves that it was taken on that
    // step and not earlier.
    w.players[1].kills = 2;
    w.step();
    while (w.tick < 1690)
        w.step();
    EXPECT_EQ(ticks_of(w.history.rings[0]), (std::vector<std::uint64_t>{1, 845, 1690}));
    EXPECT_EQ(w.history.rings[0].samples[1].players[1].fixed[4], 2u);
    // The three samples form the first block of the longer rings: its latest one stands for it.
    EXPECT_EQ(ticks_of(w.history.rings[1]), (std::vector<std::uint64_t>{1690}));
    // The middle ring's block of three is now full, and its next sample would open a new entry;
    // the longest ring would go on replacing until 15 are in.
    EXPECT_EQ(w.history.rings[1].count, 2u);
    EXPECT_EQ(ticks_of(w.history.rings[2]), (std::vector<std::uint64_t>{1690}));
    EXPECT_EQ(w.history.rings[2].count, 2u);
}

// ---- orders ----

TEST(Orders, NewOrdersFollowTheRaceLists) {
    // An order list has one zero per product of the race, so its length comes from the tables and
    // its positions follow the product list.
    const StatRules rules;
    const Orders race0 = Orders::make(rules, 0);
    EXPECT_EQ(race0.weapons, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(race0.tools, (std::vector<std::uint8_t>{0, 0, 0}));
    const Orders race2 = Orders::make(rules, 2);
    EXPECT_EQ(race2.weapons, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_TRUE(race2.tools.empty());
    // Race 4 has no products here, and the neutral record has none at all; both still give usable
    // orders with the same defaults.
    for (const Orders& o : {race0, race2, Orders::make(rules, 4), Orders::make(*Rules::none(), 0)}) {
        EXPECT_EQ(o.soldiers, (std::array<std::uint8_t, 10>{}));
        EXPECT_TRUE(o.auto_);
        EXPECT_EQ(o.ratio, (std::array<std::uint8_t, 4>{50, 50, 0, 0}));
        EXPECT_EQ(o.made, (std::array<std::uint32_t, 4>{}));
    }
    EXPECT_TRUE(Orders::make(rules, 4).weapons.empty());
}

// The compiled tables in the world's record: product lists per race, the soldier mark, building costs.
TEST(Orders, CompiledTablesInTheRecord) {
    namespace rules = qx::data::rules;
    rules::Rules tables;
    tables.weapons[1] = {30, 31};
    tables.tools[1] = {40};
    tables.soldiers = {false, true, false};
    // Four entries make index 3 valid. Index 2 then exists without costs and reads as zeros, as
    // does race 9, which is beyond the tables.
    tables.building_rules[1].resize(4);
    rules::BuildingRule hut;
    hut.boards = 3;
    hut.stone = 2;
    hut.gold = 1;
    tables.building_rules[1][3] = hut;
    const SharedRules shared = bridge_rules(tables);
    const Rules& view = *shared;
    EXPECT_EQ(std::vector<std::uint8_t>(view.weapons_of(1).begin(), view.weapons_of(1).end()),
              (std::vector<std::uint8_t>{30, 31}));
    EXPECT_EQ(view.tools_of(1).size(), 1u);
    EXPECT_TRUE(view.weapons_of(0).empty());
    // A race out of range gives an empty list instead of reading past the table.
    EXPECT_TRUE(view.weapons_of(200).empty());
    EXPECT_TRUE(view.tools_of(200).empty());
    EXPECT_TRUE(view.soldier[1]);
    EXPECT_FALSE(view.soldier[2]);
    EXPECT_FALSE(view.soldier[3]);  // beyond the table
    EXPECT_EQ(view.materials(1, 3), (std::array<std::uint8_t, 3>{3, 2, 1}));
    EXPECT_EQ(view.materials(1, 2), (std::array<std::uint8_t, 3>{}));
    EXPECT_EQ(view.materials(9, 3), (std::array<std::uint8_t, 3>{}));
    const Orders o = Orders::make(view, 1);
    EXPECT_EQ(o.weapons.size(), 2u);
    EXPECT_EQ(o.tools.size(), 1u);
}

// ---- creation ----

TEST(Orders, CreationGivesOrdersPerRaceAndAnEmptyHistory) {
    qx::testkit::MapDesc d(16);
    d.landscape.fill(1, 20);
    // The races are 0, 2 and 1 in slots 0, 1 and 2, so taking the slot for the race would give
    // player 1 no weapons instead of two.
    d.players = {qx::formats::MapPlayer{0, 3, 3, "A"}, qx::formats::MapPlayer{2, 12, 12, "B"},
                 qx::formats::MapPlayer{1, 3, 12, "C"}};
    auto parsed = qx::formats::MapFile::parse(qx::testkit::write_map(d), qx::testkit::TEST_MAP_KEY);
    ASSERT_TRUE(parsed.has_value());
    auto rules = std::make_shared<StatRules>();
    const auto w = World::from_setup(*parsed, rules, 0, qx::sim::Setup{});
    ASSERT_TRUE(w.has_value()) << w.error().to_string();
    ASSERT_EQ(w->players.size(), 3u);
    EXPECT_EQ(w->players[0].orders, Orders::make(*rules, 0));
    EXPECT_EQ(w->players[0].orders.weapons.size(), 4u);
    EXPECT_EQ(w->players[1].orders.weapons.size(), 2u);
    EXPECT_TRUE(w->players[2].orders.weapons.empty());
    // Creation takes no sample itself; the first one comes with the first step.
    EXPECT_EQ(w->history, History::make());
}

}  // namespace
