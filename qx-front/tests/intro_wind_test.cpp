#include <gtest/gtest.h>

#include <cmath>

#include "intro_fixture.hpp"
#include "qx/front/intro.hpp"

using namespace qx::front::intro;
using qx::front::test::fnv;

namespace {

const Clip& wind_clip() {
    static const Clip clip = wind();
    return clip;
}

// The root mean square of one channel over [from, to) seconds.
float rms(const Clip& clip, int channel, float from, float to) {
    const auto a = static_cast<std::size_t>(from * WIND_RATE), b = static_cast<std::size_t>(to * WIND_RATE);
    double sum = 0;
    for (std::size_t n = a; n < b; ++n) {
        const double s = clip.samples[2 * n + static_cast<std::size_t>(channel)];
        sum += s * s;
    }
    return static_cast<float>(std::sqrt(sum / static_cast<double>(b - a)));
}

}  // namespace

TEST(IntroWind, EightSecondsOfStereoMatchingTheGoldenSamples) {
    const Clip& clip = wind_clip();
    EXPECT_EQ(clip.channels, 2u);
    EXPECT_EQ(clip.rate, 44'100u);
    ASSERT_EQ(clip.samples.size(), 705'600u);
    EXPECT_EQ(fnv(clip.samples), 0x9e4dfe670d0932c5u) << std::hex << fnv(clip.samples);
    // Pure: a second synthesis is bit for bit the same.
    EXPECT_EQ(wind().samples, clip.samples);
}

TEST(IntroWind, NormalisedToAPeakOfPointSevenSilentAtBothEnds) {
    const Clip& clip = wind_clip();
    float peak = 0;
    for (const float s : clip.samples)
        peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, 0.7f, 1e-6f);
    EXPECT_EQ(clip.samples[0], 0.0f);
    EXPECT_EQ(clip.samples[1], 0.0f);
    EXPECT_LT(std::abs(clip.samples[clip.samples.size() - 2]), 1e-6f);
    EXPECT_LT(std::abs(clip.samples[clip.samples.size() - 1]), 1e-6f);
    // The fade-in rises over the first second, the fade-out falls from 6.3 s.
    EXPECT_LT(rms(clip, 0, 0.0f, 0.1f), 0.1f * rms(clip, 0, 1.0f, 1.5f));
    EXPECT_LT(rms(clip, 0, 7.8f, 8.0f), 0.1f * rms(clip, 0, 5.5f, 6.0f));
}

TEST(IntroWind, TheChannelsShareTheirEnvelopeButNotTheirNoise) {
    const Clip& clip = wind_clip();
    // Different noise: the difference of the channels is as strong as the channels themselves.
    double diff = 0, left = 0, product = 0, right = 0;
    for (std::size_t n = 0; n < WIND_FRAMES; ++n) {
        const double l = clip.samples[2 * n], r = clip.samples[2 * n + 1];
        diff += (l - r) * (l - r);
        left += l * l;
        right += r * r;
        product += l * r;
    }
    EXPECT_GT(diff, left);
    EXPECT_LT(std::abs(product) / std::sqrt(left * right), 0.2);
    // The same envelope: each half second is about as loud on both sides.
    for (float t = 1.0f; t < 6.0f; t += 0.5f) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(rms(clip, 0, t, t + 0.5f) / rms(clip, 1, t, t + 0.5f), 1.0f, 0.35f);
    }
}

TEST(IntroWind, GustsSwellWhereThePhotographsFlyFast) {
    const Clip& clip = wind_clip();
    // Photograph 0 starts fast around 1 s and is calm at 2.6 s, before photograph 1 has started.
    const float gust = rms(clip, 0, 1.0f, 1.4f) + rms(clip, 1, 1.0f, 1.4f);
    const float calm = rms(clip, 0, 2.4f, 2.6f) + rms(clip, 1, 2.4f, 2.6f);
    EXPECT_GT(gust, 1.3f * calm);
}
