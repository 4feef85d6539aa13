#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "qx/ui/gui.hpp"

// The display options the options panel edits (screens 36, 38 and 39), and the roles of its elements.
// The panel never changes the game: a click gives an edited copy that the application stores and applies.
namespace qx::ui::options {

// Every message category the options panel can switch.
inline constexpr std::uint32_t ALL_MESSAGES = 0x0E0E5E06;

struct Options {
    std::optional<std::uint8_t> resolution;  // 0: 800 x 600, 1: 1024 x 768, 2: 1280 x 1024; none: keep
    bool hd = false;
    bool hd_available = false;  // an HD patch is installed; not stored in the settings file
    bool filter = false;
    bool extended_help = false;
    bool edge_scroll = true;
    float scroll_speed = 0.5f;  // 0 .. 1
    bool open_messages = true;
    std::uint32_t messages = ALL_MESSAGES;  // the shown message categories, one bit each

    bool operator==(const Options&) const = default;
};

enum class RoleKind : std::uint8_t {
    Label,
    HdLabel,
    FixedLabel,
    Resolution,
    Hd,
    StaticA,
    StaticB,
    Filter,
    ExtendedHelp,
    EdgeScroll,
    ScrollSpeed,
    ScrollKnob,
    OpenMessages,
    MessageKind,
};

// What one element of the options screens does. `on` is the bool of `HdLabel`, `Hd`, `StaticA` and
// `StaticB`; `text` the text id of the labels; `index` the resolution or the message bit.
struct Role {
    RoleKind kind = RoleKind::Label;
    bool on = false;
    std::uint16_t text = 0;
    std::uint8_t index = 0;

    // The options after a click, none when the click changes nothing.
    std::optional<Options> click(const Options& options) const;
    bool enabled(const Options& options) const;
    bool selected(const Options& options) const;

    bool operator==(const Role&) const = default;
};

using Roles = std::map<At, Role>;

// The roles of screens 36, 38 and 39 by control id; a missing screen adds nothing.
Roles assign(const Screens& screens);

}  // namespace qx::ui::options
