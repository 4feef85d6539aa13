#pragma once

// Test failures print messages, commands and lobbies as their JSON: GoogleTest's own printer would expand
// every alternative of these variants in every test source.

#include <ostream>

#include "qx/net/codec.hpp"
#include "qx/net/lockstep.hpp"
#include "qx/sim/save/codec.hpp"

namespace qx::sim {
inline void PrintTo(const Command& c, std::ostream* os) {
    *os << to_json(c);
}
}  // namespace qx::sim

namespace qx::net {
inline void PrintTo(const Msg& m, std::ostream* os) {
    *os << to_json(m);
}
inline void PrintTo(const Lobby& l, std::ostream* os) {
    *os << to_json(l);
}
inline void PrintTo(const Slot& s, std::ostream* os) {
    *os << to_json(s);
}
inline void PrintTo(const SlotKind& k, std::ostream* os) {
    *os << to_json(k);
}
inline void PrintTo(const LobbyAct& a, std::ostream* os) {
    *os << to_json(a);
}
inline void PrintTo(const Outgoing& o, std::ostream* os) {
    if (const auto* in = std::get_if<outgoing::Input>(&o)) {
        *os << "Input " << in->turn << ' ' << to_json(Msg{msg::Input{in->turn, in->commands}});
    } else {
        const auto& h = std::get<outgoing::Hash>(o);
        *os << "Hash " << h.turn << ' ' << h.hash;
    }
}
}  // namespace qx::net
