/*
 * Checks which sprite requests the scene's producers append for vehicles, animals, effects,
 * fliers, manakopters, angels and jumps. The table tests for vehicles, animals and effects take a
 * fresh producer_scene per case, let the case's set_up change a thing with default values, copy it
 * into the world and pass the scene through run to one producer. expect_requests compares the
 * result with Want rows, which hold offsets from a map point, not absolute pixels. A test of
 * heading pins the direction numbers that the flier and manakopter rows rely on, and the last test
 * looks at instances with three things on one point.
 */
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "producer_scene.hpp"
#include "qx/render/scene.hpp"

namespace {

using qx::render::scene::MapScene;
using qx::render::scene::SpriteRequest;
using qx::render::scene::world_flat;
using qx::render::test::frame_of;
using qx::render::test::producer_scene;
namespace scene = qx::render::scene;
namespace sim = qx::sim;

using Producer = void (*)(const MapScene&, std::vector<SpriteRequest>&);

// The producer appends to the vector it is given, so each call starts from an empty one and the
// result holds that producer's requests alone.
std::vector<SpriteRequest> run(const MapScene& s, Producer producer) {
    std::vector<SpriteRequest> out;
    producer(s, out);
    return out;
}

// The parts of a request a case states.
struct Want {
    std::uint32_t set;
    std::size_t frame;
    // nullopt means the request has no tint at all, while 0 is a real tint: the manakopter of
    // player 1 expects 1, so the two must not be mixed up.
    std::optional<std::uint8_t> tint;
    float dx;  // world pixels from the thing's point
    float dy;
    float depth;  // from the point's base depth
    // 1 is the whole sprite. Only the vehicles still under construction expect less, so the other
    // rows leave it out.
    float fill = 1;
};

// The requests must match in count and in order. `at` is the point the offsets start from; for a
// thing on its way that is the point it comes from, not the one it is heading for.
void expect_requests(const std::vector<SpriteRequest>& got, const std::vector<Want>& want, sim::grid::Pos at,
                     const char* name) {
    // Stops here on a wrong count, since the loop indexes `got` by the length of `want`. ASSERT
    // leaves only this helper, so the calling test goes on with its next case.
    ASSERT_EQ(got.size(), want.size()) << name;
    // The flat y serves twice: it is the origin of dy and also the base depth, so things further
    // down the map get larger depths.
    const auto [x, y] = world_flat(at.x, at.y);
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].set, want[i].set) << name << " #" << i;
        EXPECT_EQ(got[i].frame, want[i].frame) << name << " #" << i;
        EXPECT_EQ(got[i].tint, want[i].tint) << name << " #" << i;
        EXPECT_FLOAT_EQ(got[i].x, x + want[i].dx) << name << " #" << i;
        EXPECT_FLOAT_EQ(got[i].y, y + want[i].dy) << name << " #" << i;
        EXPECT_FLOAT_EQ(got[i].depth, y + want[i].depth) << name << " #" << i;
        EXPECT_FLOAT_EQ(got[i].fill, want[i].fill) << name << " #" << i;
    }
}

TEST(MovingSprites, HeadingsAreSixteenDirectionsRoundedAwayFromZero) {
    struct Case {
        float dx, dy;
        std::uint8_t dir;
    };
    // Directions count in steps of 22.5 degrees from 10 at +x, growing towards +y and wrapping at
    // 16: (-1, 0) is 8 steps on, 18 mod 16 = 2. (24, -12) lies at about -26.6 degrees, which is
    // -1.18 steps, rounds to -1 and gives 9. No movement at all counts as +x and gives 10.
    for (const Case c : {Case{1, 0, 10}, Case{-1, 0, 2}, Case{0, 1, 14}, Case{0, -1, 6}, Case{0, 0, 10},
                         Case{1, 1, 12}, Case{-1, -1, 4}, Case{24, -12, 9}}) {
        EXPECT_EQ(scene::heading(100, 100, 100 + c.dx, 100 + c.dy), c.dir) << c.dx << "," << c.dy;
    }
}

