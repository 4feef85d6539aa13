/*
 * Builds a small installation in a temporary folder, attaches a map's script to a world and checks
 * which text ran. The scripts are mostly one-line `error` calls that name their own source, so the
 * report on stderr shows both the chunk name and the place the text came from. The result of
 * `attach` has two layers: it is an error, or it is a success holding either no script or the
 * script's origin. The remaining tests restore a saved script, read the kind of game from a path
 * and compare the display texts.
 */
#include "qx/script/lib.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/exe_builder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "script_fixture.hpp"

namespace qx::script::test {
namespace {

using ::testing::HasSubstr;

// A script whose only trace is its report at the start: its name and where its text came from.
std::string tell(std::string_view where) {
    // The text sits in single quotes inside the Lua source, so `where` must hold no quote or
    // backslash. `tell("chunk")` gives `error('chunk')`, which is reported as `Map/M1.map#16:1:
    // chunk`.
    return fmt::format("error('{}')", where);
}

std::vector<std::uint8_t> map_with_script(const std::string& script) {
    testkit::MapDesc d(8);
    d.landscape.fill(1, 20);
    d.players.push_back(formats::MapPlayer{0, 2, 2, "P"});
    d.script = script;
    return testkit::write_map(d);
}

// Sets or unsets an environment variable for one scope. Scopes may nest: each one saves what it
// found and puts it back, so the inner one must end first, as it does for locals and members.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The text is copied before the variable changes, because a later setenv or unsetenv may
        // invalidate the pointer getenv returned. A variable that was absent leaves `saved_`
        // empty, so the destructor unsets it again.
        if (const char* old = std::getenv(name)) saved_ = old;
        set(value);
    }
    ~ScopedEnv() { set(saved_); }

