/*
 * Builds small map scenes with one or two veskers and checks what the scene asks to have drawn for
 * them: sprite set, frame, position, height, depth and player tint. Each test starts from
 * producer_scene, changes the world, the rules or the view, and runs vesker_requests through
 * requests_of; some also ask vesker_anim, full_health or disguise directly. The world takes a copy
 * of a vesker, so a vesker is finished first and then put into the scene. Health markers come back
 * in a list of their own, apart from the sprites.
 */
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "producer_scene.hpp"
#include "qx/render/scene.hpp"

namespace {

using qx::render::FrameRange;
using qx::render::scene::DepthSprite;
using qx::render::scene::MapScene;
using qx::render::scene::SpriteRequest;
using qx::render::scene::world_flat;
using qx::render::test::frame_of;
using qx::render::test::producer_scene;
using qx::render::test::vesker_at;
namespace scene = qx::render::scene;
namespace sim = qx::sim;

// Vesker sets: 6 directions of 8 frames per job.
constexpr std::size_t first_frame(std::size_t job, std::size_t dir = 0) {
    return frame_of(job, dir, 6, 8);
}

// The callee takes the marker list by reference, so a caller that passes none still needs one: the
// local list receives the markers and is dropped. With images left null the scene gets no marker
// images to draw from.
std::vector<SpriteRequest> requests_of(const MapScene& s, std::vector<DepthSprite>* markers = nullptr,
                                       const scene::MarkerImages* images = nullptr) {
    std::vector<SpriteRequest> out;
    std::vector<DepthSprite> list;
    scene::vesker_requests(s, images, out, markers != nullptr ? *markers : list);
    return out;
}

// Building 7 of kind 1 at (6, 6), race 0, with the rule.
void add_building(MapScene& s, const qx::data::rules::BuildingRule& rule) {
    // The rules are shared through a pointer, so they are copied, changed and put back as a new
    // object instead of being edited in place.
    auto rules = std::make_shared<qx::data::rules::Rules>(*s.tables);
    // The outer index is the race and the inner one the kind. Kind 0 stays empty so that the rule
    // lands at index 1, where building kind 1 looks for it.
    rules->building_rules[0] = {std::nullopt, rule};
    s.tables = rules;
    sim::Building b;
    b.id = 7;
    b.kind = 1;
    b.pos = {6, 6};
    s.world.buildings = {b};
}

TEST(VeskerSprites, WalkingFramesAndPositionFollowTheStep) {
    struct Case {
        const char* name;
        std::uint32_t steps;
        std::uint16_t progress;
        std::uint16_t step_len;
        std::uint16_t stuck;
        // Frame within the cycle of 8: a whole step adds 4, the current step adds its walked share
        // of 4, and the sum wraps at 8. One step plus 3 of 9 gives 4 + 1.33, so frame 5; two steps
        // give 8, so frame 0.
        std::size_t offset;
        // Walked part of the current step, progress / step_len. A step_len of 0 must give 0 and
        // not a division by zero.
        float share;
    };
    // 8 frames: one walking cycle every two points.
    const Case cases[] = {
        {"start", 0, 0, 9, 0, 0, 0},
        {"one step", 1, 0, 9, 0, 4, 0},
        {"two steps", 2, 0, 9, 0, 0, 0},
        {"a third into the step", 0, 3, 9, 0, 1, 1 / 3.0f},
        {"stuck at the start stands", 1, 0, 9, 2, 0, 0},
        {"stuck within the step walks on", 1, 3, 9, 2, 5, 1 / 3.0f},
        {"step length 0 is safe", 1, 5, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        MapScene s = producer_scene();
        // Only the target point is raised, so the expected height shows the interpolation between
        // the two points: a third of the way gives 4.
        s.world.grid.height[s.world.grid.index(5, 4)] = 12;
        sim::Vesker v = vesker_at(4, 4);
        v.path = {{5, 4}};
        v.steps = c.steps;
        v.progress = c.progress;
        v.step_len = c.step_len;
        v.stuck = c.stuck;
        s.world.veskers = {v};
        const auto out = requests_of(s);
        ASSERT_EQ(out.size(), 1u) << c.name;
        const auto [x, y] = world_flat(4, 4);
        EXPECT_EQ(out[0].set, 20u) << c.name;
        EXPECT_EQ(out[0].frame, first_frame(1) + c.offset) << c.name;
        // Neighbouring points of a row lie 24 apart, so a third of a step east moves the sprite by
        // 8.
        EXPECT_FLOAT_EQ(out[0].x, x + 24 * c.share) << c.name;
        EXPECT_FLOAT_EQ(out[0].y, y) << c.name;
        EXPECT_FLOAT_EQ(out[0].height, 12 * c.share) << c.name;
        // Depth follows the flat y alone. The height lifts the picture but must not change what
        // the vesker covers.
        EXPECT_FLOAT_EQ(out[0].depth, y) << c.name;
        EXPECT_EQ(out[0].tint, std::optional<std::uint8_t>(0)) << c.name;
    }
}

TEST(VeskerSprites, StandingFramesFollowTheAnimation) {
    struct Case {
        const char* name;
        std::function<void(sim::Vesker&)> set_up;
        std::size_t frame;
    };
    // The returned setter captures ticks by value, because it is called long after this call has
    // ended.
    const auto anim = [](std::uint16_t ticks) {
        return [ticks](sim::Vesker& v) {
            v.anim = 7;
            v.anim_ticks = ticks;
        };
    };
    // Animations advance one frame a tick and wrap at the set's 8 frames, so tick 11 shows frame
    // 3.
    const Case cases[] = {
        {"an animation plays on", anim(11), first_frame(7) + 3},
        {"held with a job shows the first frame",
         [&](sim::Vesker& v) {
             // Tick 11 alone would show frame 3; the hold together with a job overrides it.
             anim(11)(v);
             v.anim_hold = true;
             v.job = sim::JobRun{};
         },
         first_frame(7)},
        {"a reverse job plays backwards",
         [&](sim::Vesker& v) {
             // Backwards counts down from the last frame: 7 - 2 = 5.
             anim(2)(v);
             v.job = sim::JobRun{};
             v.job->reverse = true;
         },
         first_frame(7) + 5},
        {"backwards past its start shows the first frame",
         [&](sim::Vesker& v) {
             // 7 - 9 is below zero. The result stops at frame 0 and does not wrap round to the
             // end.
             anim(9)(v);
             v.job = sim::JobRun{};
             v.job->reverse = true;
         },
         first_frame(7)},
        {"a builder without an animation works",
         [](sim::Vesker& v) {
             // With no path to walk, the build task picks job 5 by itself, and tick 10 wraps to
             // frame 2.
             v.task = sim::task::Build{1};
             v.anim_ticks = 10;
         },
         first_frame(5) + 2},
        {"nothing to do shows the walk's first frame", [](sim::Vesker& v) { v.anim_ticks = 5; },
         first_frame(1)},
    };
    for (const Case& c : cases) {
        MapScene s = producer_scene();
        sim::Vesker v = vesker_at(4, 4);
        c.set_up(v);
        s.world.veskers = {v};
        const auto out = requests_of(s);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].frame, c.frame) << c.name;
    }
}

