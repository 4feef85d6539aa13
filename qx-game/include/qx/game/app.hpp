#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qx/assets/installation.hpp"
#include "qx/audio/audio.hpp"
#include "qx/front/intro.hpp"
#include "qx/game/camera.hpp"
#include "qx/game/config.hpp"
#include "qx/game/cursor.hpp"
#include "qx/game/feedback.hpp"
#include "qx/game/front.hpp"
#include "qx/game/gpu.hpp"
#include "qx/game/net_game.hpp"
#include "qx/game/options.hpp"
#include "qx/game/platform/icon.hpp"
#include "qx/net/lobby.hpp"
#include "qx/net/savegame.hpp"
#include "qx/render/scene.hpp"
#include "qx/render/scene_gpu.hpp"
#include "qx/script/lib.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/core/tick.hpp"
#include "qx/sim/world.hpp"
#include "qx/ui/ui.hpp"
#include "qx/update/updater.hpp"

// The program in window mode: one `App` that owns the options, the game data, the window with its GPU, the
// running game, the audio and the settings, driven by the window layer's event loop through `resumed`,
// `window_event` and `about_to_wait`.
namespace qx::game {

using Instant = feedback::Instant;
using Clock = feedback::Clock;
// Where the program's diagnostic lines go, one call per line with its line end.
using Log = std::function<void(std::string_view)>;

inline constexpr std::string_view VERSION = "0.1.1";
inline constexpr std::string_view START_TITLE = "Sarnek IV – qxgame";
inline constexpr std::string_view BELL = "SOUND_GUI_BELL01";

// Simulation time: 845 ticks a minute, at most 10 ticks and 0.1 s of time in one single-player frame.
inline constexpr double TICKS_PER_SECOND = static_cast<double>(sim::TICKS_PER_MINUTE) / 60.0;
inline constexpr std::uint32_t MAX_FRAME_TICKS = 10;
inline constexpr float MAX_FRAME_SECONDS = 0.1f;
inline constexpr std::uint64_t SAVE_REMINDER_TICKS = 25'352;
inline constexpr float SCROLL_PIXELS_PER_SECOND = 900;
inline constexpr float EDGE_STRIP = 6;
inline constexpr std::chrono::milliseconds AMBIENCE_PERIOD{500};
// The frame rate when neither the settings ("MaxFrameRate") nor the display tell one.
inline constexpr std::uint32_t DEFAULT_FRAME_RATE = 60;
// The music turns to fighting for this many ticks after the last blow.
inline constexpr std::uint64_t FIGHT_TICKS = 32;

// ---- the window system, as the application sees it ----

struct WindowAttributes {
    std::string title;
    std::uint32_t width = 0;  // inner size in logical pixels
    std::uint32_t height = 0;
    std::optional<Icon> icon;
};

// The window: its GPU surface and the little else the application asks of it.
class Window : public Surface {
  public:
    virtual void set_title(std::string_view title) = 0;
    virtual std::string title() const = 0;
    // The drawable's size in physical pixels.
    virtual std::pair<std::uint32_t, std::uint32_t> inner_size() const = 0;
    // Physical pixels per logical pixel.
    virtual double scale_factor() const = 0;
    virtual void request_redraw() = 0;
    // Asks for a new inner size in logical pixels; a `Resized` event follows when the size changes.
    virtual void request_inner_size(std::uint32_t width, std::uint32_t height) = 0;
    // The GPU that draws into this window's surface.
    virtual Result<Gpu> make_gpu() = 0;
    // The refresh rate of the display the window is on, when the window system knows it.
    virtual std::optional<std::uint32_t> refresh_rate() const { return std::nullopt; }
    // The game's cursor images become the window's pointers, replacing earlier ones; `show_cursor` picks
    // one. A shape without an image shows the system's arrow.
    virtual void set_cursors(const std::map<cursor::Shape, cursor::Image>& images) { (void)images; }
    virtual void show_cursor(cursor::Shape shape) { (void)shape; }
};

// The shortest time between two frames: the settings' "MaxFrameRate" when it is above 0, else the
// display's refresh rate when known, else 60 a second. Where presenting does not wait for the display (no
// vertical synchronisation, as under Xvfb), the loop waits the rest of the frame instead of drawing again.
std::chrono::nanoseconds frame_period(const GameSettings& settings, std::optional<std::uint32_t> refresh);

// The event loop's side of the callbacks.
class EventLoop {
  public:
    virtual ~EventLoop() = default;
    virtual Result<std::unique_ptr<Window>> create_window(const WindowAttributes& attributes) = 0;
    virtual void exit() = 0;
    // Control flow: run again at once, or sleep until an event arrives or the instant has come.
    virtual void poll() = 0;
    virtual void wait_until(Instant instant) = 0;
};

// Keys by their logical meaning; `Character` keys carry their text in `KeyEvent::character`.
enum class NamedKey : std::uint8_t {
    Character,
    Space,
    Enter,
    Escape,
    Backspace,
    Tab,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    PageUp,
    PageDown,
    Home,
    End,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Shift,
    Control,
    Alt,
    Super,
    Other,
};

struct KeyEvent {
    NamedKey key = NamedKey::Other;
    std::string character;  // the key's character (UTF-8) for `Character` keys
    bool pressed = false;
    std::optional<std::string> text;  // the text a press types, if any
    bool operator==(const KeyEvent&) const = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

namespace event {
struct Resized {
    std::uint32_t width = 0;  // physical pixels
    std::uint32_t height = 0;
};
struct CloseRequested {};
struct Focused {
    bool focused = false;
};
struct Modifiers {
    bool alt = false;
    bool ctrl = false;  // Control or the GUI key
    bool shift = false;
};
struct PointerMoved {
    float x = 0;  // physical pixels from the top left
    float y = 0;
};
struct PointerLeft {};
struct Wheel {
    float y = 0;
    bool pixels = false;  // a pixel delta instead of lines
};
struct Button {
    MouseButton button = MouseButton::Left;
    bool pressed = false;
};
struct RedrawRequested {};
}  // namespace event

using WindowEvent = std::variant<event::Resized, event::CloseRequested, event::Focused, KeyEvent,
                                 event::Modifiers, event::PointerMoved, event::PointerLeft, event::Wheel,
                                 event::Button, event::RedrawRequested>;

// The window with its surface configuration and the GPU drawing into it; the GPU goes before the window.
struct AppSurface {
    std::unique_ptr<Window> window;
    SurfaceConfig config;
    Gpu gpu;
};

// A running game's scene, which owns the world, with its GPU objects.
struct GameScene {
    render::scene::MapScene map;
    render::scene::SceneGpu gpu;
};

// The running game's interface with the GUI renderer that draws it.
struct Hud {
    ui::Ui ui;
    render::ui::UiGpu gpu;
};

// What the window shows over the map of a game that runs without its interface: why, line by line.
struct Notice {
    std::vector<std::string> lines;
    render::ui::UiGpu gpu;
};

// The GUI set of the local player's race: "Vikings", "Mayas", "Trojans", else "Romans".
std::string_view gui_set_name(std::optional<std::uint8_t> race);
// The interface of the scene's game for the local slot: the race's GUI set with its sprite set, HD images
// and font, text table 1 (none when it cannot be read), the player colours and the first minimap. When
// none of the images its screens show can be read there is no interface; when some cannot, one line on
// `log` (standard error when empty) names the file.
Result<Hud> make_ui(const assets::Installation& installation, const render::scene::MapScene& scene,
                    std::uint8_t local, render::gpu::Device& device, render::gpu::Format format,
                    const Log& log = {});
// The notice of a game without its interface, in the interface's font.
Result<Notice> make_notice(const assets::Installation& installation, render::gpu::Device& device,
                           render::gpu::Format format, std::vector<std::string> lines);

// A map script's request to the interface carried out; the action a button press gives, if any.
std::optional<ui::Action> script_ui(const sim::script::ScriptUi& request, ui::Ui& face,
                                    CameraController& camera, const render::scene::MapScene& scene,
                                    std::uint8_t local, bool clock_option);

// What a unit action of the interface does: a cell to look at and a command, each optional.
struct VeskerAction {
    std::optional<sim::Pos> jump;
    std::optional<sim::Command> command;
};
VeskerAction vesker_action(render::scene::MapScene& scene, const ui::Ui& face, std::uint8_t player,
                           const ui::Action& action);

// The camera centred on a map point (column, row).
void centre_camera(CameraController& camera, float x, float y);

// What the application takes from its surroundings; tests replace the clock, the audio output and the log.
struct AppEnv {
    Clock clock = [] { return std::chrono::steady_clock::now(); };
    std::function<audio::Environment()> audio = [] { return audio::Environment::system(); };
    Log log;  // standard error when empty
};

// Stamps the command with the local slot and queues it for the world's next tick.
void give(sim::World& world, std::uint8_t local, sim::Command command);

// The music's mood: fighting within 32 ticks of the last blow, dark over dark land, else the normal mood.
audio::MusicMode music_mode(const sim::World& world, std::optional<sim::Pos> cell);

// The start cell of the map player at `slot`; none when the map cannot be read or has no such player.
std::optional<sim::Pos> map_start(const assets::Installation& installation, std::string_view path,
                                  std::uint8_t slot);

// The local slot set on the world, then the map's script attached; its origin or error is printed.
void attach_script(const assets::Installation& installation, std::string_view path, script::GameKind kind,
                   sim::World& world, std::uint8_t slot, const Log& log);

// Every player's transport order at the start: the goods screen's rows of the race's interface, in row
// order. The dark tribe has no goods screen; a player whose race's screens cannot be read keeps none.
void default_transport(const assets::Installation& installation, render::scene::MapScene& map);

// The lines a world's queues give the player this frame: refused commands, the local player's messages
// its categories allow, and the game's end.
struct WorldNews {
    std::vector<std::string> refusals;  // "Befehl ..." lines
    std::vector<std::string> lines;     // "Meldung bei ..." and "Spiel: ..." lines, with an interface
    std::uint32_t bells = 0;            // messages and game events that ring the bell
};
// Takes the world's outcomes, messages and game events; the messages and events go to the interface's log
// when there is one (`names`: the players' names by slot, for a lost player).
WorldNews drain_world(sim::World& world, std::uint8_t local, std::uint32_t message_mask);
WorldNews drain_world(sim::World& world, std::uint8_t local, const Options& options, ui::Ui* ui,
                      std::span<const std::string> names);
// The category bit of a message text, if it has one.
std::optional<std::uint8_t> message_category(std::uint16_t text);

class App {
  public:
    // Steps 1-4, 6 and 7 of a new application; the game data is taken over, nothing is shown yet.
    static App make(assets::Installation installation, std::vector<std::string> maps, std::size_t map_index,
                    Args args, AppEnv env = {});