  private:
    void set(const std::optional<std::string>& v) {
        if (v) {
            // The last argument makes setenv overwrite an existing value; with 0 the old value
            // would stay. An empty string is set as such and is not the same as unsetting.
            setenv(name_, v->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> saved_;
};

struct AttachTest : ::testing::Test {
    testkit::ScopedMapKey key;
    // Clears the variable for each test, so that a value in the caller's environment cannot switch
    // the scripts off.
    ScopedEnv no_script{"QX_NO_SCRIPT", std::nullopt};
    testkit::TempDir dir;
    sim::World world = small_world();

    // The installation holds the main executable's names, the given loose files, the script files in
    // game.lib (capitals in their folder name), and one file beside it.
    assets::Installation installation(
        const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files, bool with_exe = true,
        const std::vector<std::string>& scripts = {}) {
        testkit::DataFolderBuilder b;
        if (with_exe) b.file("Exe/QX_Main.exe", testkit::exe_from_names(testkit::sample_exe_names()));
        for (const auto& [path, data] : files)
            b.file(path, data);
        for (const std::string& path : scripts) {
            // Replaces the six letters of `script` by `Script`, so a path must begin with them:
            // `script/sub/m1.txt` becomes `Script\sub\m1.txt` once the slashes are turned. The
            // entry's text still tells the path as it was given, which is the form the reports are
            // compared with.
            std::string entry = "Script" + path.substr(6);
            std::replace(entry.begin(), entry.end(), '/', '\\');
            b.entry(testkit::Archive::Game, entry, tell(path));
        }
        b.write(dir / "data");
        // The marker `$..\..\$` would lead from the script folder up to this file. If it were ever
        // run, the report would say `outside`.
        testkit::write_file(dir / "m1.txt", tell("outside"));
        auto inst = assets::Installation::open_with_hd(dir / "data", assets::HdSource::off());
        // An ASSERT macro needs a function returning void, so this helper can only use EXPECT.
        EXPECT_TRUE(inst);
        return std::move(*inst);
    }
};

struct AttachCase {
    const char* name;
    // None unsets the variable, while an empty text sets it to nothing; the table has cases for
    // both.
    std::optional<std::string> no_script;
    std::string map_path;
    GameKind kind;
    std::string chunk;
    std::vector<std::string> script_files;  // each holds a script telling its own path
    // Compared with `debug()`, which writes `Map` for a chunk inside the map and `File("...")` for
    // a script file.
    std::optional<std::string> origin;      // debug form; none: no script
    std::string report;                     // the start's report line
};

TEST_F(AttachTest, FindsTheScriptOfEachKindOfMap) {
    const std::string inline_script = tell("chunk");
    // One `$`, 63 letters and the closing `\$` make 66 bytes, one more than the longest marker.
    // The map is then treated like one without a chunk, and `script/m1.txt` runs.
    const std::string long_marker = "$" + std::string(63, 'a') + "\\$";
    // The chunk usually wins over a file, but a campaign map takes its file first. In the marker
    // case with a zero byte the length 12 is given by hand (6 bytes of marker, the zero, 5 of
    // tail), because a plain literal would end at the zero.
    const std::vector<AttachCase> cases{
        {"switched off", "1", "Map/M1.map", GameKind::Other, inline_script, {}, {}, ""},
        {"0 leaves scripts on",
         "0",
         "Map/M1.map",
         GameKind::Other,
         inline_script,
         {},
         "Map",
         "Map/M1.map#16:1: chunk"},
        {"11 leaves scripts on",
         "11",
         "Map/M1.map",
         GameKind::Other,
         inline_script,
         {},
         "Map",
         "Map/M1.map#16:1: chunk"},
        {"empty leaves scripts on",
         "",
         "Map/M1.map",
         GameKind::Other,
         inline_script,
         {},
         "Map",
         "Map/M1.map#16:1: chunk"},
        {"no chunk, a file",
         {},
         "Map/M1.map",
         GameKind::Other,
         "",
         {"script/m1.txt"},
         "File(\"script/m1.txt\")",
         "script/m1.txt:1: script/m1.txt"},
        {"no chunk, no file", {}, "Map/M1.map", GameKind::Other, "", {}, {}, ""},
        {"a line break is no chunk",
         {},
         "Map/M1.map",
         GameKind::Other,
         "\n",
         {"script/m1.txt"},
         "File(\"script/m1.txt\")",
         "script/m1.txt:1: script/m1.txt"},
        {"a marker names a folder",
         {},
         "Map/M1.map",
         GameKind::Other,
         " \r\n$Sub\\Deep\\$\n  ",
         {"script/sub/deep/m1.txt", "script/m1.txt"},
         "File(\"script/sub/deep/m1.txt\")",
         "script/sub/deep/m1.txt:1: script/sub/deep/m1.txt"},
        {"a marker without backslash",
         {},
         "Map/M1.map",
         GameKind::Other,
         "$Sub$",
         {"script/sub/m1.txt", "script/m1.txt"},
         "File(\"script/m1.txt\")",
         "script/m1.txt:1: script/m1.txt"},
        {"a marker over 65 bytes",
         {},
         "Map/M1.map",
         GameKind::Other,
         long_marker,
         {"script/m1.txt"},
         "File(\"script/m1.txt\")",
         "script/m1.txt:1: script/m1.txt"},
        {"a zero byte ends the text",
         {},
         "Map/M1.map",
         GameKind::Other,
         inline_script + std::string(1, '\0') + "x y",
         {},
         "Map",
         "Map/M1.map#16:1: chunk"},
        {"a zero byte ends a marker",
         {},
         "Map/M1.map",
         GameKind::Other,
         std::string("$Sub\\$\0tail$", 12),
         {"script/sub/m1.txt"},
         "File(\"script/sub/m1.txt\")",
         "script/sub/m1.txt:1: script/sub/m1.txt"},
        {"an inline script of another map ignores files",
         {},
         "Map/M1.map",
         GameKind::Other,
         inline_script,
         {"script/m1.txt"},
         "Map",
         "Map/M1.map#16:1: chunk"},
        {"a campaign's file comes first",
         {},
         "Map\\Campaign\\M1.MAP",
         GameKind::Campaign,
         inline_script,
         {"script/m1.txt"},
         "File(\"script/m1.txt\")",
         "script/m1.txt:1: script/m1.txt"},
        {"a campaign without file runs its chunk",
         {},
         "Map\\Campaign\\M1.MAP",
         GameKind::Campaign,
         inline_script,
         {},
         "Map",
         "Map\\Campaign\\M1.MAP#16:1: chunk"},
        {"an edm map",
         {},
         "Map/M1.EDM",
         GameKind::Tutorial,
         "",
         {"script/m1.txt"},
         "File(\"script/m1.txt\")",
         "script/m1.txt:1: script/m1.txt"},
        {"another extension never looks for a file",
         {},
         "Map/M1.dat",
         GameKind::Other,
         "",
         {"script/m1.txt"},
         {},
         ""},
        {"another extension in a tutorial runs the chunk",
         {},
         "Map/M1.dat",
         GameKind::Tutorial,
         inline_script,
         {"script/m1.txt"},
         "Map",
         "Map/M1.dat#16:1: chunk"},
        {"a marker cannot leave the installation",
         {},
         "Map/M1.map",
         GameKind::Other,
         "$..\\..\\$",
         {},
         {},
         ""},
    };
    for (const AttachCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Overrides the fixture's unset variable for this case and puts that state back at the end
        // of the pass.
        ScopedEnv env("QX_NO_SCRIPT", c.no_script);
        // The campaign cases hand `attach` a path with backslashes, while the folder builder gets
        // slashes. Both of those cases use the same map, so its disk name is fixed here.
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files{
            {c.map_path.find('\\') != std::string::npos ? "Map/Campaign/M1.MAP" : c.map_path,
             map_with_script(c.chunk)}};
        const assets::Installation inst = installation(files, true, c.script_files);
        // A fresh world for each case, so that a script attached in an earlier one cannot satisfy
        // the checks on `w.script`.
        sim::World w = small_world();
        testing::internal::CaptureStderr();
        auto origin = attach(inst, c.map_path, c.kind, w);
        const std::string err = testing::internal::GetCapturedStderr();
        // A map without a script is a success holding no origin, so this must pass for the
        // switched-off cases too.
        ASSERT_TRUE(origin) << origin.error().to_string();
        if (!c.origin) {
            EXPECT_FALSE(*origin);
            EXPECT_FALSE(w.script);
            EXPECT_EQ(err, "");
            continue;
        }
        ASSERT_TRUE(*origin);
        EXPECT_EQ((*origin)->debug(), *c.origin);
        EXPECT_TRUE(w.script);
        EXPECT_THAT(err, HasSubstr(c.report));
        // The error is raised while the chunk loads, yet the script stays in the slot, as the
        // check above shows.
        EXPECT_THAT(err, HasSubstr(": Laden: runtime error: "));
        std::filesystem::remove_all(dir / "data");
    }
}

TEST_F(AttachTest, AChunkThatFailsToLoadStaysAttached) {
    const assets::Installation inst = installation({{"Map/M1.map", map_with_script("this is no Lua")}});
    testing::internal::CaptureStderr();
    // The map is stored as `Map/M1.map` and asked for in small letters. The lookup ignores case,
    // and the report repeats the caller's spelling.
    auto origin = attach(inst, "map/m1.map", GameKind::Other, world);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("Skript map/m1.map#16: Laden: syntax error: map/m1.map#16:1:"));
    ASSERT_TRUE(origin);
    // The first star opens the result, the second the optional origin.
    EXPECT_EQ(**origin, Origin{Origin::Map{}});
    EXPECT_TRUE(world.script);
}

TEST_F(AttachTest, MissingAndBrokenFilesAreErrors) {
    {
        // Three bytes are no map, so the second call gets past the file lookup and fails in the
        // map reader, which the prefix `map: ` shows.
        const assets::Installation inst = installation({{"Map/Bad.map", testkit::bytes_of("abc")}});
        auto missing = attach(inst, "map/none.map", GameKind::Other, world);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().to_string(), "assets: file not found: map/none.map");
        auto bad = attach(inst, "map/bad.map", GameKind::Other, world);
        ASSERT_FALSE(bad);
        EXPECT_THAT(bad.error().to_string(), testing::StartsWith("map: "));
    }
    // The first installation wrote the executable into this folder. Left in place, it would be
    // found by the second one, which is meant to lack it.
    std::filesystem::remove_all(dir / "data");
    const assets::Installation no_exe = installation({{"Map/M1.map", map_with_script(tell("x"))}}, false);
    // The map and its chunk are good here, so the failure comes from the names that are read from
    // the executable.
    auto no_names = attach(no_exe, "map/m1.map", GameKind::Other, world);
    ASSERT_FALSE(no_names);
    EXPECT_THAT(no_names.error().to_string(), testing::StartsWith("assets: "));
    // The three failed calls shared this world, and none of them left a script in it.
    EXPECT_FALSE(world.script);
}

TEST_F(AttachTest, RestorePutsTheSavedScriptIntoTheSlot) {
    const assets::Installation inst = installation({});
    sim::script::SavedScript saved;
    saved.name = "script/m1.txt";
    saved.source = bytes("function register_functions() reg_func(tostring); request_event(tostring, 3) end");
    saved.events.assign(23, {});
    // List 3 holds function number 0, which is `tostring`, the first one the source registers.
    // With a handler in that list `victory_check` answers true.
    saved.events[3] = {0};
    ASSERT_TRUE(restore(inst, saved, world));
    ASSERT_TRUE(world.script);
    EXPECT_TRUE(world.script->victory_check(world));
    const auto again = world.script->saved();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name, saved.name);
    EXPECT_EQ(again->source, saved.source);
}

