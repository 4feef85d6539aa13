#pragma once

// The saved shapes of the records in domain.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/ai/ai_record.hpp"
#include "qx/sim/dark/dark_record.hpp"
#include "qx/sim/core/domain.hpp"
#include "qx/sim/nature/fliers_record.hpp"
#include "qx/sim/core/grid_record.hpp"
#include "qx/sim/military/military_record.hpp"
#include "qx/sim/economy/orders_record.hpp"
#include "qx/sim/movement/route_record.hpp"
#include "qx/sim/core/stats_record.hpp"
#include "qx/sim/transport/trade_record.hpp"
#include "qx/sim/transport/vehicle_record.hpp"

namespace qx::sim {

constexpr auto describe(std::type_identity<Group>) {
    return codec::record("Group", codec::field("members", &Group::members),
                         codec::field("leader", &Group::leader));
}

}  // namespace qx::sim

namespace qx::sim::animal_state {

constexpr auto describe(std::type_identity<Roam>) {
    return codec::unit("Roam");
}
constexpr auto describe(std::type_identity<Hunted>) {
    return codec::unit("Hunted");
}
constexpr auto describe(std::type_identity<Dead>) {
    return codec::record("Dead", codec::field("ticks", &Dead::ticks));
}

}  // namespace qx::sim::animal_state

namespace qx::sim {

constexpr auto describe(std::type_identity<AnimalState>) {
    return codec::enumeration("AnimalState");
}
// The flight and look-out fields may be left out, of the map and of the array's end: an animal that reads
// without them stands still and unafraid. `next` may be absent from the map only, as every optional field.
constexpr auto describe(std::type_identity<Animal>) {
    return codec::record("Animal", codec::field("id", &Animal::id), codec::field("kind", &Animal::kind),
                         codec::field("pos", &Animal::pos), codec::field("home", &Animal::home),
                         codec::field("dir", &Animal::dir), codec::field("next", &Animal::next),
                         codec::field("progress", &Animal::progress), codec::field("steps", &Animal::steps),
                         codec::field("wait", &Animal::wait), codec::field("state", &Animal::state),
                         codec::field("flee", &Animal::flee).defaulted(),
                         codec::field("flee_dir", &Animal::flee_dir).defaulted(),
                         codec::field("look", &Animal::look).defaulted());
}

}  // namespace qx::sim

namespace qx::sim::felled_stage {

constexpr auto describe(std::type_identity<Falling>) {
    return codec::unit("Falling");
}
constexpr auto describe(std::type_identity<Chopped>) {
    return codec::newtype("Chopped", &Chopped::blows);
}
constexpr auto describe(std::type_identity<Rest>) {
    return codec::unit("Rest");
}

}  // namespace qx::sim::felled_stage

namespace qx::sim {

constexpr auto describe(std::type_identity<FelledStage>) {
    return codec::enumeration("FelledStage");
}
constexpr auto describe(std::type_identity<Felled>) {
    return codec::record("Felled", codec::field("pos", &Felled::pos), codec::field("object", &Felled::object),
                         codec::field("stage", &Felled::stage), codec::field("since", &Felled::since));
}

}  // namespace qx::sim

namespace qx::sim::game_event {

constexpr auto describe(std::type_identity<Lost>) {
    return codec::newtype("Lost", &Lost::player);
}
constexpr auto describe(std::type_identity<Won>) {
    return codec::newtype("Won", &Won::team);
}
constexpr auto describe(std::type_identity<Ended>) {
    return codec::unit("Ended");
}
constexpr auto describe(std::type_identity<EndsIn>) {
    return codec::newtype("EndsIn", &EndsIn::minutes);
}

}  // namespace qx::sim::game_event

namespace qx::sim {

// The one-entry map around a variant counts toward the readers' nesting budget.
constexpr auto describe(std::type_identity<GameEvent>) {
    return codec::enumeration("GameEvent").map_takes_depth();
}
constexpr auto describe(std::type_identity<GameMode>) {
    return codec::names<GameMode>("GameMode", "None", "Conflict", "Cooperation", "Economy", "HeadToHead",
                                  "FreeRudidi")
        .map_takes_depth();
}

}  // namespace qx::sim
