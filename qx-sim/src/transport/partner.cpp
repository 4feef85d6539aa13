// Trade partners: parcels of 16 goods that the markets or ports of two partner players exchange, the link
// between two such buildings and its release, and the stage and partner commands.

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "qx/sim/world.hpp"
#include "transport/trade_states.hpp"
#include "economy/work_parts.hpp"

namespace qx::sim {

namespace {

using namespace trade_states;

// Lets two partner players swap goods between their markets or ports in parcels of 16.
// cycle_trade_stage marks goods as wanted or offered and set_trade_partner sets the partner bits;
// from these trade_exchange fills parcel piles, finds a matching building, links the two where no
// link exists yet and asks for a transport. second_load says how much a transport may take from a
// pile, and second_loaded must follow with the amount really taken, since it books the pile and
// reserves goods and space for the exchange. check_trade_link ends a link through release_second
// when its conditions no longer hold.
constexpr std::uint8_t PARCEL_SIZE = 16;
constexpr std::uint8_t PILE_SIZE = 8;
constexpr std::size_t PARTNER_SLOTS = 16;
// Exchange stages of a good.
constexpr std::uint8_t NO_EXCHANGE = 0;
constexpr std::uint8_t WANTED = 4;
constexpr std::uint8_t OFFERED = 8;

using Slot = std::pair<std::uint8_t, std::uint8_t>;

bool trade_pile(const Pile& p, std::uint8_t state) {
    return p.trade && p.state == state;
}

// Free trade piles of the building that can be handed a good.
bool empty_free(const Pile& p) {
    return trade_pile(p, FREE) && p.amount == 0 && p.reserved == 0;
}

std::uint32_t free_piles(const Building& b) {
    return static_cast<std::uint32_t>(
        std::count_if(b.piles.begin(), b.piles.end(), [](const Pile& p) { return trade_pile(p, FREE); }));
}

std::uint32_t sum_piles(const Building& b, std::uint8_t state, std::optional<std::uint8_t> good) {
    std::uint32_t sum = 0;
    for (const Pile& p : b.piles)
        if (trade_pile(p, state) && (!good || p.good == *good)) sum += p.amount;
    return sum;
}

// Free piles of the building become kept for goods coming back, one per started 8 goods.
void keep_piles(Building& b, std::uint8_t k) {
    // Rounds up: 1 to 8 goods need one pile, and 9 need (9 + 7) / 8 = 2. If fewer piles are free,
    // those found are kept and the shortfall is not reported.
    std::uint32_t piles = (k + PILE_SIZE - 1u) / PILE_SIZE;
    for (Pile& p : b.piles) {
        if (piles == 0) break;
        if (!empty_free(p)) continue;
        p.state = KEPT;
        --piles;
    }
}

bool bit(std::uint16_t mask, std::size_t slot) {
    return slot < PARTNER_SLOTS && (mask >> slot) & 1u;
}

// A transport whose exchange errand involves the building id.
bool on_exchange(std::uint8_t phase, std::uint32_t source, std::uint32_t target, std::uint32_t id) {
    // Phase 0 is own trade and does not count, even between the same two buildings.
    return phase != 0 && (source == id || target == id);
}

}  // namespace

std::vector<std::uint8_t> World::offers(std::size_t building) const {
    std::vector<std::uint8_t> out;
    const auto& trade = buildings.at(building).trade;
    if (!trade) return out;
    for (std::size_t g = 0; g < trade->stage.size() && g <= 0xFF; ++g)
        if (trade->stage[g] == OFFERED) out.push_back(static_cast<std::uint8_t>(g));
    return out;
}

std::optional<std::size_t> World::demanding(std::uint8_t player, std::uint8_t good, bool port) const {
    // The first match in building order wins, not the nearest one. The port flag keeps markets and
    // ports from being paired with each other.
    for (std::size_t i = 0; i < buildings.size(); ++i) {
        const Building& b = buildings[i];
        if (b.player != player || !b.trade || !is_trading(b.id) || is_port(i) != port) continue;
        if (good < b.trade->stage.size() && b.trade->stage[good] == WANTED) return i;
    }
    return std::nullopt;
}

bool World::trade_reachable(std::size_t building, std::size_t other) {
    World& w = *this;
    const Building& b = w.buildings.at(building);
    const Building& c = w.buildings.at(other);
    const BuildingRule* rb = w.rules->building(b.race, b.kind);
    const BuildingRule* rc = w.rules->building(c.race, c.kind);
    // A type without rule counts as a market.
    const std::uint8_t kind_b = rb ? rb->trade_kind : MARKET;
    // Both buildings must be of one trade kind. If the other one has no rule, it is turned down
    // only when this one is a port.
    if (rc ? rc->trade_kind != kind_b : kind_b == PORT) return false;
    if (kind_b == PORT) {
        const auto from = w.berth_point(building, true);
        const auto to = w.berth_point(other, true);
        if (!from || !to) return false;
        const std::uint32_t sea = w.water_region(from->x, from->y);
        return sea != 0 && sea == w.water_region(to->x, to->y);
    }
    const auto from = work::door_cell(w, w.buildings[building]);
    const auto to = work::door_cell(w, w.buildings[other]);
    if (!from || !to) return false;
    // One region shared by both door cells is enough for a donkey to serve the pair.
    return !w.handover_regions(from->x, from->y).and_(w.handover_regions(to->x, to->y)).empty();
}

std::uint32_t World::lot_stock(std::size_t building, std::uint8_t good) const {
    const Building& b = buildings.at(building);
    if (!b.trade || good >= b.trade->stage.size() || b.trade->stage[good] != OFFERED) return 0;
    return sum_piles(b, PARCEL, good);
}

std::uint32_t World::units_in(std::size_t building, std::uint8_t good) const {
    // Counts the whole amount of a set-aside pile, not just the promised part: a pile of 8 with 5
    // promised counts as 8.
    return sum_piles(buildings.at(building), SET_ASIDE, good);
}

std::uint32_t World::lots_stock(std::size_t building) const {
    return sum_piles(buildings.at(building), PARCEL, std::nullopt);
}

// ---- the exchange's first part (trade step 3) ----

void World::trade_exchange(std::size_t building) {
    if (!buildings.at(building).trade) return;
    const std::uint8_t p = buildings[building].player;
    const std::uint16_t partners = p < players.size() ? players[p].partners : 0;
    const std::vector<std::uint8_t> offered = offers(building);
    if (!offered.empty()) {
        // Parcel top-up: every offered good's parcel stock and goods still to ship make 16.
        if (partners != 0) {
            for (const std::uint8_t g : offered) {
                Trade& t = *buildings[building].trade;
                const std::uint32_t s = lot_stock(building, g) + t.rest2[g];
                // With 5 in the parcel and 4 still to ship the sum is 9, so 7 are missing: amount2
                // becomes 7 and rest2 becomes 11, and 5 + 11 make 16. From 16 on nothing is added,
                // so repeated steps do not pile up orders.
                if (s > PARCEL_SIZE - 1u) continue;
                const auto missing = static_cast<std::uint8_t>(PARCEL_SIZE - s);
                t.amount2[g] = missing;
                t.rest2[g] = static_cast<std::uint8_t>(t.rest2[g] + missing);
            }
        }
        // Matching with the partners' buildings that want an offered good.
        const std::size_t slots = std::min<std::size_t>(players.size(), 256);
        bool matched = false;
        for (std::size_t q = 0; q < slots && !matched && p < PARTNER_SLOTS; ++q) {
            // Each player must have set the other as partner; a bit on one side is not enough.
            if (q >= PARTNER_SLOTS || q == p || !bit(partners, q) || !bit(players[q].partners, p)) continue;
            for (const std::uint8_t g : offered) {
                const auto c = demanding(static_cast<std::uint8_t>(q), g, is_port(building));
                if (!c || !trade_reachable(building, *c)) continue;
                const std::uint32_t ours = lot_stock(building, g);
                const std::vector<std::uint8_t> wanted_back = offers(*c);
                const bool match = std::any_of(wanted_back.begin(), wanted_back.end(), [&](std::uint8_t g2) {
                    const std::uint32_t theirs = lot_stock(*c, g2);
                    // The partner must hold at least as much as we do, and each side needs free
                    // trade piles to match its own parcel. With 16 ours and 20 theirs that means 2
                    // piles here and 3 there, since 8 * 2 = 16 is below 20.
                    return ours >= PARCEL_SIZE && theirs >= ours &&
                           ours <= PILE_SIZE * free_piles(buildings[building]) &&
                           theirs <= PILE_SIZE * free_piles(buildings[*c]);
                });
                if (!match) continue;
                Trade& t = *buildings[building].trade;
                // An existing link stays, so the transport below goes to the linked building even
                // if a different one was matched in this step.
                if (t.second == 0) t.second = buildings[*c].id;
                std::uint32_t rest2 = 0;
                for (const std::uint8_t r : t.rest2)
                    rest2 += r;
                const std::uint32_t second = t.second;
                const auto partner = building_index(second);
                // second_running keeps a second transport from being called while one is under
                // way. The result of the request is not used; after a refusal, a later step that
                // matches asks again.
                if (rest2 > 0 && !second_running(building) && partner) {
                    if (is_port(building) && is_port(*partner))
                        request_vehicle(building, second, true, 1);
                    else
                        request_donkey(building, second, 1);
                }
                Trade& other = *buildings[*c].trade;
                if (other.second == 0) other.second = buildings[building].id;
                matched = true;
                break;
            }
        }
    }
    // Parcel piles for the goods still to collect.
    Building& b = buildings[building];
    Trade& t = *b.trade;
    for (std::size_t g = 0; g < t.amount2.size() && g <= 0xFF; ++g) {
        if (t.amount2[g] == 0) continue;
        // Goods already reserved or wanted by parcel piles are taken off: amount2 16 with one pile
        // at reserved 2 and want 3 leaves 11, which claims two free piles with want 8 and 3.
        // Signed, because the rest can fall below 0.
        std::int32_t need = t.amount2[g];
        for (const Pile& pile : b.piles)
            if (trade_pile(pile, PARCEL) && pile.good == g) need -= pile.reserved + pile.want;
        const auto good = static_cast<std::uint8_t>(g);
        if (need < 1 || !has_supply(p, good)) continue;
        for (Pile& pile : b.piles) {
            if (need < 1) break;
            if (!empty_free(pile)) continue;
            pile.good = good;
            pile.state = PARCEL;
            pile.want = static_cast<std::uint8_t>(std::min<std::int32_t>(need, PILE_SIZE));
            need -= pile.want;
        }
    }
}

// ---- loading an exchange ----

std::uint8_t World::second_load(std::size_t building, std::size_t pile, std::size_t target,
                                std::uint8_t phase, bool same) const {
    const Building& b = buildings.at(building);
    if (pile >= b.piles.size() || !b.trade) return 0;
    const Pile& p = b.piles[pile];
    const Trade& t = *b.trade;
    if (!trade_pile(p, phase == 1 ? PARCEL : SET_ASIDE) || p.amount == 0) return 0;
    const std::uint8_t g = p.good;
    if (g >= t.rest2.size() || t.rest2[g] == 0 || t.stage[g] != OFFERED) return 0;
    if (room_for(target, g) == 0) return 0;
    if (!demanding(buildings.at(target).player, g, is_port(building))) return 0;
    // A good is started only with at least 16 of it in parcel piles or in set-aside piles. Once a
    // transport carries it, same lets loading go on after the stock has dropped below that.
    if (lot_stock(building, g) < PARCEL_SIZE && !same && units_in(building, g) < PARCEL_SIZE) return 0;
    // On the way out the partner's whole parcel stock is a limit too, so that goods can come back
    // in return: 5 there, rest2 16 and a pile of 8 give 5.
    if (phase == 1)
        return static_cast<std::uint8_t>(std::min<std::uint32_t>({lots_stock(target), t.rest2[g], p.amount}));
    return std::min({t.rest2[g], p.amount, p.aside});
}

void World::second_loaded(std::size_t building, std::size_t pile, std::size_t target, std::uint8_t phase,
                          std::uint8_t k) {
    // Without this exit a call with 0 would turn a set-aside pile that holds goods back into a
    // parcel and drop its promise.
    if (k == 0) return;
    Building& b = buildings.at(building);
    Pile& p = b.piles.at(pile);
    p.amount = static_cast<std::uint8_t>(p.amount - std::min(p.amount, k));
    if (p.state == SET_ASIDE) {
        p.aside = static_cast<std::uint8_t>(p.aside - std::min(p.aside, k));
        // Goods beyond the promise rejoin the parcel: a pile of 8 with 5 promised keeps 3 as
        // PARCEL after 5 are loaded.
        if (p.amount > 0) {
            p.state = PARCEL;
            p.aside = 0;
        }
    }
    if (b.trade && p.good < b.trade->rest2.size()) {
        std::uint8_t& rest2 = b.trade->rest2[p.good];
        rest2 = static_cast<std::uint8_t>(rest2 - std::min(rest2, k));
    }
    if (phase == 1) {
        // The partner's parcel is promised to the return leg.
        Building& c = buildings.at(target);
        // A pile changes state as a whole, while aside notes the promised part. For k 8 and
        // parcels of 6 and 8, the first gets aside 6 and the second aside 2. Both leave the stock
        // that lots_stock counts, so they are not promised twice.
        std::uint8_t left = k;
        for (Pile& q : c.piles) {
            if (left == 0) break;
            if (!trade_pile(q, PARCEL) || q.amount == 0) continue;
            q.state = SET_ASIDE;
            q.aside = std::min(q.amount, left);
            left = static_cast<std::uint8_t>(left - q.aside);
        }
        keep_piles(c, k);
    }
    keep_piles(buildings[building], k);
}

bool World::exchange_done(std::size_t building, std::size_t target, std::uint8_t phase,
                          std::span<const Slot> slots) const {
    if (std::all_of(slots.begin(), slots.end(), [](const Slot& s) { return s.second >= PILE_SIZE; }))
        return true;
    // A trial run that changes nothing: it puts the loading loop's question to second_load for
    // each pile some slot could take, and one pile that still gives goods is enough to keep the
    // transport here.
    for (std::size_t n = 0; n < buildings.at(building).piles.size(); ++n) {
        const std::uint8_t g = buildings[building].piles[n].good;
        const bool takes = std::any_of(slots.begin(), slots.end(), [&](const Slot& s) {
            return s.second == 0 || (s.first == g && s.second < PILE_SIZE);
        });
        if (!takes) continue;
        const bool same = std::any_of(slots.begin(), slots.end(),
                                      [&](const Slot& s) { return s.second > 0 && s.first == g; });
        if (second_load(building, n, target, phase, same) > 0) return false;
    }
    return true;
}

bool World::second_done(std::size_t building, std::size_t target, std::uint8_t phase,
                        const std::array<Slot, 2>& baskets) const {
    return exchange_done(building, target, phase, baskets);
}

// ---- the link and its release ----

bool World::second_running(std::size_t building) const {
    // Transports on their way home do not count, so a new one may be called before they arrive.
    const std::uint32_t id = buildings.at(building).id;
    for (const Vesker& v : veskers)
        if (const auto* h = std::get_if<task::Haul>(&v.task))
            if (h->state != HOMEWARD && on_exchange(h->phase, h->source, h->target, id)) return true;
    return std::any_of(vehicles.begin(), vehicles.end(), [&](const Vehicle& v) {
        return v.state != 0 && v.state != HOMEWARD && on_exchange(v.phase, v.source, v.target, id);
    });
}

void World::release_second(std::size_t building) {
    if (!buildings.at(building).trade || buildings[building].trade->second == 0) return;
    buildings[building].trade->second = 0;
    const std::uint32_t id = buildings[building].id;
    // The transport's id leaves every trading building's slots and lists.
    const auto forget = [&](std::uint32_t transport) {
        for (Building& b : buildings) {
            if (!b.trade) continue;
            Trade& t = *b.trade;
            for (std::uint32_t* slot : {&t.loading, &t.unloading, &t.ship_berth[0], &t.ship_berth[1],
                                        &t.cart_berth[0], &t.cart_berth[1]})
                if (*slot == transport) *slot = 0;
            std::erase_if(t.transports, [&](const auto& e) { return std::get<0>(e) == transport; });
        }
    };
    for (std::size_t i = 0; i < veskers.size(); ++i) {
        const auto* h = std::get_if<task::Haul>(&veskers[i].task);
        if (!h || h->state == HOMEWARD || !on_exchange(h->phase, h->source, h->target, id)) continue;
        forget(veskers[i].id);
        haul_home(i);
    }
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        const Vehicle& v = vehicles[i];
        // This test has to come before vehicle_home, which clears the phase, source and target it
        // reads.
        if (v.state == 0 || v.state == HOMEWARD || !on_exchange(v.phase, v.source, v.target, id)) continue;
        forget(v.id);
        vehicle_home(i);
    }
    Building& b = buildings[building];
    Trade& t = *b.trade;
    for (Pile& p : b.piles) {
        if (!p.trade || (p.state != PARCEL && p.state != SET_ASIDE && p.state != KEPT)) continue;
        // keep_piles claims a pile without setting its good, so the good number of a KEPT pile
        // must not reset a stage.
        if (p.state != KEPT && p.good < t.stage.size()) {
            t.stage[p.good] = NO_EXCHANGE;
            t.amount2[p.good] = 0;
            t.rest2[p.good] = 0;
        }
        p.want = 0;
        p.aside = 0;
        p.state = p.amount > 0 ? OUTGOING : FREE;
    }
}

