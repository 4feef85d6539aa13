#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qx/audio/audio.hpp"
#include "qx/formats/text.hpp"
#include "qx/render/scene.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/ui/army.hpp"
#include "qx/ui/cargo.hpp"
#include "qx/ui/extras.hpp"
#include "qx/ui/ferry.hpp"
#include "qx/ui/fleet.hpp"
#include "qx/ui/goods.hpp"
#include "qx/ui/gpu.hpp"
#include "qx/ui/gui.hpp"
#include "qx/ui/info.hpp"
#include "qx/ui/messages.hpp"
#include "qx/ui/options.hpp"
#include "qx/ui/orders.hpp"
#include "qx/ui/save_panel.hpp"
#include "qx/ui/sound.hpp"
#include "qx/ui/statistic.hpp"
#include "qx/ui/stats.hpp"
#include "qx/ui/trade.hpp"
#include "qx/ui/veskers.hpp"
#include "qx/ui/wrap.hpp"
#include "qx/ui/yard.hpp"

// The heads-up display of a running game: one `Ui` built from the GUI screens of the local player's race.
// It follows the world every frame (`update`), answers clicks with `Action`s that the application carries
// out and never changes the world itself.
namespace qx::ui {

using Scene = render::scene::MapScene;

// The click sounds, sound-bank entries the application plays.
inline constexpr std::string_view SUB = "SOUND_GUI_SUBBUTTONDOWN";
inline constexpr std::string_view MAIN = "SOUND_GUI_MAINBUTTONDOWN";
inline constexpr std::string_view BUILD = "SOUND_GUI_BUILDBUTTONDOWN";

// The logical size of the view until the application sets it.
inline constexpr float VIEW_WIDTH = 1024;
inline constexpr float VIEW_HEIGHT = 768;
// The band of the menus at the left edge.
inline constexpr float COLUMN = 210;
// The tooltip text id of the eyecatcher switch.
inline constexpr std::uint16_t EYECATCHER_SWITCH = 950;
// A second click on a save's delete button within this many seconds deletes it.
inline constexpr double DELETE_CONFIRM_SECONDS = 4;

// ---- the build menu ----

struct BuildRow {
    std::uint16_t tooltip = 0;
    std::string_view name;
};
// The 65 rows, searched front to back.
std::span<const BuildRow> build_menu();
// The building a build button's tooltip text id names.
std::optional<std::string_view> build_name(std::uint16_t tooltip);

// The building chosen for placing: (tooltip text id, building name).
using Placing = std::pair<std::uint16_t, std::string>;
// The first build-menu row of the building.
std::optional<Placing> placing_for(std::string_view name);

// ---- what a text element shows ----

namespace field {
struct Built {
    std::string name;
    auto operator<=>(const Built&) const = default;
};
struct Unfinished {
    std::string name;
    auto operator<=>(const Unfinished&) const = default;
};
struct Cost {
    std::uint8_t index = 0;
    auto operator<=>(const Cost&) const = default;
};
struct Info {
    info::Text text;
    auto operator<=>(const Info&) const = default;
};
// (kind, index) of the vehicle and army texts.
struct Cargo {
    std::uint16_t kind = 0, index = 0;
    auto operator<=>(const Cargo&) const = default;
};
struct Fleet {
    std::uint16_t kind = 0, index = 0;
    auto operator<=>(const Fleet&) const = default;
};
struct Ferry {
    std::uint16_t kind = 0, index = 0;
    auto operator<=>(const Ferry&) const = default;
};
struct Army {
    std::uint16_t kind = 0, index = 0;
    auto operator<=>(const Army&) const = default;
};
struct Stat {
    stats::Stat figure = 0;
    auto operator<=>(const Stat&) const = default;
};
struct Vesker {
    veskers::Text text;
    auto operator<=>(const Vesker&) const = default;
};
struct Sound {
    std::uint16_t text = 0;
    auto operator<=>(const Sound&) const = default;
};
struct Goods {
    goods::Role role;
    auto operator<=>(const Goods&) const = default;
};
struct Statistic {
    statistic::Role role;
    auto operator<=>(const Statistic&) const = default;
};
struct Clock {
    auto operator<=>(const Clock&) const = default;
};
struct Banner {
    auto operator<=>(const Banner&) const = default;
};
struct Trade {
    std::uint8_t slot = 0;
    auto operator<=>(const Trade&) const = default;
};
struct Yard {
    yard::Role role;
    auto operator<=>(const Yard&) const = default;
};
struct Orders {
    orders::Role role;
    auto operator<=>(const Orders&) const = default;
};
struct Options {
    options::RoleKind kind = options::RoleKind::Label;
    std::uint16_t text = 0;
    auto operator<=>(const Options&) const = default;
};
}  // namespace field

using Field = std::variant<field::Built, field::Unfinished, field::Cost, field::Info, field::Cargo,
                           field::Fleet, field::Ferry, field::Army, field::Stat, field::Vesker, field::Sound,
                           field::Goods, field::Statistic, field::Clock, field::Banner, field::Trade,
                           field::Yard, field::Orders, field::Options>;

// ---- what a click asks of the application ----

namespace action {
struct Consumed {
    bool operator==(const Consumed&) const = default;
};
struct EndGame {
    bool operator==(const EndGame&) const = default;
};
struct Place {
    std::string building;
    bool operator==(const Place&) const = default;
};
// A map position (column, row) to move the view to.
struct Jump {
    float x = 0, y = 0;
    bool operator==(const Jump&) const = default;
};
struct Priority {
    std::uint32_t building = 0;
    bool on = false;
    bool operator==(const Priority&) const = default;
};
struct Demolish {
    std::uint32_t building = 0;
    bool operator==(const Demolish&) const = default;
};
struct Stop {
    std::uint32_t building = 0;
    bool on = false;
    bool operator==(const Stop&) const = default;
};
struct Garrison {
    std::uint32_t building = 0;
    bool full = false;
    bool operator==(const Garrison&) const = default;
};
struct Release {
    std::uint32_t building = 0;
    bool bowman = false;
    bool operator==(const Release&) const = default;
};
struct ReleasePlace {
    std::uint32_t building = 0;
    bool coming = false;
    bool operator==(const ReleasePlace&) const = default;
};
struct Target {
    std::string name;
    sim::TrainChange change{};
    bool operator==(const Target&) const = default;
};
struct Find {
    std::string name;
    veskers::Scope scope = veskers::Scope::One;
    bool operator==(const Find&) const = default;
};
struct SelectGroup {
    std::uint8_t group = 0;
    bool operator==(const SelectGroup&) const = default;
};
struct Sound {
    audio::Settings settings;
    bool operator==(const Sound&) const = default;
};
struct Options {
    options::Options options;
    bool operator==(const Options&) const = default;
};
struct Order {
    sim::Command command;
    bool operator==(const Order&) const = default;
};
struct SaveGame {
    std::string name;
    bool operator==(const SaveGame&) const = default;
};
struct DeleteSave {
    std::string path;
    bool operator==(const DeleteSave&) const = default;
};
struct Quit {
    bool operator==(const Quit&) const = default;
};
}  // namespace action

struct Action
    : std::variant<action::Consumed, action::EndGame, action::Place, action::Jump, action::Priority,
                   action::Demolish, action::Stop, action::Garrison, action::Release, action::ReleasePlace,
                   action::Target, action::Find, action::SelectGroup, action::Sound, action::Options,
                   action::Order, action::SaveGame, action::DeleteSave, action::Quit> {
    using variant::variant;
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(*this);
    }
};

