#pragma once

// The JSON forms of the LAN records, compiled once in codec.cpp: the generic codec expands into a good
// deal of code for the messages, so everyone else goes through these entry points.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "qx/codec/json.hpp"
#include "qx/net/discovery.hpp"
#include "qx/net/lobby.hpp"
#include "qx/net/msg.hpp"

namespace qx::net {

template <class T>
using JsonResult = std::expected<T, codec::json::Error>;

// Compact JSON, no white space.
std::string to_json(const Msg& message);
std::string to_json(const Lobby& lobby);
std::string to_json(const Slot& slot);
std::string to_json(const SlotKind& kind);
std::string to_json(const Query& query);
std::string to_json(const Offer& offer);
std::string to_json(const Seat& seat);
std::string to_json(const LobbyAct& act);

// Each reads exactly one value; only white space may follow it.
JsonResult<Msg> msg_from_json(std::span<const std::uint8_t> text);
JsonResult<Msg> msg_from_json(std::string_view text);
JsonResult<Lobby> lobby_from_json(std::string_view text);
JsonResult<Slot> slot_from_json(std::string_view text);
JsonResult<MapInfo> map_info_from_json(std::string_view text);
JsonResult<SlotKind> slot_kind_from_json(std::string_view text);
JsonResult<Query> query_from_json(std::string_view text);
JsonResult<Offer> offer_from_json(std::string_view text);
JsonResult<Seat> seat_from_json(std::string_view text);

}  // namespace qx::net
