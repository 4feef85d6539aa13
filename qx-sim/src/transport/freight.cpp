// Freight by cart and trade ship: calling a vehicle to a market's or port's berth, its freight states in the
// vehicle pass, loading and unloading at the berths in the trade step, the way home, and donkeys harnessed
// to carts.

#include <algorithm>
#include <tuple>
#include <vector>

#include "qx/sim/core/bounded_queue.hpp"
#include "qx/sim/world.hpp"
#include "transport/trade_states.hpp"
#include "economy/work_parts.hpp"

namespace qx::sim {

namespace {

using namespace trade_states;

// Moves goods between trading buildings by cart and ship, driven by the state in each Vehicle.
// request_vehicle sends a free vehicle off as TO_SOURCE, freight_states turns an arrival into
// LOADING or UNLOADING by writing its id into a berth slot, and serve_berths moves goods between
// piles and hold and sends the vehicle on. Slot and state must agree: serve_berths clears a slot
// whose vehicle is gone or in another state. The phase picks the loading rules: 0 for own trade, 1
// for the way out of an exchange, 2 for its return. Carts join once they have a donkey.
constexpr std::uint8_t SLOT_FULL = 8;
// "No donkey for the cart."
constexpr std::uint16_t NO_DONKEY_TEXT = 2528;

using Slot = std::pair<std::uint8_t, std::uint8_t>;

// The berth slots of the building's trade state that the vehicle kind uses.
std::array<std::uint32_t, 2>& berths_of(Trade& t, std::uint8_t kind) {
    // Element 0 of the pair is the loading slot and element 1 the unloading slot; an id of 0 means
    // free. Callers claim or free a berth by writing through the returned reference.
    return is_ship(kind) ? t.ship_berth : t.cart_berth;
}

// A slot that can still take the good: empty, or holding it below 8.
bool takes(const Slot& s, std::uint8_t good) {
    return s.second == 0 || (s.first == good && s.second < SLOT_FULL);
}

bool hold_takes(std::span<const Slot> hold, std::uint8_t good) {
    return std::any_of(hold.begin(), hold.end(), [&](const Slot& s) { return takes(s, good); });
}

bool holds(std::span<const Slot> hold, std::uint8_t good) {
    return std::any_of(hold.begin(), hold.end(),
                       [&](const Slot& s) { return s.second > 0 && s.first == good; });
}

// Puts up to `n` goods into the hold: slots holding the good are topped up first, then empty slots are
// filled. Returns the number stowed.
std::uint8_t stow(std::vector<Slot>& hold, std::uint8_t good, std::uint8_t n) {
    // Topping up first saves empty slots for other goods. With a hold of (3, 6) and (0, 0),
    // stowing 8 of good 3 puts 2 in the first slot and 6 in the second and returns 8. Without the
    // empty slot it returns 2, and the caller must take just that many from the pile.
    std::uint8_t left = n;
    for (Slot& s : hold) {
        if (left == 0) break;
        if (s.second == 0 || s.first != good || s.second >= SLOT_FULL) continue;
        const auto put = std::min<std::uint8_t>(left, static_cast<std::uint8_t>(SLOT_FULL - s.second));
        s.second = static_cast<std::uint8_t>(s.second + put);
        left = static_cast<std::uint8_t>(left - put);
    }
    for (Slot& s : hold) {
        if (left == 0) break;
        if (s.second != 0) continue;
        const auto put = std::min<std::uint8_t>(left, SLOT_FULL);
        s = {good, put};
        left = static_cast<std::uint8_t>(left - put);
    }
    return static_cast<std::uint8_t>(n - left);
}

bool empty_hold(const Vehicle& v) {
    return v.load() == 0;
}

}  // namespace

std::optional<grid::Pos> World::berth_point(std::size_t building, bool water) {
    World& w = *this;
    const Building& b = w.buildings.at(building);
    if (!water) return work::door_cell(w, b);
    const grid::Offset wp = w.rules->water_point(b.race, b.kind).value_or(grid::Offset{0, 0});
    // The sum is made in 64 bits so that a negative offset cannot wrap: x 2 with dx -3 gives -1,
    // which the grid check rejects before the narrowing casts below.
    const std::int64_t x = std::int64_t{b.pos.x} + wp.dx;
    const std::int64_t y = std::int64_t{b.pos.y} + wp.dy;
    if (!w.grid.contains(x, y)) return std::nullopt;
    return w.nearest_water(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
}

// True means that the vehicle is on its way, not that it has a berth. The slot stays 0 until
// freight_states sees the arrival, so the test of the slot does not notice a vehicle still
// travelling; trade_exchange asks second_running for that.
bool World::request_vehicle(std::size_t building, std::uint32_t target, bool water, std::uint8_t phase) {
    const auto t = building_index(target);
    if (!t) return false;
    const Building& b = buildings.at(building);
    if (!b.trade) return false;
    if ((water ? b.trade->ship_berth : b.trade->cart_berth)[0] != 0) return false;
    const auto from = berth_point(building, water);
    const auto to = berth_point(*t, water);
    if (!from || !to) return false;
    std::uint8_t kind = vehicle_kind::CART;
    if (water) {
        const std::uint32_t sea = water_region(from->x, from->y);
        // Region 0 counts as no water, so two points that both give 0 are not taken for one sea.
        if (sea == 0 || sea != water_region(to->x, to->y)) return false;
        kind = vehicle_kind::TRADE_SHIP;
    } else if (!land_path(*from, *to)) {
        return false;
    }
    const auto v = nearest_free_vehicle(building, kind, from->x, from->y);
    if (!v) return false;
    Vehicle& vehicle = vehicles[*v];
    vehicle.state = TO_SOURCE;
    vehicle.source = buildings[building].id;
    vehicle.target = target;
    vehicle.phase = phase;
    // Remembered for vehicle_home. A ship that leaves its loading port with goods gets that port's
    // berth as home instead, except on a return leg.
    vehicle.home = vehicle.pos;
    if (!send_vehicle(*v, from->x, from->y)) {
        vehicles[*v].state = IDLE;
        return false;
    }
    return true;
}

// Returns an index into vehicles, not an id. Reachability is tested from the nearest candidate
// outward and stops at the first success, so no more land paths are searched than needed.
std::optional<std::size_t> World::nearest_free_vehicle(std::size_t building, std::uint8_t kind,
                                                       std::uint16_t x, std::uint16_t y) {
    const std::uint8_t player = buildings.at(building).player;
    // (distance, id, index): unique, so the order is total.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::size_t>> candidates;
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        const Vehicle& v = vehicles[i];
        if (v.player != player || v.kind != kind || !v.usable() || v.state != IDLE) continue;
        if (kind == vehicle_kind::CART && (v.donkey == 0 || v.founding)) continue;
        // Equal distances are settled by the lower id: distance 4 with id 9, 4 with id 7 and 2
        // with id 12 are tried in the order 12, 7, 9.
        candidates.emplace_back(grid::distance(v.pos.x, v.pos.y, x, y), v.id, i);
    }
    std::sort(candidates.begin(), candidates.end());
    const std::uint32_t sea = is_ship(kind) ? water_region(x, y) : 0;
    for (const auto& [distance, id, i] : candidates) {
        const grid::Pos at = vehicles[i].pos;
        const bool reaches = is_ship(kind) ? sea != 0 && water_region(at.x, at.y) == sea
                                           : land_path(at, grid::Pos{x, y}).has_value();
        if (reaches) return i;
    }
    return std::nullopt;
}

void World::head_for_target(std::size_t vehicle) {
    Vehicle& v = vehicles.at(vehicle);
    v.state = TO_TARGET;
    const bool water = is_ship(v.kind);
    const auto sent_to = [&](std::uint32_t id) {
        const auto b = building_index(id);
        if (!b || !is_trading(id)) return false;
        const auto at = berth_point(*b, water);
        return at && send_vehicle(vehicle, at->x, at->y);
    };
    if (sent_to(v.target)) return;
    const std::uint32_t source = vehicles[vehicle].source;
    // The goods go back where they came from; when that fails too, home.
    if (source != vehicles[vehicle].target && is_trading(source)) {
        // With the source as its new target the vehicle unloads there like any other arrival. If
        // that building is lost too, source and target are equal at the next call, so the same
        // trip is not tried again and the vehicle goes home.
        vehicles[vehicle].target = source;
        if (sent_to(source)) return;
    }
    vehicle_home(vehicle);
}

void World::leave_berths(std::uint32_t vehicle_id) {
    for (Building& b : buildings) {
        if (!b.trade) continue;
        for (auto* berths : {&b.trade->ship_berth, &b.trade->cart_berth})
            std::replace(berths->begin(), berths->end(), vehicle_id, std::uint32_t{0});
    }
}

void World::vehicle_home(std::size_t vehicle) {
    Vehicle& v = vehicles.at(vehicle);
    // A cart drops its load as stacks near where it stands, or on its own cell if approach finds
    // none. A ship's hold is emptied below without leaving stacks.
    if (!is_ship(v.kind)) {
        const grid::Pos cell = approach(v.pos.x, v.pos.y).value_or(v.pos);
        for (const auto& [good, count] : v.hold)
            if (count > 0) add_stack(good, std::min(count, SLOT_FULL), cell, v.player);
    }
    std::fill(v.hold.begin(), v.hold.end(), Slot{0, 0});
    // With the ids and the phase at 0, on_exchange no longer matches this vehicle, so
    // second_running stops counting it and another transport can be called.
    v.source = 0;
    v.target = 0;
    v.state = HOMEWARD;
    v.phase = 0;
    if (v.home && send_vehicle(vehicle, v.home->x, v.home->y)) return;
    // Without a home or a way there the vehicle becomes free where it stands.
    vehicles[vehicle].state = IDLE;
    vehicles[vehicle].home.reset();
}

// ---- the freight states in the vehicle pass ----

void World::freight_states() {
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        Vehicle& v = vehicles[i];
        switch (v.state) {
            case TO_SOURCE:
            case LOADING: {
                // When the loading building no longer trades, goods already aboard still go to the
                // target if that one does; otherwise there is nothing left to deliver and the
                // vehicle goes home.
                if (!is_trading(v.source)) {
                    if (empty_hold(v) || !is_trading(v.target))
                        vehicle_home(i);
                    else
                        head_for_target(i);
                    break;
                }
                if (v.state != TO_SOURCE || !v.path.empty()) break;
                Trade* t = trade_mut(*building_index(v.source));
                if (!t) break;
                std::uint32_t& slot = berths_of(*t, v.kind)[0];
                // A berth taken by another vehicle leaves this one waiting in TO_SOURCE, and it
                // asks again in the next pass.
                if (slot != 0 && slot != v.id) break;
                slot = v.id;
                v.state = LOADING;
                break;
            }
            case TO_TARGET:
            case UNLOADING: {
                if (!is_trading(v.target)) {
                    // The slots are cleared because head_for_target puts an UNLOADING vehicle back
                    // to TO_TARGET, and it has to claim a berth afresh wherever it goes next.
                    leave_berths(v.id);
                    head_for_target(i);
                    break;
                }
                if (v.state != TO_TARGET || !v.path.empty()) break;
                Trade* t = trade_mut(*building_index(v.target));
                if (!t) break;
                std::uint32_t& slot = berths_of(*t, v.kind)[1];
                if (slot != 0 && slot != v.id) break;
                slot = v.id;
                v.state = UNLOADING;
                break;
            }
            case HOMEWARD:
                if (!v.path.empty()) break;
                v.state = IDLE;
                v.home.reset();
                break;
            default:
                break;
        }
    }
}

