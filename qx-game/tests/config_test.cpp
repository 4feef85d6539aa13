/*
 * Checks how game settings travel between the entries of GameSettings, the text of
 * GameSettings.cfg and the Options and audio::Settings of the running program. config::parse turns
 * text into an ordered list of key and value strings, apply reads that list into the two option
 * structs, store writes them back into it, and config::save and config::load carry the list
 * through the file. The tests that touch the disk share a fixture that points QX_CONFIG_DIR at a
 * temporary folder, which must happen before path, save or load is called. The others work on
 * entries in memory.
 */
#include "qx/game/config.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"

namespace qx::game {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string read_text(const std::filesystem::path& file) {
    const auto bytes = testkit::read_file(file);
    return {bytes.begin(), bytes.end()};
}

// A configuration folder of its own for each test.
class SettingsFile : public ::testing::Test {
  protected:
    // Declared first because env and file are initialised from it. Members are destroyed in
    // reverse order, so the folder outlives the guard whose variable names it.
    testkit::TempDir dir;
    testkit::EnvGuard env{"QX_CONFIG_DIR", dir.path().string()};
    std::filesystem::path file = dir / "Config" / "GameSettings.cfg";
};

TEST_F(SettingsFile, PathIsBelowTheConfigurationFolder) {
    EXPECT_EQ(config::path(), file);
    // With both variables empty there is no base folder left, and path() answers nullopt rather
    // than a relative path.
    testkit::EnvGuard none{"QX_CONFIG_DIR", ""};
    testkit::EnvGuard home{"HOME", ""};
    EXPECT_EQ(config::path(), std::nullopt);
}

TEST_F(SettingsFile, SavedTextIsGolden) {
    GameSettings s;
    // The quotes around Ann belong to the value: the entry holds them and they are written as they
    // stand.
    s.entries = {{"MusicVolume", "75"}, {"PlayerName", "\"Ann\""}};
    config::save(s);
    EXPECT_EQ(read_text(file),
              "//\r\n"
              "// Automatically generated file. Edit by hand only the line\r\n"
              "//     MapKey = <24 hex digits>\r\n"
              "// (add it when it is missing), and only while the program is not running: it rewrites this "
              "file.\r\n"
              "// \r\n\r\n"
              "[GAMESETTINGS]\r\n{\r\n    MusicVolume = 75\r\n    PlayerName = \"Ann\"\r\n}\r\n");
}

TEST_F(SettingsFile, LineBreaksNeverReachTheFile) {
    GameSettings s;
    // A break kept in the value would put [OTHER] on a line of its own and close the section at
    // the next load. Breaks are dropped, not turned into spaces, so the pieces join into one
    // value, and the equals sign inside it survives the reading.
    s.entries = {{"Player\nName", "Ann\r\n[OTHER]\r\nMusicVolume = 0"}};
    config::save(s);
    EXPECT_EQ(config::load().entries, (Entries{{"PlayerName", "Ann[OTHER]MusicVolume = 0"}}));
}

TEST_F(SettingsFile, MissingFileGivesNothing) {
    EXPECT_TRUE(config::load().entries.empty());
}

TEST(SettingsParse, SectionRules) {
    struct Case {
        const char* name;
        std::string text;
        Entries want;
    };
    // A line is split at its first equals sign, so "A = b = c" gives the value "b = c". The bytes
    // c2 a0 are a no-break space and e3 80 80 an ideographic space, both trimmed like plain ones.
    // The lone byte ff is not valid UTF-8 and becomes ef bf bd, the replacement character.
    const std::vector<Case> table{
        {"KeysBeforeTheSectionIgnored", "A = 1\n[GAMESETTINGS]\nB = 2\n", {{"B", "2"}}},
        {"NoSectionGivesNothing", "A = 1\nB=2\n", {}},
        {"SectionInAnyCaseWithSpaces", "  [GameSettings]  \r\n{\r\n  A=1  \r\n}\r\n", {{"A", "1"}}},
        {"OtherBracketLineCloses",
         "[GAMESETTINGS]\nA=1\n[OTHER]\nB=2\n[gamesettings]\nC=3\n",
         {{"A", "1"}, {"C", "3"}}},
        {"CommentsAndEmptyLinesKeepTheSection", "[GAMESETTINGS]\n// x = 1\n\nA=1\n", {{"A", "1"}}},
        {"LinesWithoutEqualsSkipped", "[GAMESETTINGS]\nnothing\nA = b = c\n", {{"A", "b = c"}}},
        {"BracketLineWithTextIsNoSection", "[GAMESETTINGS] x\nA=1\n", {}},
        {"InvalidUtf8Replaced", "[GAMESETTINGS]\nName=\xff\n", {{"Name", "\xef\xbf\xbd"}}},
        {"UnicodeSpacesTrimmed", "[GAMESETTINGS]\n\xc2\xa0Name = x\xe3\x80\x80\n", {{"Name", "x"}}},
        {"DuplicatesKept", "[GAMESETTINGS]\nA=1\na=2\n", {{"A", "1"}, {"a", "2"}}},
        {"CarriageReturnsInsideKeysAndValuesDropped",
         "[GAMESETTINGS]\nMusic\rVolume=1\r0\n",
         {{"MusicVolume", "10"}}},
        {"CarriageReturnBeforeTheEqualsSignTrimmed",
         "[GAMESETTINGS]\nS\rcreenmode \r= \r2\r\n",
         {{"Screenmode", "2"}}},
    };
    for (const Case& c : table)
        EXPECT_EQ(config::parse(c.text).entries, c.want) << c.name;
}

TEST(GameSettings, LowerCaseKeyReadAndKeptOnStore) {
    GameSettings s = config::parse("[GAMESETTINGS]\n  soundfxvolume = 55  \n");
    Options o;
    audio::Settings a;
    s.apply(o, a);
    EXPECT_FLOAT_EQ(a.sfx_volume, 0.55f);
    a.sfx_volume = 0.3f;
    s.store(o, a);
    // The entry from the text counts among the fifteen: store adds the other fourteen keys and
    // reuses this one, although its case differs.
    EXPECT_EQ(s.entries.size(), 15u);
    EXPECT_EQ(s.int_value("SoundFXVolume"), 30);
    EXPECT_EQ(
        std::count_if(s.entries.begin(), s.entries.end(), [](auto& e) { return e.first == "soundfxvolume"; }),
        1);
}

TEST(GameSettings, FirstOfTwoKeysIsReadAndReplaced) {
    // Two entries of the same key are legal input. Reading and replacing must agree on the first
    // one, or a stored value would be hidden by an older one at the next start.
    GameSettings s = config::parse("[GAMESETTINGS]\nMusicVolume=10\nMusicVolume=90\n");
    Options o;
    audio::Settings a;
    s.apply(o, a);
    EXPECT_FLOAT_EQ(a.music_volume, 0.1f);
    // An eight-bit number must be written as digits: taken as a character, 42 would come out as an
    // asterisk.
    s.set("musicvolume", std::uint8_t{42});
    EXPECT_EQ(s.entries, (Entries{{"MusicVolume", "42"}, {"MusicVolume", "90"}}));
    // The first entry decides even when it does not parse.
    s.entries.front().second = "4x";
    // The lookup stops at the first match, so "4x" gives no number, and the 90 in the second entry
    // is not used instead.
    EXPECT_EQ(s.int_value("MUSICVOLUME"), std::nullopt);
    // 0.5 matches neither entry, so finding it unchanged after apply shows that an unreadable
    // value leaves the field alone.
    a.music_volume = 0.5f;
    s.apply(o, a);
    EXPECT_EQ(a.music_volume, 0.5f);
}

TEST_F(SettingsFile, AKeyWithACarriageReturnIsStoredOnceAndReadBack) {
    // Once the key kept its CR, the program's own value went into a second entry the next load never read.
    for (const char* text : {"[GAMESETTINGS]\nMusic\rVolume=10\n", "[GAMESETTINGS]\nS\rcreenmode=2\n"}) {
        SCOPED_TRACE(text);
        GameSettings s = config::parse(text);
        Options o;
        audio::Settings a;
        a.music_volume = 0.75f;
        // Screenmode is stored when a resolution is set, as index plus one, so 0 becomes 1. That
        // differs from the 2 in the text, as 75 differs from 10, so an old value read back would
        // be noticed.
        o.resolution = 0;
        s.store(o, a);
        config::save(s);
        const GameSettings back = config::load();
        EXPECT_EQ(back.int_value("MusicVolume"), 75);
        EXPECT_EQ(back.int_value("Screenmode"), 1);
        for (const char* key : {"MusicVolume", "Screenmode"})
            EXPECT_EQ(std::count_if(back.entries.begin(), back.entries.end(),
                                    [&](const auto& e) { return e.first == key; }),
                      1)
                << key;
    }
}

// store sorts the entries by byte value, with upper case before lower case: MP3UserFolder comes
// before MsgLevelMask because 'P' is smaller than 's'. Keys the program does not set itself, such
// as Zeta, are sorted in with the rest.
TEST(GameSettings, NewRecordSavesInByteOrder) {
    GameSettings s;
    s.entries = {{"PlayerName", "\"A\""}, {"Zeta", "z"}};
    Options o;
    o.resolution = 1;
    s.store(o, audio::Settings{});
    std::vector<std::string> keys;
    for (const auto& e : s.entries)
        keys.push_back(e.first);
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "BorderScroll",    "ExtendedTooltip", "Filtering",     "MP3UserFolder",  "MsgLevelMask",
                  "MusicEnabled",    "MusicVolume",     "PlayerName",    "PopupAllMsgs",   "Screenmode",
                  "ScrollStepValue", "SoundFXEnabled",  "SoundFXVolume", "TextureQuality", "VoiceChatEnabled",
                  "VoiceChatMicro",  "VoiceChatVolume", "WindowHeight",  "WindowWidth",    "Zeta"}));
    // Index 1 of the resolutions is 1024 by 768. It is stored as mode 2, and its size goes into
    // the window keys without a WindowSize being passed.
    EXPECT_EQ(s.int_value("Screenmode"), 2);
    EXPECT_EQ(s.int_value("WindowWidth"), 1024);
    EXPECT_EQ(s.int_value("WindowHeight"), 768);
}

