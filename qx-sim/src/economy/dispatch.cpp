// Goods dispatch: every second tick, carriers are sent to the input piles that want goods, then surplus on
// output piles is carried to storage. The pass only chooses; `send_carrier` moves.

#include <algorithm>
#include <limits>
#include <tuple>
#include <vector>

#include "qx/sim/economy/carrier.hpp"
#include "qx/sim/economy/on_foot.hpp"
#include "qx/sim/economy/promises.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

void World::set_transport_order(std::uint8_t player, std::span<const std::uint8_t> goods) {
    if (player >= players.size()) return;
    std::vector<std::uint8_t>& table = players[player].transport_rank;
    table.clear();
    if (goods.empty()) return;
    table.assign(std::size_t{*std::max_element(goods.begin(), goods.end())} + 1, 255);
    for (std::size_t i = 0; i < goods.size(); ++i)
        table[goods[i]] = static_cast<std::uint8_t>(std::min<std::size_t>(i, 254));
}

void World::set_distribution(std::uint8_t player, std::uint8_t good,
                             std::span<const std::pair<std::uint8_t, std::uint8_t>> weights) {
    if (player >= players.size()) return;
    std::vector<Share>& shares = players[player].shares;
    std::erase_if(shares, [&](const Share& s) { return s.good == good; });
    for (const auto& [kind, weight] : weights)
        shares.push_back(Share{good, kind, weight, 0});
}

std::uint8_t World::transport_rank(std::uint8_t player, std::uint8_t good) const {
    if (player >= players.size()) return 0;
    const std::vector<std::uint8_t>& table = players[player].transport_rank;
    if (table.empty()) return 0;
    return good < table.size() ? table[good] : 255;
}

namespace {

// The first share of the good for the building kind that has a weight.
const Share* weighted_share(const Player& p, std::uint8_t good, std::uint8_t kind) {
    for (const Share& s : p.shares)
        if (s.good == good && s.kind == kind && s.weight != 0) return &s;
    return nullptr;
}

bool has_share_for(const Player& p, std::uint8_t good) {
    return std::any_of(p.shares.begin(), p.shares.end(), [&](const Share& s) { return s.good == good; });
}

// Dispatched so far relative to the weight; 32-bit, saturated before the multiplication would overflow.
std::uint32_t share_ratio(const Share& s) {
    const std::uint32_t scaled =
        s.sent >= 16777216u ? std::numeric_limits<std::uint32_t>::max() : s.sent * 256u;
    return scaled / s.weight;
}

bool holds(std::optional<std::uint8_t> good, std::uint8_t g) {
    return good && *good == g;
}

}  // namespace