// Vehicle set 30: 6 directions of 4 frames per job.
constexpr std::size_t vehicle_frame(std::size_t job, std::size_t dir) {
    return frame_of(job, dir, 6, 4);
}

// Fire shows one frame of job 4 per tick: fired at 7, tick 10 gives frame 3, and at tick 11 its
// four frames are used up and job 0 is back. The moving case also fixes the order of the two
// requests, the bow wave before the vehicle.
TEST(MovingSprites, VehiclesShowTheirStateBowWaveFireAndConstruction) {
    struct Case {
        const char* name;
        std::function<void(MapScene&, sim::Vehicle&)> set_up;
        std::vector<Want> want;
    };
    // One step east from (4, 4). A step to the next column is 24 flat pixels wide, so 4 of 8 units
    // put the vehicle 12 pixels to the right.
    const auto moving = [](MapScene&, sim::Vehicle& v) {
        v.path = {{5, 4}};
        v.progress = 4;
        v.steps = 1;
    };
    // Kind 1 moves a half point with unit 8; frame (4 x 12 / 16) mod 4 = 3.
    const Case cases[] = {
        {"moving with its bow wave just behind",
         moving,
         {{30, vehicle_frame(3, 1) + 3, std::nullopt, 12, 0, -0.01f},
          {30, vehicle_frame(0, 1) + 3, 0, 12, 0, 0}}},
        {"standing without a bow wave",
         [](MapScene&, sim::Vehicle&) {},
         {{30, vehicle_frame(0, 1), 0, 0, 0, 0}}},
        {"fired three ticks ago",
         [](MapScene& s, sim::Vehicle& v) { s.world.tick = 10, v.fired = 7; },
         {{30, vehicle_frame(4, 1) + 3, 0, 0, 0, 0}}},
        {"the fire is over",
         [](MapScene& s, sim::Vehicle& v) { s.world.tick = 11, v.fired = 7; },
         {{30, vehicle_frame(0, 1), 0, 0, 0, 0}}},
        {"a site without a build job rises from the bottom, at least 5 %",
         [](MapScene&, sim::Vehicle& v) {
             // The share built is 1 - needs / cost over both goods together: 19 of 20 still
             // missing leaves 1 / 20 = 0.05, exactly the lower bound.
             v.cost = {10, 10};
             v.needs = {19, 0};
         },
         {{30, vehicle_frame(0, 1), 0, 0, 0, 0, 0.05f}}},
        {"a site half built",
         [](MapScene&, sim::Vehicle& v) {
             v.cost = {10, 10};
             v.needs = {5, 5};
         },
         {{30, vehicle_frame(0, 1), 0, 0, 0, 0, 0.5f}}},
        {"needs above the cost",
         [](MapScene&, sim::Vehicle& v) {
             // 18 needed against a cost of 1 would make the share negative, so this case, unlike
             // the 19 of 20 above, shows that the lower bound really takes hold.
             v.cost = {1, 0};
             v.needs = {9, 9};
         },
         {{30, vehicle_frame(0, 1), 0, 0, 0, 0, 0.05f}}},
        {"a site with a build job",
         [](MapScene&, sim::Vehicle& v) {
             // With a build job the sprite is drawn whole and in direction 0, although the vehicle
             // faces direction 1. The rising fill is only for kinds without such a job.
             v.kind = 2, v.needs = {1, 0};
         },
         {{30, vehicle_frame(1, 0), 0, 0, 0, 0}}},
        {"loaded",
         [](MapScene&, sim::Vehicle& v) {
             v.kind = 2, v.hold = {{1, 3}};
         },
         {{30, vehicle_frame(2, 1), 0, 0, 0, 0}}},
        {"a finished cart without a donkey",
         [](MapScene&, sim::Vehicle& v) { v.kind = 5; },
         {{30, vehicle_frame(1, 0), 0, 0, 0, 0}}},
        {"a cart with its donkey",
         [](MapScene&, sim::Vehicle& v) { v.kind = 5, v.donkey = 3; },
         {{30, vehicle_frame(0, 1), 0, 0, 0, 0}}},
        {"a kind beyond the table", [](MapScene&, sim::Vehicle& v) { v.kind = 6; }, {}},
        {"a race without its set", [](MapScene&, sim::Vehicle& v) { v.race = 9; }, {}},
        {"an enemy on an unseen point", [](MapScene& s, sim::Vehicle& v) { s.fog = true, v.player = 1; }, {}},
    };
    for (const Case& c : cases) {
        MapScene s = producer_scene();
        s.vehicle_jobs.resize(6);
        // Kind 5 has a normal job 0 and a build job 1 and nothing else. The cart without a donkey
        // borrows the build job, again in direction 0. Six entries make kind 6 the first one
        // beyond the table.
        s.vehicle_jobs[5] = {0, 1, std::nullopt, std::nullopt, std::nullopt};
        sim::Vehicle v;
        v.kind = 1;
        v.pos = {4, 4};
        v.dir = 1;
        c.set_up(s, v);
        // The vehicle is copied into the world after set_up has run. A change made to v below this
        // line would not reach the producer.
        s.world.vehicles = {v};
        expect_requests(run(s, scene::vehicle_requests), c.want, {4, 4}, c.name);
    }
}