TEST(GameSettings, WindowKeysOnlyWithASizeOrResolution) {
    GameSettings s;
    s.store(Options{}, audio::Settings{});
    EXPECT_EQ(s.int_value("WindowWidth"), std::nullopt);
    EXPECT_EQ(s.int_value("Screenmode"), std::nullopt);
    s.store(Options{}, audio::Settings{}, WindowSize{1600, 1000});
    EXPECT_EQ(s.int_value("WindowWidth"), 1600);
    EXPECT_EQ(s.int_value("WindowHeight"), 1000);
}

// Each row takes one text value through apply, checks the option it gives, and then checks the
// text that store writes for it.
TEST(GameSettings, ValueCases) {
    struct Case {
        const char* key;
        const char* value;
        bool (*read)(const Options&, const audio::Settings&);
        const char* written;  // after a store
    };
    // Scroll steps run from 0 to 20, so 7 reads as 7 / 20 = 0.35 and 30 is cut to 20. Volumes are
    // percentages cut at 100. A value that is no number, or too large for one, keeps the default:
    // "5x" leaves 0.8 and is written as 80. Switches take any non-zero number as on, so -3 comes
    // back as 1. An unknown screen mode such as 9 falls back to the first resolution.
    const std::vector<Case> table{
        {"ScrollStepValue", "30", [](auto& o, auto&) { return o.scroll_speed == 1.0f; }, "20"},
        {"ScrollStepValue", "-4", [](auto& o, auto&) { return o.scroll_speed == 0.0f; }, "0"},
        {"ScrollStepValue", "7", [](auto& o, auto&) { return o.scroll_speed == 0.35f; }, "7"},
        {"MsgLevelMask", "-1", [](auto& o, auto&) { return o.messages == ALL_MESSAGES; }, "-1"},
        {"MsgLevelMask", "6", [](auto& o, auto&) { return o.messages == 6; }, "6"},
        {"MsgLevelMask", "4294967295", [](auto& o, auto&) { return o.messages == ALL_MESSAGES; }, "-1"},
        {"TextureQuality", "1", [](auto& o, auto&) { return !o.hd; }, "0"},
        {"SoundFXVolume", "250", [](auto&, auto& a) { return a.sfx_volume == 1.0f; }, "100"},
        {"SoundFXVolume", "5x", [](auto&, auto& a) { return a.sfx_volume == 0.8f; }, "80"},
        {"SoundFXVolume", "+40", [](auto&, auto& a) { return a.sfx_volume == 0.4f; }, "40"},
        {"MusicEnabled", "0", [](auto&, auto& a) { return !a.music; }, "0"},
        {"BorderScroll", "-3", [](auto& o, auto&) { return o.edge_scroll; }, "1"},
        {"Screenmode", "3", [](auto& o, auto&) { return o.resolution == 2; }, "3"},
        {"Screenmode", "9", [](auto& o, auto&) { return o.resolution == 0; }, "1"},
        {"VoiceChatMicro", "99999999999999999999", [](auto&, auto& a) { return a.mic_volume == 0.75f; },
         "75"},
    };
    for (const Case& c : table) {
        GameSettings s;
        s.entries = {{c.key, c.value}};
        Options o = default_options(false, true);
        audio::Settings a;
        s.apply(o, a);
        EXPECT_TRUE(c.read(o, a)) << c.key << " = " << c.value;
        s.store(o, a);
        const auto it =
            std::find_if(s.entries.begin(), s.entries.end(), [&](auto& e) { return e.first == c.key; });
        // Stops here when the key is gone, because the next line dereferences the iterator.
        ASSERT_NE(it, s.entries.end());
        EXPECT_EQ(it->second, c.written) << c.key << " = " << c.value;
    }
}

