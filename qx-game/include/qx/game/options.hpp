#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/install/error.hpp"
#include "qx/sim/core/grid.hpp"

namespace qx::sim {
struct World;
}

// The command line of a normal start, turned into one `Args` record. Parsing is strict: an unknown
// double-dash argument, a missing or a malformed value ends the start with an error.
namespace qx::game {

// The program's errors: a chain of context texts over the cause, shown joined with ": ".
using Error = install::Error;
template <class T>
using Result = std::expected<T, Error>;

using sim::Pos;

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

struct NamedCell {
    std::string name;
    Pos cell;
    bool operator==(const NamedCell&) const = default;
};

struct VeskerAt {
    std::string name;
    Pos cell;
    std::uint8_t slot = 0;
    bool operator==(const VeskerAt&) const = default;
};

struct SlotCell {
    Pos cell;
    std::uint8_t slot = 0;
    bool operator==(const SlotCell&) const = default;
};

struct Darken {
    Pos cell;
    std::uint32_t radius = 0;
    bool operator==(const Darken&) const = default;
};

struct RouteArg {
    std::string good;
    std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int8_t n = 0;
    bool operator==(const RouteArg&) const = default;
};

struct OrderArg {
    std::string vehicle;
    std::uint16_t x = 0, y = 0;
    std::int8_t n = 0;
    bool operator==(const OrderArg&) const = default;
};

struct WheelArg {
    float x = 0, y = 0, steps = 0;
    bool operator==(const WheelArg&) const = default;
};

struct ChatArg {
    std::uint64_t t = 0;
    std::string text;
    bool operator==(const ChatArg&) const = default;
};

struct FlyArg {
    Pos cell;
    std::uint64_t t = 0;
    bool operator==(const FlyArg&) const = default;
};

struct MenuArg {
    std::optional<std::uint64_t> a;
    std::uint64_t b = 0;
    bool operator==(const MenuArg&) const = default;
};

struct CastArg {
    std::uint8_t spell = 0;
    Pos cell;
    bool operator==(const CastArg&) const = default;
};

struct GroupArg {
    std::uint8_t group = 0;
    Pos cell;
    bool operator==(const GroupArg&) const = default;
};

struct DragArg {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const DragArg&) const = default;
};

using U32Pair = std::pair<std::uint32_t, std::uint32_t>;

// One field per option, named after it (`--click-after` sets `click_after`, `--rclick` sets `rclicks`,
// `--double` sets `double_click`); a value-initialised record is the default one.
struct Args {
    std::optional<std::string> data_dir;  // the positional argument; the last one wins
    std::optional<std::string> map, shot, net, save, load, typing, update_shown;
    std::optional<NamedCell> preview;
    std::optional<ChatArg> chat;
    std::optional<FlyArg> fly;
    std::optional<std::uint64_t> front, drop, quit, net_save, forge_hash, burst;
    std::optional<MenuArg> menu;
    std::optional<float> zoom, feedback, intro;
    std::optional<std::uint32_t> mana, carriers;
    std::optional<CastArg> cast;
    std::optional<GroupArg> group;
    std::optional<U32Pair> at, size, film;
    std::optional<Point> hover, mouse;
    std::optional<DragArg> drag;
    std::optional<Pos> select, work_area, board, supply, convert, mark, double_click, lead, send;
    std::optional<std::uint8_t> race, difficulty;
    // `--computers K`: a network probe's host gives the last K slots to computer players.
    std::optional<std::uint8_t> computers;
    std::uint32_t ticks = 0, after = 0, final = 0;
    bool setup = false, setup_demo = false, no_ui = false, no_fog = false, clock = false, done = false,
         area = false, unload = false, rudidi = false, mute = false, no_intro = false, ai = false,
         stats = false;
    // `--ai-all`: the computer plays every open slot, the one watched too, so a whole game can be watched.
    bool ai_all = false;
    std::vector<NamedCell> place, stack, vehicle;
    std::vector<VeskerAt> vesker;
    std::vector<SlotCell> manakopter;
    std::vector<Darken> darken;
    std::vector<Pos> demolish, build_kopter, waypoint;
    std::vector<RouteArg> route;
    std::vector<OrderArg> order;
    std::vector<Point> click, click_after, click_message;
    std::vector<std::uint64_t> rclicks;  // indices into `click`
    std::vector<WheelArg> wheel;
    std::vector<std::uint64_t> space;
    std::vector<std::string> say;
    std::vector<std::uint8_t> defeat;  // slots

    // Set by no option: the menu screenshot run fills them when it hands a game to the automation run.
    std::optional<std::string> save_file;
    std::vector<std::uint8_t> lobby_colors;
    std::vector<Point> stats_clicks;
    std::vector<std::string> player_names;
    std::string map_name;
    std::uint8_t local_slot = 0;

    bool operator==(const Args&) const = default;
};

// The process's arguments after the program name.
Result<Args> parse_args();
// The given arguments (the program name not among them).
Result<Args> parse_args(std::span<const std::string> args);
// The arguments less the folder argument; the options and their values stay as they are.
std::vector<std::string> without_data_dir(std::span<const std::string> args);

// The text split at the first `separator`, both halves read as T; none when the separator is missing or
// either half does not parse. T is float, std::uint16_t or std::uint32_t.
template <class T>
std::optional<std::pair<T, T>> parse_pair(std::string_view text, char separator);

// The number syntax of the options: an optional '+' ('-' too for signed types), decimal digits, no
// overflow; floats in the usual decimal notation. Errors carry the standard texts ("invalid digit found
// in string", ...).
template <class T>
Result<T> parse_number(std::string_view text);

// The option names, in the order of the option table.
std::span<const std::string_view> option_names();

// What `--ai-all` adds to the computer players a start brings: every open slot without one, the watched
// slot too, gets a computer player at the level the others get (the world's difficulty + 1, at most 3).
void computers_everywhere(sim::World& world);

}  // namespace qx::game
