#include <SDL2/SDL.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "qx/audio/facility.hpp"

namespace qx::audio {

namespace {

struct StreamFree {
    void operator()(SDL_AudioStream* s) const { SDL_FreeAudioStream(s); }
};

// Bytes handed to the converter at a time; its interface counts in int.
constexpr std::size_t PUT_BYTES = std::size_t{1} << 20;
// Input frames of the resampler's filter window, per multiple of the output rate.
constexpr std::uint64_t RESAMPLER_PAD_FRAMES = 1024;

}  // namespace

std::optional<OutputSamples> to_output(std::span<const float> samples, std::uint16_t channels,
                                       std::uint32_t rate) {
    // SDL's resampler divides by the rate.
    if (channels == 0 || channels > UINT8_MAX || rate == 0 || rate > INT_MAX) return std::nullopt;
    const std::uint64_t frames = samples.size() / channels;
    if (frames > std::uint64_t{MAX_SOUND_SECONDS} * rate) return std::nullopt;
    std::unique_ptr<SDL_AudioStream, StreamFree> stream(
        SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(channels), static_cast<int>(rate), AUDIO_F32SYS,
                           OUTPUT_CHANNELS, static_cast<int>(OUTPUT_RATE)));
    if (!stream) return std::nullopt;

    OutputSamples out;
    constexpr std::uint64_t NANOS = 1'000'000'000;
    out.duration = std::chrono::nanoseconds(frames / rate * NANOS + frames % rate * NANOS / rate);
    if (frames == 0) return out;

    const auto bytes = std::as_bytes(samples.first(static_cast<std::size_t>(frames) * channels));
    for (std::size_t at = 0; at < bytes.size(); at += PUT_BYTES) {
        const std::size_t n = std::min(PUT_BYTES, bytes.size() - at);
        if (SDL_AudioStreamPut(stream.get(), bytes.data() + at, static_cast<int>(n)) != 0)
            return std::nullopt;
    }
    // The resampler holds back the last frames of its filter window even on a flush (SDL 2.26), so
    // silence follows the sound and the output is cut to the sound's own length.
    const std::uint64_t pad = (std::uint64_t{rate} / OUTPUT_RATE + 1) * RESAMPLER_PAD_FRAMES;
    const std::vector<float> silence(static_cast<std::size_t>(pad) * channels, 0.0f);
    if (SDL_AudioStreamPut(stream.get(), silence.data(), static_cast<int>(silence.size() * sizeof(float))) !=
        0)
        return std::nullopt;
    if (SDL_AudioStreamFlush(stream.get()) != 0) return std::nullopt;

    const std::uint64_t wanted = (frames * OUTPUT_RATE + rate / 2) / rate * OUTPUT_CHANNELS;
    const int available = SDL_AudioStreamAvailable(stream.get());
    if (available < 0) return std::nullopt;
    out.samples.resize(static_cast<std::size_t>(available) / sizeof(float));
    const int got = SDL_AudioStreamGet(stream.get(), out.samples.data(),
                                       static_cast<int>(out.samples.size() * sizeof(float)));
    if (got < 0) return std::nullopt;
    out.samples.resize(std::min<std::size_t>(static_cast<std::size_t>(got) / sizeof(float), wanted));
    return out;
}

}  // namespace qx::audio
