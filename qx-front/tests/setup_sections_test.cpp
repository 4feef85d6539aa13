/*
 * Drives the setup wizard as its window would: choose a folder, installer, archive or download,
 * then read the message, the paths and the saved configuration. Some choices are settled at once,
 * while others start a background job whose result counts only after finish() has waited for it
 * and polled. One group of tests covers the game data, the other the HD graphics. Both work in the
 * fixture's temporary folders, with the configuration redirected there too, so a test can read
 * back what the wizard saved.
 */
#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qx/install/inno.hpp"
#include "qx/testkit/http_server.hpp"
#include "qx/testkit/inno_writer.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/zip_writer.hpp"
#include "setup_fixture.hpp"

namespace qx::front {
namespace {

namespace fs = std::filesystem;
using setup::Message;
using test::WizardTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class GameSection : public WizardTest {
  protected:
    // Gets the expected warnings from a probe folder built like the other game folders, joined the
    // way the wizard's message appends them: a newline before each line. This works as long as the
    // warnings do not mention the folder's own path.
    std::string missing_exe_warnings() const {
        auto w = setup::warnings_of(game_folder("probe"));
        EXPECT_TRUE(w);
        EXPECT_EQ(w->size(), 2u);
        std::string text;
        for (const auto& line : *w)
            text += "\n" + line;
        return text;
    }
};

TEST_F(GameSection, ChosenFolderIsCheckedInTheBackgroundThenAccepted) {
    const fs::path game = game_folder("game");
    const std::string warnings = missing_exe_warnings();
    EXPECT_FALSE(setup.can_start());
    EXPECT_EQ(setup.game_status(), (setup::Status{false, "Noch keine Spieldaten eingerichtet."}));
    setup.choose_game_folder(game / "Gfx");  // its parent is the game folder
    ASSERT_TRUE(setup.busy());
    EXPECT_EQ(setup.job->kind, setup::JobKind::Check);
    // The path is set only when finish() polls the job's result, so it is still empty here.
    EXPECT_FALSE(setup.paths.game.has_value());
    finish();
    // The wizard stores the canonical path, so the expected texts are built from that and not from
    // the path handed in.
    const fs::path full = canonical(game);
    EXPECT_EQ(setup.paths.game, full);
    EXPECT_EQ(setup.message, (Message{false, "Spieldaten: " + full.string() + warnings}));
    EXPECT_EQ(setup.game_status(), (setup::Status{true, "Eingerichtet: " + full.string()}));
    EXPECT_TRUE(setup.can_start());
    // Loaded anew from the configuration folder: accepting the game also saves it.
    EXPECT_EQ(install::DataPaths::load().game, full);
    // A running job holds the start back, even with the folder set up.
    setup.pick_hd_zip(tmp / "none.zip", tmp / "HD");
    EXPECT_FALSE(setup.can_start());
    // The archive does not exist, so this job fails; the failure leaves the game folder as it was,
    // and the start is free again.
    finish();
    EXPECT_TRUE(setup.can_start());
    setup.start_game();
    EXPECT_EQ(setup.outcome_value(), setup::Outcome::Start);
}

TEST_F(GameSection, FolderChoiceFindsTheGameOrRefuses) {
    struct Case {
        std::string chosen;
        std::string found;  // empty: refused
    };
    // The chosen folders stand in different places to the game: a and b hold it one level down,
    // c/x/game/Gfx lies inside it, and from c it is two levels down.
    game_folder("a/The Veskers 4 Gold");
    game_folder("b/app");
    game_folder("c/x/game");
    game_folder("d");
    // Apart from this marker d is a full game folder, so the marker alone causes the refusal.
    testkit::write_file(tmp / "d" / install::INCOMPLETE_MARKER, "");
    fs::create_directories(tmp / "e");
    const std::vector<Case> cases = {
        {"a", "a/The Veskers 4 Gold"},
        {"b", "b/app"},
        {"c/x/game/Gfx", "c/x/game"},
        {"c", ""},  // two levels above the game: too far
        {"d", ""},  // an unfinished unpack
        {"e", ""},
    };
    for (const Case& c : cases) {
        // Without this, a refusal could pass on the message left by the case before.
        setup.message.reset();
        setup.choose_game_folder(tmp / c.chosen);
        if (c.found.empty()) {
            // A refusal comes at once and starts no job, so this branch must not call finish(),
            // which fails without one.
            EXPECT_FALSE(setup.busy()) << c.chosen;
            EXPECT_EQ(setup.message,
                      (Message{true, (tmp / c.chosen).string() +
                                         " enthält keine Spieldaten (gfx.lib und Gfx/ fehlen)."}))
                << c.chosen;
            continue;
        }
        finish();
        EXPECT_EQ(setup.paths.game, canonical(tmp / c.found)) << c.chosen;
    }
}

// Maps that cannot be opened for want of the right key are named with the data's other warnings.
TEST_F(GameSection, MapKeyIsListedWithTheWarnings) {
    const fs::path game = game_folder("keyed");
    testkit::MapDesc map(16);
    map.landscape.fill(1, 20);
    testkit::write_file(game / "Map/multiplayer/a.map", testkit::write_map(map));
    // The keys in turn: unset, too short, well formed with 24 digits but wrong, and the right one.
    // An empty line means that no key warning may appear.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt,
         "Kartenschlüssel fehlt: Karten brauchen QX_MAP_KEY oder MapKey in "
         "Config/GameSettings.cfg (24 Hexziffern)"},
        {"12", "Kartenschlüssel ungültig: QX_MAP_KEY braucht 24 Hexziffern"},
        {"000102030405060708090a0b", "Kartenschlüssel falsch: mit QX_MAP_KEY öffnet sich keine Karte"},
        {testkit::map_key_hex(testkit::TEST_MAP_KEY), ""},
    };
    for (const auto& [key, line] : cases) {
        SCOPED_TRACE(key.value_or("(unset)"));
        testkit::ScopedMapKey env(key);
        const auto w = setup::warnings_of(game);
        ASSERT_TRUE(w);
        // The key lines all start with this word and the warnings about the missing Exe files do
        // not, so those two cannot count as a match.
        const bool listed =
            std::ranges::any_of(*w, [](const std::string& l) { return l.starts_with("Karten"); });
        EXPECT_EQ(listed, !line.empty());
        if (!line.empty()) {
            // The key's line comes last, after the warnings about the Exe files.
            EXPECT_EQ(w->back(), line);
        }
    }
}