// The action's debug text: "Consumed", "Place(\"BUILDING_SAWMILL\")", "Jump(3.0, 4.5)", ...
std::string debug_text(const Action& action);
// "None" or "Some(...)".
std::string debug_text(const std::optional<Action>& action);

// ---- the map script's hold on the interface ----

struct Tutorial {
    std::optional<std::string> first;
    std::optional<std::string> second;
    // The only control ids that stay enabled; none: all.
    std::optional<std::vector<std::uint16_t>> allowed;
    // Screen 57 is shown here (HUD pixels).
    std::optional<std::pair<float, float>> marker;
    std::optional<sim::Pos> world_cursor;

    // Whether the control is locked: only with an allowed list that lacks it.
    bool locks(std::uint16_t control) const;
};

// ---- the selected building, as of the last update ----

struct Selected {
    std::uint32_t building = 0;
    std::uint8_t race = 0;
    std::size_t screen = 19;                                       // its information screen
    std::vector<std::pair<bool, std::uint8_t>> soldiers;           // (bowman, level)
    std::vector<std::pair<std::uint16_t, std::uint32_t>> inputs;   // (image, amount)
    std::vector<std::pair<std::uint16_t, std::uint32_t>> outputs;  // (image, amount)
    std::map<std::size_t, std::pair<std::uint8_t, bool>> storage;  // screen-50 element → (good, stored)
    std::optional<orders::View> orders;
    std::optional<trade::View> trade;
    std::optional<std::vector<std::optional<bool>>> partners;  // per player slot; none: not a candidate
    std::optional<cargo::Next> next;                           // the next building of its kind
    std::pair<std::uint32_t, std::uint32_t> counts{};          // (finished, unfinished) of its kind
    struct BuildButton {
        bool found = false;
        std::uint16_t tooltip = 0;
        std::uint16_t image = 0;
        bool operator==(const BuildButton&) const = default;
    } build_button;
    std::optional<std::pair<sim::Pos, std::int32_t>> work_area;
    std::pair<std::uint8_t, std::uint8_t> worker{};  // `World::worker_state`
    std::uint16_t worker_image = 0;
    std::pair<std::uint8_t, std::uint8_t> garrison{};  // `World::garrison_requests`
    std::optional<sim::Site> site;
    bool priority = false;
    bool stopped = false;
    // The vehicle the building makes: (kind, percent done).
    std::optional<std::pair<std::uint8_t, std::uint32_t>> production;
    yard::Picture production_picture;  // its picture and name while there is one
    std::uint8_t yard_kind = 2;        // 0 shipyard, 1 vehicle hall, 2 neither
    // A shipyard or a vehicle hall: it has the yard window.
    bool makes_vehicles() const { return yard_kind <= 1; }
    std::array<std::uint8_t, 6> vehicle_orders{};
    std::array<std::array<std::uint8_t, 2>, 6> vehicle_costs{};  // per vehicle kind: boards, iron bars
    std::optional<std::uint8_t> mine_productivity;
    std::uint8_t residents = 0;
};

