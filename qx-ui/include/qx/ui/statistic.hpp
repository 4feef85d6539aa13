#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/render/frames.hpp"
#include "qx/render/scene.hpp"
#include "qx/ui/gpu.hpp"
#include "qx/ui/gui.hpp"

// The statistics window (screens 28, 75 and 76): a graph of one category of the players' figures over
// time, with the values at a movable cursor, axis labels, three time scales and a vertical zoom.
namespace qx::ui::statistic {

enum class ShownKind : std::uint8_t { Soldiers, Kills, Losses, Destroyed, Land, Veskers, Buildings, Good };

// The category a screen graphs; `good` is the `GOOD_` key of `Good`.
struct Shown {
    ShownKind kind = ShownKind::Soldiers;
    std::string good;
    auto operator<=>(const Shown&) const = default;
};

enum class RoleKind : std::uint8_t {
    Graph,
    Scale,
    Player,
    RowName,
    RowValue,
    LocalValue,
    Show,
    Earlier,
    Later,
    ZoomIn,
    ZoomOut,
    AxisValue,
    AxisTime,
};

struct Role {
    RoleKind kind = RoleKind::Graph;
    std::uint8_t index = 0;  // of `Scale`, `Player`, `RowName`, `RowValue`, `AxisValue`, `AxisTime`
    Shown shown;             // of `Show`
    auto operator<=>(const Role&) const = default;
};

// One line of the graph: the player's colour index and one value per sample.
struct Series {
    std::uint8_t colour = 0;
    std::vector<std::uint32_t> values;
    bool operator==(const Series&) const = default;
};

// What the graph image was drawn from.
struct Plot {
    std::optional<std::size_t> cursor;
    std::vector<Series> series;
    std::uint32_t width = 0;  // of the graph element, in GUI units
    std::uint32_t height = 0;
    std::uint32_t top = 1;
    bool operator==(const Plot&) const = default;
};

// The series' colours by colour index: the players' colours.
inline constexpr const auto& SERIES_COLOURS = render::PLAYER_COLOURS;

// The graph as RGBA bytes, twice the element's size in each direction; transparent where nothing is drawn.
// Empty when a side would exceed the interface's largest image.
std::vector<std::uint8_t> draw(const Plot& plot);

// The top of the vertical axis for the largest value: the next 1-2-5 step, halved `zoom` times, at least 1.
std::uint32_t axis_top(std::uint32_t largest, bool any, std::uint8_t zoom);

struct Menu {
    std::map<At, Role> roles;
    std::map<std::size_t, Shown> shown;  // by screen
    std::uint8_t scale = 0;
    std::uint32_t offset = 0;  // samples between the newest and the cursor
    std::uint8_t zoom = 0;
    std::uint8_t mask = 0xFF;  // visible player slots
    std::size_t players = 0;   // the player toggles beyond it show nothing
    std::uint8_t local = 0;
    std::array<std::optional<std::uint32_t>, 8> values{};  // each slot's value at the cursor
    std::uint32_t top = 10;
    bool percent = false;
    std::optional<std::array<std::uint64_t, 3>> times;  // ticks of the first, middle and last sample
    std::optional<Plot> plot;
    std::optional<std::vector<std::uint8_t>> pending;  // drawn, not yet uploaded
    std::optional<std::uint32_t> image;                // the uploaded graph
    std::pair<std::uint32_t, std::uint32_t> image_size{};

    static Menu make(const Screens& screens);
    void update(const render::scene::MapScene& scene, std::size_t screen, std::uint8_t local,
                std::uint32_t width, std::uint32_t height);
    void click(std::size_t screen, const Role& role);
    std::optional<bool> pressed(std::size_t screen, const Role& role) const;
    // The text of a label or value element; `word` is the interface's text 1185, when it has one.
    std::optional<std::string> text(const Role& role, std::optional<std::string_view> word) const;
    // Hands a newly drawn graph to the GUI renderer: in place when its size is unchanged.
    void upload(Gpu& gpu);
};

}  // namespace qx::ui::statistic
