// The computer players' economy turn: builders, diggers and carriers, tool orders, exhausted stonecutters,
// and the choice of the next building; with the stock and land queries it reads.

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "ai/ai_parts.hpp"
#include "ai/land_scan.hpp"
#include "qx/sim/economy/on_foot.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// A failed kind is not chosen again for this long.
constexpr std::uint64_t WAIT_TICKS = 672;
constexpr std::int32_t STONE_RADIUS = 12;
constexpr std::uint32_t MOST_TOOL_ORDER = 5;
constexpr std::uint32_t MOST_CARRIERS_DROPPED = 4;
constexpr std::uint8_t ORE_AMOUNT = 4;
constexpr std::size_t MOST_GIVEN_UP = AiPlayer::MOST_GIVEN_UP;
// How far down the builders' supply chain the turn looks (boards, logs, trees).
constexpr int CHAIN_LINKS = 4;

std::int32_t to_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Per building kind: the player's buildings, finished or not, and those unfinished.
struct KindCounts {
    std::array<std::uint32_t, 256> all{};
    std::array<std::uint32_t, 256> unfinished{};
    std::uint32_t total = 0;
    std::uint32_t sites = 0;
    std::uint32_t forts = 0;
    std::uint32_t fort_sites = 0;
};

KindCounts count_kinds(const World& w, std::uint8_t player) {
    KindCounts c;
    for (const Building& b : w.buildings) {
        if (b.player != player) continue;
        ++c.total;
        ++c.all[b.kind];
        if (!b.done) {
            ++c.sites;
            ++c.unfinished[b.kind];
        }
        if (w.ai_fort_kind(b.race, b.kind)) {
            ++c.forts;
            if (!b.done) ++c.fort_sites;
        }
    }
    return c;
}

bool is_waiting(const AiPlayer& a, std::uint8_t kind) {
    return std::any_of(a.waiting.begin(), a.waiting.end(), [&](const auto& e) { return e.first == kind; });
}

// The player's idle, visible units without a profession.
std::uint32_t free_units(const World& w, std::uint8_t player) {
    const std::uint8_t jobless = w.rules->free_kind;
    return static_cast<std::uint32_t>(std::count_if(w.veskers.begin(), w.veskers.end(), [&](const Vesker& v) {
        return v.player == player && v.kind == jobless && v.visible && v.task.is<task::Idle>();
    }));
}

bool waits_for_worker(const World& w, const Building& b) {
    return b.done && !b.worker && w.employs_worker(b.race, b.kind);
}

// Whether a site still lacks some of material `slot`, counting what is on its way.
bool lacks(const Building& b, std::size_t slot) {
    return !b.done && b.site &&
           std::uint32_t{b.site->needed[slot]} >
               std::uint32_t{b.site->delivered[slot]} + b.site->incoming[slot];
}

// Where the player's carriers fetch goods for its sites, which stand on the land they reach from home
// (`ai::home_start`): they keep to the player's land and walk round what blocks it, so from a stack only on a
// piece of the land they reach from there (`foot::around`), and from a building's pile likewise unless the
// pile's cell lies off the land (as the carriers' own search for a supply has it). All of the land counts
// while no free cell of it lies near home's door.
class Fetchable {
  public:
    Fetchable(const World& w, std::uint8_t p) : w_(w), p_(p), home_(ai::home_start(w, p).pieces) {}

    bool stack(const Stack& s) const {
        if (!w_.grid.contains(s.pos.x, s.pos.y)) return false;
        return w_.territory[w_.grid.index(s.pos)] == p_ && reached(s.pos);
    }

    bool pile(const Pile& pile) const {
        if (!w_.grid.contains(pile.cell.x, pile.cell.y)) return true;
        return w_.territory[w_.grid.index(pile.cell)] != p_ || reached(pile.cell);
    }

  private:
    bool reached(grid::Pos cell) const { return home_.empty() || foot::around(w_, p_, cell).meets(home_); }

    const World& w_;
    std::uint8_t p_;
    foot::Pieces home_;
};

// The building kind the stock rules build for a good, when there is one.
std::optional<std::uint8_t> stock_producer(const World& w, std::uint8_t good) {
    for (const ai::StockRule& row : ai::STOCK_RULES)
        if (w.rules->good_kind(row.good) == good) return w.building_kind_named(row.building);
    return std::nullopt;
}

// The builders' supply chain. A kind the stock rules build makes its good only while it has what it works
// from: the goods of its input piles that the stock rules build as well (logs for a sawmill), and the crops
// its workers gather without planting them (trees for a woodcutter), which another kind plants (the
// forester). A player whose home and workshops were taken must rebuild the chain from its first missing link,
// or it spends its last boards on sites that wait for good.

