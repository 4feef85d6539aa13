#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qx/audio/facility.hpp"

// An output facility that plays nothing and records everything, for tests and benchmarks. The test keeps
// the `Recording` and scripts the device through it while the audio owns the facility.
namespace qx::audio::test {

struct Recording {
    // Scripted: the default device (none: the system has none) and an error that every open fails with.
    std::optional<Device> device = Device{"Lautsprecher"};
    std::optional<std::string> open_error;

    struct Effect {
        std::chrono::nanoseconds duration;  // of the sound played, which tells the bank slots apart
        float left = 0;
        float right = 0;
    };
    // A track, a voice or a clip; `content` is the text of the decoded bytes (empty for a clip).
    struct Sound {
        std::string content;
        std::uint32_t fade_ms = 0;
        float volume = 0;
        bool playing = true;
    };

    std::size_t opens = 0;
    std::size_t closes = 0;
    LostFlag lost;  // of the latest open
    std::vector<Effect> effects;
    std::vector<Sound> tracks;
    float music_volume = -1;
    std::vector<Sound> voices;
    std::vector<Sound> clips;
    std::size_t effects_limit = 1000;  // effects that may play at once before the output refuses

    // The track that plays ends by itself.
    void finish_track();
    bool music_playing() const { return !tracks.empty() && tracks.back().playing; }
};

// Bytes that begin with "bad" do not decode; every other byte string is a sound.
inline constexpr std::string_view UNDECODABLE = "bad";
inline constexpr std::string_view DECODE_ERROR = "not a sound file";

std::unique_ptr<Facility> recorder(std::shared_ptr<Recording> recording);

}  // namespace qx::audio::test
