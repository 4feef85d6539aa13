// The intro's wind: filtered noise swelling with two gusts that follow the photographs' flights, with a
// faint resonant whistle on top. All in 32-bit floats, so every call gives the same samples.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "qx/front/intro.hpp"

namespace qx::front::intro {

namespace {

constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;

struct Channel {
    std::uint32_t noise;
    float lp1 = 0, lp2 = 0, low = 0, band = 0;

    float next(float alpha, float f, float gain, float strength) {
        noise = noise * 1664525u + 1013904223u;
        const float x = 2.0f * (static_cast<float>(noise >> 8) / 16777216.0f) - 1.0f;
        lp1 = lp1 + alpha * (x - lp1);
        lp2 = lp2 + alpha * (lp1 - lp2);
        low = low + f * band;
        band = band + f * (x - low - 0.12f * band);
        return gain * (2.4f * lp2 + 0.018f * strength * band);
    }
};

// The gust of one flight: strong where the photograph moves fast, near its ends, with soft 8 % edges.
float gust(float t, const Flight& flight) {
    const float a = (t - flight.start) / flight.duration;
    if (!(a >= 0.0f && a <= 1.0f)) return 0.0f;
    return smoothstep(0.0f, 0.08f, a) * (1.0f - smoothstep(0.92f, 1.0f, a)) *
           (1.0f + 0.8f * std::cos(TWO_PI * a)) / 1.8f;
}

}  // namespace

Clip wind() {
    Clip clip{2, WIND_RATE, std::vector<float>(std::size_t{WIND_FRAMES} * 2)};
    Channel left{0x571D00}, right{0xE57A11};
    const float rate = static_cast<float>(WIND_RATE);
    for (std::uint32_t n = 0; n < WIND_FRAMES; ++n) {
        const float t = static_cast<float>(n) / rate;
        const float g = std::max({0.0f, gust(t, FLIGHTS[0]), gust(t, FLIGHTS[1])});
        const float w = std::min(
            1.0f, 0.3f + 0.55f * g + 0.25f * (0.5f + 0.5f * std::sin(0.9f * t) * std::cos(0.37f * t + 1.0f)));
        const float envelope = smoothstep(0.0f, 1.0f, t) * (1.0f - smoothstep(6.3f, 8.0f, t));
        const float alpha = 1.0f - std::exp(-TWO_PI * (180.0f + 900.0f * w) / rate);
        const float fc = 420.0f + 380.0f * w + 25.0f * std::sin(3.1f * t);
        const float f = 2.0f * std::sin(std::numbers::pi_v<float> * fc / rate);
        const float gain = (0.35f + 0.65f * w) * envelope;
        clip.samples[2 * std::size_t{n}] = left.next(alpha, f, gain, w);
        clip.samples[2 * std::size_t{n} + 1] = right.next(alpha, f, gain, w);
    }
    float peak = 0.000001f;
    for (const float s : clip.samples)
        peak = std::max(peak, std::abs(s));
    const float scale = 0.7f / peak;
    for (float& s : clip.samples)
        s *= scale;
    return clip;
}

}  // namespace qx::front::intro
