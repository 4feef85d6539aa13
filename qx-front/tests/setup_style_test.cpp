/*
 * Checks the geometry helpers behind the setup window's decoration and the folder listing of its
 * file dialog. Layout values are computed by hand and compared with what the helpers return. The
 * listing runs against real files in a temporary folder.
 */
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "../src/setup_browser.hpp"
#include "qx/front/setup_style.hpp"
#include "qx/testkit/fixtures.hpp"

namespace qx::front {
namespace {

// Each end keeps a margin of 6 and a unit is 12 wide: 620 - 12 = 608 = 50 * 12 + 8, so first = 6 +
// 4.
TEST(SetupLook, MeanderFillsTheStripAndSplitsTheSlack) {
    struct Case {
        float left, right;
        int count;
        float first;
    };
    const std::vector<Case> cases = {
        {0, 780, 64, 6},    // 768 points, no slack
        {0, 620, 50, 10},   // 608 points: 8 left over, 4 on each side
        {100, 110, 1, 99},  // narrower than one unit: still one, centred
    };
    for (const Case& c : cases) {
        const setup_style::Meander m = setup_style::meander(c.left, c.right);
        EXPECT_EQ(m.count, c.count) << c.right;
        EXPECT_FLOAT_EQ(m.first, c.first) << c.right;
    }
}

TEST(SetupLook, SpecklesStayFixedRelativeToTheRegion) {
    const auto a = setup_style::speckles(0, 0, 700, 500);
    const auto b = setup_style::speckles(10, 124, 1400, 1000);
    // The number of dots is fixed and does not grow with the area.
    ASSERT_EQ(a.size(), 520u);
    ASSERT_EQ(b.size(), 520u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(b[i].x, 10 + 2 * a[i].x, 1e-3);
        EXPECT_NEAR(b[i].y, 124 + 2 * a[i].y, 1e-3);
        EXPECT_EQ(b[i].alpha, a[i].alpha);
        EXPECT_GE(a[i].alpha, 6);
        EXPECT_LE(a[i].alpha, 21);
        EXPECT_GE(a[i].radius, 0.6F);
        EXPECT_LT(a[i].radius, 2.4F);
        EXPECT_LT(a[i].x, 700.0F);
        EXPECT_LT(a[i].y, 500.0F);
    }
    // The first dot of the fixed seed: u = (s >> 8) / 2^24 after one step of the generator.
    const std::uint32_t s1 = 0x5EED1234u * 1'664'525u + 1'013'904'223u;
    // s1 wraps modulo 2^32; the shift leaves 24 bits, so u stays below 1 and x below 700.
    EXPECT_NEAR(a[0].x, 700.0 * static_cast<double>(s1 >> 8) / 16'777'216.0, 1e-3);
}

TEST(SetupDialog, ListsFoldersFirstAndOnlyWantedFiles) {
    testkit::TempDir dir;
    for (const char* f : {"b.exe", "a.EXE", "c.zip", ".hidden.exe", "notes.txt"})
        testkit::write_file(dir / f, "x");
    std::filesystem::create_directories(dir / "Zeta");
    std::filesystem::create_directories(dir / "alpha");
    std::filesystem::create_directories(dir / ".cache");
    using E = setup::Entry;
    setup::BrowseRequest files{"t", dir.path(), false, "Windows-Programm", {"exe", "EXE"}};
    // Names sort by byte value, so "Zeta" comes before "alpha"; dot names are left out.
    EXPECT_EQ(setup::list_folder(dir.path(), files),
              (std::vector<E>{{"Zeta", true}, {"alpha", true}, {"a.EXE", false}, {"b.exe", false}}));
    setup::BrowseRequest folders{"t", dir.path(), true, "", {}};
    EXPECT_EQ(setup::list_folder(dir.path(), folders), (std::vector<E>{{"Zeta", true}, {"alpha", true}}));
    // The third argument caps the number of entries.
    EXPECT_EQ(setup::list_folder(dir.path(), files, 1).size(), 1u);
    EXPECT_TRUE(setup::list_folder(dir / "missing", files).empty());
}

}  // namespace
}  // namespace qx::front