// ---- the berths in the trade step ----

namespace {

// The goods of the pile the vehicle may take on its own-trade leg (phase 0), or 0.
std::uint8_t own_load(World& w, std::size_t b, std::size_t n, std::size_t target, const Vehicle& v) {
    const Building& building = w.buildings[b];
    const Pile& p = building.piles[n];
    const Trade& t = *building.trade;
    if (!p.trade || p.state != OUTGOING || p.amount == 0 || p.good >= t.rest.size()) return 0;
    if (t.rest[p.good] == 0 || !t.traded[p.good] || w.room_for(target, p.good) == 0) return 0;
    if (!hold_takes(v.hold, p.good)) return 0;
    // Limited by the goods still to send and by the pile: a rest of 5 and a pile of 8 give 5. The
    // free space in the hold is not measured, so the caller must book what stow really took.
    return std::min(t.rest[p.good], p.amount);
}

// Whether the vehicle on an exchange leg can take nothing more here (its target gone, or nothing loadable).
bool hold_done(const World& w, std::size_t b, const Vehicle& v) {
    const auto target = w.building_index(v.target);
    return !target || w.exchange_done(b, *target, v.phase, v.hold);
}

// Whether nothing the hold could still take is pending for the building's target. The trade step asks this
// of a donkey's two baskets; a hold is asked as baskets that take what its slots take: everything while a
// slot is empty, else one good at a time.
bool hold_idle(World& w, std::size_t b, std::span<const Slot> hold) {
    using Baskets = std::array<Slot, 2>;
    if (std::any_of(hold.begin(), hold.end(), [](const Slot& s) { return s.second == 0; }))
        return w.nothing_pending(b, Baskets{});
    // For a hold of (3, 8) and (5, 6) the full slot is passed over and the question is asked for
    // good 5. Both baskets are set to that slot, since an empty second one would be open to other
    // goods.
    return std::all_of(hold.begin(), hold.end(), [&](const Slot& s) {
        return s.second >= SLOT_FULL || w.nothing_pending(b, Baskets{s, s});
    });
}

}  // namespace

