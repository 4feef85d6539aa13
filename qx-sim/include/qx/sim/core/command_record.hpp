#pragma once

// The saved shapes of the records in command.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/core/grid_record.hpp"
#include "qx/sim/economy/placement_record.hpp"
#include "qx/sim/script/script_record.hpp"

namespace qx::sim::train_change {

constexpr auto describe(std::type_identity<Add>) {
    return codec::newtype("Add", &Add::change);
}
constexpr auto describe(std::type_identity<Clear>) {
    return codec::unit("Clear");
}

}  // namespace qx::sim::train_change

namespace qx::sim {

constexpr auto describe(std::type_identity<TrainChange>) {
    return codec::enumeration("TrainChange");
}

}  // namespace qx::sim

namespace qx::sim::command {

constexpr auto describe(std::type_identity<PlaceBuilding>) {
    return codec::record("PlaceBuilding", codec::field("player", &PlaceBuilding::player),
                         codec::field("kind", &PlaceBuilding::kind),
                         codec::field("pos", &PlaceBuilding::pos));
}
constexpr auto describe(std::type_identity<SetSitePriority>) {
    return codec::record("SetSitePriority", codec::field("player", &SetSitePriority::player),
                         codec::field("building", &SetSitePriority::building),
                         codec::field("priority", &SetSitePriority::priority));
}
constexpr auto describe(std::type_identity<Demolish>) {
    return codec::record("Demolish", codec::field("player", &Demolish::player),
                         codec::field("building", &Demolish::building));
}
constexpr auto describe(std::type_identity<SetStopped>) {
    return codec::record("SetStopped", codec::field("player", &SetStopped::player),
                         codec::field("building", &SetStopped::building),
                         codec::field("stopped", &SetStopped::stopped));
}
constexpr auto describe(std::type_identity<SetStored>) {
    return codec::record("SetStored", codec::field("player", &SetStored::player),
                         codec::field("building", &SetStored::building),
                         codec::field("good", &SetStored::good), codec::field("stored", &SetStored::stored));
}
constexpr auto describe(std::type_identity<SetWorkArea>) {
    return codec::record("SetWorkArea", codec::field("player", &SetWorkArea::player),
                         codec::field("building", &SetWorkArea::building),
                         codec::field("center", &SetWorkArea::center));
}
constexpr auto describe(std::type_identity<SetTarget>) {
    return codec::record("SetTarget", codec::field("player", &SetTarget::player),
                         codec::field("kind", &SetTarget::kind), codec::field("change", &SetTarget::change));
}
constexpr auto describe(std::type_identity<Send>) {
    return codec::record("Send", codec::field("player", &Send::player),
                         codec::field("veskers", &Send::veskers), codec::field("to", &Send::to),
                         codec::field("force", &Send::force));
}
constexpr auto describe(std::type_identity<SendVehicles>) {
    return codec::record("SendVehicles", codec::field("player", &SendVehicles::player),
                         codec::field("vehicles", &SendVehicles::vehicles),
                         codec::field("to", &SendVehicles::to), codec::field("force", &SendVehicles::force));
}
constexpr auto describe(std::type_identity<Waypoint>) {
    return codec::record("Waypoint", codec::field("player", &Waypoint::player),
                         codec::field("veskers", &Waypoint::veskers),
                         codec::field("vehicles", &Waypoint::vehicles), codec::field("to", &Waypoint::to));
}
constexpr auto describe(std::type_identity<Queue>) {
    return codec::record("Queue", codec::field("player", &Queue::player),
                         codec::field("veskers", &Queue::veskers), codec::field("vehicles", &Queue::vehicles),
                         codec::field("to", &Queue::to));
}
constexpr auto describe(std::type_identity<SaveGame>) {
    return codec::record("SaveGame", codec::field("player", &SaveGame::player));
}
constexpr auto describe(std::type_identity<Hold>) {
    return codec::record("Hold", codec::field("player", &Hold::player),
                         codec::field("veskers", &Hold::veskers));
}
constexpr auto describe(std::type_identity<ConvertSpecialists>) {
    return codec::record("ConvertSpecialists", codec::field("player", &ConvertSpecialists::player),
                         codec::field("veskers", &ConvertSpecialists::veskers));
}
constexpr auto describe(std::type_identity<CastSpell>) {
    return codec::record("CastSpell", codec::field("player", &CastSpell::player),
                         codec::field("priest", &CastSpell::priest), codec::field("spell", &CastSpell::spell),
                         codec::field("at", &CastSpell::at));
}
constexpr auto describe(std::type_identity<Board>) {
    return codec::record("Board", codec::field("player", &Board::player),
                         codec::field("units", &Board::units), codec::field("ferry", &Board::ferry));
}
constexpr auto describe(std::type_identity<AssignGroup>) {
    return codec::record("AssignGroup", codec::field("player", &AssignGroup::player),
                         codec::field("group", &AssignGroup::group),
                         codec::field("veskers", &AssignGroup::veskers));
}
constexpr auto describe(std::type_identity<UnloadFerry>) {
    return codec::record("UnloadFerry", codec::field("player", &UnloadFerry::player),
                         codec::field("ferry", &UnloadFerry::ferry));
}
constexpr auto describe(std::type_identity<LoadVehicles>) {
    return codec::record("LoadVehicles", codec::field("player", &LoadVehicles::player),
                         codec::field("vehicles", &LoadVehicles::vehicles));
}
constexpr auto describe(std::type_identity<ConvertCart>) {
    return codec::record("ConvertCart", codec::field("player", &ConvertCart::player),
                         codec::field("cart", &ConvertCart::cart));
}
constexpr auto describe(std::type_identity<FoundRudidiment>) {
    return codec::record("FoundRudidiment", codec::field("player", &FoundRudidiment::player),
                         codec::field("cart", &FoundRudidiment::cart));
}
constexpr auto describe(std::type_identity<CancelFounding>) {
    return codec::record("CancelFounding", codec::field("player", &CancelFounding::player),
                         codec::field("cart", &CancelFounding::cart));
}
constexpr auto describe(std::type_identity<SetGarrison>) {
    return codec::record("SetGarrison", codec::field("player", &SetGarrison::player),
                         codec::field("building", &SetGarrison::building),
                         codec::field("full", &SetGarrison::full));
}
constexpr auto describe(std::type_identity<ReleaseSoldier>) {
    return codec::record("ReleaseSoldier", codec::field("player", &ReleaseSoldier::player),
                         codec::field("building", &ReleaseSoldier::building),
                         codec::field("bowman", &ReleaseSoldier::bowman));
}
constexpr auto describe(std::type_identity<ReleasePlace>) {
    return codec::record("ReleasePlace", codec::field("player", &ReleasePlace::player),
                         codec::field("building", &ReleasePlace::building),
                         codec::field("coming", &ReleasePlace::coming));
}
constexpr auto describe(std::type_identity<SetTransportOrder>) {
    return codec::record("SetTransportOrder", codec::field("player", &SetTransportOrder::player),
                         codec::field("goods", &SetTransportOrder::goods));
}
constexpr auto describe(std::type_identity<SetDistribution>) {
    return codec::record("SetDistribution", codec::field("player", &SetDistribution::player),
                         codec::field("good", &SetDistribution::good),
                         codec::field("weights", &SetDistribution::weights));
}
constexpr auto describe(std::type_identity<SetTradeTarget>) {
    return codec::record("SetTradeTarget", codec::field("player", &SetTradeTarget::player),
                         codec::field("building", &SetTradeTarget::building),
                         codec::field("target", &SetTradeTarget::target));
}
constexpr auto describe(std::type_identity<ChangeTradeAmount>) {
    return codec::record("ChangeTradeAmount", codec::field("player", &ChangeTradeAmount::player),
                         codec::field("building", &ChangeTradeAmount::building),
                         codec::field("good", &ChangeTradeAmount::good),
                         codec::field("change", &ChangeTradeAmount::change));
}
constexpr auto describe(std::type_identity<CycleTradeStage>) {
    return codec::record("CycleTradeStage", codec::field("player", &CycleTradeStage::player),
                         codec::field("building", &CycleTradeStage::building),
                         codec::field("good", &CycleTradeStage::good));
}
constexpr auto describe(std::type_identity<SetTradePartner>) {
    return codec::record("SetTradePartner", codec::field("player", &SetTradePartner::player),
                         codec::field("partner", &SetTradePartner::partner),
                         codec::field("on", &SetTradePartner::on));
}
constexpr auto describe(std::type_identity<ChangeVehicleOrder>) {
    return codec::record("ChangeVehicleOrder", codec::field("player", &ChangeVehicleOrder::player),
                         codec::field("building", &ChangeVehicleOrder::building),
                         codec::field("kind", &ChangeVehicleOrder::kind),
                         codec::field("change", &ChangeVehicleOrder::change));
}
constexpr auto describe(std::type_identity<CancelVehicle>) {
    return codec::record("CancelVehicle", codec::field("player", &CancelVehicle::player),
                         codec::field("building", &CancelVehicle::building));
}
constexpr auto describe(std::type_identity<ChangeProductOrder>) {
    return codec::record("ChangeProductOrder", codec::field("player", &ChangeProductOrder::player),
                         codec::field("weapons", &ChangeProductOrder::weapons),
                         codec::field("good", &ChangeProductOrder::good),
                         codec::field("change", &ChangeProductOrder::change));
}
constexpr auto describe(std::type_identity<SetWeaponAuto>) {
    return codec::record("SetWeaponAuto", codec::field("player", &SetWeaponAuto::player),
                         codec::field("on", &SetWeaponAuto::on));
}
constexpr auto describe(std::type_identity<SetWeaponRatio>) {
    return codec::record("SetWeaponRatio", codec::field("player", &SetWeaponRatio::player),
                         codec::field("ratio", &SetWeaponRatio::ratio));
}
constexpr auto describe(std::type_identity<ChangeSoldierOrder>) {
    return codec::record("ChangeSoldierOrder", codec::field("player", &ChangeSoldierOrder::player),
                         codec::field("slot", &ChangeSoldierOrder::slot),
                         codec::field("change", &ChangeSoldierOrder::change));
}
constexpr auto describe(std::type_identity<SetTempleOrder>) {
    return codec::record("SetTempleOrder", codec::field("player", &SetTempleOrder::player),
                         codec::field("building", &SetTempleOrder::building),
                         codec::field("kind", &SetTempleOrder::kind),
                         codec::field("change", &SetTempleOrder::change));
}
constexpr auto describe(std::type_identity<BuildManakopter>) {
    return codec::record("BuildManakopter", codec::field("player", &BuildManakopter::player),
                         codec::field("building", &BuildManakopter::building));
}
constexpr auto describe(std::type_identity<ScriptEvent>) {
    return codec::record("ScriptEvent", codec::field("player", &ScriptEvent::player),
                         codec::field("event", &ScriptEvent::event),
                         codec::field("args", &ScriptEvent::args));
}
constexpr auto describe(std::type_identity<ScriptView>) {
    return codec::record("ScriptView", codec::field("player", &ScriptView::player),
                         codec::field("view", &ScriptView::view));
}

}  // namespace qx::sim::command