    App(App&&) = default;
    App& operator=(App&&) = delete;
    ~App() = default;

    // ---- window-system callbacks ----
    void resumed(EventLoop& loop);
    void window_event(EventLoop& loop, const WindowEvent& event);
    void about_to_wait(EventLoop& loop);

    // ---- small services ----
    // `give` with the running game's world and network game; dropped without a game.
    void submit(sim::Command command);
    // The settings file written with the options, the audio settings and the window's logical size.
    void save_settings();
    void set_sound(const audio::Settings& settings);
    // "Sarnek IV – {map} – Zoom {:.2} – {fps} FPS{hover}", with a window only.
    void update_title();
    std::string title_text() const;
    // The build spots and the placement preview of the running game.
    void update_preview();

    // ---- game start ----
    void load_map(std::size_t index, bool keep_view);
    void load_scene(std::size_t index, const sim::Setup& setup, bool keep_view);
    void install_scene(render::scene::MapScene scene, bool keep_view);
    // Opens the menu on the `--front` screen; when it cannot be made, starts the current map instead.
    void open_front();
    // The menu on the `--front` screen; false ("Startbildschirm: " line) when it cannot be made.
    bool make_menu();
    // A start whose scene could not be built, with no game running: back to the menu, which shows why.
    void start_failed(const std::string& reason);
    // A game from the menu's lobby, a campaign mission or tutorial; the menu goes. A lobby game is a
    // network game when the menu holds the session of a LAN game.
    void start_game(net::Lobby lobby);
    void start_mission(const std::string& path, std::uint8_t campaign, std::uint8_t mission,
                       std::uint8_t difficulty);
    // The intro over the first 8 seconds, with its wind when there is audio; a failure is an "Intro: " line.
    void start_intro();
    // The intro gone; `cut` (a key or button before its end) also stops its wind.
    void end_intro(bool cut);

