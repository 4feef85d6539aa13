// The game setup screen (LAN and single player), its map list and the map preview.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "elements.hpp"
#include "qx/assets/catalog.hpp"
#include "qx/assets/map_key.hpp"
#include "qx/codec/strings.hpp"
#include "qx/formats/map.hpp"
#include "qx/front/frontend.hpp"

namespace qx::front {

namespace {

// Text numbers indexed by mode; the values in LAN_MODES and SINGLE_MODES are positions in this
// array, so reordering it changes the label of every mode.
constexpr std::array<std::uint16_t, 5> MODE_TEXTS{2040, 2042, 2041, 2309, 2043};
// Indexed by resources; its size is also the upper limit for the RESOURCES_MORE button.
constexpr std::array<std::uint16_t, 3> RESOURCE_TEXTS{2056, 2049, 2046};
// The orders of the map list (`sort_key`).
constexpr std::uint8_t BY_PLAYERS = 1;
// Any other key, 0 included, sorts by name alone.
constexpr std::uint8_t BY_SIZE = 2;
constexpr std::array<unsigned, 3> LAN_MODES{0, 1, 2};
constexpr std::array<unsigned, 2> SINGLE_MODES{0, 4};

// Needs the catalogue's map key before it can parse anything; without a key no map opens, which is
// how set_category can end up with files but no maps.
std::optional<formats::MapFile> parse_map(std::vector<std::uint8_t> bytes) {
    auto key = assets::catalog::map_key();
    if (!key) return std::nullopt;
    auto map = formats::MapFile::parse(std::move(bytes), *key);
    if (!map) return std::nullopt;
    return std::move(*map);
}

// Rounds down: 26 gives 5, since 25 <= 26 < 36. The double root is only a first guess, as values
// above 2^53 are rounded on conversion, and the two loops move it to the exact integer.
std::uint64_t isqrt(std::uint64_t n) {
    auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
    while (r * r > n)
        --r;
    while ((r + 1) * (r + 1) <= n)
        ++r;
    return r;
}

// A note broken at spaces into rows of the map list (about 30 characters each), at most its 7 rows.
std::vector<std::string> wrap_note(std::string_view note) {
    // Counted in bytes, so a character that takes several bytes in UTF-8 uses up more of the row.
    constexpr std::size_t ROW_CHARS = 30;
    std::vector<std::string> rows(1);
    while (!note.empty()) {
        const std::size_t space = note.find(' ');
        const std::string_view word = note.substr(0, space);
        note = space == std::string_view::npos ? std::string_view() : note.substr(space + 1);
        // The 1 is the joining space: a row of 25 takes a word of 4 (25 + 1 + 4 = 30), but a word
        // of 5 starts a new row. A word longer than 30 is never cut; it gets a row to itself and
        // overruns it.
        if (!rows.back().empty() && rows.back().size() + 1 + word.size() > ROW_CHARS) {
            // With all rows in use, the rest of the note is dropped.
            if (rows.size() == MAP_ROWS) break;
            rows.emplace_back();
        }
        if (!rows.back().empty()) rows.back() += ' ';
        rows.back() += word;
    }
    return rows;
}

std::string lower_name(const net::MapInfo& m) {
    return codec::ascii_lower(m.name);
}

}  // namespace

// Reads the map and works out its display name, then leaves the parsing to map_info_from_bytes. A
// map with a file on disk is named after that file's stem; otherwise the last path component is
// used without ".map", so "x/y/a.map" becomes "a".
std::optional<net::MapInfo> map_info(const assets::Installation& installation, std::string_view path) {
    auto bytes = installation.read(path);
    if (!bytes) return std::nullopt;
    std::string name;
    if (const auto disk = installation.disk_path(path)) {
        // u8string gives UTF-8 whatever the platform's native path encoding is; the next line
        // copies those bytes unchanged.
        const std::u8string stem = disk->stem().u8string();
        name = std::string(stem.begin(), stem.end());
    } else {
        const std::size_t slash = path.rfind('/');
        std::string_view last = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
        if (last.ends_with(".map")) last.remove_suffix(4);
        name = std::string(last);
    }
    return map_info_from_bytes(std::move(*bytes), std::string(path), std::move(name));
}

// All or nothing: if the key, the map, its general information or its player list cannot be read,
// there is no result. The path and name are stored as given.
std::optional<net::MapInfo> map_info_from_bytes(std::vector<std::uint8_t> bytes, std::string path,
                                                std::string name) {
    auto map = parse_map(std::move(bytes));
    if (!map) return std::nullopt;
    auto general = map->general_info();
    if (!general) return std::nullopt;
    auto players = map->players();
    if (!players) return std::nullopt;

    net::MapInfo info;
    info.path = std::move(path);
    info.name = std::move(name);
    info.size = general->size;
    // The player list takes precedence over the count in the general information, which is used
    // only when the list is empty; races is then empty too.
    info.players = players->empty() ? general->player_count : players->size();
    // Capped before narrowing, because a tribe of 256 would otherwise become 0. The entries keep
    // the order of the player list.
    for (const formats::MapPlayer& p : *players)
        info.races.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(p.tribe, 255)));
    info.checksum = map->checksum();
    return info;
}

