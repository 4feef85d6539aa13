// The clicks and pressed states of the selected building: its information screen, the demolish
// confirmation, and the windows it opens right of the column (storage, yard, trade and orders).
#include <algorithm>

#include "ids.hpp"
#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace cmd = sim::command;

namespace {

Action order(sim::Command command) {
    return action::Order{std::move(command)};
}

// The information-screen buttons that play the click sound before their rule runs.
constexpr std::uint16_t SOUNDING[] = {
    element::WORK_AREA, element::DEMOLISH_BUTTON, element::GARRISON_ONE, element::GARRISON_FULL,
    element::PRIORITY,  element::NEXT_BUILDING,   element::STOP,         element::WORK_AREA_SITE};

// Vehicle kinds of the yard window's three slots by yard kind (shipyard, vehicle hall); 0: no slot.
constexpr std::uint8_t YARD_SLOTS[2][3] = {{1, 3, 2}, {4, 5, 0}};

}  // namespace

// Soldiers have a button element of their own; every other bar, and a building without orders,
// gets the common one. A building must be selected.
std::uint16_t Ui::orders_button() const {
    const bool soldiers = selected->orders && selected->orders->bar == orders_bar::SOLDIERS;
    return soldiers ? element::ORDERS_BUTTON_SOLDIERS : element::ORDERS_BUTTON;
}

// Expects the confirmation to be open, since the yes branch reads the pending building from it.
// Any other control is consumed without effect, so the click doesn't reach what lies behind.
std::optional<Action> Ui::demolish_click(std::uint16_t control) {
    if (control == element::DEMOLISH_NO) {
        demolish.reset();
        pending_sound = SUB;
    } else if (control == element::DEMOLISH_YES) {
        // Read before the reset, which destroys the pair. The selection is dropped as well, so the
        // screen of a building about to go doesn't stay open.
        const std::uint32_t building = demolish->first;
        demolish.reset();
        select(std::nullopt);
        pending_sound = SUB;
        return action::Demolish{building};
    }
    return action::Consumed{};
}

// The index is the element's place in the storage window, and each entry pairs a good with its
// current switch. The order asks for the opposite state. The entry itself isn't changed here, so
// building_window_pressed shows the old state until the selection's data is renewed.
std::optional<Action> Ui::storage_click(std::size_t index) {
    const auto it = selected->storage.find(index);
    if (it == selected->storage.end()) return action::Consumed{};
    pending_sound = SUB;
    return order(cmd::SetStored{
        .player = 0, .building = selected->building, .good = it->second.first, .stored = !it->second.second});
}

// Works in two steps: a click on a vehicle row only remembers the slot, and a click on a step
// button then sends the change for the remembered slot. yard_kind indexes YARD_SLOTS and must be 0
// or 1.
std::optional<Action> Ui::yard_click(std::size_t index) {
    const auto& slots = YARD_SLOTS[selected->yard_kind];
    const auto role = yard_roles.find(index);
    if (role == yard_roles.end()) return action::Consumed{};
    if (role->second.kind == yard::RoleKind::VehicleRow && role->second.index < 3 &&
        slots[role->second.index] != 0) {
        // Kept across clicks, so the step branch tests it again against the current yard. With
        // yard kind 1, slot 1 means vehicle kind 5, while slot 2 is 0 and can't be chosen or
        // ordered.
        yard_slot = role->second.index;
        pending_sound = SUB;
    } else if (role->second.kind == yard::RoleKind::OrderStep && yard_slot && *yard_slot < 3 &&
               slots[*yard_slot] != 0) {
        pending_sound = SUB;
        return order(cmd::ChangeVehicleOrder{.player = 0,
                                             .building = selected->building,
                                             .kind = slots[*yard_slot],
                                             .change = role->second.step});
    }
    return action::Consumed{};
}