    // ---- saving and loading (app_saves.cpp) ----
    // The header of a save of the running game under this name; none without a game or a map in the list.
    std::optional<net::savegame::Header> save_header(std::string_view name) const;
    // Writes the running game under the name in the save folder; a failure is a "Spielstand " line.
    void save_game(std::string_view name);
    void quick_save();
    // Replaces the running game by the save at the path, with its players, map and view; a save that
    // cannot be read leaves everything as it was and gives its reason.
    std::optional<std::string> load_game(const std::filesystem::path& path);
    // A network game from the save its host sent, the local player at the lobby's local slot.
    void start_saved_game(const net::Lobby& lobby, std::span<const std::uint8_t> bytes);
    // A network game taken up again after coming back to its host: the save (when the host sent one) or
    // the lobby's start, then the turns played since, replayed at once.
    void resume_game(const net::Lobby& lobby,
                     std::vector<std::pair<std::uint32_t, std::vector<sim::Command>>> turns,
                     std::optional<std::vector<std::uint8_t>> save);
    // The world copies of the network game's save ticks written as saves.
    void write_net_saves();
    // A campaign mission won by the local player's team opens the next one in the settings, written at
    // once: the win counts whichever way the player then leaves.
    void record_win();
    // Ends the running game and returns to the menu.
    void leave_game(bool show_statistics);
    // The game of the start's --save-file path or --load name; a name that gives no path is a
    // "Spielstand " line.
    void start_from_save();

