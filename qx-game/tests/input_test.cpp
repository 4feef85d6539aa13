// The map input of a running game in an offscreen window: buttons, the rubber band, the right click's
// orders, the keys, the options the keys change and the script's view.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "qx/game/app.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::game {
namespace {

using Ids = std::vector<std::uint32_t>;

// A running 16 x 16 game of the synthetic data in the fake window.
class Input : public test::AppSuite {
  protected:
    // Starts the game anew for each test with the sound muted. The ASSERT makes gtest skip the
    // test body when no scene came up, which matters because the helpers below dereference
    // app->scene unchecked. Output from the start is dropped last, so that tests can count lines
    // from zero.
    void SetUp() override {
        Args args;
        args.mute = true;
        args.map = game().map16;
        app.emplace(started(args, MAP16));
        ASSERT_TRUE(app->scene);
        lines.clear();
    }

    // Index of the 16 x 16 map in the app's map list; the page key tests count on from it.
    static constexpr std::size_t MAP16 = 1;

    // Looks the scene up again on each call, so it also works after a test has restarted the app
    // or loaded another map. A reference kept across such a change would be left dangling.
    sim::World& world() { return app->scene->map.world; }
    // The synthetic game's soldier kind; its data flag no kind as a soldier, so the fixture's rules do.
    std::uint8_t soldier_kind() {
        const auto kind = app->scene->map.vesker_kind("VESKER_SOLDIER");
        EXPECT_TRUE(kind);
        // If the kind is missing, the EXPECT has already failed the test, and value_or(0) lets it
        // run on without reading an empty optional.
        const auto k = static_cast<std::uint8_t>(kind.value_or(0));
        // The rules are held by a shared pointer, so they are copied and the pointer replaced;
        // another holder of the old object sees no change. Later calls find the flag set and skip
        // the copy.
        if (!world().rules->soldier[k]) {
            auto rules = std::make_shared<sim::Rules>(*world().rules);
            rules->soldier[k] = true;
            world().rules = rules;
        }
        return k;
    }
    // Adds a soldier owned by the local player and returns its id, the value that selections and
    // commands refer to.
    std::uint32_t soldier(sim::Pos cell) {
        return world().add_vesker(soldier_kind(), app->local, cell.x, cell.y);
    }
    // Appends straight to the world's list, so vehicles stand there in the order of creation. The
    // order test relies on this when it takes the first one to be the cart.
    std::uint32_t vehicle(std::uint8_t kind, sim::Pos cell) {
        sim::Vehicle v;
        v.id = world().new_id();
        v.kind = kind;
        v.player = app->local;
        v.pos = cell;
        world().vehicles.push_back(v);
        return v.id;
    }
    // The window point of a cell.
    Point point_of(sim::Pos cell) {
        // The result holds only for the camera as it is now; after a pan or zoom the point has to
        // be worked out again.
        const Vec2 p = app->camera.project(world().grid, cell);
        return {p.x, p.y};
    }
    void event(const WindowEvent& e) { app->window_event(loop, e); }
    void move(Point p) { event(event::PointerMoved{p.x, p.y}); }
    void button(MouseButton b, bool pressed) { event(event::Button{b, pressed}); }
    // Button events carry no position, so the pointer must be moved first. Press and release at
    // the same point make it a click and not a drag.
    void right_click_at(sim::Pos cell) {
        move(point_of(cell));
        button(MouseButton::Right, true);
        button(MouseButton::Right, false);
    }
    // Only a press carries text; a release has the character but no text.
    void press(char c, bool pressed = true) {
        const std::string s(1, c);
        event(KeyEvent{.key = NamedKey::Character,
                       .character = s,
                       .pressed = pressed,
                       .text = pressed ? std::optional<std::string>(s) : std::nullopt});
    }
    void press(NamedKey k, bool pressed = true) {
        KeyEvent e;
        e.key = k;
        e.pressed = pressed;
        event(e);
    }
    // The commands queued since the game started.
    std::vector<sim::Command> given() {
        // Copies the commands without their ticks and leaves the queue as it is. A test with
        // several cases therefore has to clear world().commands itself between them.
        std::vector<sim::Command> out;
        for (const auto& [tick, command] : world().commands)
            out.push_back(command);
        return out;
    }

