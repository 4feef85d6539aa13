#pragma once

// The menu's side of LAN play: the search for games, the session of a hosted or joined game and the
// fingerprint of the game data that peers must share.

#include <cstdint>
#include <optional>

#include "qx/front/frontend.hpp"
#include "qx/net/search.hpp"
#include "qx/net/seat.hpp"
#include "qx/net/session.hpp"

namespace qx::front {

struct LanNet {
    std::optional<net::Finder> finder;
    std::optional<net::Session> session;
    // Computed once: it reads every file of the game data.
    std::optional<std::uint64_t> fingerprint;
    // The lobby as last sent to the guests; a host sends it again when it changed.
    std::optional<net::Lobby> sent;
    // A join or return under way, and the address it goes to.
    std::optional<net::Connecting> connecting;
    net::Address joining;
    // The stored seat as the last search found it: the list shows every frame which games it fits.
    std::optional<net::StoredSeat> stored;
};

// The session of the game the menu just started, for the program's network game; none in single player.
std::optional<net::Session> take_session(Frontend& front);

}  // namespace qx::front
