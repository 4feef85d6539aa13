// The test kit's campaign as a player meets it in the window: the first mission started from the menu, won by
// the player's own orders, and the next mission open afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "qx/front/campaign.hpp"
#include "qx/game/entry.hpp"
#include "qx/game/front.hpp"
#include "qx/script/lib.hpp"
#include "qx/ui/ui.hpp"

namespace qx::game {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t COMPUTER = 1;
constexpr std::uint8_t TOWER = 46;
constexpr std::uint8_t CASTLE = 50;
constexpr std::string_view TOWER_NAME = "BUILDING_GUARDTOWERSMALL";
constexpr std::uint8_t WARSHIP = 1;
// The menu's buttons: single player, the campaigns, the first Roman mission's briefing and its start; the
// second Roman mission.
constexpr std::uint16_t SINGLE_PLAYER = 2531, CAMPAIGNS = 2401, FIRST = 2044, START = 2056, SECOND = 2045;
constexpr unsigned CAMPAIGN_SCREEN = 8;
constexpr std::uint16_t WON_TEXT = 2255;

// The folder the kit's tool writes: the legible game with the interface.
class CampaignPlay : public test::AppSuite {
  protected:
    static void SetUpTestSuite() {
        kit_ = std::make_unique<test::SyntheticFolder>(std::vector<test::ExtraMap>{},
                                                       testkit::SyntheticOptions{.legible = true}, true);
    }
    static void TearDownTestSuite() { kit_.reset(); }

    App menu_app() {
        Args args{.mute = true};
        args.no_intro = true;
        AppEnv env;
        env.clock = time.clock();
        env.log = [this](std::string_view line) { lines.emplace_back(line); };
        const assets::Installation inst = kit_->install();
        App app = App::make(kit_->install(), entry::map_list(inst), 0, std::move(args), std::move(env));
        app.resumed(loop);
        return app;
    }
    void press(App& app, std::uint16_t id) {
        ASSERT_TRUE(app.front);
        const formats::Element* e = app.front->front.element(id);
        ASSERT_NE(e, nullptr) << id;
        const auto w = static_cast<float>(app.surface->config.width);
        const auto h = static_cast<float>(app.surface->config.height);
        const float s = front::menu_scale(w, h);
        const float ox = std::floor((w / s - 800) / 2), oy = std::floor((h / s - 600) / 2);
        const float cx = float(e->x) + float(e->width) / 2, cy = float(e->y) + float(e->height) / 2;
        app.window_event(loop, event::PointerMoved{(cx + ox) * s, (cy + oy) * s});
        app.window_event(loop, event::Button{MouseButton::Left, true});
        app.window_event(loop, event::Button{MouseButton::Left, false});
    }
    static bool offered(const App& app, std::uint16_t id) {
        const formats::Element* e = app.front->front.element(id);
        return e != nullptr && app.front->front.show(*e).enabled;
    }
    // The view moved to the cell as a click on the minimap moves it, and the pointer put on the cell.
    void point_at(App& app, sim::Pos cell) {
        app.ui_action(ui::action::Jump{float(cell.x), float(cell.y)});
        const Vec2 p = app.camera.project(app.scene->map.world.grid, cell);
        app.window_event(loop, event::PointerMoved{p.x, p.y});
    }
    // A tower placed as the player places one: its button in the build menu, then a click on the cell.
    void place_tower(App& app, sim::Pos cell) {
        app.hud->ui.placing = ui::placing_for(TOWER_NAME);
        ASSERT_TRUE(app.hud->ui.placing);
        point_at(app, cell);
        app.window_event(loop, event::Button{MouseButton::Left, true});
        app.window_event(loop, event::Button{MouseButton::Left, false});
        frame(app, std::chrono::milliseconds(16));
    }