namespace qx::sim {

constexpr auto describe(std::type_identity<Command>) {
    return codec::enumeration("Command").count_error_expects_one().bad_utf8_name_is_utf8_error();
}

}  // namespace qx::sim

namespace qx::sim::command_error {

constexpr auto describe(std::type_identity<Place>) {
    return codec::newtype("Place", &Place::error);
}
constexpr auto describe(std::type_identity<NoSuchBuilding>) {
    return codec::newtype("NoSuchBuilding", &NoSuchBuilding::building);
}
constexpr auto describe(std::type_identity<NoWorkArea>) {
    return codec::newtype("NoWorkArea", &NoWorkArea::building);
}
constexpr auto describe(std::type_identity<OffTerritory>) {
    return codec::newtype("OffTerritory", &OffTerritory::pos);
}
constexpr auto describe(std::type_identity<TooFar>) {
    return codec::newtype("TooFar", &TooFar::pos);
}
constexpr auto describe(std::type_identity<NotTrainable>) {
    return codec::newtype("NotTrainable", &NotTrainable::kind);
}
constexpr auto describe(std::type_identity<NoSuchVesker>) {
    return codec::newtype("NoSuchVesker", &NoSuchVesker::vesker);
}
constexpr auto describe(std::type_identity<NotSendable>) {
    return codec::newtype("NotSendable", &NotSendable::id);
}
constexpr auto describe(std::type_identity<NoMana>) {
    return codec::newtype("NoMana", &NoMana::needed);
}
constexpr auto describe(std::type_identity<Unreachable>) {
    return codec::newtype("Unreachable", &Unreachable::pos);
}
constexpr auto describe(std::type_identity<NoSuchGroup>) {
    return codec::newtype("NoSuchGroup", &NoSuchGroup::group);
}
constexpr auto describe(std::type_identity<NoSuchPlayer>) {
    return codec::newtype("NoSuchPlayer", &NoSuchPlayer::player);
}

}  // namespace qx::sim::command_error

namespace qx::sim {

constexpr auto describe(std::type_identity<CommandError>) {
    return codec::enumeration("CommandError").count_error_expects_one().bad_utf8_name_is_utf8_error();
}

}  // namespace qx::sim

namespace qx::sim::command_result {

constexpr auto describe(std::type_identity<Ok>) {
    return codec::newtype("Ok", &Ok::value);
}
constexpr auto describe(std::type_identity<Err>) {
    return codec::newtype("Err", &Err::error);
}

}  // namespace qx::sim::command_result

namespace qx::sim {

constexpr auto describe(std::type_identity<CommandResult>) {
    return codec::enumeration("Result")
        .count_error_expects_one()
        .bad_utf8_name_is_utf8_error()
        .identifier_expects_names();
}
constexpr auto describe(std::type_identity<Outcome>) {
    return codec::record("Outcome", codec::field("tick", &Outcome::tick),
                         codec::field("command", &Outcome::command),
                         codec::field("result", &Outcome::result));
}

}  // namespace qx::sim