    // Optional because the app is built in SetUp and not in the constructor, and so that a test
    // can destroy it and start another game.
    std::optional<App> app;
};

// The limit itself does not count: a drag of exactly 8 px selects nothing, one of 9 px selects the
// soldier. In both cases the release must also end the press.
TEST_F(Input, RubberBandStartsBeyondEightPixels) {
    const sim::Pos cell{8, 8};
    const std::uint32_t id = soldier(cell);
    const Point p = point_of(cell);
    // The drag runs from 4 px left of the foot to 4 px right of it for a distance of 8, and to 5
    // px right for 9. Both cross the soldier, so only the length can make the difference.
    for (const auto& [distance, selects] : {std::pair{8.0f, false}, std::pair{9.0f, true}}) {
        SCOPED_TRACE(distance);
        app->scene->map.selected.clear();
        // The band runs along the soldier's box, 5 px above its foot.
        move({p.x - 4, p.y - 5});
        button(MouseButton::Left, true);
        // The press itself picks the unit under it; the band is what the release adds.
        app->scene->map.selected.clear();
        move({p.x - 4 + distance, p.y - 5});
        button(MouseButton::Left, false);
        EXPECT_EQ(app->scene->map.selected, selects ? Ids{id} : Ids{});
        EXPECT_FALSE(app->press);
    }
}

TEST_F(Input, RightDragOfHalfAPixelIsStillAClick) {
    const sim::Pos cell{8, 8};
    app->scene->map.selected = {soldier({6, 6})};
    // Both drags end on the same point, so the distance alone decides: 0.4 px still sends the
    // order, 1 px sends none. The release ends the panning either way.
    for (const auto& [drag, sends] : {std::pair{0.4f, true}, std::pair{1.0f, false}}) {
        SCOPED_TRACE(drag);
        world().commands.clear();
        // Worked out anew in each round, since point_of depends on the camera and a right drag can
        // move it.
        const Point p = point_of(cell);
        move({p.x - drag, p.y});
        button(MouseButton::Right, true);
        move(p);
        button(MouseButton::Right, false);
        EXPECT_EQ(given().size(), sends ? 1u : 0u);
        EXPECT_FALSE(app->panning);
    }
}

TEST_F(Input, RightClickOrdersByModifierAndFerry) {
    const sim::Pos cell{8, 8};
    const std::uint32_t id = soldier({5, 5});
    app->scene->map.selected = {id};
    const std::uint8_t p = app->local;
    struct Case {
        std::string name;
        bool alt, ctrl, shift;
        sim::Command command;
        feedback::Kind mark;
    };
    // Alt sets the last field of Send, Shift queues and Ctrl sets a waypoint. The last row holds
    // Ctrl and Shift together and expects the waypoint to win.
    const std::vector<Case> table{
        {"send", false, false, false, sim::command::Send{p, {id}, cell, false}, feedback::Kind::Go},
        {"forced send", true, false, false, sim::command::Send{p, {id}, cell, true}, feedback::Kind::Go},
        {"queue", false, false, true, sim::command::Queue{p, {id}, {}, cell}, feedback::Kind::Waypoint},
        {"waypoint", false, true, false, sim::command::Waypoint{p, {id}, {}, cell}, feedback::Kind::Waypoint},
        {"waypoint over queue", false, true, true, sim::command::Waypoint{p, {id}, {}, cell},
         feedback::Kind::Waypoint},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        world().commands.clear();
        // The modifiers stay in force until the next such event, so every case sends all three,
        // including those that are off.
        event(event::Modifiers{c.alt, c.ctrl, c.shift});
        right_click_at(cell);
        EXPECT_EQ(given(), (std::vector<sim::Command>{c.command}));
        // One entry after each round means that a new order replaces the former mark and does not
        // add to it.
        ASSERT_EQ(app->marks.entries.size(), 1u);
        EXPECT_EQ(app->marks.entries[0].cell, cell);
        EXPECT_EQ(app->marks.entries[0].kind, c.mark);
    }

    // The vehicle nearest to the cell decides: a cart there sends as before, a ferry takes the units aboard.
    event(event::Modifiers{});
    // Seen from the clicked cell (8, 8), the cart is one cell away and the ferry two, so the cart
    // is the nearest and the click stays a plain send.
    const std::uint32_t cart = vehicle(5, {9, 8});
    const std::uint32_t ferry = vehicle(2, {10, 8});
    world().commands.clear();
    right_click_at(cell);
    EXPECT_EQ(given(), (std::vector<sim::Command>{sim::command::Send{p, {id}, cell, false}}));
    // With the cart moved to (14, 14), the ferry two cells away is the nearest, and the same click
    // becomes a boarding order. The ASSERT confirms that the vehicle moved was really the cart.
    world().vehicles.front().pos = {14, 14};
    ASSERT_EQ(world().vehicles.front().id, cart);
    world().commands.clear();
    right_click_at(cell);
    EXPECT_EQ(given(), (std::vector<sim::Command>{sim::command::Board{p, {id}, ferry}}));
    EXPECT_EQ(app->marks.entries.at(0).kind, feedback::Kind::Board);
}

TEST_F(Input, RightClickWithNothingToSendGivesNothing) {
    vehicle(2, {8, 8});
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift);
        event(event::Modifiers{false, false, shift});
        // Nothing marked: the ferry alone boards nobody and nothing is sent.
        right_click_at({8, 8});
        EXPECT_TRUE(given().empty());
        EXPECT_TRUE(app->marks.empty());
    }
    // A right click off the map sends nothing.
    app->scene->map.selected = {soldier({5, 5})};
    move({-5000, -5000});
    EXPECT_FALSE(app->send_selected());
    EXPECT_TRUE(given().empty());
}

