/*
 * Holds player commands until their tick, applies them to the world and keeps a record of how each
 * one ended. World::submit stamps a command for the next tick, World::run_commands picks out those
 * that are due, and World::apply checks and carries out one at a time. A refusal travels back as a
 * CommandError inside the ApplyResult; CommandResult::of turns that into the form stored in
 * outcomes. The rest puts errors into words, for a message on their own or for a line that also
 * names the refused command.
 */
#include "qx/sim/command.hpp"

#include "qx/codec/overload.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "qx/codec/debug.hpp"
#include "qx/sim/codec.hpp"
#include "qx/sim/grid_record.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

std::string CommandError::to_string() const {
    using namespace command_error;
    // There is no catch-all here, so an error type added to the variant without a text of its own
    // stops the build. The cast hands std::visit the variant base of CommandError.
    return std::visit(
        Overload{
            [](const Place& e) { return e.error.to_string(); },
            [](const NoSuchBuilding& e) {
                // One text covers both cases because owned_building returns null for an unknown id
                // and for another player's building alike.
                return fmt::format("building {} does not exist or belongs to another player", e.building);
            },
            [](const NoWorkArea& e) { return fmt::format("building {} has no working area", e.building); },
            [](const OffTerritory& e) {
                return fmt::format("{} is not on the player's land", codec::debug_text(e.pos));
            },
            [](const TooFar& e) {
                return fmt::format("{} is too far from the building", codec::debug_text(e.pos));
            },
            [](const NotTrainable& e) { return fmt::format("vesker type {} cannot be trained", e.kind); },
            [](const NoSuchVesker& e) {
                return fmt::format("vesker {} does not exist or belongs to another player", e.vesker);
            },
            [](const NotSendable& e) {
                return fmt::format("vesker {} cannot be sent (no specialist, or busy)", e.id);
            },
            [](const NoMana& e) { return fmt::format("not enough mana ({} needed)", e.needed); },
            [](const Unreachable& e) {
                return fmt::format("{} cannot be reached", codec::debug_text(e.pos));
            },
            [](const NoSuchGroup& e) { return fmt::format("group {} does not exist (1\u201310)", e.group); },
            [](const NoSuchPlayer& e) { return fmt::format("player {} does not exist", e.player); },
        },
        static_cast<const variant&>(*this));
}

// Success carries over the optional inside the result, which may be empty; failure copies the
// error, so the CommandResult does not depend on r afterwards.
CommandResult CommandResult::of(const ApplyResult& r) {
    if (r) return command_result::Ok{*r};
    return command_result::Err{r.error()};
}

// Null means the command succeeded. Otherwise the pointer refers into this CommandResult and must
// not be used after the result is gone or has been assigned anew.
const CommandError* CommandResult::error() const {
    const auto* err = std::get_if<command_result::Err>(this);
    return err ? &err->error : nullptr;
}

// The returned text already ends with a newline, so a caller should not add one.
std::string refusal_line(const Command& command, const CommandError& error) {
    return fmt::format("Befehl {}: {}\n", debug_text(command), error.to_string());
}

// The stamp is one tick ahead, so a command never runs in the tick it was submitted in: one
// submitted at tick 7 is stamped 8, stays queued if run_commands is called while tick is still 7,
// and runs once tick is 8.
void World::submit(Command command) {
    commands.emplace_back(tick + 1, std::move(command));
}

// Works on the queue in two passes: first it splits off the due commands and puts the later ones
// back in their old order, then it applies the due ones in the order they were queued. A command
// submitted while another is being applied lands in commands, not in due, so it cannot disturb the
// loop or run in this call.
void World::run_commands() {
    std::vector<std::pair<std::uint64_t, Command>> queue = std::move(commands);
    // A moved-from vector is only promised to be valid, not empty, and the loop below appends to
    // it.
    commands.clear();
    std::vector<Command> due;
    for (auto& [at, command] : queue) {
        if (at <= tick)
            due.push_back(std::move(command));
        else
            commands.emplace_back(at, std::move(command));
    }
    // Each outcome is logged before the next command runs, so later commands see the earlier ones' effects.
    for (Command& command : due) {
        // apply takes its own copy, so the command is still whole when it is moved into the
        // outcome afterwards.
        ApplyResult result = apply(command);
        outcomes.push_back(Outcome{tick, std::move(command), CommandResult::of(result)});
    }
}

