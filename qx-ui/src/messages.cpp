/*
 * Keeps a bounded log of messages with a reading position and an optional chat line, and maps the
 * message screens' elements to roles. New entries move the position to the newest one, scrolling
 * moves it within the log, and rows() lays out wrapped text upwards from it into four rows. The
 * chat line shares that space: while it is open, one row fewer is left for messages. Free
 * functions beside the log find the group icons on an options screen and sort text ids into
 * categories.
 */
#include "qx/ui/messages.hpp"

#include <algorithm>
#include <tuple>

#include "ids.hpp"
#include "qx/codec/text.hpp"
#include "qx/ui/wrap.hpp"

namespace qx::ui::messages {

namespace {

// The number of UTF-8 characters of the text.
std::size_t characters(std::string_view text) {
    // Counts the bytes that do not have the form 10xxxxxx, since those only continue a character.
    // For "é", bytes C3 A9, the first counts and the second does not, giving 1.
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void Log::push(Entry entry) {
    // The oldest entry goes before the new one is added, so the log stays within MAX_ENTRIES.
    if (entries_.size() >= MAX_ENTRIES) entries_.erase(entries_.begin());
    entries_.push_back(std::move(entry));
    position_ = entries_.size() - 1;
}

void Log::scroll(std::int32_t delta) {
    const auto last = static_cast<std::int64_t>(entries_.empty() ? 0 : entries_.size() - 1);
    // Signed 64-bit arithmetic keeps a step above the oldest entry from wrapping: position 1 with
    // delta -5 gives -4, clamped to 0. An empty log has `last` 0, so the position stays 0.
    const std::int64_t next = std::clamp(static_cast<std::int64_t>(position_) + delta, std::int64_t{0}, last);
    position_ = static_cast<std::size_t>(next);
}

// Appends typed text to the open chat line and ignores it when no line is open. The limit counts
// characters, not bytes, so a multi-byte character is taken whole or not at all.
void Log::type_chat(std::string_view text) {
    if (!chat) return;
    std::size_t count = characters(*chat);
    for (std::size_t i = 0; i < text.size();) {
        const codec::Utf8Char c = codec::utf8_decode(text, i);
        if (c.length == 0) {
            ++i;  // not UTF-8: dropped, so the line stays valid text for the other players
            continue;
        }
        // Covers the codes below 32, DEL at 127 and the control codes 128 to 159.
        const bool control = c.code < 32 || (c.code >= 127 && c.code <= 159);
        if (!control && count < MAX_CHAT) {
            chat->append(text.substr(i, c.length));
            ++count;
        }
        i += c.length;
    }
}

std::array<std::optional<Log::Row>, 4> Log::rows(
    float width, const std::function<float(std::string_view)>& measure) const {
    std::array<std::optional<Row>, 4> out;
    // With the chat open, filling starts at index 2 and the last row stays empty.
    std::size_t left = chat ? 3 : 4;
    if (position_ >= entries_.size()) return out;
    // Fills from the bottom row up, newest entry first. Without chat, if the entry at position_
    // wraps to two lines and the one before it to three, the first takes rows 2 and 3, and the
    // older one shows its last two lines in rows 0 and 1. The decrement inside the condition lets
    // the unsigned index reach 0 without wrapping.
    for (std::size_t e = position_ + 1; e-- > 0 && left > 0;) {
        std::vector<std::string> lines = wrap(entries_[e].text, width, measure);
        // An entry that wraps to nothing still takes one blank row.
        if (lines.empty()) lines.emplace_back();
        if (lines.size() <= left) {
            for (std::size_t k = lines.size(); k-- > 0;)
                out[--left] = Row{e, std::move(lines[k]), k == 0};
        } else {
            // Only its last lines fit: no first line, and nothing older shows.
            for (std::size_t k = lines.size(); k-- > 0 && left > 0;)
                out[--left] = Row{e, std::move(lines[k]), false};
            break;
        }
    }
    return out;
}

Roles assign(const Screens& screens) {
    Roles roles;
    namespace e = element;
    for (std::size_t s = screen::MESSAGES_FIRST; s <= screen::MESSAGES_LAST && s < screens.size(); ++s)
        for (std::size_t i = 0; i < screens[s].elements.size(); ++i) {
            const std::uint16_t id = control_id(screens[s].elements[i]);
            if (id >= e::MESSAGE_LINE_FIRST && id <= e::MESSAGE_LINE_LAST)
                roles[{s, i}] = {RoleKind::Line, static_cast<std::uint8_t>(id - e::MESSAGE_LINE_FIRST)};
            else if (id >= e::MESSAGE_ICON_FIRST && id <= e::MESSAGE_ICON_LAST)
                roles[{s, i}] = {RoleKind::Icon, static_cast<std::uint8_t>(id - e::MESSAGE_ICON_FIRST)};
            else if (id == e::MESSAGES_OLDER)
                roles[{s, i}] = {RoleKind::Older, 0};
            else if (id == e::MESSAGES_NEWER)
                roles[{s, i}] = {RoleKind::Newer, 0};
            else if (id == e::MESSAGES_CLOSE)
                roles[{s, i}] = {RoleKind::Close, 0};
            else if (id == e::MESSAGES_FRAME)
                roles[{s, i}] = {RoleKind::ChatField, 0};
        }
    return roles;
}

std::array<std::uint16_t, 4> group_icons(const Screens& screens) {
    // Slots without an icon keep the image 0, also when the screen is absent.
    std::array<std::uint16_t, 4> out{};
    if (screens.size() <= screen::OPTIONS_MORE) return out;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> icons;  // (y, image)
    for (const Element& e : screens[screen::OPTIONS_MORE].elements)
        if (e.kind == kind::ICON && e.width == 20 && e.height == 20) icons.emplace_back(e.y, e.image);
    // Pairs sort by y first, so the icons come out top to bottom whatever their order in the
    // screen; equal y falls back to the lower image.
    std::ranges::sort(icons);
    for (std::size_t k = 0; k < icons.size() && k < out.size(); ++k)
        out[k] = icons[k].second;
    return out;
}

std::uint8_t category_of(std::uint16_t text) {
    namespace t = qx::ui::text;
    if (text == t::TOOL_MISSING_BOW || (text >= t::TOOL_MISSING_FIRST && text <= t::TOOL_MISSING_LAST) ||
        text == t::TOOL_MISSING_SHOVEL)
        return 18;
    if (text == t::BUILDING_ATTACKED || text == t::UNIT_ATTACKED) return 9;
    if (text == t::UNMANNED) return 19;
    if (text == t::MINE_IDLE || text == t::NO_STONE || text == t::NO_TREES) return 17;
    if (text >= t::GEOLOGIST_FIRST && text <= t::GEOLOGIST_LAST) return 26;
    // Texts outside the groups above share category 0.
    return 0;
}

}  // namespace qx::ui::messages