// Animal set 8: 6 directions of 4 frames per job.
constexpr std::size_t animal_frame(std::size_t job, std::size_t dir = 0) {
    return frame_of(job, dir, 6, 4);
}

TEST(MovingSprites, AnimalsWalkSmellJumpAndDie) {
    struct Case {
        const char* name;
        std::function<void(MapScene&, sim::Animal&)> set_up;
        std::vector<Want> want;
    };
    // Half a step east: a step of an animal has 12 units, so progress 6 gives 12 of the 24 pixels,
    // where a vehicle of kind 1 gets there with 4 of 8.
    const auto walking = [](MapScene&, sim::Animal& a) {
        a.next = sim::grid::Pos{5, 4};
        a.progress = 6;
        a.steps = 1;
    };
    const Case cases[] = {
        {"dying",
         [](MapScene&, sim::Animal& a) { a.state = sim::animal_state::Dead{5}; },
         {{8, animal_frame(2) + 2, std::nullopt, 0, 0, 0}}},
        {"dead keeps the last frame",
         [](MapScene&, sim::Animal& a) { a.state = sim::animal_state::Dead{100}; },
         {{8, animal_frame(2) + 3, std::nullopt, 0, 0, 0}}},
        {"walking half a point", walking, {{8, animal_frame(0) + 1, std::nullopt, 12, 0, 0}}},
        {"fleeing jumps",
         [&](MapScene& s, sim::Animal& a) {
             // Same step and progress as the walking case, so the flight direction alone must
             // switch the job from 0 to 3 while frame and place stay the same.
             walking(s, a);
             a.flee_dir = sim::grid::Dir::East;
         },
         {{8, animal_frame(3) + 1, std::nullopt, 12, 0, 0}}},
        {"waiting smells",
         [](MapScene& s, sim::Animal& a) { a.wait = 3, a.id = 5, s.world.tick = 4; },
         {{8, animal_frame(1) + 3, std::nullopt, 0, 0, 0}}},
        {"resting",
         [](MapScene&, sim::Animal& a) { a.dir = sim::grid::Dir::West; },
         {{8, animal_frame(0, 3), std::nullopt, 0, 0, 0}}},
        {"a kind beyond the table", [](MapScene&, sim::Animal& a) { a.kind = 3; }, {}},
        {"an unseen point", [](MapScene& s, sim::Animal&) { s.fog = true; }, {}},
    };
    for (const Case& c : cases) {
        MapScene s = producer_scene();
        sim::Animal a;
        a.pos = {4, 4};
        // Cases that leave the animal's state alone keep its defaults, kind 0 and direction 0. The
        // dead cases differ only in age: at 100 the animation must hold its last frame 3 and not
        // start again.
        c.set_up(s, a);
        s.world.animals = {a};
        expect_requests(run(s, scene::animal_requests), c.want, {4, 4}, c.name);
    }
}

