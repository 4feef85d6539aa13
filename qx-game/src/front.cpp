/*
 * Builds the start menu and runs it without a window to produce pictures. make_front loads the
 * menu's screens, images, fonts and texts, and both stats_shot and front_shot draw through the
 * pair it returns. front_shot replays the clicks from the arguments; when one of them starts a
 * game, game_setup turns the lobby into a simulation setup and the run ends as a game picture
 * instead. The drawing order is the same in both: set the text scale, build the quads, sync them
 * to the GPU, then render.
 */
#include "qx/game/front.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdio>

#include <fmt/format.h>

#include "qx/assets/catalog.hpp"
#include "qx/assets/hd.hpp"
#include "qx/data/startres.hpp"
#include "qx/game/app.hpp"
#include "qx/game/automation.hpp"
#include "qx/game/entry.hpp"
#include "qx/game/headless.hpp"
#include "qx/game/intro.hpp"
#include "qx/game/saves.hpp"
#include "qx/render/scene.hpp"
#include "qx/render/text.hpp"

namespace qx::game {

namespace {

// The menu's HD interface graphics are tinted in the first player colour.
constexpr render::Rgb MENU_TINT{240, 21, 21};
// Goes into setup.economy beside the seven goods, so it has an effect only in economy games that
// carry them.
constexpr std::uint32_t ECONOMY_TICKS = 50'700;

Log or_stdout(const Log& out) {
    if (out) return out;
    return [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
}

// Any number without a case of its own, 0 included, becomes Conflict.
sim::GameMode mode_of(std::uint64_t mode) {
    switch (mode) {
        case 1:
            return sim::GameMode::Economy;
        case 2:
            return sim::GameMode::Cooperation;
        case 3:
            return sim::GameMode::HeadToHead;
        case 4:
            return sim::GameMode::FreeRudidi;
        default:
            return sim::GameMode::Conflict;
    }
}

std::optional<std::size_t> index_in(const formats::NameList& list, std::string_view name) {
    const auto it = std::find(list.begin(), list.end(), name);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
}

// Gives the menu time to take in what arrives in the background. The pause follows each poll, so
// 50 polls take at least half a second.
void pause_polls(front::Frontend& f, const assets::Installation& installation, int count) {
    for (int i = 0; i < count; ++i) {
        (void)f.poll(installation);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// The screens, the image file and the GPU part are required, and so are the HD images when HD is
// on. A missing font or text file isn't fatal: the menu is then built without it.
Result<FrontRun> make_front(const assets::Installation& installation, std::vector<std::string> maps,
                            render::gpu::Device& device, render::gpu::Format format,
                            const GameSettings& settings) {
    auto set = assets::catalog::gui_set(installation, "Startscreens");
    if (!set)
        return std::unexpected(
            Error::msg(fmt::format("menu/guisetStartscreens.dat: {}", set.error().to_string())));
    // A file that reads well but holds no screens is refused here, before any images are loaded
    // for it.
    if (set->first.screens.empty())
        return std::unexpected(Error::msg("menu/guisetStartscreens.dat: holds no screens"));
    auto gfx = assets::catalog::open_gfx(installation, set->second);
    if (!gfx)
        return std::unexpected(Error::msg(
            fmt::format("gfx/{}.gfx (the menu's images): {}", set->second, gfx.error().to_string())));
    auto gpu = render::ui::UiGpu::create(device, format, std::move(*gfx));
    if (!gpu) return std::unexpected(Error::msg(fmt::format("{}", gpu.error())));
    if (render::scene::hd_enabled()) {
        // set->second names the image file for both the classic and the HD graphics. It is still
        // needed here, while set->first is moved into the menu only at the end.
        auto hd = assets::hd_ui(installation, set->second);
        if (!hd) return std::unexpected(Error::msg(hd.error().to_string()));
        gpu->set_hd(std::move(*hd), std::nullopt, MENU_TINT);
    }
    if (auto font = render::text::pick(render::text::INTERFACE_FONTS, [&](std::string_view name) {
            return assets::hd_font(installation, name);
        }))
        gpu->set_font(std::move(*font));
    auto texts = assets::catalog::texts(installation, 1);
    // Unreadable texts are reported on stderr, and the menu is handed nullopt in their place.
    if (!texts) fmt::print(stderr, "Menü: txt/qx_texts.dat1: {}\n", texts.error().to_string());
    front::Frontend menu(std::move(set->first), texts ? std::optional(std::move(*texts)) : std::nullopt,
                         std::move(maps), settings.entries);
    return FrontRun{std::move(menu), std::move(*gpu)};
}

// Turns a lobby into the setup of a simulation. The name lists are required, since the starting
// kit is stored as indexes into them. The starting resources are optional: without them a message
// is printed and every player begins with an empty kit.
Result<sim::Setup> game_setup(const assets::Installation& installation, const net::Lobby& lobby) {
    auto names = assets::catalog::names(installation);
    if (!names) return std::unexpected(Error::msg(names.error().to_string()));
    std::optional<data::startres::StartResources> resources;
    if (auto read = data::startres::start_resources(installation))
        resources = std::move(*read);
    else
        fmt::print(stderr, "Startressourcen: {}\n", read.error());

    sim::Setup setup;
    setup.mode = mode_of(lobby.mode);
    // The goods are copied into a fixed array of seven, so a list of any other length leaves the
    // economy part unset.
    if (lobby.mode == net::MODE_ECONOMY && lobby.economy_goods.size() == 7) {
        std::array<std::uint8_t, 7> goods{};
        std::copy(lobby.economy_goods.begin(), lobby.economy_goods.end(), goods.begin());
        setup.economy = std::pair{goods, std::uint64_t{ECONOMY_TICKS}};
    }
    // Each slot adds one player, closed ones too, so a player's index equals the slot's index.
    // front_shot relies on that when it passes the local slot on.
    for (const net::Slot& slot : lobby.slots) {
        sim::PlayerSetup p;
        const bool present = slot.kind.human() || slot.kind.computer();
        const auto* computer = std::get_if<net::slot_kind::Computer>(&slot.kind);
        p.race = slot.race;
        p.closed = !present;
        if (computer != nullptr) p.ai = computer->level;
        // Mode 2 is cooperation and ignores the teams chosen in the lobby: humans form team 1, and
        // all other slots, closed ones included, get team 2.
        p.team = lobby.mode == 2 ? (slot.kind.human() ? 1 : 2) : slot.team;
        // Closed slots get no kit.
        if (present && resources) {
            // The computer's level is passed along, so the items can depend on it; a human slot
            // passes nothing.
            const std::optional<std::uint8_t> ai =
                computer != nullptr ? std::optional<std::uint8_t>(computer->level) : std::nullopt;
            for (const data::startres::StartItem& item : resources->items(lobby.resources, slot.race, ai)) {
                std::visit(
                    [&](const auto& v) {
                        using V = std::decay_t<decltype(v)>;
                        if constexpr (std::is_same_v<V, data::startres::StartItem::Building>) {
                            // The first number of a kit entry tells its kind: 0 building, 1 good,
                            // 2 vesker. The index is stored in one byte, so names that are unknown
                            // or sit beyond 255 are left out; without the check, index 256 would
                            // wrap to 0 and mean another item. Buildings carry a count of 0.
                            if (const auto i = index_in(names->buildings, v.name); i && *i <= 255)
                                p.kit.push_back({0, static_cast<std::uint8_t>(*i), 0});
                        } else if constexpr (std::is_same_v<V, data::startres::StartItem::Good>) {
                            if (const auto i = index_in(names->goods, v.name); i && *i <= 255)
                                p.kit.push_back({1, static_cast<std::uint8_t>(*i), v.count});
                        } else {
                            if (const auto i = index_in(names->veskers, v.name); i && *i <= 255)
                                p.kit.push_back({2, static_cast<std::uint8_t>(*i), v.count});
                        }
                    },
                    item.value);
            }
        }
        setup.players.push_back(std::move(p));
    }
    return setup;
}

// Draws the statistics page of a game that has run, on the GPU device the caller already holds.
// The figures are collected from the world first and then shown in a freshly built menu.
Result<void> stats_shot(const assets::Installation& installation, const render::scene::MapScene& scene,
                        const Args& args, std::string title, Gpu& gpu, const std::string& path) {
    const std::uint32_t width = args.size ? args.size->first : SHOT_WIDTH;
    const std::uint32_t height = args.size ? args.size->second : SHOT_HEIGHT;
    ui::endstat::EndStats stats =
        ui::endstat::collect(scene.world, args.player_names, scene.colors, std::move(title));
    auto made = make_front(installation, entry::map_list(installation), gpu.device(),
                           render::gpu::Format::Rgba8Unorm, config::load());
    if (!made) return std::unexpected(std::move(made.error()));
    front::Frontend& f = made->front;
    f.show_statistic(std::move(stats));
    // Each click is followed by a release, as with a real mouse button. The answers are dropped,
    // so a click here can change the page but can't start a game.
    for (const Point& p : args.stats_clicks) {
        (void)f.click(installation, p.x, p.y);
        f.release();
    }
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float scale = front::menu_scale(w, h);
    made->gpu.set_text_scale(scale);
    front::UiGpuDrawer drawer(made->gpu);
    // The quads are built after the text scale is set and before the sync, which needs the
    // finished list.
    const std::vector<render::ui::UiQuad> quads = f.quads(drawer, w, h, scale);
    made->gpu.sync(gpu.device(), quads);
    // No map is drawn, so render gets a null scene and a neutral view that only carries the
    // picture's size.
    const render::ViewParams view{.center = {0, 0}, .size = {w, h}, .zoom = 1, .height_px = 0};
    return headless::shot_with(gpu, width, height, std::nullopt, path,
                               [&](const render::gpu::TextureView& target) {
                                   render(gpu, target, nullptr, view, &made->gpu, scale);
                               });
}

// args.shot must be set: the path is read without a check, and normal_start calls this only for a
// picture run. A click that starts a game returns from inside the click loop, so later clicks, the
// wheel, the hover and the intro then have no effect.
Result<void> front_shot(const assets::Installation& installation, const std::vector<std::string>& maps,
                        const Args& args, const Log& log) {
    const Log out = or_stdout(log);
    const auto line = [&](std::string_view text) { out(fmt::format("{}\n", text)); };
    const std::uint32_t width = args.size ? args.size->first : SHOT_WIDTH;
    const std::uint32_t height = args.size ? args.size->second : SHOT_HEIGHT;
    // The cap at 1000 comes before the cast, so a huge number can't wrap round to a real screen.
    // Without an argument the screen is 0.
    const auto screen = static_cast<unsigned>(std::min<std::uint64_t>(args.front.value_or(0), 1000));

    auto gpu = Gpu::headless();
    if (!gpu) return std::unexpected(std::move(gpu.error()));
    auto made =
        make_front(installation, maps, gpu->device(), render::gpu::Format::Rgba8Unorm, config::load());
    if (!made) return std::unexpected(std::move(made.error()));
    front::Frontend& f = made->front;
    f.open(installation, screen);
    if (args.update_shown)
        f.update_status = {front::UpdateNote::State::Installed, *args.update_shown};
    else
        f.update_status = {};
    // The search needs time for answers to arrive: 50 polls, 10 ms apart.
    if (screen == front::screen::LAN_SEARCH) pause_polls(f, installation, 50);
    if (args.map) {
        f.choose_map(installation, *args.map);
        // After a map is chosen, a requested lobby screen is opened again, so that the picture
        // shows that screen.
        if (screen == front::screen::LOBBY || screen == front::screen::LAN_LOBBY)
            f.open(installation, screen);
    }

    // A started game goes to the automation run with options of its own.
    const auto run = [&](std::string map, Args fresh, const sim::Setup& setup) -> Result<void> {
        // These four options apply to every started game. The rest of fresh is filled in where the
        // game is started, and what isn't copied there keeps its default.
        fresh.zoom = args.zoom;
        fresh.size = args.size;
        fresh.ticks = args.ticks;
        fresh.no_fog = args.no_fog;
        return headless_shot(installation, map, fresh, setup, *args.shot, log);
    };
    const auto start_at = [&](std::string_view path, std::uint8_t slot) -> std::optional<U32Pair> {
        // A position from the arguments wins over the slot's start on the map. If the map gives
        // none either, the run gets no position.
        if (args.at) return args.at;
        if (const auto s = map_start(installation, path, slot)) return U32Pair{s->x, s->y};
        return std::nullopt;
    };
    for (const Point& p : args.click) {
        std::optional<front::FrontAction> answer = f.click(installation, p.x, p.y);
        if (answer) {
            if (const auto* load = std::get_if<front::action::Load>(&*answer)) {
                // The save is read here only to learn whether it can be loaded. The game run
                // receives just its path.
                auto saved = load_save(installation, load->path);
                if (saved) {
                    Args fresh;
                    fresh.save_file = load->path.string();
                    fresh.at = args.at;
                    return run(std::string(), std::move(fresh), sim::Setup{});
                }
                line(fmt::format("Spielstand {}: {}", load->path.string(), saved.error().full()));
                // A broken save doesn't end the run: the menu shows a message, the button is
                // released and the next click follows without the usual pause.
                f.message(2030, f.text(2488));
                f.release();
                continue;
            }
            if (const auto* mission = std::get_if<front::action::Mission>(&*answer)) {
                Args fresh;
                // A mission takes the start of slot 0.
                fresh.at = start_at(mission->map, 0);
                fresh.difficulty = mission->difficulty;
                fresh.no_ui = args.no_ui;
                fresh.space = args.space;
                line(fmt::format("Start: {} (Schwierigkeit {})", mission->map, mission->difficulty));
                sim::Setup setup;
                setup.difficulty = mission->difficulty;
                return run(mission->map, std::move(fresh), setup);
            }
            if (const auto* start = std::get_if<front::action::Start>(&*answer)) {
                const net::Lobby& lobby = start->lobby;
                auto setup = game_setup(installation, lobby);
                if (!setup) return std::unexpected(std::move(setup.error()));
                Args fresh;
                // The slot number is capped at 255 before the cast, so a larger one can't wrap to
                // a low slot.
                const auto local = static_cast<std::uint8_t>(std::min<std::uint64_t>(lobby.local, 255));
                fresh.at = start_at(lobby.map.path, local);
                fresh.no_ui = args.no_ui;
                fresh.defeat = args.defeat;
                fresh.stats = args.stats;
                fresh.menu = args.menu;
                // The clicks meant for after the game become the statistics clicks of the new run,
                // which stats_shot replays.
                fresh.stats_clicks = args.click_after;
                fresh.local_slot = local;
                fresh.lobby_colors = lobby.colors(lobby.slots.size());
                for (const net::Slot& s : lobby.slots)
                    fresh.player_names.push_back(s.name);
                fresh.map_name = lobby.map.name;
                line(fmt::format("Start: {} ({} Spieler)", lobby.map.path, lobby.slots.size()));
                return run(lobby.map.path, std::move(fresh), *setup);
            }
            // Quit and relaunch are only logged here; the remaining clicks are still replayed and
            // the picture is still taken.
            if (std::holds_alternative<front::action::Quit>(*answer)) line("Beenden");
            if (std::holds_alternative<front::action::Relaunch>(*answer)) line("Neustart nach dem Update");
        }
        f.release();
        // Lets the menu take in the effects of this click, for at least 300 ms, before the next
        // one or the picture.
        pause_polls(f, installation, 30);
    }
    for (const WheelArg& w : args.wheel)
        f.wheel(w.x, w.y, w.steps);
    if (args.hover)
        f.hover = std::pair{args.hover->x, args.hover->y};
    else
        f.hover.reset();

    std::optional<front::Intro> intro;
    if (args.intro) {
        // The intro is prepared only when no click has started a game, and a failure to build it
        // ends the run.
        auto made_intro = make_intro(gpu->device(), render::gpu::Format::Rgba8Unorm, installation);
        if (!made_intro) return std::unexpected(std::move(made_intro.error()));
        intro.emplace(std::move(*made_intro));
    }
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float scale = front::menu_scale(w, h);
    made->gpu.set_text_scale(scale);
    front::UiGpuDrawer drawer(made->gpu);
    // A first pass uploads the preview and measures the briefing, a second draws with them.
    (void)f.quads(drawer, w, h, scale);
    const std::vector<render::ui::UiQuad> quads = f.quads(drawer, w, h, scale);
    made->gpu.sync(gpu->device(), quads);
    const render::ViewParams view{.center = {0, 0}, .size = {w, h}, .zoom = 1, .height_px = 0};
    return headless::shot_with(*gpu, width, height, std::nullopt, *args.shot,
                               [&](const render::gpu::TextureView& target) {
                                   render(*gpu, target, nullptr, view, &made->gpu, scale);
                                   // Drawn after the menu into the same target, so the intro lies
                                   // on top of it.
                                   if (intro) intro->draw(gpu->device(), target, w, h, *args.intro);
                               });
}

}  // namespace qx::game
