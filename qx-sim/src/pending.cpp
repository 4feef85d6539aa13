// Operations of later domains that walking and territory already call (arrival handling, work programs,
// demolition, trade, the military). Each has its final name and signature and the least behaviour its
// callers rely on; the domain that owns it replaces it here when it is built.

#include "qx/sim/world.hpp"

namespace qx::sim {

void World::on_arrival(std::size_t vesker) {
    // Until the arrival handling is built, a walk that was only a walk ends there.
    Vesker& v = veskers.at(vesker);
    if (v.task.is<task::Go>()) v.task = task::Idle{};
}

void World::drop_goods(std::uint16_t x, std::uint16_t y, std::uint8_t good, std::uint8_t count,
                       std::uint8_t owner) {
    const auto steps = spiral_in_force();
    for (const spiral::Step& s : steps) {
        if (count == 0) return;
        const std::int64_t cx = std::int64_t{x} + s.dx;
        const std::int64_t cy = std::int64_t{y} + s.dy;
        if (!grid.contains(cx, cy)) continue;
        const grid::Pos p{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
        const std::size_t c = grid.index(p);
        Stack* here = nullptr;
        for (Stack& st : stacks)
            if (st.pos == p) {
                here = &st;
                break;
            }
        if (here) {
            if (here->good == good && here->amount + here->reserved < 8) {
                const auto room = static_cast<std::uint8_t>(8 - here->amount - here->reserved);
                const std::uint8_t put = std::min(room, count);
                here->amount = static_cast<std::uint8_t>(here->amount + put);
                count = static_cast<std::uint8_t>(count - put);
            }
            continue;
        }
        const std::uint8_t g = grid.ground[c];
        if (blocked[c] || g < 9 || g == 80 || g == 81 || g == 128 || g == 129 || footprint[c] || core[c] ||
            claimed[c])
            continue;
        // A stack holds at most 8: larger drops go on over further cells instead of being cut short.
        const std::uint8_t put = std::min<std::uint8_t>(count, 8);
        add_stack(good, put, p, owner);
        count = static_cast<std::uint8_t>(count - put);
    }
}

void World::recall_worker(std::size_t worker, std::uint32_t /*building*/) {
    Vesker& v = veskers.at(worker);
    if (const auto good = v.carrying) {
        v.carrying.reset();
        drop_goods(v.pos.x, v.pos.y, *good, 1, v.player);
    }
    Vesker& w = veskers.at(worker);
    w.job.reset();
    w.anim.reset();
    stop_at_border(worker);
    veskers.at(worker).task = task::Idle{};
}

void World::stop_exploring(std::size_t vesker) {
    Vesker& v = veskers.at(vesker);
    if (v.task.is<task::Go>() || v.task.is<task::Explore>() || v.task.is<task::Steal>() ||
        v.task.is<task::Heal>() || v.task.is<task::Seed>() || v.task.is<task::Fight>()) {
        v.task = task::Idle{};
        v.anim.reset();
    }
}

void World::drop_baskets(std::size_t vesker) {
    auto* haul = std::get_if<task::Haul>(&veskers.at(vesker).task);
    if (!haul) return;
    const grid::Pos at = veskers[vesker].pos;
    const std::uint8_t owner = veskers[vesker].player;
    const grid::Pos cell = approach(at.x, at.y).value_or(at);
    for (auto& [good, count] : haul->baskets) {
        if (count > 0) add_stack(good, std::min<std::uint8_t>(count, 8), cell, owner);
        good = 0;
        count = 0;
    }
}

void World::demolish_off_land(std::uint8_t /*player*/) {
    // Demolition comes with its own domain; until then buildings on lost land stay.
}

}  // namespace qx::sim