TEST(MovingSprites, EffectsTravelToTheirTargetAndOnceEffectsEnd) {
    struct Case {
        const char* name;
        std::uint64_t tick;
        std::function<void(sim::Effect&)> set_up;
        std::vector<Want> want;
    };
    // The target carries its own offset: four columns east are 96 pixels, and (0, -6) is added
    // there. Movement therefore runs from (2, -3) to (96, -6) and is half done at tick 15, at (49,
    // -4.5).
    const auto targeted = [](sim::Effect& e) {
        e.to = std::pair{sim::grid::Pos{8, 4}, std::pair<std::int16_t, std::int16_t>{0, -6}};
    };
    // Kind 1 of set 6, 3 frames of 2 ticks each, from tick 10 to 20, offset (2, -3).
    const Case cases[] = {
        {"not started", 9, [](sim::Effect&) {}, {}},
        {"plays its frames",
         15,
         [](sim::Effect&) {},
         {{6, frame_of(1, 0, 16, 3) + 2, std::nullopt, 2, -3, 0.5f}}},
        {"half way to its target",
         15,
         targeted,
         {{6, frame_of(1, 0, 16, 3) + 2, std::nullopt, 2 + 0.5f * (96 - 2), -3 + 0.5f * (-6 + 3), 0.5f}}},
        {"stays at its target", 30, targeted, {{6, frame_of(1, 0, 16, 3) + 1, std::nullopt, 96, -6, 0.5f}}},
        {"once: the last frame",
         15,
         [](sim::Effect& e) { e.once = true; },
         {{6, frame_of(1, 0, 16, 3) + 2, std::nullopt, 2, -3, 0.5f}}},
        {"once: over after its frames", 16, [](sim::Effect& e) { e.once = true; }, {}},
        {"looping goes round",
         16,
         [](sim::Effect&) {},
         {{6, frame_of(1, 0, 16, 3), std::nullopt, 2, -3, 0.5f}}},
        {"the second effect set",
         10,
         [](sim::Effect& e) { e.kind = 103; },
         {{37, frame_of(3, 0, 16, 3), std::nullopt, 2, -3, 0.5f}}},
        {"an end before its start",
         15,
         [&](sim::Effect& e) {
             // With the end before the start there is no span to divide by, so the effect counts
             // as arrived. Its frames still run from the start tick: (15 - 10) / 2 = 2.
             targeted(e);
             e.end = 3;
         },
         {{6, frame_of(1, 0, 16, 3) + 2, std::nullopt, 96, -6, 0.5f}}},
    };
    for (const Case& c : cases) {
        MapScene s = producer_scene();
        s.world.tick = c.tick;
        sim::Effect e;
        e.kind = 1;
        e.pos = {4, 4};
        e.offset = {2, -3};
        e.start = 10;
        e.end = 20;
        // The frame is (tick - start) / 2, taken mod 3 for a looping effect: tick 30 gives 10 mod
        // 3 = 1. A once effect ends when the quotient reaches 3, which is at tick 16.
        e.frame_ticks = 2;
        c.set_up(e);
        s.world.effects = {e};
        expect_requests(run(s, scene::effect_requests), c.want, {4, 4}, c.name);
    }
}

