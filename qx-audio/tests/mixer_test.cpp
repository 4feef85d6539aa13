/*
 * Runs the sample conversion and the real SDL output instead of the recorder. The first tests
 * check the shape, length and limits of converted samples; the smoke tests play on SDL's dummy
 * driver and judge the run mainly by its log lines. The driver variable must be set before the
 * environment is made, and the clock and log variables must outlive the audio that refers to them.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "fixture.hpp"
#include "qx/data/cfg.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/sound_writer.hpp"

namespace qx::audio::test {
namespace {

using namespace std::chrono_literals;

// Mono must come out equal on both sides. 22050 samples at 22050 Hz are 1 s, or about 48000 output
// frames; the resampler may give some more or fewer, but the duration must be exact.
TEST(ToOutput, ConvertsToStereoAtTheOutputRate) {
    std::vector<float> mono(22050);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
    const auto out = to_output(mono, 1, 22050);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->duration, 1s);
    const std::size_t frames = out->samples.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames), 48000.0, 100.0);
    float peak = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        EXPECT_EQ(out->samples[2 * f], out->samples[2 * f + 1]);
        peak = std::max(peak, std::abs(out->samples[2 * f]));
    }
    EXPECT_NEAR(peak, 0.5f, 0.05f);
}

TEST(ToOutput, RefusesWhatCannotBeConverted) {
    struct Case {
        const char* name;
        std::size_t samples;
        std::uint16_t channels;
        std::uint32_t rate;
        bool converts;
    };
    // Samples are counted over all channels: 90 for nine channels are 10 whole frames, so the
    // channel count is what fails there. 12001 samples at 100 Hz last 120.01 s.
    const Case cases[] = {
        {"no channels", 100, 0, 22050, false},
        {"rate 0", 100, 1, 0, false},
        {"nine channels", 90, 9, 22050, false},
        {"eight channels", 80, 8, 22050, true},
        {"a rate SDL refuses", 100, 1, 2'000'000'000, false},
        {"longer than the limit", 12001, 1, 100, false},
        {"empty", 0, 2, 44100, true},
        {"a partial last frame is dropped", 5, 2, 44100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> samples(c.samples, 0.25f);
        EXPECT_EQ(to_output(samples, c.channels, c.rate).has_value(), c.converts);
    }
    // 5 stereo samples hold 2 whole frames, and 2 / 40000 s is 50 us.
    EXPECT_EQ(to_output(std::vector<float>(5, 0.1f), 2, 40000)->duration, 50us);
}

// (16384 + 8192 - 8192) / 3 / 32768 = 1/6. The sound is already at the output rate, so no
// resampling blurs the values; 480 frames are 10 ms and 960 stereo samples.
TEST(EffectSamples, MixesToTheMeanOfTheChannels) {
    formats::snd::Sound sound{.samples = {}, .rate = OUTPUT_RATE, .channels = 3};
    for (int f = 0; f < 480; ++f)
        sound.samples.insert(sound.samples.end(), {16384, 8192, -8192});
    const auto out = effect_samples(sound);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->samples.size(), 960u);
    EXPECT_EQ(out->duration, 10ms);
    for (const float v : out->samples)
        ASSERT_NEAR(v, 1.0f / 6.0f, 1e-6);
    EXPECT_FALSE(effect_samples(formats::snd::Sound{.samples = {1, 2}, .rate = 0, .channels = 1}));
    EXPECT_FALSE(effect_samples(formats::snd::Sound{.samples = {1, 2}, .rate = 22050, .channels = 0}));
}

// The real output on SDL's dummy driver: everything plays without an error line, a removal event of the
// output reopens it, and nothing leaks.
TEST(MixerSmoke, EverythingPlaysOnTheDummyDriver) {
    // Must come before SDL audio starts, as SDL reads the variable then.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testkit::TempDir dir;
    {
        write_test_folder(dir.path(), {});
        std::vector<std::int16_t> tone(22050);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<std::int16_t>(6000.0 * std::sin(static_cast<double>(i) * 0.07));
        // A real tone is needed here, since the .mp3 files of the test folder hold plain text.
        testkit::write_file(dir / "Snd/music/track.wav", testkit::wav_pcm16(tone, 1, 22050));
        testkit::write_file(dir / "Snd/voice.wav", testkit::wav_pcm16(tone, 1, 22050));
    }
    auto inst = assets::Installation::open_with_hd(dir.path(), assets::HdSource::off());
    ASSERT_TRUE(inst) << inst.error().to_string();
    data::GameData data;
    data.soundtracks = data::cfg::parse("[ROMANSOUNDTRACKS_RUDIDI]\nT1 = snd\\music\\track.wav\n");

    Instant now{};
    std::vector<std::string> log;
    Environment env = Environment::system();
    env.clock = [&] { return now; };
    env.log = [&](std::string_view line) { log.emplace_back(line); };
    {
        auto audio = Audio::new_(*inst, data, test_names(), std::move(env));
        ASSERT_TRUE(audio) << audio.error().to_string();
        ASSERT_TRUE(audio->has_output()) << (log.empty() ? "" : log[0]);
        EXPECT_EQ(audio->device_id(), "System audio output device");

        for (int i = 0; i < 30; ++i)
            audio->play(static_cast<std::uint16_t>(i % SOUND_COUNT), 1, static_cast<float>(i % 3) - 1);
        audio->play_named("SOUND_HORN");
        audio->ambient(0.5f, 0.5f, 0.5f);
        // The first `ambient` call starts the timers; 10 s later sounds can be due.
        now += 10s;
        audio->ambient(0.5f, 0.5f, 0.5f);
        audio->start_music(0);
        // `start_music` just builds the list; the update creates the player and queues the track.
        audio->update(*inst);
        audio->play_voice(*inst, "snd/voice.wav");
        audio->play_clip(2, 22050, std::vector<float>(4410, 0.1f));

        // A capture device's removal is not ours.
        SDL_Event event{};
        event.type = SDL_AUDIODEVICEREMOVED;
        event.adevice.iscapture = 1;
        SDL_PushEvent(&event);
        now += 1s;
        audio->update(*inst);
        // A reopening would have logged a line.
        EXPECT_TRUE(log.empty());

        // The same event for a playback device must reach the audio as a lost output: the next
        // check, due after 1 s, reopens it and logs that once, since an output was open before.
        event.adevice.iscapture = 0;
        SDL_PushEvent(&event);
        now += 1s;
        audio->update(*inst);
        EXPECT_TRUE(audio->has_output());
        EXPECT_EQ(log, std::vector<std::string>{"Ton: neues Ausgabegerät"});

        // New sounds must play on the reopened output too; the old players went with the old
        // output.
        audio->play(HORN, 1, 0.5f);
        audio->play_voice(*inst, "snd/voice.wav");
        audio->stop_voice();
        audio->stop_clip();
        // The Fight mood has no tracks here, so the list falls back to Rudidi.
        audio->set_music_mode(MusicMode::Fight);
        audio->update(*inst);
        audio->drop_output();
        EXPECT_FALSE(audio->has_output());
    }
    EXPECT_EQ(log.size(), 1u);
    // SDL's event queue is global: pushed events left in it could reach the next test.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// Voices and music from the data folder that do not read as WAVE files end with a line naming the file and
// never reach SDL's WAVE loader; short files that SDL refuses leave no stream behind (the leak check).
TEST(MixerSmoke, DamagedVoiceAndMusicFilesEndWithALineAndPlayNothing) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testkit::TempDir dir;
    {
        write_test_folder(dir.path(), {});
        // 207 bytes of IMA ADPCM whose data chunk claims far more than the file holds.
        std::vector<std::uint8_t> body(160, 0x11);
        const auto huge =
            testkit::WavWriter().fmt(0x11, 1, 22050, 36, 4).chunk("data", body, 0xD7D7D7D7).finish();
        testkit::write_file(dir / "Snd/huge.wav", huge);
        // A RIFF header cut off before its form type; the next file has no RIFF mark at all.
        testkit::write_file(dir / "Snd/cut.wav", std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 4, 0, 0, 0});
        testkit::write_file(dir / "Snd/tiny.wav", std::vector<std::uint8_t>{1, 2, 3, 4, 5});
        // The same damaged file serves as music, so `queue` is tested as well as `play_voice`.
        testkit::write_file(dir / "Snd/music/track.wav", huge);
    }
    auto inst = assets::Installation::open_with_hd(dir.path(), assets::HdSource::off());
    ASSERT_TRUE(inst) << inst.error().to_string();
    data::GameData data;
    data.soundtracks = data::cfg::parse("[ROMANSOUNDTRACKS_RUDIDI]\nT1 = snd\\music\\track.wav\n");
    std::vector<std::string> log;
    Environment env = Environment::system();
    env.log = [&](std::string_view line) { log.emplace_back(line); };
    {
        auto audio = Audio::new_(*inst, data, test_names(), std::move(env));
        ASSERT_TRUE(audio) << audio.error().to_string();
        ASSERT_TRUE(audio->has_output());
        for (const char* voice : {"snd/huge.wav", "snd/cut.wav", "snd/tiny.wav"})
            audio->play_voice(*inst, voice);
        audio->start_music(0);
        // One update tries one track, so the music adds one line.
        audio->update(*inst);
        audio->drop_output();
    }
    // Three voices and one track, with the lines in the order of the calls.
    ASSERT_EQ(log.size(), 4u) << fmt::format("{}", fmt::join(log, "\n"));
    EXPECT_TRUE(log[0].starts_with("Sprache snd/huge.wav: ")) << log[0];
    EXPECT_TRUE(log[1].starts_with("Sprache snd/cut.wav: ")) << log[1];
    EXPECT_TRUE(log[2].starts_with("Sprache snd/tiny.wav: ")) << log[2];
    // Either spelling of the path passes, so the test does not depend on how slashes are
    // normalized.
    EXPECT_TRUE(log[3].starts_with("Musik snd\\music\\track.wav: ") ||
                log[3].starts_with("Musik snd/music/track.wav: "))
        << log[3];
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

}  // namespace
}  // namespace qx::audio::test
