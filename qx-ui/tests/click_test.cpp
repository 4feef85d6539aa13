/*
 * Drives the HUD with clicks and script presses and checks both the returned action and the state
 * left in `h.ui`. Three outcomes are told apart: a game action, `Consumed` when the HUD keeps the
 * click for itself, and nullopt when the click is not the HUD's. Each test builds its own `Hud`,
 * but the steps inside a test build on one another, so their order matters. Where a test needs a
 * certain situation, it writes the fields of `h.ui` directly instead of clicking its way there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud_fixture.hpp"

namespace qx::ui {
namespace {

using test::Hud;

// Finds a build button by tooltip. If none matches, the test is marked as failed and the first
// button is returned, since a reference must refer to something; the list must therefore not be
// empty.
const testkit::HudBuildButton& button_of(const Hud& h, std::uint16_t tooltip) {
    for (const auto& b : h.gui.build_buttons)
        if (b.tooltip == tooltip) return b;
    ADD_FAILURE() << "no build button " << tooltip;
    return h.gui.build_buttons.front();
}

TEST(HudClicks, ABuildButtonChoosesItsBuildingAndASecondPressDropsIt) {
    Hud h;
    const auto& b = button_of(h, 1064);  // the sawmill on page 0
    // Screen number and element index; the build buttons are addressed by this pair from here on.
    const At at{b.screen, b.element};
    EXPECT_EQ(h.click(at), Action{action::Place{"BUILDING_SAWMILL"}});
    EXPECT_EQ(h.ui.pending_sound, BUILD);
    EXPECT_EQ(h.ui.placing, (Placing{1064, "BUILDING_SAWMILL"}));
    EXPECT_TRUE(h.ui.pressed(at.first, at.second));
    // `pending_sound` keeps its value until cleared. Without the reset, the check after the second
    // press would pass on the sound of the first.
    h.ui.pending_sound.reset();
    EXPECT_EQ(h.click(at), Action{action::Consumed{}});
    EXPECT_EQ(h.ui.pending_sound, BUILD);
    EXPECT_EQ(h.ui.placing, std::nullopt);
    // Another building replaces the choice.
    h.click(at);
    const auto& other = button_of(h, 1102);
    EXPECT_EQ(h.click({other.screen, other.element}), Action{action::Place{"BUILDING_WOODCUTTERHUT"}});
    // 1102 is the tooltip of the second button, which shows that the choice moved over rather than
    // being dropped.
    EXPECT_EQ(h.ui.placing->first, 1102);
    // A build button whose tooltip the table lacks does nothing and is silent.
    h.ui.screens[b.screen].elements[b.element].picture = 5;
    h.ui.pending_sound.reset();
    EXPECT_EQ(h.click(at), Action{action::Consumed{}});
    EXPECT_EQ(h.ui.pending_sound, std::nullopt);
}

TEST(HudClicks, TheEyecatcherWindowOpensFromItsSwitch) {
    Hud h;
    const At tab = {3, h.ui.tab_buttons(3).at(4)};
    EXPECT_EQ(h.click(tab), Action{action::Consumed{}});
    EXPECT_EQ(h.ui.page, 4u);
    const At on = h.find(13, [](const Element& e) { return tooltip_id(e) == EYECATCHER_SWITCH; });
    // The same switch is clicked again at the end. Choosing a building in between leaves the
    // window open, so that second click is what closes it.
    h.click(on);
    EXPECT_TRUE(h.ui.eyecatchers_open());
    const auto& eyecatcher = button_of(h, 980);
    EXPECT_EQ(h.click({eyecatcher.screen, eyecatcher.element}),
              Action{action::Place{"BUILDING_EYECATCHER03"}});
    h.click(on);
    EXPECT_FALSE(h.ui.eyecatchers_open());
}

TEST(HudClicks, MenuButtonsOpenSwitchAndCloseMenus) {
    Hud h;
    EXPECT_EQ(h.click(h.menu(2)), Action{action::Consumed{}});
    EXPECT_EQ(h.ui.open_menu, 2);
    EXPECT_EQ(h.ui.pending_sound, MAIN);
    EXPECT_TRUE(h.ui.pressed(0, h.menu(2).second));
    // Set by hand to a page other than 0, so that the check after closing can show that the page
    // goes back to 0.
    h.ui.page = 2;
    // The open menu's button closes it when nothing is selected.
    h.click(h.menu(2));
    EXPECT_EQ(h.ui.open_menu, std::nullopt);
    EXPECT_EQ(h.ui.page, 0u);
    h.click(h.menu(4));
    EXPECT_EQ(h.ui.open_menu, 4);
    // With a building selected it only brings the menu back.
    h.ui.select(42);
    h.click(h.menu(4));
    EXPECT_EQ(h.ui.open_menu, 4);
    EXPECT_EQ(h.ui.selected_building, std::nullopt);
    // A tab shows its page.
    EXPECT_EQ(h.click({7, h.ui.tab_buttons(7).at(2)}), Action{action::Consumed{}});
    EXPECT_EQ(h.ui.page, 2u);
    // The panel follows from the open menu and its page: page 2 of this menu is panel 38.
    EXPECT_EQ(h.ui.panel(), 38u);
    EXPECT_TRUE(h.ui.pressed(7, h.ui.tab_buttons(7).at(2)));
    // The second tab of the game menu needs goals.
    h.click(h.menu(5));
    h.click({8, h.ui.tab_buttons(8).at(1)});
    // The click on the locked tab leaves the page where it was. The same click works once the
    // goals are there, so only that flag makes the difference.
    EXPECT_EQ(h.ui.page, 0u);
    h.ui.extras.economy_goals = true;
    h.click({8, h.ui.tab_buttons(8).at(1)});
    EXPECT_EQ(h.ui.panel(), 77u);
}

TEST(HudClicks, TheMinimapJumpsAndItsSwitchesFlip) {
    Hud h;
    // Cell (col, row) of a 64-cell map lies at (96 + 2.5 (col - row / 2), 8 + 2.5 row).
    const auto jump = h.ui.click(64, 96 + 2.5f * (40 - 10), 8 + 2.5f * 20);
    // An ASSERT, because the lines below take the `Jump` out of the result and could not go on
    // without one.
    ASSERT_TRUE(jump && jump->is<action::Jump>());
    // Worked backwards from the click at (171, 58): the row is (58 - 8) / 2.5 = 20, and the column
    // is (171 - 96) / 2.5 + 20 / 2 = 40.
    EXPECT_FLOAT_EQ(std::get<action::Jump>(*jump).x, 40);
    EXPECT_FLOAT_EQ(std::get<action::Jump>(*jump).y, 20);
    // The map starts at y 8, so 7 is the last pixel row above it.
    EXPECT_EQ(h.ui.click(64, 150, 7), Action{action::Consumed{}}) << "above the minimap: the bar covers it";
    // At y 20 the row is 4.8, and x 252 gives column 62.4 + 2.4 = 64.8, just outside a map of 64
    // columns.
    EXPECT_EQ(h.ui.click(64, 252, 20), std::nullopt) << "past the minimap's right edge: the map";
    EXPECT_EQ(h.ui.click(64, 600, 400), std::nullopt);
    EXPECT_EQ(h.ui.click(64, 100, 300), Action{action::Consumed{}}) << "a page's empty part";
    const At first_switch = h.by_element_id(0, 1880);
    const At fourth_switch = h.by_element_id(0, 1882);
    // Checked before the click as well, so that the later check proves a change and not a starting
    // value.
    EXPECT_FALSE(h.ui.pressed(0, fourth_switch.second));
    h.click(fourth_switch);
    h.click(first_switch);
    // One click each: the first switch ends up off and the fourth on, while the two in the middle
    // keep their state.
    EXPECT_EQ(h.ui.toggles, (std::array<bool, 4>{false, true, true, true}));
    EXPECT_TRUE(h.ui.toggles_changed);
    EXPECT_TRUE(h.ui.pressed(0, fourth_switch.second));
}

TEST(HudClicks, TheTutorialLocksAllButItsWindowAndTheAllowedControls) {
    Hud h;
    const auto& b = button_of(h, 1064);
    const At build{b.screen, b.element};
    // 1870 is the control id of the button of menu 0, so the build button is among the locked
    // ones.
    h.ui.tutorial = Tutorial{.first = "Baue ein Sägewerk", .allowed = std::vector<std::uint16_t>{1870}};
    EXPECT_EQ(h.click(build), Action{action::Consumed{}});
    EXPECT_EQ(h.ui.pending_sound, std::nullopt);
    // A click that the tutorial turns down leaves no trace: no sound, no record and no building
    // chosen.
    EXPECT_TRUE(h.ui.clicked.empty());
    EXPECT_EQ(h.ui.placing, std::nullopt);
    // The tutorial window's button is recorded and sounds.
    const At ok = h.by_control(70, 1713);
    EXPECT_EQ(h.click(ok), Action{action::Consumed{}});
    // This control is not in the allowed list, yet it is accepted; the tutorial's own window is
    // exempt from the lock.
    EXPECT_EQ(h.ui.clicked, std::vector<std::uint16_t>{1713});
    EXPECT_EQ(h.ui.pending_sound, SUB);
    // An allowed control works and is recorded.
    h.click(h.menu(0));
    EXPECT_EQ(h.ui.clicked, (std::vector<std::uint16_t>{1713, 1870}));
    // Without a list nothing is locked, although the tutorial itself is still set.
    h.ui.tutorial->allowed.reset();
    // Menu 0 was clicked once above, so this second click brings it back before the build button
    // is tried again.
    h.click(h.menu(0));
    EXPECT_EQ(h.click(build), Action{action::Place{"BUILDING_SAWMILL"}});
    EXPECT_EQ(h.ui.clicked.back(), 1064);
}

TEST(HudClicks, AScriptPressIsAClickAtTheElementsCentreButCannotCloseTheMenu) {
    Hud h;
    // Menu 0 is already open here. A mouse click on its button would close it, as the menu test
    // shows, but a script press leaves it open.
    EXPECT_EQ(h.ui.press(0, 1870, 64), Action{action::Consumed{}});
    EXPECT_EQ(h.ui.open_menu, 0) << "its own button";
    EXPECT_EQ(h.ui.press(0, 1872, 64), Action{action::Consumed{}});
    EXPECT_EQ(h.ui.open_menu, 2);
    // nullopt, not `Consumed`: a press on an element that is not on show does nothing at all. The
    // same holds for an id that no element has, checked next.
    EXPECT_EQ(h.ui.press(9, 1064, 64), std::nullopt) << "the build page is no longer shown";
    EXPECT_EQ(h.ui.press(0, 4242, 64), std::nullopt);
    // Goes back to menu 0, after which the very press that failed above succeeds.
    h.ui.press(0, 1870, 64);
    EXPECT_EQ(h.ui.press(9, 1064, 64), Action{action::Place{"BUILDING_SAWMILL"}});
    EXPECT_TRUE(h.ui.clicked.empty()) << "presses are not recorded";
}

TEST(HudClicks, TheDemolishConfirmation) {
    Hud h;
    h.ui.select(7);
    // The pair holds the building and a flag. The confirmation is opened by hand here; the test of
    // the building screen opens it by a click.
    h.ui.demolish = std::pair{7u, false};
    EXPECT_EQ(h.click(h.by_control(43, 1800)), Action{action::Consumed{}});
    EXPECT_EQ(h.ui.demolish, std::nullopt);
    EXPECT_EQ(h.ui.selected_building, 7u) << "cancelling keeps the selection";
    h.ui.demolish = std::pair{7u, true};
    EXPECT_EQ(h.click(h.by_control(43, 1799)), Action{action::Demolish{7}});
    // Confirming also drops the selection, unlike cancelling, as the building is about to go.
    EXPECT_EQ(h.ui.selected_building, std::nullopt);
    EXPECT_EQ(h.ui.pending_sound, SUB);
}

TEST(HudClicks, TheBuildingScreenButtons) {
    Hud h;
    h.ui.select(9);
    Selected s{.building = 9, .screen = 14};
    s.site = sim::Site{};
    // Building 12 at (30, 8): the target that the jump button below has to select and move to.
    s.next = cargo::Next{12, 30, 8};
    h.ui.selected = s;
    EXPECT_EQ(h.click(h.by_element_id(14, 1437)), (Action{action::Priority{9, true}}));
    EXPECT_EQ(h.ui.pending_sound, SUB);
    EXPECT_EQ(h.click(h.by_element_id(14, 1422)), Action{action::Consumed{}});
    EXPECT_EQ(h.ui.demolish, (std::pair<std::uint32_t, bool>{9, false}));
    // Cleared by hand so that the next click meets the building screen without an open
    // confirmation.
    h.ui.demolish.reset();
    EXPECT_EQ(h.click(h.by_element_id(14, 1447)), (Action{action::Jump{30, 8}}));
    // The jump also changes the selection, which is why the following steps describe building 12.
    EXPECT_EQ(h.ui.selected_building, 12u);
    // A work area's button switches its mode only while the building has one.
    h.ui.selected = Selected{.building = 12, .screen = 18};
    h.click(h.by_element_id(18, 1358));
    EXPECT_FALSE(h.ui.work_area_mode);
    // The only change between the two clicks on the same button, so the mode must depend on the
    // work area being set.
    h.ui.selected->work_area = std::pair{sim::Pos{4, 4}, 6};
    h.click(h.by_element_id(18, 1358));
    EXPECT_TRUE(h.ui.work_area_mode);
    EXPECT_TRUE(h.ui.pressed(18, h.by_element_id(18, 1358).second));
    EXPECT_EQ(h.click(h.by_element_id(18, 1515)), (Action{action::Stop{12, true}}));
    // The garrison buttons of a fort.
    h.ui.selected = Selected{.building = 12, .screen = 16};
    // The two buttons send the same action for the same building and differ only in the flag.
    EXPECT_EQ(h.click(h.by_element_id(16, 1430)), (Action{action::Garrison{12, true}}));
    EXPECT_EQ(h.click(h.by_element_id(16, 1424)), (Action{action::Garrison{12, false}}));
    // The trade window buttons: open, switch, close.
    h.ui.selected = Selected{.building = 12, .screen = 17};
    h.ui.selected->trade = trade::View{};
    h.click(h.by_element_id(17, 2332));
    EXPECT_TRUE(h.ui.trade_open && !h.ui.trade_partners);
    // This button shows the partners if the window is open on its other side, and closes the
    // window if they are already showing. The first click therefore switches and the second
    // closes.
    h.click(h.by_element_id(17, 1521));
    EXPECT_TRUE(h.ui.trade_open && h.ui.trade_partners) << "switches without closing";
    h.click(h.by_element_id(17, 1521));
    EXPECT_FALSE(h.ui.trade_open);
}

TEST(HudClicks, TheSavePanelAsksTwiceBeforeDeleting) {
    Hud h;
    h.click(h.menu(5));
    ASSERT_EQ(h.ui.panel(), 33u);
    h.ui.save_editable = true;
    // Twelve saves are two more than the ten rows of the list, which leaves something to scroll.
    for (int k = 0; k < 12; ++k)
        h.ui.save_panel.saves.emplace_back("/saves/" + std::to_string(k) + ".sav",
                                           "Stand " + std::to_string(k));
    // Deleting without a row only sounds.
    h.ui.pending_sound.reset();
    EXPECT_EQ(h.click(h.by_control(33, 913)), Action{action::Consumed{}});
    EXPECT_EQ(h.ui.pending_sound, SUB);
    h.click(h.by_control(33, 917));
    // Picking a row also copies its name into the name field.
    EXPECT_EQ(h.ui.save_panel.selection, 2u);
    EXPECT_EQ(h.ui.save_panel.save_name, "Stand 2");
    h.ui.now = 100;
    EXPECT_EQ(h.click(h.by_control(33, 913)), Action{action::Consumed{}}) << "the first click only asks";
    EXPECT_TRUE(h.ui.log_open);
    // Three seconds after the question, with no other click in between, the second click counts as
    // the answer.
    h.ui.now = 103;
    EXPECT_EQ(h.click(h.by_control(33, 913)), Action{action::DeleteSave{"/saves/2.sav"}});
    // Too late, or another click in between, asks again.
    h.ui.now = 200;
    h.click(h.by_control(33, 913));
    // One second past the limit. The late click does not delete but asks anew, which starts the
    // next case.
    h.ui.now = 200 + DELETE_CONFIRM_SECONDS + 1;
    EXPECT_EQ(h.click(h.by_control(33, 913)), Action{action::Consumed{}});
    // The time stands still from the last question on, so only this click in between can be the
    // reason that the next one asks again.
    h.click(h.by_control(33, 925));
    EXPECT_EQ(h.click(h.by_control(33, 913)), Action{action::Consumed{}});
    // Saving takes the trimmed name.
    h.ui.save_panel.save_name = "  Mein Stand ";
    EXPECT_EQ(h.click(h.by_control(33, 912)), Action{action::SaveGame{"Mein Stand"}});
    h.ui.save_panel.save_name = "   ";
    // Only spaces leave an empty name after trimming, and nothing is saved.
    EXPECT_EQ(h.click(h.by_control(33, 912)), Action{action::Consumed{}});
    // The list scrolls no further than its last ten rows.
    for (int k = 0; k < 5; ++k)
        h.click(h.by_control(33, 926));
    // Five clicks stop at 12 - 10 = 2, the last position with all ten rows filled.
    EXPECT_EQ(h.ui.save_panel.scroll, 2u);
    h.ui.save_panel.saves.resize(5);
    h.ui.save_panel.scroll = 0;
    h.click(h.by_control(33, 926));
    // With 5 saves, fewer than the rows, 5 - 10 would be negative; the scroll position has to stay
    // at 0 and not wrap round.
    EXPECT_EQ(h.ui.save_panel.scroll, 0u);
}

}  // namespace
}  // namespace qx::ui