// ---- the interface ----

// A click mark the application hands over each frame.
struct Mark {
    float x = 0, y = 0;
    float age = 0;
    std::uint8_t kind = 0;
};

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Rect&) const = default;
};

// One shown screen: (screen index, x, y).
struct Shown {
    std::size_t screen = 0;
    float x = 0, y = 0;
    bool operator==(const Shown&) const = default;
};

class Ui {
  public:
    // Builds the roles of every panel from the screens; never fails (missing screens yield no roles).
    static Ui make(Screens screens, std::optional<formats::Texts> texts);

    // ---- layout (ui_layout.cpp) ----
    // The shown screens, bottom first.
    std::vector<Shown> visible() const;
    bool hidden(std::size_t screen, std::size_t element) const;
    bool pressed(std::size_t screen, std::size_t element) const;
    std::optional<At> element_at(float x, float y) const;
    bool covers(float x, float y) const;
    // Whether the HUD takes the point: an element, the minimap rhombus or a covering screen.
    bool wants(std::uint32_t map_width, float x, float y) const;
    // The panel screen of the open menu's page.
    std::optional<std::size_t> panel() const;
    // The kind-2 elements of a screen ordered by x.
    std::vector<std::size_t> tab_buttons(std::size_t screen) const;
    // The kind-2 elements of screen 0 in element order.
    std::vector<std::size_t> menu_buttons() const;
    bool eyecatchers_open() const;
    void reset_find();
    // The message window `visible` chooses.
    std::optional<std::size_t> message_screen() const;

