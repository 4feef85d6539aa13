// Recruiting professions by tools: finding or making a unit of a kind, the tool errand, the missing-tool
// notices, the worker pass over the buildings (row 4 of the tick), the training pass (row 6), and the
// dismissal of units beyond a player's target.

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <optional>
#include <utility>
#include <variant>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint64_t RETRY = 60;
// A missing tool is announced again only after this many ticks.
constexpr std::uint64_t TOOL_NOTE_TICKS = 1690;
constexpr std::uint8_t VESKER_CHANGE_TYPE = 18;
constexpr grid::Offset DEFAULT_DOOR{0, 1};

// The kind a unit counts as: the kind it is becoming while it fetches its tool.
std::uint8_t counted_kind(const Vesker& v) {
    const auto* tool = std::get_if<task::GetTool>(&v.task);
    return tool ? tool->new_kind : v.kind;
}

// The veskers matching `pred`, which looks only at what a nap leaves alone (player, kind, task): the records
// are read as they stand, without bringing napping counters up to date.
template <class Pred>
std::uint32_t count_as_they_stand(const VeskerTable& table, Pred&& pred) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (pred(table.raw(i))) ++n;
    return n;
}

bool fetching_tool_for(const World& w, std::uint8_t player, std::uint8_t kind) {
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const Vesker& v = w.veskers.raw(i);
        const auto* tool = std::get_if<task::GetTool>(&v.task);
        if (v.player == player && tool && tool->new_kind == kind) return true;
    }
    return false;
}

std::optional<std::uint32_t> target_of(const World& w, std::uint8_t player, std::uint8_t kind) {
    return player < w.players.size() ? w.players[player].target_of(kind) : std::nullopt;
}

// A free unit turns into the kind at once.
void convert(World& w, std::size_t vesker, std::uint8_t kind) {
    w.veskers[vesker].kind = kind;
    const std::array<std::int32_t, 1> args{kind};
    w.script_event(VESKER_CHANGE_TYPE, args);
}

// Sends the unit for the tool at the source: false when it cannot walk there.
bool start_tool_errand(World& w, std::size_t unit, const Source& src, grid::Pos at, std::uint8_t kind) {
    if (!w.move_onto(unit, at.x, at.y)) return false;
    w.reserve(src);
    w.veskers[unit].task = task::GetTool{src, kind};
    return true;
}

}  // namespace

std::uint32_t World::counting_toward(std::uint8_t player, std::uint8_t kind) const {
    return count_as_they_stand(
        veskers, [&](const Vesker& v) { return v.player == player && counted_kind(v) == kind; });
}

std::uint32_t World::busy_toward(std::uint8_t player, std::uint8_t kind) const {
    return count_as_they_stand(veskers, [&](const Vesker& v) {
        return v.player == player && !v.task.is<task::Idle>() && counted_kind(v) == kind;
    });
}

std::optional<std::size_t> World::recruit(std::uint8_t player, std::uint8_t kind, std::uint16_t x,
                                          std::uint16_t y) {
    const Rules& r = *rules;
    std::optional<std::uint32_t> limit;
    if (kind == r.builder_kind || kind == r.digger_kind) {
        limit = target_of(*this, player, kind);
        if (limit && busy_toward(player, kind) >= *limit) return std::nullopt;
    }
    const reach::RegionSet here = handover_regions(x, y);
    if (const auto unit = nearest_idle_in(player, kind, x, y, here)) return unit;
    // Carriers come from the training pass only.
    if (kind == r.carrier_kind) return std::nullopt;
    if (limit && counting_toward(player, kind) >= *limit) return std::nullopt;

    if (const auto tool = r.tool_of(race_of(player), kind)) {
        if (fetching_tool_for(*this, player, kind)) return std::nullopt;
        const auto supply = nearest_supply(player, *tool, x, y);
        if (!supply) return std::nullopt;
        const grid::Pos at = supply->second;
        const reach::RegionSet both = handover_regions(at.x, at.y).and_(here);
        const auto spare = nearest_idle_in(player, r.free_kind, at.x, at.y, both);
        if (spare) start_tool_errand(*this, *spare, supply->first, at, kind);
        // The caller asks again on a later pass and finds the new unit then.
        return std::nullopt;
    }
    const auto spare = nearest_idle(player, r.free_kind, x, y);
    if (!spare) return std::nullopt;
    convert(*this, *spare, kind);
    return spare;
}

