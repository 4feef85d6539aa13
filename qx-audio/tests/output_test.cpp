/*
 * Checks the settings' defaults, the random generator, the creation of the audio and the way it
 * follows the output device. The tests script the device, the open error and the lost flag in the
 * recording, then move the clock with tick so that the next device check sees them. The outcome is
 * read from the counts of opens and closes, the log and has_output. Changes to the script have no
 * effect until a check runs.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "fixture.hpp"
#include "qx/testkit/data_folder.hpp"

namespace qx::audio::test {
namespace {

using namespace std::chrono_literals;

TEST(AudioSettings, DefaultsAndModes) {
    const Settings s;
    EXPECT_TRUE(s.sfx);
    EXPECT_TRUE(s.music);
    EXPECT_FLOAT_EQ(s.sfx_volume, 0.8f);
    EXPECT_FLOAT_EQ(s.music_volume, 0.75f);
    EXPECT_FALSE(s.own_music);
    EXPECT_FALSE(s.voice);
    EXPECT_FLOAT_EQ(s.voice_volume, 0.75f);
    EXPECT_FLOAT_EQ(s.mic_volume, 0.75f);
    // Pins the number behind the enumerator, so reordering the modes fails here.
    EXPECT_EQ(static_cast<int>(MusicMode::Dark), 3);
}

TEST(AudioRandom, XorshiftGoldenAndSeed) {
    std::uint64_t state = 1;
    // Shifts of 13 left, 7 right and 17 left give this value: 1 becomes 8193, then 8257, then
    // 1082269761. The result is also the new state.
    EXPECT_EQ(xorshift64(state), 1082269761u);
    EXPECT_EQ(state, 1082269761u);
    EXPECT_EQ(xorshift64(state), 1152992998833853505u);
    // An odd seed cannot be 0. That matters because a xorshift state of 0 stays 0 forever.
    EXPECT_EQ(wall_clock_seed() & 1, 1u);
    // The bound is 1.6 billion seconds in nanoseconds, so the seed must come from wall-clock time
    // since the epoch and not from a count since start-up.
    EXPECT_GT(wall_clock_seed(), 1'600'000'000ull * 1'000'000'000ull);
}

TEST(AudioNew, FailsWithTheSoundBankContextWhenTheBankIsMissing) {
    testkit::TempDir dir;
    testkit::DataFolderBuilder().write(dir.path());
    auto inst = assets::Installation::open_with_hd(dir.path(), assets::HdSource::off());
    ASSERT_TRUE(inst);
    auto rec = std::make_shared<Recording>();
    auto audio =
        Audio::new_(*inst, test_data(), test_names(),
                    Environment{recorder(rec), [] { return Instant{}; }, SEED, [](std::string_view) {}});
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().context(), "sound bank");
    EXPECT_EQ(audio.error().to_string(), "sound bank: " + audio.error().cause.to_string());
    // The missing bank is found before any output is opened, so a failed creation leaves no device
    // to close.
    EXPECT_EQ(rec->opens, 0u);
}

TEST(AudioNew, OpensTheOutputAndStartsQuiet) {
    Rig rig;
    EXPECT_TRUE(rig.audio().has_output());
    EXPECT_EQ(rig.audio().device_id(), "Lautsprecher");
    EXPECT_EQ(rig.rec().opens, 1u);
    EXPECT_TRUE(rig.log().empty());
    EXPECT_EQ(rig.audio().settings(), Settings{});
    EXPECT_FALSE(rig.audio().menu());
    EXPECT_EQ(rig.audio().mode(), MusicMode::Rudidi);
    EXPECT_TRUE(rig.audio().playlist().empty());
    // The list is empty until some music is started, so an update queues nothing.
    rig.update();
    EXPECT_TRUE(rig.rec().tracks.empty());
}

TEST(DeviceWatch, NoDeviceAtStartPrintsOnceRetriesSilentlyAndOpensQuietly) {
    Rig rig(RigSetup{.device = std::nullopt});
    EXPECT_FALSE(rig.audio().has_output());
    ASSERT_EQ(rig.log().size(), 1u);
    // The text in brackets is the error that the facility returned from open.
    EXPECT_EQ(rig.log()[0], "Ton: kein Ausgabegerät (no output device)");
    for (int i = 0; i < 5; ++i) {
        rig.tick();
    }
    // Five more failed checks add no line; only the failure at the start is reported.
    EXPECT_EQ(rig.log().size(), 1u);
    EXPECT_FALSE(rig.audio().has_output());

    rig.rec().device = Device{"Kopfhörer"};
    rig.tick();
    EXPECT_TRUE(rig.audio().has_output());
    EXPECT_EQ(rig.audio().device_id(), "Kopfhörer");
    // The message about a new device is for replacing an output. Here there was none, so the first
    // successful open is silent.
    EXPECT_EQ(rig.log().size(), 1u);
}

TEST(DeviceWatch, AFailingOpenIsRetriedSilentlyEverySecond) {
    // A device is present here but cannot be opened, which is handled like a missing one: one
    // line, then silent retries.
    Rig rig(RigSetup{.open_error = "busy"});
    ASSERT_EQ(rig.log(), std::vector<std::string>{"Ton: kein Ausgabegerät (busy)"});
    rig.tick();
    EXPECT_FALSE(rig.audio().has_output());
    rig.rec().open_error.reset();
    rig.tick();
    EXPECT_TRUE(rig.audio().has_output());
    EXPECT_EQ(rig.log().size(), 1u);
}

TEST(DeviceWatch, AChangedDefaultDeviceReopensOnceWithAMessage) {
    Rig rig;
    rig.rec().device = Device{"HDMI"};
    rig.tick();
    EXPECT_EQ(rig.log(), std::vector<std::string>{"Ton: neues Ausgabegerät"});
    EXPECT_EQ(rig.audio().device_id(), "HDMI");
    EXPECT_EQ(rig.rec().opens, 2u);
    EXPECT_EQ(rig.rec().closes, 1u);
    // The new device is now the known one, so further checks find no difference and do not reopen.
    for (int i = 0; i < 3; ++i) {
        rig.tick();
    }
    EXPECT_EQ(rig.rec().opens, 2u);
    EXPECT_EQ(rig.log().size(), 1u);
}

TEST(DeviceWatch, ChecksRunOncePerClockSecond) {
    Rig rig;
    rig.rec().device = Device{"HDMI"};
    // One millisecond short of the check. The next tick completes 1000 ms and the changed device
    // is noticed.
    rig.tick(999ms);
    EXPECT_EQ(rig.rec().opens, 1u);
    rig.tick(1ms);
    EXPECT_EQ(rig.rec().opens, 2u);
    // The next check is a second after this one, however often update runs in between.
    rig.rec().device = Device{"USB"};
    for (int i = 0; i < 10; ++i) {
        rig.tick(99ms);
    }
    EXPECT_EQ(rig.rec().opens, 2u);
    // The ten steps made 990 ms since the last check, and these 10 ms complete the second.
    rig.tick(10ms);
    EXPECT_EQ(rig.rec().opens, 3u);
}

// What a raised lost flag does at the next check, by the device the system reports then.
TEST(DeviceWatch, ALostStreamIsReopenedOrClosed) {
    struct Case {
        const char* name;
        std::optional<Device> device_then;
        bool output_after;
        std::size_t opens_after;
        std::vector<std::string> log;
    };
    // A lost stream is reopened even if the device is the same. Without a readable identifier or a
    // device, the output is closed without a message and the count of opens stays at 1.
    const Case cases[] = {
        {"same device", Device{"Lautsprecher"}, true, 2, {"Ton: neues Ausgabegerät"}},
        {"other device", Device{"HDMI"}, true, 2, {"Ton: neues Ausgabegerät"}},
        {"unreadable identifier", Device{std::nullopt}, false, 1, {}},
        {"no device", std::nullopt, false, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.rec().lost->store(true);
        rig.rec().device = c.device_then;
        rig.tick();
        EXPECT_EQ(rig.audio().has_output(), c.output_after);
        EXPECT_EQ(rig.rec().opens, c.opens_after);
        EXPECT_EQ(rig.log(), c.log);
        // The recording holds the flag of the latest open, so after a reopen this reads the flag
        // given to that open.
        EXPECT_FALSE(rig.rec().lost->load());
    }
}

TEST(DeviceWatch, ALostFlagWithoutOutputOpensQuietly) {
    Rig rig(RigSetup{.open_error = "busy"});
    rig.rec().open_error.reset();
    // The failed open at the start has already handed its flag to the recording, so there is one
    // to raise.
    rig.rec().lost->store(true);
    rig.tick();
    EXPECT_TRUE(rig.audio().has_output());
    EXPECT_EQ(rig.log().size(), 1u);  // only the line of the start
}

TEST(DeviceWatch, NoDeviceWithoutTheFlagKeepsTheOutput) {
    Rig rig;
    // Only the flag says that the stream has died. A system that reports no device for a while
    // does not cost a working output.
    rig.rec().device = std::nullopt;
    rig.tick();
    EXPECT_TRUE(rig.audio().has_output());
}

TEST(DropOutput, EmptiesPlayersAndForgetsTheDevice) {
    Rig rig;
    rig.audio().play(HORN, 1, 0);
    rig.audio().drop_output();
    EXPECT_FALSE(rig.audio().has_output());
    EXPECT_EQ(rig.audio().device_id(), std::nullopt);
    EXPECT_EQ(rig.rec().closes, 1u);
    // Nothing plays without an output.
    rig.audio().play(HORN, 1, 0);
    // The one effect is from before the drop; the second call added nothing.
    EXPECT_EQ(rig.rec().effects.size(), 1u);
}

}  // namespace
}  // namespace qx::audio::test
