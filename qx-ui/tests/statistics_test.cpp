/*
 * Checks the numbers, texts and pictures that the interface derives from a world: the statistics
 * panel, the graph window, the end-of-game rows, the extras panel and the message windows. Plain
 * functions get tables of inputs and results, while other tests build a small world with
 * StatWorld, change it through the references it hands out and run a collector or an update. Menus
 * and the Hud keep state between calls, so the tests update again after a click or a change in the
 * world before they read values. Goods in piles, stacks and hands are positions in StatWorld's
 * name list, which makes its order part of the expected figures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "hud_fixture.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/ui_gpu_fake.hpp"
#include "qx/ui/endstat.hpp"
#include "qx/ui/extras.hpp"
#include "qx/ui/goods.hpp"
#include "qx/ui/statistic.hpp"
#include "qx/ui/stats.hpp"

namespace qx::ui {
namespace {

using render::scene::MapScene;
using test::Hud;

// A map of `players` players whose rules know the goods the panels count, a carrier, a soldier and one
// building kind with beds and strength values.
struct StatWorld {
    // OTHER is registered neither as the carrier nor as a soldier, so a vesker of this kind shows
    // what is counted regardless of kind, such as the good in its hands.
    static constexpr std::uint8_t CARRIER = 1, SOLDIER = 2, OTHER = 3;
    static constexpr std::uint8_t HOUSE = 1;
    MapScene scene;
    // The world is given this same object, so rules changed through the pointer later on still
    // reach it.
    std::shared_ptr<testkit::SimRules> rules = std::make_shared<testkit::SimRules>();

    explicit StatWorld(std::size_t players = 1) {
        scene.world = testkit::sim_world(32, players);
        // The order matters: the tests write 1 for boards, 2 for stone, 3 for gold bars, 4 and 5
        // for weapons, 6 to 8 for food and 9 to 12 for mined goods. Numbers from 13 on have no
        // name, which the economy tests use with 200 and 250.
        rules->good_names = {"GOOD_NONE",    "GOOD_BOARD",   "GOOD_STONE", "GOOD_GOLDBAR", "GOOD_SWORD",
                             "GOOD_BOW",     "GOOD_BREAD",   "GOOD_FISH",  "GOOD_MEAT",    "GOOD_COAL",
                             "GOOD_GOLDORE", "GOOD_IRONORE", "GOOD_SULFUR"};
        scene.names.goods = rules->good_names;
        rules->carrier_kind = CARRIER;
        rules->soldier[SOLDIER] = true;
        sim::BuildingRule& house = rules->add_building(0, HOUSE);
        house.beds = 5;
        house.strength = {10, 20, 30};
        scene.world.rules = rules;
        for (sim::Player& p : scene.world.players)
            p.start_beds = 3;
    }
    // Appends a building and returns it in place, so that the caller can add piles or change its
    // kind. The tests fill in the reference before they add the next building, since growing the
    // list may move the earlier ones.
    sim::Building& building(std::uint8_t player, bool done) {
        sim::Building b;
        b.id = scene.world.new_id();
        b.kind = HOUSE;
        b.player = player;
        b.done = done;
        scene.world.buildings.push_back(b);
        return scene.world.buildings.back();
    }
    // Works like building(): the returned reference is for setting what the vesker carries, and
    // should not be kept across another call.
    sim::Vesker& vesker(std::uint8_t player, std::uint8_t kind) {
        sim::Vesker v;
        v.id = scene.world.new_id();
        v.kind = kind;
        v.player = player;
        scene.world.veskers.push_back(v);
        return scene.world.veskers.back();
    }
};

// ---- the statistics panel's figures ----

TEST(StatsPanel, StrengthFiguresAsMeant) {
    // Above 100 the second figure grows at half the pace, rounded down: 102 gives 100 + 2 / 2 =
    // 101, while 101 still gives 100. The largest 32-bit value gives 100 + 4294967195 / 2 =
    // 2147483697, so no step on the way may overflow.
    struct Case {
        std::uint32_t strength, second;
    };
    // Below 100 % the second figure is 100, never a wrapped difference.
    for (const Case c : {Case{0, 100}, Case{99, 100}, Case{100, 100}, Case{101, 100}, Case{102, 101},
                         Case{0xFFFFFFFFu, 2147483697u}})
        EXPECT_EQ(stats::second_strength(c.strength), c.second) << c.strength;
    // No finished building in a one-player world: 153 flattened to 140, 54 %.
    EXPECT_EQ(stats::strength_percent(0, 0, 0, 1), 54u);
    // The base of 153 lies above the first knee at 128, and only half of the excess counts: 128 +
    // 25 / 2 = 140, then 140 * 100 / 256 = 54, each division rounding down.
    EXPECT_EQ(stats::strength_percent(0, 0, 0, 0), 54u) << "no players counts as one";
    // Eight players: 64, below every knee: 25 %.
    EXPECT_EQ(stats::strength_percent(0, 0, 0, 12), 25u);
    // (1000 · 256 + 1000 · 512 + 120) / 1000 + 153 = 921 → 128 + 396 = 524 → 256 + 134 = 390 → 320 + 35 =
    // 355.
    EXPECT_EQ(stats::strength_percent(500, 500, 1000, 1), 355u * 100 / 256);
    // Huge sums do not wrap.
    EXPECT_GT(stats::strength_percent(1ull << 40, 0, 0, 1), stats::strength_percent(1ull << 20, 0, 0, 1));
}

// An icon's id picks the figure, and its place relative to a text decides which text shows it. The
// gap below is measured from the icon's lower edge: a text at y 36 under an icon of height 20 at y
// 0 has a gap of 16, which is still accepted.
TEST(StatsPanel, TextsFindTheNearestIconBelowOrBeside) {
    Screens screens(2);
    const auto icon = [&](int x, int y, std::uint16_t id) {
        Element e;
        e.x = std::uint16_t(x), e.y = std::uint16_t(y), e.width = 20, e.height = 20, e.kind = kind::ICON;
        e.text = id;
        screens[1].elements.push_back(e);
    };
    // Returns the index and not a reference, because later calls grow the element list and the
    // roles are keyed by screen and index.
    const auto text = [&](int x, int y) {
        Element e;
        e.x = std::uint16_t(x), e.y = std::uint16_t(y), e.width = 30, e.height = 12, e.kind = kind::TEXT;
        screens[1].elements.push_back(e);
        return screens[1].elements.size() - 1;
    };
    icon(0, 0, 1663);                  // 0: boards
    const auto below16 = text(2, 36);  // 16 below
    icon(100, 0, 1675);                // 2: stone
    const auto below17 = text(100, 37);
    icon(200, 0, 1641);                  // 4: gold bars
    icon(200, 40, 1874);                 // 5: mana, beside at gap 3
    const auto nearest = text(223, 41);  // below gold bars by 21 (too far), beside mana by 3
    icon(300, 0, 9999);                  // not a figure's icon
    const auto none = text(300, 22);
    icon(400, 0, 2330);  // weapons
    icon(400, 0, 2326);  // food, at the same place
    // Both icons cover the same rectangle, 2 pixels above the text, so only their order in the
    // list can decide.
    const auto tie = text(400, 22);
    const stats::Roles roles = stats::assign(screens);
    EXPECT_EQ(roles.at({1, below16}), stats::BOARDS);
    EXPECT_FALSE(roles.contains({1, below17})) << "17 pixels below is too far";
    EXPECT_EQ(roles.at({1, nearest}), stats::MANA);
    EXPECT_FALSE(roles.contains({1, none}));
    EXPECT_EQ(roles.at({1, tie}), stats::WEAPONS) << "the earlier icon on equal gaps";
    // The texts are looked for on screen 1, so a set holding only screen 0 must give no roles and
    // must not be read past its end.
    EXPECT_TRUE(stats::assign(Screens(1)).empty());
}

// The second player's 50 boards, 9 stone and soldier are there to be left out: any of them in the
// figures means that the owner was not compared.
TEST(StatsPanel, CollectsTheLocalPlayersStockPeopleAndStrength) {
    StatWorld w(2);
    sim::Building& done = w.building(0, true);
    done.piles = {{.good = 1, .amount = 4}, {.good = 4, .amount = 2}, {.good = 9, .amount = 7}};
    w.building(0, false).piles = {{.good = 1, .amount = 1}, {.good = 8, .amount = 3}};
    w.building(1, true).piles = {{.good = 1, .amount = 50}};
    w.scene.world.stacks.push_back({.id = 90, .good = 2, .amount = 6, .owner = 0});
    w.scene.world.stacks.push_back({.id = 91, .good = 2, .amount = 9, .owner = 1});
    w.vesker(0, StatWorld::CARRIER).carrying = 7;  // a fish
    w.vesker(0, StatWorld::CARRIER);
    w.vesker(0, StatWorld::SOLDIER);
    // Carried goods count whatever the bearer's kind: this bow makes 2 + 1 = 3 weapons, though its
    // bearer is counted as neither carrier nor soldier.
    w.vesker(0, StatWorld::OTHER).carrying = 5;  // a bow
    w.vesker(1, StatWorld::SOLDIER);
    w.scene.world.players[0].mana = 77;
    const stats::Values v = stats::collect(w.scene.world, 0);
    EXPECT_EQ(v.figures[stats::BOARDS], 5u) << "unfinished buildings' piles count too";
    EXPECT_EQ(v.figures[stats::STONE], 6u);
    // Being absent is kept apart from the number: no gold bar was found, so present is false,
    // while the text still reads 0.
    EXPECT_FALSE(v.present[stats::GOLD_BARS]);
    EXPECT_EQ(v.figures[stats::WEAPONS], 3u) << "sword pile and a carried bow";
    EXPECT_EQ(v.figures[stats::FOOD], 4u) << "meat pile and a carried fish";
    EXPECT_EQ(v.figures[stats::CARRIERS], 2u);
    EXPECT_EQ(v.figures[stats::SOLDIERS], 1u);
    // The unfinished house gives no beds, otherwise the sum would be 13.
    EXPECT_EQ(v.figures[stats::BEDS], 3u + 5u) << "start beds and the finished house";
    // (30 · 256 + 30 · 512 + 120) / 1000 + 128 = 151 → 139 → 54 %.
    EXPECT_EQ(v.figures[stats::STRENGTH], 54u);
    EXPECT_EQ(v.figures[stats::STRENGTH_SECOND], 100u);
    EXPECT_EQ(v.figures[stats::MANA], 77u);
    EXPECT_EQ(v.text(stats::STRENGTH), "54%");
    EXPECT_EQ(v.text(stats::MANA), "77");
    EXPECT_EQ(v.text(stats::GOLD_BARS), "0");
    // A slot beyond the players: no beds, no mana, the base strength.
    const stats::Values beyond = stats::collect(w.scene.world, 7);
    // Slot 7 does not exist in a world of two players, so the collector has to test the slot
    // before it reads a player's fields.
    EXPECT_EQ(beyond.figures[stats::BEDS], 0u);
    EXPECT_TRUE(beyond.present[stats::MANA]);
}

TEST(StatsPanel, TheHudShowsTheFiguresAfterAnUpdate) {
    StatWorld w;
    w.building(0, true).piles = {{.good = 3, .amount = 12}};
    w.scene.world.players[0].mana = 5;
    Hud h;
    h.ui.update(w.scene);
    std::map<stats::Stat, std::string> shown;
    // Takes the same path as the display: an element that yields a text is looked up among the
    // roles. A figure without a text on screen 1 would be missing from the map, and the count of
    // eleven would fail.
    for (std::size_t i = 0; i < h.ui.screens[1].elements.size(); ++i)
        if (const auto t = h.ui.field_text(1, i))
            for (const auto& [at, figure] : stats::assign(h.ui.screens))
                if (at == At{1, i}) shown[figure] = t->first;
    EXPECT_EQ(shown.size(), 11u);
    EXPECT_EQ(shown[stats::GOLD_BARS], "12");
    EXPECT_EQ(shown[stats::MANA], "5");
    // One player has the base 153, and the house adds (30 * 256 + 30 * 512 + 120) / 1000 = 23. The
    // sum of 176 is flattened to 128 + 48 / 2 = 152, and 152 * 100 / 256 = 59.
    EXPECT_EQ(shown[stats::STRENGTH], "59%");
    EXPECT_EQ(shown[stats::BEDS], "8");
    w.scene.world.buildings.clear();
    h.ui.update(w.scene);
    for (const auto& [at, figure] : stats::assign(h.ui.screens))
        if (figure == stats::BEDS) {
            // Only the three start beds remain, so the update collects the figures anew and keeps
            // nothing of the building that is gone.
            EXPECT_EQ(h.ui.field_text(1, at.second)->first, "3");
        }
}

// ---- the statistics window ----

// Samples of three players: soldiers 10 k + p, land 5 p, and (player 0) 3 k stone.
void add_samples(sim::World& w, std::size_t count, std::size_t ring = 0) {
    for (std::size_t k = 0; k < count; ++k) {
        // Samples lie 8450 ticks apart, which the time axis shows as ten seconds; six samples
        // therefore reach from 0:00 to 0:50.
        sim::Sample sample{.tick = 845 * 10 * k};
        for (std::uint32_t p = 0; p < w.players.size(); ++p) {
            sim::Values v;
            // Adding p gives each player a different value, so that swapped rows are noticed:
            // sample 5 holds 50, 51 and 52.
            v.fixed[3] = std::uint32_t(10 * k) + p;
            v.fixed[0] = 5 * p;
            if (p == 0) v.goods = {0, 0, std::uint32_t(3 * k)};
            sample.players.push_back(v);
        }
        w.history.rings[ring].samples.push_back(sample);
    }
}

// The FNV-1a hash of the bytes.
std::uint64_t fnv(const std::vector<std::uint8_t>& bytes) {
    // The number recorded for the reference graph rests on this start value, this multiplier and
    // the xor coming before the multiplication; changing one of them calls for a new number.
    // Overflow wraps modulo 2^64 and is part of the computation.
    std::uint64_t h = 1469598103934665603ull;
    for (const std::uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x,
                                  std::uint32_t y) {
    // Here w is the width of the finished image, which is twice the plot's width. Widening y first
    // keeps the product from wrapping in 32 bits. Pixel (35, 4) of an image 40 wide starts at (4 *
    // 40 + 35) * 4 = 780. Nothing checks the range, so x and y must lie inside the image.
    const std::size_t i = (std::size_t{y} * w + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

TEST(StatisticWindow, RolesOfTheThreeScreens) {
    Hud h;
    const statistic::Menu& m = h.ui.statistic;
    // The roles are keyed by screen and element index, so r.first.first is the screen.
    const auto count = [&](std::size_t s, statistic::RoleKind k) {
        return std::ranges::count_if(m.roles,
                                     [&](const auto& r) { return r.first.first == s && r.second.kind == k; });
    };
    using enum statistic::RoleKind;
    // The two graph screens carry eight player rows whatever the world holds; rows without a
    // player are dealt with later, when their text is asked for.
    for (const std::size_t s : {28u, 75u}) {
        EXPECT_EQ(count(s, Player), 8) << s;
        EXPECT_EQ(count(s, RowName), 8) << s;
        EXPECT_EQ(count(s, RowValue), 8) << s;
        EXPECT_EQ(count(s, Graph), 1) << s;
        EXPECT_EQ(count(s, Scale), 3) << s;
        EXPECT_EQ(count(s, AxisValue), 3) << s;
        EXPECT_EQ(count(s, AxisTime), 3) << s;
        for (const auto k : {Earlier, Later, ZoomIn, ZoomOut})
            EXPECT_EQ(count(s, k), 1) << s;
    }
    EXPECT_EQ(count(28, Show), 4);
    EXPECT_EQ(count(75, Show), 3);
    EXPECT_EQ(count(76, Show), 3) << "the goods buttons";
    // The goods screen follows the local player alone, hence a single value and no player toggles.
    EXPECT_EQ(count(76, LocalValue), 1);
    EXPECT_EQ(count(76, Player), 0);
    // The choice is kept per screen, and these are the ones in force before any click.
    EXPECT_EQ(m.shown.at(28), (statistic::Shown{statistic::ShownKind::Soldiers, {}}));
    EXPECT_EQ(m.shown.at(75), (statistic::Shown{statistic::ShownKind::Land, {}}));
    EXPECT_EQ(m.shown.at(76), (statistic::Shown{statistic::ShownKind::Good, "GOOD_BOARD"}));
    // The toggles are ranked by x, then y: the top row is player 0, its name and value beside it.
    const auto toggle = std::ranges::find_if(m.roles, [](const auto& r) {
        return r.first.first == 28 && r.second == statistic::Role{Player, 0, {}};
    });
    ASSERT_NE(toggle, m.roles.end());
    // This relies on the order of the screen's elements: the name directly follows its toggle, and
    // the value follows the name. The assertion above has to come first, because the iterator is
    // dereferenced here.
    EXPECT_EQ(m.roles.at({28, toggle->first.second + 1}), (statistic::Role{RowName, 0, {}}));
    EXPECT_EQ(m.roles.at({28, toggle->first.second + 2}), (statistic::Role{RowValue, 0, {}}));
}

TEST(StatisticWindow, AxisTopsFollowTheStepsAndTheZoom) {
    // In these cases the top is the first step that holds the largest value, 20 for 20 but 50 for
    // 21, and each zoom level halves it: 1000 at zoom 2 gives 250. Six halvings of 10 would end at
    // 0, so the top stops at 1. Past the last step of 2,000,000,000 it becomes the largest 32-bit
    // value.
    struct Case {
        std::uint32_t largest;
        bool any;
        std::uint8_t zoom;
        std::uint32_t top;
    };
    for (const Case c :
         {Case{0, false, 0, 10}, Case{0, true, 0, 10}, Case{20, true, 0, 20}, Case{21, true, 0, 50},
          Case{1000, true, 2, 250}, Case{501, true, 0, 1000}, Case{2'000'000'000, true, 0, 2'000'000'000},
          Case{2'000'000'001, true, 0, 0xFFFFFFFFu}, Case{10, true, 6, 1}})
        EXPECT_EQ(statistic::axis_top(c.largest, c.any, c.zoom), c.top)
            << c.largest << " zoom " << int(c.zoom);
}

TEST(StatisticWindow, TheGraphImage) {
    using statistic::Plot;
    // An empty ring: only the dashed line at y(5) = (H - 5) - 5 (H - 9) / 10.
    const std::vector<std::uint8_t> empty = statistic::draw(Plot{std::nullopt, {}, 20, 10, 10});
    // The image has twice the plot's width and height, so a plot of 20 by 10 gives 40 by 20 pixels
    // of four bytes.
    ASSERT_EQ(empty.size(), 40u * 20 * 4);
    // Integer division makes 55 / 10 = 5, so the dashed line lies in row 10.
    const std::uint32_t dash = 15 - 5 * 11 / 10;
    for (std::uint32_t y = 0; y < 20; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            // Three pixels on and three off, beginning with on at x = 0; the pixels between must
            // be zero in all four bytes.
            const bool on = y == dash && x % 6 < 3;
            EXPECT_EQ(pixel(empty, 40, x, y),
                      (on ? std::array<std::uint8_t, 4>{255, 232, 170, 70} : std::array<std::uint8_t, 4>{}))
                << x << "," << y;
        }
    // One sample: the point and the cursor at x = W - 5.
    const auto one = statistic::draw(Plot{0, {{2, {10}}}, 20, 10, 10});
    // The cursor covers columns 34 and 35 and reaches from the top row to the bottom row, which
    // these two opposite corners show.
    EXPECT_EQ(pixel(one, 40, 35, 0), (std::array<std::uint8_t, 4>{255, 200, 40, 150}));
    EXPECT_EQ(pixel(one, 40, 34, 19), (std::array<std::uint8_t, 4>{255, 200, 40, 150}));
    // The value 10 under a top of 10 lands at 15 - 10 * 11 / 10 = 4. The point hides the
    // half-transparent cursor in the same column, so the lines have to be drawn after it.
    EXPECT_EQ(pixel(one, 40, 35, 4), (std::array<std::uint8_t, 4>{0, 200, 54, 255})) << "top value at y = 4";
    EXPECT_EQ(pixel(one, 40, 36, 5), (std::array<std::uint8_t, 4>{0, 200, 54, 255}));
    // Narrow graphs stay transparent; sides beyond the interface's largest image are refused.
    const auto narrow = statistic::draw(Plot{0, {{0, {1, 2}}}, 3, 40, 10});
    EXPECT_TRUE(std::ranges::all_of(narrow, [](std::uint8_t b) { return b == 0; }));
    // Only the drawing is skipped for a narrow graph, and the buffer keeps its full size of 6 by
    // 80 pixels; an empty buffer is what a refused size returns.
    EXPECT_EQ(narrow.size(), 6u * 80 * 4);
    EXPECT_TRUE(statistic::draw(Plot{0, {{0, {1}}}, 2049, 10, 10}).empty());
    // Doubling this height would wrap in 32 bits, so the limit has to be tested before any size is
    // computed.
    EXPECT_TRUE(statistic::draw(Plot{0, {{0, {1}}}, 10, 0xFFFFFFFFu, 10}).empty());
    // The reference, drawn once and looked at: red rising, blue falling, a teal peak clipped at the top
    // edge, the cursor on the fifth sample and the dashed line at half height.
    const Plot reference{
        4,
        {{0, {0, 10, 20, 30, 40, 50}}, {1, {50, 40, 30, 20, 10, 0}}, {6, {5, 5, 80, 5, 5, 5}}},
        150,
        100,
        50};
    const auto px = statistic::draw(reference);
    ASSERT_EQ(px.size(), 300u * 200 * 4);
    // The hash covers each byte, so a single changed pixel fails here. After an intended change to
    // the drawing, look at the picture again before recording its new hash.
    EXPECT_EQ(fnv(px), 6349265897186897351u) << "the reference graph changed";
}

TEST(StatisticWindow, UpdateClicksAndLabelsOnABuiltWorld) {
    StatWorld w(3);
    w.scene.colors = {2, 0};  // player 2 keeps its own number
    add_samples(w.scene.world, 6);
    // The temporary Hud is destroyed at the end of this statement, so the menu must not keep
    // anything that points into its screens.
    statistic::Menu m = statistic::Menu::make(test::Hud{}.ui.screens);
    m.update(w.scene, 28, 0, 150, 100);
    EXPECT_EQ(m.players, 3u);
    // Without an offset the cursor stands on the newest sample, k = 5, where player p has 50 + p.
    // The largest value, 52, needs a top of 100.
    EXPECT_EQ(m.values[0], 50u);
    EXPECT_EQ(m.values[2], 52u);
    EXPECT_EQ(m.values[3], std::nullopt);
    EXPECT_EQ(m.top, 100u);
    ASSERT_TRUE(m.plot && m.pending);
    EXPECT_EQ(m.plot->series.size(), 3u);
    // The colour list covers slots 0 and 1 only: player 0 gets 2 from the list, player 2 gets it
    // as its own number.
    EXPECT_EQ(m.plot->series[0].colour, 2);
    EXPECT_EQ(m.plot->series[2].colour, 2);
    EXPECT_EQ(m.text({statistic::RoleKind::RowName, 1, {}}, "Spieler"), "Spieler 2");
    EXPECT_EQ(m.text({statistic::RoleKind::RowName, 3, {}}, "Spieler"), std::nullopt) << "no fourth player";
    EXPECT_EQ(m.text({statistic::RoleKind::RowValue, 1, {}}, {}), "51");
    EXPECT_EQ(m.text({statistic::RoleKind::AxisValue, 1, {}}, {}), "50");
    EXPECT_EQ(m.text({statistic::RoleKind::AxisValue, 2, {}}, {}), "0");
    // The three times belong to the start, the middle and the end of the samples: 0, 25 and 50
    // seconds.
    EXPECT_EQ(m.text({statistic::RoleKind::AxisTime, 0, {}}, {}), "0:00");
    EXPECT_EQ(m.text({statistic::RoleKind::AxisTime, 1, {}}, {}), "0:25");
    EXPECT_EQ(m.text({statistic::RoleKind::AxisTime, 2, {}}, {}), "0:50");
    // Unchanged inputs draw nothing new.
    m.pending.reset();
    m.update(w.scene, 28, 0, 150, 100);
    // The pending picture was cleared by hand, as if it had been taken over, so its absence shows
    // that the update did not draw again.
    EXPECT_FALSE(m.pending);
    // Earlier more often than there are samples: the oldest sample.
    for (int k = 0; k < 9; ++k)
        m.click(28, {statistic::RoleKind::Earlier, 0, {}});
    m.update(w.scene, 28, 0, 150, 100);
    // Six samples allow an offset of at most 5, and the limited value is stored. That is why one
    // Later leads to offset 4, sample 1 and the value 10 + 1 = 11; counting down from 9 would
    // still show the oldest sample.
    EXPECT_EQ(m.offset, 5u);
    EXPECT_EQ(m.values[1], 1u);
    m.click(28, {statistic::RoleKind::Later, 0, {}});
    m.update(w.scene, 28, 0, 150, 100);
    EXPECT_EQ(m.values[1], 11u);
    // Hiding a player removes its line, not its value.
    m.click(28, {statistic::RoleKind::Player, 1, {}});
    m.click(28, {statistic::RoleKind::Player, 5, {}});  // no such player: nothing
    // One bit per player, set while its line is shown: the click on player 1 clears bit 1 of 0xFF,
    // and the click on player 5 leaves the mask alone.
    EXPECT_EQ(m.mask, 0xFD);
    EXPECT_EQ(m.pressed(28, {statistic::RoleKind::Player, 1, {}}), false);
    m.update(w.scene, 28, 0, 150, 100);
    EXPECT_EQ(m.plot->series.size(), 2u);
    EXPECT_EQ(m.values[1], 11u);
    // Zoom: 50 → 25, and back; at most six halvings.
    m.click(28, {statistic::RoleKind::ZoomIn, 0, {}});
    m.update(w.scene, 28, 0, 150, 100);
    // The top follows the whole line and not the cursor: player 2 reaches 52 in the newest sample,
    // so 100 is halved to 50 although the cursor stands on smaller values.
    EXPECT_EQ(m.top, 50u);
    for (int k = 0; k < 9; ++k)
        m.click(28, {statistic::RoleKind::ZoomIn, 0, {}});
    EXPECT_EQ(m.zoom, 6);
    // The land category in percent; choosing it resets the zoom.
    const statistic::Role land{statistic::RoleKind::Show, 0, {statistic::ShownKind::Land, {}}};
    m.click(28, land);
    EXPECT_EQ(m.zoom, 0);
    EXPECT_EQ(m.pressed(28, land), true);
    m.update(w.scene, 28, 0, 150, 100);
    // Land is 5 * 2 = 10 for player 2 in each sample, so the cursor's place does not matter here.
    EXPECT_EQ(m.text({statistic::RoleKind::RowValue, 2, {}}, {}), "10%");
    EXPECT_EQ(m.text({statistic::RoleKind::AxisValue, 0, {}}, {}), "10%");
    // Another scale: an empty ring, no values, no times.
    m.click(28, {statistic::RoleKind::Scale, 2, {}});
    EXPECT_EQ(m.pressed(28, {statistic::RoleKind::Scale, 2, {}}), true);
    m.update(w.scene, 28, 0, 150, 100);
    // An empty ring has no sample to point at: the offset is 0, while the values, the times and
    // the cursor are absent and not zero.
    EXPECT_EQ(m.offset, 0u);
    EXPECT_EQ(m.values[0], std::nullopt);
    EXPECT_EQ(m.text({statistic::RoleKind::AxisTime, 0, {}}, {}), std::nullopt);
    EXPECT_EQ(m.plot->cursor, std::nullopt);
}

TEST(StatisticWindow, TheGoodsScreenGraphsOnlyTheLocalPlayer) {
    StatWorld w(3);
    add_samples(w.scene.world, 4);
    statistic::Menu m = statistic::Menu::make(test::Hud{}.ui.screens);
    m.mask = 0;
    m.click(76, {statistic::RoleKind::Show, 0, {statistic::ShownKind::Good, "GOOD_STONE"}});
    m.update(w.scene, 76, 0, 150, 100);
    ASSERT_EQ(m.plot->series.size(), 1u) << "whatever the mask holds";
    // Player 0 holds 3 * k stone in sample k, and without an offset the local value is the last of
    // these, 9.
    EXPECT_EQ(m.plot->series[0].values, (std::vector<std::uint32_t>{0, 3, 6, 9}));
    EXPECT_EQ(m.text({statistic::RoleKind::LocalValue, 0, {}}, {}), "9");
    // A good the scene does not know: no values.
    m.click(76, {statistic::RoleKind::Show, 0, {statistic::ShownKind::Good, "GOOD_UNKNOWN"}});
    m.update(w.scene, 76, 0, 150, 100);
    EXPECT_TRUE(m.plot->series.empty());
    EXPECT_EQ(m.text({statistic::RoleKind::LocalValue, 0, {}}, {}), std::nullopt);
}

TEST(StatisticWindow, TheHudOpensClicksAndShowsTheWindow) {
    StatWorld w(2);
    add_samples(w.scene.world, 3);
    Hud h;
    h.click(h.menu(3));
    ASSERT_EQ(h.ui.panel(), 28u);
    h.ui.update(w.scene);
    // The update never sees the gpu, so it can only prepare the picture; the image is created when
    // the quads are built, with the doubling as the third number of the recorded call.
    auto gpu = testkit::RecordingUiGpu{};
    h.ui.quads(gpu);
    EXPECT_TRUE((std::ranges::find(gpu.calls, std::string("image 150x100x2 -> 1")) != gpu.calls.end()));
    ASSERT_TRUE(h.ui.statistic.image);
    // Each control through the interface.
    const auto at = [&](statistic::Role role) {
        // Controls are found by role and not by a fixed index, so the test holds when the elements
        // of screen 28 change places.
        for (const auto& [a, r] : h.ui.statistic.roles)
            if (a.first == 28 && r == role) return a;
        // A fatal assertion returns without a value and cannot stand in a lambda that returns At;
        // this one records the failure and goes on to the default position.
        ADD_FAILURE() << "no such role";
        return At{};
    };
    using enum statistic::RoleKind;
    const auto value_text = [&](std::uint8_t row) {
        return h.ui.field_text(28, at({RowValue, row, {}}).second);
    };
    // The newest of three samples is k = 2, which gives player 1 the value 10 * 2 + 1 = 21; one
    // step earlier it is 11.
    EXPECT_EQ(value_text(1)->first, "21");
    EXPECT_EQ(h.ui.field_text(28, at({RowName, 0, {}}).second)->first, "Spieler 1");
    EXPECT_EQ(h.click(at({Earlier, 0, {}})), Action{action::Consumed{}});
    EXPECT_EQ(h.ui.pending_sound, SUB);
    h.ui.update(w.scene);
    EXPECT_EQ(value_text(1)->first, "11");
    h.click(at({Later, 0, {}}));
    h.click(at({Player, 0, {}}));
    EXPECT_FALSE(h.ui.pressed(28, at({Player, 0, {}}).second));
    h.ui.update(w.scene);
    // Player 0 is hidden by now, yet its row keeps the value 20; only its line leaves the plot.
    EXPECT_EQ(value_text(0)->first, "20");
    EXPECT_EQ(h.ui.statistic.plot->series.size(), 1u);
    h.click(at({ZoomIn, 0, {}}));
    h.ui.update(w.scene);
    // The remaining line reaches 21, which needs a top of 50, and one zoom level halves that to
    // 25.
    EXPECT_EQ(h.ui.field_text(28, at({AxisValue, 0, {}}).second)->first, "25");
    h.click(at({ZoomOut, 0, {}}));
    h.click(at({Show, 0, {statistic::ShownKind::Kills, {}}}));
    h.click(at({Scale, 1, {}}));
    EXPECT_TRUE(h.ui.pressed(28, at({Scale, 1, {}}).second));
    h.ui.update(w.scene);
    EXPECT_EQ(value_text(1), std::nullopt) << "the second ring is empty";
    h.ui.quads(gpu);
    EXPECT_TRUE((std::ranges::find(gpu.calls, std::string("replace 1")) != gpu.calls.end()))
        << "same size: in place";
}

// ---- the end-of-game statistics ----

TEST(EndStatistics, CollectsOneRowPerOpenSlot) {
    StatWorld w(3);
    sim::World& world = w.scene.world;
    // The closed slot lies between two open ones, so row 1 belongs to slot 2. Names and colours go
    // by slot and not by row, which leaves Bo unused.
    world.players[1].closed = true;
    world.players[0].team = 1;
    world.players[2].team = 2;
    world.players[2].race = 4;
    world.players[0].kills = 4;
    world.players[0].mana_total = 30;
    // By position these are 5 gold bars at 3, food of 2 + 3 + 4 = 9 at 6 to 8, and mined goods of
    // 10 + 20 + 30 + 40 = 100 at 9 to 12.
    world.players[0].produced = {0, 0, 0, 5, 0, 0, 2, 3, 4, 10, 20, 30, 40};  // gold bars, food, mined
    world.strength = {384, 256};                                              // no factor for slot 2
    for (const std::uint8_t kind : {std::uint8_t{46}, std::uint8_t{48}, std::uint8_t{1}})
        w.building(0, true).kind = kind;
    w.building(0, false).kind = 47;
    w.vesker(0, StatWorld::SOLDIER);
    w.vesker(0, StatWorld::CARRIER);
    const ui::endstat::EndStats s = ui::endstat::collect(world, {"Ada", "Bo"}, {5}, "Titel");
    ASSERT_EQ(s.rows.size(), 2u) << "the closed slot has no row";
    EXPECT_EQ(s.title, "Titel");
    EXPECT_EQ(s.economy, std::nullopt);
    const ui::endstat::Row& a = s.rows[0];
    EXPECT_EQ(a.name, "Ada");
    // Strength factors count in parts of 256: 384 * 100 / 256 = 150. The extra figure halves what
    // exceeds 100: 100 + 50 / 2 = 125.
    EXPECT_EQ(a.strength, 150u);
    EXPECT_EQ(a.strength_extra, 125u);
    EXPECT_EQ(a.kind_count, 2u) << "finished buildings of kinds 46 to 48";
    // Kind 1 is finished but outside the range, and kind 47 is inside it but unfinished, so three
    // buildings count here and two above.
    EXPECT_EQ(a.buildings, 3u);
    EXPECT_EQ(a.mined, 100u);
    EXPECT_EQ(a.food, 9u);
    EXPECT_EQ(a.mana_total, 30u);
    EXPECT_EQ(a.colour, 5);
    EXPECT_EQ(a.result, 0) << "not over";
    // (3 + 100 + 9 + 30 + 2 (soldiers + veskers + 5 gold bars) + 5 · 4) / 10.
    EXPECT_EQ(a.score, (3 + 100 + 9 + 30 + 2 * (a.soldiers + a.veskers + 5) + 20) / 10);
    const ui::endstat::Row& c = s.rows[1];
    EXPECT_EQ(c.name, "3") << "no name: the slot number + 1";
    // The factor list ends before slot 2, and a missing factor counts as the full 256, or 100
    // percent.
    EXPECT_EQ(c.strength, 100u);
    EXPECT_EQ(c.strength_extra, 100u);
    EXPECT_EQ(c.colour, 2) << "no colour: its own number";
    EXPECT_EQ(c.race, 4);
    // Over: the winning team's rows 1, the others 2.
    world.game_over = true;
    // The winner is a team number and not a slot; row 1 wins because its player is in team 2.
    world.winner = 2;
    const ui::endstat::EndStats over = ui::endstat::collect(world, {}, {}, "");
    EXPECT_EQ(over.rows[0].result, 2);
    EXPECT_EQ(over.rows[1].result, 1);
}

TEST(EndStatistics, EconomyGoodsAndTeams) {
    StatWorld w(3);
    sim::World& world = w.scene.world;
    // The seventh good, 200, lies beyond the thirteen names and has to count as zero.
    world.economy = std::pair{std::array<std::uint8_t, 7>{1, 2, 3, 4, 5, 6, 200}, std::uint64_t{0}};
    for (std::uint8_t p = 0; p < 3; ++p) {
        world.players[p].team = p == 1 ? 2 : 1;
        w.building(p, true).piles = {{.good = 1, .amount = std::uint8_t(10 + p)}, {.good = 3, .amount = 1}};
    }
    const ui::endstat::EndStats s = ui::endstat::collect(world, {}, {}, "");
    ASSERT_TRUE(s.economy);
    // The places follow the economy's list: good 3 stands third there, so its single bar appears
    // at index 2.
    EXPECT_EQ(s.rows[2].economy_goods, (std::array<std::uint32_t, 7>{12, 0, 1, 0, 0, 0, 0}));
    const auto teams = ui::endstat::by_team(s.rows);
    ASSERT_EQ(teams.size(), 2u);
    EXPECT_EQ(teams[0].name, "Team 1");
    // Team 1 holds slots 0 and 2, which adds up to 10 + 12 = 22 boards.
    EXPECT_EQ(teams[0].economy_goods[0], 22u);
    EXPECT_EQ(teams[0].economy_goods[2], 2u);
    EXPECT_EQ(teams[0].colour, s.rows[0].colour) << "other figures from the team's first row";
    EXPECT_EQ(teams[1].name, "Team 2");
    // This is the largest single row, 10 + 2 for slot 2, and not a sum over the rows.
    EXPECT_EQ(ui::endstat::economy_max(s.rows, 0), 12u);
    EXPECT_EQ(ui::endstat::economy_max(s.rows, 6), 0u);
}

// ---- the extras panel's players and chat recipients ----

TEST(ExtrasPanel, MissionGoalFromTheTextTable) {
    formats::Texts texts;
    // A text's position is the campaign's base plus the index. Campaign 1 with index 1 reads 3364,
    // so index 4000 would read 7363, past the 3800 entries, and must give no goal.
    texts.strings.resize(3800);
    texts.strings[3364] = "  Erobere die Burg  ";
    texts.strings[3737] = " \t ";
    texts.strings[2563] = "Maya";
    texts.strings[830] = "Dunkel";
    struct Case {
        std::uint8_t campaign;
        std::uint32_t index;
        std::optional<std::string> goal;
    };
    for (const Case& c : std::vector<Case>{{1, 1, "Erobere die Burg"},
                                           {2, 1, std::nullopt},  // blank
                                           {3, 0, "Maya"},
                                           {4, 4, "Dunkel"},
                                           {9, 4, "Dunkel"},  // later campaigns share the last base
                                           {1, 4000, std::nullopt}})
        EXPECT_EQ(extras::mission_goal({c.campaign, c.index}, texts), c.goal)
            << int{c.campaign} << "/" << c.index;
}

TEST(ExtrasPanel, DescriptionGoalBetweenTheFirstTwoAtSigns) {
    formats::Texts texts;
    // Keys and strings belong together by position: MAP_X_DESC is key 2 and names string 2. Five
    // keys face four strings, so FAR_DESC points just past the end.
    texts.strings = {"", "", "Karte X @ Baue fünf Häuser @ Rest", "ohne Ziel"};
    const std::vector<std::string> keys{"A_DESC", "B", "MAP_X_DESC", "MAP_Y_DESC", "FAR_DESC"};
    struct Case {
        // A description that is only a key between dollar signs is replaced by its text, with
        // _DESC added where it is missing. Anything else is searched as it stands. The part
        // between the first two at signs is trimmed, and a blank or unclosed part is no goal.
        std::string description;
        std::optional<std::string> goal;
    };
    for (const Case& c :
         std::vector<Case>{{"eins@zwei@drei", "zwei"},
                           {"  @ Ziel @ ", "Ziel"},
                           {"nur ein @", std::nullopt},
                           {"@   @", std::nullopt},
                           {"", std::nullopt},
                           {"$MAP_X_DESC$", "Baue fünf Häuser"},
                           {"$MAP_X$", "Baue fünf Häuser"},
                           {"$MAP_Y$", std::nullopt},    // its text has no at signs
                           {"$FAR$", std::nullopt},      // its position lies beyond the table
                           {"$UNKNOWN$", std::nullopt},  // no such key
                           {"$map_x$", std::nullopt},    // lower case is no key, and has no at signs
                           {"$MAP X$ @a@", "a"}})        // a blank is no key character: read as it stands
        EXPECT_EQ(extras::description_goal(c.description, keys, texts), c.goal) << c.description;
}

TEST(ExtrasPanel, EconomyStockSplitsTeamOneFromTheRest) {
    StatWorld w(4);
    sim::World& world = w.scene.world;
    const std::array<std::uint8_t, 4> teams{1, 2, 1, 2};
    for (std::uint8_t p = 0; p < 4; ++p) {
        world.players[p].team = teams[p];
        w.building(p, true).piles = {{.good = 1, .amount = std::uint8_t(10 + p)}, {.good = 3, .amount = 1}};
    }
    world.players[3].closed = true;
    // Each pair holds team 1 first and the other teams second, in the order of the goods given.
    // Gold bars, good 3, come third with one bar from each open slot: two against one.
    const auto sums = extras::economy_stock(world, {1, 2, 3, 4, 5, 6, 250});
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(sums[0], (Pair{10 + 12, 11})) << "the closed slot counts for nobody";
    EXPECT_EQ(sums[1], (Pair{0, 0}));
    EXPECT_EQ(sums[2], (Pair{2, 1}));
    EXPECT_EQ(sums[6], (Pair{0, 0})) << "a good beyond the list";
}

TEST(ExtrasPanel, TheEconomyComparisonIsTakenWhenItsScreenOpens) {
    StatWorld w(2);
    sim::World& world = w.scene.world;
    world.players[0].team = 1;
    world.players[1].team = 2;
    world.economy = std::pair{std::array<std::uint8_t, 7>{1, 2, 3, 4, 5, 6, 200}, std::uint64_t{0}};
    // The reference is used again further down, so no other building may be added in between.
    sim::Building& store = w.building(0, true);
    store.piles = {{.good = 1, .amount = 9}};
    Hud h;
    h.ui.update(w.scene);
    EXPECT_TRUE(h.ui.extras.economy_goals);
    EXPECT_EQ(h.ui.extras.economy_sums[0].first, 0u) << "not taken while the screen is closed";
    // Menu 5 with page 1 leads to screen 77. Both are set directly, so the next update is the
    // first to find that screen open.
    h.ui.open_menu = 5;
    h.ui.page = 1;
    h.ui.update(w.scene);
    ASSERT_EQ(h.ui.panel(), std::optional<std::size_t>{77});
    EXPECT_EQ(h.ui.extras.economy_sums[0], (std::pair<std::uint32_t, std::uint32_t>{9, 0}));
    EXPECT_EQ(h.ui.extras.economy_frames[0], goods::good_button("GOOD_BOARD").value_or(1));
    EXPECT_EQ(h.ui.extras.economy_frames[6], 0) << "a good past the names has no image";
    // Taken once when the screen opens, not every frame.
    store.piles[0].amount = 20;
    h.ui.update(w.scene);
    EXPECT_EQ(h.ui.extras.economy_sums[0].first, 9u);
}

TEST(ExtrasPanel, RowsAndChatRecipients) {
    StatWorld w(5);
    sim::World& world = w.scene.world;
    for (std::uint8_t p = 0; p < 5; ++p)
        world.players[p].team = p % 2 == 0 ? 1 : 2;
    // Zero still marks a computer player: slot 3 keeps state 1 in the network game below, where
    // slot 1 changes to 0.
    world.players[3].ai = 0;
    world.players[4].closed = true;
    extras::Extras e;
    e.names = {"Ada", "", "Cy"};
    // A single-player game: only the local row can receive, so no chat button changes anything.
    e.update_rows(world, 0, {3});
    ASSERT_EQ(e.rows.size(), 5u);
    EXPECT_EQ(e.rows[0].name, "Ada");
    EXPECT_EQ(e.rows[1].name, "Spieler 2") << "an empty name";
    EXPECT_EQ(e.rows[0].colour, 3);
    EXPECT_EQ(e.rows[1].colour, 1);
    // State 0 is a person, 1 a computer player and 2 a closed slot. Without a network slot 1 gets
    // 1 too, although no ai was set for it.
    EXPECT_EQ(e.rows[0].state, 0);
    EXPECT_EQ(e.rows[1].state, 1);
    EXPECT_EQ(e.rows[4].state, 2);
    EXPECT_FALSE(e.rows[2].rival);
    EXPECT_TRUE(e.rows[1].rival);
    for (const std::uint16_t control : std::array<std::uint16_t, 6>{579, 580, 587, 588, 589, 590})
        EXPECT_FALSE(e.chat_click(control, 0)) << control;
    EXPECT_EQ(e.recipients, 0u);
    // A network game: the human players receive, the computer player and the closed slot do not.
    e.network = true;
    e.update_rows(world, 0, {});
    EXPECT_EQ(e.rows[1].state, 0);
    EXPECT_EQ(e.rows[3].state, 1);
    // Controls from 579 on stand for the slots in order, so 580 is slot 1 and 582 is slot 3. The
    // recipients hold one bit per slot, and the result tells whether the click had an effect.
    EXPECT_TRUE(e.chat_click(580, 0));
    EXPECT_EQ(e.recipients, 0b10u);
    EXPECT_FALSE(e.chat_click(579, 0)) << "not the local player";
    EXPECT_FALSE(e.chat_click(582, 0)) << "not a computer player";
    // Everyone who can receive: slots 1 and 2, leaving out the local, the computer and the closed
    // slot.
    EXPECT_TRUE(e.chat_click(587, 0));
    EXPECT_EQ(e.recipients, 0b110u);
    EXPECT_TRUE(e.chat_click(588, 0));
    EXPECT_EQ(e.recipients, 0b100u) << "allies: the same team";
    EXPECT_TRUE(e.chat_click(589, 0));
    // Slot 3 is in the rival team as well, but a computer player gets no bit.
    EXPECT_EQ(e.recipients, 0b10u);
    // A local slot beyond the players has no team: everyone is a rival.
    e.update_rows(world, 9, {});
    EXPECT_TRUE(e.rows[2].rival);
}

// ---- the message log ----

TEST(MessageLog, GroupIconsAreTheSmallIconsOfScreen39ByRowThenImage) {
    Screens screens(40);
    const auto icon = [&](int y, std::uint16_t image, std::uint16_t side) {
        Element e;
        e.y = std::uint16_t(y), e.width = side, e.height = side, e.kind = kind::ICON, e.image = image;
        // The icons are added out of order on purpose: sorting by y and then by image gives 4 and
        // 9 from the row at 10, then 7 from the row at 50, and the unused fourth place stays 0.
        screens[39].elements.push_back(e);
    };
    icon(50, 7, 20);
    icon(10, 9, 20);
    icon(10, 4, 20);
    icon(0, 1, 24);  // not 20 x 20
    EXPECT_EQ(messages::group_icons(screens), (std::array<std::uint16_t, 4>{4, 9, 7, 0}));
    // Thirty-nine screens end at index 38, so screen 39 does not exist and all four places stay 0.
    EXPECT_EQ(messages::group_icons(Screens(39)), (std::array<std::uint16_t, 4>{}));
    // The fixture's set: every message window has the four rows, the scroll buttons, close and the field.
    Hud h;
    for (std::size_t s = 60; s <= 65; ++s) {
        // The conditional below yields the chosen counter itself and not a copy, so each role
        // raises exactly one of the three.
        std::size_t lines = 0, icons = 0, others = 0;
        for (const auto& [at, role] : h.ui.message_roles)
            if (at.first == s)
                ++(role.kind == messages::RoleKind::Line   ? lines
                   : role.kind == messages::RoleKind::Icon ? icons
                                                           : others);
        EXPECT_EQ(std::tuple(lines, icons, others), std::tuple(4u, 4u, 4u)) << s;
    }
}

}  // namespace
}  // namespace qx::ui
