/*
 * Checks two readers of parsed configuration text: playlist, which joins a track section with its
 * fade-time section by key, and minimap_colors, which combines three channel lists into four
 * colours. Playlists tolerate missing data by giving zero fade or an empty list, whereas one bad
 * colour number rejects the whole result.
 */
#include <gtest/gtest.h>

#include "qx/data/game_data.hpp"

using qx::data::GameData;
using qx::data::MinimapColors;
using qx::data::Track;
using qx::data::cfg::Section;

namespace {

GameData with_soundtracks(std::string_view text) {
    GameData d;
    d.soundtracks = qx::data::cfg::parse(text);
    return d;
}

}  // namespace

TEST(Playlist, TracksInFileOrderWithTheirFadeTimes) {
    // Both B tracks get 200, since the first fade entry for a key wins and 300 is ignored. The
    // negative fade of D becomes 0. Backslashes turn into slashes and enclosing quotes go, even
    // doubled ones, but the quote inside d"e.mp3 stays. The repeated section adds nothing, so Z is
    // absent.
    const GameData d = with_soundtracks(
        "[ROMANSOUNDTRACKS]\n"
        "B = \"Music\\Sub\\b.mp3\"\n"
        "A = \"\"a.mp3\"\"\n"
        "B = c.mp3\n"
        "D = \"d\"e.mp3\n"
        "[ROMANSOUNDTRACKS_FADETIME]\n"
        "A = 100\n"
        "B = 200\n"
        "B = 300\n"
        "D = -5\n"
        "[ROMANSOUNDTRACKS]\n"
        "Z = z.mp3\n");
    EXPECT_EQ(
        d.playlist("ROMANSOUNDTRACKS"),
        (std::vector<Track>{{"Music/Sub/b.mp3", 200}, {"a.mp3", 100}, {"c.mp3", 200}, {"d\"e.mp3", 0}}));
    // An unknown section gives an empty list, and section names are case-sensitive.
    EXPECT_TRUE(d.playlist("VIKINGSOUNDTRACKS").empty());
    EXPECT_TRUE(d.playlist("romansoundtracks").empty());
}

TEST(Playlist, WithoutFadeTimesEveryTrackGetsZero) {
    // T1 has a fade time only under another section's name, so it must not be picked up.
    const GameData d =
        with_soundtracks("[MENUSOUNDTRACKS_STARTMENU]\nT1 = menu.mp3\nT2 = x\n[OTHER_FADETIME]\nT1=5\n");
    EXPECT_EQ(d.playlist("MENUSOUNDTRACKS_STARTMENU"), (std::vector<Track>{{"menu.mp3", 0}, {"x", 0}}));
}

TEST(Playlist, FadeTimesOfTheVeseeSpelling) {
    // With no fade section under the exact name, the lookup retries with VESKE replaced by VESEE
    // and finds the 7.
    const std::string alias = "[VESKERSOUNDTRACKS]\nT = a.mp3\n[VESEERSOUNDTRACKS_FADETIME]\nT = 7\n";
    EXPECT_EQ(with_soundtracks(alias).playlist("VESKERSOUNDTRACKS"), (std::vector<Track>{{"a.mp3", 7}}));
    // The exact name wins when both exist, wherever it stands.
    EXPECT_EQ(with_soundtracks(alias + "[VESKERSOUNDTRACKS_FADETIME]\nT = 9\n").playlist("VESKERSOUNDTRACKS"),
              (std::vector<Track>{{"a.mp3", 9}}));
    // Every occurrence of the stem is replaced.
    EXPECT_EQ(with_soundtracks("[VESKE_VESKE]\nT=x\n[VESEE_VESEE_FADETIME]\nT=4\n").playlist("VESKE_VESKE"),
              (std::vector<Track>{{"x", 4}}));
}

TEST(MinimapColors, FourBytesPerChannel) {
    const auto colors = [](std::string_view r, std::string_view g, std::string_view b) {
        return qx::data::minimap_colors(Section{
            .name = "MINIMAP_COLORS",
            .entries = {{"R[4]", std::string(r)}, {"G[4]", std::string(g)}, {"B[4]", std::string(b)}}});
    };
    // Colour i takes the i-th number of each channel, so the first is {1, 5, 9}. Blank pieces are
    // skipped, a plus sign is allowed and 008 reads as decimal 8.
    EXPECT_EQ(colors("1, 2 ,, 3,4", "+5,6,7,008", "9,10,11,255"),
              (MinimapColors{{{1, 5, 9}, {2, 6, 10}, {3, 7, 11}, {4, 8, 255}}}));
    // Each channel needs exactly four numbers from 0 to 255; extra values are refused here, not
    // dropped.
    EXPECT_EQ(colors("1,2,3,4,5", "1,2,3,4", "1,2,3,4"), std::nullopt);
    EXPECT_EQ(colors("1,2,3", "1,2,3,4", "1,2,3,4"), std::nullopt);
    EXPECT_EQ(colors("1,2,3,256", "1,2,3,4", "1,2,3,4"), std::nullopt);
    EXPECT_EQ(colors("1,2,3,4", "1,-2,3,4", "1,2,3,4"), std::nullopt);
    EXPECT_EQ(colors("1,2,3,4", "1,2,3,4", "1,2,3,x"), std::nullopt);
    EXPECT_EQ(colors("1,2,3,4", "1,2,3,4", "1,2,3,+"), std::nullopt);
    // Twenty nines exceed even 64 bits, so overflow must be rejected and not wrap into range.
    EXPECT_EQ(colors("1,2,3,4", "1,2,3,4", "1,2,3,99999999999999999999"), std::nullopt);
    // A missing channel, here B, also gives no result.
    EXPECT_EQ(qx::data::minimap_colors(
                  Section{.name = "MINIMAP_COLORS", .entries = {{"R[4]", "1,2,3,4"}, {"G[4]", "1,2,3,4"}}}),
              std::nullopt);
}