// Whether the rule's workers plant the crop.
bool plants(const BuildingRule& rule, std::uint8_t crop) {
    return std::any_of(rule.work_programs.begin(), rule.work_programs.end(), [&](const Program& p) {
        return p.search == Search{Search::Plant, crop};
    });
}

// The crops the rule's workers gather and do not plant themselves (a farm sows its own).
std::vector<std::uint8_t> gathered_crops(const BuildingRule& rule) {
    std::vector<std::uint8_t> out;
    for (const Program& p : rule.work_programs)
        if (p.search.code == Search::Object && !plants(rule, p.search.value) &&
            std::find(out.begin(), out.end(), p.search.value) == out.end())
            out.push_back(p.search.value);
    return out;
}

// The kind whose workers plant the crop, if the race has one.
std::optional<std::uint8_t> planter_of(const World& w, std::uint8_t race, std::uint8_t crop) {
    for (std::size_t k = 0; k <= 0xFF; ++k)
        if (const BuildingRule* rule = w.rules->building(race, static_cast<std::uint8_t>(k));
            rule && plants(*rule, crop))
            return static_cast<std::uint8_t>(k);
    return std::nullopt;
}

bool has_finished(const World& w, std::uint8_t p, std::uint8_t kind) {
    return std::any_of(w.buildings.begin(), w.buildings.end(),
                       [&](const Building& b) { return b.player == p && b.done && b.kind == kind; });
}

// Whether the building's workers find the crop: some of it grows in their area, or a finished building of
// the player plants it.
bool finds_crop(const World& w, const Building& b, std::uint8_t crop) {
    const auto area = w.work_area(b);
    if (area && w.ai_targets(b.player, area->first, area->second + 1, Search{Search::Object, crop}, 1) > 0)
        return true;
    const auto planter = planter_of(w, b.race, crop);
    return !planter || has_finished(w, b.player, *planter);
}

bool at_hand(const World& w, std::uint8_t p, std::uint8_t good, int links);

// Whether a finished building has what it works from, looking `links` links down the chain.
bool works(const World& w, const Building& b, int links) {
    const BuildingRule* rule = w.rules->building(b.race, b.kind);
    if (!rule) return true;
    for (const Pile& pile : b.piles)
        if (pile.input && pile.amount == 0 && stock_producer(w, pile.good) &&
            !at_hand(w, b.player, pile.good, links))
            return false;
    const std::vector<std::uint8_t> crops = gathered_crops(*rule);
    return std::all_of(crops.begin(), crops.end(), [&](std::uint8_t crop) { return finds_crop(w, b, crop); });
}

// Whether the player has some of a good for its workshops: in store, in a building's pile, or coming from a
// finished building that makes it and has what it works from. Past the last link looked at, it has.
bool at_hand(const World& w, std::uint8_t p, std::uint8_t good, int links) {
    if (links <= 0 || w.ai_stock(p, good) > 0) return true;
    return std::any_of(w.buildings.begin(), w.buildings.end(), [&](const Building& b) {
        return b.player == p && b.done && std::any_of(b.piles.begin(), b.piles.end(), [&](const Pile& pile) {
                   return pile.good == good && (pile.amount > 0 || (!pile.input && works(w, b, links - 1)));
               });
    });
}

// The kind to build first so that the player's buildings of `kind` have what they work from, if they lack
// anything: the producer of an input good nobody has at hand, or, once every finished one of them finds none
// of a crop, its planter.
std::optional<std::uint8_t> missing_link(const World& w, std::uint8_t p, std::uint8_t kind) {
    const std::uint8_t race = w.players[p].race;
    const BuildingRule* rule = w.rules->building(race, kind);
    if (!rule) return std::nullopt;
    for (const PilePlace& pile : rule->piles)
        if (const auto maker = stock_producer(w, pile.good);
            pile.input && maker && !at_hand(w, p, pile.good, CHAIN_LINKS))
            return maker;
    for (const std::uint8_t crop : gathered_crops(*rule)) {
        bool finished = false, found = false;
        for (const Building& b : w.buildings)
            if (b.player == p && b.done && b.kind == kind) {
                finished = true;
                found = found || finds_crop(w, b, crop);
            }
        if (finished && !found) return planter_of(w, race, crop);
    }
    return std::nullopt;
}

// The building kind to build first for a good: the one the stock rules build for it, or, while that one would
// have nothing to work from, the first missing link of its chain (the woodcutter before the sawmill, the
// forester once the woodcutters find no trees).
std::optional<std::uint8_t> producer_of(const World& w, std::uint8_t p, std::uint8_t good) {
    auto kind = stock_producer(w, good);
    for (int link = 0; kind && link < CHAIN_LINKS; ++link) {
        const auto next = missing_link(w, p, *kind);
        if (!next || next == kind) break;
        kind = next;
    }
    return kind;
}