TEST_F(Input, SpacePausesAndPageDownLoadsTheNextMap) {
    // The press toggles the pause and the release leaves it alone; otherwise one stroke of the key
    // would pause and resume at once.
    press(NamedKey::Space);
    EXPECT_TRUE(app->paused);
    press(NamedKey::Space, false);
    EXPECT_TRUE(app->paused);
    press(NamedKey::Space);
    EXPECT_FALSE(app->paused);

    // From the 16 x 16 map to the one without players, back, back to the 64 x 64 map, and round to the last.
    struct Step {
        NamedKey key;
        std::size_t index;
        std::uint32_t size;
    };
    // The index runs 1, 2, 1, 0 and then 3: going up from the first map wraps round to the last.
    // The sizes tell the 64 x 64 map at index 0 from the others.
    for (const Step step : {Step{NamedKey::PageDown, 2, 16}, Step{NamedKey::PageUp, 1, 16},
                            Step{NamedKey::PageUp, 0, 64}, Step{NamedKey::PageUp, 3, 16}}) {
        press(step.key);
        EXPECT_EQ(app->map_index, step.index);
        ASSERT_TRUE(app->scene);
        EXPECT_EQ(app->scene->map.size, step.size);
        EXPECT_EQ(app->scene->map.world.tick, 0u) << "a new game";
    }
}

TEST_F(Input, SpaceInAScriptedGameIsTheScriptsEvent) {
    Args args;
    args.mute = true;
    // The argument of emplace is evaluated before the old value is destroyed. Without the reset,
    // the second app would be started while the first is still alive.
    app.reset();
    app.emplace(started(args, 3));
    ASSERT_TRUE(world().script);
    // With a script in the world the key is handed on as event 7 of the local player, and the
    // pause stays off.
    press(NamedKey::Space);
    EXPECT_FALSE(app->paused);
    EXPECT_EQ(given(), (std::vector<sim::Command>{sim::command::ScriptEvent{app->local, 7, {}}}));
}

