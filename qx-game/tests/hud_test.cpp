// The in-game interface in the program: made for the game, clicked with the mouse, drawn over the map, and
// in the automation run's clicks and pictures.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_fixture.hpp"
#include "png_probe.hpp"
#include "qx/assets/catalog.hpp"
#include "qx/game/automation.hpp"
#include "qx/game/saves.hpp"
#include "qx/testkit/hud_gui.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::game {
namespace {

// The synthetic game with the test kit's interface screens.
class HudGame : public test::AppSuite {
  protected:
    static void SetUpTestSuite() {
        // A map with a player of every race, the dark tribe's among them.
        testkit::MapDesc races = test::flat_map16();
        races.players = {formats::MapPlayer{0, 3, 3, "R"}, formats::MapPlayer{1, 12, 3, "V"},
                         formats::MapPlayer{2, 3, 12, "M"}, formats::MapPlayer{3, 12, 12, "D"},
                         formats::MapPlayer{4, 8, 8, "T"}};
        // The same small map with and without a goal in its description.
        testkit::MapDesc plain = test::flat_map16();
        plain.players = {formats::MapPlayer{0, 8, 8, "A"}};
        testkit::MapDesc goal = plain;
        goal.goal_text = "Eine Karte. @Baue drei Saegewerke.@";
        folder_ = std::make_unique<test::SyntheticFolder>(
            std::vector<test::ExtraMap>{{"Map/multiplayer/races16.map", races},
                                        {"Map/multiplayer/plain16.map", plain},
                                        {"Map/multiplayer/goal16.map", goal}},
            testkit::SyntheticOptions{}, true);
    }
    static constexpr std::string_view RACES_MAP = "map/multiplayer/races16.map";

    // The goods the world ranks for a player, best first.
    static std::vector<std::uint8_t> ranked(const sim::Player& p) {
        std::vector<std::uint8_t> goods;
        for (std::size_t g = 0; g < p.transport_rank.size(); ++g)
            if (p.transport_rank[g] != 255) goods.push_back(static_cast<std::uint8_t>(g));
        std::ranges::stable_sort(goods, {}, [&](std::uint8_t g) { return p.transport_rank[g]; });
        return goods;
    }
    // The transport order the goods screen of a race's interface lists.
    static std::vector<std::uint8_t> screen_order(std::uint8_t race, const render::scene::MapScene& map) {
        const assets::Installation inst = install();
        auto set = assets::catalog::gui_set(inst, gui_set_name(race));
        EXPECT_TRUE(set);
        if (!set) return {};
        const ui::Screens& screens = set->first.screens;
        return ui::goods::default_order(ui::goods::Menu::make(screens, ui::info::good_icons(screens)), map);
    }

