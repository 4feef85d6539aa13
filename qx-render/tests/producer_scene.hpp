#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qx/render/scene.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/sprite_writer.hpp"

namespace qx::render::test {

// A sprite set of `jobs` jobs, each of `directions` directions of `frames` one-pixel frames.
inline formats::GfxFile uniform_set(std::size_t jobs, std::size_t directions, std::size_t frames) {
    auto set = testkit::uniform_sprite_set(jobs, directions, frames).open();
    EXPECT_TRUE(set.has_value());
    return std::move(*set);
}

// The first frame of (job, direction) in a uniform set.
constexpr std::size_t frame_of(std::size_t job, std::size_t direction, std::size_t directions,
                               std::size_t frames) {
    return (job * directions + direction) * frames;
}

// A 16 x 16 scene of three players (races 0, 1, 0; teams 0, 1, 2) without fog: vesker sets 20 and 21 of
// 8 jobs x 6 directions x 8 frames, the marker set 7, vehicle set 30 (5 jobs x 6 x 4), animal set 8
// (4 jobs x 6 x 4), effect sets 6 (16 jobs x 16 x 3) and 37 (12 jobs x 16 x 3).
inline scene::MapScene producer_scene() {
    scene::MapScene s;
    s.world = testkit::sim_world(16, 3);
    s.size = 16;
    s.fog = false;
    s.world.players[1].race = 1;
    s.world.players[1].team = 1;
    s.world.players[2].team = 2;
    s.frames.sets.emplace(20, uniform_set(8, 6, 8));
    s.frames.sets.emplace(21, uniform_set(8, 6, 8));
    s.frames.sets.emplace(7, uniform_set(12, 1, 1));
    s.frames.sets.emplace(30, uniform_set(5, 6, 4));
    s.frames.sets.emplace(8, uniform_set(4, 6, 4));
    s.frames.sets.emplace(6, uniform_set(16, 16, 3));
    s.frames.sets.emplace(37, uniform_set(12, 16, 3));
    // Race 0: kind 1 walks with job 1, the carrier (kind 2) with job 2; race 1's carrier with job 3.
    s.walk_jobs = {{std::nullopt, 1, 2}, {std::nullopt, std::nullopt, 3}, {}, {}, {}};
    s.good_jobs = {std::nullopt, 4};
    s.build_job = 5;
    s.donkey_job = 6;
    s.vehicle_jobs = {{}, {0, std::nullopt, std::nullopt, 3, 4}, {0, 1, 2, std::nullopt, std::nullopt}};
    s.animal_jobs = {{0, 1, 2, 3}};
    auto rules = std::make_shared<data::rules::Rules>();
    rules->carrier_kind = 2;
    rules->anim_names = {"P_WALK", "TH_STEAL", "TH_DROP_GOOD", "P_WORK", "C_DOWN_NONE", "X", "Y", "Z"};
    s.tables = rules;
    return s;
}

inline sim::Vesker vesker_at(std::uint16_t x, std::uint16_t y, std::uint8_t player = 0,
                             std::uint8_t kind = 1) {
    sim::Vesker v;
    v.id = 100;
    v.kind = kind;
    v.player = player;
    v.pos = {x, y};
    return v;
}

}  // namespace qx::render::test
