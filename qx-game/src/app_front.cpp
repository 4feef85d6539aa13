// The menu in the window: opening it, its input, its frame and what its answers start.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qx/front/setup.hpp"
#include "qx/game/app.hpp"

namespace qx::game {

namespace {

// Turns the updater's state into what the menu shows. The first three states carry a version, a
// failure carries none, and any other state gives the default note.
front::UpdateNote note_of(const update::Status& status) {
    using State = front::UpdateNote::State;
    if (const auto* s = std::get_if<update::Downloading>(&status)) return {State::Downloading, s->version};
    if (const auto* s = std::get_if<update::Installing>(&status)) return {State::Installing, s->version};
    if (const auto* s = std::get_if<update::Ready>(&status)) return {State::Installed, s->version};
    if (std::holds_alternative<update::Failed>(status)) return {State::Failed, {}};
    return {};
}

}  // namespace

// The menu is the first choice. If it cannot be made, the map at map_index is loaded directly with
// a default setup and player 0, so the window still has something to show.
void App::open_front() {
    if (!surface || make_menu()) return;
    colors.clear();
    local = 0;
    load_scene(map_index, sim::Setup{}, true);
}

// Builds the menu aside and moves it into front only once it is made and opened, so a failure
// leaves front as it was. The return value tells open_front whether to fall back to a map.
bool App::make_menu() {
    if (!surface) return false;
    auto made =
        make_front(installation, maps, surface->gpu.device(), render::gpu::Format::Rgba8Unorm, settings);
    if (!made) {
        print(fmt::format("Startbildschirm: {}", made.error()));
        return false;
    }
    // The argument is capped at 1000 before it is narrowed to unsigned, so a huge value cannot
    // wrap round to a small one; a missing one counts as 0.
    made->front.open(installation,
                     static_cast<unsigned>(std::min<std::uint64_t>(args.front.value_or(0), 1000)));
    front.emplace(std::move(*made));
    update_title();
    return true;
}

// Converts window pixels to the menu's canvas, using the current surface size. Without a surface
// the point comes back unchanged.
std::pair<float, float> App::front_point(float x, float y) const {
    if (!surface) return {x, y};
    return front::to_canvas(x, y, static_cast<float>(surface->config.width),
                            static_cast<float>(surface->config.height));
}

// Needs front to be set. Input the menu handles ends here with a return; what falls through goes
// to game_event.
void App::front_event(EventLoop& loop, const WindowEvent& event) {
    front::Frontend& f = front->front;
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        // Key releases are swallowed too, so they do not reach game_event.
        if (!key->pressed) return;
        switch (key->key) {
            case NamedKey::Enter:
                f.enter();
                return;
            case NamedKey::Backspace:
                f.backspace();
                return;
            case NamedKey::Escape:
                (void)f.back(installation);
                return;
            default:
                if (key->text) f.type_text(*key->text);
                return;
        }
    }
    if (const auto* moved = std::get_if<event::PointerMoved>(&event)) {
        // pointer keeps window pixels while hover holds canvas units. Clicks and wheel turns
        // convert pointer anew, so they fit the surface size of that moment.
        pointer = Point{moved->x, moved->y};
        f.hover = front_point(moved->x, moved->y);
        return;
    }
    if (std::holds_alternative<event::Modifiers>(event)) return;
    if (std::holds_alternative<event::PointerLeft>(event)) {
        pointer.reset();
        f.hover.reset();
        return;
    }
    if (const auto* wheel = std::get_if<event::Wheel>(&event)) {
        if (!pointer) return;
        const auto [x, y] = front_point(pointer->x, pointer->y);
        // Pixel deltas are brought to the scale of wheel steps: 120 pixels count as 2.
        f.wheel(x, y, wheel->pixels ? wheel->y / 60 : wheel->y);
        return;
    }
    if (const auto* button = std::get_if<event::Button>(&event)) {
        // The release of any button ends a press, while only the left button starts a click.
        if (!button->pressed) {
            f.release();
            return;
        }
        if (button->button != MouseButton::Left || !pointer) return;
        const auto [x, y] = front_point(pointer->x, pointer->y);
        // The answer may destroy or replace the menu, after which f no longer refers to a live
        // object. Nothing may use f after this call.
        if (auto answer = f.click(installation, x, y)) front_action(&loop, std::move(*answer));
        return;
    }
    // Size, close, focus, modifiers and redraws are the window's as in a game.
    game_event(loop, event);
}

// Takes the answer by value, so its paths and lobby outlive the menu they came from when a branch
// resets front. loop is null when the answer came from front_frame's poll; Quit and Relaunch then
// cannot end the loop.
void App::front_action(EventLoop* loop, front::FrontAction answer) {
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, front::action::Start>) {
                start_game(std::move(a.lobby));
            } else if constexpr (std::is_same_v<A, front::action::Mission>) {
                start_mission(a.map, a.campaign, a.mission, a.difficulty);
            } else if constexpr (std::is_same_v<A, front::action::Load>) {
                // A save that cannot be read leaves the menu where it was, with a box that says why.
                const std::optional<std::string> failed = load_game(a.path);
                // Whether a scene exists decides if the load counts as done; the returned text
                // only adds the reason to the box.
                if (scene) {
                    front.reset();
                } else if (front) {
                    std::string detail(front->front.text(2488));
                    if (failed) detail += (detail.empty() ? "" : "\n") + *failed;
                    front->front.message(2030, std::move(detail));
                }
            } else if constexpr (std::is_same_v<A, front::action::StartSaved>) {
                start_saved_game(a.lobby, a.save);
                if (scene) front.reset();
            } else if constexpr (std::is_same_v<A, front::action::Resume>) {
                resume_game(a.lobby, std::move(a.turns), std::move(a.save));
                if (scene) front.reset();
            } else if constexpr (std::is_same_v<A, front::action::Quit>) {
                save_settings();
                if (loop != nullptr) loop->exit();
            } else if constexpr (std::is_same_v<A, front::action::Relaunch>) {
                save_settings();
                // The loop ends only if the relaunch succeeded; otherwise the program goes on with
                // the menu.
                if (updater.relaunch() && loop != nullptr) loop->exit();
            } else if constexpr (std::is_same_v<A, front::action::Setup>) {
                save_settings();
                const std::string again[] = {"--setup"};
                print(fmt::format("setup: {}", front::setup::restart(again).full()));
            }
        },
        answer);
}

