/*
 * Plain value types that the codec turns into messages through the field list each one gives in
 * describe(). Query and Offer both open with a magic and a version whose defaults come from the
 * two constants, so a newly made one already carries the current values. Seat travels inside
 * msg::Seat and msg::Rejoin instead.
 */
#pragma once

// The discovery request and answer, each the whole payload of one datagram, and the seat with which a
// player takes back its slot in a running game.

#include <cstdint>
#include <string>

#include "qx/codec/describe.hpp"

namespace qx::net {

inline constexpr const char* DISCOVERY_MAGIC = "QXPORT";
// Counted apart from PROTOCOL_VERSION, which Hello and Rejoin carry.
inline constexpr std::uint32_t DISCOVERY_VERSION = 1;

struct Query {
    // The default fills only a newly made Query; a decoded one can hold another text.
    std::string magic = DISCOVERY_MAGIC;
    std::uint32_t version = DISCOVERY_VERSION;

    bool operator==(const Query&) const = default;
    static constexpr auto describe() {
        return codec::record("Query", codec::field("magic", &Query::magic),
                             codec::field("version", &Query::version));
    }
};

struct Offer {
    std::string magic = DISCOVERY_MAGIC;
    std::uint32_t version = DISCOVERY_VERSION;
    std::string game;
    std::string host;
    std::string map;
    std::string map_name;
    std::uint32_t checksum = 0;
    // Text in the form Lobby::players_text() gives, so "3/4" means three of four taken.
    std::string players;  // "taken/all"
    bool open = false;
    std::uint16_t port = 0;
    std::uint64_t id = 0;
    bool running = false;
    std::uint64_t data = 0;

    bool operator==(const Offer&) const = default;
    static constexpr auto describe() {
        // A new member must be listed here by hand, while the defaulted operator== takes it in by
        // itself.
        return codec::record("Offer", codec::field("magic", &Offer::magic),
                             codec::field("version", &Offer::version), codec::field("game", &Offer::game),
                             codec::field("host", &Offer::host), codec::field("map", &Offer::map),
                             codec::field("map_name", &Offer::map_name),
                             codec::field("checksum", &Offer::checksum),
                             codec::field("players", &Offer::players), codec::field("open", &Offer::open),
                             codec::field("port", &Offer::port), codec::field("id", &Offer::id),
                             codec::field("running", &Offer::running), codec::field("data", &Offer::data));
    }
};

struct Seat {
    std::uint64_t game = 0;
    std::uint64_t token = 0;

    bool operator==(const Seat&) const = default;
    static constexpr auto describe() {
        return codec::record("Seat", codec::field("game", &Seat::game), codec::field("token", &Seat::token));
    }
};

}  // namespace qx::net
