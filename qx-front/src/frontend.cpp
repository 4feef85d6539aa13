/*
 * Runs the menu as a set of numbered screens, turning clicks, keys and the wheel into changes of
 * its own state or an action for the program. `panel` pairs each screen with one handler for the
 * look of its elements and one for their commands; `click` asks the first, through `show`, what is
 * usable and sends the hit id through `command` to the second. An open dialog takes the next click
 * or back step before the screen sees it. Typing goes to the field named by `focus`, which
 * `command` clears before its handler runs.
 */
#include "qx/front/frontend.hpp"

#include <algorithm>
#include <cmath>

#include "elements.hpp"
#include "qx/codec/strings.hpp"
#include "qx/codec/text.hpp"
#include "qx/front/lan.hpp"

namespace qx::front {

namespace {

// The characters of UTF-8 text with their bytes, decoded strictly: a byte that starts no well-formed
// sequence comes alone as U+FFFD without bytes, so callers skip it.
template <class F>
void for_code_points(std::string_view text, F&& f) {
    // The header has no step because each branch advances by itself: one byte past a malformed
    // one, so that decoding resumes at the very next byte, or the whole length of a character.
    for (std::size_t i = 0; i < text.size();) {
        const codec::Utf8Char c = codec::utf8_decode(text, i);
        if (c.length == 0) {
            f(char32_t{0xFFFD}, std::string_view());
            ++i;
            continue;
        }
        f(c.code, text.substr(i, c.length));
        i += c.length;
    }
}

// A malformed byte counts as one character here, since the callback runs for it too.
std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for_code_points(text, [&](char32_t, std::string_view) { ++n; });
    return n;
}

// Appends what a text field takes of `typed`: its well-formed characters but the control characters, while
// the field holds fewer than `FIELD_CHARS` characters.
void append_typed(std::string& field, std::string_view typed) {
    // Counted once and then kept up to date, in characters rather than bytes: "ü" takes two bytes
    // but one place in the field.
    std::size_t count = code_points(field);
    for_code_points(typed, [&](char32_t cp, std::string_view bytes) {
        // Empty `bytes` mark a malformed byte. The ranges are the control characters 0 to 31 and
        // 127 to 159; what is dropped here uses up no room in the field.
        if (bytes.empty() || cp < 32 || (cp >= 127 && cp <= 159)) return;
        if (count >= FIELD_CHARS) return;
        field.append(bytes);
        ++count;
    });
}

// The kinds of element that take clicks.
bool clickable(std::uint8_t kind) {
    // `click` passes over elements of other kinds, so one lying on top of a button does not block
    // it.
    static constexpr std::array<std::uint8_t, 8> KINDS{kind::PLAIN, kind::SWITCH,      kind::BUTTON,
                                                       kind::BUILD, kind::TEXT_BUTTON, kind::LIST,
                                                       kind::LINE,  kind::FIELD};
    return std::ranges::find(KINDS, kind) != KINDS.end();
}

// Both ends belong to the range.
struct IdRange {
    std::uint16_t first;
    std::uint16_t last;
};

}  // namespace

float menu_scale(float width, float height) {
    // The smaller ratio lets the whole canvas fit the window. The lower bound keeps `to_canvas`
    // from dividing by zero when the window has no size.
    return std::max(std::min(width / CANVAS_W, height / CANVAS_H), 0.1f);
}

std::pair<float, float> to_canvas(float x, float y, float width, float height) {
    const float s = menu_scale(width, height);
    // The canvas sits centred, its margin rounded down to whole canvas units. At scale 1 in a
    // window 101 units wider than the canvas, the margin is 50 and a pointer at x = 60 lands on
    // canvas x = 10.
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
            return element::multiplayer::BACK;
        case screen::LAN_SEARCH:
            return element::lan_search::BACK;
        case screen::LAN_SETUP:
        case screen::SETUP:
            return element::setup::BACK;
        case screen::LOAD:
            return element::load::BACK;
        case screen::SINGLE:
            return element::single::BACK;
        case screen::CAMPAIGN:
            return element::campaign::BACK;
        case screen::DARK:
            return element::dark::BACK;
        case screen::BRIEFING:
            return element::briefing::BACK;
        case screen::TUTORIALS:
            return element::tutorials::BACK;
        case screen::SAVES:
            return element::saves::BACK;
        // Meant for the two lobby screens. Statistics and economy would end here as well, but
        // `back` returns before asking for them.
        default:
            return element::lobby::BACK;
    }
}