TEST_F(Input, PageKeysWithoutMapsDoNothing) {
    // With an empty list there is no map to step to, so both keys must leave the index and the
    // running scene as they are.
    app->maps.clear();
    press(NamedKey::PageDown);
    press(NamedKey::PageUp);
    EXPECT_EQ(app->map_index, MAP16);
    EXPECT_TRUE(app->scene);
}

TEST_F(Input, ScrollKeysFollowPressAndRelease) {
    // The flag is an index into app->scroll: 0 left, 1 right, 2 up, 3 down. Arrows and letters
    // share the flags, and a capital letter counts like the small one.
    struct Case {
        std::variant<NamedKey, char> key;
        std::size_t flag;
    };
    for (const Case c : {Case{NamedKey::ArrowLeft, 0}, Case{NamedKey::ArrowRight, 1},
                         Case{NamedKey::ArrowUp, 2}, Case{NamedKey::ArrowDown, 3}, Case{'a', 0}, Case{'d', 1},
                         Case{'w', 2}, Case{'s', 3}, Case{'A', 0}}) {
        // The visit picks the press overload that fits the key, the one for named keys or the one
        // for characters.
        const auto hit = [&](bool pressed) { std::visit([&](auto k) { press(k, pressed); }, c.key); };
        hit(true);
        EXPECT_TRUE(app->scroll[c.flag]) << c.flag;
        hit(false);
        EXPECT_FALSE(app->scroll[c.flag]) << c.flag;
    }
    // Ctrl+S saves and never starts scrolling.
    event(event::Modifiers{false, true, false});
    press('s');
    EXPECT_FALSE(app->scroll[3]);
}

TEST_F(Input, ViewAndSoundKeys) {
    const float zoom = app->camera.zoom;
    // One step multiplies the zoom by 1.25 and the opposite step divides by it, so plus and minus
    // cancel out. The equals key does the same as plus and leaves the view enlarged for the check
    // of the title.
    press('+');
    EXPECT_FLOAT_EQ(app->camera.zoom, zoom * 1.25f);
    press('-');
    EXPECT_FLOAT_EQ(app->camera.zoom, zoom);
    press('=');
    EXPECT_FLOAT_EQ(app->camera.zoom, zoom * 1.25f);
    EXPECT_NE(loop.window->title().find("Zoom 1.25"), std::string::npos) << loop.window->title();

    // The key switches the height of the terrain between 0 and HEIGHT_PX, so the second press
    // restores it.
    press('h');
    EXPECT_EQ(app->camera.height_px, 0.0f);
    press('h');
    EXPECT_EQ(app->camera.height_px, HEIGHT_PX);

    const bool fog = app->scene->map.fog;
    // The view is first put on player 3, so that the check below can see the fog key bring it back
    // to the local player.
    app->scene->map.view_player = 3;
    press('f');
    EXPECT_EQ(app->scene->map.fog, !fog);
    EXPECT_EQ(app->scene->map.view_player, app->local);

    // The switch is held in the options and again in the camera, and both have to follow the key.
    press('e');
    EXPECT_FALSE(app->options.edge_scroll);
    EXPECT_FALSE(app->camera.edge);
    press('e', false);
    EXPECT_FALSE(app->options.edge_scroll) << "released keys change nothing";
    // Reads the configuration back from its file, which shows that the key saved the option and
    // did not only change it in memory.
    EXPECT_EQ(config::load(*config::path()).int_value("BorderScroll"), 0);

    // Effects and music are switched separately: n leaves the music on, and m does not bring the
    // effects back. The capital N works as n does.
    press('n');
    EXPECT_FALSE(app->audio_settings.sfx);
    EXPECT_TRUE(app->audio_settings.music);
    press('m');
    EXPECT_FALSE(app->audio_settings.music);
    press('N');
    EXPECT_TRUE(app->audio_settings.sfx);
}

