/*
 * Builds small simulated worlds by hand and checks what the HUD's update() derives from them:
 * building counts and costs, the snapshot of the selected building, the vehicle and unit
 * selections, and the land sector under the pointer. World supplies the scene and its rules, Hud
 * the ui under test. The usual path is to change w.scene.world, call h.ui.update(w.scene) and read
 * the ui's fields, so a change to the world is expected there only after another update. The
 * sector test calls local_sector() directly instead, and the mine test goes on to record the quads
 * drawn.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hud_fixture.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/ui_gpu_fake.hpp"

namespace qx::ui {
namespace {

using render::scene::MapScene;
using test::Hud;

// Building kinds of the fixture's catalog.
constexpr std::uint8_t SAWMILL = 1, WOODCUTTER = 2, CASTLE = 3, MARKET = 4, TOWER = 5;

// A 32 x 32 map of two players whose catalog and rules know five building kinds.
struct World {
    MapScene scene;
    // The scene shares this object through world.rules, so a test can still change the rules
    // through w.rules after construction.
    std::shared_ptr<testkit::SimRules> rules = std::make_shared<testkit::SimRules>();

    World() {
        scene.world = testkit::sim_world(32, 2);
        // A building's kind is its index in this list, so the order must match the constants
        // above; index 0 is taken by the name for no building.
        const std::vector<std::string> names{"BUILDING_NO_BUILDING",   "BUILDING_SAWMILL",
                                             "BUILDING_WOODCUTTERHUT", "BUILDING_CASTLE",
                                             "BUILDING_MARKETPLACE",   "BUILDING_GUARDTOWERSMALL"};
        scene.names.buildings = names;
        rules->building_names = names;
        // The first cost follows the kind, so a mixed-up lookup shows: kind 3 costs {3, 2, 0},
        // kind 5 costs {5, 2, 0}. The later add_building() calls must find this entry again and
        // not reset it, as the castle's cost is still checked after its military flag is set.
        for (std::uint8_t k = 1; k <= TOWER; ++k)
            rules->add_building(0, k).materials = {k, 2, 0};
        rules->add_building(0, MARKET).trade_kind = 0;
        rules->add_building(0, WOODCUTTER).work_radius = 6;
        rules->add_building(0, TOWER).military = true;
        rules->add_building(0, CASTLE).military = true;
        scene.world.rules = rules;
    }

    // Appends to the end of the list, so a test can adjust the new building through
    // buildings.back() until the next one is added. The returned id is what the ui selects by.
    std::uint32_t building(std::uint8_t kind, std::uint16_t x, std::uint16_t y, bool done = true,
                           std::uint8_t player = 0) {
        sim::Building b;
        b.id = scene.world.new_id();
        b.kind = kind;
        b.player = player;
        b.pos = {x, y};
        b.done = done;
        if (!done) b.site = sim::Site{};
        scene.world.buildings.push_back(b);
        return b.id;
    }
    std::uint32_t vehicle(std::uint8_t player) {
        sim::Vehicle v;
        v.id = scene.world.new_id();
        v.kind = 5;
        v.player = player;
        scene.world.vehicles.push_back(v);
        return v.id;
    }
};

TEST(HudUpdate, BuildCountsCostsAndTheLastStrongholds) {
    World w;
    w.building(SAWMILL, 4, 4);
    w.building(SAWMILL, 8, 4, false);
    w.building(SAWMILL, 12, 4, false);
    // Player 1's sawmill must stay out of the count: player 0 has one finished and two sites,
    // hence {1, 2} and not {2, 2}.
    w.building(SAWMILL, 12, 8, true, 1);
    const std::uint32_t castle = w.building(CASTLE, 20, 20);
    w.scene.world.buildings.back().soldiers = {99};
    Hud h;
    h.ui.update(w.scene);
    EXPECT_EQ(h.ui.built_counts.at("BUILDING_SAWMILL"), (std::pair<std::uint32_t, std::uint32_t>{1, 2}));
    EXPECT_EQ(h.ui.built_counts.at("BUILDING_WOODCUTTERHUT"),
              (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    EXPECT_FALSE(h.ui.built_counts.contains("BUILDING_BAKERY")) << "the catalog has no such building";
    EXPECT_EQ(h.ui.build_costs.at("BUILDING_CASTLE"), (std::array<std::uint8_t, 3>{3, 2, 0}));
    EXPECT_EQ(h.ui.critical, std::vector<std::uint32_t>{castle}) << "one military building left";
    EXPECT_EQ(h.ui.map_width, 32u);
    // The tower gets no soldiers and still takes the castle off the critical list, so a second
    // military building is enough even when it stands empty.
    w.building(TOWER, 24, 24);
    h.ui.update(w.scene);
    EXPECT_TRUE(h.ui.critical.empty()) << "two military buildings";
}

TEST(HudUpdate, TheSelectedBuildingsSnapshot) {
    World w;
    const std::uint32_t a = w.building(WOODCUTTER, 4, 4);
    const std::uint32_t b = w.building(WOODCUTTER, 10, 4, false);
    w.building(SAWMILL, 14, 4);
    const std::uint32_t c = w.building(WOODCUTTER, 18, 6);
    Hud h;
    h.ui.select(c);
    h.ui.update(w.scene);
    ASSERT_TRUE(h.ui.selected);
    EXPECT_EQ(h.ui.selected->building, c);
    // The screen depends on state as well as kind: a finished woodcutter has a work radius of 6 in
    // the rules and gives 18, the finished sawmill has none and gives 19, and a site gives 14 even
    // for a woodcutter.
    EXPECT_EQ(h.ui.selected->screen, 18u) << "a finished building with a work area";
    EXPECT_EQ(h.ui.selected->counts, (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
    // The next building is looked for among those of the same kind. From c, the last woodcutter,
    // it wraps to a; from b it passes over the sawmill and reaches c.
    EXPECT_EQ(h.ui.selected->next, (cargo::Next{a, 4, 4})) << "wraps round";
    EXPECT_TRUE(h.ui.selected->build_button.found);
    EXPECT_EQ(h.ui.selected->build_button.tooltip, 1102);
    h.ui.select(b);
    h.ui.update(w.scene);
    EXPECT_EQ(h.ui.selected->screen, 14u) << "a construction site";
    EXPECT_EQ(h.ui.selected->next, (cargo::Next{c, 18, 6}));
    // The only one of its kind has no next building.
    const std::uint32_t saw = w.scene.world.buildings[2].id;
    h.ui.select(saw);
    h.ui.update(w.scene);
    EXPECT_EQ(h.ui.selected->next, std::nullopt);
    EXPECT_EQ(h.ui.selected->screen, 19u);
    // A destroyed building clears the selection and its panels.
    h.ui.work_area_mode = true;
    std::erase_if(w.scene.world.buildings, [&](const sim::Building& x) { return x.id == saw; });
    h.ui.update(w.scene);
    EXPECT_EQ(h.ui.selected_building, std::nullopt);
    EXPECT_EQ(h.ui.selected, std::nullopt);
    EXPECT_FALSE(h.ui.work_area_mode);
    // Another player's building is never the local player's selection.
    h.ui.select(w.building(SAWMILL, 2, 20, true, 1));
    h.ui.update(w.scene);
    EXPECT_EQ(h.ui.selected_building, std::nullopt);
}

// Productivity is the share of finds in 15 rolls, so 3 finds give 20 percent and 15 give 100. A
// finished mine without finds reports 0, while a site or a building that is no mine reports no
// value; either way the gauge stays empty.
TEST(HudUpdate, AFinishedMinesProductivityFillsItsGauge) {
    struct Case {
        bool mine, done;
        std::size_t finds;  // of the last 15 rolls
        std::optional<std::uint8_t> productivity;
    };
    const Case cases[] = {
        {true, true, 3, 20},
        {true, true, 15, 100},
        {true, true, 0, 0},
        {true, false, 3, std::nullopt},
        {false, true, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        World w;
        // The rules' mountain flag decides whether a kind is a mine, so the sawmill can play both
        // parts.
        w.rules->add_building(0, SAWMILL).mountain = c.mine;
        const std::uint32_t id = w.building(SAWMILL, 6, 6, c.done);
        for (std::size_t k = 0; k < c.finds; ++k)
            w.scene.world.buildings.back().mine_log[k] = 100;
        Hud h;
        h.ui.select(id);
        h.ui.update(w.scene);
        ASSERT_TRUE(h.ui.selected);
        EXPECT_EQ(h.ui.selected->mine_productivity, c.productivity) << c.finds << " " << c.done;
        // The gauge of screen 19 draws the percentage from its bottom up.
        testkit::RecordingUiGpu gpu({}, true);
        std::vector<std::string> fills;
        for (const UiQuad& q : h.ui.quads(gpu))
            if (gpu.images.at(q.image).starts_with("fill ")) fills.push_back(gpu.images.at(q.image));
        // The full gauge is 58 high and the division rounds down: 20 percent gives 1160 / 100 =
        // 11, and 100 percent gives 58. At 0 no fill quad may be drawn at all.
        const std::uint32_t filled = c.productivity ? *c.productivity * 58u / 100 : 0;
        EXPECT_EQ(fills, filled == 0 ? std::vector<std::string>{}
                                     : std::vector{fmt::format("fill 12x{} 196,160,72,255", filled)})
            << c.finds << " " << c.done;
    }
}

TEST(HudUpdate, AMarketsTradeViewAndPartners) {
    World w;
    // Bit n stands for player n, so 0b10 names player 1 and slot 1 below is true. The local
    // player's own slot holds no value rather than false.
    w.scene.world.players[0].partners = 0b10;
    const std::uint32_t market = w.building(MARKET, 6, 6);
    w.scene.world.buildings.back().trade = sim::Trade::make(4);
    w.scene.world.buildings.back().trade->amount[2] = 15;
    Hud h;
    h.ui.select(market);
    h.ui.update(w.scene);
    ASSERT_TRUE(h.ui.selected && h.ui.selected->trade);
    EXPECT_EQ(h.ui.selected->screen, 17u);
    EXPECT_EQ(h.ui.selected->trade->amounts.at(2), 15);
    EXPECT_EQ(h.ui.selected->partners, (std::vector<std::optional<bool>>{std::nullopt, true}));
}

TEST(HudUpdate, VehiclesThatAreGoneOrNotOwnLeaveTheSelection) {
    World w;
    const std::uint32_t mine = w.vehicle(0);
    const std::uint32_t theirs = w.vehicle(1);
    Hud h;
    // The own cart stands last, behind a foreign vehicle and an id that no vehicle has, so
    // first_vehicle must come from the filtered list and not from the list passed in.
    h.ui.select_vehicles({theirs, 777, mine});
    h.ui.update(w.scene);
    EXPECT_EQ(h.ui.vehicles, std::vector<std::uint32_t>{mine});
    EXPECT_EQ(h.ui.first_vehicle, mine);
    EXPECT_TRUE(h.ui.cargo) << "the cart's panel shows it";
    // A cart still being built shows in no panel: the selection empties after the views are made.
    w.scene.world.vehicles.front().needs[0] = 2;
    h.ui.update(w.scene);
    EXPECT_TRUE(h.ui.vehicles.empty());
    EXPECT_EQ(h.ui.first_vehicle, std::nullopt);
}

TEST(HudUpdate, TheSectorUnderThePointerIsCachedByTheTerritoryVersion) {
    World w;
    sim::World& world = w.scene.world;
    for (std::uint16_t y = 0; y < 8; ++y)
        for (std::uint16_t x = 0; x < 8; ++x)
            world.territory[world.grid.index(x, y)] = 0;
    for (std::uint16_t y = 20; y < 24; ++y)
        for (std::uint16_t x = 20; x < 24; ++x)
            world.territory[world.grid.index(x, y)] = 0;
    world.territory[world.grid.index(30, 30)] = 1;
    Hud h;
    EXPECT_EQ(h.ui.local_sector(w.scene), std::nullopt) << "no pointer cell";
    h.ui.cursor_cell = sim::Pos{21, 21};
    const auto far = h.ui.local_sector(w.scene);
    h.ui.cursor_cell = sim::Pos{2, 2};
    const auto near = h.ui.local_sector(w.scene);
    ASSERT_TRUE(far && near);
    EXPECT_NE(*far, *near);
    // 0xFFFFFFFF is the answer for another player's land, so an own sector must differ from it. No
    // value at all means that the pointer is on no cell of the map.
    EXPECT_NE(*near, 0xFFFFFFFFu);
    h.ui.cursor_cell = sim::Pos{30, 30};
    EXPECT_EQ(h.ui.local_sector(w.scene), 0xFFFFFFFFu) << "another player's land";
    h.ui.cursor_cell = sim::Pos{40, 2};
    EXPECT_EQ(h.ui.local_sector(w.scene), std::nullopt) << "off the map";
    // A changed territory is seen only with a new version.
    for (std::uint16_t x = 8; x < 20; ++x)
        world.territory[world.grid.index(x, 8)] = 0;
    // This column and the row at y = 8 join the two blocks. The row touches the first block only
    // at a corner, (8, 8) against (7, 7), so getting one sector relies on those two cells being
    // neighbours.
    for (std::uint16_t y = 8; y < 21; ++y)
        world.territory[world.grid.index(20, y)] = 0;
    h.ui.cursor_cell = sim::Pos{21, 21};
    EXPECT_EQ(h.ui.local_sector(w.scene), far) << "the cache";
    // A new version makes the cached sectors stale. The joined area then answers with the value
    // the first block had, which is why a cell of the second block now gives near.
    ++world.territory_version;
    EXPECT_EQ(h.ui.local_sector(w.scene), near) << "one sector now";
}

TEST(HudUpdate, AChangedUnitSelectionBringsADismissedArmyPanelBack) {
    World w;
    Hud h;
    w.scene.selected = {1, 2};
    h.ui.update(w.scene);
    EXPECT_EQ(h.ui.units, (std::vector<std::uint32_t>{1, 2}));
    // A dismissal is stored as the list of units it was made for. The next update sees the same
    // units and keeps it, though it drops army_pick; the change from {1, 2} to {3} is what lifts
    // the dismissal.
    h.ui.army_dismissed = h.ui.units;
    h.ui.army_pick = true;
    h.ui.update(w.scene);
    EXPECT_TRUE(h.ui.army_dismissed.has_value());
    EXPECT_FALSE(h.ui.army_pick);
    w.scene.selected = {3};
    h.ui.update(w.scene);
    EXPECT_EQ(h.ui.army_dismissed, std::nullopt);
    EXPECT_EQ(h.ui.units, std::vector<std::uint32_t>{3});
}

}  // namespace
}  // namespace qx::ui
