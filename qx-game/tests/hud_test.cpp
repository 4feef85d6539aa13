// The in-game interface in the program: made for the game, clicked with the mouse, drawn over the map, and
// in the automation run's clicks and pictures.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "png_probe.hpp"
#include "qx/game/automation.hpp"
#include "qx/testkit/hud_gui.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::game {
namespace {

// The synthetic game with the test kit's interface screens.
class HudGame : public test::AppSuite {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::SyntheticFolder>(std::vector<test::ExtraMap>{},
                                                          testkit::SyntheticOptions{}, true);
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