TEST(VeskerSprites, TheAnimationFallsThroughItsRulesAndBadIndicesGiveNone) {
    struct Case {
        const char* name;
        std::function<void(MapScene&, sim::Vesker&)> set_up;
        // An empty value means that vesker_anim finds no animation, and then no sprite may be
        // requested either.
        std::optional<std::size_t> job;  // of set 20, direction 0
    };
    const Case cases[] = {
        {"a carried good", [](MapScene&, sim::Vesker& v) { v.carrying = 1; }, 4},
        {"a good beyond the table walks", [](MapScene&, sim::Vesker& v) { v.carrying = 200; }, 1},
        {"a loaded supplier is a donkey",
         [](MapScene&, sim::Vesker& v) {
             v.task = sim::task::Supply{1, {}, 1, 1, true};
         },
         6},
        {"a hauler with goods in its baskets",
         [](MapScene&, sim::Vesker& v) {
             sim::task::Haul h;
             // The first basket stays empty, so looking at that one alone would miss the load.
             h.baskets[1] = {1, 2};
             v.task = h;
         },
         6},
        {"a hauler with empty baskets walks", [](MapScene&, sim::Vesker& v) { v.task = sim::task::Haul{}; },
         1},
        {"a builder on its way walks",
         [](MapScene&, sim::Vesker& v) {
             // The same task gives job 5 to a standing builder; a path to follow takes precedence
             // over it.
             v.task = sim::task::Build{1};
             v.path = {{5, 4}};
             v.step_len = 9;
         },
         1},
        {"a kind beyond the walk table", [](MapScene&, sim::Vesker& v) { v.kind = 200; }, std::nullopt},
        {"an owner that is no player", [](MapScene&, sim::Vesker& v) { v.player = 9; }, std::nullopt},
        {"a race beyond the tables", [](MapScene& s, sim::Vesker&) { s.world.players[0].race = 7; },
         std::nullopt},
        {"an animation beyond the set", [](MapScene&, sim::Vesker& v) { v.anim = 500; }, std::nullopt},
    };
    for (const Case& c : cases) {
        MapScene s = producer_scene();
        sim::Vesker v = vesker_at(4, 4);
        c.set_up(s, v);
        // The vesker is passed in and is not in the world yet, but its player's race is read from
        // the scene, so set_up has to run first.
        const auto anim = s.vesker_anim(v);
        if (!c.job) {
            EXPECT_FALSE(anim.has_value()) << c.name;
            s.world.veskers = {v};
            EXPECT_TRUE(requests_of(s).empty()) << c.name;
            continue;
        }
        ASSERT_TRUE(anim.has_value()) << c.name;
        EXPECT_EQ(anim->first, 20u) << c.name;
        // The range is half open: it starts at the job's first frame and ends one past its eighth.
        EXPECT_EQ(anim->second, (FrameRange{first_frame(*c.job), first_frame(*c.job) + 8})) << c.name;
    }
    // The direction picks the range.
    MapScene s = producer_scene();
    sim::Vesker v = vesker_at(4, 4);
    // NorthEast is direction index 5, the last of the six, so its frames start five directions
    // after those of direction 0.
    v.dir = sim::grid::Dir::NorthEast;
    EXPECT_EQ(s.vesker_anim(v)->second.start, first_frame(1, 5));
}

