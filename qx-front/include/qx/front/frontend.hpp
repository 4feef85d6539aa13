#pragma once

#include <array>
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
#include "qx/formats/gui.hpp"
#include "qx/formats/text.hpp"
#include "qx/front/campaign.hpp"
#include "qx/front/menu_gpu.hpp"
#include "qx/net/lobby.hpp"
#include "qx/net/savegame.hpp"
#include "qx/render/ui.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/ui/endstat.hpp"

// The main menu: a retained model on the GUI set "Startscreens" that shows one screen at a time on an
// 800 x 600 canvas, answers clicks, keys, typed text and the wheel, and tells the program by a
// `FrontAction` when a game is to start, load or end.
namespace qx::front {

using Rgb = std::array<std::uint8_t, 3>;

inline constexpr float CANVAS_W = 800;
inline constexpr float CANVAS_H = 600;

inline constexpr Rgb GOLD{255, 214, 90};
inline constexpr Rgb CREAM{244, 236, 214};
inline constexpr Rgb GREY{140, 132, 116};
inline constexpr Rgb SAND{230, 210, 150};

inline constexpr std::string_view PROGRAM_VERSION = "0.1.1";
// Text fields hold at most this many characters.
inline constexpr std::size_t FIELD_CHARS = 24;
// Visible rows of the lists.
inline constexpr std::size_t MAP_ROWS = 7;
inline constexpr std::size_t LAN_ROWS = 8;
inline constexpr std::size_t SAVE_ROWS = 10;

// Screens of the set.
namespace screen {
inline constexpr unsigned MAIN = 0;
inline constexpr unsigned MULTIPLAYER = 1;
inline constexpr unsigned LAN_SEARCH = 2;
inline constexpr unsigned LAN_SETUP = 3;
inline constexpr unsigned LAN_LOBBY = 4;
inline constexpr unsigned LOAD = 5;
inline constexpr unsigned SINGLE = 7;
inline constexpr unsigned CAMPAIGN = 8;
inline constexpr unsigned DARK = 9;
inline constexpr unsigned BRIEFING = 10;
inline constexpr unsigned TUTORIALS = 11;
inline constexpr unsigned STATISTICS = 13;
inline constexpr unsigned DIALOG = 17;
inline constexpr unsigned SETUP = 18;
inline constexpr unsigned LOBBY = 19;
inline constexpr unsigned SAVES = 21;
inline constexpr unsigned ECONOMY = 22;
}  // namespace screen

// The menu's scale for a window of w x h pixels: the canvas fits, at least 0.1.
float menu_scale(float width, float height);
// A window point as a canvas point.
std::pair<float, float> to_canvas(float x, float y, float width, float height);

// The control id of a screen's back button (Escape); none on the main screen.
std::optional<std::uint16_t> back_id(unsigned screen);

// The look of one element.
struct Shown {
    std::optional<std::uint32_t> scroll;  // a multi-line text, drawn from this line on
    std::optional<std::string> text;
    Rgb color = CREAM;
    std::optional<std::uint16_t> tooltip;
    std::uint16_t image = 0;
    bool visible = true;
    bool pressed = false;
    bool enabled = true;
    bool force_image = false;
};

namespace action {
struct Start {
    net::Lobby lobby;
};
struct StartSaved {
    std::vector<std::uint8_t> save;
    net::Lobby lobby;
};
// Back into a running network game: its lobby, the host's save when it keeps one, and the turns to replay.
struct Resume {
    net::Lobby lobby;
    std::vector<std::pair<std::uint32_t, std::vector<sim::Command>>> turns;
    std::optional<std::vector<std::uint8_t>> save;
};
struct Mission {
    std::string map;
    std::uint8_t campaign = 0;  // 0 for a tutorial
    std::uint8_t mission = 0;
    std::uint8_t difficulty = 0;
    bool operator==(const Mission&) const = default;
};
struct Load {
    std::filesystem::path path;
    bool operator==(const Load&) const = default;
};
struct Quit {
    bool operator==(const Quit&) const = default;
};
struct Relaunch {
    bool operator==(const Relaunch&) const = default;
};
struct Setup {
    bool operator==(const Setup&) const = default;
};
}  // namespace action

using FrontAction = std::variant<action::Start, action::StartSaved, action::Resume, action::Mission,
                                 action::Load, action::Quit, action::Relaunch, action::Setup>;

// What the update note on the main screen shows.
struct UpdateNote {
    enum class State : std::uint8_t { None, Downloading, Installing, Installed, Failed };
    State state = State::None;
    std::string version;
};

// A voice request for the program, taken every frame.
struct BriefSound {
    enum class Kind : std::uint8_t { Nothing, Stop, Play };
    Kind kind = Kind::Nothing;
    std::string path;
    bool operator==(const BriefSound&) const = default;
};

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool contains(float px, float py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// Map lists.
inline constexpr std::array<std::string_view, 3> CATEGORY_PREFIXES{"map/singleplayer/", "map/multiplayer/",
                                                                   "map/user/"};
inline constexpr std::uint32_t PREVIEW_W = 240;
inline constexpr std::uint32_t PREVIEW_H = 160;

// The map file's name, size, players, races and checksum; none when it cannot be read or parsed.
std::optional<net::MapInfo> map_info(const assets::Installation& installation, std::string_view path);
// The same from the file's bytes, with the name to show.
std::optional<net::MapInfo> map_info_from_bytes(std::vector<std::uint8_t> bytes, std::string path,
                                                std::string name);

// `map_info` once per file: loose files are read again when their modification time or size changes,
// archive entries never (the installation does not change while it is open).
class MapCache {
  public:
    const std::optional<net::MapInfo>& info(const assets::Installation& installation,
                                            const std::string& path);
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::optional<std::pair<std::int64_t, std::uintmax_t>> stamp;
        std::optional<net::MapInfo> info;
    };
    std::map<std::string, Entry, std::less<>> entries_;
};

// The map's preview picture, sheared into 240 x 160 RGBA, with the players' start points.
struct Preview {
    std::string path;
    std::vector<std::uint8_t> pixels;             // 240 x 160 x 4, transparent where no map pixel falls
    std::vector<std::pair<float, float>> starts;  // in preview pixels, one per map player