// Serves both trade windows, which share the group and its list of goods. In the amounts window a
// slot is picked first and then changed by the step buttons; in the other window a click on a slot
// sends its order at once. The selected building must have trade data.
std::optional<Action> Ui::trade_click(std::size_t screen, std::size_t index) {
    const auto& roles = trade_roles[screen];
    const auto role = roles.find(index);
    if (role == roles.end()) return action::Consumed{};
    const trade::Role& r = role->second;
    const bool goods_window = screen == screen::TRADE_AMOUNTS;
    // Slot indices count within this list, so the same slot means another good after the race or
    // the group changes. A place in it can be empty, which is why both the size and the entry are
    // tested below.
    const auto group = trade::group_goods(selected->trade->race, trade_group);
    if (r.kind == trade::RoleKind::Group) {
        trade_group = r.index;
        // The pick belongs to the goods of the old group. Without the reset the step buttons would
        // go on changing a good that is no longer shown.
        if (goods_window) trade_pick.reset();
        pending_sound = SUB;
    } else if (r.kind == trade::RoleKind::Slot && goods_window) {
        // Clicking an empty slot clears the pick, so later step clicks do nothing.
        if (r.index < group.size() && group[r.index])
            trade_pick = std::string(*group[r.index]);
        else
            trade_pick.reset();
        pending_sound = SUB;
    } else if (r.kind == trade::RoleKind::Change && goods_window && trade_pick) {
        // The pick is stored as a key; the command needs the number from trade_goods. A key
        // without a number sends nothing and stays silent.
        if (const auto good = trade_goods.find(*trade_pick); good != trade_goods.end()) {
            pending_sound = SUB;
            return order(cmd::ChangeTradeAmount{
                .player = 0, .building = selected->building, .good = good->second, .change = r.step});
        }
    } else if (r.kind == trade::RoleKind::Slot && !goods_window && r.index < group.size() && group[r.index]) {
        if (const auto good = trade_goods.find(std::string(*group[r.index])); good != trade_goods.end()) {
            pending_sound = SUB;
            return order(
                cmd::CycleTradeStage{.player = 0, .building = selected->building, .good = good->second});
        }
    } else if (r.kind == trade::RoleKind::Partner && !goods_window && selected->partners &&
               r.index < selected->partners->size() && (*selected->partners)[r.index]) {
        // The condition above tests whether the partner entry is there at all, not whether it is
        // switched on. A partner that is present but off therefore passes and is switched on; an
        // absent one can't be clicked.
        pending_sound = SUB;
        return order(
            cmd::SetTradePartner{.player = 0, .partner = r.index, .on = !*(*selected->partners)[r.index]});
    }
    return action::Consumed{};
}

// A product is chosen first and then changed with the step buttons, and each bar remembers its own
// choice. Needs a selected building with orders.
std::optional<Action> Ui::orders_click(At at, float x) {
    const orders::View& view = *selected->orders;
    // The order screens follow each other in the order of the bars, so the distance from the first
    // one is the bar.
    const auto bar = static_cast<orders::Bar>(at.first - screen::ORDERS_FIRST);
    const auto role = orders_roles.find(at);
    if (role == orders_roles.end()) return action::Consumed{};
    const orders::Role& r = role->second;
    // The good of a key when the view offers it.
    const auto offered = [&](const std::string& key) -> std::optional<std::uint8_t> {
        // A key known by name isn't enough: its good must also be among the items of the current
        // view. The result is the number that the commands use.
        const auto good = view.keys.find(key);
        if (good == view.keys.end()) return std::nullopt;
        const bool listed =
            std::ranges::any_of(view.items, [&](const auto& item) { return item.first == good->second; });
        return listed ? std::optional(good->second) : std::nullopt;
    };
    switch (r.kind) {
        case orders::RoleKind::Product:
            if ((r.item.key && offered(*r.item.key)) || (!r.item.key && r.item.slot <= 9))
                order_choices[bar] = r.item;
            // The sound plays even if the product isn't on offer and the earlier choice stays in
            // place.
            pending_sound = SUB;
            break;
        case orders::RoleKind::Step: {
            const auto choice = order_choices.find(bar);
            // With nothing chosen on this bar the step has no target, so it is ignored without a
            // sound.
            if (choice == order_choices.end()) break;
            pending_sound = SUB;
            // A choice without a key is a soldier slot and takes its own command. A choice with a
            // key is a product.
            if (!choice->second.key)
                return order(
                    cmd::ChangeSoldierOrder{.player = 0, .slot = choice->second.slot, .change = r.step});
            // Asked again although the product was checked when chosen: the choice outlives the
            // view, and another building may not offer it.
            if (const auto good = offered(*choice->second.key))
                return order(cmd::ChangeProductOrder{
                    .player = 0, .weapons = bar == orders_bar::WEAPONS, .good = *good, .change = r.step});
            break;
        }
        case orders::RoleKind::Auto:
            pending_sound = SUB;
            // Sends the opposite of the view's state and changes nothing here; the button follows
            // once the view does.
            return order(cmd::SetWeaponAuto{.player = 0, .on = !view.auto_});
        case orders::RoleKind::Ratio:
            return start_drag(at, x);
        default:
            break;
    }
    return action::Consumed{};
}

