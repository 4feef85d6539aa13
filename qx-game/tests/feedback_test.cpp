/*
 * Checks how long a mark on the map lives, how its progress runs from 0 towards 1, and where it
 * lands on the interface. The marks read the time through a callback, so a test ages them by
 * moving the fixture's clock and then asks for the current ones.
 */
#include "qx/game/feedback.hpp"

#include <gtest/gtest.h>

namespace qx::game::feedback {
namespace {

using namespace std::chrono_literals;

// Marks on a clock that the test moves.
struct Fixture {
    // The callback below holds this fixture's address, so a fixture must not be copied or moved.
    Instant now = Instant{} + 1000s;
    Marks marks{[this] { return now; }};
};

TEST(Marks, ProgressAndExpiry) {
    struct Case {
        std::chrono::nanoseconds age;
        std::optional<float> progress;  // none: removed
    };
    // Progress is age / 800 ms: 790 / 800 = 0.9875. At exactly 800 ms the mark is gone, and a
    // negative age is held at 0.
    const std::vector<Case> table{
        {0ns, 0.0f},           {400ms, 0.5f},      {790ms, 0.9875f}, {799'999'999ns, 0.99999999f},
        {800ms, std::nullopt}, {5s, std::nullopt}, {-1s, 0.0f},  // made after now
    };
    for (const Case& c : table) {
        Fixture f;
        f.marks.add({3, 4}, Kind::Waypoint);
        f.now += c.age;
        const auto current = f.marks.current();
        if (c.progress) {
            ASSERT_EQ(current.size(), 1u) << c.age.count();
            EXPECT_FLOAT_EQ(current[0].progress, *c.progress) << c.age.count();
            EXPECT_EQ(current[0].cell, (sim::Pos{3, 4}));
            EXPECT_EQ(current[0].kind, Kind::Waypoint);
            EXPECT_FALSE(f.marks.empty());
        } else {
            EXPECT_TRUE(current.empty()) << c.age.count();
            EXPECT_TRUE(f.marks.empty());
        }
    }
}

TEST(Marks, SecondAddReplacesAndStartsAgain) {
    Fixture f;
    f.marks.add({1, 1}, Kind::Go);
    f.now += 500ms;
    f.marks.add({2, 2}, Kind::Spell);
    const auto current = f.marks.current();
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0], (Current{{2, 2}, Kind::Spell, 0.0f}));
    EXPECT_EQ(sizeof(Kind), 1u);
}

TEST(Marks, ShownAtTheMiddleOfTheInterface) {
    sim::Grid grid;
    grid.size = 32;
    grid.height.assign(32 * 32, 9);
    CameraController camera;
    camera.size = {1600, 1200};
    camera.zoom = 2;
    // The camera looks at the lifted cell (10, 6).
    camera.center = {24 * (10 - 3.0f), 12 * 6 - camera.height_px * 9};
    const auto shown = shown_marks({{{10, 6}, Kind::Board, 0.25f}}, camera, grid, ui_scale(1200 * 1.6f));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(ui_scale(1200 * 1.6f), 2.0f);
    // The middle of 1600 by 1200 is (800, 600) in pixels; the interface scale of 2 makes it (400,
    // 300).
    EXPECT_FLOAT_EQ(shown[0].x, 400);
    EXPECT_FLOAT_EQ(shown[0].y, 300);
    EXPECT_EQ(shown[0].progress, 0.25f);
    EXPECT_EQ(shown[0].kind, Kind::Board);
}

}  // namespace
}  // namespace qx::game::feedback
