// The GUI image each element shows this frame: its own image, pressed or not, unless a panel puts another
// in its place. The panels are asked in turn; the first that speaks for the element decides.
#include <algorithm>

#include "draw.hpp"
#include "ids.hpp"

namespace qx::ui {

namespace {

// The frames of a player row's colours and states on the players page.
constexpr std::uint16_t PLAYER_COLOUR_FRAME = 505;
constexpr std::array<std::uint16_t, 4> PLAYER_STATE_FRAMES{318, 321, 322, 0};
// A trade good's stage marks: offered, asked for.
constexpr std::uint16_t STAGE_OFFER_FRAME = 161;
constexpr std::uint16_t STAGE_ASK_FRAME = 160;
// The convert button of a cargo panel: up, pressed; two further when the vehicle cannot convert.
constexpr std::uint16_t CONVERT_FRAME = 272;
// A fort's empty soldier slots: requested, and requested of the second kind.
constexpr std::uint16_t FORT_REQUEST_FRAME = 159;
constexpr std::uint16_t FORT_SECOND_REQUEST_FRAME = 158;

bool in(std::uint16_t control, std::uint16_t first, std::uint16_t last) {
    return control >= first && control <= last;
}

// The game menu's extras: the economy goods, the players' colours and states.
std::optional<std::uint16_t> extras_image(const Ui& ui, std::size_t screen, std::uint16_t control) {
    const extras::Extras& extras = ui.extras;
    if (screen == screen::ECONOMY && in(control, element::ECONOMY_GOOD_FIRST, element::ECONOMY_GOOD_LAST))
        return extras.economy_frames[control - element::ECONOMY_GOOD_FIRST];
    if (screen != screen::PLAYERS) return std::nullopt;
    if (in(control, element::PLAYER_COLOUR_FIRST, element::PLAYER_COLOUR_LAST)) {
        const std::size_t row = control - element::PLAYER_COLOUR_FIRST;
        return row < extras.rows.size() ? static_cast<std::uint16_t>(
                                              PLAYER_COLOUR_FRAME + std::min<int>(7, extras.rows[row].colour))
                                        : 0;
    }
    if (in(control, element::PLAYER_STATE_FIRST, element::PLAYER_STATE_LAST)) {
        const std::size_t row = control - element::PLAYER_STATE_FIRST;
        if (row >= extras.rows.size()) return 0;
        return PLAYER_STATE_FRAMES[extras.rows[row].state & 3u];
    }
    return std::nullopt;
}

// The trade windows: the goods of the shown group in the slots, their stage marks and the group marks.
std::uint16_t trade_image(const Ui& ui, std::size_t screen, std::size_t element, std::uint16_t image) {
    const auto roles = ui.trade_roles.find(screen);
    if (roles == ui.trade_roles.end()) return image;
    const auto found = roles->second.find(element);
    if (found == roles->second.end()) return image;
    const trade::Role& r = found->second;
    const std::optional<trade::View> view = ui.selected ? ui.selected->trade : std::nullopt;
    const std::uint8_t race = view ? view->race : 0;
    const auto slot_good = [&](std::uint8_t k) {
        return k < 9 ? trade::group_goods(race, ui.trade_group)[k] : std::nullopt;
    };
    const auto stage_of = [&](std::string_view key) -> std::uint8_t {
        const auto good = ui.trade_goods.find(std::string(key));
        if (!view || good == ui.trade_goods.end()) return 0;
        const auto stage = view->stages.find(good->second);
        return stage == view->stages.end() ? 0 : stage->second;
    };
    if (r.kind == trade::RoleKind::Slot) {
        const auto key = slot_good(r.index);
        if (!key) return 0;
        const auto row = std::ranges::find(ui.goods.order_rows, *key, &goods::OrderRow::key);
        if (row == ui.goods.order_rows.end()) return 0;
        return screen == screen::TRADE_AMOUNTS && ui.trade_pick == row->key ? row->lit : row->image;
    }
    if (screen == screen::TRADE_STAGES && r.kind == trade::RoleKind::GroupMark) {
        for (const auto& key : trade::group_goods(race, r.index))
            if (key && stage_of(*key) != 0) return image;
        return 0;
    }
    if (screen == screen::TRADE_STAGES && r.kind == trade::RoleKind::SlotStage) {
        const auto key = slot_good(r.index);
        const std::uint8_t stage = key ? stage_of(*key) : 0;
        return stage == 4 ? STAGE_OFFER_FRAME : stage == 8 ? STAGE_ASK_FRAME : 0;
    }
    return image;
}

// One vehicle's cargo: its picture, the icons of the rows it shows and the convert button.
std::uint16_t cargo_image(const Ui& ui, std::uint16_t control, bool down, std::uint16_t image) {
    const cargo::View& cargo = *ui.cargo;
    if (control == element::CARGO_PICTURE) return cargo.picture;
    if (in(control, element::CARGO_ICON_FIRST, element::CARGO_ICON_LAST)) {
        const std::size_t row = control - element::CARGO_ICON_FIRST;
        if (row >= cargo.rows.size() || row >= ui.cargo_icons.size()) return 0;
        const auto& [first, amount] = cargo.rows[row];
        return amount != 0 || (first != 0 && cargo.needed) ? ui.cargo_icons[row].first : 0;
    }
    if (control == element::CARGO_CONVERT)
        return static_cast<std::uint16_t>(CONVERT_FRAME + (cargo.convertible ? 0 : 2) + (down ? 1 : 0));
    return image;
}

// The vehicle hall's rows show the race's vehicles; a shipyard keeps its own.
std::optional<std::uint16_t> yard_image(const Ui& ui, std::size_t element, bool down, std::uint16_t image) {
    const auto role = ui.yard_roles.find(element);
    if (role == ui.yard_roles.end() || role->second.kind != yard::RoleKind::VehicleRow) return std::nullopt;
    if (!ui.selected || ui.selected->yard_kind > 1) return 0;
    if (ui.selected->yard_kind == 0) return image;
    const auto [up_image, down_image] = yard::hall_row(ui.selected->race, role->second.index);
    return down ? down_image : up_image;
}

// The selected building's icons on its information screen.
std::uint16_t info_image(const Ui& ui, std::size_t screen, const info::Image& r, std::uint16_t image) {
    if (!ui.selected || ui.selected->screen != screen) return 0;
    const Selected& s = *ui.selected;
    switch (r.kind) {
        case info::ImageKind::Emblem:
            return s.build_button.found ? s.build_button.image : 0;
        case info::ImageKind::SiteSlot:
            return s.site && r.column < 3 && s.site->needed[r.column] != 0 ? ui.material_images[r.column] : 0;
        case info::ImageKind::FortSlot: {
            if (r.index < s.soldiers.size()) {
                const auto icon = ui.soldier_icons.find(s.soldiers[r.index]);
                return icon == ui.soldier_icons.end() ? 0 : icon->second;
            }
            const std::size_t d = r.index - s.soldiers.size();
            if (d < s.garrison.first) return FORT_REQUEST_FRAME;
            if (d < std::size_t{s.garrison.first} + s.garrison.second) return FORT_SECOND_REQUEST_FRAME;
            return 0;
        }
        case info::ImageKind::Slot: {
            const auto& list = r.upper ? s.inputs : s.outputs;
            return r.index < list.size() ? list[r.index].first : 0;
        }
        case info::ImageKind::SideIcon:
            if (s.worker.second == 2) return ui.worker_marks[0];
            if (s.worker.second == 1) return ui.worker_marks[1];
            return s.worker_image;
        case info::ImageKind::Picture:
            return s.production ? s.production_picture.image : 0;
        case info::ImageKind::VehicleGauge:
            return s.production && s.production->second != 0 ? image : 0;
        case info::ImageKind::WorkGauge:
            return s.mine_productivity ? image : 0;
        case info::ImageKind::Placeholder:
            return 0;
    }
    return image;
}

}  // namespace

namespace draw {

Roles roles_at(const Ui& ui, At at) {
    const auto find = [&](const auto& map) -> const typename std::decay_t<decltype(map)>::mapped_type* {
        const auto it = map.find(at);
        return it == map.end() ? nullptr : &it->second;
    };
    return {find(ui.goods.roles), find(ui.statistic.roles), find(ui.info_roles.images),
            find(ui.message_roles), find(ui.fields)};
}

std::uint16_t element_image(const Ui& ui, std::size_t screen, std::size_t element, const Roles& roles) {
    if (ui.hidden(screen, element)) return 0;
    const Element& e = ui.screens[screen].elements[element];
    // Whether the element is pressed matters only where a pressed image exists or a panel asks.
    const bool main_switch = screen == screen::MAIN && e.kind == kind::SWITCH;
    const bool down =
        (main_switch || e.pressed_image != 0 || screen == screen::CARGO || screen == screen::YARD) &&
        ui.pressed(screen, element);
    // The menu bar's switches show nothing while pressed without a pressed image.
    if (main_switch) return down ? e.pressed_image : e.image;
    // The save page's list and name field are drawn as texts.
    if (screen == screen::SAVE && (e.kind == kind::LINE || e.kind == kind::FIELD)) return 0;
    const std::uint16_t image = down && e.pressed_image != 0 ? e.pressed_image : e.image;
    const std::uint16_t control = control_id(e);
    if (const auto extra = extras_image(ui, screen, control)) return *extra;
    if (roles.goods)
        if (const auto frame = ui.goods.frame(*roles.goods)) return *frame;
    // The statistics window's graph is its own image; toggles of absent players show nothing.
    if (const statistic::Role* role = roles.statistic) {
        if (role->kind == statistic::RoleKind::Graph) return 0;
        if (role->kind == statistic::RoleKind::Player && role->index >= ui.statistic.players) return 0;
    }
    if (screen == screen::TRADE_AMOUNTS || screen == screen::TRADE_STAGES)
        return trade_image(ui, screen, element, image);
    if (screen == screen::CARGO && ui.cargo) return cargo_image(ui, control, down, image);
    if (screen == screen::YARD)
        if (const auto row = yard_image(ui, element, down, image)) return *row;
    if (roles.info) return info_image(ui, screen, *roles.info, image);
    return image;
}

}  // namespace draw

std::uint16_t Ui::element_image(std::size_t screen, std::size_t element) const {
    return draw::element_image(*this, screen, element, draw::roles_at(*this, {screen, element}));
}

}  // namespace qx::ui
