// The save panel's list of saves and its typed name.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "qx/net/savegame.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/ui/save_panel.hpp"

namespace {

using namespace qx;
namespace sg = qx::net::savegame;
using qx::ui::SavePanel;

// A configuration folder of its own, with a save folder in it.
class SaveList : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("qx-ui-saves-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "Save");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // A save file in the save folder with a header only: the magic, the header's length, the header.
    void put(const std::string& file, const std::string& name, std::int64_t saved) {
        sg::Header h;
        h.name = name;
        h.saved = saved;
        const std::string head = sg::header_json(h);
        std::string bytes(sg::MAGIC);
        for (int k = 0; k < 4; ++k)
            bytes += static_cast<char>(head.size() >> (8 * k));
        std::ofstream(root_ / "Save" / file, std::ios::binary) << bytes << head;
    }
    std::filesystem::path root_;
};

TEST_F(SaveList, PanelKeepsSelectionAndScrollInRange) {
    SavePanel panel;
    std::vector<sg::Entry> entries(25);
    panel.refresh(entries);
    panel.scroll = 20;
    panel.selection = 5;
    entries.resize(12);
    panel.refresh(entries);
    EXPECT_EQ(panel.scroll, 2u);
    EXPECT_EQ(panel.selection, 5u);
    entries.resize(6);
    panel.refresh(entries);
    EXPECT_EQ(panel.selection, 5u);
    entries.resize(5);
    panel.refresh(entries);
    EXPECT_FALSE(panel.selection);
    EXPECT_EQ(panel.scroll, 0u);

    put("a.qxsave", "Erster", 1);
    testkit::EnvGuard cfg("QX_CONFIG_DIR", root_.string());
    panel.refresh();
    ASSERT_EQ(panel.saves.size(), 1u);
    EXPECT_EQ(panel.saves[0].second, "Erster");
}

TEST(SavePanel, TypedTextKeepsSixteenCharactersAndNoControls) {
    SavePanel panel;
    panel.type_text("abcdefghijklmnopqrst");
    EXPECT_EQ(panel.save_name, "abcdefghijklmnop");
    SavePanel umlaut;
    umlaut.type_text("abcdefghijklmno");
    umlaut.type_text("\xc3\xbcx");
    EXPECT_EQ(umlaut.save_name, "abcdefghijklmno\xc3\xbc");
    EXPECT_EQ(umlaut.save_name.size(), 17u);
    SavePanel controls;
    controls.type_text("a\tb\nc\x7f\xc2\x85");
    EXPECT_EQ(controls.save_name, "abc");
}

}  // namespace