// Parses a map again only when its stamp, the modification time and size of its file, has changed.
// Failures are cached as well: a map that could not be read stays nullopt until its stamp changes.
// The result is a reference into the cache, so a caller that needs the value for longer should
// copy it, as set_category does.
const std::optional<net::MapInfo>& MapCache::info(const assets::Installation& installation,
                                                  const std::string& path) {
    // Stays empty when there is no disk file or its attributes cannot be read. Two empty stamps
    // compare equal, so such a map is read once and then served from the cache.
    std::optional<std::pair<std::int64_t, std::uintmax_t>> stamp;
    if (const auto disk = installation.disk_path(path)) {
        std::error_code ec;
        const auto time = std::filesystem::last_write_time(*disk, ec);
        // file_size is skipped after a failed time query because a successful call would clear ec
        // and hide that failure.
        const auto size = ec ? 0 : std::filesystem::file_size(*disk, ec);
        if (!ec) stamp = std::pair{static_cast<std::int64_t>(time.time_since_epoch().count()), size};
    }
    const auto it = entries_.find(path);
    if (it != entries_.end() && it->second.stamp == stamp) return it->second.info;
    Entry& e = entries_[path];
    // The stamp was taken before the contents are read. If the file changes in between, the older
    // stamp is stored and the next call sees a difference and reads again.
    e.stamp = stamp;
    e.info = map_info(installation, path);
    return e.info;
}

std::optional<Preview> Preview::load(const assets::Installation& installation, std::string_view path) {
    auto bytes = installation.read(path);
    if (!bytes) return std::nullopt;
    return from_bytes(std::move(*bytes), std::string(path));
}

// Takes the preview chunk as a square of 16-bit pixels, samples it down or up to 160 by 160 and
// slants it into an RGBA image, then places the start positions with the same slant. A missing or
// unreadable chunk gives no preview.
std::optional<Preview> Preview::from_bytes(std::vector<std::uint8_t> bytes, std::string path) {
    auto map = parse_map(std::move(bytes));
    if (!map) return std::nullopt;
    const formats::Chunk* chunk = map->chunk(formats::ChunkKind::PREVIEW);
    if (chunk == nullptr) return std::nullopt;
    auto data = map->read(*chunk);
    if (!data) return std::nullopt;
    // Side length of the square: 51200 bytes are 25600 pixels, so g is 160. Rounding down keeps g
    // * g pixels within the data, and any bytes left over are ignored. Fewer than 2 bytes give 0,
    // which is rejected next.
    const std::uint64_t g = isqrt(data->size() / 2);
    if (g == 0) return std::nullopt;

    Preview p;
    p.path = std::move(path);
    // Zero-filled, so the corners outside the slanted picture keep alpha 0 and stay transparent.
    p.pixels.assign(std::size_t{PREVIEW_W} * PREVIEW_H * 4, 0);
    for (std::uint32_t i = 0; i < 160; ++i) {
        for (std::uint32_t j = 0; j < 160; ++j) {
            // Nearest sample, row first. The row must be divided down to a whole number before it
            // is multiplied by g, or the index would land in the middle of a row. With g = 80, i =
            // 3 and j = 5, the row is 240 / 160 = 1 and the column 400 / 160 = 2, so src is 82.
            // The largest index is g * g - 1.
            const std::uint64_t src = g * (g * i / 160) + (std::uint64_t{j} * g / 160);
            const std::uint16_t v =
                static_cast<std::uint16_t>((*data)[src * 2] | ((*data)[src * 2 + 1] << 8));
            // Five bits of red, six of green and five of blue, from the top bit down.
            const unsigned r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
            // Each row starts half a pixel further left than the one above: row 0 covers x 80 to
            // 239 and row 159 covers 0 to 159. PREVIEW_W must therefore be at least 240.
            const std::uint32_t x = (160 - i) / 2 + j;
            std::uint8_t* px = &p.pixels[(std::size_t{i} * PREVIEW_W + x) * 4];
            // Adding the top bits again stretches the range to the full 0 to 255: 31 gives 248 + 7
            // and, for green, 63 gives 252 + 3.
            px[0] = static_cast<std::uint8_t>(r5 * 8 + r5 / 4);
            px[1] = static_cast<std::uint8_t>(g6 * 4 + g6 / 16);
            px[2] = static_cast<std::uint8_t>(b5 * 8 + b5 / 4);
            px[3] = 255;
        }
    }
    auto general = map->general_info();
    if (!general) return std::nullopt;
    // At least 1, so a map size of 0 does not divide by zero below.
    const float s = std::max(static_cast<float>(general->size), 1.0f);
    // An unreadable player list only leaves the preview without start positions, whereas missing
    // general information discards it.
    if (auto players = map->players()) {
        for (const formats::MapPlayer& pl : *players) {
            // Scales to the 160-pixel square, then applies the slant used for the pixels. On a map
            // of size 320, x = 160 and y = 80 give py = 40 and px = 80 + 60 = 140. Changing one of
            // the two projections alone would move the markers off the picture.
            const float py = static_cast<float>(pl.y) * 160.0f / s;
            const float px = static_cast<float>(pl.x) * 160.0f / s + (160.0f - py) * 0.5f;
            p.starts.emplace_back(px, py);
        }
    }
    return p;
}

