#pragma once

// The world the command tests apply commands to: a 40 x 40 land of player 0 with one building of each
// player, rules that name every kind a command may act on, and the results a command gives.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"
#include "transport/vehicle_fixture.hpp"

namespace qx::sim::testing {

// Kinds: carriers 1, donkeys 2, free 3, thieves 4, pioneers 5 (the vehicle rules), builders 6, diggers 7,
// soldiers 10, leaders 11, gardeners 12 (specialist class, made with a spade), priests 13.
inline constexpr std::uint8_t BUILDER = 6, DIGGER = 7, SOLDIER = 10, LEADER = 11, GARDENER = 12, PRIEST = 13;
inline constexpr std::uint8_t SPADE = 20;
inline constexpr std::uint16_t CAST_ANIM = 40;

struct ApplyRules : VehicleRules {
    ApplyRules() {
        builder_kind = BUILDER;
        digger_kind = DIGGER;
        for (const std::uint8_t k : {SOLDIER, LEADER}) {
            soldier[k] = true;
            sendable[k] = true;
        }
        vesker_class[LEADER] = 5;
        vesker_class[GARDENER] = 7;
        vesker_class[PIONEER] = 7;
        unit_kind[GARDENER] = 7;
        unit_kind[PIONEER] = 7;
        specialist_kinds = {GARDENER, GARDENER, GARDENER, PIONEER, 4};
        priest_kind = PRIEST;
        set_tool(0, GARDENER, SPADE);
        magic.default_spell_range = 60;
        cast_anim = CAST_ANIM;
        set_anim_length(CAST_ANIM, 30);
    }
};

// A 40 x 40 land owned by player 0; player 1 exists and owns nothing.
struct ApplyFixture {
    std::shared_ptr<ApplyRules> rules = std::make_shared<ApplyRules>();
    World w = economy_world(open_map(40), rules);
    std::uint32_t mine = add_building(w, {10, 10}, {});
    std::uint32_t theirs = add_building(w, {30, 30}, {}, 1, 1);

    std::uint32_t unit(std::uint8_t kind, grid::Pos at, std::uint8_t player = 0) {
        return w.add_vesker(kind, player, at.x, at.y);
    }
    Vesker& v(std::uint32_t id) { return *w.vesker(id); }
};

inline ApplyResult ok() {
    return ApplyResult{std::nullopt};
}

inline ApplyResult refused(CommandError e) {
    return std::unexpected(std::move(e));
}

inline Task fight_at(grid::Pos guard) {
    return task::Fight{.guard = guard};
}

// An id no entity has.
inline constexpr std::uint32_t UNKNOWN = 999;

// One row of the command table: what the row needs, the command and the result it must give, and what must
// hold after it.
struct ApplyRow {
    std::string name;
    std::function<std::pair<Command, ApplyResult>(ApplyFixture&)> make;
    std::function<void(ApplyFixture&)> check = {};
};

inline constexpr grid::Pos OFF_MAP{40, 3};
inline constexpr std::uint8_t NO_PLAYER = 7;

// The rows of the commands on units and on vehicles (apply_rows.cpp).
std::vector<ApplyRow> apply_unit_rows();
std::vector<ApplyRow> apply_vehicle_rows();

}  // namespace qx::sim::testing