// Ships come before carts, so a ship has first pick of the piles. Within a kind loading comes
// before unloading, so goods a ship brings are too late for a ship loading in this step, but not
// for a cart.
void World::serve_berths(std::size_t building) {
    for (const std::uint8_t kind : {vehicle_kind::TRADE_SHIP, vehicle_kind::CART}) {
        if (!buildings.at(building).trade) return;
        // Loading slot.
        const std::uint32_t loading = berths_of(*buildings[building].trade, kind)[0];
        if (loading != 0) {
            const auto vi = vehicle_index(loading);
            if (!vi || vehicles[*vi].state != LOADING) {
                // The vehicle was removed or sent elsewhere while its id stayed here; without this
                // the berth would remain blocked.
                berths_of(*buildings[building].trade, kind)[0] = 0;
            } else {
                const std::size_t v = *vi;
                const auto target = building_index(vehicles[v].target);
                const std::uint8_t phase = vehicles[v].phase;
                if (target && !buildings[building].piles.empty()) {
                    for (std::size_t n = 0; n < buildings[building].piles.size(); ++n) {
                        if (phase == 0) {
                            const std::uint8_t load = own_load(*this, building, n, *target, vehicles[v]);
                            if (load == 0) continue;
                            Pile& p = buildings[building].piles[n];
                            const std::uint8_t loaded = stow(vehicles[v].hold, p.good, load);
                            p.amount = static_cast<std::uint8_t>(p.amount - loaded);
                            std::uint8_t& rest = buildings[building].trade->rest[p.good];
                            // An ENDLESS rest does not run down. Any other is lowered by what was
                            // stowed, so 5 with 3 loaded becomes 2.
                            if (rest != ENDLESS) rest = static_cast<std::uint8_t>(rest - loaded);
                            // A cart takes from one pile per step; a ship goes through them all.
                            if (loaded > 0 && !is_ship(kind)) break;
                        } else {
                            const std::uint8_t good = buildings[building].piles[n].good;
                            const bool same = holds(vehicles[v].hold, good);
                            // With the good already aboard, second_load lets a started parcel be
                            // finished even when fewer than 16 are left here.
                            const std::uint8_t r = second_load(building, n, *target, phase, same);
                            if (r == 0 || !hold_takes(vehicles[v].hold, good)) continue;
                            const std::uint8_t loaded = stow(vehicles[v].hold, good, r);
                            second_loaded(building, n, *target, phase, loaded);
                        }
                    }
                }
                // Departure.
                const Vehicle& ve = vehicles[v];
                const Trade& t = *buildings[building].trade;
                const bool full = std::all_of(ve.hold.begin(), ve.hold.end(),
                                              [](const Slot& s) { return s.second >= SLOT_FULL; });
                const bool leaves = full || (ve.phase == 0 ? hold_idle(*this, building, ve.hold)
                                                           : hold_done(*this, building, ve));
                if (leaves) {
                    berths_of(*buildings[building].trade, kind)[0] = 0;
                    if (empty_hold(vehicles[v])) {
                        vehicle_home(v);
                    } else {
                        // A ship leaving with goods will come home to this port. In phase 2 it is
                        // loading at the partner's port, so it keeps the home it got on the way
                        // out.
                        if (is_ship(kind) && vehicles[v].phase != 2)
                            vehicles[v].home = berth_point(building, true);
                        // Own trade follows the destination the building has now, which may differ
                        // from the one at the time of the call.
                        if (vehicles[v].phase == 0) vehicles[v].target = t.dest;
                        head_for_target(v);
                    }
                }
            }
        }
        // Unloading slot.
        const std::uint32_t unloading = berths_of(*buildings[building].trade, kind)[1];
        if (unloading == 0) continue;
        const auto vi = vehicle_index(unloading);
        if (!vi || vehicles[*vi].state != UNLOADING) {
            berths_of(*buildings[building].trade, kind)[1] = 0;
            continue;
        }
        const std::size_t v = *vi;
        const Building& b = buildings[building];
        const std::uint8_t owner = b.player;
        const auto door = work::door_cell(*this, b);
        const grid::Pos near = door.value_or(b.pos);
        for (Slot& s : vehicles[v].hold) {
            if (s.second == 0) continue;
            const std::uint8_t placed = put_into_piles(building, s.first, s.second);
            s.second = static_cast<std::uint8_t>(s.second - placed);
            if (s.second == 0) {
                s = {0, 0};
                continue;
            }
            const Trade& t = *buildings[building].trade;
            const bool traded_here = s.first < t.traded.size() && t.traded[s.first];
            // Goods that have room here or are traded here stay in the slot, and the vehicle holds
            // the berth until a later step places them.
            if (room_for(building, s.first) != 0 || traded_here) continue;
            // Goods the building cannot take at all go on the ground by the door.
            add_stack(s.first, std::min(s.second, SLOT_FULL), approach(near.x, near.y).value_or(near), owner);
            s = {0, 0};
        }
        if (!empty_hold(vehicles[v])) continue;
        berths_of(*buildings[building].trade, kind)[1] = 0;
        Vehicle& ve = vehicles[v];
        if (ve.phase == 1 && is_trading(ve.source)) {
            // The return leg of an exchange: loaded here with the partner's goods.
            std::swap(ve.source, ve.target);
            // No new course is needed: the path has been empty since arrival, so the next freight
            // pass finds the vehicle at its new source and gives it the loading slot once that is
            // free.
            ve.state = TO_SOURCE;
            ve.phase = 2;
        } else {
            vehicle_home(v);
        }
    }
}

