/*
 * Queues commands and carries them out once they are due. A submitted command is stamped with the
 * next tick; each run splits the due ones from the rest and hands them one by one to apply. That
 * first refuses commands naming another player's units, then visits the arm for the command's
 * variant, which changes the world itself, calls a World operation or goes to a function in arms.
 * The answer, a value or a CommandError, is stored beside the command in outcomes, and the error
 * types can turn themselves into readable text.
 */
#include "qx/sim/core/command.hpp"

#include "qx/codec/overload.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "core/command_arms.hpp"
#include "qx/codec/debug.hpp"
#include "qx/sim/core/grid_record.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

// There is no catch-all among these arms, so an error type added to the variant needs its own text
// here before the code compiles. Place carries an error of its own and passes on that error's
// text.
std::string CommandError::to_string() const {
    using namespace command_error;
    return std::visit(
        Overload{
            [](const Place& e) { return e.error.to_string(); },
            [](const NoSuchBuilding& e) {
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

// The test asks whether the expected holds a value, not whether the optional inside is filled. A
// command that succeeds with nothing to report therefore still becomes Ok, holding an empty
// optional.
CommandResult CommandResult::of(const ApplyResult& r) {
    if (r) return command_result::Ok{*r};
    return command_result::Err{r.error()};
}

// The pointer leads into this result, so it is good only while the result lives and is not
// assigned anew. Null means the command succeeded.
const CommandError* CommandResult::error() const {
    const auto* err = std::get_if<command_result::Err>(this);
    return err ? &err->error : nullptr;
}

// The text already ends with its own newline.
std::string refusal_line(const Command& command, const CommandError& error) {
    return fmt::format("Befehl {}: {}\n", debug_text(command), error.to_string());
}

// The stamp is one tick ahead, so a command given during tick 10 is due at tick 11 and is not run
// in tick 10, even if run_commands has yet to be called. Commands of the same tick keep the order
// in which they were submitted.
void World::submit(Command command) {
    commands.emplace_back(tick + 1, std::move(command));
}

// Splits the queue before running anything. Commands whose tick has come or passed are gathered in
// due, and later ones go back into the member list with their old stamp. A command submitted while
// the due ones run joins that list and waits for the next tick, without disturbing the loop.
void World::run_commands() {
    std::vector<std::pair<std::uint64_t, Command>> queue = std::move(commands);
    // A moved-from vector is valid but its content is not specified, so it is emptied before the
    // waiting commands are put back.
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
        // apply takes its command by value and gets a copy here. The original stays whole and can
        // be moved into the outcome on the next line.
        ApplyResult result = apply(command);
        outcomes.push_back(Outcome{tick, std::move(command), CommandResult::of(result)});
    }
}

namespace {

// The owned-building check: the first building with the id that belongs to the player.
Building* owned_building(World& world, std::uint32_t id, std::uint8_t player) {
    // Both id and player must match, so a missing building and another player's building look
    // alike to the caller, and both end in the same refusal. The pointer leads into
    // world.buildings and must not be kept across a change to that table.
    for (Building& b : world.buildings)
        if (b.id == id && b.player == player) return &b;
    return nullptr;
}

// A unit (vesker or vehicle) of another player among the ids that a command copies from the interface's
// selection, for the commands that otherwise pass over such ids: the ids come from one peer, so every peer
// refuses the whole command (the sending of vehicles with its own refusal). Ids of units that are gone pass.
std::optional<CommandError> foreign_unit(const World& world, const Command& command) {
    using namespace command;
    const std::uint8_t player = command.player();
    // Veskers are looked up first, and the vehicles are searched only if no vesker has the id. An
    // id found in neither table is not foreign.
    const auto foreign = [&](std::uint32_t id) {
        if (const Vesker* v = world.vesker(id)) return v->player != player;
        const auto it = std::ranges::find(world.vehicles, id, &Vehicle::id);
        return it != world.vehicles.end() && it->player != player;
    };
    // Keeps the first foreign id in the order checked, which is the one the refusal names. For
    // Waypoint and Queue the veskers come before the vehicles.
    std::optional<std::uint32_t> found;
    const auto check = [&](std::span<const std::uint32_t> ids) {
        for (const std::uint32_t id : ids)
            if (!found && foreign(id)) found = id;
    };
    // Chooses the kind of refusal below: SendVehicles answers with NotSendable, the other commands
    // checked here with NoSuchVesker, even when the foreign id is a vehicle's.
    bool vehicles_only = false;
    // The last arm accepts every command not listed, so a new command that carries selected unit
    // ids compiles without being checked. It needs an arm of its own here to take part.
    std::visit(Overload{
                   [&](const SendVehicles& c) {
                       check(c.vehicles);
                       vehicles_only = true;
                   },
                   [&](const Waypoint& c) {
                       check(c.veskers);
                       check(c.vehicles);
                   },
                   [&](const Queue& c) {
                       check(c.veskers);
                       check(c.vehicles);
                   },
                   [&](const Hold& c) { check(c.veskers); },
                   [&](const ConvertSpecialists& c) { check(c.veskers); },
                   [&](const Board& c) { check(c.units); },
                   [&](const AssignGroup& c) { check(c.veskers); },
                   [&](const LoadVehicles& c) { check(c.vehicles); },
                   [](const auto&) {},
               },
               static_cast<const Command::variant&>(command));
    if (!found) return std::nullopt;
    if (vehicles_only) return CommandError{command_error::NotSendable{*found}};
    return CommandError{command_error::NoSuchVesker{*found}};
}

}  // namespace

// One arm per variant and no catch-all: a new variant without an arm does not compile.
ApplyResult World::apply(Command command) {
    using namespace command;
    // Success with nothing to report: the expected holds a value, and that value is an empty
    // optional.
    const ApplyResult done{std::nullopt};
    // Runs before any arm, so a command refused for a foreign unit has changed nothing, not even
    // for the player's own units in the same list.
    if (auto foreign = foreign_unit(*this, command)) return std::unexpected(std::move(*foreign));
    // Arms that call one operation on an owned building, and refuse a building that is not the player's.
    const auto on_owned = [&](std::uint8_t player, std::uint32_t id, auto&& act) -> ApplyResult {
        // The building is only tested for here, and act gets no pointer to it. What act returns is
        // dropped, so an operation that can fail needs result_of instead.
        if (!owned_building(*this, id, player)) return arms::refuse(command_error::NoSuchBuilding{id});
        act();
        return done;
    };
    // The range test comes before the table is indexed, so act can rely on a valid Player. Arms
    // whose operation takes the player number ignore the reference and use this for the test
    // alone.
    const auto on_player = [&](std::uint8_t player, auto&& act) -> ApplyResult {
        if (player >= players.size()) return arms::refuse(command_error::NoSuchPlayer{player});
        act(players[player]);
        return done;
    };
    // Operations that return an expected without a value are fitted to ApplyResult: their error is
    // passed on unchanged, and success becomes done.
    const auto result_of = [&](std::expected<void, CommandError> r) -> ApplyResult {
        if (!r) return std::unexpected(r.error());
        return done;
    };
    return std::visit(
        Overload{
            [&](const PlaceBuilding& c) -> ApplyResult {
                const auto placed = place_building_on(c.player, c.kind, c.pos.x, c.pos.y, true);
                // The placement error is wrapped, so its own text reaches the refusal line. On
                // success this arm hands back the value from the placing, where the other arms
                // written out here return done.
                if (!placed) return arms::refuse(command_error::Place{placed.error()});
                return ApplyResult{*placed};
            },
            [&](const SetSitePriority& c) -> ApplyResult {
                // This arm writes a field of the building directly, so it needs the pointer itself
                // and does not go through on_owned.
                Building* b = owned_building(*this, c.building, c.player);
                if (!b) return arms::refuse(command_error::NoSuchBuilding{c.building});
                b->priority = c.priority;
                return done;
            },
            [&](const Demolish& c) { return on_owned(c.player, c.building, [&] { demolish(c.building); }); },
            [&](const SetStopped& c) -> ApplyResult {
                Building* b = owned_building(*this, c.building, c.player);
                if (!b) return arms::refuse(command_error::NoSuchBuilding{c.building});
                b->stopped = c.stopped;
                return done;
            },
            [&](const SetStored& c) {
                return on_owned(c.player, c.building, [&] { set_stored(c.building, c.good, c.stored); });
            },
            [&](const SetWorkArea& c) -> ApplyResult {
                if (!owned_building(*this, c.building, c.player))
                    return arms::refuse(command_error::NoSuchBuilding{c.building});
                // Setting the area can fail even for an owned building, for which on_owned has no
                // way to report, so the ownership test is written out and the result passed on.
                return result_of(set_work_area(c.building, c.center.x, c.center.y));
            },
            [&](const SetTarget& c) { return result_of(change_target(c.player, c.kind, c.change)); },
            [&](const Send& c) { return result_of(send(c.player, c.veskers, c.to.x, c.to.y, c.force)); },
            [&](const SendVehicles& c) { return arms::send_vehicles(*this, c); },
            [&](const Waypoint& c) { return result_of(add_waypoint(c.player, c.veskers, c.vehicles, c.to)); },
            [&](const Queue& c) { return result_of(queue_order(c.player, c.veskers, c.vehicles, c.to)); },
            [&](const SaveGame& c) -> ApplyResult {
                // The player number is only checked, not stored. The waiting time below is one for
                // the whole world, so a save asked for by one player also holds back the requests
                // of the others.
                if (c.player >= players.size()) return arms::refuse(command_error::NoSuchPlayer{c.player});
                // A request within 840 ticks of the last accepted one is dropped.
                if (last_net_save == 0 || tick >= last_net_save + 840) {
                    // Zero stands for no save accepted so far, so a save accepted at tick 0 is
                    // noted as 1. After one accepted at tick 1000, a request at 1839 is dropped
                    // and one at 1840 is taken; the dropped one is still answered with success.
                    last_net_save = std::max<std::uint64_t>(tick, 1);
                    save_requested = true;
                }
                return done;
            },
            [&](const Hold& c) { return arms::hold(*this, c); },
            [&](const ConvertSpecialists& c) { return arms::convert_specialists(*this, c); },
            [&](const CastSpell& c) { return arms::cast_spell(*this, c); },
            [&](const Board& c) { return arms::board(*this, c); },
            [&](const AssignGroup& c) -> ApplyResult {
                // Groups count from 1, so 0 is refused as well as 11.
                if (c.group < 1 || c.group > 10) return arms::refuse(command_error::NoSuchGroup{c.group});
                assign_group(c.player, c.group, c.veskers);
                return done;
            },
            [&](const UnloadFerry& c) { return arms::unload_ferry(*this, c); },
            [&](const LoadVehicles& c) -> ApplyResult {
                // Machines that cannot be supplied now are passed over.
                for (const std::uint32_t id : c.vehicles)
                    supply_machine(c.player, id);
                // The command succeeds even if no machine in the list could be supplied.
                return done;
            },
            [&](const ConvertCart& c) { return arms::convert_cart(*this, c); },
            [&](const FoundRudidiment& c) { return arms::found_rudidiment(*this, c); },
            [&](const CancelFounding& c) { return arms::cancel_founding(*this, c); },
            [&](const SetGarrison& c) {
                return on_owned(c.player, c.building, [&] { set_garrison(c.building, c.full); });
            },
            [&](const ReleaseSoldier& c) {
                return on_owned(c.player, c.building, [&] { release_soldier(c.building, c.bowman); });
            },
            [&](const ReleasePlace& c) {
                return on_owned(c.player, c.building, [&] { release_place(c.building, c.coming); });
            },
            [&](const SetTransportOrder& c) -> ApplyResult {
                set_transport_order(c.player, c.goods);
                return done;
            },
            [&](const SetDistribution& c) -> ApplyResult {
                // A slot that names no player changes nothing.
                if (c.player >= players.size()) return done;
                // One share per building kind: a longer list would only slow every dispatch pass down.
                if (c.weights.size() > rules->building_kinds())
                    return arms::refuse(command_error::NoSuchBuilding{static_cast<std::uint32_t>(
                        std::min<std::size_t>(c.weights.size(), std::numeric_limits<std::uint32_t>::max()))});
                set_distribution(c.player, c.good, c.weights);
                return done;
            },
            // A target must be another trading building of the player: goods go to other players by
            // exchange only.
            [&](const SetTradeTarget& c) -> ApplyResult {
                if (!owned_building(*this, c.building, c.player))
                    return arms::refuse(command_error::NoSuchBuilding{c.building});
                // A target of 0 or the building itself skips the checks and is passed on. For any
                // other target, the building is looked up only after is_trading has accepted it,
                // because the test stops at the first part that is true; keep that order, since
                // the result is used without a null test.
                if (c.target != 0 && c.target != c.building &&
                    (!is_trading(c.target) || building(c.target)->player != c.player))
                    return arms::refuse(command_error::NoSuchBuilding{c.target});
                set_trade_target(c.building, c.target);
                return done;
            },
            [&](const ChangeTradeAmount& c) {
                return on_owned(c.player, c.building,
                                [&] { change_trade_amount(c.building, c.good, c.change); });
            },
            [&](const CycleTradeStage& c) {
                return on_owned(c.player, c.building, [&] { cycle_trade_stage(c.building, c.good); });
            },
            [&](const SetTradePartner& c) -> ApplyResult {
                // Both slots are tested before anything is set. If both are out of range, the
                // refusal names the player and not the partner.
                for (const std::uint8_t slot : {c.player, c.partner})
                    if (slot >= players.size()) return arms::refuse(command_error::NoSuchPlayer{slot});
                set_trade_partner(c.player, c.partner, c.on);
                return done;
            },
            [&](const ChangeVehicleOrder& c) {
                return on_owned(c.player, c.building,
                                [&] { change_vehicle_order(c.building, c.kind, c.change); });
            },
            [&](const CancelVehicle& c) {
                return on_owned(c.player, c.building, [&] { cancel_vehicle(c.building); });
            },
            [&](const ChangeProductOrder& c) {
                return on_player(
                    c.player, [&](Player&) { change_product_order(c.player, c.weapons, c.good, c.change); });
            },
            [&](const SetWeaponAuto& c) {
                return on_player(c.player, [&](Player& p) { p.orders.auto_ = c.on; });
            },
            [&](const SetWeaponRatio& c) {
                // Each ratio is capped by itself: 150 becomes 100 and 40 stays 40. The sum of the
                // ratios is not adjusted.
                return on_player(c.player, [&](Player& p) {
                    for (std::size_t i = 0; i < c.ratio.size(); ++i)
                        p.orders.ratio[i] = std::min<std::uint8_t>(c.ratio[i], 100);
                });
            },
            [&](const ChangeSoldierOrder& c) {
                return on_player(c.player,
                                 [&](Player&) { change_soldier_order(c.player, c.slot, c.change); });
            },
            [&](const SetTempleOrder& c) {
                return on_owned(c.player, c.building,
                                [&] { change_temple_order(c.building, c.kind, c.change); });
            },
            [&](const BuildManakopter& c) {
                return on_owned(c.player, c.building, [&] { build_manakopter(c.building); });
            },
            // Script events and views are the local interface's: other players' change nothing.
            [&](const command::ScriptEvent& c) -> ApplyResult {
                // The answer is success whether or not the event belongs to the local player, so
                // the logged outcome does not depend on which player is local; only the effect
                // does.
                if (c.player == local_player) script_event(c.event, c.args);
                return done;
            },
            [&](const command::ScriptView& c) -> ApplyResult {
                if (c.player == local_player) script_selection = c.view;
                return done;
            },
        },
        static_cast<const Command::variant&>(command));
}

}  // namespace qx::sim
