#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "hud_fixture.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/ui/stats.hpp"

namespace qx::ui {
namespace {

using render::scene::MapScene;
using test::Hud;

// A map of `players` players whose rules know the goods the panels count, a carrier, a soldier and one
// building kind with beds and strength values.
struct StatWorld {
    static constexpr std::uint8_t CARRIER = 1, SOLDIER = 2, OTHER = 3;
    static constexpr std::uint8_t HOUSE = 1;
    MapScene scene;
    std::shared_ptr<testkit::SimRules> rules = std::make_shared<testkit::SimRules>();

    explicit StatWorld(std::size_t players = 1) {
        scene.world = testkit::sim_world(32, players);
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
    sim::Building& building(std::uint8_t player, bool done) {
        sim::Building b;
        b.id = scene.world.new_id();
        b.kind = HOUSE;
        b.player = player;
        b.done = done;
        scene.world.buildings.push_back(b);
        return scene.world.buildings.back();
    }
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
    struct Case {
        std::uint32_t strength, second;
    };
    // Below 100 % the second figure is 100, never a wrapped difference.
    for (const Case c : {Case{0, 100}, Case{99, 100}, Case{100, 100}, Case{101, 100}, Case{102, 101},
                         Case{0xFFFFFFFFu, 2147483697u}})
        EXPECT_EQ(stats::second_strength(c.strength), c.second) << c.strength;
    // No finished building in a one-player world: 153 flattened to 140, 54 %.
    EXPECT_EQ(stats::strength_percent(0, 0, 0, 1), 54u);
    EXPECT_EQ(stats::strength_percent(0, 0, 0, 0), 54u) << "no players counts as one";
    // Eight players: 64, below every knee: 25 %.
    EXPECT_EQ(stats::strength_percent(0, 0, 0, 12), 25u);
    // (1000 · 256 + 1000 · 512 + 120) / 1000 + 153 = 921 → 128 + 396 = 524 → 256 + 134 = 390 → 320 + 35 =
    // 355.
    EXPECT_EQ(stats::strength_percent(500, 500, 1000, 1), 355u * 100 / 256);
    // Huge sums do not wrap.
    EXPECT_GT(stats::strength_percent(1ull << 40, 0, 0, 1), stats::strength_percent(1ull << 20, 0, 0, 1));
}

TEST(StatsPanel, TextsFindTheNearestIconBelowOrBeside) {
    Screens screens(2);
    const auto icon = [&](int x, int y, std::uint16_t id) {
        Element e;
        e.x = std::uint16_t(x), e.y = std::uint16_t(y), e.width = 20, e.height = 20, e.kind = kind::ICON;
        e.text = id;
        screens[1].elements.push_back(e);
    };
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
    const auto tie = text(400, 22);
    const stats::Roles roles = stats::assign(screens);
    EXPECT_EQ(roles.at({1, below16}), stats::BOARDS);
    EXPECT_FALSE(roles.contains({1, below17})) << "17 pixels below is too far";
    EXPECT_EQ(roles.at({1, nearest}), stats::MANA);
    EXPECT_FALSE(roles.contains({1, none}));
    EXPECT_EQ(roles.at({1, tie}), stats::WEAPONS) << "the earlier icon on equal gaps";
    EXPECT_TRUE(stats::assign(Screens(1)).empty());
}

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
    w.vesker(0, StatWorld::OTHER).carrying = 5;  // a bow
    w.vesker(1, StatWorld::SOLDIER);
    w.scene.world.players[0].mana = 77;
    const stats::Values v = stats::collect(w.scene.world, 0);
    EXPECT_EQ(v.figures[stats::BOARDS], 5u) << "unfinished buildings' piles count too";
    EXPECT_EQ(v.figures[stats::STONE], 6u);
    EXPECT_FALSE(v.present[stats::GOLD_BARS]);
    EXPECT_EQ(v.figures[stats::WEAPONS], 3u) << "sword pile and a carried bow";
    EXPECT_EQ(v.figures[stats::FOOD], 4u) << "meat pile and a carried fish";
    EXPECT_EQ(v.figures[stats::CARRIERS], 2u);
    EXPECT_EQ(v.figures[stats::SOLDIERS], 1u);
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
    for (std::size_t i = 0; i < h.ui.screens[1].elements.size(); ++i)
        if (const auto t = h.ui.field_text(1, i))
            for (const auto& [at, figure] : stats::assign(h.ui.screens))
                if (at == At{1, i}) shown[figure] = t->first;
    EXPECT_EQ(shown.size(), 11u);
    EXPECT_EQ(shown[stats::GOLD_BARS], "12");
    EXPECT_EQ(shown[stats::MANA], "5");
    EXPECT_EQ(shown[stats::STRENGTH], "59%");
    EXPECT_EQ(shown[stats::BEDS], "8");
    w.scene.world.buildings.clear();
    h.ui.update(w.scene);
    for (const auto& [at, figure] : stats::assign(h.ui.screens))
        if (figure == stats::BEDS) {
            EXPECT_EQ(h.ui.field_text(1, at.second)->first, "3");
        }
}

// ---- the message log ----

TEST(MessageLog, GroupIconsAreTheSmallIconsOfScreen39ByRowThenImage) {
    Screens screens(40);
    const auto icon = [&](int y, std::uint16_t image, std::uint16_t side) {
        Element e;
        e.y = std::uint16_t(y), e.width = side, e.height = side, e.kind = kind::ICON, e.image = image;
        screens[39].elements.push_back(e);
    };
    icon(50, 7, 20);
    icon(10, 9, 20);
    icon(10, 4, 20);
    icon(0, 1, 24);  // not 20 x 20
    EXPECT_EQ(messages::group_icons(screens), (std::array<std::uint16_t, 4>{4, 9, 7, 0}));
    EXPECT_EQ(messages::group_icons(Screens(39)), (std::array<std::uint16_t, 4>{}));
    // The fixture's set: every message window has the four rows, the scroll buttons, close and the field.
    Hud h;
    for (std::size_t s = 60; s <= 65; ++s) {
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
