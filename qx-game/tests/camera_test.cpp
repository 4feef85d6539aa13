/*
 * Checks the camera's arithmetic in both directions, from cells and world pixels to the screen and
 * back. A cell lies at x = 24 · (column − row / 2) and y = 12 · row in world pixels, less its
 * height times height_px; the screen position is the distance from the centre times the zoom, plus
 * half the window. Zooming, panning and placing change the centre and the zoom within limits, and
 * picking reverses the projection over a height grid. Most expected values follow from these
 * formulas and can be worked out by hand.
 */
#include "qx/game/camera.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qx::game {
namespace {

// The height list must hold size × size entries. The product is taken in size_t because two large
// 16-bit sides multiplied as int can overflow.
sim::Grid flat_grid(std::uint16_t n, std::uint8_t height = 0) {
    sim::Grid g;
    g.size = n;
    g.height.assign(std::size_t{n} * n, height);
    return g;
}

// The bounds keep their huge defaults, so a test of clamping sets min and max itself. With the
// default size the middle of the screen is (400, 300).
CameraController camera_at(Vec2 center, float zoom, Vec2 size = {800, 600}) {
    CameraController c;
    c.center = center;
    c.zoom = zoom;
    c.size = size;
    return c;
}

TEST(Camera, InitialValues) {
    const CameraController c;
    EXPECT_EQ(c.center, (Vec2{0, 0}));
    EXPECT_EQ(c.zoom, 1.0f);
    EXPECT_EQ(c.size, (Vec2{1, 1}));
    EXPECT_EQ(c.height_px, 0.9411765f);
    // The default bounds are the largest float values, so the centre is practically free until
    // narrower ones are set.
    EXPECT_EQ(c.min.x, -3.4028235e38f);
    EXPECT_EQ(c.max.y, 3.4028235e38f);
    EXPECT_EQ(c.speed, 1.0f);
    EXPECT_TRUE(c.edge);
}

TEST(Camera, ZoomClampsAndKeepsThePointUnderThePointer) {
    struct Case {
        float zoom, factor, px, py, want;
    };
    // The first two cases reach the limits: 1.0 × 10 stops at 2.5, and 1.2 × 0.5 = 0.6 is raised
    // to 1.0.
    const std::vector<Case> table{
        {1.0f, 10.0f, 100, 50, 2.5f}, {1.2f, 0.5f, 700, 20, 1.0f}, {1.0f, 1.15f, 400, 300, 1.15f},
        {2.0f, 1.25f, 13, 580, 2.5f}, {1.5f, 0.8f, 799, 1, 1.2f},
    };
    for (const Case& c : table) {
        CameraController cam = camera_at({1000.5f, 333.25f}, c.zoom);
        const Vec2 before = cam.screen_to_world(c.px, c.py);
        // To hold the point, the centre must shift by the pointer's offset from the middle times
        // (1 / old zoom − 1 / new zoom). In the first case that is (−300, −250) × 0.6 = (−180,
        // −150).
        cam.zoom_at(c.factor, c.px, c.py);
        EXPECT_FLOAT_EQ(cam.zoom, c.want);
        const Vec2 after = cam.screen_to_world(c.px, c.py);
        EXPECT_NEAR(after.x, before.x, 1e-3) << c.factor;
        EXPECT_NEAR(after.y, before.y, 1e-3) << c.factor;
    }
}

TEST(Camera, ZoomAtTheLimitOrTheMiddleLeavesTheCenter) {
    // Compared exactly: a zoom that cannot change must not move the centre even by a rounding
    // error, or repeated calls at the limit would make the view drift.
    CameraController at_limit = camera_at({1000.3f, 77.7f}, 2.5f);
    at_limit.zoom_at(1.25f, 17, 590);
    EXPECT_EQ(at_limit.center, (Vec2{1000.3f, 77.7f}));
    EXPECT_EQ(at_limit.zoom, 2.5f);
    CameraController middle = camera_at({1000.3f, 77.7f}, 1.0f);
    middle.zoom_at(2.0f, 400, 300);
    EXPECT_EQ(middle.center, (Vec2{1000.3f, 77.7f}));
}

TEST(Camera, ZoomRespectsTheBounds) {
    CameraController c = camera_at({0, 0}, 1.0f);
    c.min = {-10, -10};
    c.max = {10, 10};
    c.zoom_at(2.0f, 800, 600);  // would move the centre by 200, 150
    // The bounds win over the pointer, so here the point under it does not stay in place.
    EXPECT_EQ(c.center, (Vec2{10, 10}));
}

TEST(Camera, PanMovesInWorldPixelsAndStopsAtTheBounds) {
    CameraController c = camera_at({0, 0}, 2.0f);
    c.pan_screen(100, 0);
    EXPECT_EQ(c.center, (Vec2{50, 0}));
    c.max = {60, 1000};
    // 100 screen pixels at zoom 2 are 50 world pixels, so x would reach 100 and stops at 60, while
    // y moves freely to 20: each axis is clamped on its own.
    c.pan_screen(100, 40);
    EXPECT_EQ(c.center, (Vec2{60, 20}));
    c.min = {-5, -5};
    c.pan_screen(-1000, -1000);
    EXPECT_EQ(c.center, (Vec2{-5, -5}));
}

// A saved view is placed into the map's bounds: huge, infinite and NaN values never reach the camera.
TEST(Camera, PlaceClampsASavedViewIntoTheBounds) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y, zoom;
        Vec2 center;
        float want_zoom;
    };
    // Infinity ends at a bound like any large number. NaN compares false with everything and would
    // slip through a plain clamp, so it needs its own rule: the middle of the bounds, (−384 + 768)
    // / 2 = 192 and (0 + 384) / 2 = 192, and the smallest zoom.
    const Case cases[] = {
        {100.5f, 40.25f, 2.0f, {100.5f, 40.25f}, 2.0f}, {1e30f, -1e30f, 1.5f, {768, 0}, 1.5f},
        {-3e38f, 3e38f, 1e9f, {-384, 384}, MAX_ZOOM},   {inf, -inf, -inf, {768, 0}, MIN_ZOOM},
        {nan, nan, nan, {192, 192}, MIN_ZOOM},          {0, 0, 0, {0, 0}, MIN_ZOOM},
    };
    for (const Case& c : cases) {
        CameraController cam;
        cam.min = {-384, 0};
        cam.max = {768, 384};
        cam.place(c.x, c.y, c.zoom);
        EXPECT_EQ(cam.center, c.center) << c.x << " " << c.y;
        EXPECT_EQ(cam.zoom, c.want_zoom) << c.zoom;
    }
}

