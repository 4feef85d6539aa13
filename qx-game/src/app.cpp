// The application record: construction, the small services every other part uses, and the window-system
// callbacks.
#include "qx/game/app.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include <fmt/format.h>

#include "qx/assets/catalog.hpp"
#include "qx/assets/hd.hpp"
#include "qx/data/game_data.hpp"
#include "qx/front/lan.hpp"
#include "qx/game/platform/icon.hpp"

namespace qx::game {

namespace scene = render::scene;

namespace {

constexpr std::uint32_t DEFAULT_WIDTH = 1280;
constexpr std::uint32_t DEFAULT_HEIGHT = 800;
// A saved size is accepted only if both sides reach these minimums; one side below them sends the
// window back to the default size.
constexpr std::uint32_t MIN_WIDTH = 320;
constexpr std::uint32_t MIN_HEIGHT = 240;

// Opens the audio output as a start without `--mute` does; the error line's text on failure.
std::expected<audio::Audio, std::string> open_audio(const assets::Installation& inst,
                                                    const std::function<audio::Environment()>& env) {
    // The catalogue names and the game data are loaded first, so the audio environment is not even
    // created when either of them fails. Each failure returns its own text for the caller to
    // print.
    auto names = assets::catalog::names(inst);
    if (!names) return std::unexpected(names.error().to_string());
    auto data = data::GameData::load(inst);
    if (!data) return std::unexpected(data.error().to_string());
    auto out = audio::Audio::new_(inst, *data, *names, env());
    if (!out) return std::unexpected(out.error().to_string());
    return std::move(*out);
}

// The window size the settings ask for, when it is at least the smallest the game can be played in.
std::pair<std::uint32_t, std::uint32_t> start_size(const GameSettings& settings) {
    const auto w = settings.int_value("WindowWidth");
    const auto h = settings.int_value("WindowHeight");
    // Width and height stand or fall together: a saved 1920 x 200 gives 1280 x 800, not 1920 x
    // 800. A missing value or one beyond the signed 32-bit range has the same result.
    if (w && h && *w >= MIN_WIDTH && *h >= MIN_HEIGHT && *w <= INT32_MAX && *h <= INT32_MAX)
        return {static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
    return {DEFAULT_WIDTH, DEFAULT_HEIGHT};
}

// The resolution index of a logical window size, none for any other size.
std::optional<std::uint8_t> resolution_of(std::uint32_t width, std::uint32_t height) {
    // Only an exact match with one of the three listed sizes counts, so a window dragged a pixel
    // wider has no resolution index.
    for (std::uint8_t i = 0; i < 3; ++i)
        if (resolution_size(i) == std::pair{width, height}) return i;
    return std::nullopt;
}

}  // namespace

void give(sim::World& world, std::uint8_t local, sim::Command command) {
    // The local slot overwrites whatever player the command carried, so callers need not fill it
    // in.
    command.set_player(local);
    world.submit(std::move(command));
}

audio::MusicMode music_mode(const sim::World& world, std::optional<sim::Pos> cell) {
    // A last blow at tick 0 stands for no fight so far; without this check every game would open
    // with fight music.
    if (world.last_blow != 0) {
        // Both ticks are unsigned, so a blow stamped at or after the current tick counts as 0
        // ticks ago instead of wrapping round to a huge number. Fighting takes precedence over the
        // dark ground below.
        const std::uint64_t since = world.tick > world.last_blow ? world.tick - world.last_blow : 0;
        if (since <= FIGHT_TICKS) return audio::MusicMode::Fight;
    }
    if (cell && cell->x < world.grid.size && cell->y < world.grid.size) {
        // Cells lie row by row: on a grid of size 64 the cell (3, 2) has index 2 * 64 + 3 = 131.
        // The index is checked against the dark table as well, which may be shorter than the grid.
        const std::size_t i = std::size_t{cell->y} * world.grid.size + cell->x;
        if (i < world.dark.size() && world.dark[i]) return audio::MusicMode::Dark;
    }
    return audio::MusicMode::Rudidi;
}

// `marks` copies the clock and `clock` then takes it by move. Members are initialised in the order
// the class declares them, not in the order of this list, so `marks` has to be declared ahead of
// `clock`.
App::App(assets::Installation inst, std::vector<std::string> map_list, std::size_t index, Args arguments,
         AppEnv env)
    : installation(std::move(inst)),
      maps(std::move(map_list)),
      args(std::move(arguments)),
      updater(update::Updater::start(VERSION)),
      marks(env.clock),
      map_index(index),
      clock(std::move(env.clock)),
      log(std::move(env.log)) {}

App App::make(assets::Installation installation, std::vector<std::string> maps, std::size_t map_index,
              Args args, AppEnv env) {
    // Copied out first because `env` is moved into the constructor on the next line, while the
    // audio is opened only further down.
    auto audio_env = env.audio;
    App app(std::move(installation), std::move(maps), map_index, std::move(args), std::move(env));

    // 1. The built-in options.
    const bool has_hd = assets::has_hd_patch(app.installation);
    // Options are settled in layers, later ones overriding earlier ones: built-in defaults, the
    // settings file, then the environment variable that turns HD off. The HD default reads the
    // scene module's switch before it is set below.
    app.options = default_options(has_hd, scene::hd_enabled());
    app.audio_settings = audio::Settings{};

    // 2. The settings file; a resolution is only chosen in the running game.
    app.settings = config::load();
    app.settings.apply(app.options, app.audio_settings);
    app.options.resolution.reset();

    // 3. HD graphics.
    if (std::getenv("QX_NO_HD") != nullptr) app.options.hd = false;
    // Handed to the scene module only after the last layer has spoken, so that it and the options
    // agree.
    scene::set_hd(app.options.hd);

    // 4. Audio.
    if (!app.args.mute) {
        // A failed start of the audio is not an error of the program: the line is printed, `audio`
        // stays empty and the game runs silently. Code that plays sound therefore tests `audio`
        // first.
        auto opened = open_audio(app.installation, audio_env);
        if (opened) {
            app.audio.emplace(std::move(*opened));
            app.audio->apply(app.audio_settings);
        } else {
            app.print(fmt::format("Ton: {}", opened.error()));
        }
    }

    // 7. Everything else starts as a value-initialised record has it, at the current instant; the camera
    // scrolls as the options say.
    app.camera.edge = app.options.edge_scroll;
    // Maps the 0 to 1 setting to a factor around normal speed: 0 gives 0.5, 0.5 gives 1 and 1
    // gives 2. Values outside the range are clamped first.
    app.camera.speed = std::exp2(2 * std::clamp(app.options.scroll_speed, 0.0f, 1.0f) - 1);
    const Instant now = app.now();
    app.last_frame = now;
    app.last_ambience = now;
    app.fps_since = now;
    return app;
}

void App::print(std::string_view line) const {
    if (log) {
        log(fmt::format("{}\n", line));
        return;
    }
    fmt::print(stderr, "{}\n", line);
}

void App::submit(sim::Command command) {
    // Without a loaded scene there is no world to take the command, and it is dropped.
    if (!scene) return;
    give(scene->map.world, net ? &*net : nullptr, local, std::move(command));
}

void App::save_settings() {
    std::optional<WindowSize> size;
    if (surface) {
        const auto [w, h] = surface->window->inner_size();
        // The window reports physical pixels but the file keeps logical ones: 2560 at scale 2 is
        // stored as 1280. A scale of 0 or less counts as 1 so that the division stays valid.
        // Without a surface the size is left empty.
        const double scale = surface->window->scale_factor() > 0 ? surface->window->scale_factor() : 1.0;
        size = WindowSize{static_cast<std::uint32_t>(std::lround(w / scale)),
                          static_cast<std::uint32_t>(std::lround(h / scale))};
    }
    settings.store(options, audio_settings, size);
    config::save(settings);
}

// The choice is kept and saved even when no audio output is open; only applying it needs one.
void App::set_sound(const audio::Settings& sound) {
    audio_settings = sound;
    save_settings();
    if (audio) {
        audio->apply(audio_settings);
        audio->update(installation);
    }
}

std::string App::title_text() const {
    std::string_view map;
    // An index beyond the map list leaves the name empty instead of reading past the end.
    if (map_index < maps.size()) {
        map = maps[map_index];
        if (map.starts_with("map/")) map.remove_prefix(4);
    }
    const std::string tail = hover ? fmt::format(" – {}", *hover) : std::string();
    return fmt::format("Sarnek IV – {} – Zoom {:.2f} – {} FPS{}", map, camera.zoom, frames, tail);
}

void App::update_title() {
    if (surface) surface->window->set_title(title_text());
}

void App::update_preview() {
    if (!scene) return;
    scene::MapScene& map = scene->map;
    // The overlay state before the change, compared at the end so that the GPU data is rebuilt
    // only when something differs. This method runs on every pointer move, mostly with no change.
    const auto before = std::tuple{map.show_spots, map.spot_player, map.spot_kind, map.preview};
    // The building being placed, when the interface holds one the scene knows.
    std::optional<std::uint8_t> kind;
    if (hud && hud->ui.placing)
        if (const auto k = map.building_kind(hud->ui.placing->second); k && *k <= 255)
            kind = static_cast<std::uint8_t>(*k);
    map.show_spots = kind.has_value();
    if (kind) {
        map.spot_player = local;
        map.spot_kind = *kind;
    }
    std::optional<sim::Pos> cell = pointer ? pick() : std::nullopt;
    // The preview appears only where the world would accept the building and the pointer is not
    // over the interface; otherwise an earlier preview is removed.
    if (kind && cell && !over_ui() && map.world.check_place(local, *kind, cell->x, cell->y))
        map.preview = std::tuple{local, *kind, cell->x, cell->y};
    else
        map.preview.reset();
    if (surface && before != std::tuple{map.show_spots, map.spot_player, map.spot_kind, map.preview})
        scene->gpu.update(surface->gpu.device(), map);
}

std::optional<sim::Pos> view_cell(const App& app) {
    if (!app.scene) return std::nullopt;
    // Picks at the middle of the view, independent of where the pointer is.
    return pick_at(app.camera, app.scene->map.world.grid, app.camera.size.x / 2, app.camera.size.y / 2);
}

std::pair<float, float> App::half_view() const {
    // Half the visible extent at the current zoom: a view 1280 pixels wide at zoom 2 gives 320.
    return {camera.size.x / (2 * camera.zoom), camera.size.y / (2 * camera.zoom)};
}

// ---- window-system callbacks ----

void App::resumed(EventLoop& loop) {
    // The surface marks a finished start, so a repeated call neither opens a second window nor
    // restarts the game.
    if (surface) return;
    const auto [width, height] = start_size(settings);
    WindowAttributes attributes{std::string(START_TITLE), width, height, platform::window_icon()};
    auto window = loop.create_window(attributes);
    if (!window) {
        // The error is stored for after the loop, which is asked to exit; `surface` stays empty,
        // and callbacks that need a window test it.
        error = std::move(window.error());
        loop.exit();
        return;
    }
    auto gpu = (*window)->make_gpu();
    if (!gpu) {
        error = std::move(gpu.error());
        loop.exit();
        return;
    }
    const auto [pw, ph] = (*window)->inner_size();
    const SurfaceConfig config = surface_config((*window)->capabilities(), pw, ph);
    (*window)->configure(config);
    min_frame = frame_period(settings, (*window)->refresh_rate());
    // The camera takes the configured surface's size, not the requested window size, as its
    // coordinates are surface pixels.
    camera.size = {static_cast<float>(config.width), static_cast<float>(config.height)};
    surface.emplace(AppSurface{std::move(*window), config, std::move(*gpu)});

    // A save has precedence over the menu and a map. If it yields no scene, the start goes on
    // below as if none had been asked for.
    if (args.save_file || args.load) {
        start_from_save();
        if (scene) return;
    }
    if (!args.map || args.front) {
        // The menu (its fallback starts the current map); its music waits for the intro to end.
        open_front();
        // The intro plays only on a plain start, with neither a map nor a menu screen asked for.
        if (!args.map && !args.front && !args.no_intro) start_intro();
        if (!intro && front && audio) audio->start_menu_music();
        return;
    }
    colors.clear();
    local = 0;
    load_scene(map_index, sim::Setup{}, true);
}

void App::window_event(EventLoop& loop, const WindowEvent& event) {
    // Any event but a redraw may change the picture; the flag makes `about_to_wait` ask for a
    // frame even when nothing is moving.
    if (!std::holds_alternative<event::RedrawRequested>(event)) dirty = true;
    // A key or button pressed during the intro ends it and goes no further.
    if (intro) {
        const auto* key = std::get_if<KeyEvent>(&event);
        const auto* button = std::get_if<event::Button>(&event);
        // Only presses end the intro. Releases and all other events pass on to the handlers below.
        if ((key != nullptr && key->pressed) || (button != nullptr && button->pressed)) {
            end_intro(true);
            return;
        }
    }
    // While the intro runs, events go to the game's handler even though the menu exists, so
    // resizing, closing and redrawing keep working.
    if (front && !intro) {
        front_event(loop, event);
    } else {
        game_event(loop, event);
    }
    if (!std::holds_alternative<event::RedrawRequested>(event)) update_cursor();
}

void App::game_event(EventLoop& loop, const WindowEvent& event) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::Resized>) {
                if (!surface) return;
                resize_surface(*surface->window, surface->config, e.width, e.height);
                camera.size = {static_cast<float>(surface->config.width),
                               static_cast<float>(surface->config.height)};
                const double scale =
                    surface->window->scale_factor() > 0 ? surface->window->scale_factor() : 1.0;
                // The event carries physical pixels and resolutions are logical, hence the
                // division. A size that matches none clears the option.
                options.resolution = resolution_of(static_cast<std::uint32_t>(e.width / scale),
                                                   static_cast<std::uint32_t>(e.height / scale));
                surface->window->request_redraw();
            } else if constexpr (std::is_same_v<E, event::CloseRequested>) {
                record_win();
                save_settings();
                loop.exit();
            } else if constexpr (std::is_same_v<E, event::Focused>) {
                focused = e.focused;
                // Releases of held keys and buttons may not arrive once the focus is gone, so
                // scrolling, panning and a begun selection are dropped here; otherwise they could
                // go on by themselves.
                if (!e.focused) {
                    panning = false;
                    scroll = {};
                    pointer.reset();
                    press.reset();
                }
            } else if constexpr (std::is_same_v<E, KeyEvent>) {
                keyboard(e);
            } else if constexpr (std::is_same_v<E, event::Modifiers>) {
                alt = e.alt;
                ctrl = e.ctrl;
                shift = e.shift;
            } else if constexpr (std::is_same_v<E, event::PointerMoved>) {
                pointer_moved(e.x, e.y);
            } else if constexpr (std::is_same_v<E, event::PointerLeft>) {
                pointer.reset();
                if (hud) hud->ui.hover(std::nullopt);
            } else if constexpr (std::is_same_v<E, event::Wheel>) {
                // Sixty pixels of a pixel-precise wheel count as one step of a notched one.
                const float d = e.pixels ? e.y / 60 : e.y;
                const Point at = pointer.value_or(Point{camera.size.x / 2, camera.size.y / 2});
                // The message window scrolls under the pointer.
                if (hud && pointer) {
                    const Point p = hud_point(*pointer);
                    if (hud->ui.wheel(p.x, p.y, d)) return;
                }
                // Each step multiplies the zoom by 1.15, so two steps give 1.3225 and negative
                // steps shrink by the same factor. The point under the pointer is the anchor, or
                // the view's centre without a pointer.
                camera.zoom_at(std::pow(1.15f, d), at.x, at.y);
                update_title();
            } else if constexpr (std::is_same_v<E, event::Button>) {
                mouse_button(e.button, e.pressed);
            } else if constexpr (std::is_same_v<E, event::RedrawRequested>) {
                redraw();
            }
        },
        event);
}

