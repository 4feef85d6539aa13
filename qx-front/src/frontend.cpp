#include "qx/front/frontend.hpp"

#include <algorithm>
#include <cmath>

#include "qx/codec/strings.hpp"
#include "qx/front/lan.hpp"

namespace qx::front {

namespace {

// The code points of UTF-8 text; a malformed byte stands for itself as U+FFFD and is skipped by callers.
template <class F>
void for_code_points(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = n != 0 && i + n <= text.size();
        std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        if (!ok) {
            f(0xFFFDu, std::string_view());
            ++i;
            continue;
        }
        f(cp, text.substr(i, n));
        i += n;
    }
}

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for_code_points(text, [&](std::uint32_t, std::string_view) { ++n; });
    return n;
}

// The kinds of element that take clicks.
bool clickable(std::uint8_t kind) {
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 13:
        case 17:
        case 19:
        case 20:
            return true;
        default:
            return false;
    }
}

struct IdRange {
    std::uint16_t first;
    std::uint16_t last;
};

}  // namespace

float menu_scale(float width, float height) {
    return std::max(std::min(width / CANVAS_W, height / CANVAS_H), 0.1f);
}

std::pair<float, float> to_canvas(float x, float y, float width, float height) {
    const float s = menu_scale(width, height);
    const float ox = std::floor((width / s - CANVAS_W) * 0.5f),
                oy = std::floor((height / s - CANVAS_H) * 0.5f);
    return {x / s - ox, y / s - oy};
}

std::optional<std::uint16_t> back_id(unsigned screen) {
    switch (screen) {
        case screen::MAIN:
        case screen::DIALOG:
            return std::nullopt;
        case screen::MULTIPLAYER:
            return 2523;
        case screen::LAN_SEARCH:
            return 2273;
        case screen::LAN_SETUP:
        case screen::SETUP:
            return 2415;
        case screen::LOAD:
            return 2389;
        case screen::SINGLE:
            return 2403;
        case screen::CAMPAIGN:
            return 2037;
        case screen::DARK:
            return 2080;
        case screen::BRIEFING:
            return 2055;
        case screen::TUTORIALS:
            return 2797;
        case screen::SAVES:
            return 2106;
        default:
            return 2141;
    }
}

Frontend::Frontend(formats::GuiSet gui_set, std::optional<formats::Texts> text_table,
                   std::vector<std::string> paths, const SettingsEntries& settings)
    : gui(std::move(gui_set)), texts(std::move(text_table)), map_paths(std::move(paths)) {
    const auto it = std::find_if(settings.begin(), settings.end(),
                                 [](const auto& e) { return codec::ascii_iequal(e.first, "PlayerName"); });
    if (it != settings.end()) {
        std::string_view name = it->second;
        while (name.starts_with('"'))
            name.remove_prefix(1);
        while (name.ends_with('"'))
            name.remove_suffix(1);
        // Held to what a typed name may be: no control characters, at most a field's length.
        for_code_points(name, [&](std::uint32_t cp, std::string_view bytes) {
            if (bytes.empty() || cp < 32 || (cp >= 127 && cp <= 159)) return;
            if (code_points(player_name) < FIELD_CHARS) player_name.append(bytes);
        });
    }
    if (player_name.empty()) player_name = "Spieler";
    game_name = player_name + "s Spiel";
    for (std::uint8_t c = 1; c <= 4; ++c)
        progress[c - 1u] = campaign::progress(settings, c);
    difficulty = campaign::difficulty(settings) ? 1 : 0;
}

std::string Frontend::text(std::uint32_t id) const {
    if (!texts || id >= texts->strings.size()) return {};
    return texts->strings[id];
}

const formats::Screen* Frontend::screen_at(unsigned n) const {
    return n < gui.screens.size() ? &gui.screens[n] : nullptr;
}

const formats::Element* Frontend::element(std::uint16_t id) const {
    const formats::Screen* s = current();
    if (s == nullptr) return nullptr;
    for (const formats::Element& e : s->elements)
        if (e.id == id) return &e;
    return nullptr;
}

void Frontend::message(std::uint16_t title, std::string detail) {
    dialog.emplace(text(title), std::move(detail));
}

