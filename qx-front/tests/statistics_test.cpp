#include <gtest/gtest.h>

#include "menu_fixture.hpp"
#include "qx/front/frontend.hpp"
#include "qx/ui/wrap.hpp"

namespace qx::front {
namespace {

using test::MenuFolder;
using test::press;

ui::endstat::Row row(std::string name, std::uint8_t team, std::uint32_t score, std::uint32_t good) {
    ui::endstat::Row r;
    r.name = std::move(name);
    r.soldiers = 12;
    r.kills = 3;
    r.strength = 150;
    r.strength_extra = 125;
    r.score = score;
    r.veskers = 40;
    r.land = 33;
    r.economy_goods = {good, 0, 1, 2, 3, 4, 5};
    r.result = 1;
    r.colour = 2;
    r.race = 1;
    r.team = team;
    return r;
}

ui::endstat::EndStats stats(bool economy) {
    ui::endstat::EndStats s;
    s.title = "Karte Eins";
    s.tick = 54'080;
    s.rows = {row("Ada", 1, 9, 10), row("Bo", 2, 9, 4), row("Cy", 1, 7, 6)};
    if (economy) s.economy = std::array<std::uint8_t, 7>{1, 42, 43, 0, 7, 2, 3};
    s.rows[1].result = 2;
    return s;
}

class FrontStatistics : public ::testing::Test {
  protected:
    MenuFolder folder;
    Frontend f = folder.front();
    Shown shown(std::uint16_t id) const {
        const formats::Element* e = f.element(id);
        EXPECT_NE(e, nullptr) << id;
        return e ? f.show(*e) : Shown{};
    }
};

TEST_F(FrontStatistics, TheGeneralScreenShowsBothValueGroupsAndCloses) {
    f.show_statistic(stats(false));
    ASSERT_EQ(f.screen, screen::STATISTICS);
    EXPECT_EQ(shown(2658).text, "t875");
    EXPECT_EQ(shown(2661).text, "Karte Eins");
    EXPECT_EQ(shown(2662).text, ui::clock_text(54'080));
    EXPECT_FALSE(shown(2673).visible);
    // The rows: name, colour, race, team, result; the fourth row's elements are hidden.
    EXPECT_EQ(shown(2569).text, "Bo");
    EXPECT_EQ(shown(2569).color, GOLD);
    EXPECT_EQ(shown(2576).image, 4);
    EXPECT_EQ(shown(2586).image, 34);
    EXPECT_EQ(shown(2594).image, 115);
    EXPECT_EQ(shown(2602).image, 253);
    EXPECT_EQ(shown(2603).image, 252);
    EXPECT_EQ(shown(2603).tooltip, 863);
    EXPECT_FALSE(shown(2571).visible);
    EXPECT_FALSE(shown(2613).visible);
    // The first group: strength in percent, the score gold in both rows that share the largest.
    EXPECT_EQ(shown(2610 + 8 * 2).text, "150%");
    EXPECT_EQ(shown(2610 + 8 * 3).text, "125%");
    EXPECT_EQ(shown(2610 + 8 * 5).color, GOLD);
    EXPECT_EQ(shown(2610 + 8 * 5 + 1).color, GOLD);
    EXPECT_EQ(shown(2610 + 8 * 5 + 2).color, CREAM);
    EXPECT_EQ(shown(2663).image, 246);
    EXPECT_TRUE(shown(2585).pressed);
    // The second group: land in percent.
    press(f, *folder.inst, 2584);
    EXPECT_FALSE(f.stats_view);
    EXPECT_EQ(shown(2610).text, "40");
    EXPECT_EQ(shown(2610 + 8 * 2).text, "33%");
    EXPECT_EQ(shown(2610 + 8 * 3).text, "0");
    EXPECT_EQ(shown(2663).image, 240);
    EXPECT_TRUE(shown(2584).pressed);
    // Escape keeps the statistics; their close button drops them.
    EXPECT_FALSE(f.back(*folder.inst));
    EXPECT_EQ(f.screen, screen::STATISTICS);
    press(f, *folder.inst, 2567);
    EXPECT_EQ(f.screen, screen::MAIN);
    EXPECT_FALSE(f.statistics);
}

TEST_F(FrontStatistics, TheEconomyScreenShowsGoodsAndTeams) {
    f.show_statistic(stats(true));
    ASSERT_EQ(f.screen, screen::ECONOMY);
    EXPECT_TRUE(f.stats_view);
    EXPECT_FALSE(f.team_view);
    // The goods: numbers 1 and 42 from the table, 43 and 0 the plain image with the element's tooltip.
    EXPECT_EQ(shown(2768).image, 281);
    EXPECT_EQ(shown(2768).tooltip, 1610);
    EXPECT_EQ(shown(2769).image, 331);
    EXPECT_EQ(shown(2770).image, 314);
    EXPECT_EQ(shown(2771).image, 314);
    EXPECT_EQ(shown(2771).tooltip, std::nullopt);
    // Values: the largest of a column gold, a column of zeros never.
    EXPECT_EQ(shown(2715).text, "10");
    EXPECT_EQ(shown(2715).color, GOLD);
    EXPECT_EQ(shown(2716).color, CREAM);
    EXPECT_EQ(shown(2715 + 8).color, CREAM) << "zeros";
    EXPECT_EQ(shown(2787).text, "5");
    EXPECT_EQ(shown(2779 + 2).text, "Cy");
    // By team: two rows, the first team's goods summed.
    press(f, *folder.inst, 2689);
    EXPECT_TRUE(f.team_view);
    EXPECT_TRUE(shown(2689).pressed);
    EXPECT_EQ(shown(2779).text, "Team 1");
    EXPECT_EQ(shown(2715).text, "16");
    EXPECT_EQ(shown(2787).text, "10");
    EXPECT_FALSE(shown(2779 + 2).visible);
    press(f, *folder.inst, 2690);
    EXPECT_EQ(shown(2779 + 2).text, "Cy");
    press(f, *folder.inst, 2680);
    EXPECT_EQ(f.screen, screen::MAIN);
}

}  // namespace
}  // namespace qx::front