    // ---- frame ----
    void redraw();

    // ---- the interface (app_ui.cpp) ----
    // Carries out what a click on the interface asks for.
    void ui_action(ui::Action action);
    // Builds the interface for the running game; "Menü: ..." and no interface on failure.
    void install_hud();
    // The interface follows the world and the view, and lists its quads for the frame.
    void hud_frame();
    // The quads of the notice of a game without its interface.
    void notice_frame();
    // The interface's new minimap picture.
    void hud_minimap();
    // The interface point of a window point.
    Point hud_point(Point window) const;
    // The window's pointer follows what the pointer does (app_cursor.cpp); `reload` loads the images anew.
    void update_cursor(bool reload = false);

    // ---- Input (app_input.cpp) ----
    // A mouse button on the game screen.
    void mouse_button(MouseButton button, bool pressed);
    // A key on the game screen, pressed or released: the interface's text fields first, then `key`.
    void keyboard(const KeyEvent& event);
    // The game's key map.
    void key(const KeyEvent& event);
    // The rubber band from (x0, y0) to (x1, y1) in window pixels; `final` when the button was released.
    void select_rect(float x0, float y0, float x1, float y1, bool final);
    // Whether the pointer is over the interface.
    bool over_ui() const;
    void left_click();
    // The map click of the interface's modes: the chosen spell cast on the cell under the pointer by the
    // nearest marked priest in range, the marked units' patrol to it, the selected trading building's
    // target set to the player's trading building there. Each leaves its mode, whether it sends or not.
    void cast_at_pointer(std::uint8_t spell);
    void patrol_to_pointer();
    void trade_target_at_pointer(std::uint32_t building);
    // The cell under the pointer.
    std::optional<sim::Pos> pick() const;
    // Places the building type under the pointer; whether the world accepted the place.
    bool place(std::string_view name);
    // Moves the building's work area to the cell under the pointer.
    void place_area(std::uint32_t building);
    // The scene's GPU objects follow a new selection at once.
    void update_marks();
    // The right click on the map: boards, queues, waypoints or sends the marked units; whether it was used.
    bool send_selected();
    // New display options: saved, the window size, the camera, and the graphics rebuilt for a new HD switch.
    void set_options(const Options& next);
    // Selects the player's group 1 to 10; an empty group changes nothing.
    void group_key_select(std::uint32_t group);
    // A chat line the player typed, to the recipients' mask.
    void send_chat(std::uint32_t recipients, std::string_view text);
    // What the player selects and sees, for the map script: the marked veskers and the given vehicles
    // counted by kind, the given building when it is the player's, the zoom in tenths and the cells in view.
    static sim::script::ScriptView script_view(const render::scene::MapScene& map,
                                               std::span<const std::uint32_t> vehicles,
                                               std::optional<std::uint32_t> building,
                                               const CameraController& camera, std::uint8_t player);
    // ---- end of input ----

