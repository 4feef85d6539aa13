/*
 * Checks single voices and clips: a new one replaces the old one of its kind, and failures or
 * disabled effects still stop what was playing. Tests call the audio directly and look at the
 * recorded entries, where a growing list means that something started and the playing flag tells
 * whether it still runs. Closing the output drops both kinds for good, unlike the music, which
 * resumes.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "fixture.hpp"

namespace qx::audio::test {
namespace {

using namespace std::chrono_literals;

TEST(Voice, ASecondVoiceCutsTheFirstAndTakesTheVolumeAtItsStart) {
    Rig rig;
    rig.audio().play_voice(rig.inst(), "snd/music/menu1.mp3");
    rig.audio().apply(Settings{.sfx_volume = 0.5f});
    // The path differs in case from the file's name and must still be found.
    rig.audio().play_voice(rig.inst(), "SND/MUSIC/MENU2.MP3");
    ASSERT_EQ(rig.rec().voices.size(), 2u);
    EXPECT_FALSE(rig.rec().voices[0].playing);
    // Voices use the effects volume, 0.8 by default, and not voice_volume, which is 0.75.
    EXPECT_FLOAT_EQ(rig.rec().voices[0].volume, 0.8f);
    EXPECT_TRUE(rig.rec().voices[1].playing);
    EXPECT_EQ(rig.rec().voices[1].content, "menu2");
    EXPECT_FLOAT_EQ(rig.rec().voices[1].volume, 0.5f);
    rig.audio().stop_voice();
    EXPECT_FALSE(rig.rec().voices[1].playing);
    // Stopping again with no voice left must do nothing and log nothing.
    rig.audio().stop_voice();
    EXPECT_TRUE(rig.log().empty());
}

TEST(Voice, WithEffectsOffTheOldVoiceStillStops) {
    Rig rig;
    rig.audio().play_voice(rig.inst(), "snd/music/menu1.mp3");
    rig.audio().apply(Settings{.sfx = false});
    rig.audio().play_voice(rig.inst(), "snd/music/menu2.mp3");
    // The second voice was not started, yet the first one is silent.
    ASSERT_EQ(rig.rec().voices.size(), 1u);
    EXPECT_FALSE(rig.rec().voices[0].playing);
}

TEST(Voice, FailuresAreReportedAndStopTheOldVoice) {
    Rig rig;
    rig.audio().play_voice(rig.inst(), "snd/music/menu1.mp3");
    // This file can be read but not decoded, while the next one cannot be read at all. Both end as
    // a log line with the path and the reason.
    rig.audio().play_voice(rig.inst(), "snd/music/broken.mp3");
    rig.audio().play_voice(rig.inst(), "snd/nothing.wav");
    EXPECT_FALSE(rig.rec().voices[0].playing);
    // Neither failure added an entry; the one left is the voice that was stopped.
    EXPECT_EQ(rig.rec().voices.size(), 1u);
    EXPECT_EQ(rig.log(),
              (std::vector<std::string>{
                  "Sprache snd/music/broken.mp3: not a sound file",
                  fmt::format("Sprache snd/nothing.wav: {}", rig.inst().read("snd/nothing.wav").error()),
              }));
}

TEST(Clip, RateOrChannelsZeroPlayNothingAndStopThePreviousClip) {
    // Covers zero channels, a zero rate and both together.
    for (const auto& [channels, rate] : {std::pair<std::uint16_t, std::uint32_t>{0, 22050}, {1, 0}, {0, 0}}) {
        SCOPED_TRACE(testing::Message() << channels << " " << rate);
        Rig rig;
        // A valid clip of 2205 / 22050 = 0.1 s has to be playing first, or the stop could not be
        // seen.
        rig.audio().play_clip(1, 22050, std::vector<float>(2205, 0.25f));
        ASSERT_EQ(rig.rec().clips.size(), 1u);
        rig.audio().play_clip(channels, rate, std::vector<float>(100, 0.5f));
        EXPECT_EQ(rig.rec().clips.size(), 1u);
        EXPECT_FALSE(rig.rec().clips[0].playing);
    }
}

TEST(Clip, ANewClipReplacesTheOldAndStopsOnRequest) {
    Rig rig;
    rig.audio().play_clip(2, 44100, std::vector<float>(882, 0.1f));
    rig.audio().play_clip(1, 11025, std::vector<float>(110, 0.1f));
    ASSERT_EQ(rig.rec().clips.size(), 2u);
    EXPECT_FALSE(rig.rec().clips[0].playing);
    EXPECT_TRUE(rig.rec().clips[1].playing);
    // Clips take the effects volume too.
    EXPECT_FLOAT_EQ(rig.rec().clips[1].volume, 0.8f);
    rig.audio().stop_clip();
    EXPECT_FALSE(rig.rec().clips[1].playing);
    // A channel count the converter cannot take plays nothing either.
    rig.audio().play_clip(9, 11025, std::vector<float>(90, 0.1f));
    EXPECT_EQ(rig.rec().clips.size(), 2u);
}

TEST(VoiceAndClip, DroppedPlayersAreNotRestoredOnReopen) {
    Rig rig;
    rig.audio().play_voice(rig.inst(), "snd/music/menu1.mp3");
    rig.audio().play_clip(1, 22050, std::vector<float>(2205, 0.25f));
    // The device is unchanged, so the next check closes the output and opens it again at once.
    rig.rec().lost->store(true);
    rig.tick();
    ASSERT_TRUE(rig.audio().has_output());
    ASSERT_EQ(rig.rec().opens, 2u);
    // Still one entry in each list: the new output was not given the old voice or clip again.
    EXPECT_EQ(rig.rec().voices.size(), 1u);
    EXPECT_EQ(rig.rec().clips.size(), 1u);
    EXPECT_FALSE(rig.rec().voices[0].playing);
    EXPECT_FALSE(rig.rec().clips[0].playing);
}

TEST(VoiceAndClip, NothingPlaysWithoutAnOutput) {
    Rig rig(RigSetup{.device = std::nullopt});
    rig.audio().play_voice(rig.inst(), "snd/music/menu1.mp3");
    rig.audio().play_clip(1, 22050, std::vector<float>(2205, 0.25f));
    EXPECT_TRUE(rig.rec().voices.empty());
    EXPECT_TRUE(rig.rec().clips.empty());
    // The only line is the one about the missing device at the start; the voice that could not
    // play is not reported.
    EXPECT_EQ(rig.log().size(), 1u);
}

}  // namespace
}  // namespace qx::audio::test