std::optional<FrontAction> Frontend::click(const assets::Installation& installation, float x, float y) {
    if (dialog) {
        dialog.reset();
        return std::nullopt;
    }
    if (screen == screen::MAIN) {
        if (update_status.state == UpdateNote::State::Installed &&
            update_note.value_or(Rect{150, 568, 500, 26}).contains(x, y))
            return action::Relaunch{};
        if (Rect{36, 568, 110, 26}.contains(x, y)) return action::Setup{};
    }
    const formats::Screen* s = current();
    if (s == nullptr) return std::nullopt;
    if (screen == screen::SAVES) {
        for (const formats::Element& e : s->elements) {
            if (e.id < 2115 || e.id > 2124) continue;
            if (Rect{float(e.x), float(e.y), float(e.width), float(e.height)}.contains(x, y))
                return save_row(installation, e.id - 2115u);
        }
    }
    const formats::Element* hit = nullptr;
    for (const formats::Element& e : s->elements) {
        if (!clickable(e.kind)) continue;
        if (!Rect{float(e.x), float(e.y), float(e.width), float(e.height)}.contains(x, y)) continue;
        const Shown look = show(e);
        if (look.visible && look.enabled) hit = &e;
    }
    if (hit == nullptr) return std::nullopt;
    pressed = hit->id;
    return command(installation, hit->id);
}

bool Frontend::back(const assets::Installation& installation) {
    if (dialog) {
        dialog.reset();
        return false;
    }
    if (focus) {
        focus.reset();
        return false;
    }
    if (screen == screen::MAIN) return true;
    // The statistics stay until their own close button.
    if (screen == screen::STATISTICS || screen == screen::ECONOMY) return false;
    if (const auto id = back_id(screen)) (void)command(installation, *id);
    return false;
}

const std::string* Frontend::field(std::uint16_t id) const {
    switch (id) {
        case 2153:
            return &chat_line;
        case 2312:
            return &player_name;
        case 2313:
            return &address;
        case 2452:
            return &game_name;
        default:
            return nullptr;
    }
}

void Frontend::enter() {
    if (focus == 2153) {
        const std::string line(codec::trim(chat_line));
        if (!line.empty()) lobby_act(net::lobby_act::Chat{line});
        chat_line.clear();
    }
    focus.reset();
}

void Frontend::backspace() {
    std::string* f = focus ? field(*focus) : nullptr;
    if (f == nullptr || f->empty()) return;
    std::size_t i = f->size() - 1;
    // Back over continuation bytes to the start of the last code point.
    while (i > 0 && (static_cast<unsigned char>((*f)[i]) & 0xC0) == 0x80)
        --i;
    f->erase(i);
}

void Frontend::type_text(std::string_view typed) {
    std::string* f = focus ? field(*focus) : nullptr;
    if (f == nullptr) return;
    std::size_t count = code_points(*f);
    for_code_points(typed, [&](std::uint32_t cp, std::string_view bytes) {
        if (bytes.empty() || cp < 32 || (cp >= 127 && cp <= 159)) return;
        if (count >= FIELD_CHARS) return;
        f->append(bytes);
        ++count;
    });
}

