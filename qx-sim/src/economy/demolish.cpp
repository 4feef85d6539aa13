// Demolition: a building or construction site taken away with its refund, the units working for it
// stopped and its goods left where they lie; buildings on lost land; which goods a storage building takes.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// A stack holds at most this many goods.
constexpr std::uint8_t STACK_FULL = 8;
// The crush effects: of a type whose materials add up to more than BIG_HOUSE, and of every other.
constexpr std::uint16_t CRUSH_BIG = 60;
constexpr std::uint16_t CRUSH_SMALL = 62;
constexpr unsigned BIG_HOUSE = 7;
constexpr std::uint64_t CRUSH_TICKS = 32;

bool from_building(const Source& src, std::uint32_t id) {
    const auto* p = std::get_if<source::Pile>(&src);
    return p && p->building == id;
}

bool to_building(const Dest& dst, std::uint32_t id) {
    if (const auto* p = std::get_if<dest::Pile>(&dst)) return p->building == id;
    return std::get<dest::Site>(dst).building == id;
}

// Whether the task keeps the unit at the building itself (building, digging, enlisting, garrison).
bool bound_to(const Task& task, std::uint32_t id) {
    return std::visit(
        [&](const auto& t) {
            using T = std::remove_cvref_t<decltype(t)>;
            if constexpr (std::is_same_v<T, task::GoBuild> || std::is_same_v<T, task::Build> ||
                          std::is_same_v<T, task::GoDig> || std::is_same_v<T, task::Dig>)
                return t.site == id;
            else if constexpr (std::is_same_v<T, task::Enlist> || std::is_same_v<T, task::GoGarrison> ||
                               std::is_same_v<T, task::Garrison> || std::is_same_v<T, task::Guard>)
                return t.building == id;
            else
                return false;
        },
        static_cast<const Task::variant&>(task));
}

std::uint32_t workplace(const Task& task) {
    if (const auto* g = std::get_if<task::GoWork>(&task)) return g->building;
    return std::get<task::Work>(task).building;
}

// Idle and in sight at once; a walk keeps only the step the unit is on.
void stop_unit(Vesker& v) {
    v.task = task::Idle{};
    v.visible = true;
    v.wait = 0;
    if (v.path.size() > 1) v.path.resize(1);
}

void drop_load(World& w, std::size_t vesker) {
    Vesker& v = w.veskers[vesker];
    if (const auto good = std::exchange(v.carrying, std::nullopt))
        w.drop_goods(v.pos.x, v.pos.y, *good, 1, v.player);
}

// The units working for building `id` stop; the promises they made elsewhere are given back.
void stop_units(World& w, std::uint32_t id) {
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const Task task = w.veskers[i].task;
        if (const auto* f = std::get_if<task::Fetch>(&task)) {
            const bool from = from_building(f->src, id);
            const bool to = to_building(f->dst, id);
            if (!from && !to) continue;
            if (!from) w.release_pickup(f->src);
            if (!to) w.release_delivery(f->dst);
        } else if (const auto* d = std::get_if<task::Deliver>(&task)) {
            if (!to_building(d->dst, id)) continue;
            drop_load(w, i);
        } else if (task.is<task::GoWork>() || task.is<task::Work>()) {
            if (workplace(task) != id) continue;
            w.release_target(i);
            drop_load(w, i);
            w.veskers[i].job.reset();
            w.veskers[i].anim.reset();
        } else if (bound_to(task, id)) {
            if (const auto* dig = std::get_if<task::Dig>(&task);
                dig && w.grid.contains(dig->cell.x, dig->cell.y))
                w.claimed.at(w.grid.index(dig->cell)) = false;
        } else {
            continue;
        }
        stop_unit(w.veskers[i]);
    }
}

// Goods that lay in the building stay on their cell as a new stack, laid without merging. A stack holds at
// most 8; what it cannot hold goes on over the nearest cells instead of being lost.
void leave_goods(World& w, grid::Pos cell, std::uint8_t good, std::uint8_t amount, std::uint8_t owner) {
    if (amount == 0 || !w.grid.contains(cell.x, cell.y)) return;
    const std::uint8_t first = std::min(amount, STACK_FULL);
    w.add_stack(good, first, cell, owner);
    if (amount > first) w.drop_goods(cell.x, cell.y, good, static_cast<std::uint8_t>(amount - first), owner);
}

