// Markets and ports: the trade step of each trading building (row 7 of the tick), the trade piles, the
// donkeys that carry goods between a player's trading buildings, and the target and amount commands.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "qx/sim/world.hpp"
#include "transport/trade_states.hpp"
#include "economy/work_parts.hpp"

namespace qx::sim {

namespace {

using namespace trade_states;

using Baskets = std::array<std::pair<std::uint8_t, std::uint8_t>, 2>;

// A building that trades at tick 100 has its next step at tick 114. The three limits below work
// together: three outgoing piles of 8 collect at most 24 of one good at a time, and two baskets of
// 8 make a donkey's load 16.
constexpr std::uint64_t TRADE_INTERVAL = 14;
constexpr std::uint8_t PILE_FULL = 8;
constexpr std::uint32_t MAX_OUTGOING = 3;
constexpr std::uint8_t BASKET_FULL = 8;
// The `transports` entries name donkeys only.
constexpr std::uint8_t BY_DONKEY = 2;

// Goes by kind alone, so a building still under construction counts here. trade_mut relies on this
// to give such a building its trade record, while trading_building also asks for it to be
// finished.
bool trading_type(const World& w, const Building& b) {
    const BuildingRule* rule = w.rules->building(b.race, b.kind);
    return rule && (rule->trade_kind == MARKET || rule->trade_kind == PORT);
}

bool trading_building(const World& w, const Building& b) {
    return b.done && trading_type(w, b);
}

// The trade flag is tested first because state has a meaning for trade piles only; an ordinary
// pile whose state happens to hold the same number must not match.
bool is_pile(const Pile& p, std::uint8_t state) {
    return p.trade && p.state == state;
}

// The goods the per-good arrays cover; a saved record may bring arrays of unequal length.
std::size_t goods_of(const Trade& t) {
    return std::min({t.amount.size(), t.rest.size(), t.traded.size()});
}

// A good beyond the arrays counts as not traded, and rest_of gives 0 for it, so callers may pass
// the good of whatever pile they are looking at without a range check of their own.
bool traded(const Trade& t, std::uint8_t good) {
    return good < goods_of(t) && t.traded[good];
}

std::uint8_t rest_of(const Trade& t, std::uint8_t good) {
    return good < goods_of(t) ? t.rest[good] : 0;
}

std::uint32_t outgoing_piles(const Building& b, std::uint8_t good) {
    return static_cast<std::uint32_t>(std::count_if(b.piles.begin(), b.piles.end(), [&](const Pile& p) {
        return is_pile(p, OUTGOING) && p.good == good;
    }));
}

// Summed in 32 bits so that three byte counts cannot wrap. With 3 lying there, 2 reserved and 1
// wanted the fill is 6, which leaves room for 2 of the 8.
std::uint32_t fill_of(const Pile& p) {
    return std::uint32_t{p.amount} + p.reserved + p.want;
}

// Whether some of the player's goods of the kind lie where carriers may take them: an unpromised stack, or
// a pile that is neither an input pile nor a trade pile other than a received one of a finished building.
bool supply_exists(const World& w, std::uint8_t player, std::uint8_t good) {
    for (const Stack& s : w.stacks)
        if (s.owner == player && s.good == good && s.amount > s.reserved) return true;
    for (const Building& b : w.buildings) {
        if (b.player != player || !b.done) continue;
        for (const Pile& p : b.piles)
            if (!p.input && p.good == good && p.amount > p.reserved && (!p.trade || p.state == RECEIVED))
                return true;
    }
    return false;
}

// The basket that takes the good: the first when empty or holding the good below full, else the second.
std::optional<std::size_t> basket_for(const Baskets& baskets, std::uint8_t good) {
    // With baskets {good 5, 8} and {empty}, good 5 gets the second basket, so one good may fill
    // both. With {5, 8} and {7, 3} it gets none, and callers then leave the goods in their pile.
    for (std::size_t i = 0; i < baskets.size(); ++i) {
        const auto [g, count] = baskets[i];
        if (count == 0 || (g == good && count < BASKET_FULL)) return i;
    }
    return std::nullopt;
}

bool baskets_full(const Baskets& baskets) {
    return baskets[0].second >= BASKET_FULL && baskets[1].second >= BASKET_FULL;
}

bool baskets_empty(const Baskets& baskets) {
    return baskets[0].second == 0 && baskets[1].second == 0;
}

void remove_transport(Trade& t, std::uint32_t id) {
    std::erase_if(t.transports, [&](const auto& e) { return std::get<0>(e) == id; });
}

}  // namespace

// ---- the driver and the trade step ----

void World::tick_trade() {
    // The next time is set before the step runs, so a building that trade_tick turns away, such as
    // a stopped one, also waits out the interval. A building without a record gets one here and
    // trades at once; trade_mut cannot return null because trading_building has already checked
    // the kind.
    for (std::size_t b = 0; b < buildings.size(); ++b) {
        if (!trading_building(*this, buildings[b])) continue;
        if (buildings[b].trade && buildings[b].trade->next > tick) continue;
        trade_mut(b)->next = tick + TRADE_INTERVAL;
        trade_tick(b);
    }
}

// Creates the record on first use, so a player's command can set up trade before the building's
// first step. Null means the building is of a kind that does not trade; an index out of range
// throws.
Trade* World::trade_mut(std::size_t building) {
    Building& b = buildings.at(building);
    if (!trading_type(*this, b)) return nullptr;
    if (!b.trade) b.trade = Trade::make(TRADE_GOODS);
    return &*b.trade;
}

bool World::is_trading(std::uint32_t building_id) const {
    const Building* b = building(building_id);
    return b && trading_building(*this, *b);
}

bool World::is_port(std::size_t building) const {
    const Building& b = buildings.at(building);
    const BuildingRule* rule = rules->building(b.race, b.kind);
    return rule && rule->trade_kind == PORT;
}

namespace {

// Step 2: a target that is gone, unfinished, no longer trades or belongs to another player is dropped (goods
// between players go by exchange only).
void check_target(World& w, std::size_t building) {
    Building& b = w.buildings[building];
    Trade& t = *b.trade;
    if (t.dest == 0) return;
    const Building* target = w.building(t.dest);
    if (!target || !trading_building(w, *target) || target->player != b.player) t.dest = 0;
}

// Step 4: outgoing piles collect the goods still to be sent; true when the building is ready to send.
bool collect(World& w, std::size_t building) {
    bool ready = false;
    const std::uint8_t player = w.buildings[building].player;
    const std::size_t goods = goods_of(*w.buildings[building].trade);
    // The second bound keeps the cast to a byte from wrapping round to good 0 when the arrays are
    // longer than 256 entries.
    for (std::size_t gi = 0; gi < goods && gi <= 0xFF; ++gi) {
        const auto g = static_cast<std::uint8_t>(gi);
        Building& b = w.buildings[building];
        Trade& t = *b.trade;
        if (!t.traded[g]) continue;
        const std::uint8_t amount = t.amount[g];
        const bool endless = amount == ENDLESS;
        // The lambda is there for its early returns: they end the pile work for this good, yet the
        // check for readiness below still runs. Goods already collected are thus sent even when
        // nothing more is to be asked for.
        [&] {
            if (amount == 0) return;
            // Only goods on order, reserved or wanted, are taken off. Goods already delivered need
            // no deduction, since trade_arrived has lowered amount for them.
            std::int32_t need = amount;
            for (const Pile& p : b.piles)
                if (is_pile(p, OUTGOING) && p.good == g) need -= std::int32_t{p.reserved} + p.want;
            if (need < 1) return;
            std::int32_t left = amount;
            // Received goods of the kind are sent on before new ones are asked for.
            for (Pile& p : b.piles) {
                if (!is_pile(p, RECEIVED) || p.good != g || p.amount == 0 || p.reserved != 0) continue;
                // Say amount is 10 and one received pile holds 4, with nothing reserved or wanted.
                // The pile turns outgoing and need falls to 6; the loop below asks for 4 more in
                // it, leaving 2; a free pile then opens with a want of 2, if some supply exists.
                p.state = OUTGOING;
                // An endless order is not used up by what is found, so need stays high and further
                // received piles are turned over until three are outgoing.
                const std::int32_t took = endless ? 0 : p.amount;
                if (outgoing_piles(b, g) >= MAX_OUTGOING) return;
                need -= took;
                left -= took;
                if (left < 1) return;
            }
            for (Pile& p : b.piles) {
                if (!is_pile(p, OUTGOING) || p.good != g) continue;
                // The max with 0 matters for a pile already at or above 8: its spare room would be
                // zero or negative, and adding that would lower its want.
                const std::int32_t add = std::max(
                    0, std::min(std::int32_t{PILE_FULL} - static_cast<std::int32_t>(fill_of(p)), need));
                p.want = static_cast<std::uint8_t>(p.want + add);
                need -= add;
            }
            if (need < 1 || !supply_exists(w, player, g)) return;
            // At most three piles collect a good: counted before a pile opens, so that later steps do not
            // open a fourth.
            for (Pile& p : b.piles) {
                if (!is_pile(p, FREE) || p.amount != 0 || p.reserved != 0) continue;
                if (outgoing_piles(b, g) >= MAX_OUTGOING) return;
                p.good = g;
                p.state = OUTGOING;
                p.want = static_cast<std::uint8_t>(std::min<std::int32_t>(need, PILE_FULL));
                // For an endless order need is left as it is, so free piles go on opening until
                // the limit of three stops the loop.
                need -= endless ? 0 : p.want;
                if (need < 1) return;
            }
        }();
        // One good that can be sent is enough to make the building ready. The loop still runs on,
        // because the remaining goods need their piles opened and topped up in this same step.
        if (t.dest == 0 || ready) continue;
        const Building* target = w.building(t.dest);
        if (!target || target->stopped) continue;
        ready = std::any_of(b.piles.begin(), b.piles.end(), [&](const Pile& p) {
            return is_pile(p, OUTGOING) && p.good == g && (p.amount > 0 || p.reserved > 0 || p.want > 0);
        });
    }
    return ready;
}

// Step 5: a donkey, cart or ship is called for the goods ready to send.
void request_transport(World& w, std::size_t building) {
    const Building& b = w.buildings[building];
    const Trade& t = *b.trade;
    // One transport for the building's own trade is called at a time. A taken loading slot or
    // berth stops the call, and so does a donkey or vehicle of phase 0 that still serves this
    // building and is not on its way home.
    if (t.loading != 0 || t.ship_berth[0] != 0 || t.cart_berth[0] != 0) return;
    const std::uint32_t id = b.id;
    for (const Vesker& v : w.veskers)
        if (const auto* h = std::get_if<task::Haul>(&v.task);
            h && h->phase == 0 && h->source == id && h->state != HOMEWARD)
            return;
    for (const Vehicle& v : w.vehicles)
        if (v.source == id && v.phase == 0 && v.state != 0 && v.state != HOMEWARD) return;
    std::uint32_t sum = 0;
    for (std::size_t g = 0; g < goods_of(t); ++g)
        if (t.traded[g]) sum += t.rest[g];
    const std::uint32_t dest = t.dest;
    const auto target = w.building_index(dest);
    if (sum == 0 || !target) return;
    // Between two ports a ship is asked for and nothing takes its place if none comes. Otherwise
    // the sum decides who is asked first: 16 fills a donkey's two baskets, so 16 goods try a
    // donkey and then a cart, and 17 try a cart and then a donkey.
    if (w.is_port(building) && w.is_port(*target)) {
        w.request_vehicle(building, dest, true, 0);
    } else if (sum > 16) {
        if (!w.request_vehicle(building, dest, false, 0)) w.request_donkey(building, dest, 0);
    } else if (!w.request_donkey(building, dest, 0)) {
        w.request_vehicle(building, dest, false, 0);
    }
}

// The donkey registered in the slot, when it is still there for it; a slot whose donkey is gone or has
// left that errand is freed, else it would hold the door shut for good.
std::optional<std::size_t> slot_donkey(World& w, std::uint32_t& slot, std::uint8_t state,
                                       std::uint32_t building_id) {
    if (slot == 0) return std::nullopt;
    const auto v = w.vesker_index(slot);
    const auto* h = v ? std::get_if<task::Haul>(&w.veskers[*v].task) : nullptr;
    // A donkey belongs to its source while it loads and to its target while it unloads, so the
    // state decides which end of the errand must name this building.
    const bool here = h && h->state == state && (state == LOADING ? h->source : h->target) == building_id;
    if (!here) {
        slot = 0;
        return std::nullopt;
    }
    return v;
}

// Step 6, own trade: goods of the outgoing piles into the baskets, as far as the target has room.
void load_own(World& w, std::size_t building, std::size_t target, Baskets& baskets) {
    for (Pile& p : w.buildings[building].piles) {
        Trade& t = *w.buildings[building].trade;
        const std::uint8_t g = p.good;
        if (!is_pile(p, OUTGOING) || p.amount == 0 || rest_of(t, g) == 0 || !traded(t, g)) continue;
        if (w.room_for(target, g) == 0) continue;
        const auto basket = basket_for(baskets, g);
        if (!basket) continue;
        auto& [good, count] = baskets[*basket];
        // With rest 5, 8 goods in the pile and 2 in the basket, take is min(5, 8, 6) = 5. The
        // basket then holds 7, the pile 3 and rest is 0, which makes the next pile of this good be
        // passed over.
        const auto take = std::min({t.rest[g], p.amount, static_cast<std::uint8_t>(BASKET_FULL - count)});
        good = g;
        count = static_cast<std::uint8_t>(count + take);
        p.amount = static_cast<std::uint8_t>(p.amount - take);
        // An endless rest is a marker and not a count; subtracting from it would turn it into an
        // ordinary number that runs out.
        if (t.rest[g] != ENDLESS) t.rest[g] = static_cast<std::uint8_t>(t.rest[g] - take);
    }
}

// Step 6, exchange: the parcel goods the partner's side can take.
void load_exchange(World& w, std::size_t building, std::size_t target, std::uint8_t phase, Baskets& baskets) {
    for (std::size_t n = 0; n < w.buildings[building].piles.size(); ++n) {
        const std::uint8_t g = w.buildings[building].piles[n].good;
        const bool same = std::any_of(baskets.begin(), baskets.end(),
                                      [&](const auto& k) { return k.second > 0 && k.first == g; });
        const std::uint8_t r = w.second_load(building, n, target, phase, same);
        if (r == 0) continue;
        const auto basket = basket_for(baskets, g);
        if (!basket) continue;
        auto& [good, count] = baskets[*basket];
        // The basket may hold less than second_load offers: with 6 in it and 5 offered, 2 go in.
        // second_loaded must therefore be told put and not r, or goods still in the pile would be
        // booked as loaded.
        const auto put = std::min<std::uint8_t>(static_cast<std::uint8_t>(BASKET_FULL - count), r);
        good = g;
        count = static_cast<std::uint8_t>(count + put);
        w.second_loaded(building, n, target, phase, put);
    }
}

// Step 6: the donkey at the loading slot takes goods for its target.
void load_donkey(World& w, std::size_t building) {
    const auto v = slot_donkey(w, w.buildings[building].trade->loading, LOADING, w.buildings[building].id);
    if (!v) return;
    // Loading works on a copy of the errand, and the baskets are written back at the end. Leaving
    // out that last step would lose goods already taken from the piles.
    task::Haul haul = std::get<task::Haul>(w.veskers[*v].task);
    const auto target = w.building_index(haul.target);
    if (!target) return;
    if (haul.phase == 0)
        load_own(w, building, *target, haul.baskets);
    else
        load_exchange(w, building, *target, haul.phase, haul.baskets);
    std::get<task::Haul>(w.veskers[*v].task).baskets = haul.baskets;
}

// Step 7: the loaded donkey leaves for its target's door, or home when it cannot go there.
void depart(World& w, std::size_t building) {
    Trade& t = *w.buildings[building].trade;
    if (t.loading == 0) return;
    const auto v = w.vesker_index(t.loading);
    // A donkey that no longer exists needs no handling here: slot_donkey has freed its slot in
    // load_donkey, which runs just before in the step.
    if (!v) return;
    const auto* h = std::get_if<task::Haul>(&w.veskers[*v].task);
    if (!h || h->state != LOADING || !w.ready_to_leave(building, *h)) return;
    // The slot is freed before the walk is tried, so it is open for the next donkey whether this
    // one reaches the road or is sent home. An empty donkey goes home too, as does one whose
    // target has no door.
    t.loading = 0;
    const task::Haul haul = *h;
    const auto target = w.building_index(haul.target);
    const auto door = target ? work::door_cell(w, w.buildings[*target]) : std::nullopt;
    if (door && !baskets_empty(haul.baskets)) {
        std::get<task::Haul>(w.veskers[*v].task).state = TO_TARGET;
        if (w.move_onto(*v, door->x, door->y)) {
            if (Trade* to = w.buildings[*target].trade ? &*w.buildings[*target].trade : nullptr)
                to->transports.emplace_back(w.veskers[*v].id, BY_DONKEY, haul.phase != 0 ? 1 : 0);
            return;
        }
    }
    w.haul_home(*v);
}

// Step 10: the donkey at the unloading slot puts its goods into the trade piles.
void unload_donkey(World& w, std::size_t building) {
    const std::uint32_t id = w.buildings[building].id;
    const auto v = slot_donkey(w, w.buildings[building].trade->unloading, UNLOADING, id);
    if (!v) return;
    task::Haul haul = std::get<task::Haul>(w.veskers[*v].task);
    for (auto& [good, count] : haul.baskets) {
        if (count == 0) continue;
        // What the piles do not take stays in the basket. While there is room here, or the good is
        // traded here and its piles can empty again, the donkey keeps the slot and tries again at
        // the next step.
        count = static_cast<std::uint8_t>(count - w.put_into_piles(building, good, count));
        if (count == 0 || w.room_for(building, good) != 0 || traded(*w.buildings[building].trade, good))
            continue;
        // Goods that fit nowhere here go onto the ground by the door.
        const Building& b = w.buildings[building];
        const grid::Pos near = work::door_cell(w, b).value_or(b.pos);
        w.add_stack(good, std::min(count, BASKET_FULL), w.approach(near.x, near.y).value_or(near), b.player);
        good = 0;
        count = 0;
    }
    std::get<task::Haul>(w.veskers[*v].task).baskets = haul.baskets;
    if (!baskets_empty(haul.baskets)) return;
    Trade& t = *w.buildings[building].trade;
    t.unloading = 0;
    if (haul.phase == 1 && w.is_trading(haul.source)) {
        // The return leg of an exchange: loaded here with the partner's goods.
        auto& h = std::get<task::Haul>(w.veskers[*v].task);
        // After the swap this building is the source, so arrive_haul will put the donkey into the
        // loading slot here. Phase 2 marks the way back: only phase 1 turns round above, so the
        // donkey goes home after its next unloading.
        h.state = TO_SOURCE;
        h.phase = 2;
        std::swap(h.source, h.target);
        h.baskets = {};
        t.transports.emplace_back(w.veskers[*v].id, BY_DONKEY, 1);
        return;
    }
    w.haul_home(*v);
}

// Step 11: piles whose errand is over become received or free again.
void clean_piles(World& w, std::size_t building) {
    // Whether an exchange transport runs scans every unit and vehicle: asked once, and only for an empty kept
    // pile, the one case that depends on it.
    std::optional<bool> running;
    const auto exchange_running = [&] {
        if (!running) running = w.second_running(building);
        return *running;
    };
    Building& b = w.buildings[building];
    const Trade& t = *b.trade;
    for (Pile& p : b.piles) {
        if (!p.trade) continue;
        switch (p.state) {
            case FREE:
                if (p.amount > 0) p.state = RECEIVED;
                break;
            case OUTGOING:
                // An outgoing pile stays so while goods of its kind remain to be loaded. Once rest
                // is 0 its want is dropped, but with goods still reserved it keeps its state until
                // a later step finds none.
                if (rest_of(t, p.good) != 0) break;
                p.want = 0;
                if (p.reserved == 0) p.state = p.amount > 0 ? RECEIVED : FREE;
                break;
            case RECEIVED:
                if (p.amount == 0 && p.reserved == 0) p.state = FREE;
                break;
            case PARCEL:
            case SET_ASIDE:
                if (p.amount == 0 && p.reserved == 0 && p.want == 0) {
                    p.state = FREE;
                    p.aside = 0;
                }
                break;
            case KEPT:
                // exchange_running comes last so that the scan is skipped for piles that are not
                // empty. While an exchange transport runs, the empty pile stays kept.
                if (p.amount == 0 && p.reserved == 0 && !exchange_running()) p.state = FREE;
                break;
            default:
                break;
        }
    }
}

}  // namespace

// Full baskets settle it for both sorts of trade. Otherwise an own-trade donkey waits while more
// goods may come, and an exchange donkey waits for second_done; one whose target has vanished may
// leave at once, and depart then sends it home.
bool World::ready_to_leave(std::size_t building, const task::Haul& haul) {
    if (baskets_full(haul.baskets)) return true;
    if (haul.phase == 0) return nothing_pending(building, haul.baskets);
    const auto target = building_index(haul.target);
    return !target || second_done(building, *target, haul.phase, haul.baskets);
}

// The order matters. The target is checked before goods are collected for it, loading comes before
// departure so that a donkey filled now leaves now, and the piles are cleaned last so that those
// emptied or filled in this step get their new state at once. A port does nothing without its
// worker.
void World::trade_tick(std::size_t building) {
    {
        const Building& b = buildings.at(building);
        if (b.stopped || !b.trade) return;
        if (is_port(building) && (!b.staffed || !b.worker)) return;
    }
    check_target(*this, building);
    trade_exchange(building);
    if (collect(*this, building)) request_transport(*this, building);
    load_donkey(*this, building);
    depart(*this, building);
    check_trade_link(building);
    serve_berths(building);
    unload_donkey(*this, building);
    clean_piles(*this, building);
}

// ---- trade piles ----

std::uint32_t World::room_for(std::size_t building, std::uint8_t good) const {
    // Free and kept piles count as a whole pile of 8 when empty, whatever good they last held;
    // other trade piles count if they hold this good. A received pile with 5 lying and 1 reserved
    // gives 2, and an empty free pile beside it brings the room to 10.
    std::uint32_t room = 0;
    for (const Pile& p : buildings.at(building).piles) {
        if (!p.trade) continue;
        if (p.state == FREE || p.state == KEPT)
            room += p.amount == 0 && p.reserved == 0 ? PILE_FULL : 0;
        else if (p.good == good)
            room += PILE_FULL - std::min<std::uint32_t>(fill_of(p), PILE_FULL);
    }
    return room;
}

// Returns how many were placed. Piles that already hold the good are topped up before an empty one
// is opened, which keeps free piles for other goods: of 10 goods, 3 go to a received pile with a
// fill of 5 and 7 to a free pile, which becomes received.
std::uint8_t World::put_into_piles(std::size_t building, std::uint8_t good, std::uint8_t n) {
    std::uint8_t left = n;
    auto& piles = buildings.at(building).piles;
    for (Pile& p : piles) {
        if (left == 0) break;
        // The test against 7 also guards the subtraction below, which is unsigned and would wrap
        // for a pile filled beyond 8.
        if (!(is_pile(p, OUTGOING) || is_pile(p, RECEIVED)) || p.good != good || fill_of(p) > 7) continue;
        const auto add = std::min<std::uint8_t>(left, static_cast<std::uint8_t>(PILE_FULL - fill_of(p)));
        p.amount = static_cast<std::uint8_t>(p.amount + add);
        left = static_cast<std::uint8_t>(left - add);
    }
    for (Pile& p : piles) {
        if (left == 0) break;
        if (!(is_pile(p, FREE) || is_pile(p, KEPT)) || p.amount != 0 || p.reserved != 0 || p.want > 7)
            continue;
        const auto add = std::min<std::uint8_t>(left, static_cast<std::uint8_t>(PILE_FULL - p.want));
        p.good = good;
        p.state = RECEIVED;
        p.amount = add;
        left = static_cast<std::uint8_t>(left - add);
    }
    return static_cast<std::uint8_t>(n - left);
}

// Tells a waiting donkey that nothing more is coming for it. Goods that fit neither basket or find
// no room at the target are passed over, since waiting could not get them aboard.
bool World::nothing_pending(std::size_t building, const Baskets& baskets) {
    const Building& b = buildings.at(building);
    if (!b.trade || b.piles.empty()) return true;
    const auto dest = building_index(b.trade->dest);
    if (!dest) return true;
    std::uint32_t pending = 0;
    for (const Pile& p : b.piles) {
        const std::uint8_t g = p.good;
        if (!is_pile(p, OUTGOING) || !traded(*b.trade, g) || rest_of(*b.trade, g) == 0) continue;
        if (!basket_for(baskets, g) || room_for(*dest, g) == 0) continue;
        pending += std::uint32_t{p.amount} + p.reserved;
        // Wanted goods count only while supply for them exists; otherwise the donkey would hold
        // the loading slot for goods that no carrier can fetch.
        if (p.want > 0 && supply_exists(*this, b.player, g)) pending += p.want;
    }
    return pending == 0;
}

bool World::has_supply(std::uint8_t player, std::uint8_t good) const {
    const World& w = *this;
    return supply_exists(w, player, good);
}

// Books one delivered good. Parcel piles belong to an exchange and count down amount2; other piles
// count down the own trade's amount, where 0 and endless stay as they are. rest is left alone
// because it falls when goods are loaded.
void World::trade_arrived(std::uint32_t building_id, std::uint8_t pile, std::uint8_t good) {
    Building* b = building(building_id);
    if (!b || !b->trade || pile >= b->piles.size()) return;
    Trade& t = *b->trade;
    if (is_pile(b->piles[pile], PARCEL)) {
        if (good < t.amount2.size() && t.amount2[good] > 0) --t.amount2[good];
    } else if (good < goods_of(t) && t.traded[good] && t.amount[good] != 0 && t.amount[good] != ENDLESS) {
        --t.amount[good];
    }
}

// ---- donkeys ----

bool World::request_donkey(std::size_t building, std::uint32_t target_id, std::uint8_t phase) {
    const Building& b = buildings.at(building);
    const auto door = work::door_cell(*this, b);
    if (!door) return false;
    const std::uint8_t kind = rules->donkey_kind;
    std::optional<std::size_t> donkey;
    for (std::size_t i = 0; i < veskers.size(); ++i) {
        const Vesker& v = veskers[i];
        // A donkey already standing at the door with no path left is preferred, since it needs no
        // walk; the nearest idle one is looked for only when there is none.
        if (v.player == b.player && v.kind == kind && v.task.is<task::Idle>() && v.path.empty() &&
            v.pos == *door) {
            donkey = i;
            break;
        }
    }
    if (!donkey)
        donkey = nearest_idle_in(b.player, kind, door->x, door->y, handover_regions(door->x, door->y));
    if (!donkey) return false;
    const grid::Pos from = veskers[*donkey].pos;
    // The walk is tried before the task is set, so on failure the donkey has not been given an
    // errand or a home and the caller can ask for a vehicle instead.
    if (from != *door && !move_onto(*donkey, door->x, door->y)) return false;
    Vesker& v = veskers[*donkey];
    v.home = from;
    v.task =
        task::Haul{.state = TO_SOURCE, .source = b.id, .target = target_id, .baskets = {}, .phase = phase};
    if (Building& at = buildings[building]; at.trade)
        at.trade->transports.emplace_back(v.id, BY_DONKEY, phase);
    return true;
}

void World::haul_home(std::size_t vesker) {
    // The baskets must be dropped first, because the new task below replaces the old one together
    // with its baskets.
    drop_baskets(vesker);
    Vesker& v = veskers.at(vesker);
    v.task = task::Haul{.state = HOMEWARD};
    // A donkey without a home, already at it or unable to walk there becomes idle on the spot, so
    // it can be called again instead of staying homeward for good.
    if (v.home && *v.home != v.pos && move_vesker(vesker, v.home->x, v.home->y)) return;
    Vesker& after = veskers.at(vesker);
    after.task = task::Idle{};
    after.home.reset();
}

void World::arrive_haul(std::size_t vesker) {
    const task::Haul haul = std::get<task::Haul>(veskers.at(vesker).task);
    const std::uint32_t id = veskers[vesker].id;
    switch (haul.state) {
        case TO_TARGET:
        case TO_SOURCE: {
            const bool to_target = haul.state == TO_TARGET;
            const auto b = building_index(to_target ? haul.target : haul.source);
            if (!b || !trading_building(*this, buildings[*b]) || !buildings[*b].trade) {
                haul_home(vesker);
                return;
            }
            Trade& t = *buildings[*b].trade;
            // The entry lists a transport on its way to this building, so it goes on arrival, even
            // when the donkey then has to wait. A waiting donkey keeps its state, and a later
            // arrival call tries the slot again.
            remove_transport(t, id);
            std::uint32_t& slot = to_target ? t.unloading : t.loading;
            // A second donkey waits at the door until the slot is free.
            if (slot != 0 && slot != id) return;
            slot = id;
            std::get<task::Haul>(veskers[vesker].task).state = to_target ? UNLOADING : LOADING;
            return;
        }
        case UNLOADING:
        case LOADING: {
            const bool at_target = haul.state == UNLOADING;
            const Building* b = building(at_target ? haul.target : haul.source);
            // The slot and the donkey must name each other. A donkey whose slot was given up, or
            // whose building is gone, is sent home here.
            const bool held = b && b->trade && (at_target ? b->trade->unloading : b->trade->loading) == id;
            if (!held) haul_home(vesker);
            return;
        }
        case PULLING:
            return;
        case TO_CART:
            arrive_cart(vesker);
            return;
        default: {
            Vesker& v = veskers[vesker];
            v.task = task::Idle{};
            v.home.reset();
            return;
        }
    }
}

// ---- the commands ----

void World::set_trade_target(std::uint32_t building_id, std::uint32_t target_id) {
    const auto b = building_index(building_id);
    if (!b) return;
    std::uint32_t target = target_id;
    if (target == building_id) target = 0;
    // Target 0 means none. A building that names itself, or a target that is gone, unfinished, not
    // trading or another player's, clears the target and is no error.
    if (const Building* to = building(target);
        !to || !trading_building(*this, *to) || to->player != buildings[*b].player)
        target = 0;
    Trade* t = trade_mut(*b);
    if (!t) return;
    t->dest = target;
    for (const auto& entry : t->transports) {
        Vesker* v = vesker(std::get<0>(entry));
        auto* h = v ? std::get_if<task::Haul>(&v->task) : nullptr;
        // The list also holds donkeys bringing goods here from elsewhere and those of an exchange.
        // The phase and source tests leave their targets alone and redirect those called for this
        // building's own trade.
        if (h && h->phase == 0 && h->source == building_id) h->target = target;
    }
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        Vehicle& v = vehicles[i];
        if (v.source != building_id || v.phase != 0 || v.state == 0 || v.state == 3 || v.state == HOMEWARD)
            continue;
        v.target = target;
        if (v.state == 1) head_for_target(i);
    }
}