void World::note_missing_tool(std::uint8_t player, std::uint8_t kind, grid::Pos door) {
    const auto tool = rules->tool_of(race_of(player), kind);
    if (!tool) return;
    const std::uint8_t good = *tool;
    if (std::any_of(tool_notes.begin(), tool_notes.end(), [&](const auto& n) {
            return std::get<0>(n) == player && std::get<1>(n) == good && std::get<2>(n) > tick;
        }))
        return;
    if (fetching_tool_for(*this, player, kind)) return;
    // The tool exists: recruiting simply waits for it.
    if (nearest_supply(player, good, door.x, door.y)) return;
    // No free unit waits: the lack is of people, not of tools.
    if (!nearest_idle_in(player, rules->free_kind, door.x, door.y, handover_regions(door.x, door.y))) return;
    const auto text = std::find_if(rules->tool_messages.begin(), rules->tool_messages.end(),
                                   [&](const auto& m) { return m.first == good; });
    if (text == rules->tool_messages.end()) return;
    std::erase_if(tool_notes, [&](const auto& n) { return std::get<2>(n) <= tick; });
    tool_notes.emplace_back(player, good, tick + TOOL_NOTE_TICKS);
    message(player, text->second, door);
}

void World::arrive_tool(std::size_t vesker, const task::GetTool& errand) {
    // The errand lives in the task about to be replaced.
    const task::GetTool e = errand;
    if (take(e.src)) {
        // The tool is used up in the change, not carried.
        convert(*this, vesker, e.new_kind);
    }
    veskers.at(vesker).task = task::Idle{};
}

void World::recruit_worker(std::size_t index) {
    const Building& b = buildings.at(index);
    const Rules& r = *rules;
    if ((r.mushroom_farm_kind && b.kind == *r.mushroom_farm_kind) ||
        (r.manakopter_hall_kind && b.kind == *r.manakopter_hall_kind))
        return;
    if (!employs_worker(b.race, b.kind)) return;
    const BuildingRule* rule = r.building(b.race, b.kind);
    const std::uint8_t kind = rule->worker.value_or(0);
    const grid::Offset o = rule->door.value_or(DEFAULT_DOOR);
    const std::int64_t dx = std::int64_t{b.pos.x} + o.dx, dy = std::int64_t{b.pos.y} + o.dy;
    if (!grid.contains(dx, dy)) return;
    const grid::Pos door{static_cast<std::uint16_t>(dx), static_cast<std::uint16_t>(dy)};
    const std::uint8_t player = b.player;
    const std::uint32_t id = b.id;
    const auto unit = recruit(player, kind, door.x, door.y);
    if (!unit) {
        note_missing_tool(player, kind, door);
        return;
    }
    Building& building = buildings[index];
    if (!move_near(*unit, door.x, door.y, 4)) {
        building.retry_at = tick + RETRY;
        return;
    }
    veskers[*unit].task = task::GoWork{id};
    building.worker = veskers[*unit].id;
    building.staffed = false;
}

void World::tick_buildings() {
    // Prioritised buildings first, then by id. The table ascends by id (new buildings take fresh ids at the
    // end), so each group in table order is already in id order; only a table read out of order is sorted.
    std::vector<std::uint32_t>& order = building_order;
    order.clear();
    // Where each entry of the order stood: with ids strictly ascending, and new buildings taking fresh
    // ids, the entry found there with the same id is the one the id look-up would find.
    std::vector<std::uint32_t> stood;
    stood.reserve(buildings.size());
    bool ascending = true;
    for (std::size_t i = 0; i < buildings.size(); ++i) {
        if (buildings[i].priority) {
            order.push_back(buildings[i].id);
            stood.push_back(static_cast<std::uint32_t>(i));
        }
        ascending = ascending && (i == 0 || buildings[i - 1].id < buildings[i].id);
    }
    for (std::size_t i = 0; i < buildings.size(); ++i)
        if (!buildings[i].priority) {
            order.push_back(buildings[i].id);
            stood.push_back(static_cast<std::uint32_t>(i));
        }
    if (!ascending) {
        std::vector<std::pair<bool, std::uint32_t>> pairs;
        pairs.reserve(buildings.size());
        for (const Building& b : buildings)
            pairs.emplace_back(!b.priority, b.id);
        std::stable_sort(pairs.begin(), pairs.end());
        for (std::size_t k = 0; k < pairs.size(); ++k)
            order[k] = pairs[k].second;
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t id = order[k];
        const std::size_t guess = stood[k];
        const auto index = ascending && guess < buildings.size() && buildings[guess].id == id
                               ? std::optional<std::size_t>(guess)
                               : building_index(id);
        if (!index) continue;
        const Building& b = buildings[*index];
        if (!b.site && !b.stopped && b.retry_at <= tick && !b.worker) recruit_worker(*index);
        recruit_soldiers(*index);
        spawn_residents(*index);
    }
}

