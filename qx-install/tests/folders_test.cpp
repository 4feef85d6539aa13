/*
 * Checks how the install library finds its folders from the environment, tells finished data
 * folders from unfinished ones, stores the chosen paths as JSON and unpacks an installer into a
 * data folder. Tests that depend on the environment hold an EnvGuard, and those that touch the
 * disk work in a TempDir. The unpack tests build an installer in memory from a Spec, alter it for
 * the case at hand, write it as setup.exe and hand it to unpack_installer. The .qx-incomplete
 * marker links the two halves: a failed unpack leaves it behind, and is_game_dir and is_hd_dir
 * refuse a folder that has it.
 */
#include "qx/install/folders.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <unistd.h>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/inno_writer.hpp"

namespace qx::install {
namespace {

namespace tk = qx::testkit;
namespace iw = qx::testkit::inno;
namespace fs = std::filesystem;
using tk::ByteVec;

// Sets the two environment variables for one test and puts them back afterwards.
class EnvGuard {
  public:
    // Both old values are saved before either variable changes. A null argument removes the
    // variable, while "" sets it to an empty string, and the base folder test feeds in both.
    EnvGuard(const char* config, const char* home) {
        save("QX_CONFIG_DIR", config_);
        save("HOME", home_);
        set("QX_CONFIG_DIR", config);
        set("HOME", home);
    }
    ~EnvGuard() {
        set("QX_CONFIG_DIR", config_ ? config_->c_str() : nullptr);
        set("HOME", home_ ? home_->c_str() : nullptr);
    }

