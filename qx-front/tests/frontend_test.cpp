/*
 * Drives the menu as a player would, with clicks, typed text, wheel steps and the back key, and
 * checks its fields and the action it returns; nothing is drawn. An empty result means that the
 * menu dealt with the input itself, while an action such as quitting or starting a mission is left
 * to the caller. Tests reach a screen through open with a number or by setting the field directly,
 * press elements by id, and ask show how an element would look at that moment.
 */
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "menu_fixture.hpp"
#include "qx/assets/catalog.hpp"
#include "qx/front/frontend.hpp"
#include "qx/testkit/hud_gui.hpp"
#include "qx/testkit/synthetic_game.hpp"

namespace qx::front {
namespace {

using test::centre;
using test::MenuFolder;
using test::press;

// Each test gets its own folder. The reference from inst() points into it, so it must not outlive
// the fixture.
class FrontendTest : public ::testing::Test {
  protected:
    MenuFolder folder;
    const assets::Installation& inst() const { return *folder.inst; }
};

TEST_F(FrontendTest, StartsOnTheMainScreenWithThePlayerName) {
    // The quotes around the stored name are dropped, and the game's name is built from the
    // player's. Settings keys count campaigns from 1 but progress counts from 0, so Campaign1
    // lands in progress[0].
    Frontend f = folder.front({{"PlayerName", "\"Ada\""}, {"Campaign1", "2"}, {"CampaignDifficulty", "1"}});
    EXPECT_EQ(f.screen, screen::MAIN);
    EXPECT_EQ(f.player_name, "Ada");
    EXPECT_EQ(f.game_name, "Adas Spiel");
    EXPECT_EQ(f.progress[0], 2);
    EXPECT_EQ(f.difficulty, 1);
    EXPECT_EQ(folder.front().player_name, "Spieler");
}

// A name from the settings file is held to what a typed one may be: control characters go, and it is cut
// at a field's length so that it stays inside the lobby's panel.
TEST_F(FrontendTest, PlayerNameFromTheSettingsIsCleanedAndCut) {
    // Only the escape byte of the colour sequence is a control character, so its printable rest
    // stays. The bytes c2 85 are one control character, U+0085. An umlaut takes two bytes but
    // counts once towards the limit, and a name with nothing left falls back to the default.
    const std::pair<std::string, std::string> cases[] = {
        {"\"A\tda\x1b[31m\"", "Ada[31m"},
        {"Bj\xc3\xb6rn\x7f\xc2\x85", "Bj\xc3\xb6rn"},
        {std::string(40, 'x'), std::string(FIELD_CHARS, 'x')},
        {"\xc3\xa4" + std::string(30, 'y'), "\xc3\xa4" + std::string(FIELD_CHARS - 1, 'y')},
        {"\x01\x02", "Spieler"},
    };
    for (const auto& [stored, shown] : cases) {
        const Frontend f = folder.front({{"PlayerName", stored}});
        EXPECT_EQ(f.player_name, shown) << stored;
    }
}

// The test kit's synthetic game has one text table for the menu and the interface: the interface's texts
// are added to the menu's, so the main screen's buttons carry their labels.
TEST(SyntheticMenu, TheMainScreensButtonsAreLabelled) {
    testkit::TempDir dir;
    testkit::DataFolderBuilder folder;
    testkit::add_synthetic_game(folder, {.legible = true});
    testkit::add_synthetic_hud(folder);
    folder.write(dir.path());
    const auto inst = assets::Installation::open_with_hd(dir.path(), assets::HdSource::off());
    ASSERT_TRUE(inst);
    auto set = assets::catalog::gui_set(*inst, "Startscreens");
    auto texts = assets::catalog::texts(*inst, 1);
    ASSERT_TRUE(set && texts);
    // The screens and texts are moved into the front end, so from here on they are reached only
    // through it.
    Frontend f(std::move(set->first), std::move(*texts), {}, {});
    for (const unsigned s : {screen::MAIN}) {
        f.screen = s;
        std::size_t buttons = 0;
        for (const formats::Element& e : f.current()->elements) {
            if (e.kind != formats::element_kind::TEXT_BUTTON) continue;
            const Shown shown = f.show(e);
            // Hidden buttons need no label, so they are neither checked nor counted.
            if (!shown.visible) continue;
            ++buttons;
            EXPECT_TRUE(shown.text && !shown.text->empty()) << "screen " << s << ", element " << e.id;
        }
        // Without this the test would also pass on a screen where the loop found no button to
        // check.
        EXPECT_GT(buttons, 0u) << "screen " << s;
    }
}

TEST_F(FrontendTest, EscapeGoesToEveryScreensBackTarget) {
    struct Case {
        unsigned from;
        unsigned to;
    };
    // Where both screens are the same, as for the statistics and the economy, going back has no
    // effect.
    const Case cases[] = {{screen::MULTIPLAYER, screen::MAIN}, {screen::LAN_SEARCH, screen::MULTIPLAYER},
                          {screen::LOAD, screen::MAIN},        {screen::SINGLE, screen::MAIN},
                          {screen::CAMPAIGN, screen::SINGLE},  {screen::DARK, screen::SINGLE},
                          {screen::TUTORIALS, screen::MAIN},   {screen::SAVES, screen::LOAD},
                          {screen::SETUP, screen::SINGLE},     {screen::LAN_SETUP, screen::LAN_SEARCH},
                          {screen::LOBBY, screen::SETUP},      {screen::STATISTICS, screen::STATISTICS},
                          {screen::ECONOMY, screen::ECONOMY}};
    for (const Case& c : cases) {
        Frontend f = folder.front();
        f.screen = c.from;
        // The screen is set directly and not through open, so the flag that marks a LAN game has
        // to be set to match.
        f.lan = c.from == screen::LAN_SETUP;
        EXPECT_FALSE(f.back(inst()));
        EXPECT_EQ(f.screen, c.to) << "from " << c.from;
    }
    Frontend f = folder.front();
    // The main screen has nothing behind it, so going back gives the caller an action and leaves
    // the screen alone.
    EXPECT_TRUE(f.back(inst()));
    EXPECT_EQ(f.screen, screen::MAIN);
    // The briefing goes back to its campaign's list.
    f.open(inst(), 10);
    f.back(inst());
    EXPECT_EQ(f.screen, screen::CAMPAIGN);
    // Leaving the briefing also asks for its sound to stop.
    EXPECT_EQ(f.brief_sound.kind, BriefSound::Kind::Stop);
}

TEST_F(FrontendTest, EscapeFirstClosesTheDialogThenDropsTheFocus) {
    Frontend f = folder.front();
    f.open(inst(), 18);
    press(f, inst(), 2452);
    EXPECT_EQ(f.focus, 2452);
    f.message(2028, "kaputt");
    // Each call undoes one layer: the dialog goes first and the field keeps its focus, the next
    // call drops the focus, and the setup screen stays through both.
    EXPECT_FALSE(f.back(inst()));
    EXPECT_FALSE(f.dialog);
    EXPECT_EQ(f.focus, 2452);
    EXPECT_FALSE(f.back(inst()));
    EXPECT_FALSE(f.focus);
    EXPECT_EQ(f.screen, screen::SETUP);
}

TEST_F(FrontendTest, ADialogSwallowsTheNextClick) {
    Frontend f = folder.front();
    f.message(2028, "x");
    EXPECT_EQ(f.dialog->first, "t2028");
    // This click lands on the quit button but only closes the dialog. The same click quits once
    // the dialog is gone.
    EXPECT_FALSE(press(f, inst(), 2533));
    EXPECT_FALSE(f.dialog);
    EXPECT_TRUE(std::holds_alternative<action::Quit>(*press(f, inst(), 2533)));
}

TEST_F(FrontendTest, MainButtonsNavigateAndDisabledOnesTakeNoClick) {
    Frontend f = folder.front();
    const Shown options = f.show(*f.element(2534));
    EXPECT_FALSE(options.enabled);
    EXPECT_EQ(options.color, GREY);
    EXPECT_EQ(f.show(*f.element(2531)).color, GOLD);
    EXPECT_EQ(*f.show(*f.element(2539)).text, "Version 0.1.1");
    EXPECT_FALSE(press(f, inst(), 2534));
    EXPECT_EQ(f.screen, screen::MAIN);
    // A disabled button is not even marked as pressed.
    EXPECT_FALSE(f.pressed);
    press(f, inst(), 2531);
    EXPECT_EQ(f.screen, screen::SINGLE);
    // The mark outlives the change of screen; only the release of the mouse clears it.
    EXPECT_EQ(f.pressed, 2531);
    f.release();
    EXPECT_FALSE(f.pressed);
    // Nothing under the point: nothing happens.
    EXPECT_FALSE(f.click(inst(), 5, 5));
    EXPECT_EQ(f.screen, screen::SINGLE);
}

TEST_F(FrontendTest, TheSetupButtonAndTheUpdateNoteAnswerOnTheMainScreen) {
    Frontend f = folder.front();
    EXPECT_TRUE(std::holds_alternative<action::Setup>(*f.click(inst(), 40, 570)));
    // The same point gives nothing until an update is installed, so the note takes clicks only
    // when there is something to restart into.
    EXPECT_FALSE(f.click(inst(), 300, 580));
    f.update_status = {UpdateNote::State::Installed, "0.2"};
    EXPECT_TRUE(std::holds_alternative<action::Relaunch>(*f.click(inst(), 300, 580)));
}

TEST_F(FrontendTest, TextFieldsTakeTwentyFourCharactersAndDeleteWholeCharacters) {
    Frontend f = folder.front();
    f.open(inst(), 18);
    press(f, inst(), 2452);
    // The field starts with the default game name, which would use up part of the 24 characters.
    f.game_name.clear();
    f.type_text("a\x01\x7f\u0085b");
    EXPECT_EQ(f.game_name, "ab");
    f.type_text("ääääääääääääääääääääääää");
    EXPECT_EQ(f.game_name, "abääääääääääääääääääääää");  // 24 characters, the 25th and 26th dropped
    // The last umlaut is two bytes long, and both must go or the name would end in a broken
    // character.
    f.backspace();
    EXPECT_EQ(f.game_name, "abäääääääääääääääääääää");
    // The underscore is a cursor added for display while the field has the focus; it is not part
    // of the name.
    EXPECT_EQ(*f.show(*f.element(2452)).text, f.game_name + "_");
    f.enter();
    EXPECT_FALSE(f.focus);
    // After enter no field has the focus, so typed text goes nowhere.
    f.type_text("z");
    EXPECT_EQ(f.game_name, "abäääääääääääääääääääää");
}

TEST_F(FrontendTest, TextFieldsTakeOnlyWellFormedUtf8) {
    Frontend f = folder.front();
    f.open(inst(), 18);
    press(f, inst(), 2452);
    f.game_name.clear();
    // An overlong form, a surrogate, a code point above U+10FFFF, a stray continuation byte and a cut-off
    // sequence: none of their bytes reaches the field, the characters around them do.
    f.type_text(
        "a\xE0\x9F\xBF"
        "b\xED\xA0\x80"
        "c\xF4\x90\x80\x80"
        "d\x80"
        "e\xC3");
    EXPECT_EQ(f.game_name, "abcde");
    f.type_text("\xF0\x9F\x99\x82");
    EXPECT_EQ(f.game_name, "abcde\xF0\x9F\x99\x82");
}

TEST_F(FrontendTest, WheelStepsKeepTheirFraction) {
    Frontend f = folder.front();
    f.open(inst(), 21);
    // With 10 rows showing, 15 saves let the list scroll to 5 at most.
    f.saves.resize(15);
    const auto [x, y] = centre(f, 2117);
    f.save_scroll = 3;
    // Negative steps scroll down. The 0.4 is only kept; with the next 0.7 it makes 1.1, which
    // moves one row, from 3 to 4.
    f.wheel(x, y, -0.4f);
    EXPECT_EQ(f.save_scroll, 3u);
    f.wheel(x, y, -0.7f);
    EXPECT_EQ(f.save_scroll, 4u);
    // The other direction drops the kept fraction first.
    f.wheel(x, y, 0.5f);
    EXPECT_EQ(f.save_scroll, 4u);
    // The kept 0.5 and these 3 make 3.5, so the list moves three whole rows, from 4 to 1.
    f.wheel(x, y, 3.0f);
    EXPECT_EQ(f.save_scroll, 1u);
    f.wheel(x, y, -40.0f);
    EXPECT_EQ(f.save_scroll, 5u);  // 15 saves, 10 rows
    // Away from the list the step is not saved up, or it would move the list on a later visit.
    f.wheel(700, 580, -0.9f);
    EXPECT_EQ(f.wheel_rest, 0.0f);
    EXPECT_EQ(f.save_scroll, 5u);
}

TEST_F(FrontendTest, OnlyReachedCampaignMissionsOpen) {
    Frontend f = folder.front();
    f.open(inst(), 8);
    // Without any progress the first mission of each of the three campaigns is open; the ids in
    // the next loop are their later missions.
    for (const std::uint16_t id : {std::uint16_t{2044}, std::uint16_t{2038}, std::uint16_t{2041}})
        EXPECT_TRUE(f.show(*f.element(id)).enabled) << id;
    for (const int n : {2045, 2046, 2039, 2040, 2042, 2043}) {
        const auto id = static_cast<std::uint16_t>(n);
        EXPECT_FALSE(f.show(*f.element(id)).enabled) << id;
        EXPECT_EQ(f.show(*f.element(id)).color, GREY);
    }
    f.open(inst(), 9);
    EXPECT_TRUE(f.show(*f.element(2081)).enabled);
    EXPECT_FALSE(f.show(*f.element(2082)).enabled);

    f.open(inst(), 8);
    press(f, inst(), 2038);
    EXPECT_EQ(f.screen, screen::BRIEFING);
    EXPECT_EQ(f.campaign, campaign::VIKING);
    // The menu does not play the sound itself but leaves a request naming the file.
    EXPECT_EQ(f.brief_sound, (BriefSound{BriefSound::Kind::Play, "snd/campaign/viking01.mp3"}));
    EXPECT_EQ(*f.show(*f.element(2068)).text, "t3751");
    EXPECT_EQ(f.show(*f.element(2057)).scroll, 0u);
    EXPECT_FALSE(f.show(*f.element(2058)).visible);
    press(f, inst(), 2073);
    EXPECT_TRUE(f.show(*f.element(2058)).visible);
    EXPECT_EQ(f.show(*f.element(2074)).image, 263);
}

TEST_F(FrontendTest, BriefingScrollStopsAtTheLastLine) {
    Frontend f = folder.front();
    f.open(inst(), 10);
    // Drawing normally sets the line count; nothing is drawn here, so the test sets it. The last
    // offset is the count less one: 0 for one line, 2 for three.
    f.brief_lines = 1;
    press(f, inst(), 2071);
    EXPECT_EQ(f.brief_scroll, 0u);
    f.brief_lines = 3;
    for (int i = 0; i < 5; ++i)
        press(f, inst(), 2071);
    EXPECT_EQ(f.brief_scroll, 2u);
    press(f, inst(), 2070);
    EXPECT_EQ(f.brief_scroll, 1u);
}

TEST_F(FrontendTest, MissionsStartWhenTheirMapIsThere) {
    Frontend f = folder.front();
    f.difficulty = 1;
    f.open(inst(), 10);
    const auto start = press(f, inst(), 2056);
    ASSERT_TRUE(start);
    // The action carries all that the game needs: the map, campaign 1, mission index 0 and
    // difficulty 1.
    EXPECT_EQ(std::get<action::Mission>(*start), (action::Mission{"map/campaign/roman01.map", 1, 0, 1}));
    // The menu has already moved back to the mission list by the time the caller gets the action.
    EXPECT_EQ(f.screen, screen::CAMPAIGN);

    // Dark mission 0 exists; the second roman mission does not.
    f.progress[0] = 3;
    f.open(inst(), 8);
    press(f, inst(), 2045);
    // The raised progress opens the second roman mission, but its map is missing, so no action
    // comes out and the briefing stays up behind the dialog.
    EXPECT_FALSE(press(f, inst(), 2056));
    EXPECT_EQ(f.screen, screen::BRIEFING);
    ASSERT_TRUE(f.dialog);
    EXPECT_EQ(*f.dialog, (std::pair<std::string, std::string>{"t2028", "t2392"}));
    // The first call closes the dialog and the second leaves the briefing.
    f.back(inst());
    f.back(inst());
    EXPECT_EQ(f.screen, screen::CAMPAIGN);
    f.open(inst(), 9);
    press(f, inst(), 2081);
    press(f, inst(), 2055);
    // A briefing opened from the dark missions returns to their screen, not to the list of the
    // other campaigns.
    EXPECT_EQ(f.screen, screen::DARK);
}

TEST_F(FrontendTest, TutorialsStartAndDescribeTheHoveredButton) {
    Frontend f = folder.front();
    f.open(inst(), 11);
    const formats::Element& desc = *f.element(2819);
    EXPECT_EQ(f.show(desc).text.value_or(""), "");
    // The description follows the pointer: show looks up the button under it on each call, and
    // gives no text where there is none.
    f.hover = centre(f, 2799);
    EXPECT_EQ(*f.show(desc).text, "t2081");
    f.hover = centre(f, 2808);
    EXPECT_EQ(*f.show(desc).text, "t2078");
    f.hover = std::pair{600.0f, 590.0f};
    EXPECT_EQ(f.show(desc).text.value_or(""), "");

    const auto start = press(f, inst(), 2798);
    ASSERT_TRUE(start);
    EXPECT_EQ(std::get<action::Mission>(*start).map, "map/tutorial/tutorial1.map");
    // The second tutorial's map is not in the test folder, so the press brings up a dialog instead
    // of an action.
    EXPECT_FALSE(press(f, inst(), 2799));
    EXPECT_TRUE(f.dialog);
}

TEST_F(FrontendTest, SingleplayerScreenSetsTheDifficulty) {
    Frontend f = folder.front();
    f.open(inst(), 7);
    // The two buttons work as a pair: 2413 looks pressed at difficulty 0 and 2414 at difficulty 1.
    EXPECT_TRUE(f.show(*f.element(2413)).pressed);
    press(f, inst(), 2414);
    EXPECT_EQ(f.difficulty, 1);
    EXPECT_TRUE(f.show(*f.element(2414)).pressed);
    press(f, inst(), 2404);
    EXPECT_EQ(f.screen, screen::SETUP);
    EXPECT_FALSE(f.lan);
}

}  // namespace
}  // namespace qx::front