TEST(GameSettings, HdFollowsTheInstalledPatch) {
    GameSettings s;
    s.entries = {{"TextureQuality", "2"}};
    Options o = default_options(true, false);
    EXPECT_FALSE(o.hd);
    audio::Settings a;
    s.apply(o, a);
    EXPECT_TRUE(o.hd);
    EXPECT_TRUE(default_options(true, true).hd);
    EXPECT_EQ(default_options(false, true), Options{});
}

TEST_F(SettingsFile, RoundTrip) {
    GameSettings s = config::parse("[GAMESETTINGS]\nUnknown = keep me\nCampaign3 = 4\n");
    Options o = default_options(true, true);
    o.scroll_speed = 0.25f;
    o.messages = 0x06;
    audio::Settings a;
    a.voice = true;
    // Volumes are saved as whole percentages: 0.333 becomes 33 and is read back as 0.33. The
    // scroll speed 0.25 is exactly step 5 of 20 and loses nothing.
    a.music_volume = 0.333f;
    s.store(o, a, WindowSize{1280, 720});
    config::save(s);
    const GameSettings back = config::load();
    // Whole equality also covers the order of the entries and the keys unknown to the program, so
    // save and load may neither sort anew nor drop any.
    EXPECT_EQ(back, s);
    Options o2 = default_options(true, true);
    audio::Settings a2;
    back.apply(o2, a2);
    EXPECT_EQ(o2.messages, 0x06u);
    EXPECT_FLOAT_EQ(o2.scroll_speed, 0.25f);
    EXPECT_TRUE(a2.voice);
    EXPECT_FLOAT_EQ(a2.music_volume, 0.33f);
    EXPECT_EQ(back.entries[0], (std::pair<std::string, std::string>{"BorderScroll", "1"}));
    EXPECT_NE(std::find(back.entries.begin(), back.entries.end(),
                        std::pair<std::string, std::string>{"Unknown", "keep me"}),
              back.entries.end());
}

