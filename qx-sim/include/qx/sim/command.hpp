/*
 * Defines the values that carry a player's order into the simulation and its result back out. A
 * Command holds one struct of the `command` namespace; applying it yields an ApplyResult, which
 * CommandResult::of turns into the Ok or Err form kept in an Outcome beside the tick and the
 * command. Each struct describes its own serialized shape through a static `describe` and compares
 * by value. Ids, kinds and slots are bare integers, so these types check no ranges and do not tell
 * one sort of id from another. A refusal carries the value it concerns, and its text comes from
 * CommandError::to_string.
 */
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

#include "qx/codec/describe.hpp"
#include "qx/sim/grid.hpp"
#include "qx/sim/placement.hpp"
#include "qx/sim/script.hpp"

namespace qx::sim {

namespace train_change {
// A signed step, so one alternative covers raising and lowering: Add{5} and Add{-5}. As a newtype
// it is described by its number alone, without an inner field name.
struct Add {
    std::int32_t change = 0;
    bool operator==(const Add&) const = default;
    static constexpr auto describe() { return codec::newtype("Add", &Add::change); }
};
// Has no amount to carry, which keeps it distinct from Add{0}, a step that changes nothing.
struct Clear {
    bool operator==(const Clear&) const = default;
    static constexpr auto describe() { return codec::unit("Clear"); }
};
}  // namespace train_change

// The training change carried by `SetTarget`.
struct TrainChange : std::variant<train_change::Add, train_change::Clear> {
    using variant::variant;
    // Takes only the name of the type; the alternatives come from the base list, where Add has
    // index 0 and Clear index 1.
    static constexpr auto describe() { return codec::enumeration("TrainChange"); }
};

// The command variants, each led by the slot of the issuing player. Variant and field order are the order of
// every serialized form.
namespace command {

// The one command whose successful result carries a value; the others succeed with an empty
// optional. The quoted names in `describe` are separate from the C++ members, so renaming a member
// leaves the described name alone, while editing the string changes it.
struct PlaceBuilding {
    std::uint8_t player = 0;
    std::uint8_t kind = 0;
    grid::Pos pos{};
    bool operator==(const PlaceBuilding&) const = default;
    static constexpr auto describe() {
        return codec::record("PlaceBuilding", codec::field("player", &PlaceBuilding::player),
                             codec::field("kind", &PlaceBuilding::kind),
                             codec::field("pos", &PlaceBuilding::pos));
    }
};
// `priority` holds the state asked for and not a flip, so the command reads the same whatever the
// site's state was when it was issued.
struct SetSitePriority {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool priority = false;
    bool operator==(const SetSitePriority&) const = default;
    static constexpr auto describe() {
        return codec::record("SetSitePriority", codec::field("player", &SetSitePriority::player),
                             codec::field("building", &SetSitePriority::building),
                             codec::field("priority", &SetSitePriority::priority));
    }
};
struct Demolish {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool operator==(const Demolish&) const = default;
    static constexpr auto describe() {
        return codec::record("Demolish", codec::field("player", &Demolish::player),
                             codec::field("building", &Demolish::building));
    }
};
struct SetStopped {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool stopped = false;
    bool operator==(const SetStopped&) const = default;
    static constexpr auto describe() {
        return codec::record("SetStopped", codec::field("player", &SetStopped::player),
                             codec::field("building", &SetStopped::building),
                             codec::field("stopped", &SetStopped::stopped));
    }
};
// Addresses one good in one building, so setting several goods takes one command for each.
struct SetStored {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint8_t good = 0;
    bool stored = false;
    bool operator==(const SetStored&) const = default;
    static constexpr auto describe() {
        return codec::record("SetStored", codec::field("player", &SetStored::player),
                             codec::field("building", &SetStored::building),
                             codec::field("good", &SetStored::good),
                             codec::field("stored", &SetStored::stored));
    }
};
// `center` is a grid position, not an offset from the building.
struct SetWorkArea {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    grid::Pos center{};
    bool operator==(const SetWorkArea&) const = default;
    static constexpr auto describe() {
        return codec::record("SetWorkArea", codec::field("player", &SetWorkArea::player),
                             codec::field("building", &SetWorkArea::building),
                             codec::field("center", &SetWorkArea::center));
    }
};
// Has no building id: the change is addressed by player and `kind` alone. Both are std::uint8_t,
// so swapping them in a braced initializer still compiles.
struct SetTarget {
    std::uint8_t player = 0;
    std::uint8_t kind = 0;
    // A default-constructed variant holds its first alternative, so an untouched SetTarget carries
    // Add{0} and not Clear.
    TrainChange change{};
    bool operator==(const SetTarget&) const = default;
    static constexpr auto describe() {
        return codec::record("SetTarget", codec::field("player", &SetTarget::player),
                             codec::field("kind", &SetTarget::kind),
                             codec::field("change", &SetTarget::change));
    }
};
// One destination serves the whole list. Nothing here sorts the ids or drops repeats, and vectors
// compare element by element, so {3, 5} and {5, 3} make two unequal commands. An empty list is a
// valid value of the type.
struct Send {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> veskers{};
    grid::Pos to{};
    bool force = false;
    bool operator==(const Send&) const = default;
    static constexpr auto describe() {
        return codec::record("Send", codec::field("player", &Send::player),
                             codec::field("veskers", &Send::veskers), codec::field("to", &Send::to),
                             codec::field("force", &Send::force));
    }
};
// Mirrors Send field for field. Both lists are vectors of std::uint32_t, so the compiler does not
// notice vesker ids passed as vehicle ids; the choice of command is what says how the numbers are
// to be read.
struct SendVehicles {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> vehicles{};
    grid::Pos to{};
    bool force = false;
    bool operator==(const SendVehicles&) const = default;
    static constexpr auto describe() {
        return codec::record("SendVehicles", codec::field("player", &SendVehicles::player),
                             codec::field("vehicles", &SendVehicles::vehicles),
                             codec::field("to", &SendVehicles::to),
                             codec::field("force", &SendVehicles::force));
    }
};
// Takes both sorts of unit in one command, in separate lists so that the ids keep their meaning.
// Unlike Send and SendVehicles it has no `force`.
struct Waypoint {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> veskers{};
    std::vector<std::uint32_t> vehicles{};
    grid::Pos to{};
    bool operator==(const Waypoint&) const = default;
    static constexpr auto describe() {
        return codec::record("Waypoint", codec::field("player", &Waypoint::player),
                             codec::field("veskers", &Waypoint::veskers),
                             codec::field("vehicles", &Waypoint::vehicles),
                             codec::field("to", &Waypoint::to));
    }
};
// Has the same fields in the same order as Waypoint, so the same initializer fits both and only
// the type name separates them. Check the name when copying code between the two.
struct Queue {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> veskers{};
    std::vector<std::uint32_t> vehicles{};
    grid::Pos to{};
    bool operator==(const Queue&) const = default;
    static constexpr auto describe() {
        return codec::record("Queue", codec::field("player", &Queue::player),
                             codec::field("veskers", &Queue::veskers),
                             codec::field("vehicles", &Queue::vehicles), codec::field("to", &Queue::to));
    }
};
// Needs no data of its own, but still carries `player`, because Command::player and
// Command::set_player read that member from whichever alternative is held.
struct SaveGame {
    std::uint8_t player = 0;
    bool operator==(const SaveGame&) const = default;
    static constexpr auto describe() {
        return codec::record("SaveGame", codec::field("player", &SaveGame::player));
    }
};
// Has no position and no release flag: the list of ids is the whole order.
struct Hold {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> veskers{};
    bool operator==(const Hold&) const = default;
    static constexpr auto describe() {
        return codec::record("Hold", codec::field("player", &Hold::player),
                             codec::field("veskers", &Hold::veskers));
    }
};
struct ConvertSpecialists {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> veskers{};
    bool operator==(const ConvertSpecialists&) const = default;
    static constexpr auto describe() {
        return codec::record("ConvertSpecialists", codec::field("player", &ConvertSpecialists::player),
                             codec::field("veskers", &ConvertSpecialists::veskers));
    }
};
// `priest` is a single id and not a list, so several casters need several commands. `spell` is a
// bare number, and its type admits 0 to 255 whether or not such a spell exists.
struct CastSpell {
    std::uint8_t player = 0;
    std::uint32_t priest = 0;
    std::uint8_t spell = 0;
    grid::Pos at{};
    bool operator==(const CastSpell&) const = default;
    static constexpr auto describe() {
        return codec::record("CastSpell", codec::field("player", &CastSpell::player),
                             codec::field("priest", &CastSpell::priest),
                             codec::field("spell", &CastSpell::spell), codec::field("at", &CastSpell::at));
    }
};
// The list comes before the single `ferry` id, and one command fills one ferry's order; units
// meant for two ferries need two commands.
struct Board {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> units{};
    std::uint32_t ferry = 0;
    bool operator==(const Board&) const = default;
    static constexpr auto describe() {
        return codec::record("Board", codec::field("player", &Board::player),
                             codec::field("units", &Board::units), codec::field("ferry", &Board::ferry));
    }
};
// `player` and `group` are neighbours of the same type, so {1, 2, ids} means player 1 and group 2,
// and a swap goes unnoticed by the compiler.
struct AssignGroup {
    std::uint8_t player = 0;
    std::uint8_t group = 0;
    std::vector<std::uint32_t> veskers{};
    bool operator==(const AssignGroup&) const = default;
    static constexpr auto describe() {
        return codec::record("AssignGroup", codec::field("player", &AssignGroup::player),
                             codec::field("group", &AssignGroup::group),
                             codec::field("veskers", &AssignGroup::veskers));
    }
};
struct UnloadFerry {
    std::uint8_t player = 0;
    std::uint32_t ferry = 0;
    bool operator==(const UnloadFerry&) const = default;
    static constexpr auto describe() {
        return codec::record("UnloadFerry", codec::field("player", &UnloadFerry::player),
                             codec::field("ferry", &UnloadFerry::ferry));
    }
};
// Names only the vehicles and no ferry, so a reader of the command cannot learn the intended ferry
// from it, as it can from Board.
struct LoadVehicles {
    std::uint8_t player = 0;
    std::vector<std::uint32_t> vehicles{};
    bool operator==(const LoadVehicles&) const = default;
    static constexpr auto describe() {
        return codec::record("LoadVehicles", codec::field("player", &LoadVehicles::player),
                             codec::field("vehicles", &LoadVehicles::vehicles));
    }
};
// Shares its layout, a slot and one cart id, with FoundRudidiment and CancelFounding. The variant
// index keeps them apart: two Commands with equal numbers but different alternatives compare
// unequal.
struct ConvertCart {
    std::uint8_t player = 0;
    std::uint32_t cart = 0;
    bool operator==(const ConvertCart&) const = default;
    static constexpr auto describe() {
        return codec::record("ConvertCart", codec::field("player", &ConvertCart::player),
                             codec::field("cart", &ConvertCart::cart));
    }
};
struct FoundRudidiment {
    std::uint8_t player = 0;
    std::uint32_t cart = 0;
    bool operator==(const FoundRudidiment&) const = default;
    static constexpr auto describe() {
        return codec::record("FoundRudidiment", codec::field("player", &FoundRudidiment::player),
                             codec::field("cart", &FoundRudidiment::cart));
    }
};
struct CancelFounding {
    std::uint8_t player = 0;
    std::uint32_t cart = 0;
    bool operator==(const CancelFounding&) const = default;
    static constexpr auto describe() {
        return codec::record("CancelFounding", codec::field("player", &CancelFounding::player),
                             codec::field("cart", &CancelFounding::cart));
    }
};
// `full` is the wanted state, so sending the same command twice asks for the same thing twice and
// does not flip it back.
struct SetGarrison {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool full = false;
    bool operator==(const SetGarrison&) const = default;
    static constexpr auto describe() {
        return codec::record("SetGarrison", codec::field("player", &SetGarrison::player),
                             codec::field("building", &SetGarrison::building),
                             codec::field("full", &SetGarrison::full));
    }
};
// The soldier is chosen by the `bowman` flag and not by a vesker id, so the command cannot name a
// particular one.
struct ReleaseSoldier {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool bowman = false;
    bool operator==(const ReleaseSoldier&) const = default;
    static constexpr auto describe() {
        return codec::record("ReleaseSoldier", codec::field("player", &ReleaseSoldier::player),
                             codec::field("building", &ReleaseSoldier::building),
                             codec::field("bowman", &ReleaseSoldier::bowman));
    }
};
// Like SetSitePriority, SetStopped, SetGarrison and ReleaseSoldier this is a slot, a building id
// and one bool. The meaning of the bool rests on the type alone, so a positional initializer moved
// from one to another compiles with a different sense.
struct ReleasePlace {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool coming = false;
    bool operator==(const ReleasePlace&) const = default;
    static constexpr auto describe() {
        return codec::record("ReleasePlace", codec::field("player", &ReleasePlace::player),
                             codec::field("building", &ReleasePlace::building),
                             codec::field("coming", &ReleasePlace::coming));
    }
};
// The sequence itself is the payload: {1, 2} and {2, 1} are different orders. The type sets no
// length and does not bar a repeated good, so a reader must not assume either.
struct SetTransportOrder {
    std::uint8_t player = 0;
    std::vector<std::uint8_t> goods{};
    bool operator==(const SetTransportOrder&) const = default;
    static constexpr auto describe() {
        return codec::record("SetTransportOrder", codec::field("player", &SetTransportOrder::player),
                             codec::field("goods", &SetTransportOrder::goods));
    }
};
// `weights` is a list of pairs and not a map, so the same first number can occur twice and the
// order counts in comparisons. Both halves of a pair have the same type, so a swapped pair
// compiles.
struct SetDistribution {
    std::uint8_t player = 0;
    std::uint8_t good = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> weights{};
    bool operator==(const SetDistribution&) const = default;
    static constexpr auto describe() {
        return codec::record("SetDistribution", codec::field("player", &SetDistribution::player),
                             codec::field("good", &SetDistribution::good),
                             codec::field("weights", &SetDistribution::weights));
    }
};
// `building` and `target` are both std::uint32_t and stand side by side; {0, 7, 9} means building
// 7 and target 9.
struct SetTradeTarget {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint32_t target = 0;
    bool operator==(const SetTradeTarget&) const = default;
    static constexpr auto describe() {
        return codec::record("SetTradeTarget", codec::field("player", &SetTradeTarget::player),
                             codec::field("building", &SetTradeTarget::building),
                             codec::field("target", &SetTradeTarget::target));
    }
};
// `change` is relative and limited to -128 to 127. A step of 200 does not fit, and would have to
// be split, for instance into 127 and 73.
struct ChangeTradeAmount {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint8_t good = 0;
    std::int8_t change = 0;
    bool operator==(const ChangeTradeAmount&) const = default;
    static constexpr auto describe() {
        return codec::record("ChangeTradeAmount", codec::field("player", &ChangeTradeAmount::player),
                             codec::field("building", &ChangeTradeAmount::building),
                             codec::field("good", &ChangeTradeAmount::good),
                             codec::field("change", &ChangeTradeAmount::change));
    }
};
// Carries no stage, so unlike the Set commands it cannot say which stage is wanted, and repeating
// it is not the same as sending it once.
struct CycleTradeStage {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint8_t good = 0;
    bool operator==(const CycleTradeStage&) const = default;
    static constexpr auto describe() {
        return codec::record("CycleTradeStage", codec::field("player", &CycleTradeStage::player),
                             codec::field("building", &CycleTradeStage::building),
                             codec::field("good", &CycleTradeStage::good));
    }
};
// `partner` is a player slot too, of the same type as `player`. {1, 2, true} is issued by player 1
// about player 2, which is not the command {2, 1, true}.
struct SetTradePartner {
    std::uint8_t player = 0;
    std::uint8_t partner = 0;
    bool on = false;
    bool operator==(const SetTradePartner&) const = default;
    static constexpr auto describe() {
        return codec::record("SetTradePartner", codec::field("player", &SetTradePartner::player),
                             codec::field("partner", &SetTradePartner::partner),
                             codec::field("on", &SetTradePartner::on));
    }
};
// The change applies to one vehicle kind in one building, and `change` has the same -128 to 127
// range as in ChangeTradeAmount.
struct ChangeVehicleOrder {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint8_t kind = 0;
    std::int8_t change = 0;
    bool operator==(const ChangeVehicleOrder&) const = default;
    static constexpr auto describe() {
        return codec::record("ChangeVehicleOrder", codec::field("player", &ChangeVehicleOrder::player),
                             codec::field("building", &ChangeVehicleOrder::building),
                             codec::field("kind", &ChangeVehicleOrder::kind),
                             codec::field("change", &ChangeVehicleOrder::change));
    }
};
struct CancelVehicle {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool operator==(const CancelVehicle&) const = default;
    static constexpr auto describe() {
        return codec::record("CancelVehicle", codec::field("player", &CancelVehicle::player),
                             codec::field("building", &CancelVehicle::building));
    }
};
// Names no building, unlike ChangeVehicleOrder, so the order is addressed to the player as a
// whole. `weapons` stands before `good`, so a list copied from ChangeTradeAmount does not line up
// with these fields.
struct ChangeProductOrder {
    std::uint8_t player = 0;
    bool weapons = false;
    std::uint8_t good = 0;
    std::int8_t change = 0;
    bool operator==(const ChangeProductOrder&) const = default;
    static constexpr auto describe() {
        return codec::record("ChangeProductOrder", codec::field("player", &ChangeProductOrder::player),
                             codec::field("weapons", &ChangeProductOrder::weapons),
                             codec::field("good", &ChangeProductOrder::good),
                             codec::field("change", &ChangeProductOrder::change));
    }
};
struct SetWeaponAuto {
    std::uint8_t player = 0;
    bool on = false;
    bool operator==(const SetWeaponAuto&) const = default;
    static constexpr auto describe() {
        return codec::record("SetWeaponAuto", codec::field("player", &SetWeaponAuto::player),
                             codec::field("on", &SetWeaponAuto::on));
    }
};
// A std::array fixes the count at four, so a reader may index 0 to 3 without a length check, which
// the vector fields elsewhere do not allow. The default is four zeros, and nothing here demands a
// particular sum.
struct SetWeaponRatio {
    std::uint8_t player = 0;
    std::array<std::uint8_t, 4> ratio{};
    bool operator==(const SetWeaponRatio&) const = default;
    static constexpr auto describe() {
        return codec::record("SetWeaponRatio", codec::field("player", &SetWeaponRatio::player),
                             codec::field("ratio", &SetWeaponRatio::ratio));
    }
};
// `slot` is not the player's slot, which is `player`; the two are adjacent and of the same type.
struct ChangeSoldierOrder {
    std::uint8_t player = 0;
    std::uint8_t slot = 0;
    std::int8_t change = 0;
    bool operator==(const ChangeSoldierOrder&) const = default;
    static constexpr auto describe() {
        return codec::record("ChangeSoldierOrder", codec::field("player", &ChangeSoldierOrder::player),
                             codec::field("slot", &ChangeSoldierOrder::slot),
                             codec::field("change", &ChangeSoldierOrder::change));
    }
};
// Despite its name it carries a signed `change`. That is 32 bits wide as in train_change::Add, not
// 8 as in the Change commands, so code shared between them must not narrow it.
struct SetTempleOrder {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    std::uint8_t kind = 0;
    std::int32_t change = 0;
    bool operator==(const SetTempleOrder&) const = default;
    static constexpr auto describe() {
        return codec::record("SetTempleOrder", codec::field("player", &SetTempleOrder::player),
                             codec::field("building", &SetTempleOrder::building),
                             codec::field("kind", &SetTempleOrder::kind),
                             codec::field("change", &SetTempleOrder::change));
    }
};
struct BuildManakopter {
    std::uint8_t player = 0;
    std::uint32_t building = 0;
    bool operator==(const BuildManakopter&) const = default;
    static constexpr auto describe() {
        return codec::record("BuildManakopter", codec::field("player", &BuildManakopter::player),
                             codec::field("building", &BuildManakopter::building));
    }
};
// `args` has no fixed length, so its size must be checked against the event before an element is
// read. The values are signed, unlike the ids in the other commands.
struct ScriptEvent {
    std::uint8_t player = 0;
    std::uint8_t event = 0;
    std::vector<std::int32_t> args{};
    bool operator==(const ScriptEvent&) const = default;
    static constexpr auto describe() {
        return codec::record("ScriptEvent", codec::field("player", &ScriptEvent::player),
                             codec::field("event", &ScriptEvent::event),
                             codec::field("args", &ScriptEvent::args));
    }
};
// Shares its name with the script type it wraps. The `script::` qualifier on the member is needed,
// since inside this struct the bare name means the struct itself, which cannot contain itself.
struct ScriptView {
    std::uint8_t player = 0;
    script::ScriptView view{};
    bool operator==(const ScriptView&) const = default;
    static constexpr auto describe() {
        return codec::record("ScriptView", codec::field("player", &ScriptView::player),
                             codec::field("view", &ScriptView::view));
    }
};

}  // namespace command

// The position in this list is the alternative's index: PlaceBuilding is 0, Send 7, SaveGame 11.
// Inserting or moving an entry shifts the ones after it, which changes the serialized order. A new
// entry needs a `player` member for the two accessors below, an equality operator for Outcome and
// a `describe`. The inherited constructors let a command struct convert straight to Command, and a
// default Command is a PlaceBuilding of player 0.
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
    // The same two options are set on CommandError and CommandResult but not on TrainChange; keep
    // the three in step when changing one.
    static constexpr auto describe() {
        return codec::enumeration("Command").count_error_expects_one().bad_utf8_name_is_utf8_error();
    }