    // ---- per frame (ui_update.cpp) ----
    void update(const Scene& scene);
    // The sector of the cell under the pointer: its id when the local player owns it, 0xFFFFFFFF when not;
    // none off the map.
    std::optional<std::uint32_t> local_sector(const Scene& scene);

    // ---- input (ui_input.cpp) ----
    std::optional<Action> click(std::uint32_t map_width, float x, float y);
    std::optional<Action> press(std::size_t screen, std::uint16_t control, std::uint32_t map_width);
    bool wheel(float x, float y, float delta);
    // A pointer move with the button held over the slider being dragged.
    std::optional<Action> drag(float x);
    void select(std::optional<std::uint32_t> building);
    void select_vehicles(std::vector<std::uint32_t> ids);
    void select_vehicle(std::optional<std::uint32_t> id);
    void add_message(std::uint16_t text, std::uint16_t x, std::uint16_t y, bool open);
    void add_message_text(std::uint16_t text, const std::optional<std::string>& replacement, std::uint16_t x,
                          std::uint16_t y);
    // The text of a text id; empty when the table or the entry is missing.
    std::string_view text(std::uint16_t id) const;
    // The text a message shows: the table's, or a line naming the id when the table lacks it, so that no
    // message is an empty row.
    std::string message_text(std::uint16_t id) const;
    // ---- drawing (ui_draw.cpp) ----
    // The interface as quads, bottom first; keeps which log entry each message row shows.
    std::vector<UiQuad> quads(Gpu& gpu);
    // The text wrapped into the element of a screen at (x, y), line by line while the lines fit.
    void wrapped_quads(Gpu& gpu, std::vector<UiQuad>& out, const Element& e, std::string_view text,
                       render::Rgb colour, float x, float y) const;
    // The GUI image an element shows this frame, 0 for none.
    std::uint16_t element_image(std::size_t screen, std::size_t element) const;
    // The text a text element shows, with its colour.
    std::optional<std::pair<std::string, render::Rgb>> field_text(std::size_t screen,
                                                                  std::size_t element) const;
    // The text of the extended-help box for the tooltip element; none for text id 0 and missing texts.
    std::optional<std::string_view> help_text(std::size_t screen, std::size_t element) const;
    // Shows a new minimap image: added the first time, replaced in place afterwards.
    void set_minimap(Gpu& gpu, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels);

    // ---- tooltips (ui_tooltip.cpp) ----
    std::optional<std::string_view> tooltip_at(std::size_t screen, std::size_t element) const;
    // The pointer moved (HUD pixels; none: no hover state): the hover and tooltip elements and the tooltip.
    std::optional<std::string_view> hover(std::optional<std::pair<float, float>> point);
    // The name text id of the vehicle in production when the element is the selection's picture of one.
    std::optional<std::uint16_t> production_text(std::size_t screen, std::size_t element) const;
    // Whether the element is a row of the transport order, and the name text id of the good it shows.
    bool order_row(std::size_t screen, std::size_t element) const;
    std::optional<std::uint16_t> order_row_text(std::size_t screen, std::size_t element) const;
    // The element's own tooltip text; none for text id 0.
    std::optional<std::string_view> own_tooltip(const Element& e) const;
    // A text id's text when the table holds a non-empty one.
    std::optional<std::string_view> usable(std::uint16_t id) const;

    // The seconds the application's clock shows, for the delete confirmation; set before each click.
    double now = 0;

    // ---- GUI and texts ----
    Screens screens;
    std::optional<formats::Texts> texts;
    std::vector<std::uint8_t> player_colors;
    std::map<At, Field> fields;
    std::optional<std::size_t> help_screen;
    std::uint8_t local = 0;

    // ---- menus and pages ----
    std::optional<std::uint8_t> open_menu = 0;
    std::size_t page = 0;
    std::optional<At> hovered;   // the element under the pointer
    std::optional<At> dragging;  // the slider being dragged
    bool eyecatchers = false;    // the eyecatcher switch
    std::array<bool, 4> toggles{true, true, true, false};
    bool toggles_changed = false;

