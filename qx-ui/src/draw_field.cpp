// What each text field shows this frame: one function per kind of field, chosen by the field's variant.
#include <algorithm>

#include <fmt/format.h>

#include "draw.hpp"
#include "ids.hpp"

namespace qx::ui {

namespace {

using draw::Text;
using render::Rgb;

// The field being drawn: the interface, the field's place and the colour its element gives.
struct Place {
    // Borrowed for a single call: `field_text` builds a Place on its stack, and the `field_of`
    // overloads read the interface through it without changing it.
    const Ui& ui;
    std::size_t screen = 0;
    std::size_t element = 0;
    Rgb colour;

    // A colour equal to `Rgb{}` means "take the element's own colour", so that one value cannot be
    // requested through `c`.
    Text number(std::uint64_t n, Rgb c = {}) const {
        return std::pair{std::to_string(n), c == Rgb{} ? colour : c};
    }
    // Looks the id up with `ui.usable`; an id that yields no text leaves the field empty. The text
    // is copied into its own string, so the result does not point into the table.
    Text text_of(std::uint16_t id) const {
        if (const auto t = ui.usable(id)) return std::pair{std::string(*t), colour};
        return std::nullopt;
    }
    // Passes "no text" on as "draw nothing", so panels that return an optional string need no
    // check of their own.
    Text coloured(std::optional<std::string> t) const {
        if (!t) return std::nullopt;
        return std::pair{std::move(*t), colour};
    }
};

// How many of a building are built and how many are still under construction, beside its build button.
template <class V>
requires std::is_same_v<V, field::Built> || std::is_same_v<V, field::Unfinished> Text
field_of(const Place& at, const V& v) {
    const auto counts = at.ui.built_counts.find(v.name);
    if (counts == at.ui.built_counts.end()) return std::nullopt;
    // One template serves both field types: the pair under the building's name holds the built
    // number first and the unfinished number second, and the type picks the half and its colour.
    constexpr bool built = std::is_same_v<V, field::Built>;
    const std::uint32_t n = built ? counts->second.first : counts->second.second;
    // Zero leaves the space beside the button empty instead of showing "0".
    if (n == 0) return std::nullopt;
    return at.number(n, built ? draw::BUILT_TEXT : draw::UNFINISHED_TEXT);
}

// The cost of the hovered build button's building, else of the one being placed.
Text field_of(const Place& at, const field::Cost& v) {
    const Ui& ui = at.ui;
    std::optional<std::string_view> name;
    // The hovered element may not be a build button. `name` then stays empty and the building
    // being placed is used below, so moving the pointer elsewhere while placing keeps that
    // building's cost in view.
    if (ui.hovered)
        if (const Element* h = element_of(ui.screens, *ui.hovered)) name = build_name(tooltip_id(*h));
    if (!name && ui.placing) name = ui.placing->second;
    // The index check must come before `costs->second[v.index]`, which is read without one.
    if (!name || v.index >= 3) return std::nullopt;
    const auto costs = ui.build_costs.find(std::string(*name));
    if (costs == ui.build_costs.end()) return std::nullopt;
    // A cost of zero is still written as "0", unlike the build counts.
    return at.number(costs->second[v.index]);
}

Text field_of(const Place& at, const field::Info& v) {
    const Ui& ui = at.ui;
    // The selection belongs to one information screen; the fields of any other screen stay empty
    // even while a building is selected.
    if (!ui.selected || ui.selected->screen != at.screen) return std::nullopt;
    const Selected& s = *ui.selected;
    const info::Text& t = v.text;
    switch (t.kind) {
        case info::TextKind::Heading:
            return s.build_button.found ? at.text_of(s.build_button.tooltip) : std::nullopt;
        case info::TextKind::SiteCaption: {
            // A material the site does not need gets neither of its numbers. The column is checked
            // before it indexes `needed`.
            if (!s.site || t.column >= 3 || s.site->needed[t.column] == 0) return std::nullopt;
            const std::uint32_t needed = s.site->needed[t.column], delivered = s.site->delivered[t.column];
            // Row 0 shows what has arrived, any other row what is still to come. With 6 needed and
            // 4 delivered that is 4 and 2; with 7 delivered the `min` gives 6 - 6 = 0, where plain
            // unsigned subtraction would wrap to a huge number.
            return at.number(t.row == 0 ? delivered : needed - std::min(needed, delivered));
        }
        case info::TextKind::Caption: {
            const auto& list = t.upper ? s.inputs : s.outputs;
            // `first` is the image that `info_image` draws for the same slot, so a slot without an
            // image gets no number either. An amount of zero beside an existing image is still
            // written.
            if (t.index >= list.size() || list[t.index].first == 0) return std::nullopt;
            return at.number(list[t.index].second);
        }
        case info::TextKind::InfoLine:
            return at.number(s.counts.first);
        case info::TextKind::AltLine:
            // The second count appears only when it is not zero and carries a plus sign, for
            // example "+3"; the first count above is written even at zero.
            if (s.counts.second == 0) return std::nullopt;
            return std::pair{fmt::format("+{}", s.counts.second), at.colour};
        case info::TextKind::ResidenceNote:
        case info::TextKind::TempleNote:
            return at.number(s.residents);
    }
    return std::nullopt;
}

Text field_of(const Place& at, const field::Fleet& v) {
    if (!at.ui.fleet) return std::nullopt;
    if (v.kind == 0) return at.text_of(text::FLEET_TITLE);
    // The three figures are indexed directly, so the range check has to stay in front.
    if (v.kind == 1 && v.index < 3) return at.number((*at.ui.fleet)[v.index]);
    return std::nullopt;
}

Text field_of(const Place& at, const field::Ferry& v) {
    const Ui& ui = at.ui;
    if (!ui.ferry) return std::nullopt;
    // `ferry_picture` holds a text id here, not a string; without it the field stays empty even
    // though a ferry is shown.
    if (v.kind == 3 && ui.ferry_picture) return at.text_of(*ui.ferry_picture);
    if (v.kind == 4 && v.index < ui.ferry->counts.size()) return at.number(ui.ferry->counts[v.index]);
    return std::nullopt;
}

Text field_of(const Place& at, const field::Cargo& v) {
    const Ui& ui = at.ui;
    if (!ui.cargo) return std::nullopt;
    if (v.kind == 1) return at.text_of(ui.cargo->title);
    // When `count_text` has nothing for the row, control falls through to the end and the field
    // stays empty.
    if (v.kind == 4)
        if (auto t = ui.cargo->count_text(v.index)) return at.coloured(std::move(t));
    // Written only while the cargo has its `needed` flag; a total of 7 reads "7/10". The 10 is
    // fixed here and does not come from the cargo.
    if (v.kind == 7 && ui.cargo->needed)
        return std::pair{fmt::format("{}/{}", ui.cargo->total, 10), at.colour};
    return std::nullopt;
}

Text field_of(const Place& at, const field::Stat& v) {
    return at.coloured(at.ui.stats.text(v.figure));
}

Text field_of(const Place& at, const field::Vesker& v) {
    // The whole text role is the key, so a field shows something only when an entry was stored for
    // exactly that role.
    const auto t = at.ui.vesker_texts.find(v.text);
    if (t == at.ui.vesker_texts.end()) return std::nullopt;
    return std::pair{t->second, v.text.kind == veskers::TextKind::Target ? draw::TYPING_TEXT : at.colour};
}

Text field_of(const Place& at, const field::Sound& v) {
    return at.text_of(v.text);
}

// The script's countdown: seconds in its last minute, else minutes; the game's time without one.
Text field_of(const Place& at, const field::Clock&) {
    const Ui& ui = at.ui;
    if (ui.clock) {
        // A tick counts as 71 ms. A deadline that has already passed counts as zero time left, so
        // the field then reads "0".
        const std::uint64_t ms = (*ui.clock > ui.tick ? *ui.clock - ui.tick : 0) * 71;
        // Whole seconds, rounded down: 800 ticks are 56,800 ms and read "56". From 846 ticks,
        // 60,066 ms, the other form takes over.
        if (ms < 60'000) return std::pair{std::to_string(ms / 1000), at.colour};
        // `ms` is a multiple of 71, so the division gives back the exact number of ticks left, the
        // unit in which `ui.tick` is passed below.
        return std::pair{clock_text(ms / 71), at.colour};
    }
    return std::pair{clock_text(ui.tick), at.colour};
}

Text field_of(const Place& at, const field::Banner&) {
    return at.ui.end_banner ? at.text_of(*at.ui.end_banner) : std::nullopt;
}

// The amount the selected trading building offers of the good in a slot of the shown group.
Text field_of(const Place& at, const field::Trade& v) {
    const Ui& ui = at.ui;
    // The slot is checked here because it indexes the group's goods directly below.
    if (!ui.selected || !ui.selected->trade || v.slot >= 9) return std::nullopt;
    const trade::View& view = *ui.selected->trade;
    // The building's race and the shown group decide which good sits in the slot, by the same call
    // that `trade_image` uses, so number and icon agree. An empty slot shows nothing.
    const auto key = trade::group_goods(view.race, ui.trade_group)[v.slot];
    if (!key) return std::nullopt;
    const auto good = ui.trade_goods.find(std::string(*key));
    if (good == ui.trade_goods.end()) return std::nullopt;
    const auto amount = view.amounts.find(good->second);
    // A good without an entry in `amounts` counts as zero and still gets its text, unlike a good
    // whose key is unknown.
    return std::pair{orders::count_text(amount == view.amounts.end() ? 0 : amount->second), at.colour};
}

// The vehicles ordered in each row of a vehicle hall or shipyard, and the cost of the chosen row.
Text field_of(const Place& at, const field::Yard& v) {
    const Ui& ui = at.ui;
    // The kind picks a row of the two-row table below, so larger values must leave first.
    if (!ui.selected || ui.selected->yard_kind > 1) return std::nullopt;
    // Vehicle numbers by yard kind and row, used to index the orders and costs; 0 marks a row
    // without a vehicle. For yard kind 1, row 1 gives vehicle 5 and row 2 gives nothing.
    static constexpr std::uint8_t KINDS[2][3] = {{1, 3, 2}, {4, 5, 0}};
    const auto& kinds = KINDS[ui.selected->yard_kind];
    if (v.role.kind == yard::RoleKind::RowCount && v.role.index < 3 && kinds[v.role.index] != 0)
        return std::pair{orders::count_text(ui.selected->vehicle_orders[kinds[v.role.index]]), at.colour};
    // Here `role.index` picks one of two cost figures, while the vehicle comes from the row chosen
    // in `yard_slot`. Without a chosen row the cost stays empty.
    if (v.role.kind == yard::RoleKind::Cost && v.role.index < 2 && ui.yard_slot && *ui.yard_slot < 3 &&
        kinds[*ui.yard_slot] != 0)
        return at.number(ui.selected->vehicle_costs[kinds[*ui.yard_slot]][v.role.index]);
    return std::nullopt;
}

// An options label; the high-definition one dims while that mode is not available.
Text field_of(const Place& at, const field::Options& v) {
    if (v.kind == options::RoleKind::FixedLabel) return at.text_of(text::OPTIONS_FIXED_LABEL);
    auto t = at.text_of(v.text);
    if (t && v.kind == options::RoleKind::HdLabel) {
        // The label dims only if its own element has an option role with `on` set, so the lookup
        // uses the element being drawn, not the field's text.
        const auto role = at.ui.option_roles.find({at.screen, at.element});
        if (role != at.ui.option_roles.end() && role->second.on && !at.ui.options.hd_available)
            t->second = draw::DIM_TEXT;
    }
    return t;
}

Text field_of(const Place& at, const field::Goods& v) {
    const goods::Menu& goods = at.ui.goods;
    // The text table is optional; a null pointer tells the menu that there is none.
    auto t = goods.text(v.role, at.ui.texts ? &*at.ui.texts : nullptr);
    if (!t) return std::nullopt;
    // The index is compared with the consumer list before `marked` is read, since a role may name
    // a row that the list does not fill.
    const bool marked = v.role.kind == goods::RoleKind::ConsumerText &&
                        v.role.index < goods.consumers.size() && goods.consumers[v.role.index].marked;
    return std::pair{std::move(*t), marked ? draw::TYPING_TEXT : at.colour};
}

// The statistics window's texts; a player's row takes that player's colour.
Text field_of(const Place& at, const field::Statistic& v) {
    const Ui& ui = at.ui;
    auto t = ui.statistic.text(v.role, ui.usable(text::STATISTIC_PLAYER));
    if (!t) return std::nullopt;
    Rgb c = at.colour;
    if (v.role.kind == statistic::RoleKind::RowName || v.role.kind == statistic::RoleKind::RowValue) {
        const std::size_t k = v.role.index;
        // A row beyond the colour list falls back to its own number, and the mask keeps the index
        // within 0 to 7: row 9 without an entry takes colour 1.
        const std::uint8_t index =
            k < ui.player_colors.size() ? ui.player_colors[k] : static_cast<std::uint8_t>(k);
        c = render::PLAYER_COLOURS[index & 7];
    }
    return std::pair{std::move(*t), c};
}

Text field_of(const Place& at, const field::Orders& v) {
    const Ui& ui = at.ui;
    if (!ui.selected || !ui.selected->orders) return std::nullopt;
    const orders::View& view = *ui.selected->orders;
    const orders::Role& r = v.role;
    if (r.kind == orders::RoleKind::Idle) return at.number(view.idle);
    if (r.kind == orders::RoleKind::RatioText) return at.coloured(view.ratio_text(r.index));
    if (r.kind == orders::RoleKind::Count) {
        // An item without a key is a soldier slot, counted by position; one with a key is a good,
        // found by key and then searched for in the item list.
        if (!r.item.key) {
            if (r.item.slot >= view.soldiers.size()) return std::nullopt;
            return std::pair{orders::count_text(view.soldiers[r.item.slot]), at.colour};
        }
        const auto good = view.keys.find(*r.item.key);
        if (good == view.keys.end()) return std::nullopt;
        // A good missing from the items falls out of the loop and draws nothing, not a zero.
        for (const auto& [g, count] : view.items)
            if (g == good->second) return std::pair{orders::count_text(count), at.colour};
    }
    return std::nullopt;
}

Text field_of(const Place& at, const field::Army& v) {
    const Ui& ui = at.ui;
    if (!ui.army) return std::nullopt;
    // Both strengths come from the shared statistics; the remaining figures are asked of the army
    // itself, and a kind without a figure leaves the field empty.
    if (v.kind == army_role::STRENGTH) return at.coloured(ui.stats.text(stats::STRENGTH));
    if (v.kind == army_role::STRENGTH_SECOND) return at.coloured(ui.stats.text(stats::STRENGTH_SECOND));
    if (v.kind == army_role::ARMY_TITLE) return at.text_of(text::ARMY_TITLE);
    if (v.kind == army_role::SPECIALISTS_TITLE) return at.text_of(text::SPECIALISTS_TITLE);
    if (const auto n = army::figure(*ui.army, v.kind, v.index)) return at.number(*n);
    return std::nullopt;
}

}  // namespace

// `screen` and `element` must be valid indices, as they are used unchecked. The visit picks the
// `field_of` overload by the variant's type, so a new field kind without an overload fails to
// compile.
draw::Text draw::field_text(const Ui& ui, std::size_t screen, std::size_t element, const Field& field) {
    const Place at{ui, screen, element, draw::element_colour(ui.screens[screen].elements[element])};
    return std::visit([&](const auto& v) { return field_of(at, v); }, field);
}

std::optional<std::pair<std::string, render::Rgb>> Ui::field_text(std::size_t screen,
                                                                  std::size_t element) const {
    // Most of the work is shared with the overload above; this form only adds the search, and an
    // element without a field ends here before its colour is looked up.
    const auto f = fields.find({screen, element});
    if (f == fields.end()) return std::nullopt;
    return draw::field_text(*this, screen, element, f->second);
}

}  // namespace qx::ui