// The material slots that a site of the player lacks while nobody can supply them: none of the good lies in
// store where the carriers can fetch it and no finished building of the player makes it there (one that lacks
// what it works from makes nothing, see `works`). Such sites would hold the places under the cap for good,
// and with every place held so the player would never build again.
std::array<bool, 3> starved_materials(const World& w, std::uint8_t p) {
    std::array<bool, 3> starved{};
    const Fetchable fetchable(w, p);
    for (std::size_t slot = 0; slot < starved.size(); ++slot) {
        const std::uint8_t good = w.rules->material_goods[slot];
        if (good == 0) continue;
        // Goods promised to other sites still count: they are on their way to someone.
        const bool stored = std::any_of(w.stacks.begin(), w.stacks.end(), [&](const Stack& s) {
            return s.good == good && s.owner == p && s.amount > 0 && fetchable.stack(s);
        });
        if (stored) continue;
        bool wanted = false, made = false;
        for (const Building& b : w.buildings) {
            if (b.player != p) continue;
            wanted = wanted || lacks(b, slot);
            if (b.done && !made)
                made = std::any_of(b.piles.begin(), b.piles.end(), [&](const Pile& pile) {
                    return !pile.input && pile.good == good && fetchable.pile(pile) &&
                           (pile.amount > 0 || works(w, b, CHAIN_LINKS));
                });
        }
        starved[slot] = wanted && !made;
    }
    return starved;
}

// Whether the kind is one the stock rules build: the supply of the builders' materials.
bool supplies_builders(const World& w, std::uint8_t kind) {
    return std::any_of(ai::STOCK_RULES.begin(), ai::STOCK_RULES.end(),
                       [&](const ai::StockRule& row) { return w.building_kind_named(row.building) == kind; });
}

// Whether a new site of the kind leaves enough of each material for its producer. While a player has no
// finished producer of a material, the last of it in store would otherwise go into other sites, and the
// producer, once there is a place for it, could never be built: new sites are placed only while the store
// holds what the open sites still lack, the new site's own share, and the producer's (unless its site is
// among the open ones already). While the producer finds no place, a tower's share is kept as well, for the
// land the producer needs; only a tower may take that. With `lend`, a fort may take the share of a producer
// that finds no place as well. Gives the producer whose share a site of the kind would take, if any.
std::optional<std::uint8_t> reserve_taken(const World& w, std::uint8_t p, std::uint8_t kind, bool lend) {
    const Rules& r = *w.rules;
    const std::uint8_t race = w.players[p].race;
    const BuildingRule* rule = r.building(race, kind);
    if (!rule) return std::nullopt;
    for (std::size_t slot = 0; slot < rule->materials.size(); ++slot) {
        if (rule->materials[slot] == 0 || r.material_goods[slot] == 0) continue;
        const auto producer = producer_of(w, p, r.material_goods[slot]);
        if (!producer || *producer == kind) continue;
        std::uint64_t lacking = 0;
        bool producer_site = false, producing = false;
        for (const Building& b : w.buildings) {
            if (b.player != p) continue;
            if (b.kind == *producer) (b.done ? producing : producer_site) = true;
            if (lacks(b, slot))
                lacking +=
                    std::uint32_t{b.site->needed[slot]} - b.site->delivered[slot] - b.site->incoming[slot];
        }
        if (producing) continue;
        const bool placeless =
            !producer_site && p < w.ai_players.size() && is_waiting(w.ai_players[p], *producer);
        const bool fort = w.ai_fort_kind(race, kind);
        std::uint64_t own =
            producer_site || (lend && placeless && fort) ? 0 : r.materials(race, *producer)[slot];
        if (const auto tower = w.building_kind_named("BUILDING_GUARDTOWERSMALL"); tower && placeless && !fort)
            own += r.materials(race, *tower)[slot];
        if (w.ai_stock(p, r.material_goods[slot]) < lacking + rule->materials[slot] + own) return producer;
    }
    return std::nullopt;
}

// The cell nearest to `cell` among every `step`-th cell of the map that `wanted` accepts; cells come in row
// order, so the first of a distance has the smallest (y, x).
template <class Wanted>
std::optional<grid::Pos> nearest_cell(const World& w, grid::Pos cell, std::size_t step, Wanted wanted) {
    std::optional<grid::Pos> best;
    std::uint32_t best_d = 0;
    const std::size_t cells = w.grid.cells();
    for (std::size_t i = 0; i < cells; i += step) {
        if (!wanted(i)) continue;
        const grid::Pos at = w.grid.pos_of(i);
        const std::uint32_t d = grid::distance(at, cell);
        if (!best || d < best_d) {
            best = at;
            best_d = d;
        }
    }
    return best;
}