TEST(MovingSprites, FliersManakoptersAngelsAndJumps) {
    MapScene s = producer_scene();
    s.world.tick = 8;
    // Birds (kind 14) fly over everything; butterflies (11) just in front of their point.
    s.world.fliers.list = {{14, {4, 4}, {6, 4}, 0, 0}, {11, {4, 4}, {4, 4}, 0, 0}};
    // The bird has done 24 of the 48 pixels to its goal at tick 8. The butterfly starts and ends
    // on the same point, so its direction 10 is the one heading gives for no movement.
    expect_requests(run(s, scene::flier_requests),
                    {{6, frame_of(14, 10, 16, 3) + 1, std::nullopt, 24, 0, 10000},
                     {6, frame_of(11, 10, 16, 3) + 1, std::nullopt, 0, 0, 0.5f}},
                    {4, 4}, "fliers");

    sim::Manakopter m;
    m.player = 1;
    m.from = {4, 5};
    m.pos = {5, 5};
    m.height = -200;
    m.progress = 1;
    m.heading = {1, 0};
    s.world.manakopters = {m};
    // Progress 1 is a third of the step from (4, 5) to (5, 5), so every part is moved 8 pixels
    // east of the starting point.
    const float third = 24.0f / 3;
    expect_requests(run(s, scene::manakopter_requests),
                    {{37, frame_of(10, 10, 16, 3), std::nullopt, third, 0, 0.5f},
                     {37, frame_of(9, 10, 16, 3), 1, third - 10, -200, 10000},
                     {37, frame_of(11, 0, 16, 3) + 2, std::nullopt, third - 10, -200, 10000.1f}},
                    {4, 5}, "manakopter");
    // Without enough jobs in set 37 only the parts it has.
    s.frames.sets.insert_or_assign(37, qx::render::test::uniform_set(10, 16, 3));
    // Ten jobs are numbered 0 to 9, so job 9 is still there while 10 and 11 are gone. Each part is
    // left out by itself; a missing one must not take the body with it.
    expect_requests(run(s, scene::manakopter_requests),
                    {{37, frame_of(9, 10, 16, 3), 1, third - 10, -200, 10000}}, {4, 5}, "short set");

    s.world.angels = {{{3, 3}, 0, 3, 2}};
    // The angel began at tick 2, so tick 8 shows frame 6 of its eight frames.
    expect_requests(run(s, scene::angel_requests), {{20, frame_of(3, 0, 6, 8) + 6, 0, 0, 0, 0.5f}}, {3, 3},
                    "angel");
    s.world.tick = 10;
    // Eight ticks after its start all eight frames have been shown and the angel is no longer
    // drawn, though it is still in the world's list.
    EXPECT_TRUE(run(s, scene::angel_requests).empty());

    s.water.jumps = {{1, 2, 5, 3, 3}};
    // The jump began at tick 5. Five ticks later it shows frame 2, and at tick 13, after eight
    // ticks, it is over: four frames of two ticks each.
    expect_requests(run(s, scene::jump_requests), {{8, frame_of(1, 2, 6, 4) + 2, std::nullopt, 0, 0, 0}},
                    {3, 3}, "jump");
    s.world.tick = 13;
    EXPECT_TRUE(run(s, scene::jump_requests).empty());
}

TEST(MovingSprites, TheFrameKeepsThePushOrderAtEqualDepths) {
    MapScene s = producer_scene();
    sim::Vehicle v;
    v.kind = 1;
    v.pos = {4, 4};
    s.world.vehicles = {v};
    s.world.veskers = {qx::render::test::vesker_at(4, 4)};
    sim::Animal a;
    a.pos = {4, 4};
    s.world.animals = {a};
    // All three stand on one point and share its base depth, so depth cannot order them. Vehicle,
    // vesker, animal must come out in just this order; a sort that does not keep equal elements in
    // place could swap them between frames.
    const auto out = s.instances();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].image, s.frames.get(30, vehicle_frame(0, 0), true, 0));
    EXPECT_EQ(out[1].image, s.frames.get(20, frame_of(1, 0, 6, 8), true, 0));
    EXPECT_EQ(out[2].image, s.frames.get(8, animal_frame(0), false, 0));
}

}  // namespace