    static inline std::unique_ptr<test::SyntheticFolder> kit_;
};

std::size_t buildings_of(const sim::World& w, std::uint8_t player) {
    return static_cast<std::size_t>(
        std::ranges::count_if(w.buildings, [&](const sim::Building& b) { return b.player == player; }));
}

// Where the player can put a tower near its castle, at least `apart` cells from the other spots: the cells
// the placement preview shows as free, nearest the castle first.
std::optional<sim::Pos> tower_spot(const sim::World& w, std::uint8_t player, sim::Pos castle,
                                   const std::vector<sim::Pos>& taken, std::uint32_t apart) {
    std::optional<std::pair<std::uint32_t, sim::Pos>> best;
    for (std::uint16_t y = 0; y < w.grid.size; ++y)
        for (std::uint16_t x = 0; x < w.grid.size; ++x) {
            const sim::Pos at{x, y};
            const std::uint32_t d = sim::grid::distance(at, castle);
            if (d < apart || (best && d >= best->first)) continue;
            if (std::ranges::any_of(taken, [&](sim::Pos t) { return sim::grid::distance(at, t) < apart; }))
                continue;
            if (w.check_place(player, TOWER, x, y)) best = std::pair{d, at};
        }
    if (!best) return std::nullopt;
    return best->second;
}

// The first mission's goal is three towers: the player starts with one, places two more beside its castle
// and waits; its builders and soldiers do the rest. The win shows in the interface, the computer has kept
// building all along, and leaving the game opens the second mission.
TEST_F(CampaignPlay, TheFirstMissionIsWonByPlayingItAndOpensTheNext) {
    constexpr std::uint64_t LIMIT = 20000;
    config::save(GameSettings{});
    App app = menu_app();
    press(app, SINGLE_PLAYER);
    press(app, CAMPAIGNS);
    EXPECT_FALSE(offered(app, SECOND));
    press(app, FIRST);
    press(app, START);
    ASSERT_TRUE(app.scene);
    ASSERT_TRUE(app.hud);
    ASSERT_EQ(app.campaign, front::campaign::ROMAN);
    sim::World& world = app.scene->map.world;
    const std::uint8_t me = app.local;
    const std::size_t computer_start = buildings_of(world, COMPUTER);

    const auto castle = std::ranges::find_if(
        world.buildings, [&](const sim::Building& b) { return b.player == me && b.kind == CASTLE; });
    ASSERT_NE(castle, world.buildings.end());
    std::vector<sim::Pos> towers;
    for (const sim::Building& b : world.buildings)
        if (b.player == me && b.kind == TOWER) towers.push_back(b.pos);
    ASSERT_EQ(towers.size(), 1u) << "the mission starts with one tower";
    for (int k = 0; k < 2; ++k) {
        const auto spot = tower_spot(world, me, castle->pos, towers, 6);
        ASSERT_TRUE(spot);
        place_tower(app, *spot);
        towers.push_back(*spot);
    }
    world.step();
    EXPECT_EQ(std::ranges::count_if(
                  world.buildings, [&](const sim::Building& b) { return b.player == me && b.kind == TOWER; }),
              3)
        << "both sites placed";

    // The game runs; a frame now and then, as the window draws them, follows the world.
    while (!world.game_over && world.tick < LIMIT) {
        for (int t = 0; t < 250 && !world.game_over; ++t)
            world.step();
        frame(app, std::chrono::milliseconds(16));
    }
    ASSERT_TRUE(world.game_over) << "tick " << world.tick;
    ASSERT_TRUE(world.winner);
    EXPECT_EQ(*world.winner, world.players.at(me).team);
    EXPECT_LE(world.tick, LIMIT);
    EXPECT_GT(buildings_of(world, COMPUTER), computer_start) << "the computer kept building";
    frame(app, std::chrono::milliseconds(16));
    EXPECT_EQ(app.hud->ui.end_banner, WON_TEXT);

    app.ui_action(ui::action::EndGame{});
    ASSERT_FALSE(app.scene);
    ASSERT_TRUE(app.front);
    app.front->front.open(app.installation, CAMPAIGN_SCREEN);
    EXPECT_TRUE(offered(app, SECOND));
    EXPECT_EQ(config::load(*config::path()).int_value("Campaign1"), 1);
}

// A warship that a map script puts on the map is loaded when the script says so; the kit's maps have no
// harbour to load one, so the script gives its warship a full load: every map, the missions' included.
TEST_F(CampaignPlay, TheKitsWarshipComesLoaded) {
    const assets::Installation inst = kit_->install();
    std::vector<std::string> maps{kit_->game().map128};
    maps.insert(maps.end(), kit_->game().missions.begin(), kit_->game().missions.end());
    for (const std::string& path : maps) {
        SCOPED_TRACE(path);
        auto scene = render::scene::MapScene::load_setup(inst, path, sim::Setup{});
        ASSERT_TRUE(scene) << scene.error().to_string();
        attach_script(inst, path, script::GameKind::of_path(path), scene->world, 0, [](std::string_view) {});
        const auto ship = std::ranges::find(scene->world.vehicles, WARSHIP, &sim::Vehicle::kind);
        ASSERT_NE(ship, scene->world.vehicles.end());
        EXPECT_EQ(ship->ammo, scene->world.rules->vehicle_rule(ship->race, WARSHIP).max_ammo);
        EXPECT_GT(ship->ammo, 0);
    }
}

}  // namespace
}  // namespace qx::game