// A kind's target for the player, 0 when it has none.
std::int64_t target_of(const World& w, std::uint8_t p, std::uint8_t kind) {
    return w.players[p].target_of(kind).value_or(0);
}

void add_target(World& w, std::uint8_t p, std::uint8_t kind, std::int64_t change) {
    w.apply(command::SetTarget{p, kind, train_change::Add{to_i32(change)}});
}

// Enough builders and diggers for the open sites.
void staff_builders(World& w, std::uint8_t p, std::uint32_t level, const KindCounts& counts) {
    const Rules& r = *w.rules;
    const std::uint64_t want = std::min<std::uint64_t>(2ull * level + 4, std::uint64_t{counts.sites} + 2);
    for (const std::uint8_t kind : {r.builder_kind, r.digger_kind}) {
        const std::int64_t cur = target_of(w, p, kind);
        if (want > static_cast<std::uint32_t>(cur))
            add_target(w, p, kind, static_cast<std::int64_t>(want) - cur);
    }
}

// Carriers for the buildings, fewer while recruits wait at the barracks and free units run short.
void staff_carriers(World& w, std::uint8_t p, const KindCounts& counts) {
    const Rules& r = *w.rules;
    const std::int64_t b = counts.total;
    const std::int64_t d = b + b / 2 + 10;
    const std::int64_t c = w.counting_toward(p, r.carrier_kind);
    const std::int64_t f = free_units(w, p);
    const std::int64_t waiting = w.ai_recruits_waiting(p);
    const std::int64_t h = std::count_if(w.buildings.begin(), w.buildings.end(), [&](const Building& x) {
        return x.player == p && waits_for_worker(w, x);
    });
    if (c > d / 2 && f <= 1 && waiting != 0)
        add_target(w, p, r.carrier_kind, -std::min<std::int64_t>(waiting, MOST_CARRIERS_DROPPED));
    else if (waiting == 0 && f > h + 4 && d > c)
        add_target(w, p, r.carrier_kind, std::min(d - c, (f - h) % 2 + (f - h - 4) / 2));
}

// Tools for the workers buildings wait for and for missing builders and diggers, once the player has a tool
// smith working.
void order_tools(World& w, std::uint8_t p, const KindCounts& counts) {
    const Rules& r = *w.rules;
    const std::uint8_t race = w.players[p].race;
    const auto smith = w.building_kind_named("BUILDING_TOOLSMITH");
    if (!smith || counts.all[*smith] <= counts.unfinished[*smith]) return;
    std::vector<std::uint8_t> needed;
    for (const Building& b : w.buildings) {
        if (b.player != p || !waits_for_worker(w, b)) continue;
        const BuildingRule* rule = r.building(b.race, b.kind);
        if (const auto tool = r.tool_of(b.race, rule->worker.value_or(0))) needed.push_back(*tool);
    }
    for (const std::uint8_t kind : {r.builder_kind, r.digger_kind})
        if (const auto tool = r.tool_of(race, kind)) {
            const std::int64_t missing =
                std::max<std::int64_t>(target_of(w, p, kind) - w.counting_toward(p, kind), 0);
            needed.insert(needed.end(), static_cast<std::size_t>(std::min<std::int64_t>(missing, 2)), *tool);
        }
    std::sort(needed.begin(), needed.end());
    const std::span<const std::uint8_t> tools = r.tools_of(race);
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const std::uint8_t good = tools[i];
        const auto need = static_cast<std::uint64_t>(std::count(needed.begin(), needed.end(), good));
        const std::vector<std::uint8_t>& orders = w.players[p].orders.tools;
        const std::uint64_t ordered = i < orders.size() ? orders[i] : std::uint8_t{0};
        // What is on order covers the need already: the stock, a look over every stack, is not counted.
        if (ordered >= need) continue;
        const std::uint64_t have = ordered + w.ai_stock(p, good);
        if (have < need)
            w.apply(command::ChangeProductOrder{
                p, false, good,
                static_cast<std::int8_t>(std::min<std::uint64_t>(need - have, MOST_TOOL_ORDER))});
    }
}

// Stonecutters that found no stone and have none left around them are torn down.
void clear_exhausted_stonecutters(World& w, std::uint8_t p) {
    const auto stonecutter = w.building_kind_named("BUILDING_STONECUTTERHUT");
    if (!stonecutter) return;
    for (const std::uint32_t id : w.ai_clear_empty(p, *stonecutter)) {
        const Building* b = w.building(id);
        if (b && w.ai_targets(p, b->pos, STONE_RADIUS, Search{Search::Stone, 0}, 1) == 0)
            w.apply(command::Demolish{p, id});
    }
}

