#pragma once

// Small worlds for the ferry, founding and supply tests: ASCII maps owned by player 0, vehicles placed
// directly in the vehicle table, and a goods ledger that counts what vehicles and errands hold.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "economy/economy_fixture.hpp"

namespace qx::sim::testing {

// Kinds: carriers 1, donkeys 2, free 3 (the walking rules), pioneers 5. Goods: boards 10, stones 11,
// hammers 12, war-machine shots 13 for race 0 only, whose war machines take 40 shots.
inline constexpr std::uint8_t PIONEER = 5;
inline constexpr std::uint8_t BOARD = 10, STONE = 11, HAMMER = 12, SHOT = 13;
inline constexpr std::uint8_t FERRY = 2, MACHINE = 4, CART = 5;
inline constexpr std::uint8_t MACHINE_SHOTS = 40;

struct VehicleRules : EconomyRules {
    VehicleRules() {
        sent_kinds.pioneer = PIONEER;
        founding_goods = {BOARD, STONE, HAMMER};
        ammunition = {SHOT};
        set_vehicle(0, MACHINE, 0, 0, 0, MACHINE_SHOTS);
        angel_anims = {std::uint16_t{31}, std::uint16_t{32}, std::uint16_t{33}};
        die_sound = 77;
    }
};

// A finished, launched vehicle of the player standing at the cell; returns its index.
inline std::size_t put_vehicle(World& w, std::uint8_t kind, grid::Pos at, std::uint8_t player = 0) {
    Vehicle v;
    v.id = w.new_id();
    v.kind = kind;
    v.player = player;
    v.pos = at;
    w.vehicles.push_back(std::move(v));
    return w.vehicles.size() - 1;
}

// A cart with a harnessed donkey, standing idle: a candidate for founding.
inline std::size_t put_cart(World& w, grid::Pos at, std::uint8_t player = 0) {
    const std::size_t cart = put_vehicle(w, CART, at, player);
    const std::uint32_t donkey = w.add_vesker(2, player, at.x, at.y);
    w.vesker(donkey)->visible = false;
    w.vesker(donkey)->task = task::Haul{};
    w.vehicles[cart].donkey = donkey;
    return cart;
}

inline std::uint32_t add_unit(World& w, std::uint8_t kind, grid::Pos at, Task task = task::Idle{}) {
    const std::uint32_t id = w.add_vesker(kind, 0, at.x, at.y);
    w.vesker(id)->task = task;
    if (task.is<task::Aboard>()) w.vesker(id)->visible = false;
    return id;
}

// Goods on the ground, in piles, carried, in donkeys' loads, in vehicles' holds and founding kits; shots
// count as a quarter good each.
inline std::uint64_t ledger(const World& w) {
    std::uint64_t total = goods_total(w) * 4;
    for (const Vesker& v : w.veskers)
        if (const auto* s = std::get_if<task::Supply>(&v.task); s && s->loaded && !v.carrying)
            total += 4u * s->units;
    for (const Vehicle& v : w.vehicles) {
        total += 4u * v.load() + v.ammo;
        for (const std::uint8_t k : v.kit)
            total += 4u * k;
    }
    return total;
}

}  // namespace qx::sim::testing