TEST_F(Input, GroupKeysAssignAndSelect) {
    const std::uint32_t a = soldier({5, 5});
    const std::uint32_t b = soldier({6, 5});
    app->scene->map.selected = {a, b};
    event(event::Modifiers{false, true, false});
    // Commands number the groups from 1 to 10, with the 0 key standing for the tenth.
    press('3');
    press('0');
    EXPECT_EQ(given(), (std::vector<sim::Command>{sim::command::AssignGroup{app->local, 3, {a, b}},
                                                  sim::command::AssignGroup{app->local, 10, {a, b}}}));

    event(event::Modifiers{});
    // The members are written directly instead of waiting for the queued commands to be carried
    // out. The array counts from 0, so key 3 reads groups[2] and key 0 reads groups[9]; different
    // members show which group was taken.
    auto& groups = world().players[app->local].groups;
    groups[2].members = {b};
    groups[9].members = {a};
    press('3');
    EXPECT_EQ(app->scene->map.selected, Ids{b});
    press('0');
    EXPECT_EQ(app->scene->map.selected, Ids{a});
    press('5');
    EXPECT_EQ(app->scene->map.selected, Ids{a}) << "an empty group changes nothing";
}

TEST_F(Input, PlacingUnderThePointerSaysWhatHappened) {
    const std::string name = "BUILDING_WOODCUTTER";
    const auto kind = static_cast<std::uint8_t>(app->scene->map.building_kind(name).value());
    // A cell the world accepts and one it refuses.
    std::optional<sim::Pos> good, bad;
    for (std::uint16_t y = 1; y < 15; ++y)
        for (std::uint16_t x = 1; x < 15; ++x) {
            // Both branches are lvalues, so slot refers to good or bad itself. Only an empty one
            // is filled, which keeps the first cell of each sort in row order.
            auto& slot = world().check_place(app->local, kind, x, y) ? good : bad;
            if (!slot) slot = sim::Pos{x, y};
        }
    ASSERT_TRUE(good && bad);

    // place takes only the name; the cell comes from the pointer, so it has to be moved there
    // beforehand.
    move(point_of(*bad));
    EXPECT_FALSE(app->place(name));
    ASSERT_EQ(lines.size(), 1u);
    // A refusal returns false, queues no command and prints one line with the reason given by
    // check_place.
    EXPECT_EQ(lines[0], fmt::format("{} at ({}, {}): {}\n", name, bad->x, bad->y,
                                    world().check_place(app->local, kind, bad->x, bad->y).error()));
    EXPECT_TRUE(given().empty());

    move(point_of(*good));
    EXPECT_TRUE(app->place(name));
    EXPECT_EQ(lines.at(1), fmt::format("{} at ({}, {})\n", name, good->x, good->y));
    EXPECT_EQ(given(), (std::vector<sim::Command>{sim::command::PlaceBuilding{app->local, kind, *good}}));

    EXPECT_FALSE(app->place("BUILDING_NONE")) << "an unknown type";
    move({-5000, -5000});
    EXPECT_FALSE(app->place(name)) << "off the map";
    // Neither an unknown type nor a pointer off the map prints anything, so the two lines from the
    // placements above remain the only ones.
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(Input, OptionsSetCameraAndRebuildForHd) {
    Options next = app->options;
    next.scroll_speed = 1;
    next.edge_scroll = false;
    app->scene->map.selected = {soldier({5, 5})};
    app->scene->map.fog = false;
    // Switching the graphics forces a new scene, while speed and edge scrolling only concern the
    // camera. All of them go through a single set_options call.
    next.hd = !app->options.hd;
    app->set_options(next);
    // Scroll speed 1 in the options becomes a camera speed of 2.
    EXPECT_FLOAT_EQ(app->camera.speed, 2.0f);
    EXPECT_FALSE(app->camera.edge);
    EXPECT_EQ(app->options, next);
    ASSERT_TRUE(app->scene);
    EXPECT_EQ(app->scene->map.selected.size(), 1u) << "the new scene keeps the selection";
    EXPECT_FALSE(app->scene->map.fog);
    // The text after << is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(Input, ANewResolutionAsksForItsWindowSize) {
    using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    Options next = app->options;
    next.resolution = 1;
    app->set_options(next);
    app->set_options(next);
    EXPECT_EQ(loop.window->requested_sizes, (Sizes{{1024, 768}})) << "the same index asks only once";
    // Index 1 asks for 1024 x 768 and index 2 for 1280 x 1024. Clearing the resolution asks for
    // nothing, so the list ends with two entries.
    next.resolution = 2;
    app->set_options(next);
    next.resolution = std::nullopt;
    app->set_options(next);
    EXPECT_EQ(loop.window->requested_sizes, (Sizes{{1024, 768}, {1280, 1024}}));
}

TEST_F(Input, FailedHdRebuildTurnsTheSwitchBack) {
    // A data folder without game data: the graphics cannot be built anew from it.
    const testkit::TempDir empty;
    testkit::DataFolderBuilder{}.write(empty.path());
    auto broken = assets::Installation::open_with_hd(empty.path(), assets::HdSource::off());
    ASSERT_TRUE(broken) << broken.error().to_string();
    // The running scene is already built, so the exchanged installation only shows when
    // set_options tries to build the graphics again.
    app->installation = std::move(*broken);

    const bool was = app->options.hd;
    // The address is kept to tell the old scene from a new one with the same content.
    const auto* before = &app->scene->map;
    Options next = app->options;
    next.hd = !was;
    app->set_options(next);
    // The switch lives in the app's options, in the renderer's own flag and in the saved
    // configuration. After the failure all three must agree on the old value, or the next start
    // would differ from what is drawn.
    EXPECT_EQ(app->options.hd, was);
    EXPECT_EQ(render::scene::hd_enabled(), was);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Grafik: ")) << lines[0];
    EXPECT_EQ(config::load(*config::path()).int_value("TextureQuality"), was ? 1 : 0)
        << "saved again as drawn";
    ASSERT_TRUE(app->scene);
    EXPECT_EQ(&app->scene->map, before) << "the old scene stays";
}

// The window's pointer shows the shape of what the pointer does; it is set only when the shape changes,
// and the images are handed over again when the graphics switch.
TEST_F(Input, TheWindowPointerFollowsWhatThePointerDoes) {
    using cursor::Shape;
    test::FakeWindow& w = *loop.window;
    const sim::Pos own{8, 8}, enemy{11, 11};
    // The shape depends on whose land lies under the pointer, so one cell is given to the local
    // player and one to the next player.
    world().territory[world().grid.index(own)] = app->local;
    world().territory[world().grid.index(enemy)] = static_cast<std::uint8_t>(app->local + 1);
    move(point_of(own));
    ASSERT_FALSE(app->over_ui()) << "the cells lie off the interface";
    // The fake window logs two things: cursor_sets counts the handovers of images, cursors lists
    // each shape that was set.
    EXPECT_EQ(w.cursor_sets.size(), 1u) << "the images go to the window once";
    EXPECT_EQ(w.cursors, std::vector<Shape>{Shape::Normal});
    move({point_of(own).x + 1, point_of(own).y});
    EXPECT_EQ(w.cursors.size(), 1u) << "the same shape is not set again";

    app->scene->map.selected = {soldier(own)};
    struct Case {
        std::function<void()> act;
        Shape shape;
    };
    // The cases build on each other and must keep their order: each starts from the pointer,
    // modifiers, buttons and interface state left by the one before. Alt, for instance, turns
    // Attack into Walk while the pointer rests on the enemy cell.
    const Case table[] = {
        {[&] { move(point_of(own)); }, Shape::Walk},
        {[&] { move(point_of(enemy)); }, Shape::Attack},
        {[&] { event(event::Modifiers{.alt = true}); }, Shape::Walk},
        {[&] { event(event::Modifiers{}); }, Shape::Attack},
        {[&] {
             button(MouseButton::Right, true);
             move({point_of(enemy).x + 3, point_of(enemy).y});
         },
         Shape::Move},
        {[&] {
             button(MouseButton::Right, false);
             app->hud->ui.placing = ui::Placing{1, "BUILDING_WOODCUTTER"};
             move(point_of(own));
         },
         Shape::Build},
        {[&] {
             app->hud->ui.placing.reset();
             app->hud->ui.work_area_mode = true;
             move(point_of(own));
         },
         Shape::WorkArea},
        {[&] {
             app->hud->ui.work_area_mode = false;
             move({4, 4});
         },
         Shape::Normal},
    };
    ASSERT_TRUE(app->hud);
    for (std::size_t k = 0; k < std::size(table); ++k) {
        table[k].act();
        EXPECT_EQ(w.cursors.back(), table[k].shape) << "case " << k;
    }
    ASSERT_TRUE(app->over_ui()) << "the top left corner is the interface's";

    Options next = app->options;
    next.hd = !next.hd;
    // Normal is already showing at this point, so another move to (4, 4) would usually set
    // nothing. The one extra entry comes from the exchanged images.
    const std::size_t shown = w.cursors.size();
    app->set_options(next);
    EXPECT_EQ(w.cursor_sets.size(), 2u);
    move({4, 4});
    EXPECT_EQ(w.cursors.size(), shown + 1) << "the new images are shown at once";
}

TEST(ScriptView, CountsTheSelectionAndTheViewRectangle) {
    render::scene::MapScene map;
    map.world = testkit::sim_world(16, 2);
    const auto add = [&](std::uint8_t kind, std::uint8_t player) {
        return map.world.add_vesker(kind, player, 2, 2);
    };
    // Of the selected units, a and c are of kind 7 and b of kind 5, all belonging to player 0; the
    // foreign one belongs to player 1. This gives the expected pairs {7, 2} and {5, 1}.
    const std::uint32_t a = add(7, 0), b = add(5, 0), c = add(7, 0), foreign = add(7, 1);
    add(5, 0);  // not selected
    map.selected = {c, foreign, a, b};
    sim::Vehicle cart;
    cart.id = map.world.new_id();
    cart.kind = 5;
    map.world.vehicles.push_back(cart);
    sim::Building own, other;
    own.id = map.world.new_id();
    own.kind = 9;
    other.id = map.world.new_id();
    other.kind = 11;
    other.player = 1;
    map.world.buildings = {own, other};

    CameraController camera;
    camera.center = {1200, 600};
    camera.size = {800, 600};
    camera.zoom = 1;
    // No vehicle has the id 999; it must be skipped and not counted.
    const Ids vehicles{cart.id, 999};
    const auto view = App::script_view(map, vehicles, std::nullopt, camera, 0);
    EXPECT_EQ(view.veskers, (std::vector<std::pair<std::uint8_t, std::uint32_t>>{{7, 2}, {5, 1}}));
    EXPECT_EQ(view.vehicles, (std::vector<std::pair<std::uint8_t, std::uint32_t>>{{5, 1}}));
    EXPECT_EQ(view.building, std::nullopt);
    // The zoom is given in tenths as a whole number, so 1 becomes 10.
    EXPECT_EQ(view.zoom, 10);
    EXPECT_EQ(view.view, (std::tuple{45, 25, 105, 75}));

    EXPECT_EQ(App::script_view(map, {}, own.id, camera, 0).building, 9);
    EXPECT_EQ(App::script_view(map, {}, other.id, camera, 0).building, std::nullopt) << "not the player's";

    // A float holds 1.25 exactly, so ten times that is a true tie at 12.5; rounding to the even
    // number would give 12.
    camera.zoom = 1.25f;
    EXPECT_EQ(App::script_view(map, {}, std::nullopt, camera, 0).zoom, 13) << "12.5 rounds away from zero";
    // The same ids seen by player 1 give an empty list, because vehicles are counted only for
    // their owner.
    EXPECT_TRUE(App::script_view(map, vehicles, std::nullopt, camera, 1).vehicles.empty());
}

}  // namespace
}  // namespace qx::game