// Spots given up are kept while their reason holds, the latest few at most.
void remember_given_up(World& w, std::uint8_t p, const GivenUp& spot) {
    if (p >= w.ai_players.size()) return;
    std::vector<GivenUp>& kept = w.ai_players[p].given_up;
    std::erase_if(kept, [&](const GivenUp& g) { return g == spot || !ai::still_given_up(w, p, g); });
    if (kept.size() >= MOST_GIVEN_UP)
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(MOST_GIVEN_UP - 1));
    kept.push_back(spot);
}

// A site its carriers cannot reach is given up: a cell its material goes to (the base, and the cell of each
// material still to come) went over to another player (the carriers keep to their own land), or such a cell
// is out of their reach on foot from home (on another piece of the land, or behind trees or buildings that
// close the way) while nothing is on its way and either no builder is at work or a walk to it failed just
// now. Supplies on another piece of the land are not sent for, so a cut-off site that waits sees no failed
// walk. The spot is remembered with the reason, so that the place search does not choose it again while the
// reason holds (the player would otherwise place and give up the same site over and over). True when a site
// was given up, which ends the turn.
bool give_up_stranded_site(World& w, std::uint8_t p) {
    const ai::SupplyReach reach(w, p);
    for (const Building& b : w.buildings) {
        if (b.player != p || b.done || !b.site) continue;
        std::array<bool, 3> still_to_come{};
        for (std::size_t slot = 0; slot < 3; ++slot)
            still_to_come[slot] = b.site->needed[slot] > b.site->delivered[slot];
        const ai::SupplyCells cells = ai::site_supply_cells(w, b.race, b.kind, b.pos, still_to_come);
        std::optional<GiveUpReason> reason;
        if (std::any_of(cells.begin(), cells.end(), [&](std::size_t c) { return reach.foreign(c); }))
            reason = GiveUpReason::Foreign;
        const auto& in = b.site->incoming;
        const bool failed = b.retry_at > w.tick;
        if (!reason && reach.has_home() && (failed || b.site->builders == 0) &&
            std::none_of(in.begin(), in.end(), [](std::uint8_t n) { return n != 0; }))
            for (const std::size_t c : cells)
                if (!reason) reason = reach.why_not(c, failed);
        if (!reason) continue;
        remember_given_up(w, p, GivenUp{b.kind, b.pos, *reason});
        w.apply(command::Demolish{p, b.id});
        return true;
    }
    return false;
}

