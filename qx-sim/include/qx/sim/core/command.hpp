#pragma once

// Player commands, their refusals and the outcome log. Commands are plain values: the world queues them with
// `World::submit` and applies them at its tick.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "qx/sim/core/grid.hpp"
#include "qx/sim/economy/placement.hpp"
#include "qx/sim/script/script.hpp"

namespace qx::sim {

namespace train_change {
struct Add {
    std::int32_t change = 0;
    bool operator==(const Add&) const = default;
};
struct Clear {
    bool operator==(const Clear&) const = default;
};
}  // namespace train_change

// The training change carried by `SetTarget`.
struct TrainChange : std::variant<train_change::Add, train_change::Clear> {
    using variant::variant;
};

// The command variants, each led by the slot of the issuing player. Variant and field order are the order of
// every serialized form.
namespace command {

struct PlaceBuilding {
    std::uint8_t player = 0;
    std::uint8_t kind = 0;
    grid::Pos pos{};
    bool operator==(const PlaceBuilding&) const = default;
};
struct SetSitePriority {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool priority = false;
    bool operator==(const SetSitePriority&) const = default;
};
struct Demolish {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool operator==(const Demolish&) const = default;
};
struct SetStopped {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool stopped = false;
    bool operator==(const SetStopped&) const = default;
};
struct SetStored {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint8_t good = 0;
    bool stored = false;
    bool operator==(const SetStored&) const = default;
};
struct SetWorkArea {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    grid::Pos center{};
    bool operator==(const SetWorkArea&) const = default;
};
struct SetTarget {
    std::uint8_t player = 0;
    std::uint8_t kind = 0;
    TrainChange change{};
    bool operator==(const SetTarget&) const = default;
};
struct Send {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> veskers{};
    grid::Pos to{};
    bool force = false;
    bool operator==(const Send&) const = default;
};
struct SendVehicles {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> vehicles{};
    grid::Pos to{};
    bool force = false;
    bool operator==(const SendVehicles&) const = default;
};
struct Waypoint {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> veskers{};
    std::vector<std::uint32_t> vehicles{};
    grid::Pos to{};
    bool operator==(const Waypoint&) const = default;
};
struct Queue {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> veskers{};
    std::vector<std::uint32_t> vehicles{};
    grid::Pos to{};
    bool operator==(const Queue&) const = default;
};
struct SaveGame {
    std::uint8_t player = 0;
    bool operator==(const SaveGame&) const = default;
};
struct Hold {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> veskers{};
    bool operator==(const Hold&) const = default;
};
struct ConvertSpecialists {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> veskers{};
    bool operator==(const ConvertSpecialists&) const = default;
};
struct CastSpell {
    std::uint8_t player = 0;
    std::uint32_t priest = 0;
    std::uint8_t spell = 0;
    grid::Pos at{};
    bool operator==(const CastSpell&) const = default;
};
struct Board {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> units{};
    std::uint32_t ferry = 0;
    bool operator==(const Board&) const = default;
};
struct AssignGroup {
    std::uint8_t player = 0;
    std::uint8_t group = 0;
    std::vector<std::uint32_t> veskers{};
    bool operator==(const AssignGroup&) const = default;
};
struct UnloadFerry {
    std::uint8_t player = 0;
    std::uint32_t ferry = 0;
    bool operator==(const UnloadFerry&) const = default;
};
struct LoadVehicles {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> vehicles{};
    bool operator==(const LoadVehicles&) const = default;
};
struct ConvertCart {
    std::uint8_t player = 0;
    std::uint32_t cart = 0;
    bool operator==(const ConvertCart&) const = default;
};
struct FoundRudidiment {
    std::uint8_t player = 0;
    std::uint32_t cart = 0;
    bool operator==(const FoundRudidiment&) const = default;
};
struct CancelFounding {
    std::uint8_t player = 0;
    std::uint32_t cart = 0;
    bool operator==(const CancelFounding&) const = default;
};
struct SetGarrison {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool full = false;
    bool operator==(const SetGarrison&) const = default;
};
struct ReleaseSoldier {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool bowman = false;
    bool operator==(const ReleaseSoldier&) const = default;
};
struct ReleasePlace {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool coming = false;
    bool operator==(const ReleasePlace&) const = default;
};
struct SetTransportOrder {
    std::uint8_t player = 0;
    std::vector<std::uint8_t> goods{};
    bool operator==(const SetTransportOrder&) const = default;
};
struct SetDistribution {
    std::uint8_t player = 0;
    std::uint8_t good = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> weights{};
    bool operator==(const SetDistribution&) const = default;
};
struct SetTradeTarget {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint32_t target = 0;
    bool operator==(const SetTradeTarget&) const = default;
};
struct ChangeTradeAmount {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint8_t good = 0;
    std::int8_t change = 0;
    bool operator==(const ChangeTradeAmount&) const = default;
};
struct CycleTradeStage {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint8_t good = 0;
    bool operator==(const CycleTradeStage&) const = default;
};
struct SetTradePartner {
    std::uint8_t player = 0;
    std::uint8_t partner = 0;
    bool on = false;
    bool operator==(const SetTradePartner&) const = default;
};
struct ChangeVehicleOrder {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint8_t kind = 0;
    std::int8_t change = 0;
    bool operator==(const ChangeVehicleOrder&) const = default;
};
struct CancelVehicle {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool operator==(const CancelVehicle&) const = default;
};
struct ChangeProductOrder {
    std::uint8_t player = 0;
    bool weapons = false;
    std::uint8_t good = 0;
    std::int8_t change = 0;
    bool operator==(const ChangeProductOrder&) const = default;
};
struct SetWeaponAuto {
    std::uint8_t player = 0;
    bool on = false;
    bool operator==(const SetWeaponAuto&) const = default;
};
struct SetWeaponRatio {
    std::uint8_t player = 0;
    std::array<std::uint8_t, 4> ratio{};
    bool operator==(const SetWeaponRatio&) const = default;
};
struct ChangeSoldierOrder {
    std::uint8_t player = 0;
    std::uint8_t slot = 0;
    std::int8_t change = 0;
    bool operator==(const ChangeSoldierOrder&) const = default;
};
struct SetTempleOrder {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint8_t kind = 0;
    std::int32_t change = 0;
    bool operator==(const SetTempleOrder&) const = default;
};
struct BuildManakopter {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool operator==(const BuildManakopter&) const = default;
};
struct ScriptEvent {
    std::uint8_t player = 0;
    std::uint8_t event = 0;
    std::vector<std::int32_t> args{};
    bool operator==(const ScriptEvent&) const = default;
};
struct ScriptView {
    std::uint8_t player = 0;
    script::ScriptView view{};
    bool operator==(const ScriptView&) const = default;
};

}  // namespace command

struct Command
    : std::variant<command::PlaceBuilding, command::SetSitePriority, command::Demolish, command::SetStopped,
                   command::SetStored, command::SetWorkArea, command::SetTarget, command::Send,
                   command::SendVehicles, command::Waypoint, command::Queue, command::SaveGame, command::Hold,
                   command::ConvertSpecialists, command::CastSpell, command::Board, command::AssignGroup,
                   command::UnloadFerry, command::LoadVehicles, command::ConvertCart,
                   command::FoundRudidiment, command::CancelFounding, command::SetGarrison,
                   command::ReleaseSoldier, command::ReleasePlace, command::SetTransportOrder,
                   command::SetDistribution, command::SetTradeTarget, command::ChangeTradeAmount,
                   command::CycleTradeStage, command::SetTradePartner, command::ChangeVehicleOrder,
                   command::CancelVehicle, command::ChangeProductOrder, command::SetWeaponAuto,
                   command::SetWeaponRatio, command::ChangeSoldierOrder, command::SetTempleOrder,
                   command::BuildManakopter, command::ScriptEvent, command::ScriptView> {
    using variant::variant;

    // The slot of the issuing player.
    std::uint8_t player() const {
        return std::visit([](const auto& c) { return c.player; }, static_cast<const variant&>(*this));
    }
    void set_player(std::uint8_t slot) {
        std::visit([slot](auto& c) { c.player = slot; }, static_cast<variant&>(*this));
    }
};

namespace command_error {

struct Place {
    PlaceError error;
    bool operator==(const Place&) const = default;
};
struct NoSuchBuilding {
    std::uint32_t building = 0;
    bool operator==(const NoSuchBuilding&) const = default;
};
struct NoWorkArea {
    std::uint32_t building = 0;
    bool operator==(const NoWorkArea&) const = default;
};
struct OffTerritory {
    grid::Pos pos;
    bool operator==(const OffTerritory&) const = default;
};
struct TooFar {
    grid::Pos pos;
    bool operator==(const TooFar&) const = default;
};
struct NotTrainable {
    std::uint8_t kind = 0;
    bool operator==(const NotTrainable&) const = default;
};
struct NoSuchVesker {
    std::uint32_t vesker = 0;
    bool operator==(const NoSuchVesker&) const = default;
};
struct NotSendable {
    std::uint32_t id = 0;
    bool operator==(const NotSendable&) const = default;
};
struct NoMana {
    std::uint32_t needed = 0;
    bool operator==(const NoMana&) const = default;
};
struct Unreachable {
    grid::Pos pos;
    bool operator==(const Unreachable&) const = default;
};
struct NoSuchGroup {
    std::uint8_t group = 0;
    bool operator==(const NoSuchGroup&) const = default;
};
struct NoSuchPlayer {
    std::uint8_t player = 0;
    bool operator==(const NoSuchPlayer&) const = default;
};

}  // namespace command_error

// Why a command was refused.
struct CommandError
    : std::variant<command_error::Place, command_error::NoSuchBuilding, command_error::NoWorkArea,
                   command_error::OffTerritory, command_error::TooFar, command_error::NotTrainable,
                   command_error::NoSuchVesker, command_error::NotSendable, command_error::NoMana,
                   command_error::Unreachable, command_error::NoSuchGroup, command_error::NoSuchPlayer> {
    using variant::variant;

    std::string to_string() const;
};

// What `World::apply` returns: a value only for a placed building, or the refusal.
using ApplyResult = std::expected<std::optional<std::uint32_t>, CommandError>;

namespace command_result {
struct Ok {
    std::optional<std::uint32_t> value;
    bool operator==(const Ok&) const = default;
};
struct Err {
    CommandError error;
    bool operator==(const Err&) const = default;
};
}  // namespace command_result

// The logged result of one applied command; saved as {"Ok": value} or {"Err": error}.
struct CommandResult : std::variant<command_result::Ok, command_result::Err> {
    using variant::variant;

    static CommandResult of(const ApplyResult& r);
    const CommandError* error() const;
};

// One applied command: the tick it was applied in, the command as applied, and its result.
struct Outcome {
    std::uint64_t tick = 0;
    Command command;
    CommandResult result;

    bool operator==(const Outcome&) const = default;
};

// The line the application writes for a refused command: "Befehl <command>: <error>\n".
std::string refusal_line(const Command& command, const CommandError& error);

}  // namespace qx::sim

template <>
struct fmt::formatter<qx::sim::CommandError> : fmt::formatter<std::string_view> {
    auto format(const qx::sim::CommandError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