void World::dispatch_inputs() {
    // The order of service: rank, share ratio, fill, building id, pile; then the table position, so that
    // equal keys keep table order. Packed into words for cheap comparisons.
    struct Candidate {
        std::uint64_t first;   // rank, ratio, fill
        std::uint64_t second;  // building id, pile
        std::uint32_t index;
        std::uint8_t player;
        std::uint8_t good;
        std::uint32_t building() const { return static_cast<std::uint32_t>(second >> 8); }
        std::uint8_t pile() const { return static_cast<std::uint8_t>(second); }
    };
    std::vector<Candidate> candidates;
    IdleTransporters idle;
    SupplyCache supplies;
    // Per player: 1 when it has no idle transporter, 2 when it has one. Units only leave idleness and
    // supplies only dwindle in the pass, so a pile of a player without one at its start, or of a good
    // without supply, is never served: it needs no place in the order.
    std::vector<std::uint8_t> carriers(players.size(), 0);
    supplies.gather_stacks(*this);
    for (std::size_t bi = 0; bi < buildings.size(); ++bi) {
        supplies.gather_building(*this, bi);
        const Building& b = buildings[bi];
        if (!b.done || b.stopped || b.retry_at > tick || b.player >= players.size()) continue;
        if (carriers[b.player] == 0) carriers[b.player] = idle.none(*this, b.player) ? 1 : 2;
        if (carriers[b.player] == 1) continue;
        const Player& owner = players[b.player];
        const auto ammo = economy::ammunition(*this, b.race);
        const bool idle_yard = economy::vehicle_yard(*this, b.race, b.kind) &&
                               std::all_of(b.orders.begin(), b.orders.end(), [](auto n) { return n == 0; }) &&
                               b.vehicle == 0;
        const bool worker_missing = employs_worker(b.race, b.kind) && (!b.worker || !b.staffed);
        for (std::size_t i = 0; i < b.piles.size() && i <= 0xFF; ++i) {
            const Pile& p = b.piles[i];
            if (idle_yard && !holds(ammo, p.good)) continue;
            const bool input = p.input && !p.storage && p.amount + p.reserved < 8 &&
                               (!worker_missing || holds(ammo, p.good));
            const bool trade = p.trade && (p.state == 1 || p.state == 3) && p.want > 0;
            if (!input && !trade) continue;
            std::uint32_t ratio = 0;
            if (has_share_for(owner, p.good)) {
                const Share* s = weighted_share(owner, p.good, b.kind);
                if (!s) continue;
                ratio = share_ratio(*s);
            }
            const std::uint32_t fill = std::uint32_t{p.amount} + p.reserved;
            candidates.push_back(
                {std::uint64_t{transport_rank(b.player, p.good)} << 56 | std::uint64_t{ratio} << 24 | fill,
                 std::uint64_t{b.id} << 8 | i, static_cast<std::uint32_t>(bi), b.player, p.good});
        }
    }
    supplies.close();
    std::erase_if(candidates, [&](const Candidate& c) { return !supplies.any(*this, c.player, c.good); });
    // Taken in order from a heap: the pass is over once no player has an idle transporter left, most
    // often long before the last candidate.
    const auto later = [](const Candidate& a, const Candidate& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second != b.second ? a.second > b.second : a.index > b.index;
    };
    std::make_heap(candidates.begin(), candidates.end(), later);
    std::size_t sending = static_cast<std::size_t>(std::count(carriers.begin(), carriers.end(), 2));
    const auto out_of_carriers = [&](std::uint8_t player) {
        if (!idle.none(*this, player)) return false;
        if (carriers[player] == 2) {
            carriers[player] = 1;
            --sending;
        }
        return true;
    };

    std::vector<std::uint32_t> served;
    while (!candidates.empty() && sending != 0) {
        std::pop_heap(candidates.begin(), candidates.end(), later);
        const Candidate c = candidates.back();
        candidates.pop_back();
        const std::uint32_t building_id = c.building();
        const std::size_t index = c.index;
        const std::uint8_t pile_index = c.pile();
        if (std::find(served.begin(), served.end(), building_id) != served.end()) continue;
        // A failed send earlier in this pass may have made the building wait.
        if (buildings[index].retry_at > tick) continue;
        const std::uint8_t player = buildings[index].player;
        // Without an idle transporter every send fails before it changes anything.
        if (out_of_carriers(player)) continue;
        const Pile& want = buildings[index].piles[pile_index];
        const std::uint8_t good = want.good;
        const auto supply = supplies.nearest(*this, player, good, want.cell.x, want.cell.y);
        if (!supply) continue;
        if (const auto* own = std::get_if<source::Pile>(&supply->first); own && own->building == building_id)
            continue;
        if (!sim::send_carrier(*this, &idle, player, supply->first, dest::Pile{building_id, pile_index},
                               good))
            continue;
        Pile& pile = buildings[index].piles[pile_index];
        if (std::uint8_t* promised = promised_deliveries(pile); promised && *promised < 0xFF) ++*promised;
        release_one(pile.want);
        for (Share& s : players[player].shares)
            if (s.good == good && s.kind == buildings[index].kind) {
                if (s.sent < std::numeric_limits<std::uint32_t>::max()) ++s.sent;
                break;
            }
        served.push_back(building_id);
        out_of_carriers(player);
    }
}