// A material nobody can supply while the site of its producer waits for it as well: that site is supplied
// first, and the newest other site that holds some of the material is given up, so that what it holds comes
// back to the store. Otherwise every place under the cap stays held by sites that never finish. With no
// producer site (its place search found nothing to work on), a fort site waiting for the material is
// supplied first instead: the land it wins is where the producer can go. When no other site holds any, a
// finished building pays for the producer's site (see below). Only a site that still lacks the material and
// that the carriers can bring it to is paid: another producer site that has all of its material (or one out
// of the carriers' reach) would take the place of one that could use it, and nothing would be freed for
// good. True when something was torn down, which ends the turn.
bool free_starved_material(World& w, std::uint8_t p, const std::array<bool, 3>& starved) {
    if (std::none_of(starved.begin(), starved.end(), [](bool s) { return s; })) return false;
    const Rules& r = *w.rules;
    const ai::SupplyReach reach(w, p);
    for (std::size_t slot = 0; slot < starved.size(); ++slot) {
        if (!starved[slot]) continue;
        const auto producer = producer_of(w, p, r.material_goods[slot]);
        if (!producer) continue;
        const auto first_site = [&](auto&& pick) {
            const auto it = std::find_if(w.buildings.begin(), w.buildings.end(), [&](const Building& b) {
                return b.player == p && !b.done && pick(b);
            });
            return it == w.buildings.end() ? std::optional<std::uint32_t>{}
                                           : std::optional<std::uint32_t>{it->id};
        };
        std::array<bool, 3> only_slot{};
        only_slot[slot] = true;
        const auto can_use = [&](const Building& b) {
            if (!lacks(b, slot)) return false;
            const ai::SupplyCells cells = ai::site_supply_cells(w, b.race, b.kind, b.pos, only_slot);
            return std::none_of(cells.begin(), cells.end(),
                                [&](std::size_t c) { return reach.why_not(c, false).has_value(); });
        };
        const bool producer_site =
            first_site([&](const Building& b) { return b.kind == *producer; }).has_value();
        auto chosen = first_site([&](const Building& b) { return b.kind == *producer && can_use(b); });
        if (!chosen && !producer_site)
            chosen =
                first_site([&](const Building& b) { return w.ai_fort_kind(b.race, b.kind) && can_use(b); });
        if (!chosen) continue;
        const std::uint32_t chosen_id = *chosen;
        if (const Building* b = w.building(chosen_id); b && !b->priority)
            w.apply(command::SetSitePriority{p, chosen_id, true});
        const Building* chosen_site = w.building(chosen_id);
        if (!chosen_site) continue;
        // Material lying unused at a site comes back whole; what was built in comes back by half.
        const auto holds = [&](const Building& b, bool built_in) {
            return b.player == p && !b.done && b.site && b.id != chosen_id && b.kind != *producer &&
                   (built_in ? b.site->used[slot] >= 2 : b.site->left()[slot] > 0);
        };
        for (const bool built_in : {false, true}) {
            const auto it = std::find_if(w.buildings.rbegin(), w.buildings.rend(),
                                         [&](const Building& b) { return holds(b, built_in); });
            if (it == w.buildings.rend()) continue;
            w.apply(command::Demolish{p, it->id});
            // What came back is in store now: the next turn looks again.
            return true;
        }
        // No site holds any while the producer's own site waits: the newest finished building that neither
        // holds land nor belongs to the builders' supply is torn down for the half of its material that comes
        // back. A fort holds no land while no soldier is in it or on the way, and may go when no other
        // building can, but never home: a player whose home and workshops were taken keeps little else.
        // Without it the producer's site would wait for good, and the material with it.
        if (chosen_site->kind != *producer) continue;
        const grid::Pos home = w.ai_home(p);
        const auto spare_of = [&](bool fort) {
            return std::find_if(w.buildings.rbegin(), w.buildings.rend(), [&](const Building& b) {
                if (b.player != p || !b.done || w.ai_fort_kind(b.race, b.kind) != fort) return false;
                if (fort && (!b.soldiers.empty() || b.soldiers_incoming != 0 || b.pos == home)) return false;
                return !supplies_builders(w, b.kind) && r.materials(b.race, b.kind)[slot] >= 2;
            });
        };
        auto spare = spare_of(false);
        if (spare == w.buildings.rend()) spare = spare_of(true);
        if (spare == w.buildings.rend()) continue;
        w.apply(command::Demolish{p, spare->id});
        return true;
    }
    return false;
}

// Places the kind at the best spot the land has; a kind without one waits before it is chosen again.
bool place_kind(World& w, std::uint8_t p, std::uint8_t k) {
    if (const auto spot = w.ai_find_spot(p, k); spot && w.check_land_on(p, k, spot->x, spot->y, true)) {
        w.apply(command::PlaceBuilding{p, k, *spot});
        return true;
    }
    auto& waiting = w.ai_players[p].waiting;
    std::erase_if(waiting, [&](const auto& e) { return e.first == k; });
    waiting.emplace_back(k, w.tick + WAIT_TICKS);
    return false;
}

// One new site while there are few. Sites waiting for a material nobody can supply do not count, as they
// would hold the places for good. A site that would take the share of a material kept for its producer (see
// `reserve_taken`) gives way to the producer, or to nothing while the producer has no place, unless it is a
// fort the store can pay for.
void place_new_site(World& w, std::uint8_t p, std::uint32_t level, const std::array<bool, 3>& starved) {
    const std::uint8_t race = w.players[p].race;
    const auto short_of = [&](const Building& b) {
        for (std::size_t slot = 0; slot < starved.size(); ++slot)
            if (starved[slot] && lacks(b, slot)) return true;
        return false;
    };
    const auto held = std::count_if(w.buildings.begin(), w.buildings.end(), [&](const Building& b) {
        return b.player == p && !b.done && !short_of(b);
    });
    if (static_cast<std::uint64_t>(held) >= std::uint64_t{level} + 2) return;
    std::erase_if(w.ai_players.at(p).waiting, [&](const auto& e) { return e.second <= w.tick; });
    auto kind = w.ai_next_building(p);
    if (!kind) return;
    if (const auto producer = reserve_taken(w, p, *kind, false)) {
        const bool placed = std::any_of(w.buildings.begin(), w.buildings.end(), [&](const Building& b) {
            return b.player == p && b.kind == *producer;
        });
        if (placed || !w.rules->has_building(race, *producer)) return;
        if (!is_waiting(w.ai_players[p], *producer)) {
            kind = producer;
        } else {
            // The producer found no place, and the store cannot pay for it and a tower both: kept back, the
            // producer's share would pay for nothing until the land has a place for it, and the player would
            // never build either. The producer is looked for once more; still without a place, a fort may
            // take its share. What the producer's site lacks later comes back from other buildings
            // (`free_starved_material`).
            if (!w.ai_fort_kind(race, *kind)) return;
            if (reserve_taken(w, p, *kind, true)) {
                // A fort the store cannot pay even so gives way to a small tower it can: the land the
                // producer needs is won either way, and with no producer the store never grows to pay it.
                const auto smaller = w.building_kind_named("BUILDING_GUARDTOWERSMALL");
                if (!smaller || *smaller == *kind || !w.rules->has_building(race, *smaller) ||
                    is_waiting(w.ai_players[p], *smaller) || reserve_taken(w, p, *smaller, true))
                    return;
                kind = smaller;
            }
            if (place_kind(w, p, *producer)) return;
        }
    }
    place_kind(w, p, *kind);
}

}  // namespace