    // Fields in the order they are declared (and released).
    assets::Installation installation;
    std::vector<std::string> maps;
    Args args;
    std::optional<AppSurface> surface;
    std::optional<GameScene> scene;
    std::optional<Hud> hud;
    // Over the map while the running game has no interface.
    std::optional<Notice> notice;
    // The intro with the instant it started; it holds GPU objects, so it goes before the surface.
    struct IntroRun {
        front::Intro intro;
        Instant start{};
    };
    std::optional<IntroRun> intro;
    // The menu while no game runs; it holds GPU objects, so it goes before the surface.
    std::optional<FrontRun> front;
    update::Updater updater;
    // The network side of a LAN game; none in single player.
    std::optional<NetGame> net;
    std::vector<std::uint8_t> colors;
    std::vector<std::string> names;
    std::string map_name;
    std::optional<std::string> hover;
    feedback::Marks marks;
    std::vector<sim::World> net_saves;
    std::optional<Error> error;
    std::optional<audio::Audio> audio;
    GameSettings settings;
    sim::script::ScriptView last_view;
    Options options;
    audio::Settings audio_settings;
    CameraController camera;
    std::size_t map_index = 0;
    std::uint8_t local = 0;
    std::uint8_t campaign = 0;
    std::uint8_t mission = 0;
    bool paused = false;
    double tick_acc = 0;
    std::uint64_t saved_tick = 0;
    std::uint64_t minimap_tick = 0;
    std::optional<std::uint8_t> chosen_kind;
    // The shape the window's pointer shows, once images were handed to it.
    std::optional<cursor::Shape> cursor_shape;
    Instant last_frame{};
    // The earliest start of the next frame, and the time between two.
    Instant next_frame{};
    std::chrono::nanoseconds min_frame{};
    Instant last_ambience{};
    std::uint32_t frames = 0;
    Instant fps_since{};
    std::optional<Point> pointer;
    std::optional<Point> press;
    std::array<bool, 4> scroll{};  // left, right, up, down
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool focused = true;
    bool panning = false;
    bool dragged = false;
    struct LastClick {
        Instant at{};
        float x = 0;
        float y = 0;
        std::uint32_t unit = 0;
    };
    std::optional<LastClick> last_click;
    bool dirty = true;

    // Not of the record: the surroundings.
    Clock clock;
    Log log;

    Instant now() const { return clock(); }
    // Writes one diagnostic line (the line end is added).
    void print(std::string_view line) const;

  private:
    App(assets::Installation installation, std::vector<std::string> maps, std::size_t map_index, Args args,
        AppEnv env);
    void game_frame();
    void script_requests();
    // The button presses, the chosen building, the zoom and the view, for the map script.
    void script_sync();
    void run_ticks(std::uint32_t ticks, std::vector<render::scene::SoundCue>& cues);
    // The network game's ticks of the frame; its notes for the log.
    std::vector<Note> net_ticks(std::uint64_t due, std::vector<render::scene::SoundCue>& cues);
    // This peer's world as debug text in the configuration folder's "Desync", for comparing with another's.
    void dump_desync(std::uint32_t turn);
    // The world rebuilt from the save a host sent to a returning player.
    void take_resume_save(std::span<const std::uint8_t> bytes);
    // A returning client's new game from its first turn: the world rebuilt from the lobby.
    void take_resume_fresh();
    // Network notes into the interface's message log.
    void show_notes(const std::vector<Note>& notes);
    // The menu's session, when it holds one, becomes the network game of a game starting from `lobby`.
    void take_net(const net::Lobby& lobby);
    void frame_audio(const std::vector<render::scene::SoundCue>& cues);
    void game_event(EventLoop& loop, const WindowEvent& event);
    // The menu (app_front.cpp): its events, its answers (no loop from a frame's poll), its frame's quads.
    void front_event(EventLoop& loop, const WindowEvent& event);
    void front_action(EventLoop* loop, front::FrontAction answer);
    void front_frame();
    std::pair<float, float> front_point(float x, float y) const;
    void store_player_name();
    void pointer_moved(float x, float y);
    // The viewport's half extent in world pixels.
    std::pair<float, float> half_view() const;
};

// Map cell of the viewport's middle; none without a game or off the map.
std::optional<sim::Pos> view_cell(const App& app);

}  // namespace qx::game