TEST(VeskerSprites, SelectedVeskersCarryHealthMarkers) {
    MapScene s = producer_scene();
    auto rules = std::make_shared<qx::data::rules::Rules>(*s.tables);
    // Three entries cover kinds 0 to 2 of race 0. Only kind 1 gets a health value; the lookups
    // without a usable value fall back to 10.
    rules->unit_values[0].resize(3);
    rules->unit_values[0][1].health = 20;
    s.tables = rules;
    EXPECT_EQ(s.full_health(vesker_at(0, 0)), 20);
    EXPECT_EQ(s.full_health(vesker_at(0, 0, 0, 2)), 10);  // health 0 in the rules
    EXPECT_EQ(s.full_health(vesker_at(0, 0, 1)), 10);     // no row for race 1

    const scene::MarkerImages images = scene::marker_images(s);
    // Marker pictures come from set 7. A missing picture makes value() throw, so it cannot pass as
    // an equal empty result.
    const auto marker = [&](std::size_t frame) { return s.frames.get_small(7, frame, 1).value(); };
    struct Case {
        std::uint8_t hurt;
        std::size_t frame;
    };
    // With full health 20 the damage is spread over the eight frames 2 to 9: hurt 10 gives 2 + 10
    // * 8 / 20 = 6 and 19 gives 9. Damage at or above full health stays on frame 9.
    for (const Case c : {Case{0, 2}, Case{10, 6}, Case{19, 9}, Case{20, 9}, Case{255, 9}}) {
        sim::Vesker v = vesker_at(4, 4);
        v.hurt = c.hurt;
        s.world.veskers = {v};
        // Id 5 belongs to no vesker here and must simply produce no marker.
        s.selected = {5, 100};
        std::vector<DepthSprite> markers;
        const auto out = requests_of(s, &markers, &images);
        ASSERT_EQ(markers.size(), 1u) << int(c.hurt);
        EXPECT_EQ(markers[0].second.image, marker(c.frame)) << int(c.hurt);
        // The small extra depth sorts the marker just in front of its own vesker.
        EXPECT_FLOAT_EQ(markers[0].first, out[0].depth + 0.01f);
        EXPECT_FLOAT_EQ(markers[0].second.x, out[0].x);
    }
    // An unselected vesker has none.
    s.selected = {5};
    // The last vesker of the loop is still in the world, so only the changed selection can remove
    // its marker.
    std::vector<DepthSprite> markers;
    (void)requests_of(s, &markers, &images);
    EXPECT_TRUE(markers.empty());

    // Without a selection the frame makes no marker images.
    MapScene plain = producer_scene();
    plain.world.veskers = {vesker_at(4, 4)};
    EXPECT_EQ(plain.instances().size(), 1u);
    EXPECT_TRUE(plain.frames.small.empty());
    plain.selected = {100};
    EXPECT_EQ(plain.instances().size(), 2u);
    // The first selection fills the cache with all eight marker pictures, although only one of
    // them is drawn.
    EXPECT_EQ(plain.frames.small.size(), 8u);
}

