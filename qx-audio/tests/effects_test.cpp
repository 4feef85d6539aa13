/*
 * Checks how effects are placed, limited, varied and timed, by playing them on a recorder and
 * reading back the left gain, the right gain and the duration. A `Rig` supplies a seeded generator
 * and a clock that moves only when a test advances it, so due times and expiries are exact. The
 * expected numbers rest on the volumes, slots and lengths set up in the fixture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "fixture.hpp"

namespace qx::audio::test {
namespace {

using namespace std::chrono_literals;

// The expected values fit one formula: full gain up to d = 0.5, then (2 - d) / 1.5, so d = 1 gives
// 2/3. Pan is 0.8 times the horizontal distance in half widths: x = 300 gives (300 - 100) / 200 =
// 1 and so 0.8.
TEST(Spatial, GainAndPanByDistanceFromTheViewCentre) {
    struct Case {
        float x, y;
        std::optional<Placement> expected;
    };
    // View centre (100, 50), half size 200 x 100.
    const Case cases[] = {
        {100, 50, Placement{1, 0}},
        {300, 50, Placement{2.0f / 3.0f, 0.8f}},
        {-100, 50, Placement{2.0f / 3.0f, -0.8f}},
        {100, 100, Placement{1, 0}},            // d = 0.5: still full gain
        {100, 200, Placement{1.0f / 3.0f, 0}},  // d = 1.5
        {500, 50, std::nullopt},                // d = 2: silent
        {100, 250, std::nullopt},               // two half-heights away
        {700, 50, std::nullopt},
        {NAN, 50, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const auto got = spatial(c.x, c.y, 100, 50, 200, 100);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_NEAR(got->gain, c.expected->gain, 1e-6);
        EXPECT_NEAR(got->pan, c.expected->pan, 1e-6);
    }
    // A far edge pans no further than fully left or right, and tiny views count as 1 pixel.
    EXPECT_NEAR(spatial(1.5f, 0, 0, 0, 1, 1)->pan, 1.0f, 1e-6);
    // The half size of 0 is taken as 1: 0.5 / 1 * 0.8 = 0.4.
    EXPECT_NEAR(spatial(0.5f, 0, 0, 0, 0, 0)->pan, 0.4f, 1e-6);
}

// The gain is split along a quarter circle, so the squares of both sides add up to the same sum at
// any pan: the centre gives sqrt(0.5) on each side, a full side gives 1 and 0. Sound volume, call
// gain and settings volume multiply, so CLICK in the centre is 0.5 * sqrt(0.5) * sfx.
TEST(PlayEffect, PanLawAndVolumes) {
    struct Case {
        Sound sound;
        float gain, pan;
        float left, right;
    };
    const float sfx = Settings{}.sfx_volume;
    const float half = std::sqrt(0.5f);
    const Case cases[] = {
        {HORN, 1, -1, sfx, 0},  // volume 150 counts as 100
        {HORN, 1, 1, 0, sfx},
        {HORN, 1, 0, half * sfx, half * sfx},
        {HORN, 0.5f, -7, 0.5f * sfx, 0},                      // pan clamped
        {CLICK, 1, 0, half * sfx * 0.5f, half * sfx * 0.5f},  // volume 50
        {MANY, 1, 0, half * sfx, half * sfx},                 // no volume entry: 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sound << " " << c.gain << " " << c.pan);
        Rig rig;
        rig.audio().play(c.sound, c.gain, c.pan);
        ASSERT_EQ(rig.rec().effects.size(), 1u);
        EXPECT_NEAR(rig.rec().effects[0].left, c.left, 1e-6);
        EXPECT_NEAR(rig.rec().effects[0].right, c.right, 1e-6);
    }
}

TEST(PlayEffect, WhatNeverPlays) {
    Rig rig;
    for (const Sound s : {QUIET, SILENT, MISSING, NO_SLOTS})
        rig.audio().play(s, 1, 0);
    rig.audio().play(static_cast<std::uint16_t>(SOUND_COUNT), 1, 0);
    rig.audio().play(HORN, 0, 0);
    rig.audio().play(HORN, -1, 0);
    rig.audio().play(HORN, NAN, 0);
    rig.audio().apply(Settings{.sfx = false});
    rig.audio().play(HORN, 1, 0);
    // `apply` replaces all settings, so `sfx` is back at its default and the volume of 0 alone
    // mutes.
    rig.audio().apply(Settings{.sfx_volume = 0});
    rig.audio().play(HORN, 1, 0);
    EXPECT_TRUE(rig.rec().effects.empty());
}

// SILENT costs one decode, whose failure is remembered; HORN adds one more for its three plays.
TEST(PlayEffect, UnplayableSlotsAreCachedAsNoneAndDecodedOnce) {
    Rig rig;
    rig.audio().play(SILENT, 1, 0);
    EXPECT_EQ(rig.audio().decodes(), 1u);
    rig.audio().play(SILENT, 1, 0);
    rig.audio().play(MISSING, 1, 0);  // not in the bank: nothing to decode
    EXPECT_EQ(rig.audio().decodes(), 1u);
    for (int i = 0; i < 3; ++i)
        rig.audio().play(HORN, 1, 0);
    EXPECT_EQ(rig.audio().decodes(), 2u);
    EXPECT_EQ(rig.rec().effects.size(), 3u);
    EXPECT_EQ(rig.rec().effects[0].duration, 1s);
}

TEST(PlayEffect, LimitsOfAllEffectsAndOfOneSound) {
    Rig rig;
    for (int i = 0; i < 4; ++i)
        rig.audio().play(HORN, 1, 0);
    EXPECT_EQ(rig.rec().effects.size(), 3u) << "a 4th of one sound is dropped";

    // 3 horns and 7 sounds of 3 each make 24. The MANY sounds share one bank slot, so the limit of
    // 3 counts by sound id, not by slot.
    for (std::uint16_t s = MANY; s < MANY + 7; ++s) {
        for (int i = 0; i < 3; ++i)
            rig.audio().play(s, 1, 0);
    }
    ASSERT_EQ(rig.rec().effects.size(), 24u);
    rig.audio().play(MANY + 7, 1, 0);
    EXPECT_EQ(rig.rec().effects.size(), 24u) << "a 25th is dropped even for another sound";

    // Every sound here lasts 1 s: just before their end they still count, at it they do not.
    rig.advance(999ms);
    rig.audio().play(MANY + 7, 1, 0);
    EXPECT_EQ(rig.rec().effects.size(), 24u);
    rig.advance(1ms);
    rig.audio().play(MANY + 7, 1, 0);
    rig.audio().play(HORN, 1, 0);
    EXPECT_EQ(rig.rec().effects.size(), 26u);
}

TEST(PlayEffect, AnEffectTheOutputRefusesDoesNotCount) {
    Rig rig;
    // With a limit of 0 the recorder takes nothing. Had the refused horn been counted, just two of
    // the next three would play.
    rig.rec().effects_limit = 0;
    rig.audio().play(HORN, 1, 0);
    rig.rec().effects_limit = 10;
    for (int i = 0; i < 3; ++i)
        rig.audio().play(HORN, 1, 0);
    EXPECT_EQ(rig.rec().effects.size(), 3u);
}

TEST(PlayEffect, AReopenedOutputStartsWithNoEffectsPlaying) {
    Rig rig;
    for (int i = 0; i < 3; ++i)
        rig.audio().play(HORN, 1, 0);
    rig.rec().lost->store(true);
    // The first check is due 1 s after construction: 999 ms pass without one, the last millisecond
    // brings it.
    rig.tick(1s - 1ms);
    rig.tick(1ms);
    ASSERT_EQ(rig.rec().opens, 2u);
    rig.audio().play(HORN, 1, 0);
    EXPECT_EQ(rig.rec().effects.size(), 4u);
}

// Golden values for `SEED`: another seed, generator or number of draws can change them.
TEST(PlayEffect, VariantsFollowTheSeededGenerator) {
    Rig rig;
    for (int i = 0; i < 3; ++i)
        rig.audio().play(CLICK, 1, 0);
    ASSERT_EQ(rig.rec().effects.size(), 3u);
    std::vector<std::chrono::nanoseconds> got;
    for (const auto& e : rig.rec().effects)
        got.push_back(e.duration);
    // Slots 0, 1, 2 last 0.1, 0.2 and 0.3 s.
    EXPECT_EQ(got, (std::vector<std::chrono::nanoseconds>{300ms, 200ms, 200ms}));
}

TEST(PlayEffect, PlayNamedTakesTheExactName) {
    Rig rig;
    rig.audio().play_named("SOUND_HORN");
    rig.audio().play_named("sound_horn");
    rig.audio().play_named("SOUND_HOR");
    ASSERT_EQ(rig.rec().effects.size(), 1u);
    EXPECT_EQ(rig.rec().effects[0].duration, 1s);
    EXPECT_NEAR(rig.rec().effects[0].left, rig.rec().effects[0].right, 1e-6);
}

// Undoes the pan law: hypot(g * cos, g * sin) is g, whatever the pan. It holds for sounds at
// volume 1 under default settings, as the ambient ones are here.
float gain_of(const Recording::Effect& e) {
    return std::hypot(e.left, e.right) / Settings{}.sfx_volume;
}
// Maps the angle from 0 to pi/2 back to -1 to 1: equal sides give pi/4 * 4/pi - 1 = 0.
float pan_of(const Recording::Effect& e) {
    return std::atan2(e.right, e.left) * 4.0f / std::numbers::pi_v<float> - 1.0f;
}

TEST(Ambient, ARiverStartsItsTimerThenPlaysEveryIntervalUntilItFalls) {
    Rig rig;
    rig.audio().ambient(0, 0.05f, 0);
    EXPECT_TRUE(rig.rec().effects.empty()) << "the first level only starts the timer";

    // Calls every half second, as the game makes them; the sound comes at its due times only.
    std::vector<Instant> played_at;
    for (int step = 0; step < 60; ++step) {
        rig.advance(500ms);
        const std::size_t before = rig.rec().effects.size();
        rig.audio().ambient(0, 0.05f, 0);
        if (rig.rec().effects.size() > before) played_at.push_back(rig.now());
    }
    // 60 calls cover 30 s, and with gaps of at most 6 s that makes 5 sounds or more.
    ASSERT_GE(played_at.size(), 5u);
    EXPECT_GE(played_at[0] - (rig.now() - 30s), 2500ms);
    for (std::size_t i = 1; i < played_at.size(); ++i) {
        EXPECT_GE(played_at[i] - played_at[i - 1], 2500ms);
        EXPECT_LE(played_at[i] - played_at[i - 1], 6000ms);  // 5.5 s rounded up to the next call
    }
    for (const auto& e : rig.rec().effects) {
        EXPECT_NEAR(gain_of(e), 0.3f, 1e-5);
        EXPECT_GE(pan_of(e), -0.6f - 1e-5);
        EXPECT_LE(pan_of(e), 0.6f + 1e-5);
    }

    // Below the threshold the timer goes; back above it, the first sound waits a whole interval again.
    const std::size_t count = rig.rec().effects.size();
    rig.audio().ambient(0, 0.02f, 0);
    rig.advance(10s);
    rig.audio().ambient(0, 0.05f, 0);
    // 1 ms short of the shortest interval, so nothing is due whatever the generator drew.
    rig.advance(2499ms);
    rig.audio().ambient(0, 0.05f, 0);
    EXPECT_EQ(rig.rec().effects.size(), count);
}

// Calls come every 100 ms, so a sound is recorded at the first call at or after its due time. The
// gain tells the source: 0.75 is the ocean, 1 the trees.
TEST(Ambient, GoldenTimesForAFixedSeed) {
    Rig rig;
    // Ocean 0.5 (gain 0.75), no river, trees 0.1 (gain capped at 1).
    std::vector<std::pair<std::int64_t, float>> got;
    for (int ms = 0; ms <= 10000; ms += 100) {
        const std::size_t before = rig.rec().effects.size();
        rig.audio().ambient(0.5f, 0, 0.1f);
        // Rounding to two decimals removes float noise, so the pairs can be compared exactly.
        for (std::size_t i = before; i < rig.rec().effects.size(); ++i)
            got.emplace_back(ms, std::round(gain_of(rig.rec().effects[i]) * 100) / 100);
        rig.advance(100ms);
    }
    const std::vector<std::pair<std::int64_t, float>> golden{{2600, 1.0f}, {6600, 0.75f}, {9100, 1.0f}};
    EXPECT_EQ(got, golden);
}

}  // namespace
}  // namespace qx::audio::test
