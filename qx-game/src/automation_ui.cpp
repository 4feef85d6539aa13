// The automation run's interface steps: making the interface, replaying clicks on it and making it ready
// for the picture.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qx/game/automation.hpp"
#include "qx/render/frames.hpp"
#include "qx/ui/cargo.hpp"
#include "qx/ui/units.hpp"

namespace qx::game::automation {

namespace {

constexpr std::uint32_t VEHICLE_REACH = 2;
constexpr std::size_t NEAREST_LISTED = 8;

// A kind past the end of the name table gives "?" instead of an index out of range. The result is
// a view borrowed from the scene's names.
std::string_view building_name(const render::scene::MapScene& scene, std::uint8_t kind) {
    return kind < scene.names.buildings.size() ? std::string_view(scene.names.buildings[kind])
                                               : std::string_view("?");
}

// The interface shows menu A (none when absent) at tab B.
void open_menu(ui::Ui& face, const MenuArg& menu) {
    // A number of 256 or more counts as no menu, since the cast alone would wrap it: 257 would
    // open menu 1.
    face.open_menu =
        menu.a && *menu.a < 256 ? std::optional(static_cast<std::uint8_t>(*menu.a)) : std::nullopt;
    face.page = static_cast<std::size_t>(menu.b);
}

// The building at the cell, else the vehicle there, selected in the interface.
void select_at(Run& run, ui::Ui& face, sim::Pos cell) {
    const sim::World& world = run.scene.world;
    if (const sim::Building* b = world.building_at(cell.x, cell.y)) {
        face.select(b->id);
        return;
    }
    face.select_vehicle(ui::cargo::vehicle_at(world, 0, cell.x, cell.y, VEHICLE_REACH));
}

// Copies the camera's rectangle and centre cell into the interface. It has to run again after a
// camera move and before face.update, which would otherwise work with the former view. The size is
// raised to at least 1 for an empty map.
void view_record(Run& run, ui::Ui& face) {
    const ViewOf view = view_of(run.camera, std::max<std::uint32_t>(run.scene.size, 1));
    face.view_rect = ui::Rect{view.rect.left, view.rect.top, view.rect.right, view.rect.bottom};
    face.cursor_cell = view.centre;
}

// The click in patrol mode: the marked units hold, then walk by way of the clicked cell.
void patrol(Run& run, ui::Ui& face, Point click, float s) {
    // Cleared before the checks, so the mode ends even when the click misses the map or yields no
    // waypoint.
    face.army_pick = false;
    sim::World& world = run.scene.world;
    // Clicks come in interface units while pick_at wants picture pixels: at a scale of 1.5 the
    // click 100,200 is looked up at 150,300.
    const auto cell = pick_at(run.camera, world.grid, click.x * s, click.y * s);
    if (!cell) return;
    auto waypoint = ui::units::waypoint_marked(run.scene, run.view_player, cell->x, cell->y, {});
    if (!waypoint) return;
    run.print(fmt::format("Patrouille nach {},{}", waypoint->to.x, waypoint->to.y));
    // Hold takes its player and units from the waypoint, so it must be built before the next line
    // moves the waypoint away.
    world.submit(sim::command::Hold{waypoint->player, waypoint->veskers});
    world.submit(std::move(*waypoint));
}

}  // namespace

void banner_of(Run& run, ui::Ui& face) {
    const sim::World& world = run.scene.world;
    const std::uint8_t p = run.view_player;
    if (world.game_over) {
        // The index is checked before the player is read, and a game that ended without a winner
        // counts as not won.
        const bool won = p < world.players.size() && world.winner && *world.winner == world.players[p].team;
        face.end_banner = won ? 2255 : 1934;
    }
    // Independent of game_over, so players who dropped out of a running game are listed too. Index
    // 0 is printed as "Spieler 1".
    for (std::size_t i = 0; i < world.players.size(); ++i)
        if (world.players[i].lost) run.print(fmt::format("Spieler {} ausgeschieden", i + 1));
    if (world.winner) run.print(fmt::format("Team {} hat gewonnen", *world.winner));
}

// Makes the interface on the first call and hands out the same one afterwards. A null pointer in a
// successful result means that it could not be made, so callers test for an error and then for
// null. The pointer leads into run.hud.
Result<Hud*> run_hud(Run& run) {
    if (run.hud) return &*run.hud;
    // Remembers the failed attempt; without it every later step would load the data and print the
    // error again.
    if (run.hud_broken) return nullptr;
    auto made = make_ui(run.installation, run.scene, run.view_player, run.gpu.device(),
                        render::gpu::Format::Rgba8Unorm);
    if (!made) {
        // Damaged interface data spoil only the interface: the map is still worth its picture.
        run.hud_broken = true;
        fmt::print(stderr, "Oberfläche: {} (the picture is taken without the interface)\n", made.error());
        return nullptr;
    }
    run.hud.emplace(std::move(*made));
    // A run plays no campaign: the goal comes from the map's description.
    ui::extras::init_extras(run.installation, run.hud->ui.extras, run.map_path, std::nullopt,
                            run.args.player_names, false);
    banner_of(run, run.hud->ui);
    return &*run.hud;
}

// Works through the clicks in order, each on the interface and camera the previous one left
// behind. The list of right clicks holds positions in clicks, counted from 0: {1} makes the second
// click a right one.
Result<void> replay_clicks(Run& run, std::span<const Point> clicks, std::span<const std::uint64_t> right) {
    if (!run.hud || clicks.empty()) return {};
    ui::Ui& face = run.hud->ui;
    sim::World& world = run.scene.world;
    const float s = ui_scale(static_cast<float>(run.height));
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        const Point c = clicks[i];
        // Repeated per click because the one before may have moved the camera or changed the
        // selection.
        view_record(run, face);
        face.update(run.scene);
        if (std::ranges::find(right, i) != right.end()) {
            const auto cell = pick_at(run.camera, world.grid, c.x * s, c.y * s);
            const sim::Building* b =
                face.selected_building ? world.building(*face.selected_building) : nullptr;
            // A right click needs the work-area mode, a selected building that has such an area
            // and a point on the map. Even then the world may offer no target, and the click ends
            // as "nichts".
            if (b != nullptr && face.work_area_mode && world.work_area(*b) && cell) {
                if (const auto centre = world.work_area_target(b->id, cell->x, cell->y)) {
                    run.print(fmt::format("Rechtsklick {},{}: Arbeitsbereich nach {},{}", c.x, c.y, centre->x,
                                          centre->y));
                    world.submit(sim::command::SetWorkArea{0, b->id, *centre});
                    // The mode is not switched off here, so a further right click can move the
                    // area again.
                    continue;
                }
            }
            run.print(fmt::format("Rechtsklick {},{}: nichts", c.x, c.y));
            continue;
        }
        std::optional<ui::Action> action = face.click(world.grid.size, c.x, c.y);
        run.print(fmt::format("Klick {},{}: {}", c.x, c.y, ui::debug_text(action)));
        // A click without an action switches off a running work-area mode, and in patrol mode its
        // point becomes the patrol's target.
        if (!action) {
            const sim::Building* b =
                face.selected_building ? world.building(*face.selected_building) : nullptr;
            if (b != nullptr && face.work_area_mode && world.work_area(*b)) face.work_area_mode = false;
            if (face.army_pick) patrol(run, face, c, s);
            continue;
        }
        namespace act = ui::action;
        namespace cmd = sim::command;
        // Turns the building actions into world commands and passes a ready-made order through. An
        // action type without a branch does nothing here and is left to the steps below. The cast
        // hands std::visit the variant beneath Action.
        std::visit(
            [&](const auto& a) {
                using A = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<A, act::Priority>) {
                    world.submit(cmd::SetSitePriority{0, a.building, a.on});
                } else if constexpr (std::is_same_v<A, act::Demolish>) {
                    world.submit(cmd::Demolish{0, a.building});
                } else if constexpr (std::is_same_v<A, act::Stop>) {
                    world.submit(cmd::SetStopped{0, a.building, a.on});
                } else if constexpr (std::is_same_v<A, act::Garrison>) {
                    world.submit(cmd::SetGarrison{0, a.building, a.full});
                } else if constexpr (std::is_same_v<A, act::Release>) {
                    world.submit(cmd::ReleaseSoldier{0, a.building, a.bowman});
                } else if constexpr (std::is_same_v<A, act::ReleasePlace>) {
                    world.submit(cmd::ReleasePlace{0, a.building, a.coming});
                } else if constexpr (std::is_same_v<A, act::Order>) {
                    world.submit(a.command);
                }
            },
            static_cast<const ui::Action::variant&>(*action));
        // Runs for every action, including those already handled above, and may give a jump, a
        // command, both or neither.
        const VeskerAction done = vesker_action(run.scene, face, run.view_player, *action);
        if (done.jump) centre_camera(run.camera, float(done.jump->x), float(done.jump->y));
        if (done.command) world.submit(*done.command);
        if (const auto* jump = std::get_if<act::Jump>(&*action)) centre_camera(run.camera, jump->x, jump->y);
    }
    return {};
}