    // The window point of an interface element of the shown screens.
    Point window_point(const App& app, ui::At at) {
        const float s = ui_scale(app.camera.size.y);
        for (const ui::Shown& shown : app.hud->ui.visible())
            if (shown.screen == at.first) {
                const ui::Element& e = app.hud->ui.screens[at.first].elements.at(at.second);
                return {(shown.x + float(e.x) + float(e.width) / 2) * s,
                        (shown.y + float(e.y) + float(e.height) / 2) * s};
            }
        ADD_FAILURE() << "screen " << at.first << " not shown";
        return {};
    }
    void click(App& app, Point p) {
        app.window_event(loop, event::PointerMoved{p.x, p.y});
        app.window_event(loop, event::Button{MouseButton::Left, true});
        app.window_event(loop, event::Button{MouseButton::Left, false});
    }
};

TEST_F(HudGame, ABuildingIsChosenInTheBuildMenuAndPlacedWithTheMouse) {
    App app = started({.mute = true}, 0);
    ASSERT_TRUE(app.hud);
    EXPECT_EQ(app.hud->ui.screens.size(), testkit::HUD_SCREENS);
    const testkit::HudGui gui = testkit::hud_gui();
    const auto& b = *std::ranges::find(gui.build_buttons, 1064, &testkit::HudBuildButton::tooltip);
    click(app, window_point(app, {b.screen, b.element}));
    ASSERT_TRUE(app.hud->ui.placing);
    EXPECT_EQ(app.hud->ui.placing->second, "BUILDING_SAWMILL");
    EXPECT_TRUE(app.scene->map.show_spots) << "the build spots show while placing";
    // A click on the map where the woodcutter may stand places it and ends the choice.
    const sim::World& world = app.scene->map.world;
    const auto kind = app.scene->map.building_kind("BUILDING_SAWMILL");
    ASSERT_TRUE(kind);
    const auto spots = world.build_spots(app.local, static_cast<std::uint8_t>(*kind));
    ASSERT_FALSE(spots.empty());
    const auto& [x, y, effort] = spots.front();
    // The view centred on the spot, away from the interface at the left.
    centre_camera(app.camera, float(x), float(y));
    const Vec2 p = app.camera.project(world.grid, sim::Pos{x, y});
    ASSERT_FALSE(app.hud->ui.wants(world.grid.size, p.x, p.y));
    click(app, {p.x, p.y});
    ASSERT_EQ(app.scene->map.world.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<sim::command::PlaceBuilding>(app.scene->map.world.commands[0].second));
    EXPECT_EQ(app.hud->ui.placing, std::nullopt);
    EXPECT_EQ(count_lines("BUILDING_SAWMILL at"), 1u);
}

TEST_F(HudGame, ClicksOnTheInterfaceNeverReachTheMap) {
    App app = started({.mute = true}, 0);
    ASSERT_TRUE(app.hud);
    const std::size_t tabs = 3;
    click(app, window_point(app, {tabs, app.hud->ui.tab_buttons(tabs).at(2)}));
    EXPECT_EQ(app.hud->ui.page, 2u);
    // The status column under the page covers the map: nothing is selected or sent there.
    app.scene->map.selected = {1};
    click(app, {100 * ui_scale(app.camera.size.y), 700 * ui_scale(app.camera.size.y)});
    EXPECT_EQ(app.scene->map.selected, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(app.scene->map.world.commands.empty());
    // Enter opens the chat line; its text goes to the log.
    KeyEvent enter;
    enter.key = NamedKey::Enter;
    enter.pressed = true;
    app.window_event(loop, enter);
    ASSERT_TRUE(app.hud->ui.log.chat);
    app.window_event(loop,
                     KeyEvent{.key = NamedKey::Character, .character = "a", .pressed = true, .text = "a"});
    app.window_event(loop, enter);
    EXPECT_EQ(app.hud->ui.log.chat, std::nullopt);
    ASSERT_FALSE(app.hud->ui.log.entries().empty());
    EXPECT_TRUE(app.hud->ui.log.entries().back().text.ends_with(": a"));
}

TEST_F(HudGame, TheRunReplaysClicksAndDrawsTheInterface) {
    testkit::TempDir out;
    const assets::Installation inst = install();
    std::vector<std::string> report;
    const auto log = [&](std::string_view line) { report.emplace_back(line); };
    const auto shot = [&](const Args& args, const char* name) {
        return headless_shot(inst, game().map64, args, {}, (out.path() / name).string(), log);
    };
    Args args;
    args.size = U32Pair{1024, 768};
    args.click = {Point{30, 270}, Point{600, 400}};
    args.hover = Point{130, 270};
    ASSERT_TRUE(shot(args, "hud.png"));
    EXPECT_EQ(report.at(0), "Klick 30,270: Some(Place(\"BUILDING_WOODCUTTERHUT\"))\n");
    EXPECT_EQ(report.at(1), "Klick 600,400: None\n");
    args.no_ui = true;
    args.click.clear();
    ASSERT_TRUE(shot(args, "map.png"));
    const auto with = test::read_png(out.path() / "hud.png");
    const auto without = test::read_png(out.path() / "map.png");
    ASSERT_TRUE(with && without);
    // The status column's parchment at (100, 700) and the map under it.
    EXPECT_NE(with->at(100, 700), without->at(100, 700));
    const auto p = with->at(100, 700);
    EXPECT_GT(p[0], 150);
    EXPECT_GT(p[1], 150);
    // The map beside the column is the same in both.
    EXPECT_EQ(with->at(600, 300), without->at(600, 300));
}

TEST_F(HudGame, TheRunClicksTheShownInterfaceAndShowsChatLines) {
    testkit::TempDir out;
    const assets::Installation inst = install();
    std::vector<std::string> report;
    const auto log = [&](std::string_view line) { report.emplace_back(line); };
    Args args;
    args.size = U32Pair{1024, 768};
    args.click_message = {Point{30, 270}, Point{600, 400}};
    ASSERT_TRUE(headless_shot(inst, game().map64, args, {}, (out.path() / "plain.png").string(), log));
    // The clicks come after the preparation; their actions are printed, never carried out.
    EXPECT_NE(std::ranges::find(report, "Klick 30,270: Some(Place(\"BUILDING_WOODCUTTERHUT\"))\n"),
              report.end());
    EXPECT_NE(std::ranges::find(report, "Klick 600,400: None\n"), report.end());
    args.click_message.clear();
    args.say = {"Hallo", "Wie geht's?"};
    args.typing = "tipp";
    ASSERT_TRUE(headless_shot(inst, game().map64, args, {}, (out.path() / "chat.png").string(), log));
    const auto plain = test::read_png(out.path() / "plain.png");
    const auto chat = test::read_png(out.path() / "chat.png");
    ASSERT_TRUE(plain && chat);
    EXPECT_NE(plain->rgba, chat->rgba) << "the opened log with its lines shows";
    EXPECT_EQ(automation::chat_line(2, "Spieler", "Hallo"), "[2] Spieler: Hallo");
}

TEST_F(HudGame, EveryPlayerStartsWithTheTransportOrderItsGoodsScreenLists) {
    App app = started({.mute = true}, 0);
    app.maps.emplace_back(RACES_MAP);
    app.load_map(app.maps.size() - 1, true);
    ASSERT_TRUE(app.scene && app.hud);
    const sim::World& world = app.scene->map.world;
    ASSERT_EQ(world.players.size(), 5u);
    for (std::size_t p = 0; p < world.players.size(); ++p) {
        const sim::Player& player = world.players[p];
        if (player.race == 3) {
            EXPECT_TRUE(player.transport_rank.empty()) << "the dark tribe has no goods screen";
            continue;
        }
        const std::vector<std::uint8_t> want = screen_order(player.race, app.scene->map);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(ranked(player), want) << "player " << p << " of race " << int{player.race};
    }

    // The local player opens the goods menu's transport page with the mouse: it lists the world's order.
    click(app, window_point(app, {0, app.hud->ui.menu_buttons().at(2)}));
    click(app, window_point(app, {5, app.hud->ui.tab_buttons(5).at(2)}));
    frame(app, std::chrono::milliseconds(16));
    ASSERT_EQ(app.hud->ui.panel(), 25u);
    std::vector<std::uint8_t> listed;
    for (const auto& row : app.hud->ui.goods.rows)
        listed.push_back(row.second);
    EXPECT_EQ(listed, ranked(world.players[app.local]));
    // The first row names its good, on the row and beside the pointer.
    ui::At first{};
    for (const auto& [at, role] : app.hud->ui.goods.roles)
        if (role.kind == ui::goods::RoleKind::Row && role.index == 0) first = at;
    const auto name = app.hud->ui.field_text(first.first, first.second);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->first, "Bretter") << "logs are no good of this game: boards lead";
    const Point row = window_point(app, first);
    app.window_event(loop, event::PointerMoved{row.x, row.y});
    EXPECT_EQ(app.hud->ui.tooltip, first);
    EXPECT_EQ(app.hud->ui.tooltip_at(first.first, first.second), std::optional<std::string_view>("Bretter"));
}

TEST_F(HudGame, TheRunGivesEveryPlayerTheTransportOrder) {
    testkit::TempDir out;
    const assets::Installation inst = install();
    Args args;
    args.size = U32Pair{64, 64};
    args.save = "Ordnung";
    ASSERT_TRUE(headless_shot(inst, RACES_MAP, args, {}, (out.path() / "a.png").string(), {}));
    const auto path = net::savegame::path_of("Ordnung");
    ASSERT_TRUE(path);
    auto saved = load_save(inst, *path);
    ASSERT_TRUE(saved) << saved.error().to_string();
    const sim::World& world = saved->scene.world;
    ASSERT_EQ(world.players.size(), 5u);
    EXPECT_EQ(ranked(world.players[1]), screen_order(1, saved->scene));
    EXPECT_TRUE(world.players[3].transport_rank.empty());
}

TEST_F(HudGame, TheRunShowsTheMapsGoalOnTheGameMenusGoalPage) {
    testkit::TempDir out;
    const assets::Installation inst = install();
    Args args;
    args.size = U32Pair{1024, 768};
    args.menu = MenuArg{5, 1};
    args.click = {Point{900, 700}};
    for (const char* map : {"plain16", "goal16"})
        ASSERT_TRUE(headless_shot(inst, fmt::format("map/multiplayer/{}.map", map), args, {},
                                  (out.path() / fmt::format("{}.png", map)).string(), {}));
    const auto plain = test::read_png(out.path() / "plain16.png");
    const auto goal = test::read_png(out.path() / "goal16.png");
    ASSERT_TRUE(plain && goal);
    EXPECT_NE(plain->rgba, goal->rgba) << "the goal's text shows";
    EXPECT_EQ(plain->at(600, 300), goal->at(600, 300)) << "the map is the same";
}

TEST(HudVeskerSearch, AFindButtonsSearchReplacesTheMarkedListAndMovesTheView) {
    render::scene::MapScene map;
    map.world = testkit::sim_world(32, 1);
    map.world.rules = std::make_shared<testkit::SimRules>();
    map.names.veskers = {"VESKER_NO_VESKER", "VESKER_GEOLOGIST"};
    std::vector<std::uint32_t> ids;
    for (const sim::Pos at : {sim::Pos{3, 3}, sim::Pos{6, 4}}) {
        sim::Vesker v;
        v.id = map.world.new_id();
        v.kind = 1;
        v.pos = at;
        map.world.veskers.push_back(v);
        ids.push_back(v.id);
    }
    ui::Ui face = ui::Ui::make(testkit::hud_gui().set.screens, std::nullopt);
    const ui::Action one{ui::action::Find{"VESKER_GEOLOGIST", ui::veskers::Scope::One}};
    VeskerAction done = vesker_action(map, face, 0, one);
    EXPECT_FALSE(done.jump) << "without the pointer's cell there is no search";
    EXPECT_TRUE(map.selected.empty());

    face.cursor_cell = sim::Pos{3, 3};
    done = vesker_action(map, face, 0, one);
    EXPECT_EQ(map.selected, std::vector<std::uint32_t>{ids[1]}) << "the newest first";
    EXPECT_EQ(done.jump, (sim::Pos{6, 4}));
    EXPECT_FALSE(done.command);
    done = vesker_action(map, face, 0, one);
    EXPECT_EQ(map.selected, std::vector<std::uint32_t>{ids[0]});
    EXPECT_EQ(done.jump, (sim::Pos{3, 3}));

    // The screen search looks in the visible rectangle and moves nothing.
    const ui::Action screen{ui::action::Find{"VESKER_GEOLOGIST", ui::veskers::Scope::Screen}};
    face.view_rect = ui::Rect{0, 0, 30, 40};
    done = vesker_action(map, face, 0, screen);
    EXPECT_TRUE(map.selected.empty()) << "cell (3, 3) lies at (36, 36)";
    EXPECT_FALSE(done.jump);
    face.view_rect = ui::Rect{0, 0, 200, 200};
    vesker_action(map, face, 0, screen);
    EXPECT_EQ(map.selected, ids);
}

}  // namespace
}  // namespace qx::game
