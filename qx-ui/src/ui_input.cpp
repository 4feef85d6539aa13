// Clicks, script presses, wheel turns, the selection operations and the entry of messages; the per-screen
// meaning of a click is `click_inner` (ui_click.cpp).
#include <algorithm>

#include <fmt/format.h>

#include "ids.hpp"
#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace {

// What a message whose text the table lacks shows instead of an empty row.
constexpr std::string_view MISSING_TEXT = "(Text {} fehlt)";

// Every "%s" and "%u" of the text replaced by the replacement, as plain text: what the replacement brings
// is never read as a marker again.
std::string substituted(std::string_view text, std::string_view replacement) {
    std::string out;
    // Only the source text is scanned. A '%' at the very end or before another letter is copied
    // unchanged: "5% %s" with "x" gives "5% x".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'u')) {
            out += replacement;
            // Steps over the marker's letter, which would otherwise be copied behind the
            // replacement.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::optional<Action> Ui::click(std::uint32_t width, float x, float y) {
    const std::optional<At> hit = element_at(x, y);
    // A dialog element is settled before the tutorial is asked, so a lock cannot hold it back, and
    // its id is recorded even when it is 0. The click itself changes no panel here; the recorded
    // id is the result.
    if (hit && screen::is_dialog(hit->first)) {
        clicked.push_back(control_id(screens[hit->first].elements[hit->second]));
        pending_sound = SUB;
        return action::Consumed{};
    }
    if (hit) {
        const std::uint16_t control = control_id(screens[hit->first].elements[hit->second]);
        // A locked control swallows the click: it is neither recorded in `clicked` nor passed on
        // to `click_inner`.
        if (tutorial && tutorial->locks(control)) return action::Consumed{};
        if (control != 0) clicked.push_back(control);
    }
    return click_inner(width, x, y, hit);
}

// Turns a script press into a click on the middle of the element, without asking the tutorial's
// locks or writing to `clicked`. The screen has to be visible at that moment and own the control,
// else nothing happens and the result is empty.
std::optional<Action> Ui::press(std::size_t screen, std::uint16_t control, std::uint32_t width) {
    const std::vector<Shown> shown = visible();
    const auto at = std::ranges::find(shown, screen, &Shown::screen);
    if (at == shown.end()) return std::nullopt;
    const auto& elements = screens[screen].elements;
    const auto e =
        std::ranges::find_if(elements, [&](const Element& el) { return control_id(el) == control; });
    if (e == elements.end()) return std::nullopt;
    if (screen == screen::MAIN && e->kind == kind::BUTTON && !selected_building && open_menu) {
        const auto buttons = menu_buttons();
        const auto own = std::ranges::find(buttons, std::size_t(e - elements.begin()));
        // A script cannot close the open menu with its own button.
        if (own != buttons.end() && std::size_t(own - buttons.begin()) == *open_menu)
            return action::Consumed{};
    }
    const float cx = at->x + float(e->x) + float(e->width) / 2;
    const float cy = at->y + float(e->y) + float(e->height) / 2;
    // The hit is looked up afresh at the centre, so an element of a screen lying above takes the
    // press instead.
    return click_inner(width, cx, cy, element_at(cx, cy));
}

bool Ui::wheel(float x, float y, float delta) {
    if (delta == 0 || !log_open) return false;
    const auto window = message_screen();
    if (!window) return false;
    for (const Shown& s : visible()) {
        if (s.screen != *window) continue;
        const formats::Screen& screen = screens[s.screen];
        if (!(s.x <= x && x < s.x + float(screen.width) && s.y <= y && y < s.y + float(screen.height)))
            return false;
        // Only the sign of the turn counts: a delta of 3 and one of 0.5 both scroll by -1.
        log.scroll(delta > 0 ? -1 : 1);
        return true;
    }
    return false;
}

void Ui::reset_building_panels() {
    work_area_mode = false;
    storage_open = false;
    trade_pick.reset();
    yard_slot.reset();
    yard_open = false;
    trade_group = 0;
    trade_open = false;
    trade_latch = false;
    trade_partners = false;
    // Any value above 2 means no orders window, see the test in `visible`.
    orders_screen = 255;
}

// Selecting the building that is already selected keeps its panels and `selected`; another
// building or none clears both. The vehicle, cargo, fleet and ferry selections end in every case.
void Ui::select(std::optional<std::uint32_t> building) {
    if (building) {
        if (selected_building != building) {
            reset_building_panels();
            selected.reset();
        }
        selected_building = building;
    } else {
        if (selected_building) reset_building_panels();
        selected_building.reset();
        selected.reset();
    }
    first_vehicle.reset();
    vehicles.clear();
    cargo.reset();
    fleet.reset();
    ferry.reset();
    ferry_pick = false;
}

void Ui::select_vehicles(std::vector<std::uint32_t> ids) {
    // Has to be asked before `selected_building` is cleared in the next step, or the panels of the
    // old building would stay open.
    if (selected_building) reset_building_panels();
    selected_building.reset();
    selected.reset();
    cargo.reset();
    fleet.reset();
    ferry.reset();
    ferry_pick = false;
    vehicles = std::move(ids);
    // Reads the member, since `ids` has been moved from.
    first_vehicle = vehicles.empty() ? std::nullopt : std::optional(vehicles.front());
}

void Ui::select_vehicle(std::optional<std::uint32_t> id) {
    // No id becomes an empty list, which clears the whole selection, a building included.
    select_vehicles(id ? std::vector<std::uint32_t>{*id} : std::vector<std::uint32_t>{});
}

std::string Ui::message_text(std::uint16_t id) const {
    if (const auto t = usable(id)) return std::string(*t);
    return fmt::format(MISSING_TEXT, id);
}

void Ui::add_message(std::uint16_t id, std::uint16_t x, std::uint16_t y, bool open) {
    log.push({message_text(id), std::nullopt, x, y, messages::category_of(id)});
    // `open` can only open the log; false leaves an open one open.
    if (open) log_open = true;
}

// Unlike `add_message` it opens the log every time. Without a replacement the markers stay in the
// text as written.
void Ui::add_message_text(std::uint16_t id, const std::optional<std::string>& replacement, std::uint16_t x,
                          std::uint16_t y) {
    std::string line;
    if (const auto t = usable(id))
        line = replacement ? substituted(*t, *replacement) : std::string(*t);
    else
        // Without its text the argument is all the row can still tell.
        line = fmt::format(MISSING_TEXT, id) + (replacement ? " " + *replacement : std::string());
    log.push({std::move(line), std::nullopt, x, y, messages::category_of(id)});
    log_open = true;
}

}  // namespace qx::ui