// The information screen's buttons, in the order their rules are tried.
std::optional<Action> Ui::building_click(std::size_t index, const Element& e) {
    // This refers into the selection itself, so nothing may be read through it after a call to
    // select.
    const Selected& s = *selected;
    const std::uint32_t building = s.building;
    const std::uint16_t eid = element_id(e);
    // 1. The orders button.
    if (s.orders && eid == orders_button()) {
        // A second click on the button of the open bar stores 255, which stands for none; a click
        // while another bar is open switches straight to this one.
        orders_screen = orders_screen == s.orders->bar ? std::uint8_t{255} : s.orders->bar;
        pending_sound = SUB;
        return action::Consumed{};
    }
    // 2. The windows right of the column and the vehicle in production.
    if (auto answer = building_window_click(eid)) return answer;
    // 3. The buttons every building screen may have.
    if (std::ranges::find(SOUNDING, eid) != std::end(SOUNDING)) pending_sound = SUB;
    // Both buttons give the same action; the flag is true for the full garrison.
    if (eid == element::GARRISON_FULL || eid == element::GARRISON_ONE)
        return action::Garrison{building, eid == element::GARRISON_FULL};
    if (const auto image = info_roles.images.find({s.screen, index});
        image != info_roles.images.end() && image->second.kind == info::ImageKind::FortSlot) {
        // The slots list the soldiers known one by one first, then the garrison places, first
        // those counted in garrison.first and then those in garrison.second. With 2 soldiers and a
        // garrison of (3, 1), slot 4 is place 2 and sends true, slot 5 is place 3 and sends false,
        // and slot 6 is empty.
        const std::size_t k = image->second.index;
        const std::size_t soldiers = s.soldiers.size();
        if (k < soldiers) {
            pending_sound = SUB;
            return action::Release{building, s.soldiers[k].first};
        }
        // The subtraction can't wrap round, because every k below soldiers has returned already.
        if (k - soldiers < std::size_t{s.garrison.first} + s.garrison.second) {
            pending_sound = SUB;
            return action::ReleasePlace{building, k - soldiers < s.garrison.first};
        }
        return action::Consumed{};
    }
    switch (eid) {
        case element::WORK_AREA:
        case element::WORK_AREA_SITE:
            // A building without a work area switches the mode off instead of toggling it, so a
            // mode left on from before ends here.
            work_area_mode = s.work_area ? !work_area_mode : false;
            return action::Consumed{};
        case element::DEMOLISH_BUTTON:
            // Only opens the confirmation; demolish_click sends the action. The flag stored with
            // the building tells whether it is among the critical ones.
            demolish = std::pair{building, std::ranges::find(critical, building) != critical.end()};
            return action::Consumed{};
        case element::PRIORITY:
            // Only a building site has a priority to switch. For other buildings the click is
            // consumed.
            if (s.site) return action::Priority{building, !s.priority};
            break;
        case element::NEXT_BUILDING:
            if (s.next) {
                // Copied out first, because select replaces the selection that s.next lives in and
                // the coordinates are still needed afterwards.
                const cargo::Next next = *s.next;
                select(next.id);
                return action::Jump{next.x, next.y};
            }
            break;
        case element::STOP:
            return action::Stop{building, !s.stopped};
        default:
            break;
    }
    return action::Consumed{};
}

// The buttons that open the yard, storage and trade windows, and the cancel of the vehicle in production.
std::optional<Action> Ui::building_window_click(std::uint16_t eid) {
    // Returns nothing when the element isn't one of its buttons or the building lacks the matching
    // ability. building_click then goes on to its remaining rules, so an empty answer must not be
    // turned into a consumed click.
    const Selected& s = *selected;
    if (eid == element::YARD_BUTTON && s.makes_vehicles()) {
        yard_open = !yard_open;
        pending_sound = SUB;
        return action::Consumed{};
    }
    if (eid == element::STORAGE_BUTTON) {
        storage_open = !storage_open;
        pending_sound = SUB;
        return action::Consumed{};
    }
    if (eid == element::CANCEL_VEHICLE && s.production) {
        pending_sound = SUB;
        return order(cmd::CancelVehicle{.player = 0, .building = s.building});
    }
    // All buttons below belong to trade and are left alone for a building without it.
    if (!s.trade) return std::nullopt;
    if (eid == element::TRADE_LATCH) {
        // Only ever switched on here; a second click leaves it on.
        trade_latch = true;
        pending_sound = SUB;
        return action::Consumed{};
    }
    if (eid == element::TRADE_PARTNERS_BUTTON || eid == element::TRADE_GOODS_BUTTON) {
        const bool partners_screen = eid == element::TRADE_PARTNERS_BUTTON;
        // Two buttons share one window. From closed, the goods button opens it on the goods; the
        // partners button then changes the page without closing it; the partners button once more
        // closes it.
        if (!trade_open) {
            trade_open = true;
            trade_partners = partners_screen;
        } else if (trade_partners != partners_screen) {
            trade_partners = partners_screen;
        } else {
            trade_open = false;
        }
        pending_sound = SUB;
        return action::Consumed{};
    }
    return std::nullopt;
}

