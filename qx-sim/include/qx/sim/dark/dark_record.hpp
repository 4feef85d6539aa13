#pragma once

// The saved shapes of the records in dark.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/dark/dark.hpp"

namespace qx::sim {

constexpr auto describe(std::type_identity<FarmStage>) {
    return codec::names<FarmStage>("FarmStage", "Search", "Open", "Flow");
}
constexpr auto describe(std::type_identity<Farm>) {
    return codec::record("Farm", codec::field("stage", &Farm::stage), codec::field("count", &Farm::count),
                         codec::field("plant_cursor", &Farm::plant_cursor),
                         codec::field("harvest_cursor", &Farm::harvest_cursor),
                         codec::field("harvested", &Farm::harvested), codec::field("arrives", &Farm::arrives),
                         codec::field("wake", &Farm::wake));
}
constexpr auto describe(std::type_identity<Temple>) {
    return codec::record(
        "Temple", codec::field("orders", &Temple::orders), codec::field("cursor", &Temple::cursor),
        codec::field("last_farmer", &Temple::last_farmer), codec::field("wake", &Temple::wake));
}
constexpr auto describe(std::type_identity<Hall>) {
    return codec::record("Hall", codec::field("stock", &Hall::stock), codec::field("used", &Hall::used),
                         codec::field("building", &Hall::building), codec::field("wake", &Hall::wake));
}

}  // namespace qx::sim

namespace qx::sim::dark_house {

constexpr auto describe(std::type_identity<Farm>) {
    return codec::newtype("Farm", &Farm::farm);
}
constexpr auto describe(std::type_identity<Temple>) {
    return codec::newtype("Temple", &Temple::temple);
}
constexpr auto describe(std::type_identity<Hall>) {
    return codec::newtype("Hall", &Hall::hall);
}

}  // namespace qx::sim::dark_house

namespace qx::sim {

constexpr auto describe(std::type_identity<DarkHouse>) {
    return codec::enumeration("DarkHouse");
}

}  // namespace qx::sim