    static std::optional<Preview> load(const assets::Installation& installation, std::string_view path);
    // The same from the file's bytes.
    static std::optional<Preview> from_bytes(std::vector<std::uint8_t> bytes, std::string path);
};

// The LAN search and session (qx/front/lan.hpp).
struct LanNet;

// "%d.%m.%Y %H:%M" of Unix seconds in local time; empty when that local time is not unique or out of range.
std::string save_time(std::int64_t saved);

class Frontend {
  public:
    using SaveLister = std::function<std::vector<net::savegame::Entry>()>;

    // On screen 0. The player name comes from "PlayerName" (quotes removed, "Spieler" when missing), the
    // campaign progress and difficulty from the settings.
    Frontend(formats::GuiSet gui, std::optional<formats::Texts> texts, std::vector<std::string> map_paths,
             const SettingsEntries& settings);

    // ---- input ----
    std::optional<FrontAction> click(const assets::Installation& installation, float x, float y);
    // Escape; true on the main screen (nothing to go back to).
    bool back(const assets::Installation& installation);
    void enter();
    void backspace();
    void type_text(std::string_view text);
    void wheel(float x, float y, float delta);
    // Once per frame.
    std::optional<FrontAction> poll(const assets::Installation& installation);
    void message(std::uint16_t title, std::string detail);
    void open(const assets::Installation& installation, unsigned n);
    // A button release.
    void release() { pressed.reset(); }

    // ---- screens ----
    std::optional<FrontAction> command(const assets::Installation& installation, std::uint16_t id);
    Shown show(const formats::Element& element) const;
    std::string text(std::uint32_t id) const;
    // The menu as quads for a window of width x height pixels at the menu scale; positions in logical
    // pixels from the window's top left.
    std::vector<render::ui::UiQuad> quads(MenuGpu& gpu, float width, float height, float scale);
    const formats::Screen* current() const { return screen_at(screen); }
    const formats::Screen* screen_at(unsigned n) const;
    // The first element of the current screen with that control id.
    const formats::Element* element(std::uint16_t id) const;

