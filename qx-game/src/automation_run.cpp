// The automation run's phases, its camera and its report lines.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "qx/codec/debug.hpp"
#include "qx/game/automation.hpp"
#include "qx/game/automation_steps.hpp"
#include "qx/game/front.hpp"
#include "qx/game/game_start.hpp"
#include "qx/game/headless.hpp"
#include "qx/game/saves.hpp"
#include "qx/net/savegame.hpp"
#include "qx/render/scene_gpu.hpp"
#include "qx/script/lib.hpp"
#include "qx/sim/core/grid_record.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/transport/vehicle_record.hpp"
#include "qx/ui/units.hpp"

namespace qx::game {

namespace scene = render::scene;

namespace automation {

namespace {

// The building kinds the world's default lose rule counts.
constexpr std::array<std::uint8_t, 5> DEFEAT_KINDS{46, 47, 48, 50, 51};

// The switch has no default, so a compiler can warn when a music mode is added without a name. The
// return after it covers values outside the enumeration.
std::string_view music_name(audio::MusicMode mode) {
    switch (mode) {
        case audio::MusicMode::Rudidi:
            return "Rudidi";
        case audio::MusicMode::Fight:
            return "Fight";
        case audio::MusicMode::Sea:
            return "Sea";
        case audio::MusicMode::Dark:
            return "Dark";
    }
    return "Rudidi";
}

// Nearest integer, halves away from zero, clamped into 0 .. n − 1 and then into u16.
std::uint16_t cell_index(double v, std::uint32_t n) {
    double r = std::round(v);
    if (!(r >= 0)) r = 0;  // also NaN
    // The bound is n − 1, so with n = 64 a value of 64.5 rounds to 65 and ends as 63. The
    // subtraction is unsigned: n = 0 wraps to the largest u32, which leaves the u16 clamp as the
    // only limit.
    r = std::min(r, static_cast<double>(n - 1));
    return static_cast<std::uint16_t>(std::min(r, 65535.0));
}

}  // namespace

// Calls the log without testing it, so a Run must be built with a callable one. headless_shot puts
// a writer to standard output there when its caller gives none.
void Run::print(std::string_view line) const {
    out(fmt::format("{}\n", line));
}

// Places the camera over a cell and sets its limits in map units. A cell is 24 wide and 12 high,
// and each row is shifted half a cell to the left of the one above. The limits span that slanted
// map: n = 64 gives x from -768 to 1536 and y from 0 to 768.
void apply_view(CameraController& camera, std::uint32_t map_size, const Args& args) {
    const float n = static_cast<float>(map_size);
    camera.min = {-12 * n, 0};
    camera.max = {24 * n, 12 * n};
    const auto [cx, cy] = args.at ? *args.at : U32Pair{map_size / 2, map_size / 2};
    const float x = static_cast<float>(cx);
    const float y = static_cast<float>(cy);
    // The halving is done in float, so odd rows keep their half cell: cell 10,5 lies at x = (10 -
    // 2.5) * 24 = 180 and y = 60. view_of does the reverse.
    camera.center = {(x - y / 2) * 24, y * 12};
    // Without the option the zoom already in the camera stays, so callers must have set one
    // before.
    if (args.zoom) camera.zoom = std::clamp(*args.zoom, MIN_ZOOM, MAX_ZOOM);
    // NaN compares false both ways and would pass the clamp.
    if (std::isnan(camera.zoom)) camera.zoom = MIN_ZOOM;
}

// Builds the camera from the options alone, so two calls with the same arguments give the same
// view. The zoom of 1 is set before apply_view because that keeps it when no zoom is asked for.
CameraController run_camera(std::uint32_t width, std::uint32_t height, std::uint32_t map_size,
                            const Args& args) {
    CameraController camera;
    camera.zoom = 1;
    camera.size = {static_cast<float>(width), static_cast<float>(height)};
    camera.height_px = HEIGHT_PX;
    camera.speed = 1;
    camera.edge = true;
    apply_view(camera, map_size, args);
    return camera;
}

// Gives the visible rectangle in map units and the cell under its centre. The centre is clamped
// onto the map, while the rectangle may reach past the map's edges.
ViewOf view_of(const CameraController& camera, std::uint32_t map_size) {
    // Half the picture's width in map units: 1280 pixels at zoom 2 show 640 units, so 320 lie on
    // either side of the centre.
    const float hw = camera.size.x / (2 * camera.zoom);
    const float hh = camera.size.y / (2 * camera.zoom);
    ViewOf v;
    v.rect = {camera.center.x - hw, camera.center.y - hh, camera.center.x + hw, camera.center.y + hh};
    // The row comes first because the column's shift depends on it. A centre of 180,60 gives y =
    // 5, then x = 180 / 24 + 2.5 = 10, the cell apply_view started from.
    const std::uint16_t y = cell_index(double{camera.center.y} / 12, map_size);
    const std::uint16_t x = cell_index(double{camera.center.x} / 24 + y / 2.0, map_size);
    v.centre = {x, y};
    return v;
}

// The visible rectangle less a strip at the left, 210 interface units wide. The strip has a fixed
// size on the screen, so its width in map units shrinks as the zoom grows.
WorldRect map_view(const CameraController& camera, std::uint32_t /*map_size*/) {
    const float s = ui_scale(camera.size.y);
    const float t = camera.size.x / (2 * camera.zoom);
    const float right = camera.center.x + t;
    // With a width of 1280, interface scale 1, zoom 1 and the centre at 1000, the left edge is
    // 1000 - 640 + 210 = 570. The minimum keeps the left edge from passing the right one when the
    // picture is narrower than the strip.
    const float left = std::min(camera.center.x - t + 210 * s / camera.zoom, right);
    const float hh = camera.size.y / (2 * camera.zoom);
    return {left, camera.center.y - hh, right, camera.center.y + hh};
}

std::vector<std::string> vehicle_lines(const sim::World& world) {
    std::vector<std::string> lines;
    for (const sim::Vehicle& v : world.vehicles) {
        // Reports slot 0's vehicles only, and of these just the ones with both needs at zero and
        // no yard set.
        if (v.player != 0 || v.needs != std::array<std::uint8_t, 2>{} || v.yard != 0) continue;
        lines.push_back(fmt::format("Fahrzeug {} ({}) bei {},{}: {} Waren, {} LP, {} Schuss, Ziel {}", v.id,
                                    v.kind, v.pos.x, v.pos.y, v.load(), v.hp, v.ammo,
                                    codec::debug_text(v.aim)));
    }
    return lines;
}

std::vector<std::string> failed_command_lines(sim::World& world) {
    std::vector<std::string> lines;
    // The exchange empties the world's list, so a refusal is reported once and a second call
    // starts from nothing. Successful outcomes are dropped with it. The loop keeps the returned
    // list alive until its end.
    for (const sim::Outcome& outcome : std::exchange(world.outcomes, {}))
        if (const sim::CommandError* e = outcome.result.error())
            lines.push_back(fmt::format("Befehl {}: {}", sim::debug_text(outcome.command), e->to_string()));
    return lines;
}

std::vector<std::string> summary_lines(const scene::MapScene& map, std::string_view map_path) {
    const sim::World& world = map.world;
    std::vector<std::string> lines;
    // The hash is padded to 16 hex digits, so lines of different runs can be compared as text.
    lines.push_back(fmt::format("{}: {} · Tick {} · Hash {:016x}", map_path, map.summary_de(), world.tick,
                                world.state_hash()));
    for (std::size_t i = 0; i < world.players.size(); ++i) {
        const sim::Player& p = world.players[i];
        const auto count = [i](const auto& list, auto member) {
            // The member pointer lets one lambda count three element types, although stacks name
            // their player field differently. The comparison uses the slot from 0, while the
            // printed player number starts at 1.
            return std::ranges::count_if(list, [&](const auto& e) { return e.*member == i; });
        };
        lines.push_back(fmt::format(
            "  Spieler {}: Volk {}, Team {}, Start {},{}, {} Sarnek, {} Gebäude, {} Stapel{}", i + 1, p.race,
            p.team, p.start.x, p.start.y, count(world.veskers, &sim::Vesker::player),
            count(world.buildings, &sim::Building::player), count(world.stacks, &sim::Stack::owner),
            p.ai ? fmt::format(", KI-Stufe {}", *p.ai) : std::string()));
    }
    return lines;
}

// Takes the buildings straight out of the world's list, without a command or a tick. The slots
// count from 0. Buildings of other kinds stay, and so do the slot's units and stacks.
void remove_defeated(sim::World& world, std::span<const std::uint8_t> slots) {
    for (const std::uint8_t slot : slots)
        std::erase_if(world.buildings, [slot](const sim::Building& b) {
            return b.player == slot && std::ranges::find(DEFEAT_KINDS, b.kind) != DEFEAT_KINDS.end();
        });
}

std::vector<std::string> effect_lines(const sim::World& world) {
    std::vector<std::string> lines;
    if (world.effects.empty()) return lines;
    // An ordered map lists the kinds in ascending order whatever the order of the effects: kinds
    // 7, 3, 3 give "{3: 2, 7: 1}".
    std::map<std::uint16_t, std::size_t> kinds;
    for (const sim::Effect& e : world.effects)
        ++kinds[e.kind];
    std::string text;
    for (const auto& [kind, n] : kinds)
        text += fmt::format("{}{}: {}", text.empty() ? "" : ", ", kind, n);
    // The outer doubled braces print as literal braces, and the inner pair is the field for the
    // text.
    lines.push_back(fmt::format("Effekte je Art: {{{}}}", text));
    // Only the variable's presence counts.
    if (std::getenv("QX_EFFECTS") != nullptr)
        for (const sim::Effect& e : world.effects)
            lines.push_back(fmt::format("  Effekt {} bei {},{} ab {}", e.kind, e.pos.x, e.pos.y, e.start));
    return lines;
}

namespace {

// Phases 3 to 8: the options' changes to the game. A new game has had its start (the race, the difficulty,
// the script, the transport orders and the computer players) on the one way every game starts; a loaded
// save brings its own script, transport orders and computers.
Result<void> prepare_game(Run& run) {
    const Args& args = run.args;
    if (run.loaded) {
        if (args.race)
            if (auto raced = set_race(run.installation, run.scene, *args.race); !raced) return raced;
        // Higher values are lowered to 2 instead of being refused.
        if (args.difficulty) run.scene.world.difficulty = std::min<std::uint8_t>(*args.difficulty, 2);
    }
    sim::World& world = run.scene.world;
    run.scene.colors = args.lobby_colors;
    run.scene.fog = true;
    run.scene.view_player = run.view_player;
    // Runs before setup_steps, so buildings that the placing option adds later are kept even when
    // slot 0 is among the defeated.
    remove_defeated(world, args.defeat);
    if (args.no_fog) run.scene.fog = false;
    return {};
}

// Phase 12: the world saved under the option's name, as a free game of the run's map.
Result<void> save_run(const Run& run) {
    const Args& args = run.args;
    // The path is derived from the name and may be absent, in which case nothing is written.
    const auto path = net::savegame::path_of(*args.save);
    if (!path) return std::unexpected(Error::msg("Name des Spielstands"));
    const sim::World& world = run.scene.world;
    net::savegame::Header header;
    header.engine = std::string(VERSION);
    header.name = *args.save;
    header.saved = now_seconds();
    // The kind follows from the map's path, so a tutorial map is saved as a tutorial, while other
    // maps count as free games.
    header.kind = script::GameKind::of_path(run.map_path) == script::GameKind::Tutorial
                      ? net::savegame::Kind::Tutorial
                      : net::savegame::Kind::Free;
    header.map = run.map_path;
    header.map_name = run_map_name(run.map_path);
    header.tick = world.tick;
    header.me = run.view_player;
    header.colors = args.lobby_colors;
    header.names = args.player_names;
    // Only the zoom option goes into the saved view. The centre is written as 0,0 and not taken
    // from the run's camera.
    header.view = {0.0f, 0.0f, args.zoom.value_or(1.0f)};
    if (auto written = net::savegame::write(*path, header, world); !written)
        return std::unexpected(Error::msg(written.error().to_string()));
    return {};
}

// Phase 21: the build spots of the previewed kind and the preview where it may stand.
Result<void> placing_preview(Run& run) {
    if (!run.args.preview) return {};
    const NamedCell& asked = *run.args.preview;
    const auto kind = run.scene.building_kind(asked.name);
    // The range is tested before the cast below, since a kind above 255 would otherwise wrap to a
    // different building.
    if (!kind || *kind > UINT8_MAX)
        return std::unexpected(Error::msg(fmt::format("unknown building {}", asked.name)));
    const auto k = static_cast<std::uint8_t>(*kind);
    run.scene.show_spots = true;
    run.scene.spot_player = 0;
    run.scene.spot_kind = k;
    // This only asks whether the building may stand there and places nothing. A refusal is printed
    // and the run goes on: the picture then shows the spots without the preview.
    const auto placed = run.scene.world.check_place(0, k, asked.cell.x, asked.cell.y);
    if (!placed)
        run.print(fmt::format("Vorschau {} bei {},{}: {}", asked.name, asked.cell.x, asked.cell.y,
                              placed.error().to_string()));
    else
        run.scene.preview = std::tuple{std::uint8_t{0}, k, asked.cell.x, asked.cell.y};
    return {};
}

// Phase 22: the selected building's display and the rectangle selection.
void selection_display(Run& run) {
    const Args& args = run.args;
    if (args.select && !args.no_ui) {
        // Without the area option the lookup is skipped and the building selection is cleared,
        // even if a building stands on the cell.
        const sim::Building* b =
            args.area ? run.scene.world.building_at(args.select->x, args.select->y) : nullptr;
        run.scene.selected_building = b != nullptr ? std::optional(b->id) : std::nullopt;
    }
    if (args.drag) {
        const CameraController& cam = run.camera;
        // Turns a picture position into map units, measured from the picture's middle. With a
        // width of 1280, zoom 2 and the centre at 1000, pixel 0 becomes 1000 - 640 / 2 = 680.
        const auto corner = [&](float x, float y) {
            return Vec2{cam.center.x + (x - cam.size.x / 2) / cam.zoom,
                        cam.center.y + (y - cam.size.y / 2) / cam.zoom};
        };
        const Vec2 a = corner(args.drag->x0, args.drag->y0);
        const Vec2 b = corner(args.drag->x1, args.drag->y1);
        ui::units::RectSelection chosen =
            ui::units::select_in(run.scene, 0, {a.x, a.y, b.x, b.y}, cam.height_px);
        // Veskers and vehicles are kept apart: the scene's selection takes the veskers, and the
        // run itself holds the vehicles.
        run.scene.selected = std::move(chosen.veskers);
        run.drag_vehicles = std::move(chosen.vehicles);
    }
}

// Phase 23 without statistics: the scene's lines, the picture, the film and the summary.
Result<void> game_picture(Run& run, const std::string& shot_path) {
    sim::World& world = run.scene.world;
    const float w = static_cast<float>(run.width);
    const float h = static_cast<float>(run.height);
    // The music depends on the cell in the middle of the picture as well as on the world, so
    // moving the camera can change this line.
    const auto cell = pick_at(run.camera, world.grid, w / 2, h / 2);
    run.print(fmt::format("Musik: {}", music_name(music_mode(world, cell))));

    for (const std::string& line : effect_lines(world))
        run.print(line);

    // Must come before the upload, which reads the scene as it stands. The jumps printed next are
    // those after this step.
    run.scene.water_life_step(run.camera.center.x, run.camera.center.y);
    if (const auto jumps = run.scene.water_jumps(); !jumps.empty())
        run.print(fmt::format("Wassertiere: {}", codec::debug_text(jumps)));

    auto scene_gpu = scene::upload(run.scene, run.gpu.device(), render::gpu::Format::Rgba8Unorm);
    if (!scene_gpu) return std::unexpected(Error::msg(scene_gpu.error().to_string()));
    if (run.hud) {
        scene_gpu->terrain.set_blend(run.hud->ui.options.filter);
        if (run.hud->ui.options.hd != scene::hd_enabled())
            run.print("Texturqualität wirkt erst im Fenster (QX_NO_HD=1 für niedrige)");
    }
    if (!run.args.no_ui)
        if (auto prepared = prepare_hud(run); !prepared) return prepared;
    SceneOf<scene::SceneGpu> layer(*scene_gpu);
    const render::ViewParams view = run.camera.view();
    const float scale = ui_scale(h);
    // A null interface makes the shot show the scene alone. That happens when the run has no
    // interface or when the option turns it off.
    render::ui::UiGpu* interface = run.hud && !run.args.no_ui ? &run.hud->gpu : nullptr;
    const std::optional<headless::CursorAt> cursor = automation::cursor_step(run);
    if (auto shot =
            headless::shot(run.gpu, &layer, view, interface, run.width, run.height, cursor, shot_path, scale);
        !shot)
        return shot;

    // The film is made only without the interface, and its frames pass neither interface nor
    // cursor. Its ticks change the world: 3 frames of 10 ticks leave it 30 steps further on.
    if (run.args.film && run.args.no_ui) {
        const auto [frames, ticks] = *run.args.film;
        std::filesystem::path stem = shot_path;
        // Drops the extension so the frame number can go before a new one: "out/shot.png" gives
        // "out/shot_01.png", "out/shot_02.png" and so on.
        stem.replace_extension();
        for (std::uint32_t f = 1; f <= frames; ++f) {
            for (std::uint32_t t = 0; t < ticks; ++t)
                world.step();
            // The uploaded scene does not follow the world by itself. Without this update the
            // frames would repeat the first picture's state.
            scene_gpu->update(run.gpu.device(), run.scene);
            const std::string path = fmt::format("{}_{:02}.png", stem.string(), f);
            if (auto shot = headless::shot(run.gpu, &layer, view, nullptr, run.width, run.height,
                                           std::nullopt, path, scale);
                !shot)
                return shot;
        }
    }

    // Printed after the film, so the tick and the hash include the film's steps.
    for (const std::string& line : summary_lines(run.scene, run.map_path))
        run.print(line);
    return {};
}

}  // namespace

}  // namespace automation

// Runs the phases in order and returns the first error at once. What earlier phases did outside
// the process remains: a save written in phase 12 stays on disk even if a later phase fails.
Result<void> headless_shot(const assets::Installation& installation, std::string_view map_path,
                           const Args& args, const sim::Setup& setup, const std::string& shot_path,
                           const Log& out) {
    using automation::Run;
    // Phase 1: the GPU, without a window.
    auto gpu = Gpu::headless();
    if (!gpu) return std::unexpected(gpu.error());
    // A size the picture cannot have ends the run before the world is made and run.
    const std::uint32_t width = args.size ? args.size->first : SHOT_WIDTH;
    const std::uint32_t height = args.size ? args.size->second : SHOT_HEIGHT;
    if (auto fits = headless::shot_size_fits(gpu->device(), width, height); !fits) return fits;
    // Phase 2: a saved game, or a new game of the map.
    std::string run_map(map_path);
    std::optional<scene::MapScene> built;
    const bool loading = args.save_file || args.load;
    if (loading) {
        std::optional<std::filesystem::path> path;
        // An explicit file wins over a save name when both are given, and it is used as it is. A
        // name has to be turned into a path first, which can fail.
        if (args.save_file)
            path = *args.save_file;
        else
            path = net::savegame::path_of(*args.load);
        if (!path) return std::unexpected(Error::msg("Name des Spielstands"));
        auto saved = load_save(installation, *path);
        if (!saved) return std::unexpected(std::move(saved.error()));
        // The map path comes from the save's header from here on, so the caller's map_path has no
        // effect when loading.
        run_map = saved->header.map;
        // The Run with its log does not exist yet, so the same fallback to standard output is
        // built here for one line.
        const Log& print = out ? out : Log([](std::string_view line) { fmt::print("{}", line); });
        print(fmt::format("Geladen: {} ({}, Tick {}) · Hash {:016x}\n", saved->header.name, saved->header.map,
                          saved->scene.world.tick, saved->scene.world.state_hash()));
        // The scene is moved out last, since the line above still reads the saved world's tick and
        // hash.
        built = std::move(saved->scene);
    } else {
        auto fresh = new_game(installation, map_path, setup, args, run_seat(args), {});
        if (!fresh) return std::unexpected(std::move(fresh.error()));
        built = std::move(*fresh);
    }

    Run run{.installation = installation,
            .args = args,
            .map_path = run_map,
            .width = width,
            .height = height,
            .gpu = std::move(*gpu),
            .scene = std::move(*built),
            .view_player = args.local_slot,
            .camera = {},
            .drag_vehicles = {},
            .out = out ? out : Log([](std::string_view line) { fmt::print("{}", line); }),
            .loaded = loading,
            .hud = std::nullopt,
            .cursors = {}};
    if (auto prepared = automation::prepare_game(run); !prepared) return prepared;
    // Refers into the run's own scene and is used to the end of the function, so the run must not
    // be moved or its scene replaced by one living elsewhere.
    sim::World& world = run.scene.world;
    const std::uint32_t n = run.scene.size;
    // Phase 9: the scripted world set-up.
    const auto remembered = automation::setup_steps(run.scene, args, run.out);
    if (!remembered) return std::unexpected(remembered.error());

    // Phase 10: the script learns the initial view.
    if (world.script) {
        // Set here for the script's sake, ahead of the ticks, so that the script has a view to
        // work with from the start. Phase 14 builds the picture's camera anew.
        run.camera = automation::run_camera(run.width, run.height, n, args);
        give(world, run.view_player,
             sim::command::ScriptView{run.view_player, App::script_view(run.scene, {}, std::nullopt,
                                                                        run.camera, run.view_player)});
    }
    // Phase 11: the ticks with their timed events.
    if (auto ticked = automation::tick_steps(run.scene, args, *remembered, run.view_player); !ticked)
        return ticked;
    // Phase 12: the save.
    if (args.save) {
        // The saved world holds the ticks of phase 11 but not what follows: marks, unloading,
        // founding, demolition and the further ticks are missing from it.
        if (auto saved = automation::save_run(run); !saved) return saved;
    }
    // Phase 13: marks, unloading, founding, then the after-tick reports.
    if (auto after = automation::after_ticks(run.scene, args, *remembered, run.out); !after) return after;
    for (const std::string& line : automation::vehicle_lines(world))
        run.print(line);
    // Empties the list of outcomes. If after_ticks has founded a rudidiment, it has already taken
    // the outcomes up to then, and only the remaining ones are reported here.
    for (const std::string& line : automation::failed_command_lines(world))
        run.print(line);
    // Phase 14: the picture's camera.
    run.camera = automation::run_camera(run.width, run.height, n, args);
    // Phase 15: the double click over the part of the map beside the interface's panel.
    const WorldRect panel_free = automation::map_view(run.camera, n);
    // The view is the map beside the panel, so soldiers hidden behind the panel are not part of
    // the double click's area.
    if (auto marked = automation::double_click(
            run.scene, args, {panel_free.left, panel_free.top, panel_free.right, panel_free.bottom},
            run.camera.height_px, run.out);
        !marked)
        return marked;
    // Phase 16: the interface and the first clicks.
    if (auto clicked = automation::first_clicks(run); !clicked) return clicked;
    // Phase 17: demolition.
    if (auto demolished = automation::demolish_steps(run.scene, args); !demolished) return demolished;
    // Phases 18 to 20: the further ticks and the later clicks.
    for (std::uint32_t t = 0; t < args.after; ++t)
        world.step();
    // These clicks fall between two groups of steps: with after = 5 and final = 3 they meet the
    // world after 5 further steps, and 3 more follow.
    if (auto replayed = automation::replay_clicks(run, args.click_after, {}); !replayed) return replayed;
    for (std::uint32_t t = 0; t < args.final; ++t)
        world.step();
    // Phases 21 and 22: what the picture shows of placing and selection.
    if (auto preview = automation::placing_preview(run); !preview) return preview;
    automation::selection_display(run);
    // Phase 23: the picture and the summary, or the end statistics alone.
    if (args.stats) {
        // Without a given name the title is the file name without folder and extension:
        // "maps/island.map" becomes "island".
        std::string title =
            args.map_name.empty() ? std::filesystem::path(run.map_path).stem().string() : args.map_name;
        // This replaces game_picture entirely, so a statistics run prints no summary and makes no
        // film.
        return stats_shot(run.installation, run.scene, args, std::move(title), run.gpu, shot_path);
    }
    return automation::game_picture(run, shot_path);
}

}  // namespace qx::game
