// The `Tutorial` table and the view functions of `Map`: requests queued for the interface and the view it
// reported.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "game_api_world.hpp"

namespace qx::script::test::game_api {
namespace {

using sim::grid::Pos;
using sim::script::ScriptUi;
using ::testing::HasSubstr;
namespace ui = sim::script::ui;

using TutorialApi = ApiTest;

// Each call with the requests it queues (none for a refused argument).
TEST_F(TutorialApi, RequestsForTheInterface) {
    // An empty `queued` means that the call was refused without leaving a request.
    struct Case {
        std::string call;
        std::vector<ScriptUi> queued;
    };
    // Text keys arrive as their catalog positions, KEY_A as 2 and KEY_B as 1. Cells must lie on
    // the map, whose last valid coordinate is 31, whereas marker positions pass unchecked.
    // DisableExcept skips nil and non-numeric arguments, so (3, nil, '5', 'x') keeps 3 and 5.
    const std::vector<Case> cases{
        {"Tutorial.ShowText('KEY_B')", {ui::TutorialText{0, 1}}},
        {"Tutorial.ShowText('KEY_B', 0)", {ui::TutorialText{0, 1}}},
        {"Tutorial.ShowText('KEY_A', 1)", {ui::TutorialText{1, 2}}},
        {"Tutorial.ShowText('KEY_A', '1')", {ui::TutorialText{1, 2}}},
        {"Tutorial.ShowText('KEY_A', -4)", {ui::TutorialText{0, 2}}},
        {"Tutorial.ShowText(1, 1)", {}},
        {"Tutorial.ShowText('KEY_C', 1)", {}},
        {"Tutorial.SetMarker(-5, 900)", {ui::Marker{std::pair{-5, 900}}}},  // no check
        {"Tutorial.SetMarker()", {ui::Marker{std::pair{0, 0}}}},
        {"Tutorial.ClearMarker(3, 4)", {ui::Marker{}}},
        {"Tutorial.SetWorldCursor(31, 31)", {ui::WorldCursor{Pos{31, 31}}}},
        {"Tutorial.SetWorldCursor(32, 5)", {}},
        {"Tutorial.SetWorldCursor(5, -1)", {}},
        {"Tutorial.DeleteWorldCursor()", {ui::WorldCursor{}}},
        {"Tutorial.PressButton(4, '9')", {ui::PressButton{4, 9}}},
        {"Tutorial.PressButton()", {ui::PressButton{0, 0}}},
        {"Tutorial.DisableExcept(3, nil, '5', 'x')", {ui::DisableExcept{{3, 5}}}},
        {"Tutorial.DisableExcept()", {ui::DisableExcept{}}},
        {"Tutorial.EnableAllControls()", {ui::EnableAll{}}},
        {"Tutorial.EnableControls(7)", {ui::EnableAll{}}},
        {"Tutorial.DisableControls(7)", {ui::DisableExcept{}}},
        {"Tutorial.SelectNextBuilding(0)", {}},
        {"Tutorial.SelectNextBuilding(83)", {}},
        {"Tutorial.SelectNextBuilding(82)", {ui::SelectNextBuilding{82}}},
        {"Tutorial.SelectNextBuilding('1')", {ui::SelectNextBuilding{1}}},
        {"Tutorial.SetZoom(-2)", {ui::Zoom{-2}}},
        {"Tutorial.Won()", {ui::TutorialWon{}}},
        {"Tutorial.Exit()", {ui::TutorialExit{}}},
        {"Map.SetScreenPos(0, 31)", {ui::ScreenPos{Pos{0, 31}}}},
        {"Map.SetScreenPos(0, 32)", {}},
        {"Map.SetScreenPos(-1)", {}},
    };
    for (const Case& c : cases) {
        // Requests pile up in the world, so the queue is emptied to compare each call with its own
        // requests alone.
        world.script_ui.clear();
        // Taken after the queue is cleared and before the call. An equal hash afterwards shows
        // that a request for the interface does not count as a change of the simulated state.
        const std::uint64_t hash = world.state_hash();
        // Counts the returned values: these functions give back nothing, not even nil. A Lua error
        // would also show up here, as a text other than "0".
        EXPECT_EQ(call("select('#', " + c.call + ")"), "0") << c.call;
        EXPECT_EQ(world.script_ui, c.queued) << c.call;
        EXPECT_EQ(world.state_hash(), hash) << c.call;
    }
}

TEST_F(TutorialApi, ZoomAndViewAsTheInterfaceReported) {
    EXPECT_EQ(call("Map.PointIsOnScreen(0, 0)"), "0");  // nothing reported yet
    world.script_selection.zoom = 3;
    // Left, top, right and bottom of the view, with both ends included: x 4 to 10 and y 5 to 12.
    // So (10, 12) is on screen, while (11, 8) and (7, 13) are not.
    world.script_selection.view = std::tuple{4, 5, 10, 12};
    // Only queues a request. The zoom read next is still the reported 3, not the requested 9.
    call("select('#', Tutorial.SetZoom(9))");
    EXPECT_EQ(call("Tutorial.GetCurrentZoomFactor()"), "3");
    const std::vector<Row> rows{
        {"Map.PointIsOnScreen(4, 5)", "1"},  {"Map.PointIsOnScreen(10, 12)", "1"},
        {"Map.PointIsOnScreen(7, 8)", "1"},  {"Map.PointIsOnScreen(3, 8)", "0"},
        {"Map.PointIsOnScreen(11, 8)", "0"}, {"Map.PointIsOnScreen(7, 13)", "0"},
        {"Map.PointIsOnScreen(7, 4)", "0"},  {"Map.PointIsOnScreen('4', 5.5)", "1"},
        {"Map.PointIsOnScreen()", "0"},
    };
    // Fractions are cut off, so ('4', 5.5) reads as the corner (4, 5). Missing coordinates read as
    // (0, 0), which lies outside this view.
    for (const Row& r : rows)
        EXPECT_EQ(call(r.call), r.result) << r.call;
}

TEST_F(TutorialApi, RequestsNeedATickButTheStubDoesNot) {
    EXPECT_EQ(call("Tutorial.RWM('x', 1)"), "0");
    // Ends the tick that the fixture keeps open; from here on the world is out of reach for
    // scripts.
    scope.reset();
    EXPECT_EQ(call("Tutorial.RWM()"), "0");
    for (const char* f : {"Tutorial.ShowText", "Tutorial.EnableControls", "Tutorial.GetCurrentZoomFactor",
                          "Map.PointIsOnScreen", "Map.SetScreenPos"})
        EXPECT_THAT(call(std::string(f) + "()"), HasSubstr("script function called outside the game")) << f;
    // The failed calls must stop before they queue anything.
    EXPECT_TRUE(world.script_ui.empty());
}

}  // namespace
}  // namespace qx::script::test::game_api