    // ---- game setup and maps ----
    void map_settings(const assets::Installation& installation, bool with_lan);
    void set_category(const assets::Installation& installation, std::uint8_t c);
    void sort_maps();
    void choose(const assets::Installation& installation, std::size_t index);
    // Selects the map whose path ends with the name in whole path components, ignoring ASCII case.
    bool choose_map(const assets::Installation& installation, std::string_view name);
    // Continue to the lobby with the selected map.
    void game_settings(const assets::Installation& installation);
    // The game modes the setup screen offers.
    std::span<const unsigned> modes() const;

    // ---- saves ----
    void load_list(std::span<const net::savegame::Kind> kinds);
    // The statistics of the game just left, on the economy screen when it had economy goods.
    void show_statistic(ui::endstat::EndStats stats);

    // ---- LAN ----
    // Screen 2 with a fresh search; any session and lobby dropped.
    void open_lan();
    void search();
    void join(const assets::Installation& installation, std::size_t index);
    void drop_session();
    // Takes the connection a join or return made once it is there (or tells why not).
    void connected();

    // ---- record ----
    formats::GuiSet gui;
    std::optional<formats::Texts> texts;
    unsigned screen = screen::MAIN;
    std::vector<std::string> map_paths;
    std::vector<net::MapInfo> maps;
    // Why a category's maps cannot be listed (the map key), shown in the empty list's rows.
    std::vector<std::string> map_note;
    std::optional<std::size_t> selected;
    std::size_t map_scroll = 0;
    std::size_t lan_scroll = 0;
    std::size_t save_scroll = 0;
    std::uint32_t brief_scroll = 0;
    std::uint32_t brief_lines = 0;
    unsigned slots = 1;
    unsigned teams = 1;
    unsigned mode = 0;
    std::uint8_t resources = 1;
    bool trojans = true;
    bool show_preview = true;
    std::uint8_t category = 0;
    std::uint8_t sort_key = 0;
    bool lan = false;
    std::string game_name;
    std::string player_name;
    std::string address;
    std::string chat_line;
    std::optional<std::uint16_t> focus;
    std::optional<std::uint16_t> pressed;
    std::optional<std::pair<std::string, std::string>> dialog;
    std::optional<Preview> preview;
    // The preview's image in the GUI renderer and the marker colours last drawn into it.
    std::optional<std::uint32_t> preview_image;
    std::optional<std::vector<std::optional<Rgb>>> marker_colors;
    std::optional<net::Lobby> lobby;
    std::optional<std::filesystem::path> saved_game;
    std::vector<net::savegame::Entry> saves;
    bool stats_view = true;
    bool team_view = false;
    std::optional<ui::endstat::EndStats> statistics;
    UpdateNote update_status;
    std::optional<Rect> update_note;
    std::optional<std::pair<float, float>> hover;
    std::array<std::uint8_t, 4> progress{};
    std::uint8_t difficulty = 0;
    std::uint8_t campaign = 0;
    std::uint8_t mission = 0;
    bool brief_more = false;
    BriefSound brief_sound;
    float wheel_rest = 0;

    // The finder, the session and the fingerprint; shared by copies of the menu.
    std::shared_ptr<LanNet> net;

    // Not of the menu's state: where saves and map headers come from.
    SaveLister list_saves = [] { return net::savegame::list(); };
    MapCache map_cache;

  private:
    // The handler of a screen, one per panel: what its elements show (true for an element it knows) and what
    // a click on one of its control ids does. `panel` is the table from screen to handler.
    using Show = bool (Frontend::*)(const formats::Element& e, Shown& s) const;
    using Command = std::optional<FrontAction> (Frontend::*)(const assets::Installation& installation,
                                                             std::uint16_t id);
    struct Panel {
        Show show = nullptr;
        Command command = nullptr;
    };
    static Panel panel(unsigned screen);