// The span points at constant arrays, so it stays valid after lan changes, though it then
// describes the former list.
std::span<const unsigned> Frontend::modes() const {
    if (lan) return LAN_MODES;
    return SINGLE_MODES;
}

void Frontend::map_settings(const assets::Installation& installation, bool with_lan) {
    saved_game.reset();
    lan = with_lan;
    screen = with_lan ? screen::LAN_SETUP : screen::SETUP;
    // Must be worked out before the lobby is reset. Coming back from a lobby with a loaded list
    // keeps the category, selection, slots and teams; any other entry loads category 1 for LAN or
    // 0 for single player.
    const bool keep = !maps.empty() && lobby.has_value();
    lobby.reset();
    if (!keep) set_category(installation, with_lan ? 1 : 0);
}

// Rebuilds the list from the paths with the category's prefix, sorts it and selects the first map.
// An unknown category changes nothing. Maps that cannot be read are left out of the list.
void Frontend::set_category(const assets::Installation& installation, std::uint8_t c) {
    if (c >= CATEGORY_PREFIXES.size()) return;
    category = c;
    maps.clear();
    std::size_t files = 0;
    for (const std::string& path : map_paths) {
        if (!path.starts_with(CATEGORY_PREFIXES[c])) continue;
        // Counts unreadable maps as well, so the note appears only when the category has files and
        // none of them could be used. A category without files gets no note.
        ++files;
        if (const auto& info = map_cache.info(installation, path)) maps.push_back(*info);
    }
    map_note.clear();
    if (maps.empty() && files > 0) {
        if (const auto note = assets::catalog::map_key_warning(installation)) map_note = wrap_note(*note);
    }
    // The old index belongs to the previous list; sort_maps would take it for a position in the
    // new one.
    selected.reset();
    sort_maps();
    map_scroll = 0;
    selected.reset();
    preview.reset();
    marker_colors.reset();
    // Comes after sorting, so index 0 is the map shown at the top.
    if (!maps.empty()) choose(installation, 0);
}

// Sorting moves the maps, so the selection is remembered by path and looked up again afterwards.
// Ties in player count or size are settled by name, ignoring ASCII case. map_scroll is left alone,
// so the selected map may end up outside the visible rows.
void Frontend::sort_maps() {
    std::optional<std::string> chosen;
    if (selected && *selected < maps.size()) chosen = maps[*selected].path;
    const auto by_name = [](const net::MapInfo& a, const net::MapInfo& b) {
        return lower_name(a) < lower_name(b);
    };
    switch (sort_key) {
        case BY_PLAYERS:
            std::stable_sort(maps.begin(), maps.end(), [&](const net::MapInfo& a, const net::MapInfo& b) {
                return a.players != b.players ? a.players < b.players : by_name(a, b);
            });
            break;
        case BY_SIZE:
            std::stable_sort(maps.begin(), maps.end(), [&](const net::MapInfo& a, const net::MapInfo& b) {
                return a.size != b.size ? a.size < b.size : by_name(a, b);
            });
            break;
        default:
            std::stable_sort(maps.begin(), maps.end(), by_name);
            break;
    }
    selected.reset();
    if (chosen) {
        const auto it =
            std::find_if(maps.begin(), maps.end(), [&](const auto& m) { return m.path == *chosen; });
        if (it != maps.end()) selected = static_cast<std::size_t>(it - maps.begin());
    }
}

