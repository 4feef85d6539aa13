// Game start: from a map index to a running game with its world, script, GPU objects, camera and music.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "qx/assets/catalog.hpp"
#include "qx/formats/map.hpp"
#include "qx/game/app.hpp"
#include "qx/game/game_start.hpp"
#include "qx/game/intro.hpp"

namespace qx::game {

namespace scene = render::scene;

namespace {

// The title of the menu's error box.
constexpr std::uint16_t START_FAILED_TITLE = 2028;

}  // namespace

std::optional<sim::Pos> map_start(const assets::Installation& installation, std::string_view path,
                                  std::uint8_t slot) {
    auto bytes = installation.read(path);
    if (!bytes) return std::nullopt;
    auto key = assets::catalog::map_key();
    if (!key) return std::nullopt;
    auto map = formats::MapFile::parse(std::move(*bytes), *key);
    if (!map) return std::nullopt;
    auto players = map->players();
    if (!players || slot >= players->size()) return std::nullopt;
    const formats::MapPlayer& p = (*players)[slot];
    if (p.x > UINT16_MAX || p.y > UINT16_MAX) return std::nullopt;
    return sim::Pos{static_cast<std::uint16_t>(p.x), static_cast<std::uint16_t>(p.y)};
}

void attach_script(const assets::Installation& installation, std::string_view path, script::GameKind kind,
                   sim::World& world, std::uint8_t slot, const Log& log) {
    world.local_player = slot;
    auto origin = script::attach(installation, path, kind, world);
    std::string line;
    if (!origin)
        line = fmt::format("Skript: {}\n", origin.error().to_string());
    else if (*origin)
        line = fmt::format("Skript: {}\n", (*origin)->debug());
    if (line.empty()) return;
    if (log)
        log(line);
    else
        fmt::print(stderr, "{}", line);
}

void default_transport(const assets::Installation& installation, scene::MapScene& map) {
    sim::World& world = map.world;
    // The order of each race's screens, read once per race.
    std::map<std::uint8_t, std::optional<std::vector<std::uint8_t>>> orders;
    for (std::size_t p = 0; p < world.players.size() && p <= UINT8_MAX; ++p) {
        const std::uint8_t race = world.players[p].race;
        if (race != 0 && race != 1 && race != 2 && race != 4) continue;
        auto [known, fresh] = orders.try_emplace(race);
        if (fresh) {
            auto set = assets::catalog::gui_set(installation, gui_set_name(race));
            if (set) {
                const ui::Screens& screens = set->first.screens;
                known->second = ui::goods::default_order(
                    ui::goods::Menu::make(screens, ui::info::good_icons(screens)), map);
            }
        }
        if (known->second) world.set_transport_order(static_cast<std::uint8_t>(p), *known->second);
    }
}

void App::load_map(std::size_t index, bool keep_view) {
    net.reset();
    colors.clear();
    local = 0;
    load_scene(index, sim::Setup{}, keep_view);
}

void App::load_scene(std::size_t index, const sim::Setup& setup, bool keep_view) {
    // Page keys over an empty map list, or a start without maps, must not index past the list.
    if (index >= maps.size()) {
        const std::string reason =
            fmt::format("Spielstart: map {} is not in the list of {} maps", index, maps.size());
        print(reason);
        start_failed(reason);
        return;
    }
    const std::string path = maps[index];
    // Every peer of a network game builds the same world: no local options, the script seen from slot 0.
    const Seat seat{.slot = net ? std::uint8_t{0} : local, .network = net.has_value()};
    auto built = new_game(installation, path, setup, args, seat, log);
    if (!built) {
        const std::string reason = built.error().to_string();
        print(reason);
        net.reset();
        start_failed(reason);
        update_title();
        return;
    }
    map_index = index;
    install_scene(std::move(*built), keep_view);
    if (!scene) net.reset();
    update_title();
}

void App::start_failed(const std::string& reason) {
    // A game that runs on (a map key pressed in a game) stays; without one the window would stay black.
    if (scene || !surface) return;
    if (!front && !make_menu()) return;
    front->front.message(START_FAILED_TITLE, reason);
    if (audio) audio->start_menu_music();
    update_title();
}

void App::install_scene(scene::MapScene map, bool keep_view) {
    if (!surface) return;
    const sim::World& world = map.world;
    saved_tick = world.tick;
    net_saves.clear();

    map.colors = colors;
    map.fog = !args.no_fog;
    map.view_player = local;
    auto gpu = scene::upload(map, surface->gpu.device(), render::gpu::Format::Rgba8Unorm);
    if (!gpu) {
        print(fmt::format("Grafik: {}", gpu.error()));
        return;
    }
    gpu->terrain.set_blend(options.filter);

    const float n = static_cast<float>(map.size);
    camera.min = {-12 * n, 0};
    camera.max = {24 * n, 12 * n};
    const auto centre_on = [&](std::uint32_t x, std::uint32_t y) {
        camera.center = {(static_cast<float>(x) - static_cast<float>(y) / 2) * render::TILE_W,
                         static_cast<float>(y) * render::TILE_H};
    };
    const std::uint32_t middle = map.size / 2;
    if (keep_view && args.at) {
        centre_on(args.at->first, args.at->second);
    } else {
        centre_on(middle, middle);
    }
    if (keep_view && args.zoom) camera.zoom = std::clamp(*args.zoom, MIN_ZOOM, MAX_ZOOM);

    const std::string_view path = map_index < maps.size() ? std::string_view(maps[map_index]) : "";
    print(fmt::format("{}: {}", path, map.summary_de()));

    minimap_tick = world.tick;
    if (audio) {
        const std::uint8_t race = local < world.players.size() ? world.players[local].race : 0;
        audio->start_music(race);
    }
    scene.emplace(GameScene{std::move(map), std::move(*gpu)});
    // The host keeps save points of the game for players who come back to it.
    if (net && net->is_host()) net->point_header = save_header(net_save_name(map_name));
    install_hud();
    update_title();
}

void App::start_intro() {
    if (!surface) return;
    auto made = make_intro(surface->gpu.device(), render::gpu::Format::Rgba8Unorm, installation,
                           [this](std::string_view line) { print(line); });
    if (!made) {
        print(fmt::format("Intro: {}", made.error()));
        return;
    }
    intro.emplace(IntroRun{std::move(*made), now()});
    if (audio) {
        front::intro::Clip wind = front::intro::wind();
        audio->play_clip(wind.channels, wind.rate, std::move(wind.samples));
    }
}

void App::end_intro(bool cut) {
    intro.reset();
    if (cut && audio) audio->stop_clip();
    // The menu's music follows the intro; a game started instead has its own.
    if (front && audio) audio->start_menu_music();
}

}  // namespace qx::game