namespace {

// What the training pass asks of one player's units: how many count toward each kind, and the first free
// unit standing idle and empty-handed. One scan serves every player until the pass changes a unit.
struct Census {
    std::array<std::uint32_t, 256> counted{};
    std::size_t first_idle_free = SIZE_MAX;
};

bool idle_free(const Vesker& v, std::uint8_t player, std::uint8_t free_kind) {
    return v.player == player && v.kind == free_kind && v.task.is<task::Idle>() && !v.carrying &&
           v.path.empty();
}

class Censuses {
  public:
    explicit Censuses(const World& w) : w_(w) {}

    const Census& of(std::uint8_t player) {
        if (stale_) take();
        return all_[player];
    }
    Census& edit(std::uint8_t player) {
        if (stale_) take();
        return all_[player];
    }
    // A unit changed: everything is counted again when next asked.
    void changed() { stale_ = true; }

  private:
    void take() {
        const std::uint8_t free_kind = w_.rules->free_kind;
        all_.assign(w_.players.size(), Census{});
        for (std::size_t i = 0; i < w_.veskers.size(); ++i) {
            const Vesker& v = w_.veskers.raw(i);
            if (v.player >= all_.size()) continue;
            Census& c = all_[v.player];
            ++c.counted[counted_kind(v)];
            if (c.first_idle_free == SIZE_MAX && idle_free(v, v.player, free_kind)) c.first_idle_free = i;
        }
        stale_ = false;
    }

    const World& w_;
    std::vector<Census> all_;
    bool stale_ = true;
};

}  // namespace

void World::tick_training() {
    const Rules& r = *rules;
    Censuses censuses(*this);
    for (std::size_t p = 0; p < players.size() && p <= 0xFF; ++p) {
        const auto player = static_cast<std::uint8_t>(p);
        // Rules that name no carrier kind apart from the free kind would convert forever.
        const auto carriers =
            r.carrier_kind != r.free_kind ? target_of(*this, player, r.carrier_kind) : std::nullopt;
        if (carriers) {
            // A conversion changes only the converted unit, so each search goes on after the last find.
            std::size_t idle_from = censuses.of(player).first_idle_free, busy_from = 0;
            bool converted = false;
            // The first unit from `k` on that fits, or the table size. Player, kind, task and load only:
            // the records as they stand.
            const auto first_from = [&](std::size_t k, const auto& fits) {
                for (std::size_t i = k; i < veskers.size(); ++i)
                    if (fits(veskers.raw(i))) return i;
                return veskers.size();
            };
            while (censuses.of(player).counted[r.carrier_kind] < *carriers) {
                const auto unprofessed = [&](const Vesker& v) {
                    return v.player == player && v.kind == r.free_kind;
                };
                std::size_t at =
                    first_from(idle_from, [&](const Vesker& v) { return idle_free(v, player, r.free_kind); });
                idle_from = at == veskers.size() ? SIZE_MAX : at + 1;
                // Free units carrying goods as transporters may take the job too.
                if (at == veskers.size()) {
                    at = first_from(busy_from, [&](const Vesker& v) {
                        return unprofessed(v) && (v.task.is<task::Fetch>() || v.task.is<task::Deliver>() ||
                                                  v.task.is<task::Supply>());
                    });
                    busy_from = at + 1;
                }
                if (at == veskers.size()) break;
                veskers[at].kind = r.carrier_kind;
                converted = true;
                Census& c = censuses.edit(player);
                --c.counted[r.free_kind];
                ++c.counted[r.carrier_kind];
            }
            if (converted) censuses.changed();
            // Dismissal asks only when more count than the target.
            if (censuses.of(player).counted[r.carrier_kind] > *carriers) {
                dismiss_surplus(player, r.carrier_kind, false);
                censuses.changed();
            }
        }
        const std::array<std::uint8_t, 7> kinds{
            r.digger_kind,         r.builder_kind,        r.specialist_kinds[0], r.specialist_kinds[1],
            r.specialist_kinds[2], r.specialist_kinds[3], r.specialist_kinds[4]};
        for (const std::uint8_t kind : kinds) {
            const auto t = target_of(*this, player, kind);
            if (!t) continue;
            if (kind != r.free_kind && censuses.of(player).counted[kind] > *t) {
                dismiss_surplus(player, kind, false);
                censuses.changed();
            }
            const Census& c = censuses.of(player);
            if (c.counted[kind] >= *t || c.first_idle_free == SIZE_MAX) continue;
            const std::size_t unit = c.first_idle_free;
            if (const auto tool = r.tool_of(race_of(player), kind)) {
                const grid::Pos at = veskers[unit].pos;
                const auto supply = nearest_supply(player, *tool, at.x, at.y);
                if (supply) {
                    start_tool_errand(*this, unit, supply->first, supply->second, kind);
                    censuses.changed();
                }
            } else {
                convert(*this, unit, kind);
                censuses.changed();
            }
        }
    }
}