// Tells whether a button is drawn pressed. An empty result means that this element has no such
// state, which differs from false. Some branches read the selection without a test, so a building
// must be selected.
std::optional<bool> Ui::building_pressed(std::uint16_t eid) const {
    switch (eid) {
        case element::WORK_AREA:
        case element::WORK_AREA_SITE:
            return work_area_mode;
        case element::PRIORITY:
            return selected->priority;
        case element::STORAGE_BUTTON:
            return storage_open;
        case element::STOP:
            return selected->stopped;
        case element::TRADE_LATCH:
            return trade_latch;
        case element::TRADE_PARTNERS_BUTTON:
            // The page flag keeps its value after the window closes, so it counts only together
            // with trade_open.
            return trade_open && trade_partners;
        case element::TRADE_GOODS_BUTTON:
            return trade_open && !trade_partners;
        case element::YARD_BUTTON:
            return yard_open;
        default:
            break;
    }
    // Placed after the switch because the button's element id depends on which bar the building
    // has.
    if (eid == orders_button() && selected->orders) return orders_screen == selected->orders->bar;
    return std::nullopt;
}

// The windows right of the column: the chosen orders product, storage switches, yard row and trade roles.
std::optional<bool> Ui::building_window_pressed(std::size_t screen, std::size_t element) const {
    if (screen::is_orders(screen)) {
        if (const auto role = orders_roles.find({screen, element}); role != orders_roles.end()) {
            const auto bar = static_cast<orders::Bar>(screen - screen::ORDERS_FIRST);
            if (role->second.kind == orders::RoleKind::Product) {
                // The choice is kept for each bar, so the highlight comes back when another bar
                // was open in between. Without a choice no product is pressed.
                const auto choice = order_choices.find(bar);
                return choice != order_choices.end() && choice->second == role->second.item;
            }
            if (role->second.kind == orders::RoleKind::Auto)
                return selected && selected->orders && selected->orders->auto_;
        }
    }
    if (screen == screen::STORAGE && selected) {
        // This state comes from the selection, not from the last click, so the switch shows what
        // the building really has set.
        if (const auto it = selected->storage.find(element); it != selected->storage.end())
            return it->second.second;
    }
    if (screen == screen::YARD) {
        // With no slot chosen yard_slot is empty and equals no index, so every row is drawn
        // unpressed.
        if (const auto role = yard_roles.find(element);
            role != yard_roles.end() && role->second.kind == yard::RoleKind::VehicleRow)
            return yard_slot == role->second.index;
    }
    if (screen == screen::TRADE_AMOUNTS || screen == screen::TRADE_STAGES)
        return trade_pressed(screen, element);
    return std::nullopt;
}

// Looks the screen up with find, as a const method can't use the subscript that trade_click uses.
// Screens or elements without a role give an empty result.
std::optional<bool> Ui::trade_pressed(std::size_t screen, std::size_t element) const {
    const auto roles = trade_roles.find(screen);
    if (roles == trade_roles.end()) return std::nullopt;
    const auto role = roles->second.find(element);
    if (role == roles->second.end()) return std::nullopt;
    const trade::Role& r = role->second;
    if (r.kind == trade::RoleKind::Group) return r.index == trade_group;
    if (r.kind == trade::RoleKind::Slot && screen == screen::TRADE_AMOUNTS && trade_pick && selected &&
        selected->trade) {
        // The pick is compared by key and not by slot number, so the highlight sits wherever the
        // good stands in the current group. An empty place equals no key.
        const auto goods_of = trade::group_goods(selected->trade->race, trade_group);
        return r.index < goods_of.size() && goods_of[r.index] == *trade_pick;
    }
    if (r.kind == trade::RoleKind::Partner) {
        // Partner buttons always get a definite answer: a missing list, an index beyond it and an
        // absent partner all count as not pressed.
        if (!selected || !selected->partners || r.index >= selected->partners->size()) return false;
        return (*selected->partners)[r.index].value_or(false);
    }
    return std::nullopt;
}

}  // namespace qx::ui