TEST_F(GameSection, UnreadableDataIsAnErrorAndTheFolderNotTaken) {
    const fs::path bad = tmp / "bad";
    // With gfx.lib and Gfx/ present the folder passes the quick look at its names, so a job is
    // started and the error comes from reading the data.
    testkit::write_file(bad / "gfx.lib", "not an archive");
    fs::create_directories(bad / "Gfx");
    fs::create_directories(bad / "Snd");
    EXPECT_FALSE(setup::warnings_of(bad).has_value());
    // The check reads the cancel flag while it reads the data, not only after it.
    const std::atomic<bool> cancelled{true};
    // The folder is readable and the flag is set before the call, so only the flag can make this
    // fail.
    const auto stopped = setup::warnings_of(game_folder("probe"), cancelled);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().full(), "cancelled");
    setup.choose_game_folder(bad);
    finish();
    ASSERT_TRUE(setup.message);
    EXPECT_TRUE(setup.message->error);
    EXPECT_THAT(setup.message->text, StartsWith("Fehler: " + canonical(bad).string() +
                                                " nicht übernommen: Spieldaten nicht lesbar: "));
    EXPECT_FALSE(setup.paths.game.has_value());
    EXPECT_FALSE(setup.can_start());
    // The rejected folder is not saved either, so a later start would not pick it up.
    EXPECT_FALSE(install::DataPaths::load().game.has_value());
}