// The building's cells are free again: no footprint, no core, and core cells of open land unblocked.
void free_cells(World& w, const Building& b) {
    const Rules& tables = *w.rules;
    const auto cell_of = [&](grid::Offset o) -> std::optional<std::size_t> {
        const std::int64_t x = std::int64_t{b.pos.x} + o.dx;
        const std::int64_t y = std::int64_t{b.pos.y} + o.dy;
        if (!w.grid.contains(x, y)) return std::nullopt;
        return w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
    };
    for (const grid::Offset o : tables.footprint(b.race, b.kind))
        if (const auto c = cell_of(o)) w.footprint[*c] = false;
    for (const grid::Offset o : tables.core(b.race, b.kind)) {
        const auto c = cell_of(o);
        if (!c) continue;
        w.core[*c] = false;
        if (w.grid.ground[*c] >= 9 && w.grid.object[*c] == 0) w.set_blocked(*c, false);
    }
}

}  // namespace

bool World::demolish(std::uint32_t id) {
    const auto index = building_index(id);
    if (!index) return false;
    stop_units(*this, id);
    const Building b = std::move(buildings[*index]);
    buildings.erase(buildings.begin() + static_cast<std::ptrdiff_t>(*index));

    const Rules& tables = *rules;
    const BuildingRule* rule = tables.building(b.race, b.kind);
    if (rule) free_cells(*this, b);

    for (const Pile& pile : b.piles)
        leave_goods(*this, pile.cell, pile.good, pile.amount, b.player);
    if (b.site) {
        const auto cells = site_material_cells(b);
        const auto left = b.site->left();
        for (std::size_t i = 0; i < 3; ++i)
            if (cells[i]) leave_goods(*this, *cells[i], tables.material_goods[i], left[i], b.player);
    }

    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint8_t spent = b.site ? b.site->used[i] : rule ? rule->materials[i] : 0;
        for (auto refund = static_cast<std::uint8_t>(spent / 2); refund > 0;) {
            const std::uint8_t portion = std::min(refund, STACK_FULL);
            drop_goods(b.pos.x, b.pos.y, tables.material_goods[i], portion, b.player);
            refund = static_cast<std::uint8_t>(refund - portion);
        }
    }

    std::erase_if(effects, [&](const Effect& e) { return e.pos == b.pos; });
    const unsigned total = rule ? unsigned{rule->materials[0]} + rule->materials[1] + rule->materials[2] : 0;
    const bool big = rule && total > BIG_HOUSE;
    const auto sound = big ? tables.crush_big_sound : tables.crush_small_sound;
    effects.push_back(Effect{.kind = big ? CRUSH_BIG : CRUSH_SMALL,
                             .pos = b.pos,
                             .offset = {0, 0},
                             .start = tick,
                             .end = tick + CRUSH_TICKS,
                             .frame_ticks = 1,
                             .sound = sound.value_or(0),
                             .once = false,
                             .to = std::nullopt});

    if (b.done && !b.soldiers.empty() && rule && rule->territory.r2 != 0) update_territory(b.pos.x, b.pos.y);
    ++object_version;
    return true;
}

void World::demolish_off_land(std::uint8_t player) {
    // A demolition may recompute the territory and take further buildings with it, so the table is searched
    // afresh after each one.
    for (;;) {
        const auto off = std::find_if(buildings.begin(), buildings.end(), [&](const Building& b) {
            return b.player == player && territory.at(grid.index(b.pos)) != player;
        });
        if (off == buildings.end()) return;
        demolish(off->id);
    }
}

void World::set_stored(std::uint32_t id, std::uint8_t good, bool stored) {
    Building* b = building(id);
    if (!b || good >= 64) return;
    const std::uint64_t bit = std::uint64_t{1} << good;
    b->refused = stored ? b->refused & ~bit : b->refused | bit;
}

}  // namespace qx::sim
