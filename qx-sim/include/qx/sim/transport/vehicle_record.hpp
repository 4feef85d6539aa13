/*
 * Describes the vehicle record and the aim stored in it, so that a vehicle is saved with
 * everything nested in it. The vehicle's description reaches the aim's through its `aim` field,
 * and the aim's two alternatives have descriptions of their own. Positions and the route rely on
 * the record headers included here.
 */
#pragma once

// The saved shapes of the records in vehicle.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/grid_record.hpp"
#include "qx/sim/movement/route_record.hpp"
#include "qx/sim/transport/vehicle.hpp"

namespace qx::sim::target {

constexpr auto describe(std::type_identity<Building>) {
    return codec::newtype("Building", &Building::id);
}
constexpr auto describe(std::type_identity<Vehicle>) {
    // In this namespace `Vehicle` is the aim alternative that holds only an id, not the full
    // record described below under the same name.
    return codec::newtype("Vehicle", &Vehicle::id);
}

}  // namespace qx::sim::target

namespace qx::sim {

constexpr auto describe(std::type_identity<Target>) {
    // Only the name is given here; the alternatives, a building id or a vehicle id, come from the
    // variant that `Target` derives from.
    return codec::enumeration("Target");
}
constexpr auto describe(std::type_identity<Vehicle>) {
    // The fields stand in the order of their declaration in the struct. A new member must be added
    // here too: the defaulted comparison would cover it at once, but the description would not.
    // `cargo` holds further vehicles, so this description applies to itself for those aboard a
    // ferry. `usable()` and `load()` are computed from `needs`, `yard` and `hold` and need no
    // entry.
    return codec::record("Vehicle", codec::field("id", &Vehicle::id), codec::field("kind", &Vehicle::kind),
                         codec::field("player", &Vehicle::player), codec::field("race", &Vehicle::race),
                         codec::field("pos", &Vehicle::pos), codec::field("dir", &Vehicle::dir),
                         codec::field("cost", &Vehicle::cost), codec::field("needs", &Vehicle::needs),
                         codec::field("yard", &Vehicle::yard), codec::field("donkey", &Vehicle::donkey),
                         codec::field("donkey_coming", &Vehicle::donkey_coming),
                         codec::field("state", &Vehicle::state), codec::field("source", &Vehicle::source),
                         codec::field("target", &Vehicle::target), codec::field("phase", &Vehicle::phase),
                         codec::field("hp", &Vehicle::hp), codec::field("ammo", &Vehicle::ammo),
                         codec::field("aim", &Vehicle::aim), codec::field("fire_at", &Vehicle::fire_at),
                         codec::field("reload_at", &Vehicle::reload_at),
                         codec::field("force", &Vehicle::force), codec::field("fired", &Vehicle::fired),
                         codec::field("supplier", &Vehicle::supplier), codec::field("group", &Vehicle::group),
                         codec::field("founding", &Vehicle::founding), codec::field("kit", &Vehicle::kit),
                         codec::field("boarding", &Vehicle::boarding), codec::field("cargo", &Vehicle::cargo),
                         codec::field("home", &Vehicle::home), codec::field("hold", &Vehicle::hold),
                         codec::field("path", &Vehicle::path), codec::field("progress", &Vehicle::progress),
                         codec::field("steps", &Vehicle::steps), codec::field("route", &Vehicle::route));
}

}  // namespace qx::sim