void Frontend::wheel(float x, float y, float delta) {
    static constexpr IdRange LAN_LIST[] = {{2277, 2310}, {2314, 2321}, {2323, 2330}};
    static constexpr IdRange MAP_LIST[] = {{2417, 2432}, {2434, 2440}};
    static constexpr IdRange SAVE_LIST[] = {{2115, 2124}, {2135, 2136}};
    std::span<const IdRange> ranges;
    std::size_t* offset = nullptr;
    std::size_t count = 0, rows = 0;
    switch (screen) {
        case screen::LAN_SEARCH:
            ranges = LAN_LIST;
            offset = &lan_scroll;
            count = net && net->finder ? net->finder->found().size() : 0;
            rows = LAN_ROWS;
            break;
        case screen::LAN_SETUP:
        case screen::SETUP:
            ranges = MAP_LIST;
            offset = &map_scroll;
            count = maps.size();
            rows = MAP_ROWS;
            break;
        case screen::SAVES:
            ranges = SAVE_LIST;
            offset = &save_scroll;
            count = saves.size();
            rows = SAVE_ROWS;
            break;
        default:
            return;
    }
    const formats::Screen* s = current();
    if (s == nullptr) return;
    std::optional<Rect> box;
    for (const formats::Element& e : s->elements) {
        if (!std::any_of(ranges.begin(), ranges.end(),
                         [&](const IdRange& r) { return e.id >= r.first && e.id <= r.last; }))
            continue;
        const float x0 = e.x, y0 = e.y, x1 = float(e.x) + float(e.width), y1 = float(e.y) + float(e.height);
        if (!box) {
            box = Rect{x0, y0, x1 - x0, y1 - y0};
            continue;
        }
        const float bx1 = std::max(box->x + box->width, x1), by1 = std::max(box->y + box->height, y1);
        box->x = std::min(box->x, x0);
        box->y = std::min(box->y, y0);
        box->width = bx1 - box->x;
        box->height = by1 - box->y;
    }
    if (!box || !box->contains(x, y) || !std::isfinite(delta)) {
        wheel_rest = 0;
        return;
    }
    float steps = delta;
    if ((wheel_rest > 0 && delta > 0) || (wheel_rest < 0 && delta < 0)) steps += wheel_rest;
    const float whole = std::trunc(steps);
    wheel_rest = steps - whole;
    const std::size_t max = count > rows ? count - rows : 0;
    const double next = std::clamp(double(*offset) - double(whole), 0.0, double(max));
    *offset = static_cast<std::size_t>(next);
}

std::optional<FrontAction> Frontend::poll(const assets::Installation&) {
    return lan_poll();
}

void Frontend::open(const assets::Installation& installation, unsigned n) {
    switch (n) {
        case 1:
            lan = true;
            screen = screen::MULTIPLAYER;
            break;
        case 2:
            open_lan();
            break;
        case 3:
        case 18:
            map_settings(installation, n == 3);
            break;
        case 4:
        case 19:
            map_settings(installation, n == 4);
            game_settings(installation);
            break;
        case 5:
        case 7:
        case 8:
        case 9:
        case 11:
            screen = n;
            break;
        case 10:
            brief(campaign::ROMAN, 0);
            break;
        case 21: {
            static constexpr net::savegame::Kind KINDS[] = {net::savegame::Kind::Free,
                                                            net::savegame::Kind::Tutorial};
            load_list(KINDS);
            break;
        }
        default:
            screen = screen::MAIN;
    }
}

std::optional<FrontAction> Frontend::command(const assets::Installation& installation, std::uint16_t id) {
    focus.reset();
    switch (screen) {
        case screen::MAIN:
        case screen::MULTIPLAYER:
        case screen::LOAD:
        case screen::SINGLE:
        case screen::LAN_SEARCH:
            return main_command(installation, id);
        case screen::CAMPAIGN:
        case screen::DARK:
        case screen::BRIEFING:
        case screen::TUTORIALS:
            return story_command(installation, id);
        case screen::LAN_SETUP:
        case screen::SETUP:
            return setup_command(installation, id);
        case screen::LAN_LOBBY:
        case screen::LOBBY:
            return lobby_command(id);
        case screen::SAVES:
            return saves_command(id);
        case screen::STATISTICS:
        case screen::ECONOMY:
            return statistics_command(id);
        default:
            return std::nullopt;
    }
}

Shown Frontend::show(const formats::Element& e) const {
    Shown s;
    s.image = e.image;
    switch (screen) {
        case screen::MAIN:
        case screen::MULTIPLAYER:
        case screen::LOAD:
        case screen::SINGLE:
        case screen::LAN_SEARCH:
            main_show(e, s);
            break;
        case screen::CAMPAIGN:
        case screen::DARK:
        case screen::BRIEFING:
        case screen::TUTORIALS:
            story_show(e, s);
            break;
        case screen::LAN_SETUP:
        case screen::SETUP:
            setup_show(e, s);
            break;
        case screen::LAN_LOBBY:
        case screen::LOBBY:
            lobby_show(e, s);
            break;
        case screen::SAVES:
            saves_show(e, s);
            break;
        case screen::STATISTICS:
        case screen::ECONOMY:
            statistics_show(e, s);
            break;
        default:
            break;
    }
    // A focused field shows a cursor.
    if (focus && e.id == *focus) {
        if (const std::string* f = field(e.id)) {
            s.text = *f + "_";
            s.color = GOLD;
        }
    }
    return s;
}

}  // namespace qx::front
