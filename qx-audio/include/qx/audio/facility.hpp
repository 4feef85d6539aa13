#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The audio output facility: the few operations the audio needs of the system's sound output, behind an
// interface of our own so that the rules above it run unchanged on SDL2_mixer and on a test recorder.
namespace qx::audio {

// The output format every sound is converted to before it reaches the mixer.
inline constexpr std::uint32_t OUTPUT_RATE = 48000;
inline constexpr std::uint16_t OUTPUT_CHANNELS = 2;
// Effects that may sound at once; the voice and the clip have a channel each besides.
inline constexpr std::size_t EFFECT_CHANNELS = 24;
// The longest sound the converter accepts. A sound's rate and length come from its file, and a tiny rate
// would otherwise turn a small file into gigabytes of output samples.
inline constexpr std::uint32_t MAX_SOUND_SECONDS = 120;

// Samples in the output format (interleaved f32, OUTPUT_CHANNELS at OUTPUT_RATE).
struct OutputSamples {
    std::vector<float> samples;
    std::chrono::nanoseconds duration{0};  // of the source sound
};

// Converts interleaved f32 samples to the output format. None when the channel count or rate is 0, when
// the converter cannot take them, or when the sound would last longer than MAX_SOUND_SECONDS; nothing is
// allocated from the sizes before that is settled.
std::optional<OutputSamples> to_output(std::span<const float> samples, std::uint16_t channels,
                                       std::uint32_t rate);

// The system's default output device. `id` is none when its identifier cannot be read.
struct Device {
    std::optional<std::string> id;
    bool operator==(const Device&) const = default;
};

// One sound on its own mixer channel. Dropping the player stops the sound.
class Player {
  public:
    virtual ~Player() = default;
    // True while the sound still plays.
    virtual bool playing() const = 0;
    // Falls silent at once.
    virtual void stop() = 0;
};

// The music channel: one decoded track at a time.
class MusicPlayer : public Player {
  public:
    // 0..1; takes effect at once, also on the track that plays.
    virtual void set_volume(float volume) = 0;
    // Decodes a track (MP3 or WAV, kept alive by the player while it plays) and starts it, rising linearly
    // from silence over `fade_ms` when that is above 0. The error's text when the bytes do not decode.
    virtual std::expected<void, std::string> queue(std::vector<std::uint8_t> bytes,
                                                   std::uint32_t fade_ms) = 0;
};

using LostFlag = std::shared_ptr<std::atomic<bool>>;

// An open output stream with its mixer. Dropping it closes the stream; its players must go first.
class Output {
  public:
    virtual ~Output() = default;
    // Starts an effect on a free effect channel with the given channel volumes (0..1). False when no
    // channel is free.
    virtual bool play_effect(const std::shared_ptr<const OutputSamples>& sound, float left, float right) = 0;
    // The music player of this output.
    virtual std::unique_ptr<MusicPlayer> music() = 0;
    // Decodes a voice file (WAV or MP3) and starts it on the voice channel at `volume`.
    virtual std::expected<std::unique_ptr<Player>, std::string> play_voice(std::vector<std::uint8_t> bytes,
                                                                           float volume) = 0;
    // Starts samples in the output format on the clip channel at `volume`.
    virtual std::unique_ptr<Player> play_clip(OutputSamples samples, float volume) = 0;
};

class Facility {
  public:
    virtual ~Facility() = default;
    // The default output device; none when the system has none.
    virtual std::optional<Device> default_device() = 0;
    // Opens a stream on the default output device. Its error callback sets `lost` on every stream error
    // except an automatic move to another device. The error's text on failure.
    virtual std::expected<std::unique_ptr<Output>, std::string> open(LostFlag lost) = 0;
};

}  // namespace qx::audio
