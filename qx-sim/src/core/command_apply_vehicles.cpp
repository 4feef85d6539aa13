// The ferry and founding-cart orders of `World::apply`: boarding and unloading a ferry, turning a cart into a
// founding cart and back, and founding a rudidiment with it.

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/command_arms.hpp"
#include "core/land_change.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint32_t FERRY_SEATS = 15;
// A vehicle takes five seats.
constexpr std::uint32_t VEHICLE_SEATS = 5;
// Founding: the spiral entries around the cart that may become land, how many must, and what is left behind.
constexpr std::size_t FOUNDING_CELLS = 36;
constexpr std::size_t FOUNDING_MIN_CELLS = 28;
constexpr std::uint8_t FOUNDING_BOARDS = 5;
constexpr std::uint8_t LAND = 9;
// The freed donkey's `Haul` state: it walks back to its ranch.
constexpr std::uint8_t DONKEY_FREED = 6;
constexpr std::array<std::uint16_t, 3> MISSING_TEXTS{2466, 2467, 2464};

// The first vehicle with the id, of the player and the kind.
std::optional<std::size_t> owned_vehicle(const World& w, std::uint32_t id, std::uint8_t player,
                                         std::uint8_t kind) {
    for (std::size_t i = 0; i < w.vehicles.size(); ++i) {
        const Vehicle& v = w.vehicles[i];
        if (v.id == id && v.player == player && v.kind == kind) return i;
    }
    return std::nullopt;
}

std::uint32_t seats_taken(const World& w, const Vehicle& ferry) {
    std::uint32_t taken = 0;
    for (const Vesker& v : w.veskers) {
        const auto* coming = std::get_if<task::Board>(&v.task);
        const auto* on = std::get_if<task::Aboard>(&v.task);
        if ((coming && coming->ferry == ferry.id) || (on && on->ferry == ferry.id)) ++taken;
    }
    taken += VEHICLE_SEATS * static_cast<std::uint32_t>(ferry.cargo.size());
    for (const Vehicle& v : w.vehicles)
        if (v.boarding == ferry.id) taken += VEHICLE_SEATS;
    return taken;
}

// A vesker of the player that may walk aboard; false leaves it as it was.
bool board_vesker(World& w, std::size_t i, std::uint8_t player, std::uint32_t ferry, grid::Pos landing,
                  std::uint32_t taken) {
    const Rules& r = *w.rules;
    const Vesker& v = w.veskers[i];
    const bool may = v.player == player && v.visible && (r.specialist(v.kind) || r.sendable[v.kind]) &&
                     (v.task.is<task::Idle>() || v.task.is<task::Go>() || v.task.is<task::Fight>()) &&
                     taken < FERRY_SEATS;
    if (!may) return false;
    w.veskers[i].anim.reset();
    if (w.veskers[i].pos != landing && !w.move_vesker(i, landing.x, landing.y)) return false;
    w.veskers[i].task = task::Board{ferry};
    return true;
}

// A war machine or cart of the player that may drive aboard.
bool board_vehicle(World& w, std::size_t i, std::uint32_t ferry, grid::Pos landing, std::uint32_t taken) {
    const Vehicle& v = w.vehicles[i];
    const bool may = (v.kind == vehicle_kind::WAR_MACHINE || v.kind == vehicle_kind::CART) && v.usable() &&
                     v.state == 0 && (v.kind != vehicle_kind::CART || v.donkey != 0) &&
                     taken + VEHICLE_SEATS <= FERRY_SEATS;
    if (!may) return false;
    if (v.pos != landing && !w.send_vehicle(i, landing.x, landing.y)) return false;
    w.vehicles[i].boarding = ferry;
    w.vehicles[i].aim.reset();
    return true;
}

}  // namespace