TEST(VeskerSprites, CamouflagedUnitsAreDisguisedOnlyForEnemiesUnderTheFog) {
    struct Case {
        const char* name;
        std::function<void(MapScene&, sim::Vesker&)> set_up;
        // The player whose race and colours are borrowed, and the job whose frames are shown.
        // Empty means that the viewer sees the real unit.
        std::optional<std::pair<std::uint8_t, std::size_t>> disguise;
    };
    // Gives every point of the map to one owner; 255 stands for land that nobody owns.
    const auto territory = [](std::uint8_t owner) {
        return [owner](MapScene& s, sim::Vesker&) { s.world.territory.assign(256, owner); };
    };
    const Case cases[] = {
        {"in a third player's land: its carrier", territory(2), std::pair{std::uint8_t{2}, std::size_t{2}}},
        {"outside any land: the viewer's pioneer", territory(255),
         std::pair{std::uint8_t{0}, std::size_t{0}}},
        {"carrying a good in a third player's land",
         [&](MapScene& s, sim::Vesker& v) {
             territory(2)(s, v);
             v.carrying = 1;
         },
         std::pair{std::uint8_t{2}, std::size_t{4}}},
        {"stealing in a land",
         [&](MapScene& s, sim::Vesker& v) {
             territory(2)(s, v);
             // Animation 1 leads to the same job 4 as a carried good, although the vesker carries
             // nothing.
             v.anim = 1;
         },
         std::pair{std::uint8_t{2}, std::size_t{4}}},
        {"dropping a good outside", [](MapScene&, sim::Vesker& v) { v.anim = 2; },
         std::pair{std::uint8_t{0}, std::size_t{3}}},
        {"an ally sees it as it is", [](MapScene& s, sim::Vesker&) { s.world.players[1].team = 0; },
         std::nullopt},
        {"its owner sees it as it is", [](MapScene& s, sim::Vesker&) { s.view_player = 1; }, std::nullopt},
        {"without fog", [](MapScene& s, sim::Vesker&) { s.fog = false; }, std::nullopt},
        {"not camouflaged", [](MapScene&, sim::Vesker& v) { v.camouflaged = false; }, std::nullopt},
        {"a land owner that is no player", territory(9), std::nullopt},
    };
    for (const Case& c : cases) {
        MapScene s = producer_scene();
        s.fog = true;
        // Bits 0 and 1 mark each point as seen by players 0 and 1. Without them the fog would hide
        // the unit from the viewer, and the cases would find no sprite to compare.
        s.world.seen.assign(256, 0b011);
        sim::Vesker v = vesker_at(4, 4, 1, 2);
        v.camouflaged = true;
        // Runs after the defaults are set, so a case can take back the fog, the camouflage or the
        // viewer.
        c.set_up(s, v);
        EXPECT_EQ(s.disguise(v), c.disguise) << c.name;
        s.world.veskers = {v};
        const auto out = requests_of(s);
        ASSERT_EQ(out.size(), 1u) << c.name;
        if (c.disguise) {
            // The disguise player's race and colours.
            EXPECT_EQ(out[0].set, 20u) << c.name;
            EXPECT_EQ(out[0].tint, c.disguise->first) << c.name;
            EXPECT_EQ(out[0].frame, first_frame(c.disguise->second)) << c.name;
        } else {
            // Set 21 is that of the unit's own race, against 20 for the disguises.
            EXPECT_EQ(out[0].set, 21u) << c.name;
            EXPECT_EQ(out[0].tint, std::optional<std::uint8_t>(1)) << c.name;
        }
    }
}