// Reads the name from the menu, so it has to run before front is reset; without a menu the stored
// name stays.
void App::store_player_name() {
    if (front) settings.set("PlayerName", fmt::format("\"{}\"", front->front.player_name));
}

void App::start_game(net::Lobby lobby) {
    // Clamped before narrowing: 256 would otherwise become player 0, whereas 255 stays out of the
    // way of low player numbers.
    local = static_cast<std::uint8_t>(std::min<std::uint64_t>(lobby.local, 255));
    campaign = 0;
    take_net(lobby);
    paused = false;
    auto setup = game_setup(installation, lobby);
    if (!setup) {
        print(fmt::format("Spielstart: {}", setup.error()));
        // Without a game the peers would wait for this one's turns for ever.
        net.reset();
        return;
    }
    store_player_name();
    // The view's start is set or cleared in either case, so a position from an earlier game does
    // not carry over.
    if (const auto start = map_start(installation, lobby.map.path, local))
        args.at = U32Pair{start->x, start->y};
    else
        args.at.reset();
    colors = lobby.colors(static_cast<std::size_t>(lobby.map.players));
    names.clear();
    // Slot order is kept because drain_world looks names up by player index.
    for (const net::Slot& s : lobby.slots)
        names.push_back(s.name);
    map_name = lobby.map.name;
    if (const auto it = std::find(maps.begin(), maps.end(), lobby.map.path); it != maps.end())
        map_index = static_cast<std::size_t>(it - maps.begin());
    // The menu goes before the scene is loaded: a failed load makes a new menu, which a later
    // reset would throw away.
    front.reset();
    load_scene(map_index, *setup, true);
}

void App::start_mission(const std::string& path, std::uint8_t number, std::uint8_t index,
                        std::uint8_t difficulty) {
    // The map is looked up before anything is changed, so an unknown path prints a line and leaves
    // the menu and the settings untouched.
    const auto it = std::find(maps.begin(), maps.end(), path);
    if (it == maps.end()) {
        print(fmt::format("{}: nicht gefunden", path));
        return;
    }
    if (front) {
        store_player_name();
        // A mission has one named player, at index 0 to match local below. The name is read here
        // because front is reset further down.
        names = {front->front.player_name};
    }
    // Only campaign missions store the difficulty, and only as 0 or 1: a difficulty of 2 is saved
    // as 1, while the setup below receives the 2.
    if (number != 0) settings.set("CampaignDifficulty", static_cast<std::uint8_t>(difficulty != 0 ? 1 : 0));
    save_settings();
    if (audio) audio->stop_voice();
    local = 0;
    // Without a network session game_frame steps the world itself through run_ticks instead of
    // waiting for peers.
    net.reset();
    paused = false;
    campaign = number;
    mission = index;
    colors.clear();
    if (const auto start = map_start(installation, path, 0))
        args.at = U32Pair{start->x, start->y};
    else
        args.at.reset();
    map_name.clear();
    if (const auto disk = installation.disk_path(path)) {
        const std::u8string stem = disk->stem().u8string();
        // u8string yields UTF-8 in char8_t units in C++20, so the bytes are copied one by one into
        // an ordinary string. The name stays empty if the map has no disk path.
        map_name = std::string(stem.begin(), stem.end());
    }
    front.reset();
    sim::Setup setup;
    setup.difficulty = difficulty;
    load_scene(static_cast<std::size_t>(it - maps.begin()), setup, true);
}

// Polls the menu, passes on the updater's state and its sound request, then uploads the quads that
// game_frame draws later in the same frame. It needs both front and surface; game_frame checks
// both before calling.
void App::front_frame() {
    if (auto answer = front->front.poll(installation)) {
        front_action(nullptr, std::move(*answer));
        // A start drops the menu; one that failed made a new menu.
        if (!front) return;
    }
    // Bound only after the poll's answer was carried out, as that may have put a new menu in place
    // of the old one.
    front::Frontend& f = front->front;
    f.update_status = note_of(updater.status());
    // Taking the request out makes it act once. This happens without audio too, so no old request
    // is left waiting.
    const front::BriefSound sound = std::exchange(f.brief_sound, {});
    if (audio) {
        // Voice and menu music exclude each other: playing a briefing silences the music, and
        // stopping it brings the music back.
        if (sound.kind == front::BriefSound::Kind::Play) {
            audio->stop_music();
            audio->play_voice(installation, sound.path);
        } else if (sound.kind == front::BriefSound::Kind::Stop) {
            audio->stop_voice();
            audio->start_menu_music();
        }
    }
    const auto w = static_cast<float>(surface->config.width), h = static_cast<float>(surface->config.height);
    const float scale = front::menu_scale(w, h);
    // Set before the quads are built, with the scale game_frame also passes to render, so layout
    // and drawing agree on the size.
    front->gpu.set_text_scale(scale);
    front::UiGpuDrawer drawer(front->gpu);
    const std::vector<render::ui::UiQuad> quads = f.quads(drawer, w, h, scale);
    front->gpu.sync(surface->gpu.device(), quads);
}

}  // namespace qx::game