namespace {

// A command whose rule is not built yet must never pass for done: debug builds stop at once, release
// builds refuse it (no error of its own exists for this; the command's player is named) and say so.
ApplyResult not_built(const Command& command, [[maybe_unused]] std::uint8_t player) {
    // Printed ahead of the split between builds, so that the command is named even when the debug
    // build aborts right after.
    fmt::print(stderr, "Befehl {}: not built\n", debug_text(command));
#ifndef NDEBUG
    std::abort();
#else
    return std::unexpected(CommandError{command_error::NoSuchPlayer{player}});
#endif
}

// The owned-building check: the first building with the id that belongs to the player.
Building* owned_building(World& world, std::uint32_t id, std::uint8_t player) {
    // The result points into world.buildings, so use it before anything adds or removes buildings.
    // Handlers that call another World method pass on the id instead.
    for (Building& b : world.buildings)
        if (b.id == id && b.player == player) return &b;
    return nullptr;
}

}  // namespace

// The handlers that test an owner or a player slot do so before their first change, so a command
// refused by such a test leaves the world as it was.
ApplyResult World::apply(Command command) {
    using namespace command;
    // Success with no value attached; handlers that have nothing to report share it.
    const ApplyResult done{std::nullopt};
    // Overload resolution prefers a handler written for the exact type to the generic one at the
    // end. A command without its own handler therefore still compiles and ends up in not_built,
    // which also requires it to have a player member.
    return std::visit(
        Overload{
            [&](const SetSitePriority& c) -> ApplyResult {
                Building* b = owned_building(*this, c.building, c.player);
                if (!b) return std::unexpected(CommandError{command_error::NoSuchBuilding{c.building}});
                b->priority = c.priority;
                return done;
            },
            [&](const SetStopped& c) -> ApplyResult {
                Building* b = owned_building(*this, c.building, c.player);
                if (!b) return std::unexpected(CommandError{command_error::NoSuchBuilding{c.building}});
                b->stopped = c.stopped;
                return done;
            },
            [&](const Demolish& c) -> ApplyResult {
                if (!owned_building(*this, c.building, c.player))
                    return std::unexpected(CommandError{command_error::NoSuchBuilding{c.building}});
                demolish(c.building);
                return done;
            },
            [&](const SetStored& c) -> ApplyResult {
                if (!owned_building(*this, c.building, c.player))
                    return std::unexpected(CommandError{command_error::NoSuchBuilding{c.building}});
                set_stored(c.building, c.good, c.stored);
                return done;
            },
            [&](const SaveGame&) -> ApplyResult {
                // A request within 840 ticks of the last accepted one is dropped.
                if (last_net_save == 0 || tick >= last_net_save + 840) {
                    // Zero in last_net_save means no save has been accepted yet, so a save at tick
                    // 0 is stored as 1. A save accepted at tick 100 blocks further ones up to tick
                    // 939; the one at 940 passes.
                    last_net_save = std::max<std::uint64_t>(tick, 1);
                    save_requested = true;
                }
                // A dropped request also reports success, so the outcome does not tell whether a
                // save was requested.
                return done;
            },
            [&](const command::ScriptView& c) -> ApplyResult {
                // For any other player the command succeeds without effect, since script_selection
                // follows the local player alone.
                if (c.player == local_player) script_selection = c.view;
                return done;
            },
            [&](const Send& c) -> ApplyResult {
                // No check is made here: send decides, and its error is passed on unchanged.
                if (auto sent = send(c.player, c.veskers, c.to.x, c.to.y, c.force); !sent)
                    return std::unexpected(sent.error());
                return done;
            },
            [&](const ChangeProductOrder& c) -> ApplyResult {
                // The player number is an index into players, so with four players 0 to 3 are
                // valid and 4 is refused.
                if (c.player >= players.size())
                    return std::unexpected(CommandError{command_error::NoSuchPlayer{c.player}});
                change_product_order(c.player, c.weapons, c.good, c.change);
                return done;
            },
            [&](const SetWeaponAuto& c) -> ApplyResult {
                if (c.player >= players.size())
                    return std::unexpected(CommandError{command_error::NoSuchPlayer{c.player}});
                players[c.player].orders.auto_ = c.on;
                return done;
            },
            [&](const SetWeaponRatio& c) -> ApplyResult {
                if (c.player >= players.size())
                    return std::unexpected(CommandError{command_error::NoSuchPlayer{c.player}});
                // Each entry is capped by itself and the sum is not adjusted: 130 becomes 100
                // while 40 stays 40. The loop runs over the command's list, so orders.ratio needs
                // at least as many entries.
                for (std::size_t i = 0; i < c.ratio.size(); ++i)
                    players[c.player].orders.ratio[i] = std::min<std::uint8_t>(c.ratio[i], 100);
                return done;
            },
            [&](const ChangeSoldierOrder& c) -> ApplyResult {
                if (c.player >= players.size())
                    return std::unexpected(CommandError{command_error::NoSuchPlayer{c.player}});
                change_soldier_order(c.player, c.slot, c.change);
                return done;
            },
            // ---- vehicles and shipyards ----
            [&](const ChangeVehicleOrder& c) -> ApplyResult {
                if (!owned_building(*this, c.building, c.player))
                    return std::unexpected(CommandError{command_error::NoSuchBuilding{c.building}});
                change_vehicle_order(c.building, c.kind, c.change);
                return done;
            },
            [&](const CancelVehicle& c) -> ApplyResult {
                if (!owned_building(*this, c.building, c.player))
                    return std::unexpected(CommandError{command_error::NoSuchBuilding{c.building}});
                cancel_vehicle(c.building);
                return done;
            },
            // ---- end of vehicles and shipyards ----
            // ---- markets and ports: a target must be another trading building of the player (goods go to
            // other players by exchange only) ----
            [&](const SetTradeTarget& c) -> ApplyResult {
                if (!owned_building(*this, c.building, c.player))
                    return std::unexpected(CommandError{command_error::NoSuchBuilding{c.building}});
                // Target 0 and the building itself skip the check. For others the order matters:
                // the owner is read only once is_trading has said yes. The error names the target,
                // not the building giving the order.
                if (c.target != 0 && c.target != c.building &&
                    (!is_trading(c.target) || building(c.target)->player != c.player))
                    return std::unexpected(CommandError{command_error::NoSuchBuilding{c.target}});
                set_trade_target(c.building, c.target);
                return done;
            },
            [&](const ChangeTradeAmount& c) -> ApplyResult {
                if (!owned_building(*this, c.building, c.player))
                    return std::unexpected(CommandError{command_error::NoSuchBuilding{c.building}});
                change_trade_amount(c.building, c.good, c.change);
                return done;
            },
            // ---- end of markets and ports ----
            // ---- trade partners ----
            [&](const CycleTradeStage& c) -> ApplyResult {
                if (!owned_building(*this, c.building, c.player))
                    return std::unexpected(CommandError{command_error::NoSuchBuilding{c.building}});
                cycle_trade_stage(c.building, c.good);
                return done;
            },
            [&](const SetTradePartner& c) -> ApplyResult {
                // Both slots must exist, and the error names the first that does not: with four
                // players, player 1 and partner 7 give NoSuchPlayer 7.
                for (const std::uint8_t slot : {c.player, c.partner})
                    if (slot >= players.size())
                        return std::unexpected(CommandError{command_error::NoSuchPlayer{slot}});
                set_trade_partner(c.player, c.partner, c.on);
                return done;
            },
            // ---- end of trade partners ----
            // The other variants are carried out by the domains that own them as those are built.
            [&](const auto& c) -> ApplyResult { return not_built(command, c.player); },
        },
        static_cast<const Command::variant&>(command));
}

}  // namespace qx::sim
