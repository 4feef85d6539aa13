// The save panel's list of saves and its typed name.

#include <gtest/gtest.h>

#include <vector>

#include "qx/ui/save_panel.hpp"

namespace {

using qx::ui::SavePanel;

TEST(SavePanel, KeepsSelectionAndScrollInRange) {
    SavePanel panel;
    std::vector<SavePanel::Row> entries(25);
    panel.refresh(entries);
    panel.scroll = 20;
    panel.selection = 5;
    entries.resize(12);
    panel.refresh(entries);
    // The scroll may go up to the entries minus ten visible rows, so 12 entries allow at most 12 -
    // 10 = 2.
    EXPECT_EQ(panel.scroll, 2u);
    EXPECT_EQ(panel.selection, 5u);
    entries.resize(6);
    panel.refresh(entries);
    EXPECT_EQ(panel.selection, 5u);
    entries.resize(5);
    panel.refresh(entries);
    // Index 5 lies past the last of five entries, so the selection is cleared and not moved to a
    // neighbour.
    EXPECT_FALSE(panel.selection);
    EXPECT_EQ(panel.scroll, 0u);
}

TEST(SavePanel, TypedTextKeepsSixteenCharactersAndNoControls) {
    SavePanel panel;
    panel.type_text("abcdefghijklmnopqrst");
    EXPECT_EQ(panel.save_name, "abcdefghijklmnop");
    SavePanel umlaut;
    umlaut.type_text("abcdefghijklmno");
    umlaut.type_text("\xc3\xbcx");
    // The limit counts characters, not bytes: ü is the sixteenth, takes two bytes, and x no longer
    // fits.
    EXPECT_EQ(umlaut.save_name, "abcdefghijklmno\xc3\xbc");
    EXPECT_EQ(umlaut.save_name.size(), 17u);
    SavePanel controls;
    controls.type_text("a\tb\nc\x7f\xc2\x85");
    EXPECT_EQ(controls.save_name, "abc");
}

}  // namespace