    // The slot of the issuing player.
    std::uint8_t player() const {
        // The generic lambda is instantiated for each alternative, so a command without `player`
        // fails to compile here. The cast hands std::visit the std::variant base, because the
        // variant traits are defined for that and not for the derived struct.
        return std::visit([](const auto& c) { return c.player; }, static_cast<const variant&>(*this));
    }
    // Overwrites the slot in place and leaves the other fields alone: SaveGame{0} after
    // set_player(3) answers 3 from player(). The reference in `auto& c` matters, as a copy would
    // lose the write. The slot is not checked for range.
    void set_player(std::uint8_t slot) {
        std::visit([slot](auto& c) { c.player = slot; }, static_cast<variant&>(*this));
    }
};

namespace command_error {

// Wraps the placement error whole, so the reasons for a refused placement are not repeated as
// alternatives here. Being first in CommandError, it is also what a default-constructed one holds.
struct Place {
    PlaceError error;
    bool operator==(const Place&) const = default;
    static constexpr auto describe() { return codec::newtype("Place", &Place::error); }
};
// Keeps the id that was asked for, so a log entry explains itself without a lookup.
struct NoSuchBuilding {
    std::uint32_t building = 0;
    bool operator==(const NoSuchBuilding&) const = default;
    static constexpr auto describe() { return codec::newtype("NoSuchBuilding", &NoSuchBuilding::building); }
};
struct NoWorkArea {
    std::uint32_t building = 0;
    bool operator==(const NoWorkArea&) const = default;
    static constexpr auto describe() { return codec::newtype("NoWorkArea", &NoWorkArea::building); }
};
// Has the same payload as TooFar and Unreachable; separate types let the variant keep the reason,
// which the position alone could not tell.
struct OffTerritory {
    grid::Pos pos;
    bool operator==(const OffTerritory&) const = default;
    static constexpr auto describe() { return codec::newtype("OffTerritory", &OffTerritory::pos); }
};
struct TooFar {
    grid::Pos pos;
    bool operator==(const TooFar&) const = default;
    static constexpr auto describe() { return codec::newtype("TooFar", &TooFar::pos); }
};
struct NotTrainable {
    std::uint8_t kind = 0;
    bool operator==(const NotTrainable&) const = default;
    static constexpr auto describe() { return codec::newtype("NotTrainable", &NotTrainable::kind); }
};
struct NoSuchVesker {
    std::uint32_t vesker = 0;
    bool operator==(const NoSuchVesker&) const = default;
    static constexpr auto describe() { return codec::newtype("NoSuchVesker", &NoSuchVesker::vesker); }
};
// The field is called `id` and not `vesker`. Read it together with the refused command, since Send
// lists veskers and SendVehicles lists vehicles.
struct NotSendable {
    std::uint32_t id = 0;
    bool operator==(const NotSendable&) const = default;
    static constexpr auto describe() { return codec::newtype("NotSendable", &NotSendable::id); }
};
// Holds one amount only, so the shortfall cannot be worked out from the error alone.
struct NoMana {
    std::uint32_t needed = 0;
    bool operator==(const NoMana&) const = default;
    static constexpr auto describe() { return codec::newtype("NoMana", &NoMana::needed); }
};
struct Unreachable {
    grid::Pos pos;
    bool operator==(const Unreachable&) const = default;
    static constexpr auto describe() { return codec::newtype("Unreachable", &Unreachable::pos); }
};
struct NoSuchGroup {
    std::uint8_t group = 0;
    bool operator==(const NoSuchGroup&) const = default;
    static constexpr auto describe() { return codec::newtype("NoSuchGroup", &NoSuchGroup::group); }
};
// Not necessarily the issuer: a command can name a second slot, as SetTradePartner does, so
// compare it with the command before drawing a conclusion.
struct NoSuchPlayer {
    std::uint8_t player = 0;
    bool operator==(const NoSuchPlayer&) const = default;
    static constexpr auto describe() { return codec::newtype("NoSuchPlayer", &NoSuchPlayer::player); }
};

}  // namespace command_error

