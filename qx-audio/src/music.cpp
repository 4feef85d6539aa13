#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "qx/audio/audio.hpp"

namespace qx::audio {

namespace {

// Music sits below the effects at equal settings.
constexpr float MUSIC_GAIN = 0.6f;

}  // namespace

Playlist Audio::shuffled() {
    Playlist list;
    if (menu_) {
        list = menu_tracks_;
    } else if (settings_.own_music && !user_tracks_.empty()) {
        list = user_tracks_;
    } else {
        const auto& race = playlists_[std::min<std::size_t>(race_, playlists_.size() - 1)];
        list = race[static_cast<std::size_t>(mode_)];
        if (list.empty()) list = race[static_cast<std::size_t>(MusicMode::Rudidi)];
    }
    // Fisher-Yates on the audio's own generator.
    for (std::size_t i = list.size(); i-- > 1;)
        std::swap(list[i], list[next_random() % (i + 1)]);
    return list;
}

void Audio::restart_music() {
    playlist_ = shuffled();
    track_index_ = 0;
    // The next update starts the first track of the new list.
    if (music_player_) music_player_->stop();
}

void Audio::start_music(std::uint8_t race) {
    race_ = race;
    menu_ = false;
    mode_ = MusicMode::Rudidi;
    restart_music();
}

void Audio::set_music_mode(MusicMode mode) {
    if (mode == mode_ || menu_) return;
    mode_ = mode;
    if (settings_.own_music && !user_tracks_.empty()) return;
    // The new mood begins with the next track; the present one plays to its end.
    playlist_ = shuffled();
    track_index_ = 0;
}

void Audio::start_menu_music() {
    if (menu_ && !playlist_.empty()) return;
    menu_ = true;
    restart_music();
}

void Audio::stop_music() {
    menu_ = false;
    playlist_.clear();
    track_index_ = 0;
    if (music_player_) music_player_->stop();
}

void Audio::feed_music(const assets::Installation& installation) {
    if (!output_) return;
    if (!music_player_) music_player_ = output_->music();
    // Tracks keep advancing silently while music is off.
    music_player_->set_volume(settings_.music ? MUSIC_GAIN * settings_.music_volume : 0.0f);
    if (music_player_->playing() || playlist_.empty()) return;

    const Track& track = playlist_[track_index_ % playlist_.size()];
    ++track_index_;
    auto bytes = installation.read(track.path);
    if (!bytes) {
        env_.log(fmt::format("Musik {}: {}", track.path, bytes.error()));
        return;
    }
    if (auto queued = music_player_->queue(std::move(*bytes), track.fade_ms); !queued)
        env_.log(fmt::format("Musik {}: {}", track.path, queued.error()));
}

}  // namespace qx::audio
