/*
 * Checks how the interface finds the roles of its elements when it is built, which screens it
 * shows where, and which element or screen a point hits. Most tests take a fresh `Hud` and then
 * set public state of its `ui`, such as the open menu, the selection or the view size. There is no
 * update step in between: `visible()`, `element_at()`, `covers()` and `wants()` answer from the
 * state as it is at the call, so a test can change one field and ask again. Where exact distances
 * matter, a small screen set is built by hand instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hud_fixture.hpp"

namespace qx::ui {
namespace {

using test::Hud;

// Keeps the order of `visible()`, which the tests compare as well; the main bar, screen 0, comes
// last in each expected list.
std::vector<std::size_t> shown_screens(const Ui& ui) {
    std::vector<std::size_t> out;
    for (const Shown& s : ui.visible())
        out.push_back(s.screen);
    return out;
}

// A missing screen fails the test but does not stop it: the caller goes on with a default `Shown`,
// so its own comparison may fail too.
Shown shown(const Ui& ui, std::size_t screen) {
    for (const Shown& s : ui.visible())
        if (s.screen == screen) return s;
    ADD_FAILURE() << "screen " << screen << " not shown";
    return {};
}

// A tooltip or name without a row gives `nullopt` and no default, so callers have to test the
// result before they use it.
TEST(BuildMenu, RowsByTooltipAndFirstRowOfAName) {
    EXPECT_EQ(build_menu().size(), 65u);
    EXPECT_EQ(build_name(1056), "BUILDING_ANIMALRANCH");
    EXPECT_EQ(build_name(932), "BUILDING_AMMOMAKERHUT");
    EXPECT_EQ(build_name(998), "BUILDING_EYECATCHER12");
    EXPECT_EQ(build_name(950), std::nullopt);
    EXPECT_EQ(placing_for("BUILDING_ANIMALRANCH"), (Placing{237, "BUILDING_ANIMALRANCH"}));
    EXPECT_EQ(placing_for("BUILDING_SULFURMINE"), (Placing{295, "BUILDING_SULFURMINE"}));
    EXPECT_EQ(placing_for("BUILDING_NOTHING"), std::nullopt);
}

TEST(HudConstruction, EachBuildButtonCountsInTheTwoTextsBesideIt) {
    const Hud h;
    // Without this an empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(h.gui.build_buttons.empty());
    for (const testkit::HudBuildButton& b : h.gui.build_buttons) {
        const std::string name(*build_name(b.tooltip));
        // The test kit places both texts straight after their button, the built count first. The
        // asserts keep the end iterator from being dereferenced.
        const auto built = h.ui.fields.find({b.screen, b.element + 1});
        const auto unfinished = h.ui.fields.find({b.screen, b.element + 2});
        ASSERT_NE(built, h.ui.fields.end()) << name;
        ASSERT_NE(unfinished, h.ui.fields.end()) << name;
        EXPECT_EQ(built->second, Field{field::Built{name}});
        EXPECT_EQ(unfinished->second, Field{field::Unfinished{name}});
    }
    // The three cost texts of every page, left to right.
    for (const std::size_t page : {9u, 10u, 11u, 12u, 13u}) {
        // Sorting by x first lets the cost index be compared with the place on the page, whatever
        // the order of the elements.
        std::vector<std::pair<std::uint16_t, std::uint8_t>> costs;  // (x, index)
        for (const auto& [at, f] : h.ui.fields)
            if (const auto* c = std::get_if<field::Cost>(&f); c && at.first == page)
                costs.emplace_back(h.ui.screens[page].elements[at.second].x, c->index);
        std::ranges::sort(costs);
        ASSERT_EQ(costs.size(), 3u) << page;
        EXPECT_EQ(costs[0].second, 0);
        EXPECT_EQ(costs[2].second, 2);
    }
}

TEST(HudConstruction, ATextBetweenTwoButtonsGoesToTheLowerIndexAndAThirdTextCountsNothing) {
    // Ten screens make page 9, the first build page, the last index.
    Screens screens(10);
    auto& els = screens[9].elements;
    const auto element = [](int x, int y, int w, int h, std::uint8_t kind, std::uint16_t tooltip = 0) {
        Element e;
        e.x = static_cast<std::uint16_t>(x);
        e.y = static_cast<std::uint16_t>(y);
        e.width = static_cast<std::uint16_t>(w);
        e.height = static_cast<std::uint16_t>(h);
        e.kind = kind;
        // The tooltip that names the building is kept in the field `picture`.
        e.picture = tooltip;
        return e;
    };
    els.push_back(element(0, 0, 40, 40, kind::BUILD, 1064));   // 0: sawmill
    els.push_back(element(84, 0, 40, 40, kind::BUILD, 1102));  // 1: woodcutter, as far from text 2
    els.push_back(element(42, 2, 40, 12, kind::TEXT));         // 2: 2 px from both
    els.push_back(element(126, 30, 40, 12, kind::TEXT));       // 3: third beside button 1 (lowest)
    els.push_back(element(126, 16, 40, 12, kind::TEXT));       // 4: second beside button 1
    els.push_back(element(84, 50, 40, 40, kind::BUILD, 5));    // 5: a tooltip not in the table
    els.push_back(element(126, 52, 40, 12, kind::TEXT));       // 6: beside no table button
    // Button 0 ends at x 40 and button 1 starts at 84, so text 2, from 42 to 82, is 2 px from each
    // and goes to button 0. Button 1 ends at 124 and takes the texts at x 126 by height, not by
    // list order: y 16 is the built count, y 30 the unfinished one.
    const Ui ui = Ui::make(screens, std::nullopt);
    EXPECT_EQ(ui.fields.at({9, 2}), Field{field::Built{"BUILDING_SAWMILL"}});
    EXPECT_EQ(ui.fields.at({9, 4}), Field{field::Built{"BUILDING_WOODCUTTERHUT"}});
    EXPECT_EQ(ui.fields.at({9, 3}), Field{field::Unfinished{"BUILDING_WOODCUTTERHUT"}});
    EXPECT_FALSE(ui.fields.contains({9, 6}));
}

TEST(HudConstruction, ClockBannerHelpScreenAndMessageRoles) {
    const Hud h;
    EXPECT_EQ(h.ui.help_screen, testkit::HUD_HELP_SCREEN);
    EXPECT_EQ(h.ui.fields.at({74, 0}), Field{field::Clock{}});
    EXPECT_EQ(h.ui.fields.at({72, 0}), Field{field::Banner{}});
    // Four lines, four icons, older, newer, close and the chat field on each message window.
    for (std::size_t s = 60; s <= 65; ++s)
        EXPECT_EQ(
            std::ranges::count_if(h.ui.message_roles, [&](const auto& r) { return r.first.first == s; }), 12)
            << s;
    EXPECT_NE(h.ui.group_icons[0], 0);
    EXPECT_EQ(h.ui.menu_buttons().size(), 6u);
    EXPECT_EQ(h.ui.tab_buttons(3).size(), 5u);
    // A set of one screen builds without any roles and shows only its main bar.
    const Ui tiny = Ui::make(Screens(1), std::nullopt);
    EXPECT_TRUE(tiny.fields.empty());
    EXPECT_EQ(shown_screens(tiny), std::vector<std::size_t>{0});
}

// The menu takes the place under the bar at y 212 and pushes screen 1 down to 600; once it closes,
// screens 3 and 9 go and screen 1 moves up to 212.
TEST(HudLayout, TheStatusColumnFollowsTheBarUntilSomethingOpens) {
    Hud h;
    EXPECT_EQ(shown_screens(h.ui), (std::vector<std::size_t>{1, 3, 9, 59, 0}))
        << "the build menu starts open";
    EXPECT_EQ(shown(h.ui, 1).y, 600);
    EXPECT_EQ(shown(h.ui, 3).y, 212);
    EXPECT_EQ(shown(h.ui, 59).x, 209);
    EXPECT_EQ(shown(h.ui, 59).y, 768 - 24);
    h.ui.open_menu.reset();
    EXPECT_EQ(shown_screens(h.ui), (std::vector<std::size_t>{1, 59, 0}));
    EXPECT_EQ(shown(h.ui, 1).y, 212) << "right under screen 0";
    // A selected building's screen replaces the menu.
    h.ui.open_menu = 1;
    h.ui.selected = Selected{.building = 5, .screen = 18};
    EXPECT_EQ(shown_screens(h.ui), (std::vector<std::size_t>{1, 18, 59, 0}));
    // The demolish question for building 5 takes the place of that building's own screen, although
    // the selection is still set.
    h.ui.demolish = std::pair{5u, false};
    EXPECT_EQ(shown_screens(h.ui), (std::vector<std::size_t>{1, 43, 59, 0}));
}

TEST(HudLayout, TheMessageWindowIsTheLargestThatFits) {
    struct Case {
        float width;
        bool help;
        std::size_t expected;
    };
    // Window widths 420, 600, 800; the help screen is 250 wide; each needs 209 more.
    const Case table[] = {{1009, false, 65}, {1008, false, 63}, {809, false, 63},
                          {808, false, 61},  {300, false, 61},  {1259, true, 64},
                          {1258, true, 62},  {1059, true, 62},  {1058, true, 60}};
    for (const Case& c : table) {
        Hud h;
        h.ui.log_open = true;
        h.ui.options.extended_help = c.help;
        h.ui.view_size = {c.width, 768};
        EXPECT_EQ(h.ui.message_screen(), c.expected) << c.width << (c.help ? " with help" : "");
        EXPECT_EQ(shown(h.ui, c.expected).y, 768 - 96);
    }
    // The tutorial has windows of its own but switches at the same widths.
    Hud h;
    h.ui.tutorial = Tutorial{};
    for (const auto& [width, expected] : {std::pair{1009.0f, 70u}, {1008.0f, 68u}, {808.0f, 66u}}) {
        h.ui.view_size = {width, 768};
        EXPECT_EQ(h.ui.message_screen(), expected) << width;
    }
}

TEST(HudLayout, HitTestsSkipTextsTheChatFieldAndHiddenElements) {
    Hud h;
    // At the fixture's starting view size the open log is screen 65; `centre` would fail for a
    // window that is not shown.
    h.ui.log_open = true;
    const auto line = h.by_control(65, 958);
    const auto chat = h.by_control(65, 969);
    const auto [lx, ly] = h.centre(line);
    EXPECT_EQ(h.ui.element_at(lx, ly), line);
    const auto [cx, cy] = h.centre(chat);
    EXPECT_NE(h.ui.element_at(cx, cy), chat) << "the chat field is no button";
    EXPECT_TRUE(h.ui.covers(cx, cy));
    // A count text beside a build button is not hit; the page under it covers the map.
    const auto& b = h.gui.build_buttons.front();
    const auto [tx, ty] = h.centre({b.screen, b.element + 1});
    EXPECT_EQ(h.ui.element_at(tx, ty), std::nullopt);
    EXPECT_TRUE(h.ui.covers(tx, ty));
    // The orders button of screen 19 hides without an orders view.
    h.ui.selected = Selected{.building = 1, .screen = 19};
    const auto orders = h.by_element_id(19, 1457);
    EXPECT_TRUE(h.ui.hidden(orders.first, orders.second));
    // `centre` asks only whether the screen is shown, so it also finds the hidden button, and the
    // same point can be tried again once the orders are set.
    const auto [ox, oy] = h.centre(orders);
    EXPECT_EQ(h.ui.element_at(ox, oy), std::nullopt);
    h.ui.selected->orders = orders::View{.bar = 1};
    EXPECT_EQ(h.ui.element_at(ox, oy), orders);
}

TEST(HudLayout, TheMainBarCountsAs210WideAndTheMinimapIsWanted) {
    Hud h;
    // With the menu closed the status column sits right under the bar, which the last checks rely
    // on.
    h.ui.open_menu.reset();
    // Right of the column, beside the minimap's top right corner: screen 0 is wider, but not here.
    EXPECT_FALSE(h.ui.covers(250, 190));
    // The row here would be (190 - 8) / 2.5 = 72.8, past the 64 cells of the map, so the minimap
    // does not claim the point either.
    EXPECT_FALSE(h.ui.wants(64, 250, 190));
    // The minimap of a 64-cell map: row (y - 8) / 2.5, column (x - 96) / 2.5 + row / 2.
    EXPECT_TRUE(h.ui.wants(64, 230, 20)) << "row 4.8, column 56";
    // The same point is wanted but not covered: x 230 lies beyond the 210 counted for the bar, and
    // only the minimap test in `wants` catches it.
    EXPECT_FALSE(h.ui.covers(230, 20));
    EXPECT_FALSE(h.ui.wants(64, 252, 20)) << "column 64.8";
    EXPECT_FALSE(h.ui.wants(64, 230, 100)) << "row 36.8, column 72";
    EXPECT_TRUE(h.ui.wants(64, 200, 20));
    EXPECT_TRUE(h.ui.covers(100, 300)) << "the status column right under the bar";
    EXPECT_FALSE(h.ui.covers(100, 400)) << "below it";
    EXPECT_FALSE(h.ui.covers(600, 400)) << "the map";
}

}  // namespace
}  // namespace qx::ui