Frontend::Frontend(formats::GuiSet gui_set, std::optional<formats::Texts> text_table,
                   std::vector<std::string> paths, const SettingsEntries& settings)
    : gui(std::move(gui_set)), texts(std::move(text_table)), map_paths(std::move(paths)) {
    const auto it = std::find_if(settings.begin(), settings.end(),
                                 [](const auto& e) { return codec::ascii_iequal(e.first, "PlayerName"); });
    if (it != settings.end()) {
        std::string_view name = it->second;
        // Strips every quote at either end, not just one pair; a name of nothing but quotes ends
        // up empty and takes the fallback below.
        while (name.starts_with('"'))
            name.remove_prefix(1);
        while (name.ends_with('"'))
            name.remove_suffix(1);
        // Held to what a typed name may be: no control characters, at most a field's length.
        append_typed(player_name, name);
    }
    // Tested after the filtering, so a stored name without a single usable character also gets the
    // default. The game name is built from the result: "Spieler" gives "Spielers Spiel".
    if (player_name.empty()) player_name = "Spieler";
    game_name = player_name + "s Spiel";
    for (std::uint8_t c = 1; c <= 4; ++c)
        progress[c - 1u] = campaign::progress(settings, c);
    // Any stored value other than 0 becomes 1.
    difficulty = campaign::difficulty(settings) ? 1 : 0;
}

std::string Frontend::text(std::uint32_t id) const {
    // Without a text table, or with an id past its end, the text is empty rather than an error.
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
    // Replaces a dialog that is already open.
    dialog.emplace(text(title), std::move(detail));
}

std::optional<FrontAction> Frontend::click(const assets::Installation& installation, float x, float y) {
    // A click anywhere closes the dialog and is used up by that; nothing beneath it reacts.
    if (dialog) {
        dialog.reset();
        return std::nullopt;
    }
    if (screen == screen::MAIN) {
        // These two areas are not elements of the screen, so they are tested by rectangle before
        // the element search. The fixed rectangle stands in until `update_note` is set, and the
        // area counts only once an update is installed.
        if (update_status.state == UpdateNote::State::Installed &&
            update_note.value_or(Rect{150, 568, 500, 26}).contains(x, y))
            return action::Relaunch{};
        if (Rect{36, 568, 110, 26}.contains(x, y)) return action::Setup{};
    }
    const formats::Screen* s = current();
    if (s == nullptr) return std::nullopt;
    // Save rows are matched by id and position alone, without asking `clickable` or `show`, and go
    // to `save_row` instead of `command`; `pressed` stays as it was.
    if (screen == screen::SAVES) {
        for (const formats::Element& e : s->elements) {
            const auto row = row_of(e.id, element::saves::NAME_FIRST, SAVE_ROWS);
            if (row && bounds(e).contains(x, y)) return save_row(installation, *row);
        }
    }
    const formats::Element* hit = nullptr;
    for (const formats::Element& e : s->elements) {
        if (!clickable(e.kind)) continue;
        if (!bounds(e).contains(x, y)) continue;
        const Shown look = show(e);
        // The search goes on after a hit, so where usable elements overlap the last one in the
        // screen's list wins. A hidden or disabled element leaves an earlier hit in place.
        if (look.visible && look.enabled) hit = &e;
    }
    if (hit == nullptr) return std::nullopt;
    pressed = hit->id;
    return command(installation, hit->id);
}

// Undoes one layer per call: first the dialog, then the focus, then the screen. True comes back
// only on the main screen with neither of the first two open, where there is nothing left to go
// back to.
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
    // Runs the command of the screen's own back button, so leaving this way does the same as
    // clicking it, except that `pressed` is not set and a returned action is dropped.
    if (const auto id = back_id(screen)) (void)command(installation, *id);
    return false;
}

// Null means that the element is not a text field; the editing methods then do nothing and `show`
// draws no cursor.
const std::string* Frontend::field(std::uint16_t id) const {
    switch (id) {
        case element::lobby::CHAT_LINE:
            return &chat_line;
        case element::lan_search::PLAYER_NAME:
            return &player_name;
        case element::lan_search::ADDRESS:
            return &address;
        case element::setup::GAME_NAME:
            return &game_name;
        default:
            return nullptr;
    }
}