TEST_F(GameSection, InstallerIsUnpackedIntoTheTargetAndRecorded) {
    const fs::path source = game_folder("source");
    const std::string warnings = missing_exe_warnings();
    // The installer packs the source folder's files, so the unpacked copy should give the same
    // warnings as the probe.
    testkit::write_file(tmp / "setup_game.exe", testkit::inno::build(testkit::inno::from_folder(source)));
    setup.change_target(tmp / "Spiele");
    // The wizard adds its own folder name to the chosen one, and the dialog opens at the parent
    // again, so that confirming the same place does not nest a second folder.
    EXPECT_EQ(setup.target, tmp / "Spiele" / "Sarnek IV Daten");
    EXPECT_EQ(setup.target_dialog_start(), tmp / "Spiele");
    setup.choose_installer(tmp / "setup_game.exe");
    ASSERT_TRUE(setup.busy());
    EXPECT_EQ(setup.job->kind, setup::JobKind::Installer);
    finish();
    const fs::path full = canonical(setup.target);
    EXPECT_EQ(setup.message, (Message{false, "Spieldaten bereit: " + full.string() + warnings}));
    EXPECT_EQ(setup.paths.game, full);
    EXPECT_TRUE(install::is_game_dir(full));
    EXPECT_TRUE(setup.can_start());

    // The installer of an installed game: that game is taken, nothing unpacked.
    testkit::write_file(source / "setup.exe", "MZ");
    // The file is no real installer, only the two letters MZ. What decides is its place inside a
    // game folder, hence a Check job and no unpacking.
    setup.choose_installer(source / "setup.exe");
    ASSERT_TRUE(setup.busy());
    EXPECT_EQ(setup.job->kind, setup::JobKind::Check);
    finish();
    EXPECT_EQ(setup.paths.game, canonical(source));

    // Not the game's installer: its error, nothing changed.
    testkit::write_file(tmp / "other.exe", "MZ not an installer");
    setup.choose_installer(tmp / "other.exe");
    // finish() needs a job, so this error comes out of one and not from an immediate refusal.
    finish();
    ASSERT_TRUE(setup.message);
    EXPECT_TRUE(setup.message->error);
    EXPECT_THAT(setup.message->text, StartsWith("Fehler: "));
    EXPECT_EQ(setup.paths.game, canonical(source));
    // For the target /x the dialog starts at its parent, the root.
    EXPECT_EQ(front::Setup(setup::Targets{"/x", "/y"}, {}).target_dialog_start(), fs::path("/"));
}

class HdSection : public WizardTest {
  protected:
    // A paks/ folder is enough to count as HD graphics; with complete set to false the marker of
    // an unfinished unpack is added, which rules the folder out.
    fs::path hd_folder(const std::string& rel, bool complete = true) const {
        fs::create_directories(tmp / rel / "paks");
        if (!complete) testkit::write_file(tmp / rel / install::INCOMPLETE_MARKER, "");
        return tmp / rel;
    }
    // Has paks/ at its top level, so the folder it is unpacked into is itself an HD folder.
    static testkit::ByteVec patch_zip() {
        return testkit::ZipWriter().stored("paks/", "").stored("paks/0.pak", std::string(3000, 'p')).finish();
    }
};

TEST_F(HdSection, FolderCandidatesAndSwitchingOff) {
    hd_folder("game/Plugins/HDPatch");
    hd_folder("half", false);
    hd_folder("own");
    EXPECT_EQ(setup.hd_state().kind, front::Setup::HdState::Kind::None);
    EXPECT_EQ(setup.hd_state().text, "Keine HD-Grafik eingerichtet; das Spiel nutzt die Originalgrafik.");

    // The folder does have paks/, but the marker makes it count as lacking HD graphics. The
    // message is there without finish(), since HD folders are checked without a job.
    setup.choose_hd_folder(tmp / "half");
    EXPECT_EQ(setup.message,
              (Message{true, (tmp / "half").string() + " enthält keine HD-Grafik (paks/ fehlt)."}));
    EXPECT_FALSE(setup.paths.hd.has_value());

    // Set by hand so that the choice of a folder further down has a version to clear.
    setup.paths.hd_version = "1.0";
    setup.switch_hd_off();
    EXPECT_EQ(setup.hd_state().text, "HD-Grafik ist ausgeschaltet; das Spiel nutzt die Originalgrafik.");
    EXPECT_FALSE(setup.can_switch_hd_off());

    // The patch is found below the chosen game folder, in Plugins/HDPatch. Choosing it also undoes
    // the switching off and drops the old version, which belonged to other files.
    setup.choose_hd_folder(tmp / "game");
    EXPECT_EQ(setup.paths.hd, tmp / "game/Plugins/HDPatch");
    EXPECT_FALSE(setup.paths.hd_off);
    EXPECT_FALSE(setup.paths.hd_version.has_value());
    EXPECT_TRUE(setup.can_switch_hd_off());
    EXPECT_EQ(setup.message, (Message{false, "HD-Grafik: " + (tmp / "game/Plugins/HDPatch").string()}));
    EXPECT_EQ(install::DataPaths::load(), setup.paths);
    // Without a game folder the configured HD folder is shown as it is.
    EXPECT_EQ(setup.hd_state().text, "Eingerichtet: " + (tmp / "game/Plugins/HDPatch").string());
    // A configured folder is looked at again for the state line: with the marker in it, it counts
    // as none.
    setup.paths.hd = tmp / "half";
    EXPECT_EQ(setup.hd_state().kind, front::Setup::HdState::Kind::None);
}

