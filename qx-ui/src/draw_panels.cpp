// What panels draw for their elements beyond the elements' images and text fields: the game menu's pages
// (save, quit, goal, players, economy), the demolish confirmation, the message window, the tutorial
// windows and the gauges of the selected building.
#include <algorithm>

#include <fmt/format.h>

#include "draw.hpp"
#include "ids.hpp"

namespace qx::ui::draw {

namespace {

// Both ends are included, so after a match `control - first` is a row number counted from 0.
bool in(std::uint16_t control, std::uint16_t first, std::uint16_t last) {
    return control >= first && control <= last;
}

// The name being typed and the visible rows of the saves, the chosen one marked.
void save_texts(Ui& ui, Gpu& gpu, std::vector<UiQuad>& out, const Spot& at, std::uint16_t control) {
    const SavePanel& p = ui.save_panel;
    if (control == element::SAVE_NAME) {
        // A trailing underscore serves as the cursor while typing: "abc" is drawn as "abc_". It is
        // added to the drawn copy only, never to `save_name`.
        element_text(gpu, out, at.e, at.ox, at.oy, ui.save_typing ? p.save_name + "_" : p.save_name,
                     ui.save_typing ? TYPING_TEXT : CHAT_TEXT);
    } else if (in(control, element::SAVE_ROW_FIRST, element::SAVE_ROW_LAST)) {
        // The row element's position is added to the scroll offset: with a scroll of 5, the third
        // row shows `saves[7]`. Rows past the end of the list draw nothing.
        const std::size_t row = p.scroll + (control - element::SAVE_ROW_FIRST);
        if (row < p.saves.size())
            element_text(gpu, out, at.e, at.ox, at.oy, p.saves[row].second,
                         p.selection == row ? TYPING_TEXT : CHAT_TEXT);
    }
}

// The economy comparison: its title, the two sides and each side's sums, the larger one bright.
void economy_texts(const Ui& ui, Gpu& gpu, std::vector<UiQuad>& out, const Spot& at, std::uint16_t c) {
    const Element& e = at.e;
    if (c == element::ECONOMY_TITLE) {
        if (const auto t = ui.usable(text::ECONOMY_TITLE))
            element_text(gpu, out, e, at.ox, at.oy, *t, element_colour(e));
    } else if (c == element::ECONOMY_SIDE_ONE || c == element::ECONOMY_SIDE_TWO) {
        // The sides are marked with fixed numerals, not with texts from the table.
        element_text(gpu, out, e, at.ox, at.oy, c == element::ECONOMY_SIDE_ONE ? "I" : "II",
                     element_colour(e));
    } else if (in(c, element::ECONOMY_SUM_FIRST, element::ECONOMY_SUM_LAST)) {
        // The sum controls form one run, with the second side's half starting at
        // `ECONOMY_SUM_SECOND_SIDE`. Subtracting the start of the matching half gives both sides
        // the same index, so each element finds its counterpart in one pair.
        const bool first = c < element::ECONOMY_SUM_SECOND_SIDE;
        const auto& [one, two] =
            ui.extras
                .economy_sums[first ? c - element::ECONOMY_SUM_FIRST : c - element::ECONOMY_SUM_SECOND_SIDE];
        // Seen from the element's own side: with sums 40 and 25 the 40 is bright and the 25 dim.
        // The comparison is strict, so equal sums are both dim.
        const std::uint32_t mine = first ? one : two, other = first ? two : one;
        element_text(gpu, out, e, at.ox, at.oy, std::to_string(mine), mine > other ? CHAT_TEXT : DIM_TEXT);
    }
}

}  // namespace

// Chooses by screen first and by control id within it, so a control id matters only on its own
// screen; other screens and ids draw nothing here.
void panel_texts(Ui& ui, Gpu& gpu, std::vector<UiQuad>& out, const Spot& at) {
    const Element& e = at.e;
    const std::uint16_t control = control_id(e);
    // A text of the table placed in the element, on one line or wrapped.
    const auto line = [&](std::uint16_t id) {
        if (const auto t = ui.usable(id)) element_text(gpu, out, e, at.ox, at.oy, *t, element_colour(e));
    };
    // Wrapped text is given the screen's corner (x, y), whereas `element_text` takes the element's
    // corner (ox, oy). Swapping the two would shift the text.
    const auto wrapped = [&](std::string_view t) {
        ui.wrapped_quads(gpu, out, e, t, element_colour(e), at.x, at.y);
    };
    switch (at.screen) {
        case screen::SAVE:
            save_texts(ui, gpu, out, at, control);
            break;
        case screen::QUIT:
            if (control == element::QUIT_QUESTION)
                if (const auto t = ui.usable(text::QUIT_QUESTION)) wrapped(*t);
            break;
        case screen::GOAL:
            if (control == element::GOAL_TITLE) line(text::GOAL_TITLE);
            // The goal is a string held by the extras, not an id of the text table, so it goes
            // straight to wrapping.
            if (control == element::GOAL_TEXT && ui.extras.goal) wrapped(*ui.extras.goal);
            break;
        case screen::PLAYERS:
            if (in(control, element::PLAYER_NAME_FIRST, element::PLAYER_NAME_LAST)) {
                const std::size_t row = control - element::PLAYER_NAME_FIRST;
                // The page can have more name elements than there are players; the spare ones stay
                // empty.
                if (row < ui.extras.rows.size())
                    element_text(gpu, out, e, at.ox, at.oy, ui.extras.rows[row].name,
                                 ui.extras.rows[row].rival ? RIVAL_TEXT : CHAT_TEXT);
            }
            break;
        case screen::ECONOMY:
            economy_texts(ui, gpu, out, at, control);
            break;
        case screen::DEMOLISH:
            // Without a pending demolition neither text is drawn; the check also has to precede
            // the read of `demolish->second` below.
            if (!ui.demolish) break;
            if (control == element::DEMOLISH_TITLE) line(text::DEMOLISH_TITLE);
            // A building the colony cannot do without gets the stronger warning.
            if (control == element::DEMOLISH_QUESTION)
                if (const auto t =
                        ui.usable(ui.demolish->second ? text::DEMOLISH_CRITICAL : text::DEMOLISH_QUESTION))
                    wrapped(*t);
            break;
        default:
            break;
    }
}

void message_element(const Ui& ui, Gpu& gpu, std::vector<UiQuad>& out, const Spot& at,
                     const messages::Role& r, const std::array<std::optional<messages::Log::Row>, 4>& rows) {
    const Element& e = at.e;
    // Guards the uses of `rows[r.row]` below: the row number is within the array and the log has a
    // line for it this frame.
    const bool row_shown = r.row < 4 && rows[r.row];
    if (r.kind == messages::RoleKind::Line && row_shown) {
        // A visible row carries the index of its entry; the entry holds colour and category, the
        // row the piece of text to draw.
        const messages::Entry& entry = ui.log.entries()[rows[r.row]->entry];
        // Later choices override earlier ones: the element's colour, then the entry's own, then
        // the hover colour.
        Rgb colour = element_colour(e);
        if (entry.colour) colour = *entry.colour;
        if (ui.hovered == At{at.screen, at.index}) colour = HOVER_TEXT;
        element_text(gpu, out, e, at.ox, at.oy, rows[r.row]->line, colour);
    } else if (r.kind == messages::RoleKind::Icon && row_shown && rows[r.row]->first) {
        const std::uint8_t category = ui.log.entries()[rows[r.row]->entry].category;
        // The group is the category divided by 8, wrapped to four icons: 16 gives icon 2 and 40
        // gives 5 % 4 = 1. Category 0 would give icon 0 but is excluded below, so such messages
        // have no icon.
        const std::uint16_t icon = ui.group_icons[(category / 8u) % 4u];
        if (category != 0 && icon != 0)
            if (const auto image = gpu.frame(icon)) out.push_back({*image, at.ox, at.oy});
    } else if (r.kind == messages::RoleKind::ChatField && ui.log.chat) {
        // The chat line appears only while `log.chat` holds a value, even an empty one; "hi" is
        // drawn as "> hi_".
        element_text(gpu, out, e, at.ox, at.oy, fmt::format("> {}_", *ui.log.chat), CHAT_TEXT);
    } else if (r.kind == messages::RoleKind::Older || r.kind == messages::RoleKind::Newer ||
               r.kind == messages::RoleKind::Close) {
        // The pressed image is used only if the element has one; otherwise the button keeps its
        // normal image while held.
        const std::uint16_t id =
            ui.pressed(at.screen, at.index) && e.pressed_image != 0 ? e.pressed_image : e.image;
        if (id != 0)
            if (const auto image = gpu.frame(id)) out.push_back({*image, at.ox, at.oy});
    }
}

// Called once for a whole screen, not per element: it walks the elements itself and picks the two
// text controls by id.
void tutorial_texts(Ui& ui, Gpu& gpu, std::vector<UiQuad>& out, std::size_t screen, float x, float y) {
    if (!ui.tutorial) return;
    const auto& elements = ui.screens[screen].elements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        const std::uint16_t control = control_id(e);
        // The last arm is a temporary, so the expression yields a copy, which the const reference
        // keeps alive for this pass of the loop.
        const auto& text = control == element::TUTORIAL_FIRST    ? ui.tutorial->first
                           : control == element::TUTORIAL_SECOND ? ui.tutorial->second
                                                                 : std::optional<std::string>{};
        if (!text) continue;
        const Rgb colour = ui.hovered == At{screen, i} ? HOVER_TEXT : element_colour(e);
        // Takes the screen's corner, as in `panel_texts`; the element passed along supplies its
        // own place within the screen.
        ui.wrapped_quads(gpu, out, e, *text, colour, x, y);
    }
}

