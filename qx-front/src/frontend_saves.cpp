// The save list.

#include <algorithm>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "elements.hpp"
#include "qx/front/frontend.hpp"

namespace qx::front {

namespace {

// The range test has to come before the cast: where time_t is narrower than 64 bits, casting a
// larger value would silently turn it into another date. localtime_r can still fail, for instance
// when the year does not fit tm_year, and that also gives nullopt.
std::optional<std::tm> local_tm(std::int64_t t) {
    if (t < std::numeric_limits<std::time_t>::min() || t > std::numeric_limits<std::time_t>::max())
        return std::nullopt;
    const auto tt = static_cast<std::time_t>(t);
    std::tm out{};
    if (localtime_r(&tt, &out) == nullptr) return std::nullopt;
    return out;
}

// tm_isdst is left out because the two instants save_time compares can differ in it while the
// clock shows the same time.
bool same_wall_time(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

// Gives an empty string whenever the local time is out of range or ambiguous. If clocks go from
// 03:00 back to 02:00, a save at the first 02:30 finds its twin 3600 seconds later and one at the
// second 02:30 finds it 3600 seconds earlier, so neither shows a time.
std::string save_time(std::int64_t saved) {
    const auto local = local_tm(saved);
    if (!local) return {};
    // A clock turned back repeats a stretch of local time: an instant inside it has a twin that shows the
    // same wall-clock time. Offsets change by at most a few hours.
    for (const std::int64_t shift : {1800, 3600, 7200}) {
        for (const std::int64_t sign : {-1, 1}) {
            // Skips a shift that would leave the 64-bit range, since signed overflow is undefined
            // behaviour.
            if ((sign < 0 && saved < std::numeric_limits<std::int64_t>::min() + shift) ||
                (sign > 0 && saved > std::numeric_limits<std::int64_t>::max() - shift))
                continue;
            const auto twin = local_tm(saved + sign * shift);
            if (twin && same_wall_time(*local, *twin)) return {};
        }
    }
    // Widened before 1900 is added, so a tm_year near the top of int cannot overflow.
    const long long year = static_cast<long long>(local->tm_year) + 1900;
    if (year < 0 || year > 9999) return {};
    return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}", local->tm_mday, local->tm_mon + 1, year,
                       local->tm_hour, local->tm_min);
}

void Frontend::load_list(std::span<const net::savegame::Kind> kinds) {
    saves.clear();
    for (net::savegame::Entry& e : list_saves())
        if (std::find(kinds.begin(), kinds.end(), e.header.kind) != kinds.end())
            saves.push_back(std::move(e));
    // An offset kept from a longer list could lie past the end of the new one.
    save_scroll = 0;
    screen = screen::SAVES;
}

bool Frontend::saves_show(const formats::Element& e, Shown& s) const {
    namespace saves_list = element::saves;
    const std::uint16_t id = e.id;
    // A row beyond the last save still returns true: the element belongs to this screen and just
    // gets no label.
    if (const auto row = row_of(id, saves_list::NAME_FIRST, SAVE_ROWS)) {
        const std::size_t i = save_scroll + *row;
        if (i < saves.size())
            label(s, fmt::format("{} ({})", saves[i].header.name, saves[i].header.map_name), GOLD);
        return true;
    }
    if (const auto row = row_of(id, saves_list::TIME_FIRST, SAVE_ROWS)) {
        const std::size_t i = save_scroll + *row;
        if (i < saves.size()) label(s, save_time(saves[i].header.saved), CREAM);
        return true;
    }
    switch (id) {
        case saves_list::TITLE:
            label(s, text(text::LOAD), CREAM);
            return true;
        case saves_list::NAME_LABEL:
            label(s, text(text::SAVE_NAME), SAND);
            return true;
        case saves_list::TIME_LABEL:
            label(s, text(text::SAVE_TIME), SAND);
            return true;
        case saves_list::SCROLL_DOWN:
            // The same condition as in saves_command, so the button is enabled exactly when a
            // click moves the list.
            s.enabled = save_scroll + SAVE_ROWS < saves.size();
            return true;
        case saves_list::SCROLL_UP:
            s.enabled = save_scroll > 0;
            return true;
        default:
            return false;
    }
}

std::optional<FrontAction> Frontend::saves_command(const assets::Installation&, std::uint16_t id) {
    switch (id) {
        case element::saves::BACK:
            screen = screen::LOAD;
            break;
        case element::saves::SCROLL_DOWN:
            // Written as a sum because saves.size() - SAVE_ROWS would wrap around for a list
            // shorter than the screen.
            if (save_scroll + SAVE_ROWS < saves.size()) ++save_scroll;
            break;
        case element::saves::SCROLL_UP:
            if (save_scroll > 0) --save_scroll;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Turns a visible row into an index by adding the scroll offset. A LAN save goes to host_saved and
// yields no action; the other kinds return a Load action with their path.
std::optional<FrontAction> Frontend::save_row(const assets::Installation& installation, std::size_t row) {
    const std::size_t i = save_scroll + row;
    if (i >= saves.size()) return std::nullopt;
    if (saves[i].header.kind == net::savegame::Kind::Lan) {
        // A copy, so the entry stays valid for the whole call even if saves is refilled or cleared
        // meanwhile.
        const net::savegame::Entry entry = saves[i];
        host_saved(installation, entry);
        return std::nullopt;
    }
    return action::Load{saves[i].path};
}

}  // namespace qx::front