TEST(VeskerSprites, GarrisonedSoldiersStandOnTheirPlaces) {
    MapScene s = producer_scene();
    qx::data::rules::BuildingRule tower;
    tower.vesker_slots = {{5, -20, 0, false}, {-5, -30, 0, true}};
    add_building(s, tower);
    // The index in places selects the slot of the rule: vesker 100 is at index 1 and so takes the
    // offset (-5, -30).
    s.world.buildings[0].places = {0, 100};
    s.world.grid.height[s.world.grid.index(6, 6)] = 4;
    // The vesker's own point is (6, 7), one row away from the tower, which shows that the sprite
    // is placed from the building and not from the vesker.
    sim::Vesker v = vesker_at(6, 7);
    v.task = sim::task::Garrison{7};
    v.anim = 7;
    v.anim_ticks = 9;
    s.world.veskers = {v};
    const auto [bx, by] = world_flat(6, 6);
    const auto out = requests_of(s);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frame, first_frame(7) + 1);
    EXPECT_FLOAT_EQ(out[0].x, bx - 5);
    EXPECT_FLOAT_EQ(out[0].y, by - 30);
    EXPECT_FLOAT_EQ(out[0].height, 4);
    // Depth starts from the tower's y without the slot's -30; otherwise a soldier high on the
    // tower would sort behind it. The added 0.0003 puts him just in front.
    EXPECT_FLOAT_EQ(out[0].depth, by + 0.01f * 2 / 64);

    // Not among the places, a place beyond the rule's list, or no such building: not drawn.
    s.world.buildings[0].places = {0, 0};
    EXPECT_TRUE(requests_of(s).empty());
    // Index 2 has no counterpart in the rule's two slots, so it must be rejected before the slot
    // is read.
    s.world.buildings[0].places = {0, 0, 100};
    EXPECT_TRUE(requests_of(s).empty());
    // Index 0 would be a valid place, so here only the changed id keeps the garrison task from
    // finding its building.
    s.world.buildings[0].places = {100};
    s.world.buildings[0].id = 8;
    EXPECT_TRUE(requests_of(s).empty());
}

TEST(VeskerSprites, InvisibleVeskersNeverShowAndTheFogHidesEnemies) {
    MapScene s = producer_scene();
    s.fog = true;
    sim::Vesker own = vesker_at(4, 4);
    sim::Vesker enemy = vesker_at(5, 5, 1, 2);
    enemy.id = 101;
    s.world.veskers = {own, enemy};
    EXPECT_EQ(requests_of(s).size(), 1u);  // the own one on an unseen point
    // Bit 0 is player 0, the viewer.
    s.world.seen[s.world.grid.index(5, 5)] = 1;
    EXPECT_EQ(requests_of(s).size(), 2u);
    // The fog goes off as well, so the one sprite left must be the enemy's and visibility alone
    // hides the own vesker.
    s.world.veskers[0].visible = false;
    s.fog = false;
    ASSERT_EQ(requests_of(s).size(), 1u);
    EXPECT_EQ(requests_of(s)[0].set, 21u);
    // A view player beyond the slots sees only its own things.
    s.fog = true;
    s.view_player = 8;
    EXPECT_TRUE(requests_of(s).empty());
    // A point beyond the map is never seen.
    s.view_player = 0;
    // The enemy's old point (5, 5) is still marked as seen, so the empty result comes from the new
    // position.
    s.world.veskers[1].pos = {40, 2};
    EXPECT_TRUE(requests_of(s).empty());
}

