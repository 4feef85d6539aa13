/*
 * Checks the flying sheets of the intro on the vertex lists alone, without a device. The tests ask
 * for a flight's pose, a grid point's shade or a whole frame at a chosen time and compare the
 * numbers with formulas written out again here. In a frame's draw list, shadows and sheets share
 * the photograph's group and are told apart by vertex count. Golden hashes pin the complete
 * output, while the other tests say which property broke: timing, depth order, path, turning,
 * shadows, shading or the size bound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "intro_fixture.hpp"
#include "qx/front/intro.hpp"

using namespace qx::front;
using namespace qx::front::intro;
using qx::front::test::fnv;
using qx::front::test::vertex;

namespace {

// The photographs drawn at t, in painting order of their sheets.
std::vector<std::size_t> sheets_at(float w, float h, float t) {
    Frame f;
    flights(f, w, h, t);
    std::vector<std::size_t> photos;
    // A shadow entry carries its photograph's group too, so the vertex count has to pick out the
    // sheets, or each photograph would be listed twice.
    for (const Draw& d : f.draws)
        if (d.count == SHEET_VERTICES) photos.push_back(d.group);
    return photos;
}

// The share of a sheet's triangles that are counter-clockwise in device coordinates (the front).
float front_share(const Frame& f, const Draw& d) {
    std::size_t front = 0;
    for (std::uint32_t n = d.first; n < d.first + d.count; n += 3) {
        const auto a = vertex(f.vertices, n), b = vertex(f.vertices, n + 1), c = vertex(f.vertices, n + 2);
        // Device y points up, so a positive cross product means counter-clockwise: (0,0), (1,0),
        // (0,1) gives 1 * 1 - 0 * 0 = 1. A triangle without area gives 0 and counts as not front.
        const float cross = (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
        if (cross > 0) ++front;
    }
    return static_cast<float>(front) / static_cast<float>(d.count / 3);
}

}  // namespace

// Golden vertex lists of the flights: one flight alone, and both crossing.
TEST(IntroFlights, FlightsMatchTheirGoldenVertexLists) {
    struct Case {
        float w, h, t;
        std::size_t draws;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {1280, 800, 1.5f, 2, 0x8f2614c17762b72fu},
        {1280, 800, 3.3f, 4, 0x73a692636a3b655du},
        {720, 1280, 6.1f, 2, 0x0a6240365a991b8eu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Frame f;
        flights(f, c.w, c.h, c.t);
        ASSERT_EQ(f.draws.size(), c.draws);
        // A photograph in flight adds one shadow entry and one sheet entry, so 4 entries stand for
        // two photographs' worth of vertices.
        EXPECT_EQ(f.vertex_count(), c.draws / 2 * (SHADOW_VERTICES + SHEET_VERTICES));
        EXPECT_EQ(fnv(f.vertices), c.hash) << std::hex << fnv(f.vertices);
    }
}

TEST(IntroFlights, EachPhotographFliesInItsOwnTime) {
    struct Case {
        float t;
        std::vector<std::size_t> photos;
    };
    // The times bracket the four changes: photograph 0 appears between 0.39 and 0.41 and is gone
    // between 4.7 and 4.9, photograph 1 appears between 2.5 and 2.7 and is gone between 7.5 and
    // 7.65.
    const Case cases[] = {{0.0f, {}},     {0.39f, {}}, {0.41f, {0}}, {2.5f, {0}}, {2.7f, {0, 1}},
                          {4.7f, {0, 1}}, {4.9f, {1}}, {7.5f, {1}},  {7.65f, {}}, {8.0f, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        std::vector<std::size_t> seen = sheets_at(1280, 800, c.t);
        // Painting order follows depth and changes during the overlap, so the list is sorted to
        // compare only which photographs are present.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, c.photos);
    }
}

TEST(IntroFlights, TheFartherSheetIsDrawnFirstWhateverItsPlaceInTheTable) {
    const float w = 1280, h = 800;
    // Poses are dereferenced unchecked below, so these times must stay where both photographs fly.
    // They run from photograph 0 being the farther one (2.7) to it being the nearer one (4.5), so
    // both branches of the expected order are taken.
    for (const float t : {2.7f, 3.3f, 4.0f, 4.5f}) {
        SCOPED_TRACE(t);
        const float z0 = pose(FLIGHTS[0], w, h, t)->centre.z, z1 = pose(FLIGHTS[1], w, h, t)->centre.z;
        // A larger z is farther away and is painted first; at equal depth photograph 0 goes first.
        const std::vector<std::size_t> want =
            z0 >= z1 ? std::vector<std::size_t>{0, 1} : std::vector<std::size_t>{1, 0};
        Frame f;
        flights(f, w, h, t);
        // Both shadows, then both sheets, in the same order.
        ASSERT_EQ(f.draws.size(), 4u);
        EXPECT_EQ((std::vector<std::size_t>{f.draws[0].group, f.draws[1].group}), want);
        EXPECT_EQ((std::vector<std::size_t>{f.draws[2].group, f.draws[3].group}), want);
        EXPECT_EQ(f.draws[0].count, SHADOW_VERTICES);
        EXPECT_EQ(f.draws[2].count, SHEET_VERTICES);
    }
    // Both orders occur while the two fly together.
    EXPECT_GT(pose(FLIGHTS[0], w, h, 2.7f)->centre.z, pose(FLIGHTS[1], w, h, 2.7f)->centre.z);
    EXPECT_LT(pose(FLIGHTS[0], w, h, 4.5f)->centre.z, pose(FLIGHTS[1], w, h, 4.5f)->centre.z);
}

TEST(IntroFlights, SheetsEnterLeftRestInTheMiddleAndLeaveRight) {
    const float w = 1000, h = 800;
    for (const Flight& flight : FLIGHTS) {
        SCOPED_TRACE(flight.photo);
        // Here p is the share of the flight that has passed. The time is returned as well because
        // the vertical sway runs on absolute seconds, not on p. The pose is dereferenced at p = 0
        // and p = 1, so both ends must still count as flying.
        const auto at = [&](float p) {
            const float t = flight.start + p * flight.duration;
            return std::pair{t, *pose(flight, w, h, t)};
        };
        const auto [t0, start] = at(0.0f);
        // The path starts 0.9 picture widths left of the resting place, 900 pixels at w = 1000,
        // and ends as far to the right of it.
        EXPECT_NEAR(start.centre.x, (flight.x - 0.9f) * w, 0.01f);
        EXPECT_NEAR(start.centre.y,
                    (flight.y + 0.15f * flight.rise + 0.035f * std::sin(2.3f * t0 + flight.phase)) * h,
                    0.01f);
        const auto [t1, end] = at(1.0f);
        EXPECT_NEAR(end.centre.x, (flight.x + 0.9f) * w, 0.01f);
        EXPECT_NEAR(end.centre.y,
                    (flight.y - 0.15f * flight.rise + 0.035f * std::sin(2.3f * t1 + flight.phase)) * h,
                    0.01f);
        const auto [tm, middle] = at(0.5f);
        EXPECT_NEAR(middle.centre.x, flight.x * w, 0.01f);
        // Halfway, the rise term has cancelled out and only the sway is left, at most 0.035 * 800
        // = 28 pixels either way.
        EXPECT_NEAR(middle.centre.y, flight.y * h + 0.035f * h * std::sin(2.3f * tm + flight.phase), 0.01f);
        EXPECT_NEAR(middle.calm, 1.0f, 1e-6f);
    }
}

TEST(IntroFlights, PhotographZeroTurnsItsBackLatePhotographOneItsFrontEarly) {
    const float w = 1280, h = 800;
    constexpr float PI = std::numbers::pi_v<float>;
    // The turn without its wobble: π × f.
    const auto flip = [&](const Flight& flight, float p) {
        const float t = flight.start + p * flight.duration;
        const Pose at = *pose(flight, w, h, t);
        // Repeats the wobble term of the pose so that it can be taken off; a change to the wobble
        // there must be made here too. Its amplitude falls from 0.7 at calm 0 to 0.7 * 0.25 =
        // 0.175 at calm 1. The quotient is 0 for the front and 1 for the back.
        return (at.turn - (1 - 0.75f * at.calm) * 0.7f * std::sin(1.6f * t + flight.phase + 1)) / PI;
    };
    struct Case {
        std::size_t flight;
        float p, f;
    };
    // The samples sit on the level stretches around each turn: photograph 0 still shows 0 at p
    // 0.66 and has reached 1 by 0.97, photograph 1 leaves 1 after 0.04 and has reached 0 by 0.36.
    for (const Case c :
         {Case{0, 0.0f, 0.0f}, Case{0, 0.66f, 0.0f}, Case{0, 0.97f, 1.0f}, Case{0, 1.0f, 1.0f},
          Case{1, 0.0f, 1.0f}, Case{1, 0.04f, 1.0f}, Case{1, 0.36f, 0.0f}, Case{1, 0.8f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.flight << " at p " << c.p);
        EXPECT_NEAR(flip(FLIGHTS[c.flight], c.p), c.f, 1e-4f);
    }

    // On screen: counter-clockwise triangles are the front. Photograph 0 resting shows its front,
    // photograph 1 arriving shows its back.
    struct Seen {
        float t;
        std::size_t photo;
        bool front;
    };
    for (const Seen s :
         {Seen{2.6f, 0, true}, Seen{4.6f, 0, false}, Seen{2.7f, 1, false}, Seen{5.1f, 1, true}}) {
        SCOPED_TRACE(s.t);
        Frame f;
        flights(f, w, h, s.t);
        const auto d = std::find_if(f.draws.begin(), f.draws.end(), [&](const Draw& e) {
            return e.group == s.photo && e.count == SHEET_VERTICES;
        });
        ASSERT_NE(d, f.draws.end());
        // The thresholds below let up to a twentieth of the triangles face the other way.
        const float share = front_share(f, *d);
        if (s.front)
            EXPECT_GT(share, 0.95f);
        else
            EXPECT_LT(share, 0.05f);
    }
}

TEST(IntroFlights, ShadowsFallInThreeSofteningLayersBehindTheSheet) {
    const float w = 1280, h = 800, t = 2.0f;
    Frame f;
    flights(f, w, h, t);
    // At 2.0 s only photograph 0 flies, so its shadow fills the list from vertex 0 and its sheet
    // follows directly.
    ASSERT_EQ(f.draws.size(), 2u);
    const Draw shadow = f.draws[0], sheet_draw = f.draws[1];
    EXPECT_EQ(shadow, (Draw{0, 0, SHADOW_VERTICES}));
    EXPECT_EQ(sheet_draw, (Draw{0, SHADOW_VERTICES, SHEET_VERTICES}));
    // The three layers lie one after another with equal vertex counts, so l * layer is the first
    // vertex of layer l.
    const std::uint32_t layer = SHADOW_VERTICES / 3;
    const float alphas[3] = {0.16f, 0.11f, 0.07f};
    for (std::uint32_t l = 0; l < 3; ++l) {
        const auto v = vertex(f.vertices, l * layer);
        EXPECT_EQ(v.mode(), 2.0f);
        EXPECT_EQ(v.r(), 0.0f);
        EXPECT_FLOAT_EQ(v.a(), alphas[l]);
    }
    // The light comes from the upper left: every shadow point lies right of and below its sheet point.
    for (std::uint32_t n = 0; n < SHEET_VERTICES; ++n) {
        const auto s = vertex(f.vertices, n), p = vertex(f.vertices, SHADOW_VERTICES + n);
        ASSERT_EQ(s.u(), p.u());
        ASSERT_EQ(s.v(), p.v());
        ASSERT_GT(s.x(), p.x()) << n;
        ASSERT_LT(s.y(), p.y()) << n;
    }
    // Before the backdrop has faded in, the shadows are fainter.
    Frame early;
    flights(early, w, h, 0.5f);
    // 0.5 s is 0.5 / 0.8 = 0.625 of the way through the fade; by the 2.0 s used above the factor
    // has reached 1 and the layer has its full 0.16.
    EXPECT_NEAR(vertex(early.vertices, 0).a(), 0.16f * smoothstep(0, 1, 0.5f / 0.8f), 1e-6f);
}

TEST(IntroFlights, ShadeFollowsTheNormalAgainstTheLight) {
    // A level grid with a spacing of 10 and z = 0, so its normal lies along z and the expected
    // shade is 0.5 + 0.55 * 0.8377 = 0.961.
    std::vector<Point3> flat(SHEET_POINTS);
    for (std::size_t i = 0; i < SHEET_ROWS; ++i)
        for (std::size_t k = 0; k < SHEET_COLUMNS; ++k)
            flat[i * SHEET_COLUMNS + k] = {static_cast<float>(k) * 10, static_cast<float>(i) * 10, 0};
    // Facing the viewer: |n̂ · L| is the light's depth component.
    for (const auto& [i, k] : {std::pair<std::size_t, std::size_t>{0, 0}, {12, 9}, {24, 18}})
        EXPECT_NEAR(shade(flat, i, k), 0.5f + 0.55f * 0.83770788f, 1e-5f);
    // A degenerate cell: the normal's length is clamped and the shade is 0.5.
    const std::vector<Point3> point(SHEET_POINTS, Point3{5, 5, 5});
    EXPECT_EQ(shade(point, 3, 4), 0.5f);
    // Turned edge-on to the light's depth, lit along its own plane: only the in-plane part of L counts.
    std::vector<Point3> side(SHEET_POINTS);
    // With x constant the normal lies along x, so the shade drops to 0.5 + 0.55 * 0.2932 = 0.661.
    for (std::size_t i = 0; i < SHEET_ROWS; ++i)
        for (std::size_t k = 0; k < SHEET_COLUMNS; ++k)
            side[i * SHEET_COLUMNS + k] = {0, static_cast<float>(i) * 10, static_cast<float>(k) * 10};
    EXPECT_NEAR(shade(side, 5, 5), 0.5f + 0.55f * 0.29319775f, 1e-5f);

    // In a frame the sheet's vertex colours carry the shade, never above 1.05.
    Frame f;
    flights(f, 1280, 800, 3.0f);
    // Sheets are painted after the shadows, so the last entry is a sheet, the nearer of the two at
    // 3.0 s.
    const Draw& last = f.draws.back();
    for (std::uint32_t n = last.first; n < last.first + last.count; ++n) {
        const auto v = vertex(f.vertices, n);
        ASSERT_GE(v.r(), 0.5f);
        // The ceiling is 0.5 + 0.55 * 1, reached when the normal points straight along the light;
        // the floor of 0.5 is the shade with no light falling on it.
        ASSERT_LE(v.r(), 1.05f);
        ASSERT_FLOAT_EQ(v.g(), 0.98f * v.r());
        ASSERT_FLOAT_EQ(v.b(), 0.94f * v.r());
        ASSERT_EQ(v.a(), 1.0f);
        ASSERT_EQ(v.mode(), 1.0f);
    }
}

TEST(IntroFlights, AFrameHoldsSceneTitlesAndFlightsWithinItsBound) {
    const std::pair<float, float> sizes[] = {{900, 60}, {300, 40}};
    std::uint32_t most = 0;
    for (float t = 0; t < 8.0f; t += 0.05f) {
        const Frame f = frame(1920, 1080, t, sizes);
        most = std::max(most, f.vertex_count());
        std::uint32_t next = 0;
        for (const Draw& d : f.draws) {
            // The entries must tile the vertex list in order, without a gap or an overlap, and
            // each must hold whole triangles.
            ASSERT_EQ(d.first, next) << t;
            ASSERT_EQ(d.count % 3, 0u);
            next += d.count;
        }
        ASSERT_EQ(next, f.vertex_count());
    }
    // Equality, not a mere upper limit: geometry added to the fullest frame must raise the
    // constant, and geometry taken away must lower it.
    EXPECT_EQ(most, MAX_FRAME_VERTICES);
}
