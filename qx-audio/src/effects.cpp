/*
 * Decides whether and how a sound effect is heard. A view position becomes a gain and pan, which a
 * play request takes along with a sound number. The request passes the settings and crowding
 * limits, draws one of the sound's variants, fetches its converted samples from a cache filled on
 * first use, and hands them to the output with a volume for each side. Named and ambient sounds
 * look up their number and take the same path, so the same limits hold for them.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <span>
#include <string_view>

#include "qx/audio/audio.hpp"

namespace qx::audio {

namespace {

// Of any one sound at once; with EFFECT_CHANNELS this keeps crowds of animations from swamping the mix.
constexpr std::size_t SAME_SOUND_LIMIT = 3;

struct AmbientRow {
    std::string_view sound;
    float threshold;
    float gain_factor;
    std::uint32_t base_ms;
    std::uint32_t extra_ms;  // a random part below this is added
};
// Water, river, trees, in the order of `Audio::ambient`'s arguments.
constexpr std::array<AmbientRow, 3> AMBIENT{{
    {"SOUND_AMB_OCEAN", 0.15f, 1.5f, 3000, 4000},
    {"SOUND_AMB_RIVER", 0.03f, 6.0f, 2500, 3000},
    {"SOUND_AMB_BIRD", 0.002f, 30.0f, 1500, 6000},
}};

}  // namespace

std::optional<Placement> spatial(float x, float y, float centre_x, float centre_y, float half_width,
                                 float half_height) {
    // The floor of 1 keeps a half size of zero or below from dividing by zero or mirroring the
    // pan.
    const float dx = (x - centre_x) / std::max(half_width, 1.0f);
    const float dy = (y - centre_y) / std::max(half_height, 1.0f);
    const float d = std::sqrt(dx * dx + dy * dy);
    const float pan = std::clamp(0.8f * dx, -1.0f, 1.0f);
    float gain = 1.0f;
    if (!(d <= 0.5f)) {
        // For example, a sound 1.25 half widths to the right at centre height gets 1 - 0.75 / 1.5
        // = 0.5, with the pan already at 1.
        gain = 1.0f - (d - 0.5f) / 1.5f;
        // Also catches a NaN distance from non-finite input.
        if (!(gain > 0.0f)) return std::nullopt;
    }
    return Placement{.gain = std::min(gain, 1.0f), .pan = pan};
}

std::optional<OutputSamples> effect_samples(const formats::snd::Sound& sound) {
    if (sound.channels == 0 || sound.rate == 0) return std::nullopt;
    const std::size_t channels = sound.channels;
    // The division drops an incomplete last frame: 7 samples in 2 channels make 3 frames.
    const std::size_t frames = sound.samples.size() / channels;
    std::vector<float> mono(frames);
    const std::span<const std::int16_t> pcm(sound.samples);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (const std::int16_t v : pcm.subspan(f * channels, channels))
            sum += static_cast<float>(v) / 32768.0f;
        mono[f] = sum / static_cast<float>(channels);
    }
    return to_output(mono, 1, sound.rate);
}

// A slot that is missing or does not decode is stored as an empty pointer, so it is not tried
// again. The returned reference survives later insertions because map nodes do not move.
const Audio::Decoded& Audio::decoded(std::uint32_t slot) {
    const auto found = decoded_.find(slot);
    if (found != decoded_.end()) return found->second;

    Decoded samples;
    if (const formats::snd::Slot* s = bank_.slot(slot)) {
        ++decodes_;
        auto sound = bank_.decode(*s);
        if (sound) {
            if (auto out = effect_samples(*sound))
                samples = std::make_shared<const OutputSamples>(std::move(*out));
        }
    }
    return decoded_.emplace(slot, std::move(samples)).first->second;
}

void Audio::play(std::uint16_t sound, float gain, float pan) {
    if (!settings_.sfx || !(gain > 0.0f) || !output_) return;
    const Instant t = now();
    // Ended sounds must go before the counts below, or they would still use up both limits. The
    // end times come from the clock and each sound's duration, not from the mixer.
    std::erase_if(playing_, [&](const auto& p) { return p.second <= t; });
    if (playing_.size() >= EFFECT_CHANNELS) return;
    if (std::ranges::count(playing_, sound, &std::pair<std::uint16_t, Instant>::first) >=
        static_cast<std::ptrdiff_t>(SAME_SOUND_LIMIT))
        return;

    if (sound >= variants_.size() || variants_[sound].second == 0) return;
    const auto [first, count] = variants_[sound];
    // A first slot of 10 and a count of 3 draw from 10 to 12. The check above rules out a zero
    // count, and the 64-bit sum cannot wrap before the range test.
    const std::uint64_t slot = first + next_random() % count;
    if (slot > UINT32_MAX) return;
    const Decoded& samples = decoded(static_cast<std::uint32_t>(slot));
    if (!samples) return;

    float g = gain * settings_.sfx_volume;
    if (sound < volumes_.size()) g *= volumes_[sound];
    if (!(g > 0.0f)) return;

    // Equal power: the loudness stays the same across the pan.
    const float p = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
    // The angle runs from 0 at the left to a quarter turn at the right; the centre gives each side
    // about 0.707 of the gain.
    const float angle = (p + 1.0f) * std::numbers::pi_v<float> / 4.0f;
    if (!output_->play_effect(samples, std::cos(angle) * g, std::sin(angle) * g)) return;
    // Only a sound the output accepted counts towards the limits.
    playing_.emplace_back(sound, t + std::chrono::duration_cast<Instant::duration>(samples->duration));
}

std::optional<std::uint16_t> Audio::sound_id(std::string_view name) const {
    const auto found = std::ranges::find(sound_names_, name);
    if (found == sound_names_.end()) return std::nullopt;
    const auto index = static_cast<std::size_t>(found - sound_names_.begin());
    if (index > UINT16_MAX) return std::nullopt;
    return static_cast<std::uint16_t>(index);
}

void Audio::play_named(std::string_view name) {
    if (const auto id = sound_id(name)) play(*id, 1.0f, 0.0f);
}

void Audio::ambient(float water, float river, float trees) {
    const std::array<float, 3> levels{water, river, trees};
    const Instant t = now();
    for (std::size_t i = 0; i < AMBIENT.size(); ++i) {
        const AmbientRow& row = AMBIENT[i];
        std::optional<Instant>& timer = ambient_timers_[i];
        // Negated so that a NaN level also clears the timer.
        if (!(levels[i] >= row.threshold)) {
            timer.reset();
            continue;
        }
        if (timer && t < *timer) continue;
        // A level that just reached its threshold only starts the timer: the first sound comes one
        // interval later.
        if (timer) {
            if (const auto id = sound_id(row.sound)) {
                const float pan = static_cast<float>(next_random() % 1000) / 1000.0f * 1.2f - 0.6f;
                play(*id, std::min(levels[i] * row.gain_factor, 1.0f), pan);
            }
        }
        // Rearmed even when nothing played. Water waits 3000 to 6999 ms.
        timer = t + std::chrono::milliseconds(row.base_ms + next_random() % row.extra_ms);
    }
}

}  // namespace qx::audio
