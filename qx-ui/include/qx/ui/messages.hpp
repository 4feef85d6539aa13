#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qx/ui/gui.hpp"

// The message log of a running game: the world's messages to the player, the application's notes and chat
// lines, shown four rows at a time on one of the message screens 60 to 65, and the chat input line.
namespace qx::ui::messages {

inline constexpr std::size_t MAX_ENTRIES = 200;
inline constexpr std::size_t MAX_CHAT = 127;  // characters, not bytes

struct Entry {
    std::string text;
    std::optional<std::array<std::uint8_t, 3>> colour;  // chat lines are drawn in their sender's colour
    std::uint16_t x = 0;                                // the map cell the message is about
    std::uint16_t y = 0;
    std::uint8_t category = 0;  // 0: no group icon
    bool operator==(const Entry&) const = default;
};

class Log {
  public:
    // Appends the entry, dropping the oldest beyond 200; the view moves to the new entry.
    void push(Entry entry);
    // Moves the view, clamped to the entries.
    void scroll(std::int32_t delta);
    // Appends the typed characters to the open chat line: no control characters (below 32, 127 to 159), at
    // most 127 characters.
    void type_chat(std::string_view text);

    const std::vector<Entry>& entries() const { return entries_; }
    // Index of the newest entry shown, on the bottom row.
    std::size_t position() const { return position_; }
    void set_position(std::size_t position) { position_ = position; }

    // One shown row: the entry, its line of text, and whether it is the entry's first line.
    struct Row {
        std::size_t entry = 0;
        std::string line;
        bool first = false;
        bool operator==(const Row&) const = default;
    };
    // The rows of the message window, top first, filled from the bottom with the entries from `position`
    // back, each wrapped to `width` by `measure`; three while the chat line is open, else four.
    std::array<std::optional<Row>, 4> rows(float width,
                                           const std::function<float(std::string_view)>& measure) const;

    // The chat input line, present while the player types one.
    std::optional<std::string> chat;

  private:
    std::vector<Entry> entries_;
    std::size_t position_ = 0;
};

enum class RoleKind : std::uint8_t { Line, Icon, Older, Newer, Close, ChatField };

struct Role {
    RoleKind kind = RoleKind::Line;
    std::uint8_t row = 0;  // of `Line` and `Icon`
    bool operator==(const Role&) const = default;
};

using Roles = std::map<At, Role>;

// The roles of screens 60 to 65 by control id (958 to 969).
Roles assign(const Screens& screens);
// The four group icons: the 20 x 20 icons of screen 39 by (y, image id); 0 where missing.
std::array<std::uint16_t, 4> group_icons(const Screens& screens);

// The category of a world message's text id; 0 for none.
std::uint8_t category_of(std::uint16_t text);

}  // namespace qx::ui::messages