// Selecting a map resets slots and teams to its player count, capped at 255, and replaces the
// preview, which is empty if it cannot be loaded. An index past the end, such as a click on an
// empty row, leaves the current selection as it is.
void Frontend::choose(const assets::Installation& installation, std::size_t index) {
    if (index >= maps.size()) return;
    selected = index;
    const auto players = static_cast<unsigned>(std::min<std::uint64_t>(maps[index].players, 255));
    slots = players;
    teams = players;
    preview = Preview::load(installation, maps[index].path);
    marker_colors.reset();
}

// Finds a map in the current list by full path or by its trailing components and takes the first
// match in list order. The wanted name is put into lower case with forward slashes, while the
// stored paths are compared as they are.
bool Frontend::choose_map(const assets::Installation& installation, std::string_view name) {
    std::string wanted = codec::ascii_lower(name);
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    if (wanted.empty()) return false;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        // Equality is tested first, so when ends_with is reached and holds, path is longer than
        // wanted and the index of the preceding character cannot wrap below zero.
        const std::string& path = maps[i].path;
        // Whole path components only: "a.map" is not ".../xa.map".
        const bool match =
            path == wanted || (path.ends_with(wanted) &&
                               (wanted.front() == '/' || path[path.size() - wanted.size() - 1] == '/'));
        if (!match) continue;
        choose(installation, i);
        // Puts the map on the last visible row, or scrolls to the top if it is among the first:
        // with 7 rows, i = 10 gives 4 and i = 3 gives 0.
        map_scroll = i - std::min<std::size_t>(i, MAP_ROWS - 1);
        return true;
    }
    return false;
}

// The map list's rows: name, player count and size; the note of an empty list in the name rows.
bool Frontend::map_list_show(const formats::Element& e, Shown& s) const {
    using namespace element::setup;
    if (const auto row = row_of(e.id, MAP_NAME_FIRST, MAP_ROWS)) {
        const std::size_t i = map_scroll + *row;
        if (maps.empty() && *row < map_note.size()) label(s, map_note[*row], SAND);
        if (i < maps.size()) {
            // An empty selected compares unequal to every index, so no row is highlighted then.
            const bool chosen = selected == i;
            label(s, maps[i].name, chosen ? GOLD : CREAM);
            s.pressed = chosen;
        }
        return true;
    }
    const auto players = row_of(e.id, MAP_PLAYERS_FIRST, MAP_ROWS);
    const auto size = row_of(e.id, MAP_SIZE_FIRST, MAP_ROWS);
    if (players || size) {
        const std::size_t i = map_scroll + (players ? *players : *size);
        if (i < maps.size()) label(s, fmt::format("{}", players ? maps[i].players : maps[i].size), CREAM);
        return true;
    }
    return false;
}

bool Frontend::setup_show(const formats::Element& e, Shown& s) const {
    using namespace element::setup;
    // The map list and the id ranges are tried before the single ids; the first test that
    // recognises the element decides its state.
    if (map_list_show(e, s)) return true;
    const std::uint16_t id = e.id;
    if ((id >= HIDDEN_FIRST && id <= HIDDEN_LAST) || id == HIDDEN_A || id == HIDDEN_B ||
        (id >= HIDDEN_C_FIRST && id <= HIDDEN_C_LAST)) {
        s.visible = false;
        return true;
    }
    if ((id >= DISABLED_FIRST && id <= DISABLED_LAST) || id == DISABLED_D) {
        s.enabled = false;
        return true;
    }
    if (const auto c = row_of(id, CATEGORY_FIRST, CATEGORY_PREFIXES.size())) {
        s.pressed = category == *c;
        return true;
    }
    switch (id) {
        case MAPS_LABEL:
            label(s, text(text::MAPS), SAND);
            return true;
        case SLOTS:
            label(s, fmt::format("{}", slots), CREAM);
            return true;
        case SLOTS_LABEL:
            label(s, text(text::PLAYERS), SAND);
            return true;
        case TEAMS:
            label(s, fmt::format("{}", teams), CREAM);
            return true;
        case TEAMS_LABEL:
            label(s, text(text::TEAMS), SAND);
            return true;
        case GAME_NAME:
            label(s, game_name, CREAM);
            return true;
        case TITLE:
            label(s, text(text::SETUP_TITLE), CREAM);
            return true;
        case MODE_LABEL:
            label(s, text(text::MODE), SAND);
            return true;
        case RESOURCES_LABEL:
            label(s, text(text::RESOURCES), SAND);
            return true;
        case PREVIEW_LABEL:
            label(s, text(text::PREVIEW), SAND);
            return true;
        case TROJANS_LABEL:
            label(s, text(text::TROJANS), SAND);
            return true;
        case MODE:
            // An index without a text shows an empty label instead of reading past the array.
            label(s, mode < MODE_TEXTS.size() ? text(MODE_TEXTS[mode]) : std::string(), CREAM);
            return true;
        case RESOURCES:
            label(s, resources < RESOURCE_TEXTS.size() ? text(RESOURCE_TEXTS[resources]) : std::string(),
                  CREAM);
            return true;
        case PREVIEW:
            s.pressed = show_preview;
            return true;
        case TROJANS:
            s.pressed = trojans;
            return true;
        default:
            return false;
    }
}

