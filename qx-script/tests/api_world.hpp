#pragma once

// One arranged world for the game API's tables and a harness that runs rows of Lua calls, each on a fresh
// copy of it, comparing the results and what changed.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "qx/sim/save/save.hpp"
#include "qx/sim/transport/trade.hpp"
#include "qx/sim/transport/vehicle.hpp"
#include "script_fixture.hpp"

namespace qx::script::test {

// What a row expects of the world after its call, given the world before; none: that nothing changed.
using Change = std::function<void(const sim::World& before, const sim::World& after)>;

struct Row {
    std::string call;    // a Lua call; its results are joined with ","
    std::string result;  // "" for a function without results
    Change change{};
};

// Everything a call can change: the state hash and the queues the interface drains.
inline std::tuple<std::uint64_t, std::size_t, std::size_t, std::size_t, std::uint32_t> fingerprint(
    const sim::World& w) {
    return {w.state_hash(), w.effects.size(), w.script_ui.size(), w.veskers.size(), w.object_version};
}

// Any change at all.
inline void changed(const sim::World& before, const sim::World& after) {
    EXPECT_NE(fingerprint(before), fingerprint(after));
}

// Kinds of the arranged world.
inline constexpr std::uint8_t FARMER = 10, SMITH = 11, HUT = 12, TREE = 30, ROCK = 32, WOOD = 4;

// Four players on 16 x 16 land: number 1 (index 0) owns most of it, number 2 is of the dark tribe, number 4
// is closed. Player 1 has farmers at (5, 5) and (6, 5), a finished hut at (8, 8) with a worker, a resident
// and a trade, an unfinished hut at (10, 3), a pile of 5 wood at (12, 3), a war machine at (12, 12) and a
// ferry at (3, 12) with two farmers and a cart aboard. A rock lies at (2, 14), a tree at (0, 14).
struct ApiWorld : ScriptTest {
    std::unique_ptr<Script> script;
    sim::World base;
    std::uint32_t hut = 0, site = 0, ferry = 0, machine = 0;

    void SetUp() override {
        world = testkit::sim_world(16, 4);
        auto rules = std::make_shared<testkit::SimRules>();
        for (std::uint8_t race = 0; race < 5; ++race) {
            sim::BuildingRule& b = rules->add_building(race, HUT);
            b.footprint = {{0, 0}};
            b.work_radius = 3;
            for (std::uint8_t k = 1; k <= 5; ++k)
                rules->set_vehicle(race, k, 40, 1, 1, 6);
        }
        rules->object_classes[TREE] = sim::ObjectClass{.crop = true, .crop_kind = 0};
        rules->angel_anims = {1, 1, 1};
        world.rules = rules;
        world.players[1].race = 3;
        world.players[3].closed = true;
        sim::Player& p = world.players[0];
        p.mana = 500;
        p.kills = 3;
        p.conquered = 4;
        p.mana_total = 5;
        p.farms_destroyed = 6;
        p.produced.assign(10, 0);
        p.produced[7] = 9;
        p.spell_casts[2] = 11;
        p.spell_costs[2] = 100;
        world.players[1].mana = 1000;
        world.players[1].spell_costs[2] = 100;
        for (std::uint16_t y = 0; y < 8; ++y)
            for (std::uint16_t x = 0; x < 16; ++x)
                world.territory[world.grid.index(x, y)] = 0;
        world.add_vesker(FARMER, 0, 5, 5);
        world.add_vesker(FARMER, 0, 6, 5);
        world.add_vesker(FARMER, 1, 5, 6);
        hut = world.script_add_building(8, 8, 0, HUT);
        site = world.script_add_building(10, 3, 0, HUT);
        world.building(site)->done = false;
        sim::Building& h = *world.building(hut);
        h.worker = world.veskers.front().id;
        h.soldiers = {world.veskers.back().id};
        h.trade = sim::Trade{.dest = 77};
        world.add_stack(WOOD, 5, {12, 3}, 0);
        machine = world.add_vehicle(sim::vehicle_kind::WAR_MACHINE, 0, 12, 12);
        ferry = world.add_vehicle(sim::vehicle_kind::FERRY, 0, 3, 12);
        world.script_add_to_ferry(ferry, FARMER, 2);
        world.script_add_vehicle_to_ferry(ferry, sim::vehicle_kind::CART);
        world.set_object(2, 14, ROCK);
        world.set_object(0, 14, TREE);
        world.regions_dirty = false;
        script = make("");
        base = world.clone();
    }

    // The call's results on a fresh copy of the arranged world, joined with ",".
    std::string call(const std::string& lua) {
        world = base.clone();
        const runtime::WorldScope scope(&world);
        return eval(*script, "table.concat({" + lua + "}, ',')");
    }

    void run(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            EXPECT_EQ(call(row.call), row.result) << row.call;
            if (row.change)
                row.change(base, world);
            else
                EXPECT_EQ(fingerprint(world), fingerprint(base)) << row.call << " changed the world";
        }
    }

    // One function over bad players and cells: each gives `failure` and changes nothing, while the number 1
    // written as text or as 1.7 acts like 1. `{P}` stands for the player, `{C}` for the cell `at`.
    struct Convention {
        std::string call;
        std::string at;
        std::string result;  // with player 1 and the cell `at`
        std::string failure;
        bool minus_one_is_all = false;  // −1 stands for all players
    };

    static std::string fill(std::string s, const std::string& player, const std::string& cell) {
        for (auto pos = s.find("{P}"); pos != std::string::npos; pos = s.find("{P}"))
            s.replace(pos, 3, player);
        for (auto pos = s.find("{C}"); pos != std::string::npos; pos = s.find("{C}"))
            s.replace(pos, 3, cell);
        return s;
    }

    void conventions(const std::vector<Convention>& table) {
        const std::vector<std::string> bad_cells{"16, 5", "-1, 0", "5, 16", "5, -3"};
        for (const Convention& c : table) {
            const std::string valid = fill(c.call, "1", c.at);
            ASSERT_EQ(call(valid), c.result) << valid;
            const auto acted = fingerprint(world);
            for (const std::string& same : {fill(c.call, "'1'", c.at), fill(c.call, "1.7", c.at)}) {
                EXPECT_EQ(call(same), c.result) << same;
                EXPECT_EQ(fingerprint(world), acted) << same;
            }
            std::vector<std::string> bad;
            std::vector<std::string> bad_players{"0", "9", "5", "4", "true", "nil", "'x'"};
            if (!c.minus_one_is_all) bad_players.push_back("-1");
            if (c.call.find("{P}") != std::string::npos)
                for (const std::string& p : bad_players)
                    bad.push_back(fill(c.call, p, c.at));
            if (c.call.find("{C}") != std::string::npos)
                for (const std::string& cell : bad_cells)
                    bad.push_back(fill(c.call, "1", cell));
            for (const std::string& b : bad) {
                EXPECT_EQ(call(b), c.failure) << b;
                EXPECT_EQ(fingerprint(world), fingerprint(base)) << b << " changed the world";
            }
        }
    }
};

}  // namespace qx::script::test