  private:
    static void save(const char* name, std::optional<std::string>& into) {
        // The text is copied at once, because a later setenv may change or free what getenv points
        // to. A variable that was not set leaves the optional empty, and the destructor then
        // unsets it again.
        if (const char* v = std::getenv(name)) into = v;
    }
    static void set(const char* name, const char* v) {
        // setenv needs a real string, so null takes the unsetenv branch. The 1 makes setenv
        // replace a value that is already there.
        if (v)
            ::setenv(name, v, 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> config_, home_;
};

// Builds the least that is_game_dir accepts, plus two nested folders for the walk in game_dir_of.
// The callers pass a folder that does not exist yet, so write_file has to make the parents too.
void make_game_dir(const fs::path& dir) {
    tk::write_file(dir / "gfx.lib", "x");
    fs::create_directories(dir / "Gfx" / "sub" / "deeper");
}

TEST(DataFolders, BaseDirFromTheEnvironment) {
    // An empty QX_CONFIG_DIR counts as unset and falls through to HOME, and an empty HOME counts
    // as missing too. With neither usable there is no base folder at all, rather than a relative
    // path.
    const struct {
        const char* config;
        const char* home;
        std::optional<fs::path> want;
    } cases[] = {
        {"/cfg", "/home/u", fs::path("/cfg")},
        {"", "/home/u", fs::path("/home/u/Library/Application Support/Sarnek IV")},
        {nullptr, "/home/u", fs::path("/home/u/Library/Application Support/Sarnek IV")},
        {nullptr, nullptr, std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // The guard lives for one round of the loop, so each row starts from the original
        // environment and not from the row before.
        EnvGuard env(c.config, c.home);
        EXPECT_EQ(base_dir(), c.want);
        // The other locations hang off the base folder: /cfg gives /cfg/Data, /cfg/HDPatch and
        // /cfg/Config/DataPaths.json. Without a base folder they are empty as well.
        EXPECT_EQ(default_game_dir(), c.want ? std::optional(*c.want / "Data") : std::nullopt);
        EXPECT_EQ(default_hd_dir(), c.want ? std::optional(*c.want / "HDPatch") : std::nullopt);
        EXPECT_EQ(DataPaths::file(),
                  c.want ? std::optional(*c.want / "Config" / "DataPaths.json") : std::nullopt);
    }
}

// Takes one folder through its states in turn, so the order of the steps matters: each check
// differs from the one before by a single change on disk.
TEST(DataFolders, GameDirNeedsLibGfxAndNoMarker) {
    tk::TempDir t;
    const fs::path g = t / "game";
    EXPECT_FALSE(is_game_dir(g));
    tk::write_file(g / "gfx.lib", "x");
    EXPECT_FALSE(is_game_dir(g));  // no Gfx folder
    tk::write_file(g / "Gfx", "a file, not a folder");
    EXPECT_FALSE(is_game_dir(g));
    fs::remove(g / "Gfx");
    fs::create_directory(g / "Gfx");
    EXPECT_TRUE(is_game_dir(g));
    // The marker is an empty file: its name alone decides, not its content.
    tk::write_file(g / ".qx-incomplete", "");
    EXPECT_FALSE(is_game_dir(g));
    fs::remove(g / ".qx-incomplete");
    EXPECT_TRUE(is_game_dir(g));
    // A link by the marker's name is a marker, whatever it names or whether that is there at all.
    fs::create_symlink(t / "nowhere", g / ".qx-incomplete");
    // A check that follows links, such as fs::exists, says false for a link to nowhere, so the
    // marker has to be found by looking at the link itself.
    EXPECT_TRUE(is_marked_incomplete(g));
    EXPECT_FALSE(is_game_dir(g));
    fs::remove(g / ".qx-incomplete");
    fs::create_symlink(g / "gfx.lib", g / ".qx-incomplete");
    EXPECT_FALSE(is_game_dir(g));
    fs::remove(g / ".qx-incomplete");
    EXPECT_TRUE(is_game_dir(g));

    tk::TempDir t2;
    fs::create_directory(t2 / "gfx.lib");
    fs::create_directory(t2 / "Gfx");
    EXPECT_FALSE(is_game_dir(t2.path()));  // gfx.lib must be a file
}

// The search tries the path itself, its parent and its grandparent. Gfx/sub is two levels below
// the game folder and still finds it, Gfx/sub/deeper is three below and does not.
TEST(DataFolders, GameDirOfWalksUpTwoLevels) {
    tk::TempDir t;
    const fs::path g = t / "game";
    make_game_dir(g);
    EXPECT_EQ(game_dir_of(g), g);
    EXPECT_EQ(game_dir_of(g / "Gfx"), g);
    // The starting path may be a file; its parent is then the first step up.
    EXPECT_EQ(game_dir_of(g / "gfx.lib"), g);
    EXPECT_EQ(game_dir_of(g / "Gfx" / "sub"), g);
    EXPECT_EQ(game_dir_of(g / "Gfx" / "sub" / "deeper"), std::nullopt);
    // The search goes upwards only: the folder that contains the game folder does not lead to it.
    EXPECT_EQ(game_dir_of(t.path()), std::nullopt);
    // A trailing separator names the same folder.
    EXPECT_EQ(game_dir_of(g / "Gfx" / "sub" / ""), g);
    EXPECT_EQ(game_dir_of(g / "Gfx" / "sub" / "deeper" / ""), std::nullopt);
}

TEST(DataFolders, HdDir) {
    tk::TempDir t;
    EXPECT_FALSE(is_hd_dir(t.path()));
    fs::create_directory(t / "paks");
    EXPECT_TRUE(is_hd_dir(t.path()));
    // paks alone makes an HD folder, but as with the game folder the marker overrules what is
    // inside.
    tk::write_file(t / ".qx-incomplete", "");
    EXPECT_FALSE(is_hd_dir(t.path()));
}

TEST(DataFolders, GameFiles) {
    // The first part of the name decides, in either case and with either slash. "gfx.libx" and
    // "Gfx2/a" show that the whole part has to match and not just its start; "/Gfx/a" and
    // "x/gfx.lib" show that the match has to be at the very top.
    const std::pair<std::string, bool> cases[] = {
        {"GFX.LIB", true},         {"gfx.lib", true},          {"game.lib", true},  {"MAP\\x.map", true},
        {"exe/qx_main.exe", true}, {"Gfx\\0.gfx", true},       {"snd/0.snd", true}, {"config/a.cfg", true},
        {"VIDEO/intro", true},     {"gfx.libx", false},        {"Gfx2/a", false},   {"", false},
        {"Setup.exe", false},      {"Help\\index.htm", false}, {"/Gfx/a", false},   {"x/gfx.lib", false},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(is_game_file(name), want) << name;
    // unpack code takes a PathFilter, so the plain function has to convert to one and give the
    // same answer through it.
    const PathFilter filter = is_game_file;
    EXPECT_TRUE(filter("Gfx/a"));
}

TEST(DataPathsFile, ParsesOrFallsBackToDefaults) {
    const DataPaths defaults;
    // Parsing is all or nothing: {"game": "/g", "hd_off": 1} loses its valid game path too,
    // because one value has the wrong type. Unknown keys are skipped, while a repeated key or text
    // after the object spoils the whole. null stands for an absent path or version but is refused
    // for hd_off, which has to be true or false.
    const struct {
        std::string text;
        DataPaths want;
    } cases[] = {
        {R"({"game": "/g"})", DataPaths{fs::path("/g"), std::nullopt, false, std::nullopt}},
        {R"({"game":"/g","hd":"/h","hd_off":true,"hd_version":"1.2","other":[1,{"x":2}]})",
         DataPaths{fs::path("/g"), fs::path("/h"), true, "1.2"}},
        {R"({"game": null, "hd": null, "hd_off": false, "hd_version": null})", defaults},
        {" {} \n", defaults},
        {R"({"game": "/g", "hd_off": 1})", defaults},
        {R"({"game": "/g", "hd_off": null})", defaults},
        {R"({"game": 5})", defaults},
        {R"({"game": "/g", "game": "/h"})", defaults},
        {R"({"game": "/g"} {})", defaults},
        {R"({"game": "/g"} x)", defaults},
        {R"({"game": "/g")", defaults},
        {"", defaults},
        {"[]", defaults},
        {R"({"game": "a\"b\\c\u00e4"})",
         DataPaths{fs::path("a\"b\\c\xC3\xA4"), std::nullopt, false, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataPaths::parse(c.text), c.want) << c.text;
}

// The form is fixed down to the byte: the order of the keys, two spaces of indent, null for absent
// values and no newline after the closing brace.
TEST(DataPathsFile, WritesTheExactPrettyForm) {
    // The quotes and the newline have to come out escaped, since JSON allows neither raw inside a
    // string.
    const DataPaths p{fs::path("/games/Sarnek \"IV\""), std::nullopt, true, "2.0\n"};
    auto text = p.to_json();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              "{\n"
              "  \"game\": \"/games/Sarnek \\\"IV\\\"\",\n"
              "  \"hd\": null,\n"
              "  \"hd_off\": true,\n"
              "  \"hd_version\": \"2.0\\n\"\n"
              "}");
    EXPECT_EQ(*DataPaths{}.to_json(),
              "{\n  \"game\": null,\n  \"hd\": null,\n  \"hd_off\": false,\n  \"hd_version\": null\n}");
    // The byte FF cannot occur in UTF-8, and JSON text has to be UTF-8, so such a path gives an
    // error instead of a damaged file.
    const DataPaths bad{fs::path("/g\xFF"), std::nullopt, false, std::nullopt};
    EXPECT_EQ(bad.to_json().error().full(), "path contains invalid UTF-8 characters");
}

TEST(DataPathsFile, SaveAndLoadRoundTrip) {
    tk::TempDir t;
    // The joined path is a temporary that dies at the end of this statement; setenv has copied its
    // text by then. The cfg folder does not exist yet, so the first load finds nothing and save
    // has to create both cfg and Config.
    EnvGuard env((t / "cfg").c_str(), nullptr);
    EXPECT_EQ(DataPaths::load(), DataPaths{});
    const DataPaths p{fs::path("/a/\xC3\xA4"), fs::path("rel/hd"), false, "v1"};
    ASSERT_TRUE(p.save().has_value());
    EXPECT_EQ(DataPaths::load(), p);
    const auto written = tk::read_file(t / "cfg" / "Config" / "DataPaths.json");
    ASSERT_FALSE(written.empty());
    EXPECT_NE(written.back(), '\n');
    // Nothing but the file is left in the folder.
    const auto entries =
        std::distance(fs::directory_iterator(t / "cfg" / "Config"), fs::directory_iterator());
    EXPECT_EQ(entries, 1);

    // Damaged settings read the same as missing ones: load returns the defaults and has no error
    // to report.
    tk::write_file(t / "cfg" / "Config" / "DataPaths.json", "{ broken");
    EXPECT_EQ(DataPaths::load(), DataPaths{});
}

TEST(DataPathsFile, SaveReplacesTheFileWhole) {
    tk::TempDir t;
    EnvGuard env(t.path().c_str(), nullptr);
    const fs::path file = t / "Config" / "DataPaths.json";
    ASSERT_TRUE((DataPaths{fs::path("/old"), {}, false, {}}).save().has_value());
    // A second name for the old file: a replacement made by renaming leaves its content alone, while
    // rewriting in place would change it.
    fs::create_hard_link(file, t / "old-link");
    // Read after the first save and before the second, so that it holds the old text for the
    // comparison with the hard link.
    const auto old = tk::read_file(file);
    ASSERT_TRUE((DataPaths{fs::path("/new"), {}, false, {}}).save().has_value());
    EXPECT_EQ(tk::read_file(t / "old-link"), old);
    EXPECT_EQ(DataPaths::load().game, fs::path("/new"));

    // When the new text cannot be written, the old file stays as it was.
    const fs::path tmp = fs::path(file.string() + ".tmp" + std::to_string(::getpid()));
    fs::create_directory(tmp);
    auto r = (DataPaths{fs::path("/newer"), {}, false, {}}).save();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), fmt::format("writing {}", file.string()));
    // Two entries: the "writing ..." context and the cause beneath it.
    EXPECT_EQ(r.error().chain().size(), 2u);
    EXPECT_EQ(DataPaths::load().game, fs::path("/new"));
}

TEST(DataPathsFile, SaveFailures) {
    {
        // The inner braces end this guard before the next one is made, so the two do not overlap.
        EnvGuard env(nullptr, nullptr);
        EXPECT_EQ(DataPaths{}.save().error().full(), "no settings folder");
    }
    tk::TempDir t;
    // With a plain file named Config in the way, the settings folder cannot be created, and save
    // fails before it writes any text.
    tk::write_file(t / "Config", "a file where the folder belongs");
    EnvGuard env(t.path().c_str(), nullptr);
    auto r = DataPaths{}.save();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().chain().size(), 1u);  // the system's own text, no context
    auto bad = DataPaths{fs::path("/g\xFF"), {}, false, {}}.save();
    EXPECT_FALSE(bad.has_value());
}

TEST(DataPathsFile, GameAndHdDirs) {
    tk::TempDir t;
    const fs::path g = t / "game";
    make_game_dir(g);
    const fs::path hd = t / "hd";
    fs::create_directories(hd / "paks");
    // A second, valid HD folder inside the game folder, so that the checks below can tell the
    // stored folder from the fallback.
    fs::create_directories(g / "Plugins" / "HDPatch" / "paks");

    EXPECT_EQ((DataPaths{g, {}, false, {}}).game_dir(), g);
    EXPECT_EQ((DataPaths{t / "none", {}, false, {}}).game_dir(), std::nullopt);
    EXPECT_EQ(DataPaths{}.game_dir(), std::nullopt);

    // hd_dir decides in this order: hd_off gives nothing, whatever else is there; then a stored
    // folder is used if it is valid; Plugins/HDPatch in the game folder counts only when no folder
    // is stored.
    EXPECT_EQ((DataPaths{{}, hd, false, {}}).hd_dir(g), hd);
    EXPECT_EQ((DataPaths{{}, hd, true, {}}).hd_dir(g), std::nullopt);
    EXPECT_EQ((DataPaths{{}, {}, false, {}}).hd_dir(g), g / "Plugins/HDPatch");
    EXPECT_EQ((DataPaths{{}, {}, true, {}}).hd_dir(g), std::nullopt);
    // A stored folder that is no HD folder does not fall back to the one in the game folder.
    EXPECT_EQ((DataPaths{{}, t / "game", false, {}}).hd_dir(g), std::nullopt);
    // The folder accepted above is refused once it is marked, and the valid Plugins/HDPatch still
    // does not step in for it.
    tk::write_file(hd / ".qx-incomplete", "");
    EXPECT_EQ((DataPaths{{}, hd, false, {}}).hd_dir(g), std::nullopt);
}

// An installer of the game: its files, and some that do not belong into the data folder.
iw::Spec game_installer() {
    // The order of the additions is relied on below: tests alter entries[1] as Gfx/0.gfx and
    // records[4] as Snd/0.snd, so a new file belongs at the end.
    iw::Spec s;
    s.compression = iw::Method::Lzma2;
    // The fixed seeds 1, 2 and 3 let the tests make the same bytes again for comparison. A change
    // of seed or size here has to be repeated there.
    iw::add_plain(s, "gfx.lib", tk::TestRng(1).compressible(20000));
    iw::add_plain(s, "Gfx/0.gfx", tk::TestRng(2).bytes(4000));
    iw::add_plain(s, "Setup.exe", tk::bytes_of("not for us"));
    iw::add_plain(s, "Help/index.htm", tk::bytes_of("<html>"));
    iw::add_multipart(s, "Snd/0.snd", tk::TestRng(3).compressible(30000), 2, "en");
    return s;
}

TEST(Unpack, MakesAGameDataFolder) {
    tk::TempDir t;
    tk::write_file(t / "setup.exe", iw::build(game_installer()));
    // Neither new nor data exists, so the unpacking has to create both levels.
    const fs::path target = t / "new" / "data";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    std::atomic<bool> cancel{false};
    auto r = unpack_installer(
        t / "setup.exe", target, [&](std::uint64_t d, std::uint64_t n) { calls.emplace_back(d, n); }, cancel);
    ASSERT_TRUE(r.has_value()) << r.error().full();
    // Three of the five files are game files, and their sizes add up to 20000 + 4000 + 30000 =
    // 54000. Setup.exe and Help/index.htm count neither as files nor as bytes.
    EXPECT_EQ(r->first, 3u);
    EXPECT_EQ(r->second, 54000u);
    EXPECT_TRUE(is_game_dir(target));
    EXPECT_FALSE(fs::exists(target / ".qx-incomplete"));
    EXPECT_FALSE(fs::exists(target / "Setup.exe"));
    EXPECT_FALSE(fs::exists(target / "Help"));
    EXPECT_EQ(tk::read_file(target / "Snd/0.snd"), tk::TestRng(3).compressible(30000));
    // The total is known from the first report on, before any byte is written, and the last report
    // reaches it exactly.
    EXPECT_EQ(calls.front(), std::pair(std::uint64_t{0}, std::uint64_t{54000}));
    EXPECT_EQ(calls.back(), std::pair(std::uint64_t{54000}, std::uint64_t{54000}));

    // A second run into the same folder repairs it and leaves foreign files alone.
    tk::write_file(target / "mine.txt", "keep");
    tk::write_file(target / "gfx.lib", "damaged");
    // A null progress callback is allowed. The file that is already there gets overwritten, not
    // kept because it exists.
    ASSERT_TRUE(unpack_installer(t / "setup.exe", target, nullptr, cancel).has_value());
    EXPECT_EQ(tk::read_file(target / "gfx.lib"), tk::TestRng(1).compressible(20000));
    EXPECT_EQ(tk::read_file(target / "mine.txt"), tk::bytes_of("keep"));
}

TEST(Unpack, RefusesOtherInstallers) {
    // The file list decides, not the product name: with GFX.LIB at the top even "Other Product" is
    // accepted. The name only shows up in the refusal.
    const struct {
        std::string gfx_path;
        bool ok;
    } cases[] = {{"GFX.LIB", true}, {"x/gfx.lib", false}, {"gfx.lib.bak", false}};
    for (const auto& c : cases) {
        tk::TempDir t;
        iw::Spec s;
        s.app_name = "Other Product";
        iw::add_plain(s, c.gfx_path, tk::bytes_of("g"));
        iw::add_plain(s, "Gfx/a", tk::bytes_of("a"));
        tk::write_file(t / "setup.exe", iw::build(s));
        std::atomic<bool> cancel{false};
        auto r = unpack_installer(t / "setup.exe", t / "target", nullptr, cancel);
        EXPECT_EQ(r.has_value(), c.ok) << c.gfx_path;
        if (!c.ok) {
            EXPECT_EQ(r.error().full(),
                      fmt::format("{} (Other Product) is not the installer of Die Sarnek IV",
                                  (t / "setup.exe").string()));
            // The refusal has to come before the target folder is made.
            EXPECT_FALSE(fs::exists(t / "target"));
        }
    }
    tk::TempDir t;
    std::atomic<bool> cancel{false};
    tk::write_file(t / "setup.exe", "no installer at all");
    EXPECT_EQ(unpack_installer(t / "setup.exe", t / "target", nullptr, cancel).error().full(),
              fmt::format("reading the installer {}: no Inno Setup installer (loader table not found)",
                          (t / "setup.exe").string()));
    // The parent of the target is a plain file, so the folder cannot be made. The installer itself
    // is valid here, which brings the run as far as that step.
    tk::write_file(t / "file", "x");
    iw::Spec s = game_installer();
    tk::write_file(t / "setup.exe", iw::build(s));
    auto r = unpack_installer(t / "setup.exe", t / "file" / "sub", nullptr, cancel);
    EXPECT_THAT(r.error().message(), testing::StartsWith("creating "));
}

TEST(Unpack, RefusalsTheHeaderDecidesLeaveTheTargetAlone) {
    // Each change can be seen in the header, before any file data is unpacked. In the overlap
    // case, offset 5 puts Gfx/0.gfx inside the 20000 bytes of gfx.lib.
    const struct {
        std::string name;
        std::function<void(iw::Spec&)> change;
        std::string want;
    } cases[] = {
        {"bzip2", [](iw::Spec& s) { s.compression = iw::Method::Bzip2; },
         "bzip2 compression is not supported"},
        {"encrypted", [](iw::Spec& s) { s.entries[1].extra_flags = 1u << 6; }, "the installer is encrypted"},
        {"several disks", [](iw::Spec& s) { s.entries[0].first_slice = 2; },
         "installers in several parts are not supported"},
        {"overlap", [](iw::Spec& s) { s.entries[1].file_offset = 5; }, "overlapping files in a chunk"},
    };
    for (const auto& c : cases) {
        // Runs once without a target and once with an old one: the first must not be created, the
        // second must not gain a marker or lose a byte.
        for (const bool exists : {false, true}) {
            tk::TempDir t;
            iw::Spec s = game_installer();
            c.change(s);
            tk::write_file(t / "setup.exe", iw::build(s));
            if (exists) tk::write_file(t / "data" / "gfx.lib", "old");
            std::atomic<bool> cancel{false};
            auto r = unpack_installer(t / "setup.exe", t / "data", nullptr, cancel);
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error().full(),
                      fmt::format("reading the installer {}: {}", (t / "setup.exe").string(), c.want))
                << c.name;
            if (!exists) {
                EXPECT_FALSE(fs::exists(t / "data")) << c.name;
                // There is nothing to list, and the directory iterator below would throw on a
                // missing folder.
                continue;
            }
            std::vector<fs::path> left;
            for (const auto& e : fs::recursive_directory_iterator(t / "data"))
                left.push_back(e.path());
            // The full listing is compared, so a marker or an empty new folder would show up as
            // well.
            EXPECT_EQ(left, std::vector<fs::path>{t / "data" / "gfx.lib"}) << c.name;
            EXPECT_EQ(tk::read_file(t / "data" / "gfx.lib"), tk::bytes_of("old")) << c.name;
        }
    }
}

TEST(Unpack, FailuresAndCancelLeaveTheMarker) {
    // An empty want stands for the two cases where the bytes are damaged after the build, since
    // the exact message then depends on where the damage is noticed.
    const struct {
        std::string name;
        std::function<void(iw::Spec&)> change;
        bool cancel;
        std::string want;
    } cases[] = {
        {"corrupt chunk", nullptr, false, ""},
        {"wrong sha1", [](iw::Spec& s) { s.entries[1].sha1 = std::array<std::uint8_t, 20>{1}; }, false,
         "checksum of Gfx/0.gfx does not match"},
        {"wrong md5",
         [](iw::Spec& s) {
             // The 32 characters after the first quote mark are the MD5 as hex digits. Replacing
             // exactly 32 leaves the rest of the text as it was.
             auto& b = s.records[4].before_install;
             b.replace(b.find('\'') + 1, 32, std::string(32, '0'));
         },
         false, "checksum of Snd/0.snd does not match"},
        {"truncated", nullptr, false, ""},
        {"cancel", nullptr, true, "cancelled"},
    };
    for (const auto& c : cases) {
        tk::TempDir t;
        iw::Spec s = game_installer();
        if (c.change) c.change(s);
        // build fills in where each chunk starts in the finished file, which lets the corrupt case
        // hit packed data and not the header.
        iw::Layout layout;
        ByteVec bytes = iw::build(s, &layout);
        if (c.name == "corrupt chunk") bytes[layout.chunk_at[0] + 60] ^= 0xFF;
        if (c.name == "truncated") bytes.resize(bytes.size() - 100);
        tk::write_file(t / "setup.exe", bytes);
        std::atomic<bool> cancel{c.cancel};
        auto r = unpack_installer(t / "setup.exe", t / "data", nullptr, cancel);
        ASSERT_FALSE(r.has_value()) << c.name;
        const std::string exe = fmt::format("reading the installer {}: ", (t / "setup.exe").string());
        // A flipped byte may upset the decompressor or come through as wrong data that the
        // checksum catches, so either message is right.
        if (c.want.empty()) {
            EXPECT_THAT(r.error().full(), testing::AnyOf(testing::StartsWith(exe + "reading "),
                                                         testing::StartsWith(exe + "checksum of ")))
                << c.name;
        } else if (c.cancel) {
            // Cancelling is not a fault of the installer, so the message goes without the "reading
            // the installer" prefix.
            EXPECT_EQ(r.error().full(), c.want) << c.name;
        } else {
            EXPECT_EQ(r.error().full(), exe + c.want) << c.name;
        }
        // The marker is there even when cancel was set before the call, so it is written before
        // the first check of the flag that ends the run.
        EXPECT_TRUE(fs::exists(t / "data" / ".qx-incomplete")) << c.name;
        // What stays is whole: files that were complete and checked, no half-written ones.
        const std::map<std::string, ByteVec> whole = {{"gfx.lib", tk::TestRng(1).compressible(20000)},
                                                      {"Gfx/0.gfx", tk::TestRng(2).bytes(4000)},
                                                      {"Snd/0.snd", tk::TestRng(3).compressible(30000)}};
        for (const auto& e : fs::recursive_directory_iterator(t / "data")) {
            // Folders and the marker may stay behind; every other file has to be one of the three
            // game files with its full content.
            if (!e.is_regular_file() || e.path().filename() == ".qx-incomplete") continue;
            const auto rel = fs::relative(e.path(), t / "data").string();
            ASSERT_TRUE(whole.contains(rel)) << c.name << ": " << rel;
            EXPECT_EQ(tk::read_file(e.path()), whole.at(rel)) << c.name << ": " << rel;
        }
        EXPECT_FALSE(is_game_dir(t / "data")) << c.name;
        // The walk up from Gfx has to refuse the marked folder too, or a user could pick a
        // subfolder of an unfinished one.
        EXPECT_EQ(game_dir_of(t / "data" / "Gfx"), std::nullopt) << c.name;
    }
}

}  // namespace
}  // namespace qx::install
