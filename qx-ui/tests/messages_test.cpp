// The interface's messages, selection and action texts. Apart from the clicks' tests (click_test.cpp):
// together the two passed 45 s of compile CPU.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hud_fixture.hpp"
#include "qx/codec/text.hpp"

namespace qx::ui {
namespace {

using test::Hud;

// Neighbouring ids can differ: 2458 and 2460 belong to category 18 while 2459 between them gives
// 0, so the lookup cannot be folded into one range over them.
TEST(HudMessages, CategoriesOfTheWorldsTexts) {
    const std::pair<std::uint16_t, std::uint8_t> table[] = {
        {313, 18},  {2453, 18}, {2458, 18}, {2460, 18}, {2459, 0},  {2448, 9},  {2450, 9}, {2449, 0},
        {2461, 19}, {2526, 17}, {2543, 17}, {2554, 17}, {1919, 26}, {1939, 26}, {1940, 0}, {2539, 0}};
    for (const auto& [text, category] : table)
        EXPECT_EQ(messages::category_of(text), category) << text;
    Hud h;
    // With the last argument false the entry is stored but the window stays closed; the 18 in the
    // entry comes from the category table, not from the caller.
    h.ui.add_message(313, 4, 5, false);
    EXPECT_FALSE(h.ui.log_open);
    EXPECT_EQ(h.ui.log.entries().back(), (messages::Entry{"Es fehlt ein Bogen.", std::nullopt, 4, 5, 18}));
    h.ui.add_message(60000, 1, 1, true);
    EXPECT_TRUE(h.ui.log_open);
    EXPECT_EQ(h.ui.log.entries().back().text, "(Text 60000 fehlt)") << "a text id past the table is named";
}

TEST(HudMessages, ReplacementsAreTextNeverFormats) {
    Hud h;
    // No opening flag is passed here, yet the log is open afterwards.
    h.ui.add_message_text(2257, std::string("Anna"), 0, 0);
    EXPECT_EQ(h.ui.log.entries().back().text, "Anna ist ausgeschieden.");
    EXPECT_TRUE(h.ui.log_open);
    // The inserted text carries format marks of its own. They must come out unchanged, so the
    // finished message may not go through a second expansion.
    h.ui.add_message_text(2257, std::string("%s%n%u{}"), 0, 0);
    EXPECT_EQ(h.ui.log.entries().back().text, "%s%n%u{} ist ausgeschieden.") << "not expanded again";
    h.ui.add_message_text(2431, std::string("30"), 0, 0);
    EXPECT_EQ(h.ui.log.entries().back().text, "Das Spiel endet in 30 Minuten.");
    // Without a replacement the placeholder itself stays in the message.
    h.ui.add_message_text(2257, std::nullopt, 0, 0);
    EXPECT_EQ(h.ui.log.entries().back().text, "%s ist ausgeschieden.");
}

TEST(HudMessages, TheLogKeeps200AndTheWindowScrollsIt) {
    Hud h;
    // The pushes run from "0" to "200". The 201st drops the oldest, "0", so "1" is at the front
    // and the position follows the newest entry to index 199.
    for (int k = 0; k < 201; ++k)
        h.ui.log.push({std::to_string(k)});
    EXPECT_EQ(h.ui.log.entries().size(), 200u);
    EXPECT_EQ(h.ui.log.entries().front().text, "1");
    EXPECT_EQ(h.ui.log.position(), 199u);
    // The bar opens the window; the wheel scrolls it only over it.
    h.click(h.by_control(59, 970));
    ASSERT_TRUE(h.ui.log_open);
    const auto window = *h.ui.message_screen();
    const auto [x, y] = h.centre(h.by_control(window, 958));
    // One step moves towards older entries, 199 to 198. A step of 0 over the window is reported as
    // not handled.
    EXPECT_TRUE(h.ui.wheel(x, y, 1));
    EXPECT_EQ(h.ui.log.position(), 198u);
    EXPECT_FALSE(h.ui.wheel(x, y, 0));
    EXPECT_FALSE(h.ui.wheel(600, 300, 1));
    // The first click goes from 198 back to 199; the second has nowhere to go and is held there.
    h.click(h.by_control(window, 967));
    h.click(h.by_control(window, 967));
    EXPECT_EQ(h.ui.log.position(), 199u) << "not past the newest";
    // A row jumps to its message's cell unless it is a chat line.
    h.ui.log.push({"Hier", std::nullopt, 12, 34, 0});
    // The log is already full, so these two pushes drop the two oldest entries and land at indices
    // 198 and 199.
    h.ui.log.push({"Chat", std::array<std::uint8_t, 3>{1, 2, 3}, 5, 5, 0});
    // The rows are set by hand and map window lines to log indices. Control 960 is the third row
    // and reaches 198, 961 the fourth and reaches 199, and 958 is an empty row, which only
    // swallows its click.
    h.ui.message_rows = {std::nullopt, std::nullopt, 198, 199};
    EXPECT_EQ(h.click(h.by_control(window, 960)), (Action{action::Jump{12, 34}}));
    EXPECT_EQ(h.click(h.by_control(window, 961)), Action{action::Consumed{}});
    EXPECT_EQ(h.click(h.by_control(window, 958)), Action{action::Consumed{}});
    h.ui.log.chat = "hallo";
    // Closing the window also discards the chat line being typed.
    h.click(h.by_control(window, 968));
    EXPECT_FALSE(h.ui.log_open);
    EXPECT_EQ(h.ui.log.chat, std::nullopt);
    // One entry: the wheel leaves the view at it.
    Hud one;
    one.ui.log_open = true;
    one.ui.log.push({"a"});
    const auto [ox, oy] = one.centre(one.by_control(*one.ui.message_screen(), 958));
    // Position 0 is both the oldest and the newest entry, so steps either way are clamped, yet the
    // wheel still counts as handled over the window.
    EXPECT_TRUE(one.ui.wheel(ox, oy, 1));
    EXPECT_TRUE(one.ui.wheel(ox, oy, -3));
    EXPECT_EQ(one.ui.log.position(), 0u);
}

TEST(HudMessages, ChatTypingSkipsControlsAndStopsAt127Characters) {
    messages::Log log;
    // An unset chat means that no line is being typed, so the text is dropped; an empty string
    // means that typing has begun.
    log.type_chat("nicht offen");
    EXPECT_EQ(log.chat, std::nullopt);
    log.chat = "";
    // Tab, DEL and the two-byte U+0085 are control characters and vanish. The literal is split
    // before the c because a hex escape would otherwise take that letter as another digit.
    log.type_chat(
        "a\tb\x7f\xc2\x85"
        "c\xc3\xa4");
    EXPECT_EQ(*log.chat, "abc\xc3\xa4");
    // The limit counts characters, not bytes: four are there already, so 123 of the 200 fit, which
    // makes 127 characters in 128 bytes.
    log.type_chat(std::string(200, 'x'));
    EXPECT_EQ(log.chat->size(), 127u + 1) << "126 one-byte characters and the two-byte one";
}

TEST(HudMessages, ChatTypingDropsBytesThatAreNotUtf8) {
    // Only the malformed bytes go; the valid characters around them stay. In "a\xc3(" the lead
    // byte is dropped but the bracket after it is kept, so reading resumes right at the byte that
    // broke the sequence.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a\xff"
         "b",
         "ab"},  // never a UTF-8 byte
        {"a\x80"
         "b",
         "ab"},  // stray continuation
        {"a\xc0\xaf"
         "b",
         "ab"},  // overlong '/'
        {"a\xe0\x81\x81"
         "b",
         "ab"},  // overlong 'A'
        {"a\xed\xa0\x80"
         "b",
         "ab"},  // surrogate
        {"a\xf4\x90\x80\x80"
         "b",
         "ab"},                                    // above U+10FFFF
        {"a\xe2\x82", "a"},                        // cut off at the end
        {"a\xc3(\xc3\xa4", "a(\xc3\xa4"},          // cut off before a character
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // four bytes, well formed
    };
    for (const auto& [typed, shown] : cases) {
        messages::Log log;
        log.chat = "";
        log.type_chat(typed);
        EXPECT_EQ(*log.chat, shown) << codec::show_string(typed);
    }
}