namespace arms {

ApplyResult board(World& w, const command::Board& c) {
    const auto ferry = owned_vehicle(w, c.ferry, c.player, vehicle_kind::FERRY);
    if (!ferry || !w.vehicles[*ferry].usable()) return refuse(command_error::NotSendable{c.ferry});
    const auto landing = w.ferry_landing(*ferry);
    if (!landing) return refuse(command_error::Unreachable{w.vehicles[*ferry].pos});
    bool any = false;
    for (const std::uint32_t id : c.units) {
        // Counted anew for each unit: the units taken on earlier count.
        const std::uint32_t taken = seats_taken(w, w.vehicles[*ferry]);
        if (const auto i = w.vesker_index(id)) {
            any |= board_vesker(w, *i, c.player, c.ferry, *landing, taken);
            continue;
        }
        const auto it = std::find_if(w.vehicles.begin(), w.vehicles.end(),
                                     [&](const Vehicle& v) { return v.id == id && v.player == c.player; });
        if (it != w.vehicles.end())
            any |=
                board_vehicle(w, static_cast<std::size_t>(it - w.vehicles.begin()), c.ferry, *landing, taken);
    }
    if (!any) return refuse(command_error::NotSendable{c.ferry});
    return ApplyResult{std::nullopt};
}

ApplyResult unload_ferry(World& w, const command::UnloadFerry& c) {
    const auto ferry = owned_vehicle(w, c.ferry, c.player, vehicle_kind::FERRY);
    if (!ferry) return refuse(command_error::NotSendable{c.ferry});
    const auto landing = w.ferry_landing(*ferry);
    if (!landing) return refuse(command_error::Unreachable{w.vehicles[*ferry].pos});
    w.set_down(c.ferry, *landing);
    // Taken out before the table grows: appending may move the ferry.
    std::vector<Vehicle> cargo = std::exchange(w.vehicles[*ferry].cargo, {});
    for (Vehicle& v : cargo) {
        v.pos = *landing;
        v.path.clear();
        v.progress = 0;
        w.vehicles.push_back(std::move(v));
    }
    return ApplyResult{std::nullopt};
}

ApplyResult convert_cart(World& w, const command::ConvertCart& c) {
    const auto cart = owned_vehicle(w, c.cart, c.player, vehicle_kind::CART);
    if (!cart) return refuse(command_error::NotSendable{c.cart});
    const FoundingCheck check = w.founding_possible(*cart);
    if (std::holds_alternative<founding::Possible>(check)) {
        w.vehicles[*cart].founding = true;
        w.vehicles[*cart].kit = {};
        return ApplyResult{std::nullopt};
    }
    // The player hears what is missing before the refusal.
    if (const auto* missing = std::get_if<founding::Missing>(&check); missing && missing->material < 3)
        w.message(c.player, MISSING_TEXTS[missing->material], w.vehicles[*cart].pos);
    return refuse(command_error::NotSendable{c.cart});
}

ApplyResult found_rudidiment(World& w, const command::FoundRudidiment& c) {
    const auto cart = owned_vehicle(w, c.cart, c.player, vehicle_kind::CART);
    if (!cart) return refuse(command_error::NotSendable{c.cart});
    const auto view = w.founding_view(*cart);
    if (!view || !view->ready || !w.vehicles[*cart].path.empty())
        return refuse(command_error::NotSendable{c.cart});
    w.update_regions();
    const grid::Pos at = w.vehicles[*cart].pos;
    if (!w.grid.contains(std::int64_t{at.x}, std::int64_t{at.y}))
        return refuse(command_error::Unreachable{at});
    const std::uint32_t region = w.regions[w.grid.index(at)];

    std::vector<grid::Pos> cells{at};
    const auto spiral = w.spiral_in_force();
    for (std::size_t k = 1; k <= FOUNDING_CELLS && k < spiral.size(); ++k) {
        const std::int64_t x = std::int64_t{at.x} + spiral[k].dx;
        const std::int64_t y = std::int64_t{at.y} + spiral[k].dy;
        if (!w.grid.contains(x, y)) continue;
        const grid::Pos p{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        const std::size_t i = w.grid.index(p);
        const std::uint8_t owner = w.territory[i];
        if (w.regions[i] == region && (owner == NOBODY || owner == c.player) && !w.blocked[i] &&
            w.grid.object[i] == 0)
            cells.push_back(p);
    }
    if (cells.size() - 1 < FOUNDING_MIN_CELLS) return refuse(command_error::Unreachable{at});

    for (const grid::Pos p : cells) {
        const std::size_t i = w.grid.index(p);
        if (w.grid.ground[i] < LAND || w.territory[i] == c.player) continue;
        const std::uint8_t former = w.territory[i];
        // A change of its own for each cell: its former owner is dealt with at once.
        LandChange change(w);
        change.give(i, c.player);
        change.end();
        // The former owner loses what now stands on the new land at once, not at its next territory pass.
        if (former != NOBODY && former < w.players.size()) {
            w.confine_veskers(former);
            w.demolish_off_land(former);
        }
    }

    // Demolitions may have removed vehicles: find the cart again.
    const auto again = owned_vehicle(w, c.cart, c.player, vehicle_kind::CART);
    if (!again) return ApplyResult{std::nullopt};
    w.unload_founding(*again);
    const std::uint32_t donkey = w.vehicles[*again].donkey;
    // Left before the cart goes: the groups find a member's bits only on a unit that still exists.
    w.leave_groups(c.cart);
    w.vehicles.erase(w.vehicles.begin() + static_cast<std::ptrdiff_t>(*again));
    if (const auto board = w.rules->founding_goods[0])
        w.drop_goods(at.x, at.y, *board, FOUNDING_BOARDS, c.player);
    if (Vesker* d = donkey != 0 ? w.vesker(donkey) : nullptr) {
        d->visible = true;
        d->pos = at;
        d->path.clear();
        d->home.reset();
        d->task = task::Haul{.state = DONKEY_FREED};
    }
    return ApplyResult{std::nullopt};
}

ApplyResult cancel_founding(World& w, const command::CancelFounding& c) {
    const auto cart = owned_vehicle(w, c.cart, c.player, vehicle_kind::CART);
    if (!cart || !w.vehicles[*cart].founding) return refuse(command_error::NotSendable{c.cart});
    w.unload_founding(*cart);
    w.vehicles[*cart].founding = false;
    return ApplyResult{std::nullopt};
}

}  // namespace arms

}  // namespace qx::sim