std::optional<FrontAction> Frontend::setup_command(const assets::Installation& installation,
                                                   std::uint16_t id) {
    using namespace element::setup;
    const std::size_t count = maps.size();
    if (const auto row = row_of(id, MAP_NAME_FIRST, MAP_ROWS)) {
        choose(installation, map_scroll + *row);
    } else if (const auto c = row_of(id, CATEGORY_FIRST, CATEGORY_PREFIXES.size())) {
        set_category(installation, static_cast<std::uint8_t>(*c));
    } else if (const auto key = row_of(id, SORT_FIRST, SORT_LAST - SORT_FIRST + 1)) {
        // The button's offset from SORT_FIRST is the key itself, so the buttons must stay in the
        // order of the BY_ constants.
        sort_key = static_cast<std::uint8_t>(*key);
        sort_maps();
    } else {
        switch (id) {
            case BACK:
                if (lan)
                    open(installation, screen::LAN_SEARCH);
                else
                    screen = screen::SINGLE;
                break;
            case SCROLL_UP:
                if (map_scroll > 0) --map_scroll;
                break;
            case SCROLL_DOWN:
                if (map_scroll + MAP_ROWS < count) ++map_scroll;
                break;
            case CONTINUE:
                game_settings(installation);
                break;
            case SLOTS_MORE:
            case SLOTS_FEWER: {
                // Player limit of the selected map, 1 to 255, or 1 when nothing is selected.
                const unsigned g =
                    selected && *selected < count
                        ? static_cast<unsigned>(std::clamp<std::uint64_t>(maps[*selected].players, 1, 255))
                        : 1;
                // The lower limit is 2, or 1 on a map for one player. With g = 4, slots can go 4,
                // 3, 2 and stops there.
                if (id == SLOTS_MORE)
                    slots = std::min(slots + 1, g);
                else if (slots > std::min(g, 2u))
                    --slots;
                break;
            }
            case TEAMS_MORE:
                teams = std::min(teams + 1, slots);
                break;
            case TEAMS_FEWER:
                if (teams > std::min(slots, 2u)) --teams;
                break;
            case GAME_NAME:
                focus = id;
                break;
            case MODE_PREVIOUS:
            case MODE_NEXT: {
                const std::span<const unsigned> list = modes();
                const auto it = std::find(list.begin(), list.end(), mode);
                // The mode may come from the other list, for example 4 from single player while
                // LAN offers 0 to 2. It is then treated as if it stood on the first entry:
                // previous gives 2 and next gives 1. The remainder keeps the index valid for a
                // list of one.
                if (it == list.end()) {
                    mode = id == MODE_PREVIOUS ? list.back() : list[1 % list.size()];
                } else {
                    const std::size_t at = static_cast<std::size_t>(it - list.begin());
                    // Going back adds size - 1 instead of subtracting 1, which would wrap the
                    // unsigned index at 0: from position 0 of 3, (0 + 2) % 3 is 2.
                    mode = list[(at + (id == MODE_PREVIOUS ? list.size() - 1 : 1)) % list.size()];
                }
                break;
            }
            case RESOURCES_FEWER:
                if (resources > 0) --resources;
                break;
            case RESOURCES_MORE:
                if (resources < RESOURCE_TEXTS.size() - 1) ++resources;
                break;
            case PREVIEW:
                show_preview = !show_preview;
                break;
            case TROJANS:
                trojans = !trojans;
                break;
            default:
                break;
        }
    }
    // Runs after each command because lowering slots can leave too many teams: with 4 of each,
    // SLOTS_FEWER brings both to 3.
    teams = std::min(teams, slots);
    return std::nullopt;
}

}  // namespace qx::front