void World::eco_turn(std::uint8_t p) {
    const std::uint32_t level = players.at(p).ai.value_or(0);
    const KindCounts counts = count_kinds(*this, p);
    staff_builders(*this, p, level, counts);
    staff_carriers(*this, p, counts);
    order_tools(*this, p, counts);
    clear_exhausted_stonecutters(*this, p);
    if (give_up_stranded_site(*this, p)) return;
    const std::array<bool, 3> starved = starved_materials(*this, p);
    if (free_starved_material(*this, p, starved)) return;
    place_new_site(*this, p, level, starved);
}

std::optional<std::uint8_t> World::ai_next_building(std::uint8_t p) const {
    const auto small = building_kind_named("BUILDING_RESIDENCESMALL");
    const auto medium = building_kind_named("BUILDING_RESIDENCEMEDIUM");
    const auto small_tower = building_kind_named("BUILDING_GUARDTOWERSMALL");
    const auto big_tower = building_kind_named("BUILDING_GUARDTOWERBIG");
    if (!small || !medium || !small_tower || !big_tower || p >= players.size()) return std::nullopt;
    static const AiPlayer FRESH{};
    const AiPlayer& a = p < ai_players.size() ? ai_players[p] : FRESH;
    const std::uint8_t race = players[p].race;
    const std::uint64_t level = players[p].ai.value_or(0);
    const KindCounts c = count_kinds(*this, p);
    const auto accepted = [&](std::uint8_t kind) {
        return rules->has_building(race, kind) && !is_waiting(a, kind);
    };
    const auto prerequisites = [&](std::uint8_t kind) {
        const std::string_view name = rules->building_name(kind).value_or("");
        for (const ai::Prerequisite& row : ai::PREREQUISITES) {
            if (row.name != name) continue;
            for (const std::string_view needed : row.requires_) {
                if (needed.empty()) continue;
                const auto k = building_kind_named(needed);
                if (!k || c.all[*k] == 0) return false;
            }
        }
        return true;
    };

    const std::uint64_t residences = std::uint64_t{c.all[*small]} + c.all[*medium];
    if (free_units(*this, p) <= 1 && c.unfinished[*small] == 0 && c.unfinished[*medium] == 0 &&
        c.total - c.forts >= 3 * residences) {
        const std::uint8_t kind = residences < 2 ? *small : *medium;
        if (accepted(kind)) return kind;
    }

    const bool stuck =
        std::any_of(ai::BUILD_ORDER.begin(), ai::BUILD_ORDER.end(), [&](const ai::BuildRow& row) {
            const auto k = building_kind_named(row.name);
            return k && is_waiting(a, *k);
        });
    if (c.fort_sites == 0 && (stuck || c.total - c.forts >= 4ull * c.forts)) {
        const std::uint8_t kind = c.forts % 4 == 3 ? *big_tower : *small_tower;
        if (accepted(kind)) return kind;
    }

    for (const ai::StockRule& row : ai::STOCK_RULES) {
        const auto good = rules->good_kind(row.good);
        const auto kind = building_kind_named(row.building);
        if (!good || !kind) continue;
        if (ai_stock(p, *good) >= row.floor) continue;
        if (c.all[*kind] >= level + row.extra || c.unfinished[*kind] != 0) continue;
        if (accepted(*kind) && prerequisites(*kind)) return *kind;
    }

    for (const ai::BuildRow& row : ai::BUILD_ORDER) {
        const auto kind = building_kind_named(row.name);
        if (!kind || c.all[*kind] >= row.count) continue;
        if (accepted(*kind) && prerequisites(*kind)) return *kind;
    }

    // The build order done and every stock above its floor: the player grows its land rather than stand
    // still for the rest of the game.
    if (c.fort_sites == 0 &&
        std::all_of(ai::STOCK_RULES.begin(), ai::STOCK_RULES.end(), [&](const auto& row) {
            const auto good = rules->good_kind(row.good);
            return !good || ai_stock(p, *good) >= row.floor;
        })) {
        const std::uint8_t kind = c.forts % 4 == 3 ? *big_tower : *small_tower;
        if (accepted(kind)) return kind;
    }
    return std::nullopt;
}