TEST(VeskerSprites, WorkersStayInFrontOfTheirWorkplace) {
    struct Case {
        const char* name;
        std::function<void(MapScene&, sim::Vesker&)> set_up;
        float depth;
        float height;
        bool at_anchor;
    };
    // The anchor's row 6 at 12 a row gives 72, and 0.005 more puts the worker just in front of
    // what stands at that depth. An ordinary worker on row 5 keeps its own 60.
    constexpr float RAISED = 12 * 6 + 0.005f;
    const auto on_ways = [](MapScene&, sim::Vesker& v) { v.job->on_ways = true; };
    const Case cases[] = {
        {"an ordinary worker", [](MapScene&, sim::Vesker&) {}, 60, 2, false},
        {"on the ways of its building", on_ways, RAISED, 9, false},
        {"on ways towards the anchor without the building",
         [](MapScene& s, sim::Vesker& v) {
             v.job->on_ways = true;
             v.job->target = v.job->anchor;
             // With the building elsewhere, the target equal to the anchor is what raises the
             // depth; the height stays that of the worker's own point.
             s.world.buildings[0].pos = {1, 1};
         },
         RAISED, 2, false},
        {"on a core point at a core offset",
         [](MapScene& s, sim::Vesker&) { s.world.core[s.world.grid.index(6, 5)] = true; }, RAISED, 2, false},
        {"walking onto a core point",
         [](MapScene& s, sim::Vesker& v) {
             // The core point is the next one on the path and not the current one. No progress has
             // been made yet, so the height is still 0, that of (6, 4).
             v.pos = {6, 4};
             v.path = {{6, 5}};
             v.step_len = 9;
             s.world.core[s.world.grid.index(6, 5)] = true;
         },
         RAISED, 0, false},
        {"working in place on the ways is drawn at the anchor",
         [](MapScene& s, sim::Vesker& v) {
             v.job->on_ways = true;
             v.anim = 7;
             auto rules = std::make_shared<qx::data::rules::Rules>(*s.tables);
             auto& rule = *rules->building_rules[0][1];
             // The job is on the ways as in the second case, but the virtual step with a running
             // animation moves the sprite onto the anchor itself.
             rule.programs.resize(2);
             rule.programs[1].steps.resize(1);
             rule.programs[1].steps[0].is_virtual = true;
             s.tables = rules;
         },
         RAISED, 9, true},
    };
    for (const Case& c : cases) {
        MapScene s = producer_scene();
        qx::data::rules::BuildingRule mill;
        // The offset (0, -1) from the anchor (6, 6) is the point (6, 5), where the worker stands.
        mill.block_cells = {{0, -1}};
        mill.programs.resize(1);
        add_building(s, mill);
        // The two points get different heights so that the result tells which one was used: 9 for
        // the building, 2 for the worker.
        s.world.grid.height[s.world.grid.index(6, 6)] = 9;
        s.world.grid.height[s.world.grid.index(6, 5)] = 2;
        sim::Vesker v = vesker_at(6, 5);
        v.task = sim::task::Work{7};
        // The job must exist before set_up runs, since several cases write through v.job.
        v.job = sim::JobRun{};
        v.job->anchor = {6, 6};
        c.set_up(s, v);
        s.world.veskers = {v};
        const auto out = requests_of(s);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(out[0].depth, c.depth) << c.name;
        EXPECT_FLOAT_EQ(out[0].height, c.height) << c.name;
        const auto [ax, ay] = world_flat(6, 6);
        EXPECT_EQ(out[0].x == ax && out[0].y == ay, c.at_anchor) << c.name;
    }
}

}  // namespace