void App::pointer_moved(float x, float y) {
    // The pan needs the previous position and so has to come before `pointer` is overwritten.
    if (panning && pointer) {
        const float dx = pointer->x - x;
        const float dy = pointer->y - y;
        camera.pan_screen(dx, dy);
        if (std::abs(dx) + std::abs(dy) > 0.5f) dragged = true;
    }
    pointer = Point{x, y};
    // Distance is the sum of both axes: a move of 4 and 4 pixels is still a click, 5 and 4 already
    // draws a selection.
    if (press && std::abs(press->x - x) + std::abs(press->y - y) > 8)
        select_rect(press->x, press->y, x, y, false);
    if (hud) {
        const Point p = hud_point(*pointer);
        if (hud->ui.dragging)
            if (auto action = hud->ui.drag(p.x)) ui_action(std::move(*action));
        const auto text = hud->ui.hover(std::pair{p.x, p.y});
        std::optional<std::string> next = text ? std::optional<std::string>(*text) : std::nullopt;
        // The title is set only when the hover text changes, not on every move.
        if (next != hover) {
            hover = std::move(next);
            update_title();
        }
    } else if (hover) {
        hover.reset();
        update_title();
    }
    update_preview();
}

std::chrono::nanoseconds frame_period(const GameSettings& settings, std::optional<std::uint32_t> refresh) {
    std::uint32_t rate = DEFAULT_FRAME_RATE;
    // A positive setting wins over the display's refresh rate, and that over the default; 0 or a
    // negative setting counts as unset. Rates are capped at 1000, and 60 gives 16,666,666 ns.
    if (const auto wanted = settings.int_value("MaxFrameRate"); wanted && *wanted > 0)
        rate = static_cast<std::uint32_t>(std::min<std::int64_t>(*wanted, 1000));
    else if (refresh && *refresh > 0)
        rate = std::min<std::uint32_t>(*refresh, 1000);
    return std::chrono::nanoseconds(std::chrono::seconds(1)) / rate;
}

