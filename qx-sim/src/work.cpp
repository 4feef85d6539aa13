// Workers' errands that walking, territory and commands interrupt. Each has its final name and signature and
// the least behaviour its callers rely on until the work programs are built.

#include <algorithm>

#include "qx/sim/world.hpp"

namespace qx::sim {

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

// Least behaviour for now: the worker is called off, as when it gives up its work.
void World::arrive_work(std::size_t vesker, std::uint32_t building) {
    recall_worker(vesker, building);
}

// Least behaviour for now: the worker is called off, as when it gives up its work.
void World::work_tick(std::size_t vesker, std::uint32_t building) {
    recall_worker(vesker, building);
}

}  // namespace qx::sim