// Why a command was refused.
struct CommandError
    : std::variant<command_error::Place, command_error::NoSuchBuilding, command_error::NoWorkArea,
                   command_error::OffTerritory, command_error::TooFar, command_error::NotTrainable,
                   command_error::NoSuchVesker, command_error::NotSendable, command_error::NoMana,
                   command_error::Unreachable, command_error::NoSuchGroup, command_error::NoSuchPlayer> {
    using variant::variant;
    static constexpr auto describe() {
        return codec::enumeration("CommandError").count_error_expects_one().bad_utf8_name_is_utf8_error();
    }

    // The fmt formatter at the end of this header prints this text, so a change in wording shows
    // wherever a CommandError is formatted.
    std::string to_string() const;
};

// What `World::apply` returns: a value only for a placed building, or the refusal.
using ApplyResult = std::expected<std::optional<std::uint32_t>, CommandError>;

namespace command_result {
// An empty `value` is still a success; test the alternative and not the optional to learn whether
// a command was refused.
struct Ok {
    std::optional<std::uint32_t> value;
    bool operator==(const Ok&) const = default;
    static constexpr auto describe() { return codec::newtype("Ok", &Ok::value); }
};
// Nests one enumeration in another: a missing building 12 has the form {"Err": {"NoSuchBuilding":
// 12}}.
struct Err {
    CommandError error;
    bool operator==(const Err&) const = default;
    static constexpr auto describe() { return codec::newtype("Err", &Err::error); }
};
}  // namespace command_result

