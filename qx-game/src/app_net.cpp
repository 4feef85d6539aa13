// The network game in the window: taking the menu's session, the ticks in turns with what they bring (notes,
// save copies, a desync, the end of network play), the network saves and resuming after a return.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "qx/front/lan.hpp"
#include "qx/game/app.hpp"
#include "qx/game/saves.hpp"
#include "qx/install/folders.hpp"
#include "qx/sim/save/codec.hpp"

namespace qx::game {

namespace scene = render::scene;
namespace sg = net::savegame;

namespace {

// The log text that tells a save was written.
constexpr std::uint16_t SAVED_TEXT = 1957;
// The log line of a save that could not be written: the file and the reason.
constexpr std::string_view SAVE_FAILED = "Spielstand nicht gespeichert: {} ({})";

sim::Pos start_cell(const sim::World& world, std::uint8_t local) {
    return local < world.players.size() ? world.players[local].start : sim::Pos{};
}

}  // namespace

void App::take_net(const net::Lobby& lobby) {
    net.reset();
    if (!front) return;
    std::optional<net::Session> session = front::take_session(front->front);
    if (!session) return;
    net.emplace(std::move(*session), lobby, now());
    net->log = log;
}

void App::show_notes(const std::vector<Note>& notes) {
    if (!hud || !scene) return;
    ui::Ui& face = hud->ui;
    const sim::Pos at = start_cell(scene->map.world, local);
    for (const Note& n : notes) {
        if (const auto* text = std::get_if<note::Text>(&n)) {
            face.add_message_text(text->id, text->arg, at.x, at.y);
        } else if (const auto* line = std::get_if<note::Line>(&n)) {
            face.log.push({line->text, std::nullopt, at.x, at.y, 0});
        } else if (const auto* chat = std::get_if<note::Chat>(&n)) {
            const std::vector<std::uint8_t>& shown = scene->map.colors;
            const std::size_t c = chat->slot < shown.size() ? shown[chat->slot] : chat->slot;
            face.log.push({fmt::format("[{}] {}: {}", chat->team, chat->name, chat->text),
                           render::PLAYER_COLOURS[c & 7], 0, 0, 0});
        }
    }
}

std::vector<Note> App::net_ticks(std::uint64_t due, std::vector<scene::SoundCue>& cues) {
    std::function<void(sim::World&)> after_tick;
    if (audio)
        after_tick = [&](sim::World&) {
            auto more = scene->map.sound_cues();
            cues.insert(cues.end(), more.begin(), more.end());
        };
    // A paused network game still hears its peers, but runs no tick.
    NetFrame f = net->frame(scene->map.world, paused ? 0 : due, now(), after_tick);
    if (f.stalled) tick_acc = 0;
    for (sim::World& copy : f.saves)
        net_saves.push_back(std::move(copy));
    if (f.resume_save) take_resume_save(f.resume_save->second);
    if (f.resume_fresh && net) take_resume_fresh();
    if (f.desync && net) {
        // The host's world is the reference: only the peer that differs stops, and it comes back with the
        // host's state while the others play on.
        const NetDesync& d = *f.desync;
        std::string line;
        if (d.slot) {
            const std::string name = *d.slot < net->lobby.slots.size() ? net->lobby.slots[*d.slot].name : "";
            const std::string who = name.empty() ? fmt::format("Platz {}", *d.slot + 1)
                                                 : fmt::format("{} (Platz {})", name, *d.slot + 1);
            line = fmt::format("Nicht mehr synchron ab Zug {}: {} weicht ab und holt den Stand des Hosts.",
                               d.turn, who);
        } else {
            line =
                fmt::format("Nicht mehr synchron ab Zug {}: dieses Spiel holt den Stand des Hosts.", d.turn);
        }
        print(fmt::format("Netz: {}", line));
        f.notes.emplace_back(note::Line{line});
        dump_desync(d.turn);
    }
    if (f.ended && net) {
        print("Netz: Netzwerkspiel beendet, das Spiel geht allein weiter");
        net.reset();
        // What was paused for the network's sake is the player's own game now.
        paused = false;
    }
    return std::move(f.notes);
}

void App::dump_desync(std::uint32_t turn) {
    // Every peer writes its own world, so that the texts of two machines can be laid side by side.
    const auto base = install::base_dir();
    if (!base || !scene) return;
    const sim::World& world = scene->map.world;
    const std::filesystem::path file =
        *base / "Desync" / fmt::format("zug-{}-platz-{}.txt", turn, static_cast<unsigned>(local) + 1);
    std::error_code ignored;  // a folder that cannot be made shows as a file not written
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << fmt::format("Zug {}, Tick {}, Platz {}, Hash {:016x}\n", turn, world.tick,
                       static_cast<unsigned>(local) + 1, world.state_hash())
        << sim::debug_text(world) << '\n';
    out.close();
    if (out)
        print(fmt::format("Netz: Weltzustand in {}", file.string()));
    else
        print(fmt::format("Netz: {}: nicht geschrieben", file.string()));
}

void App::take_resume_save(std::span<const std::uint8_t> bytes) {
    auto loaded = saved_scene(installation, bytes, local);
    if (!loaded) {
        // The turns that follow belong to the host's world, which this one no longer is.
        print(fmt::format("Spielstand aus dem Netz: {}", loaded.error()));
        net.reset();
        return;
    }
    const auto center = camera.center;
    const float zoom = camera.zoom;
    install_scene(std::move(loaded->scene), false);
    camera.center = center;
    camera.zoom = zoom;
}

void App::take_resume_fresh() {
    auto setup = game_setup(installation, net->lobby);
    if (!setup) {
        print(fmt::format("Spielstart: {}", setup.error()));
        net.reset();
        return;
    }
    const auto center = camera.center;
    const float zoom = camera.zoom;
    load_scene(map_index, *setup, false);
    camera.center = center;
    camera.zoom = zoom;
}

void App::write_net_saves() {
    for (const sim::World& copy : std::exchange(net_saves, {})) {
        const std::string name = net_save_name(map_name);
        const std::optional<sg::Header> header = save_header(name);
        const std::optional<std::filesystem::path> path = sg::path_of(name);
        if (!header || !path) continue;
        auto written = write_net_save(*header, copy);
        if (!written) {
            print(fmt::format("Spielstand {}: {}", path->string(), written.error()));
            if (!scene || !hud) continue;
            // A failed save must not look like a saved one: it names the file and why, in the opened log.
            const sim::Pos at = start_cell(scene->map.world, local);
            hud->ui.log.push(
                {fmt::format(SAVE_FAILED, path->string(), written.error()), std::nullopt, at.x, at.y, 0});
            hud->ui.log_open = true;
            continue;
        }
        print(fmt::format("Netzspiel gespeichert: {} (Tick {})", written->string(), copy.tick));
        saved_tick = copy.tick;
        if (!scene || !hud) continue;
        const sim::Pos at = start_cell(scene->map.world, local);
        hud->ui.log.push({hud->ui.message_text(SAVED_TEXT), std::nullopt, at.x, at.y, 0});
        hud->ui.save_panel.refresh(save_rows());
    }
}

void App::resume_game(const net::Lobby& lobby,
                      std::vector<std::pair<std::uint32_t, std::vector<sim::Command>>> turns,
                      std::optional<std::vector<std::uint8_t>> save) {
    if (save)
        start_saved_game(lobby, *save);
    else
        start_game(lobby);
    if (!surface || !scene || !net) return;
    // A save of the running game, not a game loaded anew: its script goes on as the others' do.
    if (save && scene->map.world.script) scene->map.world.script->resume();
    const Instant t0 = now();
    // The save holds the world at the start of the first turn sent with it.
    net->take_up(std::move(turns), save.has_value());
    const std::uint64_t ran = net->catch_up(scene->map.world);
    scene->gpu.update(surface->gpu.device(), scene->map);
    const double seconds = std::chrono::duration<double>(now() - t0).count();
    print(fmt::format("Netz: {} Ticks nachgespielt in {:.1f} s", ran, seconds));
}

}  // namespace qx::game