    // frontend_screens.cpp: the screens without a network or a story.
    bool main_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> main_command(const assets::Installation& installation, std::uint16_t id);
    bool multiplayer_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> multiplayer_command(const assets::Installation& installation,
                                                   std::uint16_t id);
    bool load_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> load_command(const assets::Installation& installation, std::uint16_t id);
    bool single_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> single_command(const assets::Installation& installation, std::uint16_t id);
    // frontend_story.cpp: campaigns, briefing and tutorials.
    bool campaign_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> campaign_command(const assets::Installation& installation, std::uint16_t id);
    bool dark_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> dark_command(const assets::Installation& installation, std::uint16_t id);
    bool briefing_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> briefing_command(const assets::Installation& installation, std::uint16_t id);
    bool tutorials_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> tutorials_command(const assets::Installation& installation, std::uint16_t id);
    // frontend_lan.cpp: the LAN search.
    bool lan_search_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> lan_search_command(const assets::Installation& installation, std::uint16_t id);
    // frontend_setup.cpp: the game setup.
    bool setup_show(const formats::Element& e, Shown& s) const;
    bool map_list_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> setup_command(const assets::Installation& installation, std::uint16_t id);
    // frontend_lobby.cpp: the lobby.
    bool lobby_show(const formats::Element& e, Shown& s) const;
    bool slot_row_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> lobby_command(const assets::Installation& installation, std::uint16_t id);
    bool slot_row_command(std::uint16_t id);
    // frontend_saves.cpp: the save list.
    bool saves_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> saves_command(const assets::Installation& installation, std::uint16_t id);
    std::optional<FrontAction> save_row(const assets::Installation& installation, std::size_t row);
    // frontend_stats.cpp: the end statistics, screen 13 and the economy view (22).
    bool statistics_show(const formats::Element& e, Shown& s) const;
    bool economy_show(const formats::Element& e, Shown& s) const;
    bool statistics_frame_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> statistics_command(const assets::Installation& installation, std::uint16_t id);
    // The rows shown: by team on the economy screen's team view.
    std::vector<ui::endstat::Row> statistic_rows() const;
    void brief(std::uint8_t race, std::uint8_t index);
    void leave_briefing();
    std::optional<FrontAction> start_mission(const assets::Installation& installation, std::string path,
                                             std::uint8_t race, std::uint8_t index);
    void host_saved(const assets::Installation& installation, const net::savegame::Entry& entry);
    void lobby_act(const net::LobbyAct& act);
    std::optional<FrontAction> start();
    // The list of found games of the LAN search.
    bool found_show(const formats::Element& e, Shown& s) const;
    std::optional<FrontAction> found_command(const assets::Installation& installation, std::uint16_t id);
    std::optional<FrontAction> lan_poll();
    // A host for the lobby (`game_settings`, `host_saved`); false after the dialog.
    bool open_host(const assets::Installation& installation);
    bool hosting() const;
    std::uint64_t data_fingerprint(const assets::Installation& installation);
    static std::vector<std::string> wrap(MenuGpu& gpu, std::string_view text, float width,
                                         std::uint32_t size);
    static void text_quad(MenuGpu& gpu, std::vector<render::ui::UiQuad>& out, const formats::Element& e,
                          std::string_view text, Rgb colour, float px, float py);
    void preview_quads(MenuGpu& gpu);
    void update_note_quads(MenuGpu& gpu, std::vector<render::ui::UiQuad>& out, float ox, float oy);
    void dialog_quads(MenuGpu& gpu, std::vector<render::ui::UiQuad>& out, float ox, float oy) const;
    void tooltip_quads(MenuGpu& gpu, std::vector<render::ui::UiQuad>& out, float ox, float oy) const;
    void element_quads(MenuGpu& gpu, std::vector<render::ui::UiQuad>& out, const formats::Element& e,
                       float ox, float oy);
    const std::string* field(std::uint16_t id) const;
    std::string* field(std::uint16_t id) {
        return const_cast<std::string*>(static_cast<const Frontend*>(this)->field(id));
    }
};

}  // namespace qx::front
