/*
 * Tests the setup wizard, whose long work runs on a background thread. A test starts a job with a
 * work function, lets it report or fail, and then checks the message and the paths that the wizard
 * takes over when the job ends. Atomic flags hold a worker at a known point, so the checks do not
 * depend on thread timing. The remaining tests cover progress text, the pause between frames,
 * restart arguments and the settings folder.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "setup_fixture.hpp"

namespace qx::front {
namespace {

using setup::JobKind;
using setup::Message;
using setup::Result;
using test::WizardTest;
using ::testing::HasSubstr;

using Done = setup::Done;

// A work function that reports once and then waits until cancelled.
setup::Work until_cancelled(std::atomic<bool>* started = nullptr) {
    // The flag is set after the report, so whoever sees it can also rely on the progress being
    // there. It is held by pointer and must outlive the worker.
    return [started](const setup::Report& report, const std::atomic<bool>& cancel) -> Result<Done> {
        report("Lade", 1'572'864, 3'145'728);
        if (started) started->store(true);
        while (!cancel.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::unexpected(setup::Error::msg("cancelled"));
    };
}

// A total of 0 means the size is unknown: the bar is animated and the text has no numbers.
// Otherwise a megabyte is 1,048,576 bytes, rounded down before the speed is worked out: 1.5 MB in
// 0.5 s counts as 1 / 0.5 = 2 MB/s.
TEST(SetupProgress, TextAndBarFollowTheReportedTotals) {
    struct Case {
        setup::Progress p;
        double elapsed;
        std::string text;
        float fraction;
        bool animated;
    };
    const std::vector<Case> cases = {
        {{"Lese Installer", 0, 0}, 3.0, "Lese Installer …", 0.0F, true},
        {{"Lade HD-Grafik", 1'572'864, 3'145'728}, 0.5, "Lade HD-Grafik: 1 von 3 MB (2 MB/s)", 0.5F, false},
        // Within the first 100 ms the speed is taken over 0.1 s.
        {{"Entpacke", 10 * 1'048'576ull, 20 * 1'048'576ull},
         0.001,
         "Entpacke: 10 von 20 MB (100 MB/s)",
         0.5F,
         false},
        {{"Entpacke", 1'048'575, 4'194'304}, 2.0, "Entpacke: 0 von 4 MB (0 MB/s)", 0.25F, false},
    };
    for (const Case& c : cases) {
        const setup::ProgressView v = setup::progress_view(c.p, c.elapsed);
        EXPECT_EQ(v.text, c.text);
        // The fraction uses the exact bytes, not the rounded megabytes: 1,048,575 of 4,194,304 is
        // within 1e-6 of 0.25 while the text still says 0 MB.
        EXPECT_NEAR(v.fraction, c.fraction, 1e-6) << c.text;
        EXPECT_EQ(v.animated, c.animated) << c.text;
    }
    EXPECT_EQ(setup::cancel_label(JobKind::HdDownload), "Download abbrechen");
    EXPECT_EQ(setup::cancel_label(JobKind::Installer), "Entpacken abbrechen");
    EXPECT_EQ(setup::cancel_label(JobKind::HdZip), "Entpacken abbrechen");
}

TEST_F(WizardTest, JobReportsProgressAndItsResultIsTakenOnce) {
    setup.message = Message{true, "alt"};
    // The worker captures this by reference, so it has to end before the test returns.
    std::atomic<bool> release{false};
    setup.start(JobKind::HdZip, "Entpacke HD-Grafik",
                [&](const setup::Report& report, const std::atomic<bool>&) -> Result<Done> {
                    report("Entpacke HD-Grafik", 5, 10);
                    // Holds the job open until the checks on the running state are done.
                    while (!release.load())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return setup::done::Hd{"2.0", tmp / "HD"};
                });
    // Starting removes the old message; the job is busy until its worker ends.
    EXPECT_FALSE(setup.message.has_value());
    ASSERT_TRUE(setup.busy());
    EXPECT_FALSE(setup.can_start());
    // Polling a job that is still running must leave it in place.
    setup.poll();
    EXPECT_TRUE(setup.busy());
    // The report comes from another thread and may not have arrived yet; the total stays 0 until
    // it does.
    while (setup.job->snapshot().total == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(setup.job->snapshot(), (setup::Progress{"Entpacke HD-Grafik", 5, 10}));
    release.store(true);
    finish();
    EXPECT_EQ(setup.message, (Message{false, fmt::format("HD-Grafik bereit: {}", (tmp / "HD").string())}));
    EXPECT_EQ(setup.paths.hd, tmp / "HD");
    EXPECT_EQ(setup.paths.hd_version, "2.0");
    // Reads the settings back from disk: a finished job also saves its paths, not just the copy in
    // memory.
    EXPECT_EQ(install::DataPaths::load(), setup.paths);
}

// Cancelling changes the wording, which depends on the job: a download can resume, unpacked files
// stay behind marked as incomplete, and a checked folder is not taken over. Both outcomes carry
// the error flag.
TEST_F(WizardTest, FailuresAndCancellingSayWhatHappened) {
    const std::string unpack_left =
        "Die schon entpackten Dateien bleiben im Zielordner; er ist als unvollständig markiert und wird erst "
        "nach einem vollständigen Entpacken verwendet.";
    struct Case {
        JobKind kind;
        bool cancel;
        std::string text;
    };
    const std::vector<Case> cases = {
        {JobKind::Installer, false, "Fehler: lesen: kaputt"},
        {JobKind::HdDownload, false, "Fehler: lesen: kaputt"},
        {JobKind::HdDownload, true,
         "Abgebrochen (lesen: kaputt). Ein Download wird beim nächsten Versuch fortgesetzt."},
        {JobKind::Installer, true, "Abgebrochen (lesen: kaputt). " + unpack_left},
        {JobKind::HdZip, true, "Abgebrochen (lesen: kaputt). " + unpack_left},
        {JobKind::Check, true, "Abgebrochen (lesen: kaputt). Der Ordner wurde nicht übernommen."},
    };
    for (const Case& c : cases) {
        // Starts each case with empty paths, so that the last check shows this job set none.
        setup.paths = {};
        const bool wait = c.cancel;
        setup.start(c.kind, "x",
                    [wait](const setup::Report&, const std::atomic<bool>& cancel) -> Result<Done> {
                        // In the cancel cases the worker waits for the flag. Otherwise it could
                        // fail before the cancel arrives and the plain error text would appear.
                        while (wait && !cancel.load())
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        // The context goes in front of the message, which gives "lesen: kaputt".
                        return std::unexpected(setup::Error::msg("kaputt").context("lesen"));
                    });
        if (c.cancel) setup.cancel_job();
        finish();
        EXPECT_EQ(setup.message, (Message{true, c.text}));
        EXPECT_EQ(setup.paths, install::DataPaths{});
    }
}

TEST_F(WizardTest, UncancelledFailureAndAbnormalEndAreErrors) {
    setup.start(JobKind::Installer, "x", [](const setup::Report&, const std::atomic<bool>&) -> Result<Done> {
        return std::unexpected(setup::Error::msg("kein Installer").context("setup.exe"));
    });
    finish();
    EXPECT_EQ(setup.message, (Message{true, "Fehler: setup.exe: kein Installer"}));

    setup.start(JobKind::HdZip, "x", [](const setup::Report&, const std::atomic<bool>&) -> Result<Done> {
        // An exception that left the thread function would end the whole program, so it has to be
        // caught on the worker. The message has a fixed text and does not repeat "boom".
        throw std::runtime_error("boom");
    });
    finish();
    EXPECT_EQ(setup.message, (Message{true, "Fehler: Abbruch im Hintergrund"}));
    EXPECT_EQ(setup.paths, install::DataPaths{});
}

TEST_F(WizardTest, ThreadThatCannotStartIsShownNotFatal) {
    setup.spawn = [](std::function<void()>) -> std::thread {
        // The same exception that std::thread throws when the system has no thread to give.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    setup.message = Message{false, "alt"};
    setup.start(JobKind::Installer, "Lese Installer", until_cancelled());
    // The failed start must not leave a job behind, or the wizard would stay busy with nothing to
    // end it.
    EXPECT_FALSE(setup.busy());
    ASSERT_TRUE(setup.message);
    EXPECT_TRUE(setup.message->error);
    // The rest of the text comes from the system and differs between platforms, so just the
    // beginning is given.
    EXPECT_THAT(setup.message->text, HasSubstr("Fehler: Hintergrund-Thread nicht gestartet: "));
}

TEST_F(WizardTest, ClosingCancelsWaitsAndDropsTheResult) {
    std::atomic<bool> started{false};
    setup.start(JobKind::Installer, "x", until_cancelled(&started));
    // Makes sure the worker is in its loop, so that close really has something to cancel.
    while (!started.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // True means that the worker ended within the time allowed. It answers the cancel within about
    // a millisecond, far below 15 seconds.
    EXPECT_TRUE(setup.close(std::chrono::seconds(15)));
    EXPECT_FALSE(setup.busy());
    // The worker's "cancelled" error is dropped too and not shown as a message.
    EXPECT_FALSE(setup.message.has_value());

    // A worker slower than the wait is still joined, not left behind: none outlives the window, and what it
    // finishes is dropped.
    std::atomic<bool> release{false};
    // This worker ignores the cancel flag and ends when released, about 200 ms later.
    setup.start(JobKind::Installer, "x", [&](const setup::Report&, const std::atomic<bool>&) -> Result<Done> {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return setup::done::Game{tmp / "g", {}, true};
    });
    // Taken before close, because afterwards there is no job left to ask.
    const auto finish_of = setup.job->finish;
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release.store(true);
    });
    // False reports that the 20 ms ran out; close still returns only after the join.
    EXPECT_FALSE(setup.close(std::chrono::milliseconds(20)));
    {
        std::lock_guard lock(finish_of->mutex);
        // Had close returned at its time limit, this would still be false, as the release comes
        // much later.
        EXPECT_TRUE(finish_of->finished);
    }
    EXPECT_FALSE(setup.busy());
    // A std::thread destroyed while still joinable ends the program.
    releaser.join();
    EXPECT_FALSE(setup.paths.game.has_value());
}

// An idle wizard draws only when input comes, also with its file dialog open; a running job redraws every
// 100 ms; the frames right after input (a few more while the dialog fades in) and a request for frames
// come at once.
TEST(SetupFrames, IdleWaitsForInputAndAJobForItsProgress) {
    // Below 3 frames after input, or below 12 with the dialog open, the next frame comes at once.
    struct Case {
        int frames;
        bool repaint, busy, dialog;
        // 0 draws at once, a number is the longest wait in milliseconds, and no value waits for
        // input without limit. A running job keeps its 100 ms even when a repaint is asked for.
        std::optional<int> wait;
    };
    const Case cases[] = {
        {0, false, false, false, 0},
        {2, false, true, false, 0},
        {3, false, false, false, std::nullopt},
        {50, false, false, false, std::nullopt},
        {3, true, false, false, 0},
        {3, true, true, false, 100},
        {50, false, true, false, 100},
        {0, false, false, true, 0},
        {11, false, false, true, 0},
        {12, false, false, true, std::nullopt},
        {5000, false, false, true, std::nullopt},
        {50, true, false, true, 0},
        {50, false, true, true, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setup::frame_wait_ms(
                      {.frames = c.frames, .repaint = c.repaint, .busy = c.busy, .dialog = c.dialog}),
                  c.wait)
            << c.frames << " " << c.repaint << " " << c.busy << " " << c.dialog;
}

TEST_F(WizardTest, DemoShowsAProgressThatNeverEnds) {
    auto demo = front::Setup::create({.shot = {}, .size = {}, .demo = true});
    ASSERT_TRUE(demo);
    ASSERT_TRUE(demo->busy());
    EXPECT_TRUE(demo->hd_agreed);
    // Consent is already given here, yet no download can be started while the demo job is shown.
    EXPECT_FALSE(demo->can_fetch_hd());
    const auto view = demo->progress_now();
    ASSERT_TRUE(view);
    // The text is matched up to the bracket, which leaves the speed open.
    EXPECT_THAT(view->text, ::testing::StartsWith("Entpacke Installer: 300 von 711 MB ("));
    EXPECT_NEAR(view->fraction, 300.0 / 711.0, 1e-6);
    demo->cancel_job();
    // Neither cancelling nor polling ends the demo job; closing does, even with a wait of 1 ms.
    demo->poll();
    EXPECT_TRUE(demo->busy());
    EXPECT_TRUE(demo->close(std::chrono::milliseconds(1)));
}

TEST(SetupStart, WithoutAConfigurationFolderTheWizardRefuses) {
    // Either variable would be enough to find a settings folder, so both are removed for this
    // test.
    testkit::EnvGuard config{"QX_CONFIG_DIR", std::nullopt};
    testkit::EnvGuard home{"HOME", std::nullopt};
    auto s = front::Setup::create({});
    ASSERT_FALSE(s);
    EXPECT_THAT(s.error().full(), HasSubstr("neither QX_CONFIG_DIR nor HOME is set"));
}

TEST_F(WizardTest, DefaultTargetsLieInTheConfigurationFolder) {
    EXPECT_EQ(setup.target, tmp / "config" / "Data");
    EXPECT_EQ(setup.hd_target, tmp / "config" / "HDPatch");
    // Without a choice made, leaving the wizard counts as quitting.
    EXPECT_EQ(setup.outcome_value(), setup::Outcome::Quit);
}

// The switch is compared as a whole word, so "--setup-demo" stays, and repeated switches all go.
// macOS may add an argument starting with "-psn_", which is dropped as well. The extra arguments
// are appended unfiltered, so a "--setup" among them survives.
TEST(SetupRestart, DropsOnlyTheSetupSwitchAndSystemArguments) {
    struct Case {
        std::vector<std::string> own;
        std::vector<std::string> extra;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {{"--setup", "-psn_0_12345", "/data"}, {}, {"/data"}},
        {{"--setup-demo", "--setup", "--size", "700", "600"}, {}, {"--setup-demo", "--size", "700", "600"}},
        {{"/data"}, {"--setup"}, {"/data", "--setup"}},
        {{}, {}, {}},
        {{"--setup", "--setup"}, {"x"}, {"x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setup::restart_args(c.own, c.extra), c.want);
}

TEST_F(WizardTest, SaveFailureIsShownAndTheChoiceKept) {
    // The settings folder is a file: nothing can be written below it.
    testkit::write_file(tmp / "config", "no folder");
    // Starts from false, so the check for true below shows that the call itself made the change.
    setup.paths.hd_off = false;
    setup.switch_hd_off();
    // The choice holds for the running wizard although it could not be written to disk.
    EXPECT_TRUE(setup.paths.hd_off);
    ASSERT_TRUE(setup.message);
    EXPECT_TRUE(setup.message->error);
    EXPECT_THAT(setup.message->text, ::testing::StartsWith("Einstellungen nicht gespeichert: "));
}

}  // namespace
}  // namespace qx::front