TEST(GameKindTest, OfPath) {
    EXPECT_EQ(GameKind::of_path("C:\\Game\\MAP\\Campaign\\m1.map"), GameKind::Campaign);
    EXPECT_EQ(GameKind::of_path("map/tutorial/t1.map"), GameKind::Tutorial);
    // With two matching folders in one path the last one decides.
    EXPECT_EQ(GameKind::of_path("x/map/campaign/map/tutorial/a.map"), GameKind::Tutorial);
    // The folder name must match whole, so `campaigns` does not count, and the next line shows
    // that it must also follow `map`.
    EXPECT_EQ(GameKind::of_path("map/campaigns/a.map"), GameKind::Other);
    EXPECT_EQ(GameKind::of_path("campaign/a.map"), GameKind::Other);
}

TEST(ScriptErrorTest, DisplayTexts) {
    // Each kind of error puts its own prefix before the inner text, and formatting with `{}` gives
    // the same form as `to_string`.
    EXPECT_EQ(ScriptError{ScriptError::Lua{LuaError{"not enough memory"}}}.to_string(),
              "Lua: not enough memory");
    EXPECT_EQ(
        fmt::format("{}",
                    ScriptError{ScriptError::Assets{assets::AssetError{assets::AssetError::NotFound{"a"}}}}),
        "assets: file not found: a");
    EXPECT_EQ((Origin{Origin::File{"script/a b.txt"}}.debug()), "File(\"script/a b.txt\")");
}

}  // namespace
}  // namespace qx::script::test