TEST(HudSelection, SelectingKeepsOrResetsTheBuildingPanels) {
    Hud h;
    h.ui.select(3);
    h.ui.storage_open = true;
    h.ui.trade_group = 2;
    h.ui.select(3);
    EXPECT_TRUE(h.ui.storage_open) << "the same building keeps its panels";
    h.ui.vehicles = {5};
    // Another building closes the storage panel, puts the trade group back to 0 and empties the
    // vehicle list.
    h.ui.select(4);
    EXPECT_FALSE(h.ui.storage_open);
    EXPECT_EQ(h.ui.trade_group, 0);
    EXPECT_TRUE(h.ui.vehicles.empty());
    // Buildings and vehicles exclude each other here: choosing vehicles clears the building, and
    // the first id of the list becomes the first vehicle.
    h.ui.select_vehicles({8, 9});
    EXPECT_EQ(h.ui.selected_building, std::nullopt);
    EXPECT_EQ(h.ui.first_vehicle, 8u);
    h.ui.select_vehicle(std::nullopt);
    EXPECT_EQ(h.ui.first_vehicle, std::nullopt);
}

TEST(HudActions, DebugTexts) {
    EXPECT_EQ(debug_text(std::optional<Action>{}), "None");
    EXPECT_EQ(debug_text(std::optional<Action>{action::Consumed{}}), "Some(Consumed)");
    EXPECT_EQ(debug_text(Action{action::Place{"BUILDING_SAWMILL"}}), "Place(\"BUILDING_SAWMILL\")");
    // Whole floats keep their decimal, so 3 prints as 3.0.
    EXPECT_EQ(debug_text(Action{action::Jump{3, 4.5f}}), "Jump(3.0, 4.5)");
    EXPECT_EQ(debug_text(Action{action::Stop{7, true}}), "Stop(7, true)");
    EXPECT_EQ(debug_text(Action{action::Target{"VESKER_X", sim::train_change::Add{-5}}}),
              "Target { change: Add(-5), name: \"VESKER_X\" }");
}

}  // namespace
}  // namespace qx::ui
