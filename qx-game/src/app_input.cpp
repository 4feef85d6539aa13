// The map input of a running game: mouse buttons (offered to the interface first), the rubber band, the
// right click's orders, the keys and the text fields, and the options and script view the input changes or
// reads.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "qx/codec/strings.hpp"
#include "qx/game/app.hpp"
#include "qx/render/frames.hpp"
#include "qx/ui/army.hpp"
#include "qx/ui/cargo.hpp"
#include "qx/ui/units.hpp"

namespace qx::game {

namespace scene = render::scene;

namespace {

// A press that moves more than this far (x and y distances added) draws a rubber band.
constexpr float BAND_START = 8;
// Vehicles a right click boards or a click selects lie within this distance of the cell.
constexpr std::uint32_t VEHICLE_PICK = 2;
// Only a vehicle of this kind takes units aboard in send_selected; a right click near another kind
// goes on to the ordinary move and waypoint orders.
constexpr std::uint8_t FERRY_KIND = 2;
// The two factors multiply to 1 (1.25 * 0.8), so a step in followed by a step out leads back to
// the same zoom. Change one only together with the other.
constexpr float ZOOM_IN = 1.25f;
constexpr float ZOOM_OUT = 0.8f;
// The script event of the Space key.
constexpr std::uint8_t SPACE_EVENT = 7;
// A double click: the same unit within this time and distance (x and y added).
constexpr std::chrono::milliseconds DOUBLE_CLICK{450};
// The limit itself still counts: a second click 7 across and 5 down from the first is a double
// click, 7 and 6 is not.
constexpr float DOUBLE_CLICK_REACH = 12;

// The text less its last UTF-8 character.
void drop_last(std::string& text) {
    // Continuation bytes have the form 10xxxxxx and go first; the line after the loop then takes
    // the lead byte. For "ü" (C3 BC) the loop removes BC and the last step C3. A plain ASCII
    // letter skips the loop, and an empty text stays empty.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty()) text.pop_back();
}

// The character a key stands for: a single character of its text (or of the key itself when it types
// none, as on release), A to Z lowered; 0 for any other key.
char key_char(const KeyEvent& e) {
    if (e.key != NamedKey::Character) return 0;
    // Sizes are in bytes, so a letter that takes several bytes in UTF-8 yields 0 and triggers no
    // shortcut.
    const std::string& s = e.text && e.text->size() == 1 ? *e.text : e.character;
    if (s.size() != 1) return 0;
    const char c = s[0];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// ---- mouse ----

void App::mouse_button(MouseButton button, bool pressed) {
    // Read before left_click can end either mode, so the click that places a building does not
    // also start a rubber band.
    const bool choosing = hud && (hud->ui.placing || hud->ui.work_area_mode);
    switch (button) {
        case MouseButton::Left:
            if (pressed) {
                // The press is kept only if it began on the open map with no mode waiting for a
                // cell. It is settled before left_click, since the click may change what the
                // interface covers.
                press = pointer && !over_ui() && !choosing ? pointer : std::nullopt;
                left_click();
                return;
            }
            if (hud) hud->ui.dragging.reset();
            // The exchange forgets the press whether or not a band comes of it, so the next
            // release cannot reuse it. The limit is strict: 5 across and 3 down remains a click, 5
            // and 4 is a band. The click's own selection was already made on the press, and the
            // band's result replaces it.
            if (const auto from = std::exchange(press, std::nullopt);
                from && pointer &&
                std::abs(pointer->x - from->x) + std::abs(pointer->y - from->y) > BAND_START)
                select_rect(from->x, from->y, pointer->x, pointer->y, true);
            return;
        case MouseButton::Right:
        case MouseButton::Middle:
            if (pressed) {
                panning = true;
                // Cleared on the press, so that on release it tells whether this hold dragged the
                // map. A right release after a drag gives no order, and a middle release never
                // does.
                dragged = false;
                return;
            }
            panning = false;
            if (button == MouseButton::Middle || dragged) return;
            // Here the right click sets the area and the mode stays on, so another right click can
            // move it; a left click on the map or Escape ends it. With no building selected, or
            // over the interface, the click falls through and cancels the mode.
            if (hud && hud->ui.work_area_mode && hud->ui.selected_building && !over_ui()) {
                place_area(*hud->ui.selected_building);
                return;
            }
            // While a mode is choosing a cell, the right click only cancels it. Otherwise orders
            // come first, and the reset below runs only when send_selected had nothing to order.
            if (!choosing && send_selected()) return;
            if (hud) {
                hud->ui.placing.reset();
                hud->ui.work_area_mode = false;
            }
            update_preview();
            return;
        default:
            return;
    }
}

bool App::over_ui() const {
    if (!pointer || !scene || !hud) return false;
    const Point p = hud_point(*pointer);
    return hud->ui.wants(scene->map.world.grid.size, p.x, p.y);
}

// A click takes exactly one branch. The interface is asked first; if it returns no action, an
// armed mode uses up the click in the order spell, patrol, trade target, work area, building to
// place, and only with none armed does the click select something. Moving a branch changes which
// mode wins when two are set.
void App::left_click() {
    if (!pointer || !scene || !hud) return;
    ui::Ui& face = hud->ui;
    // The interface works on its own copies of the options, sound settings and time, so they are
    // refreshed before click reads them.
    face.options = options;
    face.audio = audio_settings;
    face.now = std::chrono::duration<double>(now().time_since_epoch()).count();
    const Point p = hud_point(*pointer);
    std::optional<ui::Action> action = face.click(scene->map.world.grid.size, p.x, p.y);
    // Taking the sound out of the interface makes it play once; it is dropped even when there is
    // no audio.
    if (const auto sound = std::exchange(face.pending_sound, std::nullopt); sound && audio)
        audio->play_named(*sound);
    if (action) {
        ui_action(std::move(*action));
    } else if (face.army_mode) {
        cast_at_pointer(face.army_mode_kind);
    } else if (face.army_pick) {
        patrol_to_pointer();
    } else if (face.selected_building && face.trade_latch) {
        trade_target_at_pointer(*face.selected_building);
    } else if (face.selected_building && face.work_area_mode) {
        face.work_area_mode = false;
    } else if (face.placing) {
        // A refused place leaves the building armed, so the player can try another cell. The name
        // is passed as a view, so placing is reset only after place has returned.
        if (place(face.placing->second) && hud) hud->ui.placing.reset();
    } else if (const auto cell = pick()) {
        const sim::World& world = scene->map.world;
        // A unit goes before a building or vehicle at the same cell.
        if (const auto unit = ui::units::specialist_at(scene->map, local, cell->x, cell->y)) {
            const Instant t = now();
            std::vector<std::uint32_t> chosen{*unit};
            // Same unit, time and distance must all fit. A double click then forgets the first
            // click, so a third quick click counts as a first one again instead of repeating the
            // wide selection.
            const bool twice = last_click && last_click->unit == *unit &&
                               t - last_click->at <= DOUBLE_CLICK &&
                               std::abs(last_click->x - pointer->x) + std::abs(last_click->y - pointer->y) <=
                                   DOUBLE_CLICK_REACH;
            if (twice) {
                last_click.reset();
                const auto [hw, hh] = half_view();
                const float s = ui_scale(camera.size.y);
                const float right = camera.center.x + hw;
                // The searched area is the visible part of the map less a strip of 210 * s pixels
                // on the left, turned into map units by the zoom: with s = 1 and zoom 2 the edge
                // moves in by 105. The min keeps left from passing right in a narrow window. If
                // the search returns nothing, the clicked unit alone stays chosen.
                const float left = std::min(camera.center.x - hw + 210 * s / camera.zoom, right);
                if (auto soldiers = ui::units::soldiers_in_view(
                        scene->map, local, *unit, {left, camera.center.y - hh, right, camera.center.y + hh},
                        camera.height_px))
                    chosen = std::move(*soldiers);
            } else {
                last_click = LastClick{t, pointer->x, pointer->y, *unit};
            }
            scene->map.selected = std::move(chosen);
            face.select(std::nullopt);
            update_marks();
            return;
        }
        const sim::Building* b = world.building_at(cell->x, cell->y);
        // A building of another player is not selected; the click then still looks for one of the
        // player's vehicles nearby and otherwise clears the selection.
        if (b != nullptr && b->player == local)
            face.select(b->id);
        else if (const auto v = ui::cargo::vehicle_at(world, local, cell->x, cell->y, VEHICLE_PICK))
            face.select_vehicle(*v);
        else
            face.select(std::nullopt);
        // A click elsewhere breaks the pair, so unit, building, unit in quick succession is no
        // double click.
        last_click.reset();
        scene->map.selected.clear();
        update_marks();
    } else {
        face.select(std::nullopt);
        last_click.reset();
        scene->map.selected.clear();
        update_marks();
    }
    update_preview();
}

// The mode ends before anything is checked, so a click off the map or out of reach of every marked
// priest also disarms the spell. Called from left_click, which has made sure that hud is set.
void App::cast_at_pointer(std::uint8_t spell) {
    ui::Ui& face = hud->ui;
    face.army_mode = false;
    const auto cell = pick();
    if (!cell) return;
    // Of the marked priests, the nearest in range casts; with none the click does nothing.
    const auto priest = ui::army::caster(scene->map, local, scene->map.selected, spell, cell->x, cell->y);
    if (!priest) return;
    marks.add(*cell, feedback::Kind::Spell);
    submit(sim::command::CastSpell{.player = local, .priest = *priest, .spell = spell, .at = *cell});
}

void App::patrol_to_pointer() {
    hud->ui.army_pick = false;
    const auto cell = pick();
    if (!cell) return;
    auto waypoint = ui::units::waypoint_marked(scene->map, local, cell->x, cell->y, {});
    if (!waypoint) return;
    marks.add(*cell, feedback::Kind::Waypoint);
    // The units stop what they do first, so the patrol starts from where they stand.
    submit(sim::command::Hold{.player = local, .veskers = waypoint->veskers});
    // Hold was given a copy of the unit list, and only now is the waypoint moved from. In the
    // other order Hold would get a list already emptied.
    submit(std::move(*waypoint));
}

// The latch is released first, so a click on a spot that is no valid target ends the choice and
// leaves the old target in force.
void App::trade_target_at_pointer(std::uint32_t building) {
    hud->ui.trade_latch = false;
    const auto cell = pick();
    if (!cell) return;
    const sim::World& world = scene->map.world;
    // Goods go to another player only by exchange: the target is one of the player's own trading places.
    const sim::Building* target = world.building_at(cell->x, cell->y);
    if (target == nullptr || target->player != local || !world.is_trading(target->id)) return;
    submit(sim::command::SetTradeTarget{.player = local, .building = building, .target = target->id});
}

// A returned cell also means that scene is set. Callers such as place, place_area and
// send_selected rely on this and use scene without testing it themselves.
std::optional<sim::Pos> App::pick() const {
    if (!scene || !pointer) return std::nullopt;
    return pick_at(camera, scene->map.world.grid, pointer->x, pointer->y);
}

// True means that the order was submitted; left_click keeps the building armed on false.
bool App::place(std::string_view name) {
    const auto cell = pick();
    if (!cell) return false;
    const auto kind = scene->map.building_kind(name);
    // The command carries the kind in one byte; without this test kind 256 would be cast to 0 and
    // order a different building.
    if (!kind || *kind > 255) return false;
    sim::World& world = scene->map.world;
    const auto k = static_cast<std::uint8_t>(*kind);
    const auto checked = world.check_place(local, k, cell->x, cell->y);
    if (!checked) {
        print(fmt::format("{} at ({}, {}): {}", name, cell->x, cell->y, checked.error()));
        return false;
    }
    print(fmt::format("{} at ({}, {})", name, cell->x, cell->y));
    submit(sim::command::PlaceBuilding{.player = local, .kind = k, .pos = *cell});
    return true;
}

// When work_area_target finds no centre for the cell, nothing is submitted and the area stays as
// it was.
void App::place_area(std::uint32_t building) {
    const auto cell = pick();
    if (!cell) return;
    sim::World& world = scene->map.world;
    if (const auto centre = world.work_area_target(building, cell->x, cell->y))
        submit(sim::command::SetWorkArea{.player = local, .building = building, .center = *centre});
}

void App::select_rect(float x0, float y0, float x1, float y1, bool /*final*/) {
    // The band itself is drawn by the interface from the press and the pointer.
    if (hud && hud->ui.selected_building) hud->ui.select(std::nullopt);
    if (!scene) return;
    const auto world_point = [&](float x, float y) {
        // Reverses the camera: the distance from the window's middle, divided by the zoom, is
        // added to the centre. With a width of 800, zoom 2 and centre 1000, window x 600 becomes
        // 1000 + 200 / 2 = 1100.
        return Vec2{camera.center.x + (x - camera.size.x / 2) / camera.zoom,
                    camera.center.y + (y - camera.size.y / 2) / camera.zoom};
    };
    const Vec2 a = world_point(x0, y0);
    const Vec2 b = world_point(x1, y1);
    ui::units::RectSelection chosen =
        ui::units::select_in(scene->map, local, {a.x, a.y, b.x, b.y}, camera.height_px);
    // An empty result is applied too, so a band over bare ground clears the vehicles and units
    // chosen before. The comparisons skip the work, above all the upload of the marks, when
    // nothing has changed.
    if (hud && hud->ui.vehicles != chosen.vehicles) hud->ui.select_vehicles(std::move(chosen.vehicles));
    if (scene->map.selected != chosen.veskers) {
        scene->map.selected = std::move(chosen.veskers);
        update_marks();
    }
}

// Changing the selection or the fog in scene->map does not by itself reach the graphics; call this
// afterwards. Without a scene or a surface it does nothing.
void App::update_marks() {
    if (scene && surface) scene->gpu.update(surface->gpu.device(), scene->map);
}

// ---- the right click ----

bool App::send_selected() {
    // The result tells mouse_button whether an order went out; false lets the right click cancel
    // instead. The order of the tests ranks the orders: boarding, then waypoints with Ctrl or
    // Shift, then vehicles, then marked units.
    if (over_ui()) return false;
    const auto cell = pick();
    if (!cell) return false;
    sim::World& world = scene->map.world;
    const std::vector<std::uint32_t>& marked = scene->map.selected;
    const std::vector<std::uint32_t> vehicles = hud ? hud->ui.vehicles : std::vector<std::uint32_t>{};

    // Boarding: the units to the nearest ferry at the cell.
    if (const auto id = ui::cargo::vehicle_at(world, local, cell->x, cell->y, VEHICLE_PICK)) {
        const auto ferry = std::ranges::find(world.vehicles, *id, &sim::Vehicle::id);
        if (ferry->kind == FERRY_KIND) {
            std::vector<std::uint32_t> units = marked;
            // A ferry that is itself selected cannot board itself. If it was the only thing
            // selected, the list stays empty and the click goes on as an ordinary order to the
            // ferry.
            for (const std::uint32_t v : vehicles)
                if (v != *id) units.push_back(v);
            if (!units.empty()) {
                submit(sim::command::Board{.player = local, .units = std::move(units), .ferry = *id});
                marks.add(*cell, feedback::Kind::Board);
                return true;
            }
        }
    }
    if (ctrl || shift) {
        auto waypoint = ui::units::waypoint_marked(scene->map, local, cell->x, cell->y, vehicles);
        if (!waypoint) return false;
        // Ctrl submits the waypoint as it is and wins when both keys are held; Shift alone repacks
        // the same units and target as a Queue command.
        if (ctrl)
            submit(std::move(*waypoint));
        else
            submit(sim::command::Queue{.player = local,
                                       .veskers = std::move(waypoint->veskers),
                                       .vehicles = std::move(waypoint->vehicles),
                                       .to = waypoint->to});
        marks.add(*cell, feedback::Kind::Waypoint);
        return true;
    }
    // With vehicles selected, a plain right click moves them alone; units marked at the same time
    // get no order from it.
    if (!vehicles.empty()) {
        submit(sim::command::SendVehicles{.player = local, .vehicles = vehicles, .to = *cell, .force = alt});
        marks.add(*cell, feedback::Kind::Go);
        return true;
    }
    auto send = ui::units::send_marked(scene->map, local, cell->x, cell->y, alt);
    if (!send) return false;
    submit(std::move(*send));
    marks.add(*cell, feedback::Kind::Go);
    return true;
}

// ---- options ----

void App::set_options(const Options& next) {
    // The old values are needed twice below: to see what really changed, and to put hd back if the
    // rebuild fails.
    const auto before = options;
    options = next;
    save_settings();

    if (const auto index = options.resolution; index && surface && before.resolution != index) {
        const auto [w, h] = resolution_size(*index);
        surface->window->request_inner_size(w, h);
    }
    camera.edge = options.edge_scroll;
    const float s = std::clamp(options.scroll_speed, 0.0f, 1.0f);
    // Maps the slider to a factor that doubles with each half of its range: 0 gives 0.5, 0.5 gives
    // 1 and 1 gives 2. The clamp keeps values from outside the range within these bounds.
    camera.speed = std::exp2(2 * s - 1);
    if (scene) scene->gpu.terrain.set_blend(options.filter);

    // All that follows is the costly rebuild, needed only when hd has changed; the settings above
    // are already in effect.
    if (options.hd == before.hd) return;
    scene::set_hd(options.hd);
    update_cursor(true);
    if (!surface || !scene) return;
    // The graphics are built anew from a copy of the running world; on failure the switch goes back, so
    // the option shows what is drawn.
    const auto revert = [&](std::string_view what) {
        print(fmt::format("Grafik: {}", what));
        // Only hd goes back, the other new options stay. The settings are saved again because the
        // failed choice was already written at the start.
        options.hd = before.hd;
        scene::set_hd(before.hd);
        update_cursor(true);
        save_settings();
    };
    // The new scene and its upload are both finished before the running scene is replaced, so a
    // failure in either leaves the old one in place to play on.
    auto rebuilt = scene::MapScene::from_world(installation, scene->map.world.clone());
    if (!rebuilt) return revert(rebuilt.error().to_string());
    const scene::MapScene& old = scene->map;
    // What the player sees and has selected is not taken from the cloned world but copied by hand,
    // so a further view field of MapScene must be added here to survive the switch.
    rebuilt->fog = old.fog;
    rebuilt->view_player = old.view_player;
    rebuilt->colors = old.colors;
    rebuilt->selected = old.selected;
    rebuilt->selected_building = old.selected_building;
    auto gpu = scene::upload(*rebuilt, surface->gpu.device(), render::gpu::Format::Rgba8Unorm);
    if (!gpu) return revert(gpu.error().to_string());
    gpu->terrain.set_blend(options.filter);
    // This destroys the scene that old refers to, so old must not be used from here on.
    scene.emplace(GameScene{std::move(*rebuilt), std::move(*gpu)});
    // A new interface for the new graphics takes over the old one's log, extras and selection.
    if (hud) {
        auto made =
            make_ui(installation, scene->map, local, surface->gpu.device(), render::gpu::Format::Rgba8Unorm);
        if (!made) {
            print(fmt::format("Menü: {}", made.error()));
        } else {
            ui::Ui& fresh = made->ui;
            fresh.log = std::move(hud->ui.log);
            fresh.log_open = hud->ui.log_open;
            fresh.extras = std::move(hud->ui.extras);
            fresh.options = options;
            fresh.audio = audio_settings;
            fresh.select(hud->ui.selected_building);
            if (!hud->ui.vehicles.empty()) fresh.select_vehicles(hud->ui.vehicles);
            // Comes last, because replacing hud destroys the old interface whose log, extras and
            // selection were just read.
            hud.emplace(std::move(*made));
        }
    }
    update_preview();
}

// ---- keys ----

void App::keyboard(const KeyEvent& event) {
    // An open text field takes every key before the shortcuts do, so typing "w" into a save name
    // does not scroll the map. The save name goes before the chat line.
    if (hud) {
        ui::Ui& face = hud->ui;
        // The save name being typed.
        if (face.save_typing) {
            // Releases are swallowed as well, so a key enters its text once and its release does
            // not reach the shortcuts.
            if (!event.pressed) return;
            dirty = true;
            if (event.key == NamedKey::Enter) {
                face.save_typing = false;
                // A name of blanks becomes empty by this; typing then ends without a save.
                face.save_panel.save_name = std::string(codec::trim(face.save_panel.save_name));
                if (!face.save_panel.save_name.empty() && face.save_editable)
                    ui_action(ui::action::SaveGame{face.save_panel.save_name});
            } else if (event.key == NamedKey::Backspace) {
                drop_last(face.save_panel.save_name);
            } else if (event.key == NamedKey::Escape) {
                face.save_typing = false;
            } else if (event.text) {
                face.save_panel.type_text(*event.text);
            }
            return;
        }
        // The chat line.
        if (scene && face.log.chat) {
            if (!event.pressed) return;
            dirty = true;
            if (event.key == NamedKey::Enter) {
                // The exchange closes the chat line before anything is sent. The text it hands out
                // lives only to the end of this statement, hence the copy into a string here.
                const std::string text =
                    std::string(codec::trim(*std::exchange(face.log.chat, std::nullopt)));
                if (!text.empty()) send_chat(face.extras.recipients, text);
            } else if (event.key == NamedKey::Backspace) {
                drop_last(*face.log.chat);
            } else if (event.key == NamedKey::Escape) {
                face.log.chat.reset();
            } else if (event.text) {
                face.log.type_chat(*event.text);
            }
            return;
        }
        // An empty string means an open chat line, nullopt a closed one. Enter in any other case
        // passes on to key, where it has no effect.
        if (scene && event.pressed && event.key == NamedKey::Enter && !ctrl && !shift && !face.tutorial) {
            face.log.chat = std::string();
            face.log_open = true;
            dirty = true;
            return;
        }
    }
    key(event);
}

void App::key(const KeyEvent& event) {
    // Releases matter only to the scrolling keys, which must be told when to stop; the other cases
    // ignore them.
    const bool down = event.pressed;
    switch (event.key) {
        case NamedKey::Space:
            // A network game runs on every peer's clock together: nobody pauses it alone.
            if (!down || net) return;
            // A map with a script gets Space as an event and is not paused by it.
            if (scene && scene->map.world.script)
                submit(sim::command::ScriptEvent{.player = local, .event = SPACE_EVENT, .args = {}});
            else
                paused = !paused;
            return;
        case NamedKey::ArrowLeft:
            // The slots are left, right, up and down, and the letters a, d, w and s below write
            // the same ones. Releasing either key of a pair therefore stops that direction.
            scroll[0] = down;
            return;
        case NamedKey::ArrowRight:
            scroll[1] = down;
            return;
        case NamedKey::ArrowUp:
            scroll[2] = down;
            return;
        case NamedKey::ArrowDown:
            scroll[3] = down;
            return;
        case NamedKey::Escape:
            if (!down || !hud) return;
            // Escape undoes one stage at a time: the first press leaves the mode, the next drops
            // the selected building.
            if (hud->ui.placing || hud->ui.work_area_mode) {
                hud->ui.placing.reset();
                hud->ui.work_area_mode = false;
                update_preview();
            } else if (hud->ui.selected_building) {
                hud->ui.select(std::nullopt);
            }
            return;
        case NamedKey::F7:
            if (down && hud) hud->ui.clock_shown = !hud->ui.clock_shown;
            return;
        case NamedKey::PageDown:
        case NamedKey::PageUp: {
            if (!down || maps.empty() || net) return;
            const std::size_t n = maps.size();
            // Going back is done by adding n - 1, since subtracting 1 from an unsigned 0 would
            // wrap. With 5 maps, PageUp at index 0 gives (0 + 4) % 5 = 4, and PageDown at 4 gives
            // 0. The empty list was ruled out above, as % 0 is undefined.
            const std::size_t step = event.key == NamedKey::PageDown ? 1 : n - 1;
            load_map((map_index % n + step) % n, false);
            return;
        }
        default:
            break;
    }
    const char c = key_char(event);
    switch (c) {
        case 'a':
            scroll[0] = down;
            return;
        case 'd':
            scroll[1] = down;
            return;
        case 'w':
            scroll[2] = down;
            return;
        case 's':
            // Ctrl+S is the quick save; it never starts scrolling.
            scroll[3] = down && !ctrl;
            if (down && ctrl) quick_save();
            return;
        default:
            break;
    }
    if (!down) return;
    switch (c) {
        case '+':
        case '=':
        case '-':
            camera.zoom_at(c == '-' ? ZOOM_OUT : ZOOM_IN, camera.size.x / 2, camera.size.y / 2);
            update_title();
            return;
        case 'e': {
            // The change goes through set_options on a copy, so that it is saved and passed to the
            // camera.
            Options next = options;
            next.edge_scroll = !next.edge_scroll;
            set_options(next);
            return;
        }
        case 'f':
            if (!scene) return;
            scene->map.fog = !scene->map.fog;
            // Set along with the fog, so that the map is shown from the local player's view.
            scene->map.view_player = local;
            update_marks();
            return;
        case 'h':
            camera.height_px = camera.height_px > 0 ? 0 : HEIGHT_PX;
            return;
        case 'n':
        case 'm': {
            audio::Settings next = audio_settings;
            bool& on = c == 'n' ? next.sfx : next.music;
            on = !on;
            set_sound(next);
            return;
        }
        default:
            break;
    }
    if (c >= '0' && c <= '9') {
        // The digits follow the keyboard row: 1 to 9 are groups 1 to 9, and 0 is group 10. With
        // Ctrl the selection is stored in the group, without it the group is selected.
        const std::uint8_t group = c == '0' ? 10 : static_cast<std::uint8_t>(c - '0');
        if (!ctrl) return group_key_select(group);
        if (!scene) return;
        const std::vector<std::uint32_t> vehicles = hud ? hud->ui.vehicles : std::vector<std::uint32_t>{};
        if (auto assign = ui::units::assign_group(scene->map, local, group, vehicles))
            submit(std::move(*assign));
    }
}

void App::group_key_select(std::uint32_t group) {
    // Larger numbers are refused, since the cast below would turn 256 into group 0.
    if (!scene || group > 255) return;
    auto chosen = ui::units::group_selection(scene->map, local, static_cast<std::uint8_t>(group));
    // An empty group leaves the selection alone. Otherwise units and vehicles are both replaced,
    // even if one list is empty, so nothing of the old selection mixes in.
    if (chosen.veskers.empty() && chosen.vehicles.empty()) return;
    scene->map.selected = std::move(chosen.veskers);
    if (hud) hud->ui.select_vehicles(std::move(chosen.vehicles));
    update_marks();
}

void App::send_chat(std::uint32_t recipients, std::string_view text) {
    std::vector<Note> notes;
    if (net) {
        // The host shows its own line at once; a client's comes back from the host like everyone's.
        notes = net->say(recipients, text);
    } else {
        if (!scene) return;
        const sim::World& world = scene->map.world;
        const std::string name = local < names.size() ? names[local] : std::string();
        const std::uint8_t team = local < world.players.size() ? world.players[local].team : 0;
        notes.emplace_back(note::Chat{name, std::string(text), local, team});
    }
    if (!scene || !hud) return;
    // Only chat lines are shown from here; other kinds of note are dropped. The log opens even
    // when no line is left.
    std::erase_if(notes, [](const Note& n) { return !std::holds_alternative<note::Chat>(n); });
    show_notes(notes);
    hud->ui.log_open = true;
}

// ---- the script's view ----

sim::script::ScriptView App::script_view(const scene::MapScene& map, std::span<const std::uint32_t> vehicles,
                                         std::optional<std::uint32_t> building,
                                         const CameraController& camera, std::uint8_t player) {
    const sim::World& world = map.world;
    sim::script::ScriptView out;
    // Counts by kind, kinds in the order they first occur.
    const auto count = [](auto& list, std::uint8_t kind) {
        // A linear search keeps the order of first occurrence, which a sorted map would lose:
        // kinds 3, 1, 3 give (3, 2), (1, 1).
        const auto it = std::ranges::find(list, kind, &std::pair<std::uint8_t, std::uint32_t>::first);
        if (it == list.end())
            list.emplace_back(kind, 1);
        else
            ++it->second;
    };
    // Sorted copies, because binary_search needs order and the selection itself must stay as it
    // is. The loops run over the world, so ids that no longer exist or belong to another player
    // are not counted.
    std::vector<std::uint32_t> marked = map.selected;
    std::ranges::sort(marked);
    for (const sim::Vesker& v : world.veskers)
        if (v.player == player && std::ranges::binary_search(marked, v.id)) count(out.veskers, v.kind);
    std::vector<std::uint32_t> chosen(vehicles.begin(), vehicles.end());
    std::ranges::sort(chosen);
    for (const sim::Vehicle& v : world.vehicles)
        if (v.player == player && std::ranges::binary_search(chosen, v.id)) count(out.vehicles, v.kind);
    // A building that is gone or belongs to another player leaves out.building unset.
    if (building)
        if (const sim::Building* b = world.building(*building); b && b->player == player)
            out.building = b->kind;

    // The zoom is passed in tenths, with halves rounded away from zero: 1.25 gives 13.
    out.zoom = static_cast<std::int32_t>(std::lround(double{camera.zoom} * 10));
    const double z = camera.zoom;
    const double hx = camera.size.x / (2 * z);
    const double hy = camera.size.y / (2 * z);
    const double cx = camera.center.x;
    const double cy = camera.center.y;
    const double top = (cy - hy) / 12;
    const double bottom = (cy + hy) / 12;
    // A row is 12 map units high and a column 24 wide, and each row down shifts the column by a
    // half: x 240 in row 10 is column 10 + 5 = 15.
    const auto column = [](double x, double row) { return x / 24 + row / 2; };
    // Because of that shift the corners of the view lie in different columns. For x from 0 to 960
    // and rows 0 to 40, the left bound is 0 from the top corner and the right bound 40 + 20 = 60
    // from the bottom one.
    const double left = std::min(column(cx - hx, top), column(cx - hx, bottom));
    const double right = std::max(column(cx + hx, top), column(cx + hx, bottom));
    // Left and top are rounded down, right and bottom up, so cells that are only partly in view
    // are included. The order is left, top, right, bottom.
    out.view =
        std::tuple{static_cast<std::int32_t>(std::floor(left)), static_cast<std::int32_t>(std::floor(top)),
                   static_cast<std::int32_t>(std::ceil(right)), static_cast<std::int32_t>(std::ceil(bottom))};
    return out;
}

}  // namespace qx::game