// Only the chat line sends something. The other fields keep their text and just lose the focus.
void Frontend::enter() {
    if (focus == element::lobby::CHAT_LINE) {
        const std::string line(codec::trim(chat_line));
        // A line of blanks is not sent, but it is still cleared.
        if (!line.empty()) lobby_act(net::lobby_act::Chat{line});
        chat_line.clear();
    }
    focus.reset();
}

void Frontend::backspace() {
    std::string* f = focus ? field(*focus) : nullptr;
    if (f == nullptr || f->empty()) return;
    // The check for an empty field above matters here, as the size minus one would wrap around.
    // For "ü", stored as C3 BC, the index starts at BC, moves back to C3, and both bytes go.
    std::size_t i = f->size() - 1;
    // Back over continuation bytes to the start of the last code point.
    while (i > 0 && (static_cast<unsigned char>((*f)[i]) & 0xC0) == 0x80)
        --i;
    f->erase(i);
}

void Frontend::type_text(std::string_view typed) {
    std::string* f = focus ? field(*focus) : nullptr;
    if (f == nullptr) return;
    append_typed(*f, typed);
}

// Scrolls the list under the pointer on the screens that have one. The area that reacts is worked
// out from the elements themselves, and a fraction of a step is carried over in `wheel_rest`.
void Frontend::wheel(float x, float y, float delta) {
    // The elements of each list: its rows and scroll buttons.
    namespace lan_ids = element::lan_search;
    namespace setup_ids = element::setup;
    namespace save_ids = element::saves;
    static constexpr IdRange LAN_LIST[] = {{lan_ids::GAME_FIRST, lan_ids::SCROLL_DOWN},
                                           {lan_ids::MAP_FIRST, lan_ids::MAP_LAST},
                                           {lan_ids::PRESENT_FIRST, lan_ids::PRESENT_LAST}};
    static constexpr IdRange MAP_LIST[] = {{setup_ids::MAP_NAME_FIRST, setup_ids::SCROLL_DOWN},
                                           {setup_ids::MAP_SIZE_FIRST, setup_ids::MAP_SIZE_LAST}};
    static constexpr IdRange SAVE_LIST[] = {{save_ids::NAME_FIRST, save_ids::NAME_LAST},
                                            {save_ids::SCROLL_DOWN, save_ids::SCROLL_UP}};
    std::span<const IdRange> ranges;
    std::size_t* offset = nullptr;
    std::size_t count = 0, rows = 0;
    switch (screen) {
        case screen::LAN_SEARCH:
            ranges = LAN_LIST;
            offset = &lan_scroll;
            // With no search running the list counts as empty, which pulls the offset back to 0
            // below.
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
    // Grows into the smallest rectangle around all matching elements, so the gaps between rows and
    // columns scroll too.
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
        // The right and bottom edges are taken before `x` and `y` move, because they are derived
        // from the old position and size.
        const float bx1 = std::max(box->x + box->width, x1), by1 = std::max(box->y + box->height, y1);
        box->x = std::min(box->x, x0);
        box->y = std::min(box->y, y0);
        box->width = bx1 - box->x;
        box->height = by1 - box->y;
    }
    // Leaving the list drops the saved fraction. A delta that is not finite must stop here: a NaN
    // would pass through the clamp and stay in `wheel_rest`.
    if (!box || !box->contains(x, y) || !std::isfinite(delta)) {
        wheel_rest = 0;
        return;
    }
    float steps = delta;
    // The saved fraction counts only in the same direction, so a reversal starts afresh.
    if ((wheel_rest > 0 && delta > 0) || (wheel_rest < 0 && delta < 0)) steps += wheel_rest;
    // Two deltas of 0.6 give no row and a rest of 0.6, then 1.2: one row and a rest of 0.2.
    const float whole = std::trunc(steps);
    wheel_rest = steps - whole;
    // Guards the unsigned subtraction when the list is shorter than its rows.
    const std::size_t max = count > rows ? count - rows : 0;
    // A positive delta moves towards the start of the list. The sum is done in double because it
    // may fall below 0 before the clamp.
    const double next = std::clamp(double(*offset) - double(whole), 0.0, double(max));
    *offset = static_cast<std::size_t>(next);
}

