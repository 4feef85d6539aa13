#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>

#include "qx/audio/facility.hpp"

namespace qx::audio {

namespace {

struct StreamFree {
    void operator()(SDL_AudioStream* s) const { SDL_FreeAudioStream(s); }
};

// Bytes handed to and taken from the converter at a time: small pieces keep its work buffers small and
// in cache, which makes the conversion several times faster than one piece of the whole sound.
constexpr std::size_t PIECE_BYTES = std::size_t{16} << 10;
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

    const auto put = [&](std::span<const float> part) {
        const auto bytes = std::as_bytes(part);
        for (std::size_t at = 0; at < bytes.size(); at += PIECE_BYTES) {
            const std::size_t n = std::min(PIECE_BYTES, bytes.size() - at);
            if (SDL_AudioStreamPut(stream.get(), bytes.data() + at, static_cast<int>(n)) != 0) return false;
        }
        return true;
    };
    // The resampler holds back the last frames of its filter window even on a flush (SDL 2.26), so
    // silence follows the sound and the output is cut to the sound's own length.
    const std::uint64_t pad = (std::uint64_t{rate} / OUTPUT_RATE + 1) * RESAMPLER_PAD_FRAMES;
    if (!put(samples.first(static_cast<std::size_t>(frames) * channels)) ||
        !put(std::vector<float>(static_cast<std::size_t>(pad) * channels, 0.0f)))
        return std::nullopt;
    if (SDL_AudioStreamFlush(stream.get()) != 0) return std::nullopt;

    const std::uint64_t wanted = (frames * OUTPUT_RATE + rate / 2) / rate * OUTPUT_CHANNELS;
    out.samples.reserve(static_cast<std::size_t>(wanted));
    std::array<float, PIECE_BYTES / sizeof(float)> piece;
    while (out.samples.size() < wanted) {
        const int got = SDL_AudioStreamGet(stream.get(), piece.data(), static_cast<int>(PIECE_BYTES));
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(got) / sizeof(float),
                                                    static_cast<std::size_t>(wanted) - out.samples.size());
        out.samples.insert(out.samples.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

}  // namespace qx::audio
