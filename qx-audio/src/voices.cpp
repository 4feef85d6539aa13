/*
 * Plays one voice from the data folder and one clip of raw samples at a time, each with its own
 * player; a new one first stops the one before.
 */
#include <utility>

#include <fmt/format.h>

#include "qx/audio/audio.hpp"

namespace qx::audio {

// The old voice ends even when the new one cannot play.
void Audio::play_voice(const assets::Installation& installation, std::string_view path) {
    stop_voice();
    if (!output_ || !settings_.sfx) return;
    auto bytes = installation.read(path);
    if (!bytes) {
        env_.log(fmt::format("Sprache {}: {}", path, bytes.error()));
        return;
    }
    auto player = output_->play_voice(std::move(*bytes), settings_.sfx_volume);
    if (!player) {
        env_.log(fmt::format("Sprache {}: {}", path, player.error()));
        return;
    }
    voice_player_ = std::move(*player);
}

void Audio::stop_voice() {
    if (!voice_player_) return;
    voice_player_->stop();
    voice_player_.reset();
}

void Audio::play_clip(std::uint16_t channels, std::uint32_t rate, std::vector<float> samples) {
    stop_clip();
    if (rate == 0 || channels == 0 || !output_ || !settings_.sfx) return;
    auto converted = to_output(samples, channels, rate);
    // Samples that cannot be converted end without a log line, unlike a voice that fails.
    if (!converted) return;
    clip_player_ = output_->play_clip(std::move(*converted), settings_.sfx_volume);
}

void Audio::stop_clip() {
    if (!clip_player_) return;
    clip_player_->stop();
    clip_player_.reset();
}

}  // namespace qx::audio