std::optional<FrontAction> Frontend::poll(const assets::Installation&) {
    return lan_poll();
}

// Goes straight to a screen by number. Screens that need data are entered through the function
// that prepares them, the rest by setting `screen`; numbers without a case, statistics and economy
// among them, lead to the main screen.
void Frontend::open(const assets::Installation& installation, unsigned n) {
    switch (n) {
        case screen::MULTIPLAYER:
            lan = true;
            screen = screen::MULTIPLAYER;
            break;
        case screen::LAN_SEARCH:
            open_lan();
            break;
        case screen::LAN_SETUP:
        case screen::SETUP:
            map_settings(installation, n == screen::LAN_SETUP);
            break;
        case screen::LAN_LOBBY:
        case screen::LOBBY:
            // A lobby takes two steps, the map settings and then the game settings.
            map_settings(installation, n == screen::LAN_LOBBY);
            game_settings(installation);
            break;
        case screen::LOAD:
        case screen::SINGLE:
        case screen::CAMPAIGN:
        case screen::DARK:
        case screen::TUTORIALS:
            screen = n;
            break;
        case screen::BRIEFING:
            brief(campaign::ROMAN, 0);
            break;
        case screen::SAVES: {
            static constexpr net::savegame::Kind KINDS[] = {net::savegame::Kind::Free,
                                                            net::savegame::Kind::Tutorial};
            load_list(KINDS);
            break;
        }
        default:
            screen = screen::MAIN;
    }
}

Frontend::Panel Frontend::panel(unsigned n) {
    switch (n) {
        case screen::MAIN:
            return {&Frontend::main_show, &Frontend::main_command};
        case screen::MULTIPLAYER:
            return {&Frontend::multiplayer_show, &Frontend::multiplayer_command};
        case screen::LAN_SEARCH:
            return {&Frontend::lan_search_show, &Frontend::lan_search_command};
        case screen::LAN_SETUP:
        case screen::SETUP:
            return {&Frontend::setup_show, &Frontend::setup_command};
        case screen::LAN_LOBBY:
        case screen::LOBBY:
            return {&Frontend::lobby_show, &Frontend::lobby_command};
        case screen::LOAD:
            return {&Frontend::load_show, &Frontend::load_command};
        case screen::SINGLE:
            return {&Frontend::single_show, &Frontend::single_command};
        case screen::CAMPAIGN:
            return {&Frontend::campaign_show, &Frontend::campaign_command};
        case screen::DARK:
            return {&Frontend::dark_show, &Frontend::dark_command};
        case screen::BRIEFING:
            return {&Frontend::briefing_show, &Frontend::briefing_command};
        case screen::TUTORIALS:
            return {&Frontend::tutorials_show, &Frontend::tutorials_command};
        case screen::STATISTICS:
            return {&Frontend::statistics_show, &Frontend::statistics_command};
        case screen::ECONOMY:
            // Economy has its own look but shares the command handler of the statistics.
            return {&Frontend::economy_show, &Frontend::statistics_command};
        case screen::SAVES:
            return {&Frontend::saves_show, &Frontend::saves_command};
        default:
            // Two null pointers; `command` and `show` test for them before calling.
            return {};
    }
}

std::optional<FrontAction> Frontend::command(const assets::Installation& installation, std::uint16_t id) {
    // Cleared before the handler runs, so a handler that focuses a field has the last word.
    focus.reset();
    const Panel p = panel(screen);
    if (p.command == nullptr) return std::nullopt;
    return (this->*p.command)(installation, id);
}

Shown Frontend::show(const formats::Element& e) const {
    Shown s;
    // The element's own image is the starting point, which the screen's handler may change.
    s.image = e.image;
    if (const Panel p = panel(screen); p.show != nullptr) (void)(this->*p.show)(e, s);
    // A focused field shows a cursor.
    if (focus && e.id == *focus) {
        if (const std::string* f = field(e.id)) {
            // Set after the handler, so it replaces whatever text and colour that chose. The
            // underscore is only in the shown copy, never in the field.
            s.text = *f + "_";
            s.color = GOLD;
        }
    }
    return s;
}

}  // namespace qx::front