std::uint32_t World::ai_stock(std::uint8_t p, std::uint8_t good) const {
    std::uint64_t sum = 0;
    const auto free_part = [](std::uint8_t amount, std::uint8_t reserved) {
        return amount > reserved ? amount - reserved : 0;
    };
    // Only what the carriers can fetch: stone lying on a piece of the land cut off from home builds nothing.
    const Fetchable fetchable(*this, p);
    for (const Stack& s : stacks)
        if (s.good == good && s.owner == p && fetchable.stack(s)) sum += free_part(s.amount, s.reserved);
    for (const Building& b : buildings) {
        if (b.player != p || !b.done) continue;
        for (const Pile& pile : b.piles)
            if (pile.good == good && !pile.input && fetchable.pile(pile))
                sum += free_part(pile.amount, pile.reserved);
    }
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t World::ai_recruits_waiting(std::uint8_t p) const {
    if (p >= players.size()) return 0;
    std::vector<std::uint8_t> goods;
    for (const Recruit& recruit : rules->recruits_of(players[p].race)) {
        goods.push_back(recruit.first);
        if (recruit.second) goods.push_back(*recruit.second);
        if (recruit.gold > 0) goods.push_back(rules->gold_bar());
    }
    std::uint64_t sum = 0;
    for (const Building& b : buildings) {
        if (b.player != p || !b.done) continue;
        const BuildingRule* rule = rules->building(b.race, b.kind);
        if (!rule || !rule->barracks) continue;
        for (const Pile& pile : b.piles)
            if (pile.input && std::find(goods.begin(), goods.end(), pile.good) != goods.end())
                sum += pile.amount;
    }
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t World::ai_targets(std::uint8_t p, grid::Pos cell, std::int32_t radius, Search search,
                                std::uint32_t n) const {
    if (radius <= 0 || n == 0) return 0;
    const bool fish = search.code == Search::Resource && search.value == 0;
    const std::int64_t r = radius;
    std::uint32_t found = 0;
    for (std::int64_t dy = 1 - r; dy <= r - 1; ++dy) {
        const std::int64_t y = std::int64_t{cell.y} + dy;
        if (y < 0 || y >= grid.size) continue;
        for (std::int64_t dx = 1 - r; dx <= r - 1; ++dx) {
            const std::int64_t x = std::int64_t{cell.x} + dx;
            if (x < 0 || x >= grid.size) continue;
            const auto cx = static_cast<std::uint16_t>(x), cy = static_cast<std::uint16_t>(y);
            if (grid::distance(cell.x, cell.y, cx, cy) >= static_cast<std::uint32_t>(r)) continue;
            const std::size_t i = grid.index(cx, cy);
            const bool own = territory[i] == p;
            if (!own && !(fish && territory[i] == NOBODY && grid.ground[i] < 9)) continue;
            if (!matches(search.code, search.value, cx, cy)) continue;
            if (++found >= n) return found;
        }
    }
    return found;
}

std::optional<LandBox> World::land_box(std::uint8_t p) const {
    return ai::owned_box(territory, grid.size, p);
}

std::optional<std::uint32_t> World::ai_land_piece(std::uint8_t p, grid::Pos cell) const {
    if (!grid.contains(cell.x, cell.y) || territory[grid.index(cell)] != p) return std::nullopt;
    return sectors_now()[grid.index(cell)];
}

std::vector<std::uint32_t> World::ai_clear_empty(std::uint8_t p, std::uint8_t kind) const {
    std::vector<std::uint32_t> out;
    for (const Building& b : buildings)
        if (b.player == p && b.kind == kind && b.done && b.search_empty) out.push_back(b.id);
    return out;
}

std::optional<grid::Pos> World::ai_stone_goal(std::uint8_t p, grid::Pos cell) const {
    const std::optional<std::uint32_t> piece = ai_land_piece(p, cell);
    const std::vector<std::uint32_t>& sectors = sectors_now();
    return nearest_cell(*this, cell, 1, [&](std::size_t i) {
        const auto& cls = rules->object_classes[grid.object[i]];
        return (territory[i] == NOBODY || territory[i] == p) && sectors[i] != piece && cls && cls->stone;
    });
}

std::optional<grid::Pos> World::ai_ore_goal(std::uint8_t resource, grid::Pos cell) const {
    return nearest_cell(*this, cell, 4, [&](std::size_t i) {
        const std::uint8_t r = grid.resource[i];
        return (r >> 4) == resource && (r & 0x0F) >= ORE_AMOUNT && territory[i] == NOBODY;
    });
}

}  // namespace qx::sim
