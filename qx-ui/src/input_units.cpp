// The clicks and pressed states of the side panels of a unit selection: the fleet, the cargo of one
// vehicle, the ferry and the army with its moves and spells windows.
#include "ids.hpp"
#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace cmd = sim::command;

namespace {

// Wraps a simulation command as the action that the click handlers below return; the command is
// moved, not copied.
Action order(sim::Command command) {
    return action::Order{std::move(command)};
}

}  // namespace

// Selects the offered vehicle and asks for a jump to its position, or returns nothing so the
// caller can fall back to Consumed. The target is copied before select_vehicle because `next`
// refers into the caller's ferry or cargo panel, so the id and coordinates stay readable even if
// selecting replaces that panel.
std::optional<Action> Ui::next_vehicle(const std::optional<cargo::Next>& next) {
    if (!next) return std::nullopt;
    const cargo::Next to = *next;
    select_vehicle(to.id);
    return action::Jump{to.x, to.y};
}

// The sound is set before the role is looked up, so a click on a control without a role sounds
// too, unlike in the other handlers here. NEXT and UNLOAD read the ferry panel, so it must be
// present for them. FLEET only arms ferry_pick; a second click does not disarm it.
std::optional<Action> Ui::ferry_click(std::uint16_t control) {
    pending_sound = SUB;
    if (const auto role = ferry::role(control)) {
        if (role->first == ferry_role::NEXT)
            if (auto jump = next_vehicle(ferry->next)) return jump;
        if (role->first == ferry_role::UNLOAD)
            return order(cmd::UnloadFerry{.player = 0, .ferry = ferry->ferry});
        if (role->first == ferry_role::FLEET) ferry_pick = true;
    }
    return action::Consumed{};
}

// LOAD with no vehicles selected, or UNLOAD_FERRY with no ferry, falls through to Consumed: the
// click is swallowed without a sound or an order.
std::optional<Action> Ui::fleet_click(std::uint16_t control) {
    const auto role = fleet::role(control);
    if (role == fleet_role::LOAD && !vehicles.empty()) {
        pending_sound = SUB;
        return order(cmd::LoadVehicles{.player = 0, .vehicles = vehicles});
    }
    if (role == fleet_role::UNLOAD_FERRY && ferry) {
        pending_sound = SUB;
        return order(cmd::UnloadFerry{.player = 0, .ferry = ferry->ferry});
    }
    return action::Consumed{};
}

std::optional<Action> Ui::cargo_click(std::uint16_t control) {
    const auto role = cargo::role(control);
    // Founding needs both flags: a founder that cannot found at present gets neither order nor
    // sound.
    if (role == cargo_role::FOUND && cargo->founder && cargo->can_found) {
        pending_sound = SUB;
        return order(cmd::FoundRudidiment{.player = 0, .cart = cargo->vehicle});
    }
    if (role == cargo_role::CONVERT && cargo->convertible) {
        pending_sound = SUB;
        return order(cmd::ConvertCart{.player = 0, .cart = cargo->vehicle});
    }
    if (role == cargo_role::NEXT) {
        pending_sound = SUB;
        if (auto jump = next_vehicle(cargo->next)) return jump;
    }
    return action::Consumed{};
}

std::optional<Action> Ui::army_click(std::size_t screen, std::uint16_t control) {
    const auto role = army::role(screen, control);
    if (!role) return action::Consumed{};
    switch (role->role) {
        case army_role::SPELLS_WINDOW:
            // The spells and moves windows exclude each other: opening one closes the other. This
            // button drops army_mode whether it opens or closes, while the moves button drops it
            // only on opening.
            army_spells_open = !army_spells_open;
            army_mode = false;
            if (army_spells_open) army_moves_open = false;
            break;
        case army_role::MOVES_WINDOW:
            army_moves_open = !army_moves_open;
            if (army_moves_open) army_spells_open = army_mode = false;
            break;
        case army_role::GROUP:
            pending_sound = SUB;
            return action::SelectGroup{role->value};
        case army_role::HOLD:
            pending_sound = SUB;
            return order(cmd::Hold{.player = 0, .veskers = units});
        case army_role::PICK:
            army_pick = !army_pick;
            army_mode = false;
            break;
        case army_role::CONVERT:
            pending_sound = SUB;
            return order(cmd::ConvertSpecialists{.player = 0, .veskers = units});
        case army_role::SPELL:
            // A second click on the armed spell disarms it, another spell takes over: with kind 3
            // armed, clicking 3 clears army_mode, clicking 5 keeps it set with kind 5. The
            // comparison must run before army_mode_kind is overwritten. Clearing army_pick mirrors
            // the PICK case, so the two modes are not armed together.
            army_mode = !(army_mode && army_mode_kind == role->value);
            army_mode_kind = role->value;
            army_pick = false;
            break;
        default:
            return action::Consumed{};
    }
    // Reached by the cases that break, which change only panel state; those that send an action
    // set the sound themselves.
    pending_sound = SUB;
    return action::Consumed{};
}

// Nothing means the control has no pressed state at all, which differs from false, a toggle that
// is up.
std::optional<bool> Ui::army_pressed(std::size_t screen, std::uint16_t control) const {
    const auto role = army::role(screen, control);
    if (!role) return std::nullopt;
    switch (role->role) {
        case army_role::SPELLS_WINDOW:
            return army_spells_open;
        case army_role::MOVES_WINDOW:
            return army_moves_open;
        case army_role::PICK:
            return army_pick;
        case army_role::SPELL:
            return army_mode && army_mode_kind == role->value;
        default:
            return std::nullopt;
    }
}

bool Ui::army_hidden(std::size_t screen, std::uint16_t control) const {
    const auto role = army::role(screen, control);
    if (!role) return false;
    // The range test relies on the spell roles being contiguous in army_role from SPELL to
    // SPELL_CASTS. A spell slot past the end of `usable` is hidden just like an unusable one.
    if (role->role >= army_role::SPELL && role->role <= army_role::SPELL_CASTS)
        return role->value >= army->usable.size() || !army->usable[role->value];
    if (role->role == army_role::SPELLS_WINDOW) return army->priests == 0;
    return role->role == army_role::NEVER_SHOWN;
}

}  // namespace qx::ui
