// Sending units: specialists and priests walk, fighters are ordered (orders.cpp); thieves walk to their cell
// until their errand is built.

#include <algorithm>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// A unit on a task outside this list, such as Board, Aboard or Supply, makes World::send refuse
// the whole group.
bool may_be_sent_now(const Task& task) {
    return task.is<task::Idle>() || task.is<task::Go>() || task.is<task::Explore>() ||
           task.is<task::Steal>() || task.is<task::Heal>() || task.is<task::Seed>() || task.is<task::Fight>();
}

// Units on their own errands, sent by walking.
bool specialist_class(const Rules& r, std::uint8_t kind) {
    constexpr std::uint8_t SPECIALIST_CLASS = 7;
    return r.vesker_class[kind] == SPECIALIST_CLASS;
}

bool sendable(const Rules& r, const Vesker& v) {
    if (!v.visible || !may_be_sent_now(v.task)) return false;
    const bool thief = v.kind == r.thief_kind;
    // Only the thief kind may be sent while carrying; a loaded unit of another kind is refused.
    if (v.carrying && !thief) return false;
    return r.specialist(v.kind) || r.sendable[v.kind] || v.kind == r.priest_kind ||
           (!v.carrying && v.kind == r.dark_gardener_kind);
}

}  // namespace

// Validation is all or nothing, movement is not: one bad id or an off-map target returns an error
// before a unit changes, but afterwards a single unit setting off is enough for success. With
// three valid units of which two find no way, the call still succeeds.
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
    // Runs parallel to `indices`: places[k] is the target of the unit at indices[k].
    const std::vector<grid::Pos> places = vesker_places(indices, x, y);
    bool moved = false;
    bool soldier_ordered = false;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const std::size_t index = indices[k];
        const grid::Pos cell = places[k];
        // Exploring and the old route end before the move is tried, so a unit that then finds no
        // way has lost them too.
        stop_exploring(index);
        veskers[index].route.reset();
        const std::uint8_t kind = veskers[index].kind;
        if (kind == r.priest_kind || kind == r.thief_kind || specialist_class(r, kind)) {
            if (move_near(index, cell.x, cell.y, 2)) {
                veskers[index].task = task::Go{cell, force};
                moved = true;
            }
        } else if (order_soldier_at(index, cell.x, cell.y, cell.x, cell.y)) {
            // Written on each accepted order, so an unforced one clears the flag left by an
            // earlier forced one.
            veskers[index].walk_only = force;
            moved = true;
            soldier_ordered = true;
        }
    }
    // Raised once per call however many fighters were ordered, and not for walkers alone.
    if (soldier_ordered && player == local_player) script_event(script::EVENT_WARRIOR_SENT, {});
    // An empty id list with an on-map target also ends here, since nothing moved.
    if (!moved) return std::unexpected(CommandError{command_error::Unreachable{to}});
    return {};
}

}  // namespace qx::sim
