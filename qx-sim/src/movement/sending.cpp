// Sending units: priests and specialists walk to their goal and take up their work there, thieves set out
// on their errand, and every other unit is ordered as a fighter (orders.cpp).

#include <algorithm>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint8_t SPECIALIST_UNIT = 7;
// The thief's errand: 0 steal, 1 drop the loot it carries at the goal, 2 (forced) only walk there.
constexpr std::uint8_t STEAL = 0;
constexpr std::uint8_t DROP_LOOT = 1;
constexpr std::uint8_t WALK_ONLY = 2;

bool may_be_sent_now(const Task& task) {
    return task.is<task::Idle>() || task.is<task::Go>() || task.is<task::Explore>() ||
           task.is<task::Steal>() || task.is<task::Heal>() || task.is<task::Seed>() || task.is<task::Fight>();
}

// Trainable kinds, kinds that take orders and priests may be sent empty-handed (a thief with its loot);
// of the rest only an empty-handed dark gardener.
bool sendable(const Rules& r, const Vesker& v) {
    if (!v.visible || !may_be_sent_now(v.task)) return false;
    if (r.specialist(v.kind) || r.sendable[v.kind] || v.kind == r.priest_kind)
        return !v.carrying || v.kind == r.thief_kind;
    return !v.carrying && v.kind == r.dark_gardener_kind;
}

}  // namespace

std::expected<void, CommandError> World::send(std::uint8_t player, std::span<const std::uint32_t> ids,
                                              std::uint16_t x, std::uint16_t y, bool force) {
    const Rules& r = *rules;
    // Every id is tested before anything moves.
    for (const std::uint32_t id : ids) {
        const Vesker* v = vesker(id);
        if (!v || v->player != player) return std::unexpected(CommandError{command_error::NoSuchVesker{id}});
        if (!sendable(r, *v)) return std::unexpected(CommandError{command_error::NotSendable{id}});
    }
    const grid::Pos to{x, y};
    if (!grid.contains(std::int64_t{x}, std::int64_t{y}))
        return std::unexpected(CommandError{command_error::Unreachable{to}});
    std::vector<std::size_t> indices;
    indices.reserve(ids.size());
    for (const std::uint32_t id : ids)
        if (const auto index = vesker_index(id)) indices.push_back(*index);
    const std::vector<grid::Pos> places = vesker_places(indices, x, y);
    bool moved = false;
    bool soldier_ordered = false;
    for (std::size_t k = 0; k < indices.size() && k < places.size(); ++k) {
        const std::size_t index = indices[k];
        const grid::Pos goal = places[k];
        stop_exploring(index);
        veskers[index].route.reset();
        const std::uint8_t kind = veskers[index].kind;
        if (kind == r.thief_kind) {
            Vesker& thief = veskers[index];
            if (territory.at(grid.index(thief.pos)) == player || !thief.home) thief.home = thief.pos;
            std::uint8_t job = WALK_ONLY;
            if (!force) {
                const bool own_goal = territory.at(grid.index(goal)) == player;
                if (!own_goal && thief.carrying) {
                    const std::uint8_t good = *thief.carrying;
                    thief.carrying.reset();
                    drop_goods(thief.pos.x, thief.pos.y, good, 1, player);
                }
                job = own_goal && veskers[index].carrying ? DROP_LOOT : STEAL;
            }
            if (move_near(index, goal.x, goal.y, 1)) {
                veskers[index].task = task::Steal{.job = job, .phase = 0, .timer = 0, .src = std::nullopt};
                moved = true;
            }
        } else if (kind == r.priest_kind || r.unit_kind[kind] == SPECIALIST_UNIT) {
            if (move_near(index, goal.x, goal.y, 2)) {
                veskers[index].task = task::Go{goal, force};
                moved = true;
            }
        } else {
            const bool ordered = order_soldier_at(index, x, y, goal.x, goal.y);
            veskers[index].walk_only = ordered && force;
            moved = moved || ordered;
            soldier_ordered = soldier_ordered || ordered;
        }
    }
    if (soldier_ordered && player == local_player) script_event(script::EVENT_WARRIOR_SENT, {});
    if (!moved) return std::unexpected(CommandError{command_error::Unreachable{to}});
    return {};
}

}  // namespace qx::sim