void App::about_to_wait(EventLoop& loop) {
    // Stands before the surface check so that audio is served without a window too.
    if (audio) audio->update(installation);
    if (!surface) return;
    const bool edge_strip =
        camera.edge && focused && pointer &&
        (pointer->x <= EDGE_STRIP || pointer->y <= EDGE_STRIP || pointer->x >= camera.size.x - EDGE_STRIP ||
         pointer->y >= camera.size.y - EDGE_STRIP);
    const bool scrolling = scroll[0] || scroll[1] || scroll[2] || scroll[3];
    // The menu's network screens change without input: found games come in, the lobby changes.
    const front::LanNet* lan = front ? front->front.net.get() : nullptr;
    const bool networking =
        lan != nullptr && (lan->session || (front->front.screen == front::screen::LAN_SEARCH && lan->finder));
    // Anything that changes without input keeps frames coming: a running game, the intro,
    // scrolling, marks or a network screen. All else falls through to the idle wait below.
    if ((scene && !paused) || intro || scrolling || edge_strip || !marks.empty() || networking) {
        if (const Instant t = now(); t < next_frame) {
            // The present came back early: wait for the frame's time (or an event) instead of burning a core.
            loop.wait_until(next_frame);
            return;
        }
        loop.poll();
        surface->window->request_redraw();
        return;
    }
    const Instant t = now();
    // Idle, the loop still wakes once a second, which also keeps the audio updated.
    loop.wait_until(t + std::chrono::seconds(1));
    // The wait must not count as frame time.
    last_frame = t;
    if (dirty) surface->window->request_redraw();
}

}  // namespace qx::game