TEST(Camera, PickOnFlatGroundIsTheFlatGuess) {
    const sim::Grid grid = flat_grid(16, 0);
    sim::Grid hills = flat_grid(16, 200);
    CameraController c = camera_at({100, 80}, 1.5f);
    // The steps of 3 and 5 include the first and last row and column, so the map's edges are
    // covered too.
    for (std::uint16_t row = 0; row < 16; row += 3) {
        for (std::uint16_t col = 0; col < 16; col += 5) {
            const Vec2 p = c.project_flat({col, row});
            EXPECT_EQ(pick_at(c, grid, p.x, p.y), (sim::Pos{col, row}));
            CameraController level = c;
            level.height_px = 0;  // the flat view ignores the heights
            EXPECT_EQ(pick_at(level, hills, p.x, p.y), (sim::Pos{col, row}));
        }
    }
}

TEST(Camera, PickFollowsTheHeight) {
    // A plateau of height 13 lifts every cell by 12.2 world pixels, about one row.
    const sim::Grid plateau = flat_grid(16, 13);
    const CameraController c = camera_at({0, 0}, 1.0f);
    const Vec2 p = c.project_flat({6, 4});
    // Row 5 is drawn at 60 − 12.2 = 47.8, almost where flat row 4 lies at 48. At x = 96 that row's
    // column is 96 / 24 + 2.5 = 6.5, which rounds to 7.
    EXPECT_EQ(pick_at(c, plateau, p.x, p.y), (sim::Pos{7, 5}));
    // The cell of a point drawn lifted is found again (row 0 is drawn above the map, where the flat first
    // pass ends the search).
    const Vec2 top = c.project(plateau, {8, 0});
    EXPECT_EQ(pick_at(c, plateau, top.x, top.y), std::nullopt);
    // Row 1 is drawn at 12 − 12.2 = −0.2, which still rounds to row 0 in the flat pass, so the
    // search can go on from there.
    for (std::uint16_t row = 1; row < 16; ++row) {
        const Vec2 lifted = c.project(plateau, {8, row});
        EXPECT_EQ(pick_at(c, plateau, lifted.x, lifted.y), (sim::Pos{8, row}));
    }
}