    // ---- selection ----
    std::optional<std::uint32_t> selected_building;
    std::optional<Selected> selected;
    std::vector<std::uint32_t> vehicles;
    std::optional<std::uint32_t> first_vehicle;
    std::vector<std::uint32_t> units;
    std::optional<std::vector<std::uint32_t>> army_dismissed;
    std::optional<cargo::View> cargo;
    std::optional<fleet::View> fleet;
    std::optional<ferry::View> ferry;
    std::optional<army::View> army;
    std::vector<std::uint32_t> critical;
    std::optional<std::pair<std::uint32_t, bool>> demolish;
    std::optional<sim::Pos> cursor_cell;

    std::optional<Placing> placing;

    // ---- panels ----
    goods::Menu goods;
    statistic::Menu statistic;
    messages::Log log;
    bool log_open = false;
    extras::Extras extras;
    SavePanel save_panel;
    bool save_typing = false;    // the save name field takes the keys
    bool save_editable = false;  // saving is allowed in this game
    std::optional<Tutorial> tutorial;
    info::Roles info_roles;
    std::map<std::string, std::uint16_t> good_icons;
    std::map<std::pair<bool, std::uint8_t>, std::uint16_t> soldier_icons;
    std::map<std::string, std::uint16_t> worker_icons;
    std::map<std::size_t, std::string> storage_goods;
    std::map<std::size_t, trade::Roles> trade_roles;  // by screen: 53 and 54
    std::map<std::string, std::uint8_t> trade_goods;
    yard::Roles yard_roles;
    orders::Roles orders_roles;
    std::map<orders::Bar, orders::Item> order_choices;
    std::map<At, veskers::Button> vesker_buttons;
    std::map<std::size_t, std::string> vesker_choice;
    std::optional<std::string> vesker_default;
    std::map<veskers::Text, std::string> vesker_texts;
    bool vesker_local = false;
    sound::Roles sound_roles;
    options::Roles option_roles;
    messages::Roles message_roles;
    std::array<std::uint16_t, 4> group_icons{};

    // ---- per frame ----
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> built_counts;
    std::map<std::string, std::array<std::uint8_t, 3>> build_costs;
    stats::Values stats;
    std::array<std::optional<std::size_t>, 4> message_rows{};
    std::vector<std::pair<std::uint16_t, std::optional<std::uint16_t>>> cargo_icons;
    std::vector<Mark> marks;

    // ---- settings copies ----
    options::Options options;
    audio::Settings audio;

    // ---- other state ----
    std::optional<std::pair<float, float>> pointer;
    std::optional<At> tooltip;
    std::optional<std::uint32_t> minimap_image;
    std::optional<Rect> view_rect;
    std::optional<Rect> drag_rect;
    std::optional<std::string_view> pending_sound;
    std::vector<std::uint16_t> clicked;
    std::optional<std::uint64_t> clock;
    bool clock_shown = false;
    std::optional<std::uint16_t> end_banner;
    std::pair<float, float> view_size{VIEW_WIDTH, VIEW_HEIGHT};
    std::uint64_t tick = 0;
    std::uint32_t map_width = 0;
    // The save row whose delete button was pressed once, and when.
    std::optional<std::pair<std::string, double>> delete_armed;

    // ---- panel sub-states ----
    std::optional<std::uint8_t> yard_slot;
    bool yard_open = false;
    std::optional<std::string> trade_pick;
    std::uint8_t trade_group = 0;
    bool trade_open = false;
    bool trade_partners = false;
    bool trade_latch = false;
    std::uint8_t orders_screen = 255;
    bool storage_open = false;
    bool work_area_mode = false;
    bool army_mode = false;
    std::uint8_t army_mode_kind = 0;
    bool army_pick = false;
    bool army_moves_open = false;
    bool army_spells_open = false;
    bool ferry_pick = false;

    // ---- drawing data ----
    std::optional<std::uint16_t> ferry_picture;
    std::array<std::uint16_t, 2> worker_marks{158, 159};
    std::array<std::uint16_t, 3> material_images{};

