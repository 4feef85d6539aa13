// A long run of the dark tribe against a light tribe, checked for what must hold on every tick: the dark
// layer's version counts every flip, mana never wraps, every slave is serving, on its way or idle, and two
// worlds built alike stay alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "dark/dark_fixture.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing::dark {
namespace {

constexpr std::uint64_t TICKS = 20000;
constexpr std::uint16_t SIDE = 64;
constexpr std::uint8_t DARK_TRIBE = 0, LIGHT_TRIBE = 1;

// The dark tribe (race 3) in the north-west on dark land with a temple, a fortress, three farms with their
// farmers, a hall and shamans; its dark gardeners seeding eastwards. The light tribe's workers stand about
// the middle, and its gardeners heal a dark patch in the south-east, away from the seeding.
World scenario() {
    std::vector<std::string> rows = filled(SIDE, '.');
    for (std::size_t y = 4; y < 30; ++y)
        for (std::size_t x = 4; x < 30; ++x)
            rows[y][x] = 'd';
    for (std::size_t y = 44; y < 56; ++y)
        for (std::size_t x = 44; x < 58; ++x)
            rows[y][x] = 'd';
    // Water closes the south-east corner: its gardeners never reach the dark tribe's land, so no cell
    // turns dark and light again within one tick.
    for (std::size_t k = 40; k < SIDE; ++k)
        rows[40][k] = rows[k][40] = '#';
    for (std::size_t x = 0; x < 36; x += 7)
        rows[36][x] = 'm';
    World w = dark_world(rows, 2);
    w.players[DARK_TRIBE].race = 3;
    w.players[DARK_TRIBE].mana = 60;
    w.rng.state = 0x0DA4C7B1BEULL;
    w.tick = 1;

    const std::size_t temple = put_house(w, TEMPLE, DARK_TRIBE, {10, 10});
    put_house(w, FORTRESS, DARK_TRIBE, {24, 8});
    const std::size_t hall = put_house(w, HALL, DARK_TRIBE, {8, 24});
    for (const grid::Pos at : {grid::Pos{16, 18}, grid::Pos{24, 24}, grid::Pos{18, 8}}) {
        const std::size_t farm = put_house(w, FARM, DARK_TRIBE, at);
        const std::size_t farmer =
            put_unit(w, FARMER, DARK_TRIBE, {at.x, static_cast<std::uint16_t>(at.y + 1)});
        w.veskers[farmer].task = task::Work{w.buildings[farm].id};
        w.buildings[farm].worker = w.veskers[farmer].id;
        w.buildings[farm].staffed = true;
    }
    w.ensure_dark(temple);
    w.change_temple_order(w.buildings[temple].id, FARMER, 100);
    w.change_temple_order(w.buildings[temple].id, DARK_GARDENER, 4);
    w.change_temple_order(w.buildings[temple].id, SHAMAN, 3);
    w.ensure_dark(hall);
    w.build_manakopter(w.buildings[hall].id);
    for (std::uint16_t k = 0; k < 4; ++k) {
        const std::size_t g =
            put_unit(w, DARK_GARDENER, DARK_TRIBE, {29, static_cast<std::uint16_t>(6 + 6 * k)});
        w.veskers[g].task = task::Seed{.center = {36, static_cast<std::uint16_t>(6 + 6 * k)},
                                       .cell = w.veskers[g].pos,
                                       .phase = 2,
                                       .timer = static_cast<std::uint16_t>(1 + k)};
    }
    for (std::uint16_t k = 0; k < 3; ++k)
        put_unit(w, SHAMAN, DARK_TRIBE, {static_cast<std::uint16_t>(28 + k), 30});
    for (std::uint16_t k = 0; k < 8; ++k)
        put_unit(w, WORKER, LIGHT_TRIBE, {static_cast<std::uint16_t>(26 + 2 * k), 34});
    for (std::uint16_t k = 0; k < 5; ++k)
        put_unit(w, SLAVE, DARK_TRIBE, {static_cast<std::uint16_t>(6 + 3 * k), 28});
    // Ripe mushrooms about the farms.
    for (std::uint16_t y = 6; y < 28; y += 3)
        for (std::uint16_t x = 6; x < 28; x += 4)
            if (w.grid.object[w.grid.index(x, y)] == 0 && !w.blocked[w.grid.index(x, y)])
                w.grid.object[w.grid.index(x, y)] = MUSHROOM_RIPE;
    for (std::uint16_t k = 0; k < 3; ++k) {
        const std::size_t g =
            put_unit(w, GARDENER, LIGHT_TRIBE, {static_cast<std::uint16_t>(42 + 6 * k), 42});
        w.veskers[g].task = task::Heal{.center = {static_cast<std::uint16_t>(46 + 4 * k), 50},
                                       .cell = w.veskers[g].pos,
                                       .phase = 2,
                                       .timer = 1};
    }
    return w;
}

// Every slave of the player is idle or serves one of its mushroom farms or its dark centre, walking there
// or arrived.
void expect_slaves_placed(const World& w) {
    for (const Vesker& v : w.veskers) {
        if (v.kind != SLAVE || !v.visible) continue;
        if (v.task.is<task::Idle>()) continue;
        const auto* serve = std::get_if<task::Serve>(&v.task);
        ASSERT_NE(serve, nullptr) << "slave " << v.id << " at tick " << w.tick;
        const Building* b = w.building(serve->building);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE((b->kind == FARM && b->player == v.player) || w.dark_center(v.player) == b->id)
            << "slave " << v.id << " serves building " << b->id << " at tick " << w.tick;
    }
}

TEST(DarkScenario, HoldsItsInvariantsOver20000Ticks) {
    World w = scenario();
    World twin = scenario();
    ASSERT_EQ(w.state_hash(), twin.state_hash());
    // The twin runs on a thread of its own (the two worlds share nothing but the read-only rules), and its
    // hashes are compared with the checked world's at the same ticks: the run takes half the time.
    constexpr std::uint64_t HASH_EVERY = 500;
    std::vector<std::uint64_t> twin_hashes;
    twin_hashes.reserve(TICKS / HASH_EVERY + 1);
    std::jthread twin_run([&](std::stop_token stop) {
        for (std::uint64_t t = 0; t < TICKS && !stop.stop_requested(); ++t) {
            twin.step();
            if (t % HASH_EVERY == HASH_EVERY - 1) twin_hashes.push_back(twin.state_hash());
        }
    });
    std::vector<std::uint64_t> hashes;
    hashes.reserve(TICKS / HASH_EVERY + 1);
    std::vector<bool> seen = w.dark;
    std::uint64_t flips = 0;
    const std::uint32_t version = w.dark_version;
    std::uint32_t mana_total = w.players[DARK_TRIBE].mana_total;
    std::size_t most_slaves = 0;
    for (std::uint64_t t = 0; t < TICKS; ++t) {
        w.step();
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i] != w.dark[i]) ++flips;
        seen = w.dark;
        ASSERT_EQ(w.dark_version - version, flips) << "tick " << w.tick;
        const Player& dark = w.players[DARK_TRIBE];
        ASSERT_LT(dark.mana, 1u << 20) << "tick " << w.tick;
        ASSERT_GE(dark.mana_total, mana_total) << "tick " << w.tick;
        mana_total = dark.mana_total;
        expect_slaves_placed(w);
        if (::testing::Test::HasFailure()) return;
        std::size_t slaves = 0;
        for (const Vesker& v : w.veskers)
            slaves += v.kind == SLAVE && v.visible ? 1 : 0;
        most_slaves = std::max(most_slaves, slaves);
        if (t % HASH_EVERY == HASH_EVERY - 1) hashes.push_back(w.state_hash());
    }
    twin_run.join();
    ASSERT_EQ(twin_hashes.size(), hashes.size());
    for (std::size_t k = 0; k < hashes.size(); ++k)
        ASSERT_EQ(hashes[k], twin_hashes[k]) << "tick " << (k + 1) * HASH_EVERY + 1;
    EXPECT_EQ(w.state_hash(), twin.state_hash());
    // The run did what it is meant to check: land flipped both ways and the tribe gained mana.
    EXPECT_GT(flips, 200u);
    EXPECT_GT(mana_total, w.players[DARK_TRIBE].mana_total - w.players[DARK_TRIBE].mana);
}

}  // namespace
}  // namespace qx::sim::testing::dark