TEST(Camera, PickOutsideTheMapIsNone) {
    const CameraController c = camera_at({0, 0}, 1.0f);
    sim::Grid grid = flat_grid(4, 0);
    const Vec2 above = c.project_flat({1, 0});
    // Rows are 12 pixels apart and columns 24, so 7 up or 13 to the left is just over half a cell
    // and rounds to −1.
    EXPECT_EQ(pick_at(c, grid, above.x, above.y - 7), std::nullopt);
    const Vec2 left = c.project_flat({0, 0});
    EXPECT_EQ(pick_at(c, grid, left.x - 13, left.y), std::nullopt);
    const Vec2 right = c.project_flat({3, 1});
    EXPECT_EQ(pick_at(c, grid, right.x + 24, right.y), std::nullopt);
    // The flat guess lies in the last row, but the height moves the row out of the map.
    grid.height[grid.index(2, 3)] = 20;
    const Vec2 last = c.project_flat({2, 3});
    EXPECT_EQ(pick_at(c, grid, last.x, last.y), std::nullopt);
    EXPECT_EQ(pick_at(c, sim::Grid{}, 400, 300), std::nullopt);
}

TEST(Camera, ProjectionWithAndWithoutHeight) {
    sim::Grid grid = flat_grid(8, 0);
    grid.height[grid.index(3, 2)] = 17;
    const CameraController c = camera_at({24, 12}, 2.0f);
    // The cell lies at (48, 24) in the world and at (448, 324) on the screen. Its height of 17
    // lifts it by 16 world pixels, 32 on the screen, so the next check expects y = 292.
    EXPECT_EQ(c.project_flat({3, 2}), (Vec2{(24 * 2.0f - 24) * 2 + 400, (24.0f - 12) * 2 + 300}));
    const Vec2 lifted = c.project(grid, {3, 2});
    EXPECT_FLOAT_EQ(lifted.y, (24.0f - 0.9411765f * 17 - 12) * 2 + 300);
    EXPECT_EQ(c.project(grid, {1, 1}), c.project_flat({1, 1}));
}

TEST(Camera, VisibleRectangleAndView) {
    const CameraController c = camera_at({100, 50}, 2.0f);
    // Half the window divided by the zoom is 200 by 150, taken to both sides of the centre.
    EXPECT_EQ(c.visible(), (WorldRect{-100, -100, 300, 200}));
    const render::ViewParams v = c.view();
    EXPECT_EQ(v.center, (std::array<float, 2>{100, 50}));
    EXPECT_EQ(v.size, (std::array<float, 2>{800, 600}));
    EXPECT_EQ(v.zoom, 2.0f);
    EXPECT_EQ(v.height_px, 0.9411765f);
}

TEST(Camera, CenterCellClampsIntoTheMap) {
    struct Case {
        Vec2 center;
        sim::Pos want;
    };
    // Row and column are clamped separately: (1e6, −50) keeps the last column with row 0. In the
    // fourth case 60 / 12 gives row 5, and 180 / 24 + 2.5 gives column 10.
    const std::vector<Case> table{
        {{-1e6f, -1e6f}, {0, 0}},    {{1e6f, 1e6f}, {63, 63}},
        {{1e6f, -50}, {63, 0}},      {{24 * 10 - 24 * 2.5f, 12 * 5}, {10, 5}},
        {{-1e6f, 12 * 40}, {0, 40}},
    };
    for (const Case& t : table)
        EXPECT_EQ(camera_at(t.center, 1).center_cell(64), t.want) << t.center.x << "," << t.center.y;
}

TEST(Camera, UiScale) {
    // From 768 up, height / 768 is rounded down to a half step: 1535 gives 1.99 and so 1.5, 2400
    // gives 3.125 and so 3. Below 768 the ratio is kept as it is, 600 / 768 = 0.78125, but never
    // less than 0.1.
    const std::vector<std::pair<float, float>> table{{768, 1.0f},  {1000, 1.0f}, {1152, 1.5f},
                                                     {1600, 2.0f}, {2400, 3.0f}, {600, 0.78125f},
                                                     {50, 0.1f},   {1535, 1.5f}};
    for (const auto& [height, want] : table)
        EXPECT_EQ(ui_scale(height), want) << height;
}

}  // namespace
}  // namespace qx::game