TEST_F(HdSection, StateLineFollowsTheGameFolder) {
    const fs::path game = game_folder("game");
    hd_folder("game/Plugins/HDPatch");
    hd_folder("own");
    // Only the game folder is set, not paths.hd, so the state must find the patch inside the game.
    setup.paths.game = game;
    setup.paths.hd_version = "2.0.1";
    EXPECT_EQ(setup.hd_state().text,
              "Eingerichtet: " + (game / "Plugins/HDPatch").string() + " (Version 2.0.1)");
    // A folder configured by the user goes before the patch in the game folder, which still
    // exists.
    setup.paths.hd = tmp / "own";
    EXPECT_EQ(setup.hd_state().text, "Eingerichtet: " + (tmp / "own").string() + " (Version 2.0.1)");
    // Switched off wins, although both HD folders are still there.
    setup.paths.hd_off = true;
    EXPECT_EQ(setup.hd_state().kind, front::Setup::HdState::Kind::Off);
}

TEST_F(HdSection, NoticeGatesTheDownloadButtons) {
    EXPECT_FALSE(setup.can_fetch_hd());
    setup.hd_agreed = true;
    EXPECT_TRUE(setup.can_fetch_hd());
    setup.service.site_host = "hd.example";
    EXPECT_THAT(setup.hd_notice_origin(), HasSubstr("von Dritten (hd.example) bereitgestellt."));
    // The build's placeholder host is no host: the notice names none.
    for (const std::string host : {"hd.qx.invalid", ""}) {
        setup.service.site_host = host;
        EXPECT_THAT(setup.hd_notice_origin(), HasSubstr("von Dritten bereitgestellt.")) << host;
    }
    setup.service.site_host = "hd.example";
    EXPECT_THAT(setup.hd_notice_download(), HasSubstr("(etwa 2,2 GB Download, entpackt etwa 4,5 GB)."));
    // The notice stays agreed to, so it is the running job that blocks both buttons.
    setup.pick_hd_zip(tmp / "none.zip", tmp / "HD");
    EXPECT_FALSE(setup.can_fetch_hd());
    EXPECT_FALSE(setup.can_switch_hd_off());
    finish();
    ASSERT_TRUE(setup.message);
    EXPECT_TRUE(setup.message->error);
}

TEST_F(HdSection, DownloadStoresTheVersionAndArchiveClearsIt) {
    const testkit::ByteVec zip = patch_zip();
    // Captured by reference and filled in after the server is up, because the address holds the
    // server's host. It must be set before download_hd sends the first request.
    std::string archive_url;
    testkit::HttpServer server([&](const testkit::HttpRequest& r) {
        if (r.target.starts_with("/patch/url"))
            return testkit::HttpResponse::text(200, "\"" + archive_url + "\"\n");
        if (r.target == "/files/2.0.1/HDPatch-assets.zip") return testkit::serve_ranged(r, zip);
        return testkit::HttpResponse::text(404, "");
    });
    // The version expected below, 2.0.1, appears nowhere else in what the server sends, so it has
    // to be taken from this address.
    archive_url = server.url("/files/2.0.1/HDPatch-assets.zip");
    setup.service.scheme = "http";
    setup.service.api_host = server.host();
    setup.service.site_host = server.host();
    // Set beforehand to show that a finished download switches the HD graphics on again.
    setup.paths.hd_off = true;
    setup.download_hd(tmp / "HDPatch");
    EXPECT_EQ(setup.job->snapshot().stage, "Frage " + server.host());
    EXPECT_EQ(setup::cancel_label(setup.job->kind), "Download abbrechen");
    finish();
    ASSERT_TRUE(setup.message);
    EXPECT_EQ(setup.message, (Message{false, "HD-Grafik bereit: " + canonical(tmp / "HDPatch").string()}));
    EXPECT_EQ(setup.paths.hd_version, "2.0.1");
    EXPECT_FALSE(setup.paths.hd_off);
    EXPECT_TRUE(install::is_hd_dir(*setup.paths.hd));

    testkit::write_file(tmp / "assets.zip", zip);
    setup.pick_hd_zip(tmp / "assets.zip", tmp / "HD2");
    finish();
    // An archive picked by hand brings no version, so the 2.0.1 of the download must not stay
    // beside the new folder.
    EXPECT_EQ(setup.paths.hd, canonical(tmp / "HD2"));
    EXPECT_FALSE(setup.paths.hd_version.has_value());
    EXPECT_EQ(install::DataPaths::load(), setup.paths);
}

}  // namespace
}  // namespace qx::front
