/*
 * Drives the map setup, lobby and save list screens the way a player would. A test opens a screen
 * by number, sends element ids through press, and reads the result from the Frontend's fields or
 * from what show returns for an element. The maps come from a folder that the fixture builds, so
 * the expected names, player counts and sizes rest on its files. State carries over between
 * presses, so the order of the steps within a test matters. Previews and save times are also
 * checked directly, without a screen.
 */
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "menu_fixture.hpp"
#include "qx/front/frontend.hpp"

namespace qx::front {
namespace {

using test::centre;
using test::MenuFolder;
using test::press;

class SetupTest : public ::testing::Test {
  protected:
    MenuFolder folder;
    const assets::Installation& inst() const { return *folder.inst; }

    // Returns the names in the order in which the list currently holds them, so that one
    // comparison checks both filtering and sorting.
    static std::vector<std::string> names(const Frontend& f) {
        std::vector<std::string> out;
        for (const auto& m : f.maps)
            out.push_back(m.name);
        return out;
    }
};

TEST_F(SetupTest, ListsReadableMapsOfTheCategorySortedByName) {
    Frontend f = folder.front();
    f.open(inst(), 18);
    // Sorting ignores case: by byte value "alpha" would come after "Gamma".
    EXPECT_EQ(f.screen, screen::SETUP);
    // The broken map is left out; names come from the files on disk.
    EXPECT_EQ(names(f), (std::vector<std::string>{"alpha", "Beta", "Gamma"}));
    ASSERT_EQ(f.selected, 0u);
    // The slot count follows the selected map: alpha, the first one, has two players.
    EXPECT_EQ(f.slots, 2u);
    EXPECT_EQ(f.maps[1].players, 3u);
    EXPECT_EQ(f.maps[1].size, 32u);
    EXPECT_EQ(f.maps[1].races, (std::vector<std::uint8_t>{0, 1, 2}));
    // 255 marks a race the map leaves free; Beta above fixes its three to 0, 1 and 2.
    EXPECT_EQ(f.maps[0].races, (std::vector<std::uint8_t>{255, 255}));
    ASSERT_TRUE(f.preview);
    EXPECT_EQ(f.preview->path, "map/singleplayer/alpha.map");

    const Shown row = f.show(*f.element(2417));
    EXPECT_EQ(*row.text, "alpha");
    EXPECT_EQ(row.color, GOLD);
    EXPECT_TRUE(row.pressed);
    EXPECT_EQ(*f.show(*f.element(2425)).text, "3");
    EXPECT_EQ(*f.show(*f.element(2436)).text, "16");
    // Three maps fill rows 2417 to 2419, so the fourth row has no text.
    EXPECT_FALSE(f.show(*f.element(2420)).text);

    // Switches to the multiplayer maps; 2449 leads back to the singleplayer ones.
    press(f, inst(), 2450);
    EXPECT_EQ(names(f), (std::vector<std::string>{"a", "xa"}));
}

// Without the right key no map of the category is listed: the empty list says why in its rows, naming the
// key and where it is set; with the key the note is gone.
TEST_F(SetupTest, EmptyListForWantOfTheKeySaysSo) {
    struct Case {
        std::optional<std::string> key;
        std::string note;  // the rows joined by spaces; empty: maps listed
    };
    const Case cases[] = {
        {std::nullopt,
         "Kartenschlüssel fehlt: Karten brauchen QX_MAP_KEY oder MapKey in "
         "Config/GameSettings.cfg (24 Hexziffern)"},
        {"000102030405060708090a0b", "Kartenschlüssel falsch: mit QX_MAP_KEY öffnet sich keine Karte"},
        {testkit::map_key_hex(testkit::TEST_MAP_KEY), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.value_or("(unset)"));
        // The key has to be in place before open, which reads the map headers and so decides which
        // maps are listed.
        testkit::ScopedMapKey key(c.key);
        Frontend f = folder.front();
        f.open(inst(), 18);
        EXPECT_EQ(f.maps.empty(), !c.note.empty());
        std::string shown;
        for (std::uint16_t id = 2417; id <= 2423; ++id) {
            const auto text = f.show(*f.element(id)).text;
            // The note is broken over several rows. Joining the filled ones with single spaces
            // gives back the whole sentence wherever the breaks fall.
            if (text && !text->empty()) shown += (shown.empty() ? "" : " ") + *text;
            if (text && !c.note.empty()) {
                EXPECT_EQ(f.show(*f.element(id)).color, SAND);
            }
        }
        if (c.note.empty()) {
            // With maps listed, the joined text goes on with the other names, so just the first
            // row's five letters are compared.
            EXPECT_EQ(shown.substr(0, 5), "alpha");
        } else {
            EXPECT_EQ(shown, c.note);
        }
    }
}

// The selection is stored as an index, so each sort has to move it along with its map. Beta is at
// 1 by name, at 1 by size and at 2 by players.
TEST_F(SetupTest, ResortingKeepsTheSelectedMap) {
    Frontend f = folder.front();
    f.open(inst(), 18);
    press(f, inst(), 2418);  // Beta
    press(f, inst(), 2477);  // by size
    EXPECT_EQ(names(f), (std::vector<std::string>{"Gamma", "Beta", "alpha"}));
    EXPECT_EQ(f.selected, 1u);
    press(f, inst(), 2476);  // by players
    EXPECT_EQ(names(f), (std::vector<std::string>{"alpha", "Gamma", "Beta"}));
    EXPECT_EQ(f.selected, 2u);
}

TEST_F(SetupTest, SlotAndTeamCountsStayInsideTheMap) {
    Frontend f = folder.front();
    f.open(inst(), 18);
    press(f, inst(), 2418);  // three players
    EXPECT_EQ(f.slots, 3u);
    // Beta has three players, so one more slot is refused.
    press(f, inst(), 2441);
    EXPECT_EQ(f.slots, 3u);
    // Three steps down from 3 would reach 0, but the count stops at 2.
    for (int i = 0; i < 3; ++i)
        press(f, inst(), 2442);
    EXPECT_EQ(f.slots, 2u);
    EXPECT_EQ(f.teams, 2u);
    press(f, inst(), 2445);
    EXPECT_EQ(f.teams, 2u);

    // An empty category: no selection, no preview, one slot.
    press(f, inst(), 2451);
    EXPECT_TRUE(f.maps.empty());
    EXPECT_FALSE(f.selected);
    EXPECT_FALSE(f.preview);
    // Set by hand, as no map is there to give a count; the press that adds a slot must then leave
    // it alone.
    f.slots = 1;
    press(f, inst(), 2441);
    EXPECT_EQ(f.slots, 1u);
}

TEST_F(SetupTest, ModesWrapWithinTheOfferedList) {
    Frontend f = folder.front();
    f.open(inst(), 3);
    EXPECT_TRUE(f.lan);
    // Stepping back from mode 0 wraps to 2, the last mode of the LAN list; the step forward wraps
    // to 0 again.
    press(f, inst(), 2487);
    EXPECT_EQ(f.mode, 2u);
    press(f, inst(), 2488);
    EXPECT_EQ(f.mode, 0u);
    f.open(inst(), 18);
    // Here the list offers modes 0 and 4, so one step skips the numbers between them and the next
    // one wraps.
    press(f, inst(), 2488);
    EXPECT_EQ(f.mode, 4u);
    press(f, inst(), 2488);
    EXPECT_EQ(f.mode, 0u);
    f.mode = 2;  // not offered here
    // A mode missing from the list is treated as if the first one were set: the step forward from
    // there gives 4.
    press(f, inst(), 2488);
    EXPECT_EQ(f.mode, 4u);
    EXPECT_EQ(*f.show(*f.element(2484)).text, "t2043");
    press(f, inst(), 2490);
    press(f, inst(), 2490);
    EXPECT_EQ(f.resources, 2);
    EXPECT_EQ(*f.show(*f.element(2485)).text, "t2046");
}

TEST_F(SetupTest, ChooseMapMatchesWholePathComponents) {
    Frontend f = folder.front();
    f.open(inst(), 3);
    ASSERT_EQ(names(f), (std::vector<std::string>{"a", "xa"}));
    // Letter case is ignored, and a bare file name is enough to find the map.
    EXPECT_TRUE(f.choose_map(inst(), "XA.MAP"));
    EXPECT_EQ(f.selected, 1u);
    // "xa.map" also ends in "a.map", but a match has to begin at a path separator, so the first
    // map is chosen.
    EXPECT_TRUE(f.choose_map(inst(), "A.map"));
    EXPECT_EQ(f.selected, 0u);
    // Backslashes count as separators, so a path written the Windows way matches too.
    EXPECT_TRUE(f.choose_map(inst(), "Map\\Multiplayer\\xa.map"));
    EXPECT_EQ(f.selected, 1u);
    // Begins in the middle of a folder name and is therefore refused, although the text is a
    // suffix of the path.
    EXPECT_FALSE(f.choose_map(inst(), "ultiplayer/xa.map"));
    EXPECT_FALSE(f.choose_map(inst(), ""));
    EXPECT_EQ(f.map_scroll, 0u);
}

// Each row is 160 pixels wide and starts at about 80 - y / 2. Row 0 covers x 80 to 239, row 80
// covers 40 to 199 and row 159 covers 0 to 159; outside these spans alpha is 0.
TEST_F(SetupTest, PreviewIsShearedAndCarriesTheStarts) {
    testkit::ScopedMapKey key;
    // 128 x 128 pixels of 32,768 bytes fill a sheared 160 x 160 picture inside 240 x 160.
    const auto p = Preview::from_bytes(test::small_map(64, {{0, 0}, {32, 32}}, 128, 0x07E0), "m");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->pixels.size(), 240u * 160u * 4u);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        // Pixels lie row by row with four bytes each, alpha last.
        const std::size_t i = (std::size_t{y} * 240 + x) * 4;
        return std::array<std::uint8_t, 4>{p->pixels[i], p->pixels[i + 1], p->pixels[i + 2],
                                           p->pixels[i + 3]};
    };
    // 0x07E0 is pure green in 5-6-5 bits and widens to the full 255.
    EXPECT_EQ(at(80, 0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(at(79, 0)[3], 0);
    EXPECT_EQ(at(239, 0)[3], 255);
    EXPECT_EQ(at(0, 159)[3], 255);
    EXPECT_EQ(at(159, 159)[3], 255);
    EXPECT_EQ(at(160, 159)[3], 0);
    EXPECT_EQ(at(39, 80)[3], 0);
    EXPECT_EQ(at(200, 80)[3], 0);
    EXPECT_EQ(at(199, 80)[3], 255);
    ASSERT_EQ(p->starts.size(), 2u);
    EXPECT_FLOAT_EQ(p->starts[0].first, 80);
    EXPECT_FLOAT_EQ(p->starts[0].second, 0);
    // Cell 32 of 64 lies at 32 * 160 / 64 = 80 both ways. The shear adds 80 - 80 / 2 = 40 to x and
    // leaves y as it is.
    EXPECT_FLOAT_EQ(p->starts[1].first, 80 + 40);
    EXPECT_FLOAT_EQ(p->starts[1].second, 80);
}

TEST_F(SetupTest, BrokenMapsGiveNoInfoAndNoPreview) {
    testkit::ScopedMapKey key;
    const testkit::ByteVec good = test::small_map(16, {{1, 1}}, 8);
    // Confirms that the undamaged bytes parse, so that the loops below start from a valid map.
    ASSERT_TRUE(Preview::from_bytes(good, "m"));
    // The results are ignored, since some damaged inputs may still give a preview. What counts is
    // that parsing returns for each of them.
    testkit::for_each_truncation(good, [](std::span<const std::uint8_t> cut) {
        (void)Preview::from_bytes({cut.begin(), cut.end()}, "m");
    });
    testkit::for_each_byte_flip(good, [](std::span<const std::uint8_t> flipped) {
        (void)Preview::from_bytes({flipped.begin(), flipped.end()}, "m");
    });
    // The last argument is the side of the embedded picture; without a picture there is no
    // preview.
    EXPECT_FALSE(Preview::from_bytes(test::small_map(16, {{1, 1}}, 0), "m"));
    EXPECT_FALSE(map_info(inst(), "map/singleplayer/broken.map"));
    EXPECT_FALSE(map_info(inst(), "map/none.map"));
}

TEST_F(SetupTest, HeaderCacheRereadsOnlyChangedFiles) {
    Frontend f = folder.front();
    f.open(inst(), 18);
    const std::size_t cached = f.map_cache.size();
    EXPECT_EQ(cached, 4u);  // the broken map is remembered too
    const auto file = folder.dir.path() / "Map/singleplayer/Gamma.map";
    const auto time = std::filesystem::last_write_time(file);
    testkit::write_file(file, test::small_map(16, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
    // Sets the time from the old stamp plus 5 seconds, so the change is visible even where the
    // file system keeps coarse times or the test runs within one tick.
    std::filesystem::last_write_time(file, time + std::chrono::seconds(5));
    // Leaves the category and comes back, which makes the list look at the files again.
    press(f, inst(), 2450);
    press(f, inst(), 2449);
    // The two multiplayer maps are added; Gamma's entry is replaced, not added a second time.
    EXPECT_EQ(f.map_cache.size(), cached + 2);
    EXPECT_EQ(f.maps[2].players, 4u);
}

TEST_F(SetupTest, ContinuingOpensTheSingleplayerLobby) {
    Frontend f = folder.front({{"PlayerName", "Ada"}});
    f.open(inst(), 18);
    press(f, inst(), 2418);
    f.trojans = false;
    press(f, inst(), 2433);
    ASSERT_TRUE(f.lobby);
    EXPECT_EQ(f.screen, screen::LOBBY);
    // One lobby slot for each player of Beta; the row for a fourth slot is hidden.
    EXPECT_EQ(f.lobby->slots.size(), 3u);
    EXPECT_EQ(f.lobby->game_name, "Adas Spiel");
    EXPECT_EQ(*f.show(*f.element(2265)).text, "Ada");
    EXPECT_EQ(*f.show(*f.element(2266)).text, "t1142 2");
    EXPECT_FALSE(f.show(*f.element(2268)).visible);
    // Computer 2, 3, closed, open.
    for (int i = 0; i < 3; ++i)
        press(f, inst(), 2223);
    // The slot began as computer 2, so the third press reaches "open".
    EXPECT_TRUE(f.lobby->slots[1].kind.open());
    EXPECT_FALSE(f.show(*f.element(2172)).visible);
    // Open slots block the start.
    EXPECT_FALSE(press(f, inst(), 2142));
    ASSERT_TRUE(f.dialog);
    // Closes the dialog and stays in the lobby, so the next press can change the slot again.
    f.back(inst());
    press(f, inst(), 2223);
    const auto start = press(f, inst(), 2142);
    ASSERT_TRUE(start);
    // The path is in lower case, although the list shows the name as "Beta".
    EXPECT_EQ(std::get<action::Start>(*start).lobby.map.path, "map/singleplayer/beta.map");
    // Back from the lobby keeps the list.
    press(f, inst(), 2141);
    EXPECT_EQ(f.screen, screen::SETUP);
    EXPECT_EQ(f.maps.size(), 3u);
}

// The race and team buttons act on whichever slot is selected; clicking a slot's name selects it.
TEST_F(SetupTest, TheLobbyChangesRaceAndColourOfTheSelectedSlot) {
    Frontend f = folder.front();
    f.open(inst(), 18);
    press(f, inst(), 2417);  // alpha: two free races
    press(f, inst(), 2433);
    ASSERT_TRUE(f.lobby);
    const std::uint8_t race = f.lobby->slots[0].race;
    press(f, inst(), 2182);
    EXPECT_NE(f.lobby->slots[0].race, race);
    press(f, inst(), 2266);  // the computer
    EXPECT_EQ(f.lobby->selected, 1u);
    // The computer's team goes from 2 to 3, then down through 2 and 1.
    press(f, inst(), 2180);
    EXPECT_EQ(f.lobby->slots[1].team, 3u);
    for (int i = 0; i < 3; ++i)
        press(f, inst(), 2181);
    EXPECT_EQ(f.lobby->slots[1].team, 8u);  // 1 - 1 wraps to 8
    EXPECT_EQ(f.show(*f.element(2188)).image, 114 + 8);
}

// ---- saves ----

std::vector<net::savegame::Entry> fake_saves(std::size_t n, net::savegame::Kind kind) {
    std::vector<net::savegame::Entry> out;
    // A higher index means a later save time, so the order in which a list shows these entries
    // tells whether it sorts them by time.
    for (std::size_t i = 0; i < n; ++i) {
        net::savegame::Entry e;
        e.path = fmt::format("/saves/s{}.qxsave", i);
        e.header.name = fmt::format("S{}", i);
        e.header.map_name = "Insel";
        e.header.kind = kind;
        e.header.saved = 1'700'000'000 + static_cast<std::int64_t>(i);
        out.push_back(std::move(e));
    }
    return out;
}

TEST_F(SetupTest, TheSaveListShowsTenRowsAndLoadsTheClickedSave) {
    Frontend f = folder.front();
    f.list_saves = [] {
        auto all = fake_saves(12, net::savegame::Kind::Free);
        // This entry has the same path and name as the first free save; its kind alone keeps it
        // out of the list.
        all.push_back(fake_saves(1, net::savegame::Kind::Lan)[0]);
        return all;
    };
    f.open(inst(), 5);
    press(f, inst(), 2390);
    EXPECT_EQ(f.screen, screen::SAVES);
    EXPECT_EQ(f.saves.size(), 12u);
    // The list keeps the order it was given: S0 comes first although it is the oldest.
    EXPECT_EQ(*f.show(*f.element(2115)).text, "S0 (Insel)");
    EXPECT_FALSE(f.show(*f.element(2136)).enabled);
    press(f, inst(), 2135);
    press(f, inst(), 2135);
    // Twelve saves in ten rows leave room for two steps, after which the button for scrolling down
    // is disabled.
    EXPECT_EQ(f.save_scroll, 2u);
    EXPECT_FALSE(f.show(*f.element(2135)).enabled);
    const auto load = press(f, inst(), 2124);
    ASSERT_TRUE(load);
    // The tenth row stands for index 2 + 9 = 11 once the list is scrolled by two.
    EXPECT_EQ(std::get<action::Load>(*load).path, "/saves/s11.qxsave");
    press(f, inst(), 2106);
    EXPECT_EQ(f.screen, screen::LOAD);
}

TEST_F(SetupTest, ALanSaveOpensTheLobbyAsHost) {
    Frontend f = folder.front();
    f.list_saves = [] {
        auto e = fake_saves(1, net::savegame::Kind::Lan);
        e[0].header.map = "map/multiplayer/a.map";
        e[0].header.names = {"Ada", "Bob"};
        e[0].header.humans = {true, false};
        return e;
    };
    f.open(inst(), 5);
    press(f, inst(), 2391);
    // A click on a LAN save returns no action to carry out; it changes the screen instead.
    EXPECT_FALSE(press(f, inst(), 2115));
    EXPECT_EQ(f.screen, screen::LAN_LOBBY);
    ASSERT_TRUE(f.lobby);
    EXPECT_EQ(f.lobby->slots.size(), 2u);
    // The save marks its second player as not human, so the slot becomes a computer but keeps the
    // saved name.
    EXPECT_TRUE(f.lobby->slots[1].kind.computer());
    EXPECT_EQ(f.lobby->slots[1].name, "Bob");
    // The path is kept so that the lobby still knows which save it was opened from.
    EXPECT_EQ(f.saved_game, std::filesystem::path("/saves/s0.qxsave"));
}

TEST(SaveTime, OutOfRangeTimesGiveAnEmptyCell) {
    // 2^60 seconds are about 36 billion years, more than a 32-bit year number can hold.
    for (const std::int64_t t :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
          std::int64_t{1} << 60, -(std::int64_t{1} << 60)})
        EXPECT_EQ(save_time(t), "") << t;
    // Checks the length alone, so the expectation does not depend on the local time zone.
    EXPECT_EQ(save_time(1'700'000'000).size(), 16u);
}

}  // namespace
}  // namespace qx::front
