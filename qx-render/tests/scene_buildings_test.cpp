/*
 * Checks which sprites the scene asks for when it draws buildings with their patches, flags, piles
 * and site materials, loose stacks, things remembered under fog, and map markers. The table tests
 * build a fresh scene per row, let the row change the scene and its building, and compare the
 * resulting requests in order. The sprite sets are uniform, so an expected frame number can be
 * worked out from job, direction and frame. The fog and marker tests instead keep one scene alive
 * and step its tick, versions and selection, because they check when a cached result is kept and
 * when it is remade. Cached data follows blocks of 16 ticks, so the tick values sit on either side
 * of such borders.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "producer_scene.hpp"
#include "qx/render/scene.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::render::scene::MapScene;
using qx::render::scene::SpriteRequest;
using qx::render::scene::world_flat;
using qx::render::test::frame_of;
using qx::render::test::producer_scene;
using qx::render::test::uniform_set;
namespace scene = qx::render::scene;
namespace sim = qx::sim;
namespace rules = qx::data::rules;
namespace ps = qx::sim::patch_state;

constexpr std::uint16_t PATCH = 100;     // a 6-frame patch animation (frames 8..13)
// The locked state is found as the next animation number, so this must stay PATCH + 1. A patch at
// offset 1 moves from frame 8 + 1 = 9 to frame 16 + 1 = 17.
constexpr std::uint16_t DOOR = 101;      // its locked state follows it (frames 16..19)
constexpr std::uint16_t UNDERLAY = 102;  // frame 20
// Set 10 has 8 x 4 = 32 frames, so WALL and WALL + 1 (24 and 25) both exist and lie clear of the
// image, patch, door and underlay frames.
constexpr std::size_t WALL = 24;
// (8 * 2 + 0) * 4 = 64; STANDARD follows at 72. Both need set 5 to have 10 jobs of 2 directions
// with 4 frames, as building_scene makes it.
constexpr std::size_t PEG = frame_of(8, 0, 2, 4);
constexpr std::size_t STANDARD = frame_of(9, 0, 2, 4);
// Goods set 3: a job per good, direction n - 1 shows n goods.
constexpr std::size_t goods(std::size_t good, std::size_t n) {
    // goods(2, 3) is (2 * 8 + 2) * 1 = 18. n must be 1 to 8: 0 would wrap around and land on the
    // last picture of the good before.
    return frame_of(good, n - 1, 8, 1);
}
// Object set 5: the flag of colour c is job c, its stopped flag direction 1.
constexpr std::size_t flag(std::size_t colour, std::size_t direction = 0) {
    // Gives the first of four frames; the tests add the animation step. flag(5) is 40 and flag(5,
    // 1) is 44, so at tick 7 the expected frames are 43 and 47, since 7 mod 4 is 3.
    return frame_of(colour, direction, 2, 4);
}

// The producer scene with the building sets: race 0's set 10 (8 jobs of 4 frames), goods set 3, object set
// 5 (flags of the colours 0..7, a peg, a standard), small flags set 1 and 17 marker frames in set 7.
// Kind 1 of race 0 has a construction image (frame 0) and a finished one (frame 4); the world's rule of
// kind 1 levels a single cell and needs boards, stone and gold bars (goods 1, 2, 3).
MapScene building_scene() {
    MapScene s = producer_scene();
    s.frames.sets.emplace(10, uniform_set(8, 1, 4));
    s.frames.sets.emplace(3, uniform_set(4, 8, 1));
    s.frames.sets.emplace(5, uniform_set(10, 2, 4));
    s.frames.sets.emplace(1, uniform_set(1, 1, 16));
    // The producer scene already holds a set 7 of 12 frames, and emplace does not replace an
    // existing entry. The markers reach frame 16, so the old set has to go first.
    s.frames.sets.erase(7);
    s.frames.sets.emplace(7, uniform_set(17, 1, 1));
    // The key is race and kind, the value the construction image and then the finished one. Either
    // may be empty.
    s.building_images[{0, 1}] = {0, 4};
    // The pairs are the first frame and the one past the last: {8, 14} covers frames 8 to 13.
    s.direction_frames[{0, PATCH}] = {8, 14};
    s.direction_frames[{0, DOOR}] = {16, 20};
    s.direction_frames[{0, UNDERLAY}] = {20, 21};
    s.flag_job = 0;
    s.peg_frame = PEG;
    s.standard_frames[0] = STANDARD;
    // Starts from a copy of the producer's tables, so the carrier kind and animation names set
    // there survive.
    auto tables = std::make_shared<rules::Rules>(*s.tables);
    // The row is indexed by kind: kind 0 has no rule, kind 1 has a default one. Kind 2 lies past
    // the end of the row, which the case without a rule relies on.
    tables->building_rules[0] = {std::nullopt, rules::BuildingRule{}};
    tables->board_good = 1;
    tables->stone_good = 2;
    tables->gold_bar_good = 3;
    s.tables = tables;
    auto world_rules = std::make_shared<qx::testkit::SimRules>();
    auto& kind1 = world_rules->add_building(0, 1);
    kind1.levelling = {{0, 0}};
    kind1.materials = {1, 1, 1};
    s.world.rules = world_rules;
    return s;
}

// Gives a rule of race 0 for editing. It copies the tables, grows the row if the kind lies past
// its end, fills in a missing rule and puts the copy into the scene; an existing rule keeps its
// settings, so set-ups can be stacked. The reference points into the copy the scene now owns, and
// the next call swaps that copy out, so finish with one reference before calling again.
rules::BuildingRule& rule_of(MapScene& s, std::uint8_t kind = 1) {
    auto tables = std::make_shared<rules::Rules>(*s.tables);
    auto& row = tables->building_rules[0];
    if (row.size() <= kind) row.resize(std::size_t{kind} + 1);
    if (!row[kind]) row[kind].emplace();
    s.tables = tables;
    return *row[kind];
}

// The same copy and swap for the world's rules, which hold levelling, materials and work radius,
// while rule_of edits the drawing side. The cast down to SimRules is valid because building_scene
// stored that very type; do not use this on a scene whose rules came from elsewhere. As with
// rule_of, do not keep the reference across another call.
qx::testkit::SimRules& world_rules(MapScene& s) {
    auto copy =
        std::make_shared<qx::testkit::SimRules>(static_cast<const qx::testkit::SimRules&>(*s.world.rules));
    s.world.rules = copy;
    return *copy;
}

// A finished building 7 of kind 1 for player 0 at (6, 6).
sim::Building building_at(std::uint16_t x = 6, std::uint16_t y = 6, std::uint8_t player = 0) {
    // The id 7 is relied on by the fog and selection tests, which look the building up by it.
    // Tests with several buildings must give the others their own ids.
    sim::Building b;
    b.id = 7;
    b.kind = 1;
    b.player = player;
    b.pos = {x, y};
    b.done = true;
    return b;
}

// A request in the terms of a table: set, frame, tint, position and depth relative to the building at
// (6, 6), fill.
struct Req {
    // Members left out of a row mean untinted, no offset and fully filled, so {10, 4, 0} is frame
    // 4 of set 10 in player 0's tint. Tint 0 and no tint are different expectations.
    std::uint32_t set = 0;
    std::size_t frame = 0;
    std::optional<std::uint8_t> tint;
    float dx = 0;
    float dy = 0;
    float ddepth = 0;
    float fill = 1;
};

std::vector<SpriteRequest> building_requests(const MapScene& s) {
    std::vector<SpriteRequest> out;
    scene::building_requests(s, out);
    return out;
}

// Compares in order, so the order of the rows is part of what is tested. Positions and depth are
// relative to the flat position of `at`; depth is measured from the flat y, which makes 0 the
// building's own layer.
void expect_requests(const std::vector<SpriteRequest>& out, const std::vector<Req>& want, const char* name,
                     sim::grid::Pos at = {6, 6}) {
    const auto [bx, by] = world_flat(at.x, at.y);
    // Stops this helper before the loop could index past a shorter result. It does not stop the
    // calling test, so the remaining cases still run.
    ASSERT_EQ(out.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(out[i].set, want[i].set) << name << " #" << i;
        EXPECT_EQ(out[i].frame, want[i].frame) << name << " #" << i;
        EXPECT_EQ(out[i].tint, want[i].tint) << name << " #" << i;
        EXPECT_FLOAT_EQ(out[i].x, bx + want[i].dx) << name << " #" << i;
        EXPECT_FLOAT_EQ(out[i].y, by + want[i].dy) << name << " #" << i;
        EXPECT_FLOAT_EQ(out[i].depth, by + want[i].ddepth) << name << " #" << i;
        EXPECT_FLOAT_EQ(out[i].fill, want[i].fill) << name << " #" << i;
    }
}

// A table row: building 7 at tick 7, set up, and the requests it makes alone.
struct BuildingCase {
    // Printed with each failure, as the rows share the same checking code.
    const char* name;
    std::function<void(MapScene&, sim::Building&)> set_up;
    std::vector<Req> want;
};

// Runs each row on its own scene, so one set-up cannot leak into the next. The building is stored
// only after set_up has run, because the world takes a copy: a set-up must change the building it
// is given, not look for it in the world.
void expect_cases(std::span<const BuildingCase> cases) {
    for (const BuildingCase& c : cases) {
        MapScene s = building_scene();
        // Tick 7 puts a four-frame flag on its step 3, so an expected flag frame differs from the
        // first frame of its direction.
        s.world.tick = 7;
        sim::Building b = building_at();
        c.set_up(s, b);
        s.world.buildings = {b};
        expect_requests(building_requests(s), c.want, c.name);
    }
}

// A site of kind 1 needing one board (200 work units in all), with `shown` of them done.
sim::Site site_with(std::uint32_t work, std::uint32_t shown) {
    // `work` tells a started site from an untouched one: the tests use 1 for a site that shows its
    // images and 0 for one that shows pegs. `shown` sets how far the images have risen out of the
    // 200 units.
    sim::Site site;
    site.needed = {1, 0, 0};
    site.work = work;
    site.shown = shown;
    return site;
}

// The first half of the work fills the construction image and the second half the finished one. At
// 60 of 200 units the share is 0.3, so the first fills to 0.6. At 150 it is 0.75: the first is
// full and the second at (0.75 - 0.5) * 2 = 0.5. If there is just a finished image, it takes the
// whole span and fills to 0.75.
TEST(BuildingSprites, TheMainImageRisesOutOfTheScaffold) {
    const auto site = [](std::uint32_t shown) {
        // Returns a set-up for a table row. `shown` is captured by value because the returned
        // function outlives this call.
        return [shown](MapScene&, sim::Building& b) {
            b.done = false;
            b.site = site_with(1, shown);
        };
    };
    const BuildingCase cases[] = {
        {"finished", [](MapScene&, sim::Building&) {}, {{10, 4, 0}}},
        {"finished without a finished image shows the construction image",
         [](MapScene& s, sim::Building&) {
             // The construction image stands in at full fill, since the building is done and has
             // no site.
             s.building_images[{0, 1}] = {0, std::nullopt};
         },
         {{10, 0, 0}}},
        {"no image at all",
         [](MapScene& s, sim::Building&) {
             s.building_images[{0, 1}] = {};
         },
         {}},
        {"the underlay stands behind",
         [](MapScene& s, sim::Building&) { rule_of(s).castle_base = UNDERLAY; },
         {{10, 20, 0, 0, 0, -0.5f}, {10, 4, 0}}},
        {"an underlay without frames is left out",
         [](MapScene& s, sim::Building&) { rule_of(s).castle_base = 333; },
         {{10, 4, 0}}},
        {"a site at 30 %", site(60), {{10, 0, 0, 0, 0, 0, 0.6f}}},
        {"a site at 75 %", site(150), {{10, 0, 0, 0, 0, 0, 1}, {10, 4, 0, 0, 0, 0, 0.5f}}},
        {"a site with only a finished image",
         [&](MapScene& s, sim::Building& b) {
             // Builds the set-up for 150 units and runs it at once, then takes the construction
             // image away.
             site(150)(s, b);
             s.building_images[{0, 1}] = {std::nullopt, 4};
         },
         {{10, 4, 0, 0, 0, 0, 0.75f}}},
        {"a site with nothing needed is complete",
         [](MapScene&, sim::Building& b) {
             // With nothing needed there is no total to take a share of, and the expected result
             // is full progress. The building still counts as done here, yet both images are
             // drawn: having a site decides, not the done flag.
             b.site = sim::Site{};
             b.site->work = 1;
         },
         {{10, 0, 0, 0, 0, 0, 1}, {10, 4, 0, 0, 0, 0, 1}}},
        {"the owner tints it", [](MapScene&, sim::Building& b) { b.player = 2; }, {{10, 4, 2}}},
        {"a race without a set draws nothing", [](MapScene&, sim::Building& b) { b.race = 1; }, {}},
        {"a position off the map draws nothing",
         [](MapScene&, sim::Building& b) {
             // The map is 16 wide, so columns run from 0 to 15 and 16 is the first one outside.
             b.pos = {16, 3};
         },
         {}},
    };
    expect_cases(cases);
}

// A site without work shows pegs in place of its images. Around (6, 6) the hexagon covers (6, 6),
// (7, 6), (5, 6), (6, 7), (7, 7), (6, 5) and (5, 5). Largest x is shared by (7, 6) and (7, 7), and
// (7, 7) gets the peg; smallest x goes to (5, 5). Those two also serve for largest and smallest y.
// Largest x - y is 1 and goes to (6, 5), largest y - x to (6, 7). A corner picked twice gets one
// peg.
TEST(BuildingSprites, PegsMarkTheCornersOfAnUnbuiltSite) {
    struct Case {
        const char* name;
        std::vector<sim::grid::Offset> levelling;
        std::vector<sim::grid::Pos> pegs;
    };
    const Case cases[] = {
        {"one cell", {{0, 0}}, {{6, 6}}},
        // Largest x, smallest x, (largest and smallest y already chosen), largest x - y, largest y - x.
        {"a hexagon",
         {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {1, 1}, {0, -1}, {-1, -1}},
         {{7, 7}, {5, 5}, {6, 5}, {6, 7}}},
        {"cells off the map are not in the footprint", {{0, 0}, {20, 0}}, {{6, 6}}},
        {"no footprint", {}, {}},
    };
    for (const Case& c : cases) {
        MapScene s = building_scene();
        world_rules(s).add_building(0, 1).levelling = c.levelling;
        sim::Building b = building_at();
        b.done = false;
        b.site = site_with(0, 0);
        // Raises one corner of the hexagon, which shows that a peg takes the ground height of its
        // own cell and not that of the building.
        s.world.grid.height[s.world.grid.index(7, 7)] = 9;
        s.world.buildings = {b};
        const auto out = building_requests(s);
        ASSERT_EQ(out.size(), c.pegs.size()) << c.name;
        for (std::size_t i = 0; i < c.pegs.size(); ++i) {
            const auto [x, y] = world_flat(c.pegs[i].x, c.pegs[i].y);
            EXPECT_EQ(out[i].set, 5u) << c.name;
            EXPECT_EQ(out[i].frame, PEG) << c.name;
            EXPECT_EQ(out[i].tint, std::nullopt) << c.name;
            EXPECT_FLOAT_EQ(out[i].x, x) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(out[i].y, y) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(out[i].depth, y) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(out[i].height, (c.pegs[i] == sim::grid::Pos{7, 7} ? 9 : 0)) << c.name;
        }
    }
    // Without a peg image nothing marks the site.
    MapScene s = building_scene();
    s.peg_frame.reset();
    sim::Building b = building_at();
    b.site = site_with(0, 0);
    s.world.buildings = {b};
    EXPECT_TRUE(building_requests(s).empty());
}

// One frame lasts two ticks. Running{100} at tick 110 is (110 - 100) / 2 = 5, and at 112 it is 6
// mod 6 = 0. Stopping{0, 9} with 4 frames was stopped in the second round of 8 ticks, ticks 8 to
// 15, so it plays to frame 3 at tick 15 and is over at 16. At rest, mode 0 holds frame 0 while
// mode 1 shows nothing. A frame past the end is cut to the last one.
TEST(BuildingSprites, PatchFramesFollowTheirStateAndMode) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        std::int32_t period;
        sim::PatchState state;
        std::uint64_t tick;
        std::uint32_t building;
        std::size_t count;
        std::optional<std::size_t> offset;
    };
    const Case cases[] = {
        {"running at tick 110", 0, -1, ps::Running{100}, 110, 1, 6, 5},
        {"running at tick 112 starts over", 0, -1, ps::Running{100}, 112, 1, 6, 0},
        {"running since a later tick", 0, -1, ps::Running{200}, 110, 1, 6, 0},
        {"stopping plays on", 0, -1, ps::Stopping{0, 9}, 15, 1, 4, 3},
        {"stopping has played out", 0, -1, ps::Stopping{0, 9}, 16, 1, 4, 0},
        {"stopping has played out (event mode)", 1, -1, ps::Stopping{0, 9}, 16, 1, 4, std::nullopt},
        {"stopped before it started", 0, -1, ps::Stopping{10, 2}, 12, 1, 4, 1},
        {"periodic at tick 12", 2, 10, ps::Hidden{}, 12, 1, 3, 1},
        {"periodic at tick 0 rests", 2, 10, ps::Hidden{}, 0, 1, 3, 0},
        {"periodic mode without a period follows the state", 2, -1, ps::Hidden{}, 12, 1, 3, std::nullopt},
        {"hidden", 0, -1, ps::Hidden{}, 5, 1, 3, std::nullopt},
        {"resting", 0, -1, ps::Resting{}, 5, 1, 3, 0},
        {"resting (event mode)", 1, -1, ps::Resting{}, 5, 1, 3, std::nullopt},
        {"a frame", 0, -1, ps::Frame{2}, 5, 1, 3, 2},
        {"a frame beyond the animation", 0, -1, ps::Frame{40}, 5, 1, 3, 2},
    };
    for (const Case& c : cases) {
        rules::PatchRule rule;
        rule.mode = c.mode;
        // -1 stands for no period; with it even mode 2 falls back to the patch's state.
        rule.ticks = c.period;
        EXPECT_EQ(scene::patch_frame(rule, c.state, c.tick, c.building, c.count), c.offset) << c.name;
    }

    // In the frame: the patch's frames of the race's set, a locked door one animation further and in front.
    MapScene s = building_scene();
    auto& rule = rule_of(s);
    rule.patches.resize(3);
    rule.patches[0].job = PATCH;
    rule.patches[1].job = PATCH;
    // The two patches share an animation, and the second is set apart by this slot: it is the one
    // the locked door moves on to DOOR. States are matched by position in the list, so this patch
    // reads state 1 and not state 9.
    rule.patches[1].slot = 9;
    rule.patches[2].job = 999;  // no frames
    s.world.tick = 110;
    sim::Building b = building_at();
    b.patches = {ps::Running{100}, ps::Frame{1}, ps::Resting{}};
    b.fort.door = sim::Door::Locked;
    s.world.buildings = {b};
    // The running patch shows 8 + (110 - 100) / 2 = 13. The door shows 16 + 1 = 17, lifted by
    // 0.015. The resting patch has no frames and is skipped.
    expect_requests(building_requests(s), {{10, 4, 0}, {10, 13, 0}, {10, 17, 0, 0, 0, 0.015f}}, "patches");
    // Only as many patches as both lists have; none on a site.
    s.world.buildings[0].patches.resize(1);
    expect_requests(building_requests(s), {{10, 4, 0}, {10, 13, 0}}, "one state");
    s.world.buildings[0].site = site_with(0, 0);
    // Without this the unstarted site would put up a peg, and the empty result could not show that
    // its patches are left out.
    world_rules(s).add_building(0, 1).levelling.clear();
    EXPECT_TRUE(building_requests(s).empty());
}

// Small depth steps stack the parts on one building: image 0, front walls 0.01, flag or standard
// 0.02, small flag 0.03. A new part has to find its place among these, and the locked door at
// 0.015 lies between walls and flag.
TEST(BuildingSprites, WallsFlagsAndStandardsOfFinishedBuildings) {
    const auto worker = [](MapScene& s, sim::Building& b) {
        rule_of(s);
        b.worker = 3;
        b.staffed = true;
        // Indexed by player: player 0 flies colour 5, which keeps the flag colour apart from the
        // tint 0.
        s.colors = {5, 1, 2};
    };
    const auto military = [](MapScene& s, sim::Building& b) {
        auto& rule = rule_of(s);
        // Having soldier slots in the rule is what makes the kind military here. The small flag
        // then hangs 20 left of and 60 above the standard: (4 - 20, -8 - 60) is (-16, -68).
        rule.vesker_slots.resize(2);
        rule.flag = qx::data::Offset{4, -8};
        b.soldiers = {3};
        b.player = 2;
    };
    const BuildingCase cases[] = {
        {"front walls",
         [](MapScene& s, sim::Building&) {
             s.front_walls[{0, 1}] = {WALL, WALL + 1};
         },
         {{10, 4, 0}, {10, WALL, 0, 0, 0, 0.01f}, {10, WALL + 1, 0, 0, 0, 0.01f}}},
        {"no front walls on a site",
         [](MapScene& s, sim::Building& b) {
             s.front_walls[{0, 1}] = {WALL};
             b.done = false;
             // All 200 units are shown, so both images are full and the building looks finished;
             // the walls still wait until the site is gone.
             b.site = site_with(1, 200);
         },
         {{10, 0, 0}, {10, 4, 0}}},
        {"the work flag waves in the owner's colour",
         worker,
         {{10, 4, 0}, {5, flag(5) + 3, std::nullopt, 0, 0, 0.02f}}},
        {"a stopped building's flag hangs",
         [&](MapScene& s, sim::Building& b) {
             worker(s, b);
             b.stopped = true;
         },
         {{10, 4, 0}, {5, flag(5, 1) + 3, std::nullopt, 0, 0, 0.02f}}},
        {"the flag at the rule's offset, in an unlisted slot's own colour",
         [&](MapScene& s, sim::Building& b) {
             worker(s, b);
             rule_of(s).flag = qx::data::Offset{-3, 5};
             // Player 9 is not in the colour list, and its flag comes out in colour 1, which is 9
             // mod 8 for the eight flag colours.
             b.player = 9;
         },
         {{10, 4, 9}, {5, flag(1) + 3, std::nullopt, -3, 5, 0.02f}}},
        {"no flag without a worker",
         [&](MapScene& s, sim::Building& b) {
             worker(s, b);
             b.worker.reset();
         },
         {{10, 4, 0}}},
        {"no flag unless staffed",
         [&](MapScene& s, sim::Building& b) {
             worker(s, b);
             b.staffed = false;
         },
         {{10, 4, 0}}},
        {"no flag without a rule",
         [&](MapScene& s, sim::Building& b) {
             worker(s, b);
             // Kind 2 has no rule, but it needs images of its own, otherwise the main image would
             // vanish along with the flag.
             b.kind = 2;
             s.building_images[{0, 2}] = {0, 4};
         },
         {{10, 4, 0}}},
        {"a garrisoned military building shows the standard and the small flag",
         military,
         {{10, 4, 2}, {5, STANDARD, std::nullopt, 4, -8, 0.02f}, {1, 4, std::nullopt, -16, -68, 0.03f}}},
        {"an empty military building shows none",
         [&](MapScene& s, sim::Building& b) {
             military(s, b);
             b.soldiers.clear();
         },
         {{10, 4, 2}}},
        {"a race without a standard shows none",
         [&](MapScene& s, sim::Building& b) {
             military(s, b);
             s.standard_frames[0].reset();
             // Worker and staffing are set as well, to show that a military building does not fall
             // back to the work flag.
             b.worker = 3;
             b.staffed = true;
         },
         {{10, 4, 2}}},
        {"the dark tribe has no standard",
         [&](MapScene& s, sim::Building& b) {
             military(s, b);
             b.race = 3;
             s.building_images[{3, 1}] = {0, 4};
             // Race 3 draws from set 13 as race 0 does from set 10. With set, image and rules all
             // given, the missing standard is what remains to explain the empty result.
             s.frames.sets.emplace(13, uniform_set(8, 1, 4));
             // Copied after military has made its edits, so race 3 gets the soldier slots and the
             // flag offset too.
             auto tables = std::make_shared<rules::Rules>(*s.tables);
             tables->building_rules[3] = tables->building_rules[0];
             s.tables = tables;
         },
         {{13, 4, 2}}},
    };
    expect_cases(cases);
}

TEST(BuildingSprites, PilesAndSiteMaterials) {
    const auto piles = [](MapScene&, sim::Building& b) {
        b.piles.resize(3);
        // The amounts cover three outcomes: 12 is cut to the picture of eight goods, 0 draws
        // nothing and 3 is shown as it is.
        b.piles[0] = {.cell = {7, 8}, .good = 1, .amount = 12};
        b.piles[1] = {.cell = {6, 8}, .good = 2, .amount = 0};
        b.piles[2] = {.cell = {5, 8}, .good = 2, .amount = 3};
    };
    const float x8 = world_flat(7, 8).first - world_flat(6, 6).first;
    // Two rows down at 12 units a row. Piles standing on cells use the same value for depth, so
    // they sort by the row they stand in.
    const float dy8 = 24;
    const auto materials = [](MapScene&, sim::Building& b) {
        b.done = false;
        b.site = site_with(1, 0);
        // What lies beside the site is delivered minus used: 3 - 1 = 2 boards, no stone, and 12
        // gold bars cut to 8. The empty kind draws nothing.
        b.site->delivered = {3, 0, 12};
        b.site->used = {1, 0, 0};
    };
    const BuildingCase cases[] = {
        {"piles at their cells, at most eight goods high",
         piles,
         {{10, 4, 0},
          {3, goods(1, 8), std::nullopt, x8, dy8, dy8},
          {3, goods(2, 3), std::nullopt, x8 - 48, dy8, dy8}}},
        {"piles at the rule's positions",
         [&](MapScene& s, sim::Building& b) {
             piles(s, b);
             auto& rule = rule_of(s);
             rule.piles.resize(3);
             // A pile placed by the rule belongs to the building's picture, so it gets the fixed
             // depth 0.0025, just in front of the main image. The third pile has no such position
             // and stays on its cell.
             rule.piles[0].pixel = qx::data::Offset{10, 2};
         },
         {{10, 4, 0},
          {3, goods(1, 8), std::nullopt, 10, 2, 0.0025f},
          {3, goods(2, 3), std::nullopt, x8 - 48, dy8, dy8}}},
        {"positions for another number of piles are not used",
         [&](MapScene& s, sim::Building& b) {
             piles(s, b);
             auto& rule = rule_of(s);
             // Two positions for three piles: the lists cannot be paired up, so even the first
             // pile goes back to its cell.
             rule.piles.resize(2);
             rule.piles[0].pixel = qx::data::Offset{10, 2};
         },
         {{10, 4, 0},
          {3, goods(1, 8), std::nullopt, x8, dy8, dy8},
          {3, goods(2, 3), std::nullopt, x8 - 48, dy8, dy8}}},
        {"a good beyond the set",
         [](MapScene&, sim::Building& b) { b.piles = {{.good = 9, .amount = 1}}; },
         {{10, 4, 0}}},
        {"the site's materials beside the site",
         materials,
         {{10, 0, 0, 0, 0, 0, 0},
          {3, goods(1, 2), std::nullopt, x8, dy8, dy8},
          {3, goods(3, 8), std::nullopt, x8 - 24, dy8, dy8}}},
        {"a site without a world rule has no material cells",
         [&](MapScene& s, sim::Building& b) {
             materials(s, b);
             // The cells for materials come from the world's rule, so the piles go, while the
             // construction image is still requested at fill 0.
             world_rules(s).remove_building(0, 1);
         },
         {{10, 0, 0, 0, 0, 0, 0}}},
        {"a kind without images still draws walls, flag, piles and materials",
         [&](MapScene& s, sim::Building& b) {
             // Missing images must not end the drawing of the building early. No colours are set
             // here, so player 0 flies colour 0 and the flag frame is 0 + 3.
             s.building_images.erase({0, 1});
             s.front_walls[{0, 1}] = {WALL};
             rule_of(s);
             b.worker = 3;
             b.staffed = true;
             piles(s, b);
             b.piles.resize(1);
         },
         {{10, WALL, 0, 0, 0, 0.01f},
          {5, flag(0) + 3, std::nullopt, 0, 0, 0.02f},
          {3, goods(1, 8), std::nullopt, x8, dy8, dy8}}},
        {"... and a site's materials",
         [&](MapScene& s, sim::Building& b) {
             s.building_images.erase({0, 1});
             materials(s, b);
         },
         {{3, goods(1, 2), std::nullopt, x8, dy8, dy8}, {3, goods(3, 8), std::nullopt, x8 - 24, dy8, dy8}}},
    };
    expect_cases(cases);
}

// A patch with a period is left out of the preview unless it is marked free; one without a period
// is shown at its first frame. So PATCH is missing, while DOOR and UNDERLAY appear with frames 16
// and 20, in the player's tint.
TEST(BuildingSprites, ThePlacementPreviewShowsTheKindWithItsRestingPatches) {
    MapScene s = building_scene();
    auto& rule = rule_of(s);
    rule.patches.resize(3);
    rule.patches[0].job = PATCH;  // runs only with a period: not shown
    rule.patches[0].ticks = 40;
    rule.patches[1].job = DOOR;  // shown at rest
    rule.patches[1].ticks = 40;
    rule.patches[1].free = true;
    rule.patches[2].job = UNDERLAY;  // without a period
    s.world.grid.height[s.world.grid.index(4, 5)] = 3;
    std::vector<SpriteRequest> out;
    // No preview has been set yet, so nothing is requested.
    scene::preview_requests(s, out);
    EXPECT_TRUE(out.empty());

    // Player 2, kind 1, at (4, 5).
    s.preview = {2, 1, 4, 5};
    scene::preview_requests(s, out);
    expect_requests(out, {{10, 4, 2}, {10, 16, 2}, {10, 20, 2}}, "preview", {4, 5});
    EXPECT_FLOAT_EQ(out[0].height, 3);

    // A slot that is no player shows race 0's image in its own tint; a kind without images nothing.
    out.clear();
    s.preview = {9, 1, 4, 5};
    scene::preview_requests(s, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].tint, 9);
    out.clear();
    s.preview = {0, 2, 4, 5};
    scene::preview_requests(s, out);
    EXPECT_TRUE(out.empty());
    // Column 40 is off the map; the kind has images, so the position alone empties the result.
    s.preview = {0, 1, 40, 5};
    scene::preview_requests(s, out);
    EXPECT_TRUE(out.empty());
}

// Stacks follow the rules of piles: none for amount 0, and 200 goods show the picture of eight.
// Under fog a seen point shows the live stack and an unseen one the remembered copy, so a stack is
// never drawn twice.
TEST(BuildingSprites, StacksShowTheirAmountAndUnderTheFogWhatWasLastSeen) {
    MapScene s = building_scene();
    s.world.stacks = {{.id = 4, .good = 2, .amount = 3, .pos = {3, 3}},
                      {.id = 5, .good = 1, .amount = 0, .pos = {4, 3}},
                      {.id = 6, .good = 1, .amount = 200, .pos = {5, 3}}};
    std::vector<SpriteRequest> out;
    scene::stack_requests(s, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].frame, goods(2, 3));
    EXPECT_EQ(out[1].frame, goods(1, 8));
    EXPECT_EQ(out[1].tint, std::nullopt);
    // Row 3 at 12 units a row.
    EXPECT_FLOAT_EQ(out[1].depth, 36);

    // Player 0 has explored everything and sees row 3 up to column 4: the third stack is remembered.
    s.fog = true;
    // One entry for each of the 16 x 16 points. The entries hold a bit per player, so 1 means
    // player 0 alone.
    s.world.explored.assign(256, 1);
    for (const std::uint16_t col : {std::uint16_t{3}, std::uint16_t{4}})
        s.world.seen[s.world.grid.index(col, 3)] = 1;
    scene::refresh_memory(s);
    // Both amounts change after the refresh: the first stack is in sight and must show 5, the
    // third is out of sight and must keep its old picture.
    s.world.stacks[0].amount = 5;
    s.world.stacks[2].amount = 1;
    out.clear();
    scene::stack_requests(s, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].frame, goods(2, 5));
    EXPECT_EQ(out[1].frame, goods(1, 8));  // the amount when last seen
    // The live stack on the unseen point is not drawn, the remembered one on a seen point neither.
    s.world.seen[s.world.grid.index(5, 3)] = 1;
    out.clear();
    scene::stack_requests(s, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].frame, goods(1, 1));
    // Another view player, who has explored nothing, remembers nothing of player 0's view.
    s.world.seen[s.world.grid.index(5, 3)] = 0;
    // Player 1 has no bit in the explored map, so its new memory starts empty and what player 0
    // remembered is dropped.
    s.view_player = 1;
    scene::refresh_memory(s);
    EXPECT_TRUE(s.remembered_stacks.empty());
}

TEST(FogMemory, ForeignBuildingsAreRememberedUntilTheirPointIsSeenAgain) {
    MapScene s = building_scene();
    s.fog = true;
    s.world.explored.assign(256, 1);
    sim::Building own = building_at(3, 3, 0);
    own.id = 1;
    // Keeps id 7, by which the memory is asked below.
    sim::Building foreign = building_at(6, 6, 2);
    s.world.buildings = {foreign, own};
    // Reduces the drawn buildings to their owners' tints. Live ones come first and remembered ones
    // after, hence {0, 2} although the foreign building is first in the world.
    const auto drawn = [&] {
        std::vector<SpriteRequest> out;
        scene::building_requests(s, out);
        std::vector<std::uint8_t> tints;
        for (const SpriteRequest& r : out)
            tints.push_back(r.tint.value_or(255));
        return tints;
    };
    // A fresh memory takes everything explored, but the view player's own buildings are drawn live.
    scene::refresh_memory(s);
    EXPECT_EQ(s.remembered_buildings.size(), 1u);
    EXPECT_TRUE(s.remembered_buildings.contains(7));
    EXPECT_EQ(drawn(), (std::vector<std::uint8_t>{0, 2}));

    // It burns down out of sight: still drawn, also after the next refresh.
    s.world.buildings = {own};
    // Ticks 0 and 20 fall into different blocks of 16, so this refresh really runs. The point of
    // building 7 is unseen, and so its entry stays although the building is gone.
    s.world.tick = 20;
    scene::refresh_memory(s);
    EXPECT_EQ(drawn(), (std::vector<std::uint8_t>{0, 2}));
    // A new foreign building out of sight is not learnt by a later refresh.
    sim::Building other = building_at(9, 9, 1);
    other.id = 8;
    s.world.buildings.push_back(other);
    s.world.tick = 40;
    scene::refresh_memory(s);
    EXPECT_FALSE(s.remembered_buildings.contains(8));

    // Its point comes into sight: not drawn at once, forgotten at the next refresh 16 ticks on.
    s.world.seen[s.world.grid.index(6, 6)] = 1;
    EXPECT_EQ(drawn(), (std::vector<std::uint8_t>{0}));
    // 47 / 16 is 2, the block of the last refresh at tick 40, so nothing happens. 48 / 16 is 3 and
    // starts a new one.
    s.world.tick = 47;
    scene::refresh_memory(s);
    EXPECT_TRUE(s.remembered_buildings.contains(7));
    s.world.tick = 48;
    scene::refresh_memory(s);
    EXPECT_FALSE(s.remembered_buildings.contains(7));

    // Fog off forgets everything; on again takes all that is explored.
    s.fog = false;
    // Without fog the live buildings are drawn, which are the own one and building 8.
    EXPECT_EQ(drawn().size(), 2u);
    scene::refresh_memory(s);
    EXPECT_TRUE(s.remembered_buildings.empty());
    s.fog = true;
    scene::refresh_memory(s);
    EXPECT_TRUE(s.remembered_buildings.contains(8));
    // Another view player makes a new memory: player 1 remembers only what it explored, not its own.
    s.view_player = 1;
    // The value 3 sets the bits of players 0 and 1, so (3, 3) is the one point player 1 has
    // explored. Building 8 belongs to player 1 and is left out as its own.
    s.world.explored[s.world.grid.index(3, 3)] = 3;
    scene::refresh_memory(s);
    EXPECT_EQ(s.remembered_buildings.size(), 1u);
    EXPECT_TRUE(s.remembered_buildings.contains(1));
    // The 3 is the block of the current tick, 48 / 16.
    EXPECT_EQ(s.memory_key, (scene::MemoryKey{true, 3, true, 1}));
}

// Everything is in sight, so time alone decides when the copies are renewed. Ticks 3 and 15 share
// block 0 and the old state holds; tick 16 opens block 1 and both changes arrive.
TEST(FogMemory, TheRememberedCopyKeepsItsStateUntilTheNextRefresh) {
    MapScene s = building_scene();
    s.fog = true;
    s.world.seen.assign(256, 1);
    s.world.stacks = {{.id = 4, .good = 2, .amount = 3, .pos = {3, 3}}};
    s.world.buildings = {building_at(6, 6, 2)};
    s.world.tick = 3;
    scene::refresh_memory(s);
    s.world.stacks[0].amount = 6;
    s.world.buildings[0].done = false;
    s.world.tick = 15;
    scene::refresh_memory(s);
    EXPECT_EQ(s.remembered_stacks.at(4).amount, 3);
    EXPECT_TRUE(s.remembered_buildings.at(7).done);
    s.world.tick = 16;
    scene::refresh_memory(s);
    EXPECT_EQ(s.remembered_stacks.at(4).amount, 6);
    EXPECT_FALSE(s.remembered_buildings.at(7).done);
}

// From 40 up the spot frames follow 10 + (value - 8) / 16: 40 gives 12, 103 gives 15 and 104 gives
// 16, where it ends even for the largest value. 39 would give 11 but stays at 10. Rings have
// frames for sets of three or four, running from 10 for the innermost number to 15 for the last;
// other set sizes, or a ring number not below the count, give none.
TEST(MapMarkers, BuildSpotValuesAndRingsPickTheirMarkerFrames) {
    struct Spot {
        std::uint32_t value;
        std::size_t frame;
    };
    for (const Spot c : {Spot{0, 10}, Spot{23, 10}, Spot{39, 10}, Spot{40, 12}, Spot{56, 13}, Spot{88, 15},
                         Spot{103, 15}, Spot{104, 16}, Spot{0xFFFFFFFF, 16}})
        EXPECT_EQ(scene::spot_frame(c.value), c.frame) << c.value;
    struct Ring {
        std::uint64_t ring;
        std::uint64_t rings;
        std::optional<std::size_t> frame;
    };
    for (const Ring c : {Ring{0, 3, 10}, Ring{1, 3, 12}, Ring{2, 3, 15}, Ring{3, 3, std::nullopt},
                         Ring{0, 4, 10}, Ring{1, 4, 11}, Ring{2, 4, 13}, Ring{3, 4, 15},
                         Ring{4, 4, std::nullopt}, Ring{0, 5, std::nullopt}, Ring{0, 0, std::nullopt}})
        EXPECT_EQ(scene::ring_frame(c.ring, c.rings), c.frame) << c.ring << " of " << c.rings;
}

TEST(MapMarkers, BuildSpotsFollowTheWorldAndAreRemadeOnlyWhenTheirKeyChanges) {
    MapScene s = building_scene();
    auto& kind1 = world_rules(s).add_building(0, 1);
    kind1.footprint = {{0, 0}};
    // Levelling a second cell to the right makes the spot's value depend on the height of its
    // neighbour.
    kind1.levelling = {{0, 0}, {1, 0}};
    for (std::uint16_t x = 2; x < 6; ++x)
        s.world.territory[s.world.grid.index(x, 4)] = 0;
    s.world.grid.height[s.world.grid.index(4, 4)] = 10;  // (3, 4) and (4, 4) level 10 apart
    s.show_spots = true;
    s.spot_kind = 1;
    scene::refresh_markers(s);
    const auto spots = s.world.build_spots(0, 1);
    // Columns 2 to 5 of row 4 belong to player 0, which gives four spots.
    ASSERT_EQ(spots.size(), 4u);
    ASSERT_EQ(s.spots.size(), 4u);
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const auto [x, y, value] = spots[i];
        const auto [wx, wy] = world_flat(x, y);
        EXPECT_FLOAT_EQ(s.spots[i].x, wx);
        EXPECT_FLOAT_EQ(s.spots[i].y, wy);
        EXPECT_FLOAT_EQ(s.spots[i].height, x == 4 ? 10 : 0);
        EXPECT_EQ(s.spots[i].image, s.frames.get_small(7, scene::spot_frame(value), 1.25f).value());
    }
    EXPECT_NE(s.spots[1].image, s.spots[0].image);  // (3, 4) levels 10 units, (2, 4) none

    // Unchanged versions keep the markers; a raised version or the next 16 ticks remake them.
    s.world.territory[s.world.grid.index(2, 4)] = sim::NOBODY;
    scene::refresh_markers(s);
    EXPECT_EQ(s.spots.size(), 4u);
    s.world.tick = 16;
    scene::refresh_markers(s);
    EXPECT_EQ(s.spots.size(), 3u);
    s.world.territory[s.world.grid.index(3, 4)] = sim::NOBODY;
    // The tick is still 16, so the raised version alone causes this remake.
    ++s.world.territory_version;
    scene::refresh_markers(s);
    EXPECT_EQ(s.spots.size(), 2u);
    // Another kind, or a player without spots.
    s.spot_player = 1;
    scene::refresh_markers(s);
    EXPECT_TRUE(s.spots.empty());
    s.spot_player = 0;
    s.show_spots = false;
    scene::refresh_markers(s);
    EXPECT_TRUE(s.spots.empty());
    EXPECT_FALSE(s.spot_key.has_value());

    // In the frame the spots lie under everything but the waves.
    s.show_spots = true;
    s.world.buildings = {building_at()};
    // Two spots and one building image. The spots were cleared above, so instances() has to
    // refresh the markers itself.
    const auto list = s.instances();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].image, s.spots[0].image);
    EXPECT_EQ(list[2].image, s.frames.get(10, 4, true, 0).value());
}

TEST(MapMarkers, WorkAreaRingsOfTheSelectedBuilding) {
    MapScene s = building_scene();
    world_rules(s).add_building(0, 1).work_radius = 4;
    // Gives player 0 the whole map, so that ownership does not cut into the work area.
    s.world.territory.assign(256, 0);
    s.world.buildings = {building_at()};
    s.selected_building = 7;
    scene::refresh_markers(s);
    const auto marks = s.world.work_area_marks(7);
    ASSERT_FALSE(marks.empty());
    ASSERT_EQ(s.area_marks.size(), marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const auto [ring, cell, rings] = marks[i];
        ASSERT_EQ(rings, 3u);
        const auto [x, y] = world_flat(cell.x, cell.y);
        // The first of each pair is the flat y of the mark, the second the sprite itself.
        EXPECT_FLOAT_EQ(s.area_marks[i].first, y);
        EXPECT_FLOAT_EQ(s.area_marks[i].second.x, x);
        EXPECT_EQ(s.area_marks[i].second.image,
                  s.frames.get_small(7, scene::ring_frame(ring, rings).value(), 1.6f).value());
    }
    // State 1, centre (6, 6), radius 4 and building 7.
    EXPECT_EQ(s.area_key, (scene::AreaKey{1, 6, 6, 4, 7, 0, 0}));

    // Kept while the key holds, remade when the work area moves.
    s.area_marks.pop_back();
    scene::refresh_markers(s);
    EXPECT_EQ(s.area_marks.size(), marks.size() - 1);
    s.world.buildings[0].work_center = sim::grid::Pos{7, 6};
    scene::refresh_markers(s);
    EXPECT_EQ(s.area_marks.size(), s.world.work_area_marks(7).size());
    EXPECT_EQ(s.area_key.x, 7);

    // Deselecting and selecting the same building again remakes them.
    s.selected_building.reset();
    scene::refresh_markers(s);
    EXPECT_TRUE(s.area_marks.empty());
    // State 2 stands for no selection. It differs from the key of the selected building, which is
    // why selecting 7 again makes new marks.
    EXPECT_EQ(s.area_key.state, 2u);
    s.selected_building = 7;
    scene::refresh_markers(s);
    EXPECT_FALSE(s.area_marks.empty());

    // A building without a work area, and an unknown one: state 0 and no marks, without error.
    world_rules(s).add_building(0, 1).work_radius = 0;
    ++s.world.territory_version;
    scene::refresh_markers(s);
    EXPECT_TRUE(s.area_marks.empty());
    EXPECT_EQ(s.area_key.state, 0u);
    s.selected_building = 99;
    scene::refresh_markers(s);
    EXPECT_TRUE(s.area_marks.empty());
    // State 0 with the unknown id kept in the key. The 1 is the territory version raised above.
    EXPECT_EQ(s.area_key, (scene::AreaKey{0, 0, 0, 0, 99, 1, 0}));
}

// Goes through instances(), the whole frame, with no refresh beforehand. The remembered case
// therefore depends on instances() filling the memory from explored points before it draws.
TEST(BuildingSprites, TheFrameDrawsBuildingsByTheFogRules) {
    struct Case {
        const char* name;
        bool fog;
        std::uint8_t owner;
        bool seen;
        bool remembered;  // an explored point of a building the memory holds
        std::size_t sprites;
    };
    const Case cases[] = {
        {"fog off", false, 2, false, true, 1},
        {"own on an unseen point", true, 0, false, false, 1},
        {"foreign on a seen point", true, 2, true, false, 1},
        {"foreign on an unknown point", true, 2, false, false, 0},
        {"foreign remembered on an explored point", true, 2, false, true, 1},
    };
    for (const Case& c : cases) {
        MapScene s = building_scene();
        s.fog = c.fog;
        // A finished building with no extras makes one sprite, so the count says directly whether
        // it was drawn.
        s.world.buildings = {building_at(6, 6, c.owner)};
        if (c.seen) s.world.seen[s.world.grid.index(6, 6)] = 1;
        if (c.remembered) s.world.explored[s.world.grid.index(6, 6)] = 1;
        EXPECT_EQ(s.instances().size(), c.sprites) << c.name;
        if (!c.fog) {
            EXPECT_TRUE(s.remembered_buildings.empty()) << c.name;
        }
    }
}

}  // namespace
