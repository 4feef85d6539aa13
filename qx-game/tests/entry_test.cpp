/*
 * Checks the start of the program, from its arguments to the mode that runs. Free functions are
 * tested first: error layout, unpack progress, map choice, and the search for the data folder.
 * EntrySuite then calls run with an Env whose modes record their arguments instead of opening
 * windows, over a synthetic game written once for the suite. The Program tests start the built
 * executable as a child process, with its environment set by guards, and look at exit status,
 * output and pictures. A recorded mode stays set until the test resets it, so tests with several
 * runs depend on the order of their checks.
 */
#include "qx/game/entry.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <spng.h>

#include "png_probe.hpp"
#include "qx/assets/catalog.hpp"
#include "qx/game/platform/modifiers.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/gui_writer.hpp"
#include "qx/testkit/hud_gui.hpp"
#include "qx/testkit/inno_writer.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"

// POSIX leaves this declaration to the program. spawn hands the variable to the child, which is
// how changes made by the guards reach it.
extern char** environ;

namespace qx::game::entry {
namespace {

namespace tk = qx::testkit;
namespace iw = qx::testkit::inno;
namespace fs = std::filesystem;

// A log that keeps its lines without their line ends.
Log collect(std::vector<std::string>& lines) {
    // The returned log refers to the vector, which must therefore outlive it. One line end is
    // removed per call, so an empty line logged on purpose would still show as an empty string.
    return [&lines](std::string_view l) {
        if (l.ends_with('\n')) l.remove_suffix(1);
        lines.emplace_back(l);
    };
}

// Builds the error from the inside out: the last text is the root cause, and the ones before it
// are wrapped around it, so {"a", "b", "c"} reports a first. The list must hold at least one text,
// as back() needs one.
Error chain(std::vector<std::string> texts) {
    Error e = Error::msg(texts.back());
    for (auto it = texts.rbegin() + 1; it != texts.rend(); ++it)
        e = std::move(e).context(*it);
    return e;
}

TEST(ErrorReport, Layouts) {
    struct Case {
        std::vector<std::string> chain;
        std::string report;
    };
    // A single cause is printed without a number, and two or more are counted from 0. Further
    // lines are indented to where the text of their cause starts: four spaces without a number,
    // seven with "0: " in front.
    const Case cases[] = {
        {{"map x not found"}, "Error: map x not found\n"},
        {{"opening /d", "not an installation"}, "Error: opening /d\n\nCaused by:\n    not an installation\n"},
        {{"a", "b", "c"}, "Error: a\n\nCaused by:\n    0: b\n    1: c\n"},
        // Further lines of a cause line up under its text.
        {{"a", "b\nb2", "c"}, "Error: a\n\nCaused by:\n    0: b\n       b2\n    1: c\n"},
        {{"a", "one\ntwo"}, "Error: a\n\nCaused by:\n    one\n    two\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_report(chain(c.chain)), c.report) << c.chain.front();
}

TEST(UnpackProgress, PrintsStepsOfAtLeastTenPoints) {
    struct Case {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        std::vector<std::string> lines;
    };
    // A total of 0 prints nothing, which also avoids a division by zero. Percentages are rounded
    // down and compared with the last one printed: 19 of 200 is 9 % and stays silent, 20 gives 10
    // %, 39 gives 19 % and is one point short, 40 gives 20 %. The printed number is the real one,
    // so a jump from 8 to 23 shows 23 and not 20.
    const Case cases[] = {
        {{{0, 0}, {5, 0}, {100, 0}}, {}},
        {{{8, 100}, {23, 100}}, {"23 %"}},
        {{{0, 200}, {19, 200}, {20, 200}, {39, 200}, {40, 200}, {200, 200}}, {"10 %", "20 %", "100 %"}},
        // Sizes whose product with 100 overflows 64 bits.
        {{{UINT64_MAX / 2, UINT64_MAX}, {UINT64_MAX, UINT64_MAX}}, {"49 %", "100 %"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        UnpackProgress progress(collect(lines));
        for (auto [done, total] : c.calls)
            progress(done, total);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(MapIndex, FirstMultiplayerMapOrTheNamedOne) {
    const std::vector<std::string> maps = {"map/a.map", "map/multiplayer/b.map", "map/multiplayer/c.map",
                                           "map/user/foo.map"};
    // Without a name the first map below map/multiplayer/ is taken, here index 1, and without such
    // a map the first of the list.
    EXPECT_EQ(map_index(maps, std::nullopt), 1u);
    EXPECT_EQ(map_index(std::vector<std::string>{"map/a.map", "map/user/foo.map"}, std::nullopt), 0u);
    // An empty list also gives 0, which is no valid index into it, so a caller that needs a map
    // has to check for an empty list itself.
    EXPECT_EQ(map_index({}, std::nullopt), 0u);
    EXPECT_EQ(map_index(maps, "MAP/User/Foo.map"), 3u);
    EXPECT_EQ(map_index(maps, "map/a.map"), 0u);
    // A name is matched without regard to case, but the error repeats it as it was typed.
    const auto missing = map_index(maps, "MAP/Nope.map");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().full(), "map MAP/Nope.map not found");
}

// Creates the gfx.lib file and the Gfx folder, which is enough for the search to accept a folder.
// The file may be empty, since its contents matter only when the game is opened.
void make_game_dir(const fs::path& dir) {
    tk::write_file(dir / "gfx.lib", "");
    fs::create_directories(dir / "Gfx");
}

TEST(DataFolder, FirstMatchWins) {
    tk::TempDir t;
    const fs::path stored = t / "stored";
    const fs::path work = t / "work";
    make_game_dir(stored);
    make_game_dir(t / "extracted");
    fs::create_directories(work);

    Args with_arg;
    with_arg.data_dir = "given";
    // The sources are filled together and then taken away one by one, so each check shows which
    // source comes next: argument, environment, stored path, extracted folder.
    Sources all{.qx_data = "env", .paths = {stored, {}, false, {}}, .paths_file = {}, .work_dir = work};
    // Neither "given" nor "env" exists. A folder named by the user is returned unchecked, so that
    // a wrong name fails when it is opened instead of being replaced silently by another folder.
    EXPECT_EQ(find_data_folder(with_arg, all), (DataFolder{"given", {}, Origin::Argument}));
    EXPECT_EQ(find_data_folder({}, all), (DataFolder{"env", {}, Origin::Environment}));
    all.qx_data.reset();
    EXPECT_EQ(find_data_folder({}, all), (DataFolder{stored, {}, Origin::DataPaths}));
    // A stored folder that is no longer a game-data folder is passed over.
    all.paths.game = t / "gone";
    EXPECT_EQ(find_data_folder({}, all), (DataFolder{work / "../extracted", {}, Origin::Extracted}));
    // From here "../extracted" points beside the temporary folder and no longer into it, so the
    // last source fails too.
    all.work_dir = t.path();
    EXPECT_EQ(find_data_folder({}, all), std::nullopt);
}

TEST(DataFolder, HdChoiceOfTheStoredFolder) {
    tk::TempDir t;
    const fs::path game = t / "game";
    make_game_dir(game);
    const fs::path hd = t / "hd";
    fs::create_directories(hd / "paks");
    const fs::path inner = game / "Plugins/HDPatch";

    struct Case {
        install::DataPaths paths;
        bool inner_hd;
        assets::HdSource want;
    };
    // The fields are the game folder, the HD folder and the switch that turns HD off. The switch
    // wins even though both HD folders exist in the first case. A stored HD folder is used when it
    // is there, and a missing one falls back to the default choice.
    const Case cases[] = {
        {{game, hd, true, {}}, true, assets::HdSource::off()},
        {{game, {}, false, {}}, false, assets::HdSource::by_default()},
        {{game, {}, false, {}}, true, assets::HdSource::by_default()},
        {{game, hd, false, {}}, false, assets::HdSource::dir(hd)},
        // The same folder written differently: compared by components.
        {{game, t / "x/../hd", false, {}}, false, assets::HdSource::by_default()},
        {{game, t / "missing", false, {}}, true, assets::HdSource::by_default()},
    };
    // The inner patch folder is made or removed for every case, so no case depends on what the one
    // before it left behind.
    for (const Case& c : cases) {
        if (c.inner_hd)
            fs::create_directories(inner / "paks");
        else
            fs::remove_all(inner);
        EXPECT_EQ(hd_choice(c.paths, game), c.want);
    }
}

// The entry over the synthetic game with the modes recorded instead of run.
class EntrySuite : public ::testing::Test {
  protected:
    // Runs once for the whole suite, as building the synthetic game is the costly part. The tests
    // share the result and have to leave it unchanged; one that needs to alter a game folder works
    // on a copy.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<tk::TempDir>();
        tk::DataFolderBuilder folder;
        tk::add_synthetic_game(folder);
        // A second map outside map/multiplayer/ lets the tests tell a map chosen by name from the
        // default one.
        tk::MapDesc user(16);
        user.landscape.fill(1, 20);
        folder.file("Map/User/Foo.map", tk::write_map(user));
        folder.write(dir_->path() / "game");
        // The same game without its maps.
        folder.write(dir_->path() / "bare");
        fs::remove_all(dir_->path() / "bare" / "Map");
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static fs::path game() { return dir_->path() / "game"; }

    // Gives a fresh Env whose logs and modes write into the members of this fixture. The lambdas
    // hold this, so an Env must not be used after its test has ended.
    Env env() {
        Env e;
        e.out = collect(out);
        e.err = collect(err);
        // The data-paths file and the working folder lie in an empty temporary folder, which keeps
        // a game installed on the machine from being found.
        e.sources.work_dir = work.path();
        e.sources.paths_file = work / "DataPaths.json";
        e.modes.window = [this](assets::Installation, std::vector<std::string> maps, std::size_t index,
                                Args args) -> Result<void> {
            // at() throws on an index outside the list, so a bad map choice shows up here instead
            // of reading past the end.
            window = std::pair(maps.at(index), args);
            return {};
        };
        e.modes.shot = [this](const assets::Installation&, const std::string& map, const Args&,
                              const fs::path& path) -> Result<void> {
            shot = std::pair(map, path);
            return {};
        };
        e.modes.front = [this](const assets::Installation&, const std::vector<std::string>&,
                               const Args& args) -> Result<void> {
            // A missing screenshot path is recorded as an empty path, which lets one pair hold
            // both the intro time and the file.
            front = std::pair(args.intro, fs::path(args.shot.value_or("")));
            return {};
        };
        e.modes.setup = [this](const Args& args) -> Result<void> {
            wizard = args;
            return {};
        };
        e.modes.net = [this](const assets::Installation&, std::string_view role,
                             const Args&) -> Result<void> {
            net = std::string(role);
            return {};
        };
        return e;
    }
    Result<void> run_with(std::vector<std::string> args, std::optional<Env> with = {}) {
        // A test that has changed its Env passes it in; otherwise a new one is made. Output is
        // appended to out and err in either case, so lines from earlier runs in the same test
        // remain.
        const Env e = with ? std::move(*with) : env();
        return run(args, e);
    }
    // A success becomes a text as well, so a test that expects a failure compares two strings and
    // does not ask a successful result for its error.
    static std::string failure(const Result<void>& r) {
        return r ? std::string("success") : r.error().full();
    }

    tk::TempDir work;
    tk::TempDir config;
    // Must come after config, whose path it takes. What run stores during a test goes there and
    // not into the user's own configuration folder.
    tk::EnvGuard config_env{"QX_CONFIG_DIR", config.path().string()};
    tk::ScopedMapKey key;
    std::vector<std::string> out, err;
    // An empty optional means that the mode has not run. After one run has filled it, a test must
    // reset it before checking that a later run left it out.
    std::optional<std::pair<std::string, Args>> window;
    std::optional<Args> wizard;
    std::optional<std::pair<std::string, fs::path>> shot;
    std::optional<std::pair<std::optional<float>, fs::path>> front;
    std::optional<std::string> net;

    static inline std::unique_ptr<tk::TempDir> dir_;
};

TEST_F(EntrySuite, VersionOnlyAsTheFirstArgument) {
    // As the first argument, --version ends the run before the rest is parsed, so the stray x does
    // no harm. In second place it reaches the parser, which does not know it.
    ASSERT_TRUE(run_with({"--version", "x"}));
    EXPECT_EQ(out, std::vector<std::string>{"Sarnek IV 0.1.1"});
    out.clear();
    EXPECT_EQ(failure(run_with({"x", "--version"})), "unknown option --version");
    EXPECT_TRUE(out.empty());
}

TEST_F(EntrySuite, MaintenanceErrors) {
    // Without an installer the error is the usage text itself.
    EXPECT_EQ(failure(run_with({"--unpack"})), "--unpack INSTALLER [DIR]");
    {
        // No configuration folder: no default target.
        tk::EnvGuard no_config{"QX_CONFIG_DIR", std::nullopt};
        tk::EnvGuard no_home{"HOME", std::nullopt};
        EXPECT_EQ(failure(run_with({"--unpack", "setup.exe"})), "no target folder");
    }
    // A test program is no application bundle.
    EXPECT_EQ(failure(run_with({"--update"})), "--update APP");
    const auto missing = run_with({"--unpack", (work / "none.exe").string(), (work / "t").string()});
    ASSERT_FALSE(missing);
    // The failed unpack must leave the stored path empty, or the next start would look for the
    // game in a folder that holds none.
    EXPECT_FALSE(install::DataPaths::load().game);
}

TEST_F(EntrySuite, UnpackRecordsTheFolder) {
    iw::Spec s;
    s.compression = iw::Method::Lzma2;
    // The two files add up to 1048576 + 4000 bytes, which the summary shows as 1 MB.
    iw::add_plain(s, "gfx.lib", tk::TestRng(1).compressible(1 << 20));
    iw::add_plain(s, "Gfx/0.gfx", tk::TestRng(2).bytes(4000));
    tk::write_file(work / "setup.exe", iw::build(s));
    const fs::path target = work / "data";
    ASSERT_TRUE(run_with({"--unpack", (work / "setup.exe").string(), target.string(), "ignored"}));
    EXPECT_TRUE(install::is_game_dir(target));
    EXPECT_EQ(install::DataPaths::load().game, target);
    ASSERT_FALSE(out.empty());
    // Progress lines at least 10 points apart, ending at 100, then the summary.
    std::uint64_t last = 0;
    // Leaves out the last line, which is the summary and not a percentage.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        ASSERT_TRUE(out[i].ends_with(" %")) << out[i];
        // stoull stops at the first character that is no digit, so "23 %" gives 23. Because last
        // starts at 0, the first line must already show at least 10.
        const std::uint64_t p = std::stoull(out[i]);
        EXPECT_GE(p, last + 10);
        last = p;
    }
    EXPECT_GE(last, 90u);
    // The time taken differs between runs, so the summary is compared up to it and after it.
    const std::string prefix = fmt::format("2 Dateien, 1 MB nach {} in ", target.string());
    EXPECT_TRUE(out.back().starts_with(prefix) && out.back().ends_with(" s")) << out.back();
}

TEST_F(EntrySuite, HalfUnpackedFolderIsRefusedWhenNamed) {
    // A whole game folder but for the marker: the marker alone decides.
    const fs::path half = work / "half";
    // Works on a copy, as the game folder is shared by the suite and must not get the marker.
    fs::copy(game(), half, fs::copy_options::recursive);
    tk::write_file(half / ".qx-incomplete", "");
    // The chain runs from the outermost message to the root cause, and its last text tells the
    // user the command that repairs this very folder.
    const std::vector<std::string> chain = {
        fmt::format("the game-data folder {} is not complete", half.string()),
        "an unpack into it did not finish: it still holds the marker .qx-incomplete",
        fmt::format("finish it by unpacking again: qx --unpack INSTALLER {}", half.string())};
    const auto by_argument = run_with({half.string()});
    ASSERT_FALSE(by_argument);
    EXPECT_EQ(by_argument.error().chain(), chain);
    // A folder from QX_DATA is as much named by the user as an argument, so it must give the same
    // refusal.
    Env by_env = env();
    by_env.sources.qx_data = half.string();
    const auto from_env = run_with({}, by_env);
    ASSERT_FALSE(from_env);
    EXPECT_EQ(from_env.error().chain(), chain);
    // A few files and the marker, as a killed unpack leaves them: the same refusal, not an opening error.
    const fs::path few = work / "few";
    // There is no Gfx folder here, so opening would fail as well. Getting the refusal shows that
    // the marker is looked for first.
    tk::write_file(few / "gfx.lib", "");
    tk::write_file(few / ".qx-incomplete", "");
    const auto r = run_with({few.string()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), fmt::format("the game-data folder {} is not complete", few.string()));
    EXPECT_FALSE(window);

    // Nothing but the marker is removed, and the same folder now starts.
    fs::remove(half / ".qx-incomplete");
    ASSERT_TRUE(run_with({half.string()}));
    EXPECT_TRUE(window);
}

TEST(RecordedPath, AbsoluteWithDotsAndLinksResolved) {
    tk::TempDir t;
    fs::create_directories(t / "real/Data");
    fs::create_directory_symlink(t / "real", t / "link");
    // The expected path is resolved too, because the temporary folder may itself lie behind a
    // link.
    const fs::path real = fs::canonical(t / "real/Data");
    // The folder x does not exist, yet "x/.." is taken out, and the slash at the end goes as well.
    EXPECT_EQ(recorded_path(t / "real/./x/../Data/"), real);
    EXPECT_EQ(recorded_path(t / "link/Data"), real);
    // ".." after a link goes up from where the link leads.
    fs::create_directories(t / "real/sub");
    fs::create_directory_symlink(t / "real/sub", t / "into");
    // The link leads to real/sub, so its parent is real and the result is real/Data. Dropping
    // "into/.." as mere text would give Data directly below the temporary folder, which does not
    // exist.
    EXPECT_EQ(recorded_path(t / "into/../Data"), real);
    // A folder that does not exist yet: still absolute and without dots.
    EXPECT_EQ(recorded_path(t / "real/new/../new2"), fs::canonical(t / "real") / "new2");
    // A relative path is completed with the current folder. Stored as typed, it would mean another
    // place at a start from elsewhere.
    const fs::path relative = recorded_path("some/rel/../Data");
    EXPECT_TRUE(relative.is_absolute());
    EXPECT_EQ(relative, fs::weakly_canonical(fs::current_path() / "some/Data"));
}

TEST_F(EntrySuite, NoFolderSaysWhereItLookedAndHowToGiveOne) {
    // The wizard comes first; where it cannot be shown the start explains itself.
    ASSERT_TRUE(run_with({}));
    EXPECT_TRUE(wizard);
    Env no_display = env();
    // Stands for a machine without a display. The wizard's own error would not help there, so the
    // report explains the search instead.
    no_display.modes.setup = [](const Args&) -> Result<void> {
        return std::unexpected(Error::msg("setup window: no display"));
    };
    const auto r = run_with({}, no_display);
    ASSERT_FALSE(r);
    const std::string report = error_report(r.error());
    // The report has to name the places that were searched as well as the ways to give a folder,
    // so that a user without a window can go on from the text alone.
    for (const std::string& part :
         {std::string("no game-data folder found"), std::string("the folder argument"),
          std::string("QX_DATA"), (work / "DataPaths.json").string(), std::string("../extracted"),
          std::string("scripts/run.sh DIR"), std::string("QX_DATA=DIR"),
          std::string("--unpack INSTALLER [DIR]"), std::string("QX_MAP_KEY")})
        EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
    EXPECT_FALSE(window);
}

TEST_F(EntrySuite, StartsTheWindowOnTheChosenMap) {
    struct Case {
        std::vector<std::string> args;
        std::string map;
    };
    // The chosen name comes from the list, so it is in lower case however it was typed. The first
    // case has no --map and gets the first multiplayer map.
    const Case cases[] = {
        {{}, "map/multiplayer/synth16.map"},
        {{"--map", "MAP/User/Foo.map"}, "map/user/foo.map"},
        {{"--map", "map/multiplayer/synth64.map"}, "map/multiplayer/synth64.map"},
    };
    for (const Case& c : cases) {
        // Without the reset, the record of the case before would satisfy the check below even if
        // no window had been started.
        window.reset();
        std::vector<std::string> args = c.args;
        args.push_back(game().string());
        // The second run_with belongs to the failure message, which is evaluated only when the
        // assertion fails, so a passing case runs once.
        ASSERT_TRUE(run_with(args)) << failure(run_with(args));
        ASSERT_TRUE(window);
        EXPECT_EQ(window->first, c.map);
        EXPECT_EQ(window->second.data_dir, game().string());
    }
    EXPECT_EQ(failure(run_with({game().string(), "--map", "Map/None.map"})), "map Map/None.map not found");
}

TEST_F(EntrySuite, VersionWarningsGoToStandardError) {
    // A digest the synthetic executable does not have.
    tk::EnvGuard digest{"QX_MAIN_EXE_SHA256", std::string(64, '0')};
    // Opens the same folder directly to get the expected warnings, so their wording is not
    // repeated here.
    auto inst = assets::Installation::open_with_hd(game(), assets::HdSource::by_default());
    ASSERT_TRUE(inst);
    const auto warnings = assets::catalog::version_warnings(*inst);
    // Were the list empty, the comparison with err would pass without having shown anything.
    ASSERT_FALSE(warnings.empty());
    ASSERT_TRUE(run_with({game().string()}));
    EXPECT_EQ(err, warnings);
    EXPECT_TRUE(out.empty());
}

TEST_F(EntrySuite, SetupSwitchRunsTheWizardInsteadOfTheGame) {
    const std::string g = game().string();
    // A usable folder is given as well, so the wizard runs because of the switch and not for lack
    // of data.
    ASSERT_TRUE(run_with({g, "--setup", "--setup-demo", "--size", "700x600"}));
    ASSERT_TRUE(wizard);
    EXPECT_TRUE(wizard->setup_demo);
    EXPECT_EQ(wizard->size, (U32Pair{700, 600}));
    wizard.reset();
    // With --setup the screenshot belongs to the wizard: the path is passed on to it, and the
    // map's shot mode is not started.
    ASSERT_TRUE(run_with({"--setup", "--shot", "x.png"}));
    ASSERT_TRUE(wizard);
    EXPECT_EQ(wizard->shot, "x.png");
    EXPECT_FALSE(window);
    EXPECT_FALSE(shot);

    // The wizard's failure is the program's; without a folder and without --setup the start says where
    // it looked for data instead.
    Env failing = env();
    failing.modes.setup = [](const Args&) -> Result<void> {
        return std::unexpected(Error::msg("setup window: x"));
    };
    // The user asked for the wizard, so its error is passed on as it is. Without --setup it was
    // the program's own idea, and the search report takes its place.
    EXPECT_EQ(failure(run_with({g, "--setup"}, failing)), "setup window: x");
    failing.sources.work_dir = work / "nowhere";
    EXPECT_TRUE(failure(run_with({}, failing)).starts_with("no game-data folder found"))
        << failure(run_with({}, failing));
}

// "Spiel starten" in the wizard starts the program anew: the folder the wizard recorded must win over the
// folder argument the program was started with, every other argument stays.
TEST_F(EntrySuite, TheStartAfterTheWizardFindsTheFolderItRecorded) {
    using Strings = std::vector<std::string>;
    struct Case {
        Strings own;
        Strings again;
    };
    // Folder arguments go, since an argument would win over the recorded folder, and --setup goes,
    // or the wizard would open again. An option keeps the value that follows it: Burg belongs to
    // --load and stays, while a and b are folders and are dropped.
    const Case cases[] = {
        {{"/old/data", "--setup"}, {}},
        {{"--setup", "--map", "map/x.map", "old", "--no-intro"}, {"--map", "map/x.map", "--no-intro"}},
        // An option's value is no folder, whatever it looks like; the last of several folders goes too.
        {{"--load", "Burg", "a", "--size", "700x600", "b"}, {"--load", "Burg", "--size", "700x600"}},
        {{"-psn_0_42", "x", "-"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wizard_restart(c.own), c.again) << ::testing::PrintToString(c.own);

    // Follows the whole way: the reduced arguments are parsed and searched with a recorded folder.
    // Had the old folder stayed, the origin would be Argument.
    Sources sources;
    sources.paths.game = game();
    const auto args = parse_args(wizard_restart(Strings{(work / "old").string(), "--setup"}));
    ASSERT_TRUE(args);
    EXPECT_FALSE(args->setup);
    const auto found = find_data_folder(*args, sources);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->origin, Origin::DataPaths);
    EXPECT_EQ(found->path, game());
}

TEST_F(EntrySuite, EachModeAsksForAMapOnlyWhereItDrawsOne) {
    const std::string g = game().string();
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The folder is a complete game except for its maps, so the run gets past opening it and fails
    // at the choice of a map.
    const Case cases[] = {
        {{(dir_->path() / "bare").string(), "--shot", "a.png"},
         fmt::format("--shot needs a map: the data folder {} has no map/*.map",
                     (dir_->path() / "bare").string())},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(run_with(c.args)), c.error);
    EXPECT_FALSE(window);
    EXPECT_FALSE(shot);
    EXPECT_FALSE(front);
    EXPECT_FALSE(net);

    // `--net` runs the network probe whatever else is asked.
    ASSERT_TRUE(run_with({g, "--net", "host", "--shot", "a.png"}));
    // Both --net and --shot were given, and one mode may run at most.
    EXPECT_EQ(net, "host");
    EXPECT_FALSE(shot);

    // The intro's screenshot needs no map.
    ASSERT_TRUE(run_with({(dir_->path() / "bare").string(), "--shot", "i.png", "--intro", "2.5"}));
    EXPECT_EQ(front, std::pair(std::optional<float>(2.5f), fs::path("i.png")));
    EXPECT_FALSE(shot);
    // The menu's screenshot does not check --map against the list.
    front.reset();
    ASSERT_TRUE(run_with({g, "--shot", "m.png", "--front", "1", "--map", "nowhere"}));
    // No intro time was given, so the first half of the pair is empty.
    EXPECT_EQ(front, std::pair(std::optional<float>(), fs::path("m.png")));
    EXPECT_FALSE(shot);

    ASSERT_TRUE(run_with({g, "--shot", "a.png", "--map", "map/user/foo.map"}));
    EXPECT_EQ(shot, std::pair(std::string("map/user/foo.map"), fs::path("a.png")));
    EXPECT_FALSE(window);

    // A save named with --load opens in the window.
    ASSERT_TRUE(run_with({g, "--load", "Burg"}));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->second.load, std::optional<std::string>("Burg"));
}

TEST_F(EntrySuite, BadFolderFailsOpeningIt) {
    const fs::path bad = work / "nothing";
    const auto r = run_with({bad.string()});
    ASSERT_FALSE(r);
    // Two texts are expected, the folder being opened and the reason below it. The folder does not
    // exist and was accepted by the search because it was named.
    ASSERT_EQ(r.error().chain().size(), 2u);
    EXPECT_EQ(r.error().message(), fmt::format("opening {}", bad.string()));
}

TEST_F(EntrySuite, InterfaceOptionsAreAllTaken) {
    err.clear();
    Env e = env();
    ASSERT_TRUE(run_with({game().string(), "--click", "1,2", "--say", "hi", "--stats", "--save", "s"}, e));
    ASSERT_TRUE(window);
    // Looks for one kind of line only, since other warnings on standard error are no concern of
    // this test.
    EXPECT_TRUE(std::ranges::none_of(err, [](const std::string& l) {
        return l.starts_with("not yet supported");
    })) << "clicks, chat lines and the end statistics are all replayed";
}

TEST_F(EntrySuite, OptionKeyOpensTheWizardUnlessDataOrShotIsGiven) {
    const std::string g = game().string();
    Env held = env();
    // The key state is part of the sources, so a test can hold the key without a keyboard.
    held.sources.modifiers = platform::ALTERNATE_KEY;
    ASSERT_TRUE(run_with({g}, held));
    EXPECT_TRUE(wizard);
    EXPECT_FALSE(window);
    // Cleared so that the check after the next run shows that --shot keeps the wizard away even
    // with the key held.
    wizard.reset();
    EXPECT_TRUE(run_with({g, "--shot", "a.png"}, held));
    EXPECT_FALSE(wizard);
    held.sources.qx_data = g;
    EXPECT_TRUE(run_with({}, held));
    // Linux reports no modifier.
    EXPECT_EQ(platform::modifier_flags(), 0u);
}

// ---- the program itself ----

struct Spawned {
    // Stays -1 when the program could not be started or did not exit by itself, so neither can be
    // taken for a real exit status.
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the program in `cwd` with the environment changed by `env` (a value of none unsets).
Spawned spawn(const std::vector<std::string>& args, const fs::path& cwd,
              const std::vector<std::pair<std::string, std::optional<std::string>>>& env) {
    // The child takes the environment of this process, so the guards have to live until it has
    // been started. They are held by pointer, which lets the vector grow without moving a guard.
    std::vector<std::unique_ptr<tk::EnvGuard>> guards;
    for (const auto& [name, value] : env)
        guards.push_back(std::make_unique<tk::EnvGuard>(name.c_str(), value));
    // Output goes to files and not to pipes, so the child cannot block on a full pipe while this
    // process waits for it to end.
    const fs::path out = cwd / "stdout.txt", err = cwd / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added: the output files are opened before the working
    // folder changes.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const std::string program = tk::beside_this_program(QX_PROGRAM_NAME).string();
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    // Holds pointers into the strings of all, which must not be changed from here until the
    // program has been started.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    // The argument list has to end with a null pointer; its length is not passed on.
    argv.push_back(nullptr);
    pid_t pid = 0;
    Spawned s;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return s;
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit. A child ended by a signal gets -1.
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    s.out = slurp(out);
    s.err = slurp(err);
    return s;
}

TEST(Program, WithoutAFolderEndsWithStatusOneAndTheMessage) {
    tk::TempDir t;
    // Two levels deep, so "../extracted" still lies inside the temporary folder and cannot meet a
    // real one on the machine.
    const fs::path cwd = t / "a" / "b";
    fs::create_directories(cwd);
    const Spawned s = spawn({}, cwd, {{"QX_CONFIG_DIR", (t / "config").string()}, {"QX_DATA", std::nullopt}});
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.err.starts_with("Error: no game-data folder found")) << s.err;
    EXPECT_NE(s.err.find("QX_MAP_KEY"), std::string::npos);
    EXPECT_TRUE(s.out.empty());
}

TEST(Program, ShotOnASyntheticFolder) {
    tk::TempDir t;
    tk::DataFolderBuilder folder;
    const tk::SyntheticGame game = tk::add_synthetic_game(folder);
    folder.write(t / "game");
    const fs::path png = t / "shot.png";
    // The key of the synthetic maps changes hands through QX_MAP_KEY. The two graphics variables
    // make Mesa draw in software without a display, so the test needs neither a screen nor a
    // graphics card.
    const Spawned s =
        spawn({(t / "game").string(), "--shot", png.string(), "--size", "320x200", "--no-fog"}, t.path(),
              {{"QX_CONFIG_DIR", (t / "config").string()},
               {"QX_MAP_KEY", tk::map_key_hex(game.key)},
               {"EGL_PLATFORM", "surfaceless"},
               {"LIBGL_ALWAYS_SOFTWARE", "1"}});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find(fmt::format("{}: ", game.map16)), std::string::npos) << s.out;
    EXPECT_NE(s.out.find(" · Tick 0 · Hash "), std::string::npos) << s.out;
    const auto picture = test::read_png(png);
    // The size checks below read the picture, so a file that is missing or no PNG ends the test
    // here.
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 320u);
    EXPECT_EQ(picture->height, 200u);
    // Without fog the map's ground shows at the centre: neither the clear colour nor black.
    const auto centre = picture->at(160, 100);
    EXPECT_FALSE(test::near(centre, {5, 5, 8, 255}));
    EXPECT_FALSE(test::near(centre, {0, 0, 0, 255}));
}

// A damaged GUI set spoils only the interface: the shot names the file and what is wrong in one line on
// standard error, and the picture of the map is still taken, also when clicks ask for the interface twice.
TEST(Program, ADamagedGuiSetIsNamedOnceAndTheShotIsTakenWithoutIt) {
    const tk::ByteVec whole = tk::gui_set(tk::hud_gui().set);
    // The two faults lie at different depths: half of a set cannot be read at all, while an empty
    // set is read without error and then turns out to hold nothing.
    const std::pair<std::string_view, tk::ByteVec> cases[] = {
        {"invalid data: GUISet size", tk::ByteVec(whole.begin(), whole.begin() + whole.size() / 2)},
        {"holds no screens", tk::gui_set(formats::GuiSet{})},
    };
    for (const auto& [fault, bytes] : cases) {
        tk::TempDir t;
        tk::DataFolderBuilder folder;
        const tk::SyntheticGame game = tk::add_synthetic_game(folder);
        // The sets of the four peoples are all replaced, so the test does not depend on which one
        // the map's player has.
        for (const std::string_view race : {"Romans", "Vikings", "Mayas", "Trojans"})
            folder.entry(tk::Archive::Gfx, fmt::format("menu\\guiset{}.dat", race), bytes);
        folder.write(t / "game");
        const fs::path png = t / "shot.png";
        // Clicks before and after the ticks make the program want the interface more than once,
        // while the message may appear once.
        const Spawned s = spawn({(t / "game").string(), "--shot", png.string(), "--size", "160x100",
                                 "--click", "20,20", "--click-after", "30,30", "--ticks", "2"},
                                t.path(),
                                {{"QX_CONFIG_DIR", (t / "config").string()},
                                 {"QX_MAP_KEY", tk::map_key_hex(game.key)},
                                 {"EGL_PLATFORM", "surfaceless"},
                                 {"LIBGL_ALWAYS_SOFTWARE", "1"}});
        EXPECT_EQ(s.status, 0) << fault << "\n" << s.err;
        EXPECT_TRUE(fs::exists(png)) << fault;
        std::size_t lines = 0;
        // Counts the places where the prefix occurs, starting one byte further after each find so
        // that the same one is not counted again.
        for (std::size_t at = s.err.find("Oberfläche: "); at != std::string::npos;
             at = s.err.find("Oberfläche: ", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << s.err;
        const std::size_t named = s.err.find("Oberfläche: menu/guiset");
        EXPECT_NE(named, std::string::npos) << s.err;
        // The search starts at the named file, so the fault must follow it and cannot come from an
        // earlier message.
        EXPECT_NE(s.err.find(fault, named), std::string::npos) << s.err;
        EXPECT_NE(s.out.find(fmt::format("{}: ", game.map16)), std::string::npos) << s.out;
    }
}

TEST(Program, UnpackedFolderIsFoundFromAnotherWorkingFolder) {
    tk::TempDir t;
    tk::DataFolderBuilder folder;
    const tk::SyntheticGame game = tk::add_synthetic_game(folder);
    folder.write(t / "game");
    // Packs the game folder itself into an installer, so the unpacked copy can be started like the
    // original.
    tk::write_file(t / "setup.exe", iw::build(iw::from_folder(t / "game")));
    fs::create_directories(t / "a");
    fs::create_directories(t / "b");
    const std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"QX_CONFIG_DIR", (t / "config").string()},
        {"QX_DATA", std::nullopt},
        {"QX_MAP_KEY", tk::map_key_hex(game.key)},
        {"EGL_PLATFORM", "surfaceless"},
        {"LIBGL_ALWAYS_SOFTWARE", "1"}};
    // A relative target, typed in one working folder.
    const Spawned unpacked = spawn({"--unpack", "../setup.exe", "rel/./Data"}, t / "a", env);
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    // The target was relative to the child's working folder a. Both the summary and the stored
    // path must show it resolved, without the "./".
    const fs::path data = fs::canonical(t / "a/rel/Data");
    EXPECT_NE(unpacked.out.find(fmt::format(" nach {} in ", data.string())), std::string::npos)
        << unpacked.out;
    {
        // The child ran with its own configuration folder, so this process has to look there as
        // well while it reads the stored path.
        tk::EnvGuard config{"QX_CONFIG_DIR", (t / "config").string()};
        EXPECT_EQ(install::DataPaths::load().game, data);
    }
    // A start in another one finds it through the data-paths file.
    const fs::path png = t / "shot.png";
    // Gets no folder argument, and QX_DATA is unset, so the path recorded by the unpack is what
    // leads to the game.
    const Spawned shot = spawn({"--shot", png.string(), "--size", "64x48"}, t / "b", env);
    ASSERT_EQ(shot.status, 0) << shot.err;
    EXPECT_NE(shot.out.find(fmt::format("{}: ", game.map16)), std::string::npos) << shot.out;
    EXPECT_TRUE(fs::exists(png));
}

// The wizard alone, drawn offscreen by the software driver, with a configuration folder of its own.
std::vector<std::pair<std::string, std::optional<std::string>>> wizard_env(const tk::TempDir& t) {
    // QX_DATA is unset so that a value in the environment of the test run does not reach the
    // child. The SDL drivers named here need neither a display nor a sound device.
    return {{"QX_CONFIG_DIR", (t / "config").string()},
            {"QX_DATA", std::nullopt},
            {"EGL_PLATFORM", "surfaceless"},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"SDL_VIDEODRIVER", "offscreen"},
            {"SDL_AUDIODRIVER", "dummy"}};
}

TEST(Program, SetupWizardShotShowsItsLookAndQuits) {
    tk::TempDir t;
    const fs::path png = t / "setup.png";
    const Spawned s =
        spawn({"--setup", "--shot", png.string(), "--size", "780x1000"}, t.path(), wizard_env(t));
    ASSERT_EQ(s.status, 0) << s.err;
    const auto picture = test::read_png(png);
    ASSERT_TRUE(picture);
    // The probes go down to row 990, so the size must be right before a pixel is read.
    ASSERT_EQ(picture->width, 780u);
    ASSERT_EQ(picture->height, 1000u);
    struct Probe {
        std::uint32_t x, y;
        std::array<std::uint8_t, 4> rgba;
        const char* what;
    };
    // Each point lies inside one plain area of the wizard, and its text names that area when the
    // colour differs. The places hold for the size 780 by 1000 asked for above, so a change to the
    // layout needs new points.
    const Probe probes[] = {
        {2, 2, {150, 36, 28, 255}, "the header's red at its top"},
        {2, 115, {52, 32, 17, 255}, "the header's strip"},
        {400, 176, {247, 238, 214, 255}, "the first card"},
        {700, 585, {252, 234, 192, 255}, "the HD notice"},
        {390, 900, {234, 220, 186, 255}, "the parchment below the cards"},
        {2, 990, {78, 50, 28, 255}, "the bottom bar"},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(test::near(picture->at(p.x, p.y), p.rgba)) << p.what;
    // The wizard ran with a screenshot: it neither recorded nor restarted anything.
    EXPECT_FALSE(fs::exists(t / "config" / "Config" / "DataPaths.json"));
}

TEST(Program, SetupWizardShotIntoAMissingFolderFails) {
    tk::TempDir t;
    // The folders no and such are not created, so drawing can work but the file cannot be written.
    const fs::path png = t / "no" / "such" / "setup.png";
    const Spawned s =
        spawn({"--setup", "--shot", png.string(), "--size", "320x240"}, t.path(), wizard_env(t));
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.err.starts_with("Error: screenshot failed: ")) << s.err;
    EXPECT_FALSE(fs::exists(png));
}

TEST(Program, VersionEndsWithStatusZero) {
    tk::TempDir t;
    // No variable is changed and no folder is given: the version is printed before any data is
    // looked for.
    const Spawned s = spawn({"--version"}, t.path(), {});
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, "Sarnek IV 0.1.1\n");
}

}  // namespace
}  // namespace qx::game::entry