void World::change_trade_amount(std::uint32_t building_id, std::uint8_t good, std::int8_t change) {
    const auto b = building_index(building_id);
    if (!b) return;
    Trade* t = trade_mut(*b);
    if (!t || good >= goods_of(*t)) return;
    // A change of 0 clears the value and a change of ENDLESS makes it endless; anything else is
    // added in int and clamped, so 3 with a change of -5 gives 0 and does not wrap.
    const auto apply = [&](std::uint8_t& value) {
        if (change == 0)
            value = 0;
        else if (change == ENDLESS)
            value = ENDLESS;
        else
            value = static_cast<std::uint8_t>(std::clamp(int{value} + change, 0, int{ENDLESS}));
    };
    apply(t->amount[good]);
    // Both counts get the same change because they may differ by what is already collected: with
    // amount 2 and rest 6, a change of 3 gives 5 and 9, and the 4 goods in the piles are still
    // sent.
    apply(t->rest[good]);
    t->traded[good] = t->amount[good] != 0;
    if (t->amount[good] != 0) return;
    // With the order cleared, its outgoing piles stop asking for goods at once. Those with goods
    // become received, from where collect can take them up again if the good is ordered later.
    for (Pile& p : buildings[*b].piles) {
        if (!is_pile(p, OUTGOING) || p.good != good) continue;
        p.want = 0;
        p.state = p.amount > 0 ? RECEIVED : FREE;
    }
}

}  // namespace qx::sim