    // The click dispatch behind `click` and `press`.
    std::optional<Action> click_inner(std::uint32_t map_width, float x, float y, std::optional<At> hit);

  private:
    // The army panel is on show: a view exists and it is not dismissed.
    bool army_shown() const;
    // The side screen of the first six layout rules, if one of them holds.
    std::optional<std::size_t> side_screen() const;
    void reset_building_panels();
    // Whether a partner row of the trade window stays hidden: no such player, or not a candidate.
    bool partner_hidden(std::size_t element) const;
    // The map cell (column, row) of a point on the minimap of a map this wide; none off the minimap.
    static std::optional<std::pair<float, float>> minimap_cell(std::uint32_t map_width, float x, float y);

    // The click handlers behind `click_inner`, one per screen or panel: none where a click falls through to
    // the next rule. The main bar and the messages (ui_click.cpp):
    std::optional<Action> main_bar_click(std::size_t index, const Element& e);
    std::optional<Action> menu_button(std::size_t element);
    std::optional<Action> message_click(At at);
    // Starts dragging the slider's track and moves it to x.
    std::optional<Action> start_drag(At track, float x);
    // The vehicles and the army (input_units.cpp):
    std::optional<Action> next_vehicle(const std::optional<cargo::Next>& next);
    std::optional<Action> ferry_click(std::uint16_t control);
    std::optional<Action> fleet_click(std::uint16_t control);
    std::optional<Action> cargo_click(std::uint16_t control);
    std::optional<Action> army_click(std::size_t screen, std::uint16_t control);
    // The selected building and its windows (input_building.cpp):
    std::optional<Action> demolish_click(std::uint16_t control);
    std::optional<Action> storage_click(std::size_t index);
    std::optional<Action> yard_click(std::size_t index);
    std::optional<Action> trade_click(std::size_t screen, std::size_t index);
    std::optional<Action> orders_click(At at, float x);
    std::optional<Action> building_click(std::size_t index, const Element& e);
    std::optional<Action> building_window_click(std::uint16_t element);
    // The menus' screens (input_menus.cpp):
    std::optional<Action> panel_click(std::size_t screen, std::size_t element, const Element& e, float x);
    std::optional<Action> tab_click(std::size_t screen, std::size_t index);
    std::optional<Action> page_click(At at, const Element& e, float x);
    std::optional<Action> vesker_click(std::size_t screen, const veskers::Button& button);
    std::optional<Action> sound_click(At at, float x);
    std::optional<Action> build_button_click(const Element& e);
    std::optional<Action> game_menu(std::size_t screen, const Element& e);
    std::optional<Action> save_click(std::uint16_t control);
    std::optional<Action> delete_click();

    // The pressed states behind `pressed`, beside the clicks of the same screens: none where the element
    // is not theirs.
    std::optional<bool> main_bar_pressed(std::size_t element, const Element& e) const;
    std::optional<bool> army_pressed(std::size_t screen, std::uint16_t control) const;
    bool army_hidden(std::size_t screen, std::uint16_t control) const;
    // The element id of the selected building's orders button.
    std::uint16_t orders_button() const;
    std::optional<bool> building_pressed(std::uint16_t element) const;
    std::optional<bool> building_window_pressed(std::size_t screen, std::size_t element) const;
    std::optional<bool> trade_pressed(std::size_t screen, std::size_t element) const;
    std::optional<bool> menu_pressed(std::size_t screen, std::size_t element, const Element& e) const;
    std::optional<bool> page_pressed(At at, const Element& e) const;

    // The steps of `update` (ui_update.cpp).
    void update_build_counts(const Scene& scene, std::uint8_t race);
    void update_critical(const sim::World& world);
    void update_menu_pages(const Scene& scene);
    void update_extras(const sim::World& world);
    void update_vehicles(const Scene& scene);
    void update_army(const Scene& scene);
    void update_cargo_icons(const Scene& scene);
    void rebuild_selected(const Scene& scene, const sim::Building& b);
};

}  // namespace qx::ui