// The logged result of one applied command; saved as {"Ok": value} or {"Err": error}.
struct CommandResult : std::variant<command_result::Ok, command_result::Err> {
    using variant::variant;
    // The described name is "Result", not the C++ name, so renaming the struct must leave this
    // string as it is. The last option is set on this type alone.
    static constexpr auto describe() {
        return codec::enumeration("Result")
            .count_error_expects_one()
            .bad_utf8_name_is_utf8_error()
            .identifier_expects_names();
    }

    // Bridges the std::expected used when applying and the variant used in the log, which can
    // carry a `describe` of its own.
    static CommandResult of(const ApplyResult& r);
    // A pointer and not a reference, because an Ok result has no CommandError to refer to; test it
    // before reading.
    const CommandError* error() const;
};

// One applied command: the tick it was applied in, the command as applied, and its result.
struct Outcome {
    std::uint64_t tick = 0;
    // Held by value, so the entry keeps its own command, lists included, and does not depend on
    // the caller's copy.
    Command command;
    CommandResult result;

    // Compares tick, command and result. The two variants compare their index first and then the
    // held struct, which is why the alternatives each define equality.
    bool operator==(const Outcome&) const = default;
    static constexpr auto describe() {
        return codec::record("Outcome", codec::field("tick", &Outcome::tick),
                             codec::field("command", &Outcome::command),
                             codec::field("result", &Outcome::result));
    }
};

// The line the application writes for a refused command: "Befehl <command>: <error>\n".
std::string refusal_line(const Command& command, const CommandError& error);

}  // namespace qx::sim

// Stands outside qx::sim because a specialization must be declared in a namespace that encloses
// the fmt template. Deriving from the string_view formatter brings its parsing of width and
// alignment, so a specification such as {:>40} works for errors too.
template <>
struct fmt::formatter<qx::sim::CommandError> : fmt::formatter<std::string_view> {
    // to_string returns a temporary that the string_view only points into. It lives until the end
    // of this full expression, long enough for the base to copy the text out; storing the view in
    // a variable first would leave it dangling.
    auto format(const qx::sim::CommandError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