TEST_F(SettingsFile, FailedWriteReportsAndKeepsTheOldFile) {
    GameSettings old;
    old.entries = {{"MusicVolume", "10"}};
    config::save(old);
    const std::string before = read_text(file);
    // A folder where the temporary file would go: the write fails, also for root.
    std::filesystem::path blocker = file;
    // The name must match the one save builds: the settings path, a dot, the process id and
    // ".tmp". With another name the write would succeed and the test would fail.
    blocker += ".";
    blocker += std::to_string(::getpid()) + ".tmp";
    std::filesystem::create_directory(blocker);
    GameSettings next;
    next.entries = {{"MusicVolume", "90"}};
    ::testing::internal::CaptureStderr();
    // save returns nothing and reports a failure on standard error, so the captured line is where
    // the caller's side of it can be seen.
    config::save(next);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Einstellungen " + file.string() + ": Is a directory\n");
    EXPECT_EQ(read_text(file), before);
    EXPECT_TRUE(std::filesystem::is_directory(blocker));
}

TEST_F(SettingsFile, FolderThatIsAFileReports) {
    // With a plain file in the place of the Config folder, the settings file cannot be created
    // below it.
    testkit::write_file(dir / "Config", std::string_view("not a folder"));
    ::testing::internal::CaptureStderr();
    config::save(GameSettings{});
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Only the start is compared, which leaves the system's reason for the failure open.
    EXPECT_TRUE(printed.starts_with("Einstellungen " + file.string() + ": ")) << printed;
    EXPECT_EQ(read_text(dir / "Config"), "not a folder");
}

}  // namespace
}  // namespace qx::game
