#pragma once

// The numbers shared by the trade step, the partner exchange and the freight by cart and ship (trade.cpp,
// partner.cpp, freight.cpp): the trade kinds of building types, the states of the trade piles, and the
// `Haul` states of donkeys, whose numbers a vehicle's freight legs share.

#include <cstdint>

namespace qx::sim::trade_states {

// Trade kinds of a building type.
inline constexpr std::uint8_t MARKET = 0;
inline constexpr std::uint8_t PORT = 1;

// Trade pile states.
inline constexpr std::uint8_t FREE = 0;
inline constexpr std::uint8_t OUTGOING = 1;
inline constexpr std::uint8_t RECEIVED = 2;
inline constexpr std::uint8_t PARCEL = 3;
inline constexpr std::uint8_t SET_ASIDE = 4;
inline constexpr std::uint8_t KEPT = 5;

// `Haul` states of a donkey and freight states of a vehicle (0 idle; 5 and 7 are the donkey's only: pulling a
// cart, and walking to a cart that called it).
inline constexpr std::uint8_t IDLE = 0;
inline constexpr std::uint8_t TO_TARGET = 1;
inline constexpr std::uint8_t TO_SOURCE = 2;
inline constexpr std::uint8_t UNLOADING = 3;
inline constexpr std::uint8_t LOADING = 4;
inline constexpr std::uint8_t PULLING = 5;
inline constexpr std::uint8_t HOMEWARD = 6;  // a transport that has ended its errand
inline constexpr std::uint8_t TO_CART = 7;

// An amount or rest of 100 never runs down.
inline constexpr std::uint8_t ENDLESS = 100;

}  // namespace qx::sim::trade_states