// Sets up menu and selection before the clicks, so that they meet the requested state. With clicks
// in click_after alone, replay_clicks gets an empty list and returns at once, but the interface is
// made and set up.
Result<void> first_clicks(Run& run) {
    const Args& args = run.args;
    if (args.click.empty() && args.click_after.empty()) return {};
    auto made = run_hud(run);
    if (!made) return std::unexpected(std::move(made.error()));
    if (*made == nullptr) return {};
    ui::Ui& face = (*made)->ui;
    if (args.menu) open_menu(face, *args.menu);
    if (args.select) select_at(run, face, *args.select);
    return replay_clicks(run, args.click, args.rclicks);
}

// Sets up the interface from the run's arguments and ends by handing its quads to the GPU. A
// missing interface counts as success, whereas a requested selection that finds nothing is an
// error.
Result<void> prepare_hud(Run& run) {
    const Args& args = run.args;
    // Read before run_hud, which fills run.hud. It is false when first_clicks has already made the
    // interface, and then the menu is not opened again over what the clicks did.
    const bool fresh = !run.hud;
    auto made = run_hud(run);
    if (!made) return std::unexpected(std::move(made.error()));
    if (*made == nullptr) return {};
    ui::Ui& face = (*made)->ui;
    sim::World& world = run.scene.world;
    const float w = static_cast<float>(run.width), h = static_cast<float>(run.height);
    const float s = ui_scale(h);

    // 2. The map script's requests.
    for (const sim::script::ScriptUi& request : std::exchange(world.script_ui, {}))
        if (const auto action = script_ui(request, face, run.camera, run.scene, run.view_player, args.clock))
            run.print(fmt::format("Skript: {}", ui::debug_text(*action)));
    // 3. The feedback mark of the order given: a spell, the leaders, the last waypoint or the sending.
    if (args.feedback) {
        std::optional<std::pair<sim::Pos, feedback::Kind>> mark;
        if (args.cast)
            mark = std::pair{args.cast->cell, feedback::Kind::Spell};
        else if (args.lead)
            mark = std::pair{*args.lead, feedback::Kind::Go};
        else if (!args.waypoint.empty())
            mark = std::pair{args.waypoint.back(), feedback::Kind::Waypoint};
        else if (args.send)
            mark = std::pair{*args.send, feedback::Kind::Go};
        face.marks.clear();
        if (mark)
            for (const feedback::Shown& m :
                 feedback::shown_marks({feedback::Current{mark->first, mark->second, *args.feedback}},
                                       run.camera, world.grid, s))
                face.marks.push_back({m.x, m.y, m.progress * 0.8f, static_cast<std::uint8_t>(m.kind)});
    }
    // 4. The tutorial: the marker where its cell lies on the picture.
    if (face.tutorial) {
        if (const auto cell = face.tutorial->world_cursor) {
            // Cell 10,4 lies at world x (10 - 4 / 2) * 24 = 192 and y 4 * 12 = 48; with the camera
            // centred on 192,48 the marker falls on the middle of the picture. Terrain height does
            // not enter into it.
            const float x =
                ((float(cell->x) - float(cell->y) / 2) * 24 - run.camera.center.x) * run.camera.zoom + w / 2;
            const float y = (float(cell->y) * 12 - run.camera.center.y) * run.camera.zoom + h / 2;
            face.tutorial->marker = std::pair{x / s, y / s};
        }
        const auto slot = [](const std::optional<std::string>& t) {
            return t ? fmt::format("Some(\"{}\")", *t) : std::string("None");
        };
        run.print(fmt::format("Tutorial: [{}, {}]", slot(face.tutorial->first), slot(face.tutorial->second)));
    }
    // 5. to 8. The menu, the building to place, the selection.
    if (fresh && args.menu) open_menu(face, *args.menu);
    if (args.preview) face.placing = ui::placing_for(args.preview->name);
    if (!run.drag_vehicles.empty()) {
        run.print(fmt::format("Auswahl: Fahrzeuge [{}]", fmt::join(run.drag_vehicles, ", ")));
        face.select_vehicles(run.drag_vehicles);
    }
    // Not tied to fresh, so the requested selection replaces whatever the replayed clicks
    // selected.
    if (args.select) {
        const sim::Pos c = *args.select;
        const sim::Building* b = world.building_at(c.x, c.y);
        const auto vehicle =
            b == nullptr ? ui::cargo::vehicle_at(world, 0, c.x, c.y, VEHICLE_REACH) : std::nullopt;
        if (vehicle) {
            run.print(fmt::format("Auswahl: Fahrzeug {}", *vehicle));
            face.select_vehicle(*vehicle);
        } else if (b == nullptr) {
            std::vector<const sim::Building*> own;
            for (const sim::Building& x : world.buildings)
                if (x.player == 0) own.push_back(&x);
            // Distance as column steps plus row steps: from 10,8 a building at 12,5 is 2 + 3 = 5
            // away.
            const auto away = [&](const sim::Building* x) {
                return std::abs(int{x->pos.x} - int{c.x}) + std::abs(int{x->pos.y} - int{c.y});
            };
            std::ranges::stable_sort(own, {}, away);
            std::vector<std::string> near;
            for (std::size_t k = 0; k < own.size() && k < NEAREST_LISTED; ++k)
                near.push_back(fmt::format("{} {},{}", building_name(run.scene, own[k]->kind), own[k]->pos.x,
                                           own[k]->pos.y));
            return std::unexpected(Error::msg(fmt::format("no building at {},{}; nearest of player 1: {}",
                                                          c.x, c.y, fmt::join(near, ", "))));
        } else {
            run.print(
                fmt::format("Auswahl: {} bei {},{}", building_name(run.scene, b->kind), b->pos.x, b->pos.y));
            if (const auto area = world.work_area(*b))
                run.print(fmt::format("Arbeitsbereich: Mitte {},{}, Radius {}", area->first.x, area->first.y,
                                      area->second));
            face.select(b->id);
        }
    }
    // 9. to 13. The view, the update, the minimap, the clock, the work area, the size.
    view_record(run, face);
    face.update(run.scene);
    ui::RenderGpu drawer(run.hud->gpu);
    if (!face.minimap_image || face.toggles_changed) {
        const render::scene::Minimap m =
            run.scene.minimap(160, {face.toggles[0], face.toggles[1], face.toggles[2], face.toggles[3]});
        face.set_minimap(drawer, m.width, m.height, m.pixels);
    }
    if (args.clock) face.clock_shown = true;
    if (args.area) {
        // The mode needs a selected building with a work area. Without one the request switches
        // the mode off, even if a click had switched it on.
        const sim::Building* b = face.selected_building ? world.building(*face.selected_building) : nullptr;
        face.work_area_mode = b != nullptr && world.work_area(*b).has_value();
    }
    // A picture of 1600 x 1200 has a scale of 1.5, so the interface gets about 1067 x 800 units.
    face.view_size = {w / s, h / s};
    // 14. The player's messages its options show.
    for (const sim::Message& m : std::exchange(world.messages, {})) {
        // The loop has already emptied world.messages, so messages skipped here and below are
        // dropped for good.
        if (m.player != 0) continue;
        // A message without a category passes. With category 3 and a mask of binary 0111 the
        // shifted bit is 0 and the message is skipped.
        if (const auto bit = message_category(m.text); bit && ((face.options.messages >> *bit) & 1u) == 0)
            continue;
        face.add_message(m.text, m.pos.x, m.pos.y, face.options.open_messages);
    }
    // 15. Clicks on the interface as it now shows; their actions are only printed.
    if (!args.click_message.empty()) {
        (void)face.quads(drawer);
        for (const Point& p : args.click_message) {
            const auto action = face.click(world.grid.size, p.x, p.y);
            run.print(fmt::format("Klick {},{}: {}", p.x, p.y, ui::debug_text(action)));
        }
    }
    // 16. The drag rectangle.
    if (args.drag)
        face.drag_rect = ui::Rect{args.drag->x0 / s, args.drag->y0 / s, args.drag->x1 / s, args.drag->y1 / s};
    // 17. Chat lines of the local player; 18. a chat line being typed.
    if (!args.say.empty()) {
        const std::uint8_t team = world.players.empty() ? 0 : world.players[0].team;
        // Masked with 7 where it is used, so a larger number wraps into the colour table: 9 gives
        // entry 1.
        const std::uint8_t c = run.scene.colors.empty() ? 0 : run.scene.colors[0];
        for (const std::string& t : args.say)
            face.log.push({.text = chat_line(team, "Spieler", t),
                           .colour = render::PLAYER_COLOURS[c & 7],
                           .x = 0,
                           .y = 0,
                           .category = 0});
        face.log_open = true;
    }
    if (args.typing) {
        face.log_open = true;
        if (!face.log.chat) face.log.chat.emplace();
        face.log.type_chat(*args.typing);
    }
    // 19. The hover.
    if (args.hover) face.hover(std::pair{args.hover->x, args.hover->y});
    // 20. The quads.
    run.hud->gpu.set_text_scale(s);
    // Built last, because the steps above still change what is shown; quads made in step 15
    // predate some of them.
    const std::vector<render::ui::UiQuad> quads = face.quads(drawer);
    run.hud->gpu.sync(run.gpu.device(), quads);
    return {};
}

std::string chat_line(std::uint8_t team, std::string_view name, std::string_view text) {
    return fmt::format("[{}] {}: {}", team, name, text);
}

// Picks the cursor for the mouse point and prints its name. The point is in picture pixels, so
// unlike a click it is not multiplied by the scale.
std::optional<headless::CursorAt> cursor_step(Run& run) {
    if (!run.args.mouse) return std::nullopt;
    const Point m = *run.args.mouse;
    cursor::Pointer pointer;
    pointer.cell = pick_at(run.camera, run.scene.world.grid, m.x, m.y);
    pointer.placing = run.args.preview.has_value();
    const cursor::Shape shape = cursor::shape(run.scene, 0, pointer);
    run.print(fmt::format("Cursor bei {},{}: {}", m.x, m.y, cursor::name(shape)));
    // Kept in run and not in a local, because the returned pointer refers to an image inside it;
    // the collection must stay unchanged until the cursor is drawn.
    run.cursors = cursor::load(run.installation);
    const auto image = run.cursors.find(shape);
    if (image == run.cursors.end()) return std::nullopt;
    return headless::CursorAt{&image->second, m.x, m.y};
}

}  // namespace qx::game::automation