namespace {

// The order in which surplus units of a kind are dismissed: idle, standing and empty-handed first, then
// those fetching the kind's tool, then busy ones, then those carrying something. Units at their workplace
// or in a garrison, and units fetching another kind's tool, are never dismissed.
enum class Rank : std::uint8_t { Idle, FetchingTool, Busy, Carrying };

std::optional<Rank> dismissal_rank(const Vesker& v, std::uint8_t kind) {
    if (const auto* tool = std::get_if<task::GetTool>(&v.task))
        return tool->new_kind == kind ? std::optional(Rank::FetchingTool) : std::nullopt;
    if (v.kind != kind) return std::nullopt;
    const Task& t = v.task;
    if (t.is<task::GoWork>() || t.is<task::Work>() || t.is<task::Enlist>() || t.is<task::GoGarrison>() ||
        t.is<task::Garrison>())
        return std::nullopt;
    if (t.is<task::Idle>() && !v.carrying && v.path.empty()) return Rank::Idle;
    return v.carrying ? Rank::Carrying : Rank::Busy;
}

}  // namespace

void World::dismiss_surplus(std::uint8_t player, std::uint8_t kind, bool force) {
    const auto t = target_of(*this, player, kind);
    // Retiring a free unit would leave it counting.
    if (!t || kind == rules->free_kind) return;
    // Each round takes one unit out of the count, so no more rounds than units are needed.
    for (std::size_t round = 0; round < veskers.size() && counting_toward(player, kind) > *t; ++round) {
        std::optional<std::pair<Rank, std::size_t>> pick;
        for (std::size_t i = 0; i < veskers.size(); ++i) {
            if (veskers[i].player != player) continue;
            const auto rank = dismissal_rank(veskers[i], kind);
            if (rank && (!pick || *rank < pick->first)) pick = std::pair{*rank, i};
        }
        if (!pick) return;
        // Unforced, only units that stand idle with empty hands go.
        if (!force && pick->first != Rank::Idle) return;
        const std::size_t i = pick->second;
        if (veskers[i].kind == rules->carrier_kind) {
            // A carrier keeps whatever errand it runs, now as a free unit.
            veskers[i].kind = rules->free_kind;
            continue;
        }
        const bool fetching_tool = veskers[i].task.is<task::GetTool>();
        give_up(i);
        Vesker& v = veskers[i];
        if (const auto good = std::exchange(v.carrying, std::nullopt))
            drop_goods(v.pos.x, v.pos.y, *good, 1, player);
        // A unit on its way to its tool is still free and has no tool to leave.
        if (!fetching_tool) retire(i);
    }
}

void World::retire(std::size_t vesker) {
    Vesker& v = veskers.at(vesker);
    const std::uint8_t former = v.kind;
    v.kind = rules->free_kind;
    if (const auto tool = rules->tool_of(race_of(v.player), former); tool && former != v.kind)
        add_stack(*tool, 1, v.pos, v.player);
}

}  // namespace qx::sim