// ---- donkeys for carts ----

void World::tick_cart_calls() {
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        Vehicle& cart = vehicles[i];
        // A called donkey that gave up its walk (it died or its errand was taken from it) would leave the
        // cart waiting for good: the cart calls again.
        if (cart.kind == vehicle_kind::CART && cart.donkey_coming &&
            std::none_of(veskers.begin(), veskers.end(), [&](const Vesker& v) {
                const auto* h = std::get_if<task::Haul>(&v.task);
                return h && h->state == TO_CART && h->target == cart.id;
            }))
            cart.donkey_coming = false;
        // The call needs both needs at 0 and no donkey harnessed or coming. Without the last test
        // another donkey would set out in each pass.
        if (cart.kind != vehicle_kind::CART || cart.needs[0] != 0 || cart.needs[1] != 0 || cart.donkey != 0 ||
            cart.donkey_coming)
            continue;
        const grid::Pos at = cart.pos;
        const auto donkey =
            nearest_idle_in(cart.player, rules->donkey_kind, at.x, at.y, handover_regions(at.x, at.y));
        if (!donkey) {
            // The same text at the same place is not added while it is still queued, or a waiting
            // cart would fill the list.
            const bool noted = std::any_of(messages.begin(), messages.end(), [&](const Message& m) {
                return m.text == NO_DONKEY_TEXT && m.pos == at;
            });
            if (!noted) push_bounded(messages, Message{cart.player, NO_DONKEY_TEXT, at, tick});
            continue;
        }
        // If the donkey cannot be sent, donkey_coming stays false and the cart calls again in the
        // next pass.
        if (!move_near(*donkey, at.x, at.y, 1)) continue;
        // Phase 0 keeps this walk from counting as an exchange haul. The target is the cart's id,
        // which arrive_cart and the check above read.
        veskers[*donkey].task =
            task::Haul{.state = TO_CART, .source = 0, .target = vehicles[i].id, .baskets = {}, .phase = 0};
        vehicles[i].donkey_coming = true;
    }
}

void World::arrive_cart(std::size_t vesker) {
    Vesker& donkey = veskers.at(vesker);
    const auto* haul = std::get_if<task::Haul>(&donkey.task);
    const std::uint32_t cart_id = haul ? haul->target : 0;
    const auto cart = vehicle_index(cart_id);
    // The cart may have gone or got another donkey during the walk; this one is then free again.
    if (!cart || vehicles[*cart].donkey != 0) {
        donkey.task = task::Idle{};
        return;
    }
    vehicles[*cart].donkey = donkey.id;
    vehicles[*cart].donkey_coming = false;
    donkey.visible = false;
    donkey.task = task::Haul{.state = PULLING, .source = 0, .target = cart_id, .baskets = {}, .phase = 0};
}

}  // namespace qx::sim
