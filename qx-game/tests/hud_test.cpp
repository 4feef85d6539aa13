// The in-game interface in the program: made for the game, clicked with the mouse, drawn over the map, and
// in the automation run's clicks and pictures.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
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
    // A pixel of the window's last frame.
    std::array<std::uint8_t, 4> window_pixel(App& app, std::uint32_t x, std::uint32_t y) {
        auto& device = app.surface->gpu.device();
        const render::gpu::Texture& frame = loop.window->frame;
        const std::uint32_t w = frame.width(), h = frame.height();
        const std::uint32_t padded = (w * 4 + 255) / 256 * 256;
        auto buffer = device.create_buffer({"readback", std::uint64_t{padded} * h,
                                            render::gpu::USAGE_MAP_READ | render::gpu::USAGE_COPY_DST});
        EXPECT_TRUE(buffer);
        if (!buffer) return {};
        auto encoder = device.create_encoder("read");
        encoder.copy_to_buffer(frame, 0, w, h, *buffer, 0, padded);
        device.submit(encoder.finish());
        auto bytes = device.read_buffer(*buffer);
        EXPECT_TRUE(bytes);
        if (!bytes) return {};
        const std::size_t i = std::size_t{y} * padded + std::size_t{x} * 4;
        return {(*bytes)[i], (*bytes)[i + 1], (*bytes)[i + 2], (*bytes)[i + 3]};
    }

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
    // The element of a screen with the control id.
    static ui::At control(const App& app, std::size_t screen, std::uint16_t id) {
        const auto& elements = app.hud->ui.screens.at(screen).elements;
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (ui::control_id(elements[i]) == id) return {screen, i};
        ADD_FAILURE() << "no control " << id << " on screen " << screen;
        return {screen, 0};
    }
    // The view centred on the cell (away from the interface at the left) and the cell's window point.
    static Point look_at(App& app, sim::Pos cell) {
        centre_camera(app.camera, float(cell.x), float(cell.y));
        const Vec2 p = app.camera.project(app.scene->map.world.grid, cell);
        EXPECT_FALSE(app.hud->ui.wants(app.scene->map.world.grid.size, p.x, p.y));
        return {p.x, p.y};
    }
    // The game's rules changed by `change`, for what the synthetic data leaves out.
    static void change_rules(App& app, const std::function<void(sim::Rules&)>& change) {
        auto rules = std::make_shared<sim::Rules>(*app.scene->map.world.rules);
        change(*rules);
        app.scene->map.world.rules = rules;
    }
    // The local player's vesker of the kind at the cell.
    static std::uint32_t vesker(App& app, std::string_view kind, sim::Pos cell) {
        const auto k = app.scene->map.vesker_kind(kind);
        EXPECT_TRUE(k) << kind;
        return app.scene->map.world.add_vesker(static_cast<std::uint8_t>(k.value_or(0)), app.local, cell.x,
                                               cell.y);
    }
    template <class C>
    static std::vector<C> queued(const App& app) {
        std::vector<C> out;
        for (const auto& [tick, command] : app.scene->map.world.commands)
            if (const auto* c = std::get_if<C>(&command)) out.push_back(*c);
        return out;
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

// A spell chosen on the army panel goes to the map cell the player clicks next: the nearest marked priest
// in range casts it and pays its mana; with none in range nothing is sent. Either way the mode ends.
TEST_F(HudGame, ASpellChosenOnTheArmyPanelIsCastOnTheClickedCell) {
    struct Case {
        std::string name;
        sim::Pos priest;
        bool casts;
    };
    const sim::Pos target{30, 30};
    const Case cases[] = {{"priest on the cell", target, true}, {"priest far away", {2, 60}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app = started({.mute = true}, 0);
        ASSERT_TRUE(app.hud);
        sim::World& world = app.scene->map.world;
        const auto priest_kind =
            static_cast<std::uint8_t>(app.scene->map.vesker_kind("VESKER_PRIEST").value());
        change_rules(app, [&](sim::Rules& r) { r.priest_kind = priest_kind; });
        world.players.at(app.local).mana = 300;
        const std::uint32_t priest = vesker(app, "VESKER_PRIEST", c.priest);
        app.scene->map.selected = {priest};
        const Point on_map = look_at(app, target);
        frame(app, std::chrono::milliseconds(16));
        click(app, window_point(app, control(app, 45, 1444)));  // the spells window
        frame(app, std::chrono::milliseconds(16));
        click(app, window_point(app, control(app, 56, 932)));  // the first spell
        ASSERT_TRUE(app.hud->ui.army_mode);
        const std::uint32_t cost = world.spell_cost(app.local, 0);
        ASSERT_GT(cost, 0u);
        ASSERT_LE(cost, 300u);

        click(app, on_map);
        EXPECT_FALSE(app.hud->ui.army_mode);
        EXPECT_EQ(app.scene->map.selected, std::vector<std::uint32_t>{priest}) << "the marks stay";
        const auto casts = queued<sim::command::CastSpell>(app);
        frame(app, std::chrono::milliseconds(100));
        const sim::Vesker* v = world.vesker(priest);
        ASSERT_NE(v, nullptr);
        if (!c.casts) {
            EXPECT_TRUE(casts.empty());
            EXPECT_TRUE(app.marks.empty());
            EXPECT_EQ(world.players[app.local].mana, 300u);
            continue;
        }
        EXPECT_EQ(casts, (std::vector{sim::command::CastSpell{app.local, priest, 0, target}}));
        ASSERT_EQ(app.marks.entries.size(), 1u);
        EXPECT_EQ(app.marks.entries[0].kind, feedback::Kind::Spell);
        EXPECT_EQ(app.marks.entries[0].cell, target);
        EXPECT_EQ(world.players[app.local].mana, 300u - cost);
        const auto* cast = std::get_if<sim::task::Cast>(&v->task);
        ASSERT_NE(cast, nullptr) << "the priest casts";
        EXPECT_EQ(cast->at, target);
    }
}

// The pick button of the army panel, then a map click: the marked soldiers hold and then patrol between
// where they stand and the clicked cell.
TEST_F(HudGame, ThePickModeSendsTheMarkedSoldiersOnPatrol) {
    App app = started({.mute = true}, 0);
    ASSERT_TRUE(app.hud);
    sim::World& world = app.scene->map.world;
    const auto soldier_kind = static_cast<std::uint8_t>(app.scene->map.vesker_kind("VESKER_SOLDIER").value());
    change_rules(app, [&](sim::Rules& r) { r.soldier[soldier_kind] = true; });
    const sim::Pos from{20, 30}, to{34, 30};
    const std::vector<std::uint32_t> marked{vesker(app, "VESKER_SOLDIER", from)};
    app.scene->map.selected = marked;
    const Point on_map = look_at(app, to);
    frame(app, std::chrono::milliseconds(16));
    click(app, window_point(app, control(app, 45, 1438)));
    ASSERT_TRUE(app.hud->ui.army_pick);

    world.commands.clear();
    click(app, on_map);
    EXPECT_FALSE(app.hud->ui.army_pick);
    EXPECT_EQ(queued<sim::command::Hold>(app), (std::vector{sim::command::Hold{app.local, marked}}));
    EXPECT_EQ(queued<sim::command::Waypoint>(app),
              (std::vector{sim::command::Waypoint{app.local, marked, {}, to}}));
    ASSERT_EQ(world.commands.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<sim::command::Hold>(world.commands[0].second))
        << "the hold goes first";
    ASSERT_EQ(app.marks.entries.size(), 1u);
    EXPECT_EQ(app.marks.entries[0].kind, feedback::Kind::Waypoint);

    frame(app, std::chrono::milliseconds(100));
    const sim::Vesker* v = world.vesker(marked[0]);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->route) << "the patrol is stored with the soldier";
    EXPECT_FALSE(v->route->once);
    EXPECT_EQ(v->route->points, (std::vector<sim::Pos>{from, to}));
}

// A market's trade-target button, then a click on another market of the player, sets the target; a click
// on anything else sends nothing and still ends the mode.
TEST_F(HudGame, AMarketsTradeTargetIsTheMarketClickedOnTheMap) {
    App app = started({.mute = true}, 0);
    ASSERT_TRUE(app.hud);
    sim::World& world = app.scene->map.world;
    const auto kind = static_cast<std::uint8_t>(app.scene->map.building_kind("BUILDING_SAWMILL").value());
    // The synthetic game has no market: the sawmill trades here, under the market's name.
    app.scene->map.names.buildings.at(kind) = "BUILDING_MARKETPLACE";
    const std::uint8_t race = world.players.at(app.local).race;
    change_rules(app, [&](sim::Rules& r) {
        ASSERT_TRUE(r.building(race, kind));
        r.buildings[race][kind]->trade_kind = 0;
        // The interface picks the market's screen by this name.
        r.building_names.at(kind) = "BUILDING_MARKETPLACE";
    });
    // Two markets on the first free spots, finished, with their trade records.
    const auto build = [&] {
        const auto spots = world.build_spots(app.local, kind);
        EXPECT_FALSE(spots.empty());
        if (spots.empty()) return std::pair<std::uint32_t, sim::Pos>{};
        const auto& [x, y, effort] = spots.front();
        const std::uint32_t id = world.script_add_building(x, y, app.local, kind);
        if (const auto i = world.building_index(id)) world.trade_mut(*i);
        // A cell the building covers.
        for (std::uint16_t cy = 0; cy < world.grid.size; ++cy)
            for (std::uint16_t cx = 0; cx < world.grid.size; ++cx)
                if (const sim::Building* b = world.building_at(cx, cy); b && b->id == id)
                    return std::pair{id, sim::Pos{cx, cy}};
        ADD_FAILURE() << "no cell of building " << id;
        return std::pair{id, sim::Pos{x, y}};
    };
    const auto [market, here] = build();
    const auto [other, there] = build();
    ASSERT_TRUE(world.is_trading(market) && world.is_trading(other));
    // A cell beside the market that no building covers.
    std::optional<sim::Pos> free;
    for (std::uint16_t d = 3; d < 20 && !free; ++d)
        for (const sim::Pos p : {sim::Pos{static_cast<std::uint16_t>(there.x + d), there.y},
                                 sim::Pos{there.x, static_cast<std::uint16_t>(there.y + d)}})
            if (!free && p.x < world.grid.size && p.y < world.grid.size && !world.building_at(p.x, p.y))
                free = p;
    ASSERT_TRUE(free);
    const sim::Pos elsewhere = *free;
    (void)here;
    struct Case {
        std::string name;
        sim::Pos cell;
        std::optional<std::uint32_t> target;
    };
    const Case cases[] = {{"empty ground", elsewhere, std::nullopt}, {"the other market", there, other}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.hud->ui.select(market);
        const Point on_map = look_at(app, c.cell);
        frame(app, std::chrono::milliseconds(16));
        click(app, window_point(app, control(app, 17, 1517)));
        ASSERT_TRUE(app.hud->ui.trade_latch) << "the market's trade-target button waits for the map click";
        world.commands.clear();
        click(app, on_map);
        EXPECT_FALSE(app.hud->ui.trade_latch);
        EXPECT_EQ(app.hud->ui.selected_building, market) << "the market stays selected";
        const auto sent = queued<sim::command::SetTradeTarget>(app);
        if (!c.target) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        EXPECT_EQ(sent, (std::vector{sim::command::SetTradeTarget{app.local, market, *c.target}}));
        frame(app, std::chrono::milliseconds(100));
        const sim::Building* b = world.building(market);
        ASSERT_TRUE(b && b->trade);
        EXPECT_EQ(b->trade->dest, *c.target);
    }
}

// The run's clicks reach the patrol as a player's do: the pick button of the army panel, then the map.
TEST_F(HudGame, TheRunsClicksSendTheMarkedUnitsOnPatrol) {
    const sim::Pos cell{30, 30};
    Point button;
    {
        // Where the pick button shows with a priest marked, in interface pixels of the window's size.
        App app = started({.mute = true}, 0);
        app.scene->map.selected = {vesker(app, "VESKER_PRIEST", cell)};
        frame(app, std::chrono::milliseconds(16));
        const float s = ui_scale(app.camera.size.y);
        const Point p = window_point(app, control(app, 45, 1438));
        button = {p.x / s, p.y / s};
        ASSERT_EQ(app.camera.size, (Vec2{1280, 800}));
    }
    testkit::TempDir out;
    std::vector<std::string> report;
    const auto log = [&](std::string_view line) { report.emplace_back(line); };
    Args args;
    args.size = U32Pair{1280, 800};
    args.vesker = {VeskerAt{"VESKER_PRIEST", cell, 0}};
    args.mark = cell;
    args.click = {button, Point{900, 400}};
    const auto shot =
        headless_shot(install(), game().map64, args, {}, (out.path() / "patrol.png").string(), log);
    ASSERT_TRUE(shot) << shot.error().full();
    const auto at = std::ranges::find(report, "Klick 900,400: None\n");
    ASSERT_NE(at, report.end()) << ::testing::PrintToString(report);
    ASSERT_NE(at + 1, report.end());
    EXPECT_TRUE(at[1].starts_with("Patrouille nach ")) << at[1];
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

// Damaged interface images are named once when the game starts. When none of the images the screens show
// can be read, the game runs without its interface and the window says why over the map; when only some
// cannot, the interface stays.
TEST_F(HudGame, DamagedInterfaceImagesAreNamedAndAGameWithoutThemSaysSoInTheWindow) {
    namespace fs = std::filesystem;
    // The index entries of the Roman interface's images, rewritten: 20 header bytes, then one u32 each.
    const auto garble = [](const fs::path& gil, const std::function<bool(std::size_t)>& which) {
        std::fstream f(gil, std::ios::in | std::ios::out | std::ios::binary);
        const std::size_t count = (fs::file_size(gil) - 20) / 4;
        for (std::size_t i = 0; i < count; ++i)
            if (which(i)) {
                f.seekp(static_cast<std::streamoff>(20 + 4 * i));
                f.write("\xF0\xFF\xFF\x7F", 4);
            }
    };
    std::uint16_t shown = 0;  // an image the first screen shows
    {
        const auto set = assets::catalog::gui_set(install(), "Romans");
        ASSERT_TRUE(set);
        for (const formats::Element& e : set->first.screens.at(0).elements)
            if (shown == 0) shown = e.image;
        ASSERT_NE(shown, 0);
    }
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;  // of the folder's Gfx
        bool interface;
    };
    const Case cases[] = {
        {"the images emptied", [](const fs::path& g) { std::ofstream(g / "9.gfx", std::ios::trunc); }, false},
        {"the index garbled",
         [&](const fs::path& g) { garble(g / "9.gil", [](std::size_t) { return true; }); }, false},
        {"one image's entry garbled",
         [&](const fs::path& g) { garble(g / "9.gil", [&](std::size_t i) { return i == shown; }); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir copy;
        fs::copy(folder_->path(), copy.path(), fs::copy_options::recursive);
        c.damage(copy / "Gfx");
        auto inst = assets::Installation::open_with_hd(copy.path(), assets::HdSource::off());
        ASSERT_TRUE(inst);
        lines.clear();
        App app =
            App::make(std::move(*inst), {"map/multiplayer/plain16.map"}, 0, {.mute = true, .no_intro = true},
                      {.clock = time.clock(), .log = [this](std::string_view l) { lines.emplace_back(l); }});
        app.resumed(loop);
        ASSERT_TRUE(app.scene);
        app.paused = true;
        frame(app, std::chrono::milliseconds(16));
        frame(app, std::chrono::milliseconds(16));
        EXPECT_EQ(count_lines("Menü: gfx/9.gfx (the interface's images): image "), 1u)
            << ::testing::PrintToString(lines);
        EXPECT_EQ(app.hud.has_value(), c.interface);
        if (c.interface) {
            EXPECT_FALSE(app.notice);
            continue;
        }
        ASSERT_TRUE(app.notice);
        ASSERT_EQ(app.notice->lines.size(), 2u);
        EXPECT_EQ(app.notice->lines[0], "Die Bedienoberfläche kann nicht geladen werden:");
        EXPECT_TRUE(app.notice->lines[1].starts_with("gfx/9.gfx (the interface's images): "))
            << app.notice->lines[1];
        // Drawn over the map at the window's top left: the same frame without it differs there.
        const float s = ui_scale(app.camera.size.y);
        const auto at = [&] {
            return window_pixel(app, static_cast<std::uint32_t>(16 * s), static_cast<std::uint32_t>(16 * s));
        };
        const auto with = at();
        app.notice.reset();
        frame(app, std::chrono::milliseconds(16));
        EXPECT_NE(with, at());
    }
}

}  // namespace
}  // namespace qx::game