void World::check_trade_link(std::size_t building) {
    if (!buildings.at(building).trade) return;
    const std::uint32_t second = buildings[building].trade->second;
    if (second == 0) return;
    const auto c = building_index(second);
    bool keeps = c && is_trading(second);
    if (keeps) {
        const std::vector<std::uint8_t> offered = offers(building);
        const std::uint8_t partner = buildings[*c].player;
        const bool port = is_port(building);
        // Demand from any fitting building of the partner's player keeps the link, but the linked
        // building itself must be reachable. With nothing offered the test is false and the link
        // is released.
        keeps = std::any_of(offered.begin(), offered.end(),
                            [&](std::uint8_t g) { return demanding(partner, g, port).has_value(); }) &&
                trade_reachable(building, *c);
    }
    if (!keeps) release_second(building);
}

// ---- the commands ----

void World::cycle_trade_stage(std::uint32_t building_id, std::uint8_t good) {
    const auto b = building_index(building_id);
    if (!b) return;
    Trade* t = trade_mut(*b);
    if (!t || good >= t->stage.size()) return;
    std::uint8_t& stage = t->stage[good];
    // Each command moves the good one stage on, from none to wanted to offered and back to none.
    // The link is left alone here; check_trade_link drops it when no offered good is wanted any
    // more.
    stage = stage == NO_EXCHANGE ? WANTED : stage == WANTED ? OFFERED : NO_EXCHANGE;
    if (stage != NO_EXCHANGE) return;
    t->amount2[good] = 0;
    t->rest2[good] = 0;
    // The parcel collected so far goes back to the carriers.
    for (Pile& p : buildings[*b].piles) {
        // SET_ASIDE piles of the good are passed over and keep their promise.
        if (!trade_pile(p, PARCEL) || p.good != good) continue;
        p.want = 0;
        p.state = p.amount > 0 ? RECEIVED : FREE;
    }
}

void World::set_trade_partner(std::uint8_t player, std::uint8_t partner, bool on) {
    World& w = *this;
    if (partner >= PARTNER_SLOTS || partner == player || player >= w.players.size() ||
        partner >= w.players.size())
        return;
    std::uint16_t& mask = w.players[player].partners;
    const auto flag = static_cast<std::uint16_t>(1u << partner);
    mask = on ? static_cast<std::uint16_t>(mask | flag) : static_cast<std::uint16_t>(mask & ~flag);
    // Links are released here only when no partner is left. After removing one of several, the
    // trade step set for this tick works with the new mask.
    const bool alone = mask == 0;
    for (std::size_t i = 0; i < w.buildings.size(); ++i) {
        if (w.buildings[i].player != player || !w.buildings[i].trade) continue;
        if (alone) w.release_second(i);
        // The building's trade step runs in this very tick's trade pass.
        w.buildings[i].trade->next = w.tick;
    }
}

}  // namespace qx::sim