void gauge(const Ui& ui, Gpu& gpu, std::vector<UiQuad>& out, const Spot& at) {
    static constexpr Rgba GAUGE{196, 160, 72, 255};
    // The role decides which value is measured; an element without an image role has no gauge.
    // Past this point a building must be selected.
    const auto role = ui.info_roles.images.find({at.screen, at.index});
    if (role == ui.info_roles.images.end()) return;
    const Selected& s = *ui.selected;
    // Stays empty for other image kinds and for a building without the matching value, and then
    // nothing is drawn.
    std::optional<std::uint32_t> value;
    if (role->second.kind == info::ImageKind::WorkGauge && s.mine_productivity) value = *s.mine_productivity;
    if (role->second.kind == info::ImageKind::VehicleGauge && s.production) value = s.production->second;
    if (!value) return;
    const Element& e = at.e;
    // Values are percentages for drawing; anything above 100 fills the gauge and no more.
    const std::uint32_t p = std::min<std::uint32_t>(*value, 100);
    // Leaves one pixel free at the top and bottom. The test keeps the unsigned subtraction from
    // wrapping for elements lower than 2 pixels.
    const std::uint32_t h = e.height >= 2 ? e.height - 2u : 0u;
    // The bar grows from the bottom. At height 22, `h` is 20; a value of 45 gives 900 / 100 = 9
    // pixels, starting at oy + 12 and ending at oy + 21. A product below 100 would round to a
    // height of zero, so a value of 4 (80) draws nothing.
    if (e.width >= 3 && p * h >= 100)
        out.push_back({gpu.fill(e.width - 2u, p * h / 100, GAUGE), at.ox + 1,
                       at.oy + 1 + float(h) - float(p * h / 100)});
}

}  // namespace qx::ui::draw
