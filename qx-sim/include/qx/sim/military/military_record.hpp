#pragma once

// The saved shapes of the records in military.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/grid_record.hpp"
#include "qx/sim/military/military.hpp"

namespace qx::sim {

constexpr auto describe(std::type_identity<Door>) {
    return codec::names<Door>("Door", "None", "Up", "Locked", "Down");
}
constexpr auto describe(std::type_identity<Fort>) {
    return codec::record("Fort", codec::field("door", &Fort::door), codec::field("door_hp", &Fort::door_hp),
                         codec::field("guard", &Fort::guard), codec::field("guard_since", &Fort::guard_since),
                         codec::field("alarmed", &Fort::alarmed));
}
constexpr auto describe(std::type_identity<UnitGrid>) {
    return codec::record("UnitGrid", codec::field("per_row", &UnitGrid::per_row),
                         codec::field("blocks", &UnitGrid::blocks));
}
constexpr auto describe(std::type_identity<Manakopter>) {
    return codec::record("Manakopter", codec::field("id", &Manakopter::id),
                         codec::field("player", &Manakopter::player), codec::field("pos", &Manakopter::pos),
                         codec::field("from", &Manakopter::from), codec::field("target", &Manakopter::target),
                         codec::field("height", &Manakopter::height), codec::field("hp", &Manakopter::hp),
                         codec::field("progress", &Manakopter::progress),
                         codec::field("heading", &Manakopter::heading));
}

}  // namespace qx::sim
