/*
 * Checks the sound cues a scene gives at a tick, and the shares of water, rivers and forest that
 * surroundings counts. The patch tests build a scene with patch_scene from a rule made by
 * periodic, and sounding_ticks steps the world's tick and notes where a cue appears. Another test
 * pins the roll that decides a patch's chance. The remaining cue tests fill the world's sound
 * queue or place one vesker, and compare whole cues of flat x, flat y and sound number.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "producer_scene.hpp"
#include "qx/render/scene.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::render::scene::MapScene;
using qx::render::scene::patch_sound_roll;
using qx::render::scene::SoundCue;
namespace testkit = qx::testkit;
namespace ps = qx::sim::patch_state;

// An 8 x 8 scene without fog: player 0 of race 0 owns building `id` at (2, 2), kind 0, with one patch whose
// animation (direction 3) has four frames.
MapScene patch_scene(std::uint32_t id, qx::data::rules::PatchRule patch, qx::sim::PatchState state) {
    MapScene s;
    s.world = testkit::sim_world(8);
    s.size = 8;
    s.fog = false;
    auto rules = std::make_shared<qx::data::rules::Rules>();
    qx::data::rules::BuildingRule rule;
    rule.patches = {patch};
    rules->building_rules[0] = {rule};
    s.tables = rules;
    // A half-open range: 10 to 13 are the four frames. The 3 in the key has to match the job that
    // periodic sets, or the patch finds no animation and stays silent.
    s.direction_frames[{0, 3}] = {10, 14};
    qx::sim::Building b;
    b.id = id;
    b.pos = {2, 2};
    b.patches = {state};
    s.world.buildings.push_back(b);
    return s;
}

// `chance` is in percent, and `frame` counts from the start of the animation; the sound is due
// when that frame comes up. `ticks` is the pause between two runs of the animation.
qx::data::rules::PatchRule periodic(std::uint16_t chance, std::uint16_t frame = 0) {
    qx::data::rules::PatchRule p;
    p.sound = qx::data::rules::PatchSoundRule{7, frame, chance};
    p.ticks = 10;
    p.job = 3;
    p.mode = 2;
    return p;
}

// The ticks from 0 to `last` at which the scene gives a cue.
std::vector<std::uint64_t> sounding_ticks(MapScene& s, std::uint64_t last) {
    // `last` is included, and the scene is left standing at that tick. The cues depend on the tick
    // set here and not on the calls before it.
    std::vector<std::uint64_t> out;
    for (std::uint64_t t = 0; t <= last; ++t) {
        s.world.tick = t;
        if (!s.sound_cues().empty()) out.push_back(t);
    }
    return out;
}

TEST(SoundCues, ThePatchChanceHashIsGolden) {
    struct Case {
        std::uint64_t tick;
        std::uint32_t id;
        std::uint8_t kind;
        std::uint16_t roll;
    };
    // A patch sounds when its roll, 0 to 99, is below the chance. Passing at roll + 1 and failing
    // at roll pins the value exactly: for tick 18 it is 96, so 97 passes and 96 does not. 100
    // passes and 0 fails whatever the roll.
    for (const Case c : {Case{1, 1, 0, 14}, Case{18, 5, 3, 96}, Case{123456789, 42, 7, 39}}) {
        EXPECT_TRUE(patch_sound_roll(c.tick, c.id, c.kind, std::uint16_t(c.roll + 1))) << c.tick;
        EXPECT_FALSE(patch_sound_roll(c.tick, c.id, c.kind, c.roll)) << c.tick;
        EXPECT_TRUE(patch_sound_roll(c.tick, c.id, c.kind, 100));
        EXPECT_FALSE(patch_sound_roll(c.tick, c.id, c.kind, 0));
    }
}

TEST(SoundCues, APeriodicPatchSoundsWhenItsCycleWrapsShiftedByTheBuildingId) {
    // Cycle 2 x 4 + 10 = 18 ticks; frame 0 returns when (t + 7 id) mod 18 = 8.
    MapScene one = patch_scene(1, periodic(100), ps::Resting{});
    // The four frames take ticks 0 to 7 of the cycle, and the pause from 8 on shows frame 0 again.
    // The change into frame 0 is therefore at 8; at the wrap from 17 to 0 the frame stays the same
    // and nothing sounds. For building 1: 1 + 7 = 8, and 19 + 7 = 26 = 18 + 8.
    EXPECT_EQ(sounding_ticks(one, 40), (std::vector<std::uint64_t>{1, 19, 37}));
    // Building 14 would wrap at tick 0, where no building sounds.
    MapScene fourteen = patch_scene(14, periodic(100), ps::Resting{});
    // 7 x 14 = 98 = 5 x 18 + 8, so the change falls on tick 0 and is left out there; the next ones
    // come a full cycle apart.
    EXPECT_EQ(sounding_ticks(fourteen, 40), (std::vector<std::uint64_t>{18, 36}));
    MapScene never = patch_scene(1, periodic(0), ps::Resting{});
    EXPECT_TRUE(sounding_ticks(never, 40).empty());

    // Going back from tick 40 to 19 gives the cue again, so no record of sounds already played is
    // kept in the scene.
    one.world.tick = 19;
    EXPECT_EQ(one.sound_cues(), (std::vector<SoundCue>{{24, 24, 7}}));
}

TEST(SoundCues, PatchStatesGiveTheirFramesAndOnlyAChangeSounds) {
    auto rule = periodic(100, 1);
    // In mode 0 the patch's state drives the animation, without the pause of 10 ticks: a run
    // repeats after 2 x 4 = 8.
    rule.mode = 0;
    // Running from tick 5: frame 1 begins at 7 and again every 8 ticks.
    MapScene running = patch_scene(1, rule, ps::Running{5});
    EXPECT_EQ(sounding_ticks(running, 24), (std::vector<std::uint64_t>{7, 15, 23}));
    // A fixed frame never changes, a hidden patch never shows.
    MapScene fixed = patch_scene(1, rule, ps::Frame{1});
    EXPECT_TRUE(sounding_ticks(fixed, 24).empty());
    MapScene hidden = patch_scene(1, rule, ps::Hidden{});
    EXPECT_TRUE(sounding_ticks(hidden, 24).empty());
    // Stopping at 9 after starting at 5: the cycle runs to its end (frames up to u = 3), then rests.
    MapScene stopping = patch_scene(1, rule, ps::Stopping{5, 9});
    // Tick 9 falls within frame 2, after frame 1 has sounded at 7. A patch still running would
    // sound again at 15.
    EXPECT_EQ(sounding_ticks(stopping, 40), (std::vector<std::uint64_t>{7}));
    // A construction site has no patch sounds.
    MapScene site = patch_scene(1, periodic(100), ps::Resting{});
    // The same patch without the site would sound at 1, 19 and 37, so the silence comes from the
    // site alone.
    site.world.buildings[0].site = qx::sim::Site{};
    EXPECT_TRUE(sounding_ticks(site, 40).empty());
}

TEST(SoundCues, QueuedSoundsUnderTheFogNeedASeenPoint) {
    MapScene s;
    s.world = testkit::sim_world(8);
    s.size = 8;
    s.view_player = 0;
    s.world.sounds = {{5, {1, 1}}, {6, {3, 2}}};
    // Points are stored row by row, so this is column 3, row 2. The value is a mask with one bit
    // per player, and bit 0 belongs to player 0, who is the viewer. The fog is on here without
    // being set.
    s.world.seen[2 * 8 + 3] = 1;
    EXPECT_EQ(s.sound_cues(), (std::vector<SoundCue>{{48, 24, 6}}));
    s.fog = false;
    // Both sounds come back in queue order: the first call has not emptied the queue, it only left
    // out the unseen point.
    EXPECT_EQ(s.sound_cues(), (std::vector<SoundCue>{{12, 12, 5}, {48, 24, 6}}));
}

TEST(SoundCues, VeskersSoundAtTheirAnimationFrameOnlyWhileStanding) {
    struct Case {
        const char* name;
        std::function<void(MapScene&, qx::sim::Vesker&)> set_up;
        std::vector<std::uint16_t> sounds;
    };
    const auto walking = [](MapScene&, qx::sim::Vesker& v) {
        v.path = {{5, 4}};
        v.step_len = 9;
        v.progress = 3;
    };
    // Job 7 sounds 3 at frame 2 and 4 at frame 5; the animation of 8 frames is at tick 10, frame 2.
    const Case cases[] = {
        {"standing", [](MapScene&, qx::sim::Vesker&) {}, {3}},
        {"at the other sound frame", [](MapScene&, qx::sim::Vesker& v) { v.anim_ticks = 13; }, {4}},
        {"between sound frames", [](MapScene&, qx::sim::Vesker& v) { v.anim_ticks = 11; }, {}},
        {"walking", walking, {}},
        {"stuck at the start of a step",
         [&](MapScene& s, qx::sim::Vesker& v) {
             // A blocked vesker that has not left its point counts as standing. With progress 3,
             // as in the case after this one, it is between two points and stays silent even when
             // stuck.
             walking(s, v);
             v.progress = 0;
             v.stuck = 1;
         },
         {3}},
        {"stuck within a step", [&](MapScene& s, qx::sim::Vesker& v) { walking(s, v), v.stuck = 1; }, {}},
        {"a builder without an animation works with the build job",
         [](MapScene&, qx::sim::Vesker& v) {
             // Without an animation of its own a vesker with a build task uses job 5, whose sound
             // 9 is due at frame 5, reached at 5 ticks.
             v.anim.reset();
             v.task = qx::sim::task::Build{1};
             v.anim_ticks = 5;
         },
         {9}},
        {"no animation and no build task", [](MapScene&, qx::sim::Vesker& v) { v.anim.reset(); }, {}},
        {"invisible", [](MapScene&, qx::sim::Vesker& v) { v.visible = false; }, {}},
        {"an animation without frames", [](MapScene& s, qx::sim::Vesker&) { s.frames.sets.erase(20); }, {}},
        {"an enemy on an unseen point under the fog",
         [](MapScene& s, qx::sim::Vesker& v) {
             s.fog = true;
             v.player = 1;
         },
         {}},
        {"an own one on an unseen point", [](MapScene& s, qx::sim::Vesker&) { s.fog = true; }, {3}},
    };
    for (const Case& c : cases) {
        MapScene s = qx::render::test::producer_scene();
        // Vesker sets are numbered 20 + race. With set 21 present a vesker of race 1 has frames
        // too, so its silence cannot come from a missing set, as it does where set 20 is erased.
        s.frames.sets.insert_or_assign(21, qx::render::test::uniform_set(8, 6, 8));
        // Each pair is a sound and its frame. The frame is anim_ticks mod 8: 10 gives 2 and sound
        // 3, 13 gives 5 and sound 4, 11 gives 3 and no sound.
        s.job_sounds[7] = {{3, 2}, {4, 5}};
        s.job_sounds[5] = {{9, 5}};
        qx::sim::Vesker v = qx::render::test::vesker_at(4, 4);
        v.anim = 7;
        v.anim_ticks = 10;
        c.set_up(s, v);
        s.world.veskers = {v};
        std::vector<SoundCue> want;
        for (const std::uint16_t sound : c.sounds)
            want.push_back({48, 48, sound});
        EXPECT_EQ(s.sound_cues(), want) << c.name;
    }
}

TEST(Surroundings, SharesOfWaterRiversAndForestAmongKnownPoints) {
    MapScene s;
    s.world = testkit::sim_world(4);
    s.size = 4;
    // An object's number is its index in this list. Names that begin with OBJECT_TREE count as
    // forest, so 1 and 2 do, while the shorter OBJECT_TRE and the stone do not.
    s.names.objects = {"", "OBJECT_TREE", "OBJECT_TREE_BIG", "OBJECT_TRE", "OBJECT_STONE"};
    auto& g = s.world.grid;
    g.ground[0] = g.ground[1] = g.ground[2] = 5;
    // Grounds 5 and 8 count as water, 96 and 99 as river, and 100 is already neither.
    g.ground[3] = 8;
    g.ground[4] = 96;
    g.ground[5] = 99;
    g.ground[6] = 100;
    g.object[7] = 1;
    g.object[8] = 2;
    g.object[9] = 3;
    g.object[10] = 4;
    const std::array<float, 3> none{0, 0, 0};
    // Under the fog with nothing seen or explored no point is known, and the shares must be 0 and
    // not the result of 0 / 0.
    EXPECT_EQ(s.surroundings(0, 0, 1e4f, 1e4f), none);
    s.fog = false;
    // The window of 1e4 covers all 16 points. Sixteenths and halves are exact in a float, so plain
    // equality is enough.
    EXPECT_EQ(s.surroundings(0, 0, 1e4f, 1e4f), (std::array<float, 3>{4 / 16.f, 2 / 16.f, 2 / 16.f}));
    // Under the fog only the seen or explored points count.
    s.fog = true;
    s.world.seen[0] = 1;
    s.world.explored[7] = 1;
    // Two points are known, the water at 0 and the tree at 7, so each makes up half. The other 14
    // are missing from the divisor as well.
    EXPECT_EQ(s.surroundings(0, 0, 1e4f, 1e4f), (std::array<float, 3>{0.5f, 0, 0.5f}));
    // A window around (col 0, row 0): rows 0..1, columns 0..1 in each: two water and two river points.
    s.fog = false;
    EXPECT_EQ(s.surroundings(0, 0, 1, 1), (std::array<float, 3>{0.5f, 0.5f, 0}));
}

}  // namespace
