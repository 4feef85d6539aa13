// Saving and loading games in the window: the save header of the running game, saves on the player's
// request, loading a save file, starting a network game from a host's save, and leaving a game.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "qx/front/campaign.hpp"
#include "qx/game/app.hpp"
#include "qx/game/saves.hpp"
#include "qx/script/lib.hpp"

namespace qx::game {

namespace sg = net::savegame;

namespace {

constexpr std::string_view QUICK_SAVE = "QuickSave";
// The log text that tells a save was written.
constexpr std::uint16_t SAVED_TEXT = 1957;
// The log line of a save that could not be written: the file and the reason.
constexpr std::string_view SAVE_FAILED = "Spielstand nicht gespeichert: {} ({})";

// Where a map path lies in the map list, if it does.
std::optional<std::size_t> position_of(std::span<const std::string> maps, std::string_view path) {
    const auto at = std::find(maps.begin(), maps.end(), path);
    if (at == maps.end()) return std::nullopt;
    return static_cast<std::size_t>(at - maps.begin());
}

}  // namespace

std::optional<sg::Header> App::save_header(std::string_view name) const {
    if (!scene || map_index >= maps.size()) return std::nullopt;
    const sim::World& world = scene->map.world;
    sg::Header h;
    h.format = sg::FORMAT;
    h.engine = std::string(VERSION);
    h.name = std::string(name);
    h.saved = now_seconds();
    if (campaign == 4)
        h.kind = sg::Kind::DarkTribe;
    else if (campaign != 0)
        h.kind = sg::Kind::ThreePeoples;
    else if (script::GameKind::of_path(maps[map_index]) == script::GameKind::Tutorial)
        h.kind = sg::Kind::Tutorial;
    else
        h.kind = sg::Kind::Free;
    h.map = maps[map_index];
    h.map_name = map_name;
    h.tick = world.tick;
    h.me = local;
    h.colors = colors;
    h.names = names;
    if (campaign != 0) h.mission = std::pair{campaign, mission};
    h.view = {camera.center.x, camera.center.y, camera.zoom};
    if (net)
        for (const net::Slot& slot : net->lobby.slots)
            h.humans.push_back(slot.kind.human());
    return h;
}

void App::save_game(std::string_view name) {
    if (!scene) return;
    // Every peer writes the save once the request comes back in a turn (`write_net_saves`).
    if (net) {
        submit(sim::command::SaveGame{local});
        return;
    }
    const std::optional<sg::Header> header = save_header(name);
    const std::optional<std::filesystem::path> path = sg::path_of(name);
    if (!header || !path) return;
    const sim::World& world = scene->map.world;
    // The sign in the window, success or failure: a message at the middle of the view.
    const std::uint16_t middle = static_cast<std::uint16_t>(world.grid.size / 2);
    const sim::Pos at = view_cell(*this).value_or(sim::Pos{middle, middle});
    if (auto written = sg::write(*path, *header, world); !written) {
        print(fmt::format("Spielstand {}: {}", path->string(), written.error()));
        if (!hud) return;
        // A failed save must not look like a saved one: it names the file and why, in the opened log.
        hud->ui.log.push(
            {fmt::format(SAVE_FAILED, path->string(), written.error()), std::nullopt, at.x, at.y, 0});
        hud->ui.log_open = true;
        return;
    }
    print(fmt::format("Gespeichert: {}", path->string()));
    saved_tick = world.tick;
    if (!hud) return;
    hud->ui.log.push({hud->ui.message_text(SAVED_TEXT), std::nullopt, at.x, at.y, 0});
}

void App::quick_save() {
    save_game(QUICK_SAVE);
    if (hud) hud->ui.save_panel.refresh(save_rows());
}

std::optional<std::string> App::load_game(const std::filesystem::path& path) {
    auto loaded = load_save(installation, path);
    if (!loaded) {
        std::string reason = fmt::format("Spielstand {}: {}", path.string(), loaded.error());
        print(reason);
        return reason;
    }
    const sg::Header& h = loaded->header;
    net.reset();
    paused = false;
    local = h.me;
    if (h.mission) {
        campaign = h.mission->first < 5 ? h.mission->first : std::uint8_t{0};
        mission = h.mission->second;
    } else {
        campaign = 0;
        mission = 0;
    }
    colors = h.colors;
    names = h.names;
    map_name = h.map_name;
    if (auto at = position_of(maps, h.map)) map_index = *at;
    const std::array<float, 3> view = h.view;
    install_scene(std::move(loaded->scene), false);
    camera.place(view[0], view[1], view[2]);
    update_title();
    return std::nullopt;
}

void App::start_from_save() {
    std::optional<std::filesystem::path> path;
    if (args.save_file)
        path = std::filesystem::path(*args.save_file);
    else if (args.load)
        path = sg::path_of(*args.load);
    if (!path) {
        print(fmt::format("Spielstand {}: Name des Spielstands", args.load.value_or("")));
        return;
    }
    load_game(*path);
}

void App::start_saved_game(const net::Lobby& lobby, std::span<const std::uint8_t> bytes) {
    const auto slot = static_cast<std::uint8_t>(std::min<std::uint64_t>(lobby.local, UINT8_MAX));
    auto loaded = saved_scene(installation, bytes, slot);
    if (!loaded) {
        print(fmt::format("Spielstand aus dem Netz: {}", loaded.error()));
        if (front) front->front.message(2030, std::string(front->front.text(2488)));
        return;
    }
    const sg::Header& h = loaded->header;
    local = slot;
    campaign = 0;
    take_net(lobby);
    store_player_name();
    paused = false;
    colors = h.colors;
    names.clear();
    for (const net::Slot& s : lobby.slots)
        names.push_back(s.name);
    map_name = h.map_name;
    if (auto at = position_of(maps, h.map)) map_index = *at;
    front.reset();
    install_scene(std::move(loaded->scene), false);
    if (!scene) {
        net.reset();
        return;
    }
    const sim::World& world = scene->map.world;
    if (local < world.players.size()) {
        const sim::Pos start = world.players[local].start;
        camera.center = {(static_cast<float>(start.x) - static_cast<float>(start.y) / 2) * render::TILE_W,
                         static_cast<float>(start.y) * render::TILE_H};
    }
    update_title();
}

void App::record_win() {
    if (!scene || campaign == 0) return;
    const sim::World& world = scene->map.world;
    const bool won = world.game_over && world.winner && local < world.players.size() &&
                     world.players[local].team == *world.winner;
    // Recorded once: a repeat of a mission already won writes nothing.
    if (won && front::campaign::won(settings.entries, campaign, mission)) save_settings();
}

void App::leave_game(bool show_statistics) {
    if (!scene) return;
    const sim::World& world = scene->map.world;
    ui::endstat::EndStats stats = ui::endstat::collect(world, names, scene->map.colors, map_name);
    record_win();
    campaign = 0;
    hud.reset();
    notice.reset();
    scene.reset();
    net.reset();
    net_saves.clear();
    names.clear();
    open_front();
    if (show_statistics && front) front->front.show_statistic(std::move(stats));
    if (audio) audio->start_menu_music();
}

}  // namespace qx::game
