#pragma once

// A world for calling game functions from Lua: four players (the third slot closed, the second one lost),
// territory split between the first two, dark land, trees, a few units; and a record of the world's
// script-visible settings to tell whether a call changed anything.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "script_fixture.hpp"

namespace qx::script::test::game_api {

inline constexpr std::uint8_t TREE = 30;
inline constexpr std::uint8_t SOLDIER = 20;
inline constexpr std::uint8_t FARMER = 9;

// 32 × 32: player 1 owns x < 16, player 2 x ≥ 16; the square x, y ≥ 16 is dark, and so is (3, 20); trees at
// (5, 5) and (6, 5); units of player 1 at (8, 8) and (9, 8).
inline sim::World api_world() {
    sim::World w = testkit::sim_world(32, 4);
    auto rules = std::make_shared<testkit::SimRules>();
    rules->object_classes[TREE] = sim::ObjectClass{.crop = true, .crop_kind = 0};
    rules->soldier[SOLDIER] = true;
    w.rules = rules;
    const std::array<std::uint8_t, 4> races{1, 2, 4, 3};
    const std::array<std::uint8_t, 4> teams{0, 1, 1, 2};
    for (std::size_t p = 0; p < 4; ++p) {
        w.players[p].race = races[p];
        w.players[p].team = teams[p];
        w.players[p].start = {static_cast<std::uint16_t>(4 + 8 * p), 4};
    }
    w.players[1].lost = true;
    w.players[2].closed = true;
    for (std::uint16_t y = 0; y < 32; ++y)
        for (std::uint16_t x = 0; x < 32; ++x) {
            const std::size_t c = w.grid.index(x, y);
            w.territory[c] = x < 16 ? 0 : 1;
            w.dark[c] = x >= 16 && y >= 16;
        }
    w.dark[w.grid.index(3, 20)] = true;
    w.grid.object[w.grid.index(5, 5)] = TREE;
    w.grid.object[w.grid.index(6, 5)] = TREE;
    w.add_vesker(FARMER, 0, 8, 8);
    w.add_vesker(FARMER, 0, 9, 8);
    w.water_info = w.compute_water_info();
    w.regions_dirty = true;
    return w;
}

// What the game functions may change besides the state hash.
struct Settings {
    std::uint64_t hash = 0;
    std::vector<sim::script::ScriptUi> ui;
    std::vector<sim::Message> messages;
    std::uint32_t rng = 0;
    std::vector<std::uint16_t> fixed;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> end_texts;
    std::optional<std::uint8_t> explore;
    std::uint8_t hidden = 0;
    sim::script::AiSettings ai;
    std::vector<std::pair<std::uint32_t, sim::grid::Pos>> vanishing;

    static Settings of(const sim::World& w) {
        return {w.state_hash(), w.script_ui,     w.messages,       w.script_rng, w.strength_fixed,
                w.end_texts,    w.explore_check, w.hidden_players, w.ai,         w.vanishing};
    }
    bool operator==(const Settings&) const = default;
};

// Calls the game functions inside a tick of `api_world`.
struct ApiTest : ScriptTest {
    std::unique_ptr<Script> script;
    std::optional<runtime::WorldScope> scope;

    void SetUp() override {
        world = api_world();
        script = make("");
        scope.emplace(&world);
    }
    std::string call(const std::string& expr) { return eval(*script, expr); }
};

// One Lua call and its answer ("nil" for a function without result).
struct Row {
    std::string call;
    std::string result;
};

// `text` with the first `key` replaced by `value`.
inline std::string subst(std::string text, std::string_view key, const std::string& value) {
    const std::size_t at = text.find(key);
    if (at != std::string::npos) text.replace(at, key.size(), value);
    return text;
}

// The player arguments every function that takes a player refuses: none, 0, 9, one past the players, the
// closed slot, a boolean.
inline const std::vector<std::string> BAD_PLAYERS{"nil", "0", "9", "5", "3", "true", "-1"};
// Cells outside the 32 × 32 map.
inline const std::vector<std::pair<std::string, std::string>> BAD_CELLS{
    {"32", "0"}, {"-1", "0"}, {"0", "32"}};

}  // namespace qx::script::test::game_api
