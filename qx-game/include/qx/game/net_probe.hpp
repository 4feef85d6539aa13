#pragma once

#include <string_view>

#include "qx/assets/installation.hpp"
#include "qx/game/front.hpp"
#include "qx/game/options.hpp"

// The windowless LAN run: one process hosts, others join or come back, all play the same map in lockstep
// for a fixed number of ticks and print their progress, hashes, chat, notes and saves in fixed lines.
namespace qx::game {

// `role`: "host" (or "host:N" for a game of N players), a text beginning with "rejoin", or anything else
// for a guest; an IP address may follow the first ":" of a guest's role. Lines go to `out` (standard output
// when empty).
Result<void> net_probe(const assets::Installation& installation, std::string_view role, const Args& args,
                       const Log& out = {});

}  // namespace qx::game
