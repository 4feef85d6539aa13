/*
 * Checks how campaign missions map to map files and how progress is read from and written to the
 * settings entries. Mission indices count from 0 while the numbers in file names count from 1.
 */
#include <gtest/gtest.h>

#include "qx/front/campaign.hpp"

namespace qx::front::campaign {
namespace {

TEST(Campaign, MissionMapsAndTheirMissions) {
    EXPECT_EQ(Mission::map(VIKING, 1), "map/campaign/viking02.map");
    EXPECT_EQ(Mission::map(DARK, 11), "map/campaign/dark12.map");
    struct Case {
        const char* path;
        std::optional<Mission> mission;
    };
    // Case and backslashes do not matter, but the number needs two digits and must belong to a
    // mission of that campaign, and nothing may stand before the map folder.
    const Case cases[] = {
        {"MAP\\Campaign\\Dark12.map", Mission{DARK, 11}}, {"map/campaign/roman01.map", Mission{ROMAN, 0}},
        {"map/campaign/maya03.map", Mission{MAYA, 2}},    {"map/campaign/dark13.map", std::nullopt},
        {"map/campaign/roman4.map", std::nullopt},        {"map/campaign/roman04.map", std::nullopt},
        {"/abs/map/campaign/roman01.map", std::nullopt},  {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mission::of_map(c.path), c.mission) << c.path;
}

TEST(Campaign, ProgressIsCappedAndParsedStrictly) {
    struct Case {
        const char* value;
        std::uint8_t campaign;
        std::uint8_t progress;
    };
    // The cap depends on the campaign: 7 reads as 3 for VIKING but stays 7 for DARK. Text that
    // does not parse, or does not fit a byte like 256, gives 0 and not the cap.
    const Case cases[] = {{"7", VIKING, 3}, {"7", DARK, 7},  {"+2", ROMAN, 2}, {"", ROMAN, 0},
                          {"+", ROMAN, 0},  {"x", ROMAN, 0}, {"256", DARK, 0}, {"12", DARK, 12},
                          {"-1", ROMAN, 0}, {"1 ", ROMAN, 0}};
    for (const Case& c : cases) {
        const SettingsEntries s{{key(c.campaign), c.value}};
        EXPECT_EQ(progress(s, c.campaign), c.progress) << c.value;
    }
    // Keys compare without ASCII case; the first entry counts.
    EXPECT_EQ(progress({{"CAMPAIGN2", "2"}, {"Campaign2", "1"}}, VIKING), 2);
    EXPECT_EQ(progress({}, MAYA), 0);
}

TEST(Campaign, WinningRaisesProgressOnly) {
    SettingsEntries s{{"A", "1"}, {"Campaign2", "2"}, {"Zoom", "1"}};
    // With progress 2, missions 0 and 1 are already won; only winning mission 2 moves it, to 3.
    EXPECT_FALSE(won(s, VIKING, 0));
    EXPECT_FALSE(won(s, VIKING, 1));
    EXPECT_EQ(progress(s, VIKING), 2);
    EXPECT_TRUE(won(s, VIKING, 2));
    EXPECT_EQ(s[1], (std::pair<std::string, std::string>{"Campaign2", "3"}));
    // A new key goes before the first greater key.
    EXPECT_TRUE(won(s, ROMAN, 0));
    // Campaign1 sorts between A and Campaign2, so it takes index 1 and pushes the rest back.
    EXPECT_EQ(s[1], (std::pair<std::string, std::string>{"Campaign1", "1"}));
    EXPECT_EQ(s.size(), 4u);
}

TEST(Campaign, DifficultyIsASwitch) {
    for (const auto& [value, on] : std::vector<std::pair<const char*, bool>>{
             {"+1", true}, {"1", true}, {"2", true}, {"0", false}, {"x", false}, {"256", false}})
        EXPECT_EQ(difficulty({{"campaigndifficulty", value}}), on) << value;
}

}  // namespace
}  // namespace qx::front::campaign