namespace {

// Whether some building of the player still wants the good, so a surplus of it stays for them.
bool in_demand(const World& w, std::uint8_t player, std::uint8_t good) {
    const Player& owner = w.players[player];
    const auto materials = economy::material_goods(w);
    const bool any_share = !owner.shares.empty();
    const bool good_shared = has_share_for(owner, good);
    for (const Building& b : w.buildings) {
        if (b.player != player || b.stopped) continue;
        if (!b.done) {
            if (!b.site) continue;
            const Site& s = *b.site;
            for (std::size_t i = 0; i < 3; ++i)
                if (materials[i] == good && s.needed[i] > s.delivered[i] + s.incoming[i]) return true;
            continue;
        }
        if (w.employs_worker(b.race, b.kind) && (!b.worker || !b.staffed)) continue;
        const bool wanted = std::any_of(b.piles.begin(), b.piles.end(), [&](const Pile& p) {
            return p.input && !p.storage && p.good == good && p.amount + p.reserved < 8;
        });
        if (wanted && (!any_share || !good_shared || weighted_share(owner, good, b.kind))) return true;
    }
    return false;
}

// The first pile of the building with goods to carry away.
std::optional<std::size_t> surplus_pile(const Building& b) {
    for (std::size_t i = 0; i < b.piles.size() && i <= 0xFF; ++i) {
        const Pile& p = b.piles[i];
        if (p.storage) continue;
        if (!p.input && (!p.trade || p.state == 2) && p.amount > p.reserved) return i;
        if (b.stopped && p.input && !p.trade && p.amount > p.incoming) return i;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::tuple<std::uint32_t, std::uint8_t, grid::Pos>> World::storage_place(std::uint8_t player,
                                                                                       std::uint8_t good,
                                                                                       grid::Pos from) const {
    struct Candidate {
        bool empty;
        std::uint32_t distance;
        std::uint32_t building;
        std::uint8_t pile;
        grid::Pos cell;
        auto key() const { return std::tuple{empty, distance, building, pile}; }
    };
    std::vector<Candidate> candidates;
    for (const Building& b : buildings) {
        if (b.player != player || !b.done) continue;
        if (good < 64 && (b.refused >> good & 1) != 0) continue;
        for (std::size_t i = 0; i < b.piles.size() && i <= 0xFF; ++i) {
            const Pile& p = b.piles[i];
            if (!p.storage) continue;
            const std::uint32_t fill = std::uint32_t{p.amount} + p.incoming;
            const bool empty = fill == 0 && p.reserved == 0;
            if (!empty && !(fill >= 1 && fill <= 7 && p.good == good)) continue;
            candidates.push_back(
                {empty, grid::distance(from, p.cell), b.id, static_cast<std::uint8_t>(i), p.cell});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key() < b.key(); });
    // A storage pile the carriers cannot walk to from the surplus, keeping to their land, is passed over:
    // sent there they would drop the good on the way.
    const reach::RegionSet here = handover_regions(from.x, from.y);
    for (const Candidate& c : candidates)
        if (!handover_regions(c.cell.x, c.cell.y).and_(here).empty() &&
            foot::errand_walkable(*this, player, from, c.cell))
            return std::tuple{c.building, c.pile, c.cell};
    return std::nullopt;
}

void World::dispatch_surplus() {
    struct Surplus {
        std::uint8_t rank;
        std::uint32_t building;
        std::uint8_t pile;
        std::uint8_t player;
        std::uint8_t good;
        grid::Pos cell;
    };
    std::vector<Surplus> surplus;
    for (const Building& b : buildings) {
        if (!b.done || b.retry_at > tick || b.player >= players.size()) continue;
        const auto i = surplus_pile(b);
        if (!i) continue;
        const Pile& p = b.piles[*i];
        surplus.push_back({transport_rank(b.player, p.good), b.id, static_cast<std::uint8_t>(*i), b.player,
                           p.good, p.cell});
    }
    std::stable_sort(surplus.begin(), surplus.end(), [](const Surplus& a, const Surplus& b) {
        return std::tie(a.rank, a.building) < std::tie(b.rank, b.building);
    });
    IdleTransporters idle;
    // Whether the player's buildings want the good, by player * 256 + good. Sends of surplus change only
    // output piles, piles of stopped buildings and storage, none of which makes a demand, so one answer
    // holds for the pass.
    std::vector<std::pair<std::uint16_t, bool>> demand;
    const auto wanted = [&](std::uint8_t player, std::uint8_t good) {
        const auto key = static_cast<std::uint16_t>(player << 8 | good);
        for (const auto& [k, answer] : demand)
            if (k == key) return answer;
        demand.emplace_back(key, in_demand(*this, player, good));
        return demand.back().second;
    };
    for (const Surplus& s : surplus) {
        if (idle.none(*this, s.player) || wanted(s.player, s.good)) continue;
        const auto place = storage_place(s.player, s.good, s.cell);
        if (!place) continue;
        const auto [to, index, cell] = *place;
        if (!sim::send_carrier(*this, &idle, s.player, source::Pile{s.building, s.pile},
                               dest::Pile{to, index}, s.good))
            continue;
        Pile& pile = building(to)->piles[index];
        pile.good = s.good;
        if (pile.incoming < 0xFF) ++pile.incoming;
    }
}

}  // namespace qx::sim
