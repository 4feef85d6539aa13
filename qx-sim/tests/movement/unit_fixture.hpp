#pragma once

// Small worlds for the group and route tests: open ground drawn as ASCII rows, with soldiers, leaders,
// specialists and priests among the walking rules' kinds.

#include <memory>
#include <string>
#include <vector>

#include "movement/walk_fixture.hpp"

namespace qx::sim::testing {

// Kinds: carriers 1 (from the walking rules), soldiers 10, leaders 11, a specialist 12, priests 13.
inline constexpr std::uint8_t CARRIER = 1, SOLDIER = 10, LEADER = 11, SPECIALIST = 12, PRIEST = 13;

struct UnitRules : WalkRules {
    UnitRules() {
        for (const std::uint8_t k : {SOLDIER, LEADER}) {
            soldier[k] = true;
            sendable[k] = true;
        }
        vesker_class[LEADER] = 5;
        vesker_class[SPECIALIST] = 7;
        unit_kind[SPECIALIST] = 7;
        specialist_kinds = {SPECIALIST, SPECIALIST, SPECIALIST, SPECIALIST, SPECIALIST};
        priest_kind = PRIEST;
        dark_gardener_kind = PRIEST;
    }
};

inline std::vector<std::string> open_rows(std::size_t n) {
    return std::vector<std::string>(n, std::string(n, '.'));
}

inline World unit_world(const std::vector<std::string>& rows = open_rows(40)) {
    return ascii_world(rows, std::make_shared<UnitRules>());
}

// A finished vehicle of the player at the cell; returns its index.
inline std::size_t put_machine(World& w, grid::Pos at, std::uint8_t kind = vehicle_kind::WAR_MACHINE,
                               std::uint8_t player = 0) {
    Vehicle v;
    v.id = w.new_id();
    v.kind = kind;
    v.player = player;
    v.pos = at;
    w.vehicles.push_back(v);
    return w.vehicles.size() - 1;
}

}  // namespace qx::sim::testing
