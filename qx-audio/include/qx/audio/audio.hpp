#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qx/assets/catalog.hpp"
#include "qx/assets/installation.hpp"
#include "qx/audio/facility.hpp"
#include "qx/data/game_data.hpp"

// The program's sound: effects placed in stereo, ambience, music by race and mood, voices and clips, all
// on the system's default output device, reopened when that device goes or changes.
namespace qx::audio {

// The user's sound settings.
struct Settings {
    bool sfx = true;  // effects, voices and clips play
    bool music = true;
    float sfx_volume = 0.8f;
    float music_volume = 0.75f;
    bool own_music = false;  // the user's MP3 files instead of the soundtrack
    // Voice chat settings, carried for the settings file only.
    bool voice = false;
    float voice_volume = 0.75f;
    float mic_volume = 0.75f;

    bool operator==(const Settings&) const = default;
};

// The music's mood, chosen by the game each frame.
enum class MusicMode : std::uint8_t { Rudidi = 0, Fight = 1, Sea = 2, Dark = 3 };

struct Track {
    std::string path;  // catalog path
    std::uint32_t fade_ms = 0;
    bool operator==(const Track&) const = default;
};
using Playlist = std::vector<Track>;

// A playlist entry of the game data. The classic soundtrack file states its fade-in times in milliseconds.
Track track_of(const data::Track& track);

using Instant = std::chrono::steady_clock::time_point;
using Clock = std::function<Instant()>;
// Where the diagnostic lines go, one call per line, without the line end.
using Log = std::function<void(std::string_view)>;

// What the audio takes from its surroundings; tests replace each part.
struct Environment {
    std::unique_ptr<Facility> facility;
    Clock clock;
    std::uint64_t seed = 1;  // of the xorshift64 generator; must not be 0
    Log log;

    // SDL2_mixer, the monotonic clock, a seed from the wall clock, standard error.
    static Environment system();
};

// The wall clock as nanoseconds since 1970 with the lowest bit set, or 1 before 1970.
std::uint64_t wall_clock_seed();
// One xorshift64 step (13, 7, 17): the new state is the drawn value.
std::uint64_t xorshift64(std::uint64_t& state);

// A sound's place in the view: full gain to half the view's size, silent from twice it.
struct Placement {
    float gain = 0;
    float pan = 0;  // -1 = left
    bool operator==(const Placement&) const = default;
};
std::optional<Placement> spatial(float x, float y, float centre_x, float centre_y, float half_width,
                                 float half_height);

// A decoded sound-bank sound mixed to one channel (the mean of each frame, which the pan then places) and
// converted to the output format; none for 0 channels, a rate of 0 or what the converter refuses.
std::optional<OutputSamples> effect_samples(const formats::snd::Sound& sound);

// The one failure of creating the audio: the sound bank cannot be loaded.
struct AudioError {
    assets::AssetError cause;

    std::string_view context() const { return "sound bank"; }
    std::string to_string() const;
    bool operator==(const AudioError&) const = default;
};

class Audio {
  public:
    static std::expected<Audio, AudioError> new_(const assets::Installation& installation,
                                                 const data::GameData& data,
                                                 const assets::catalog::Names& names,
                                                 Environment env = Environment::system());

    Audio(Audio&&) noexcept = default;
    // Not assignable: the players must go before the output and the output before the facility.
    Audio& operator=(Audio&&) = delete;
    ~Audio() = default;

    // Stores the settings; a changed `own_music` restarts the music.
    void apply(const Settings& settings);
    // Watches the output device once a second, then keeps the music fed.
    void update(const assets::Installation& installation);
    // Closes the output and every player.
    void drop_output();

    void play(std::uint16_t sound, float gain, float pan);
    // The first sound of exactly that name, at gain 1 and pan 0.
    void play_named(std::string_view name);
    // Shares 0..1 of water, river and trees in view; called every half second during a game.
    void ambient(float water, float river, float trees);

    void start_music(std::uint8_t race);
    void set_music_mode(MusicMode mode);
    void start_menu_music();
    void stop_music();
    // The playlist for the present state, shuffled.
    Playlist shuffled();

    void play_voice(const assets::Installation& installation, std::string_view path);
    void stop_voice();
    void play_clip(std::uint16_t channels, std::uint32_t rate, std::vector<float> samples);
    void stop_clip();

    const Settings& settings() const { return settings_; }
    bool has_output() const { return output_ != nullptr; }
    const std::optional<std::string>& device_id() const { return device_id_; }
    const Playlist& playlist() const { return playlist_; }
    std::uint64_t track_index() const { return track_index_; }
    bool menu() const { return menu_; }
    MusicMode mode() const { return mode_; }
    // Sound-bank slots decoded so far (each at most once).
    std::size_t decodes() const { return decodes_; }

  private:
    struct Opened {
        std::unique_ptr<Output> output;
        std::optional<std::string> device_id;
    };
    // A decoded slot in the output format; none for a slot that cannot be played.
    using Decoded = std::shared_ptr<const OutputSamples>;

    explicit Audio(Environment env);

    std::optional<Opened> open_output(bool quiet);
    void reopen(bool quiet);
    void watch_device();
    void feed_music(const assets::Installation& installation);
    void restart_music();
    const Decoded& decoded(std::uint32_t slot);
    std::optional<std::uint16_t> sound_id(std::string_view name) const;
    std::uint64_t next_random() { return xorshift64(rng_); }
    Instant now() const { return env_.clock(); }

    Environment env_;
    assets::catalog::SoundBank bank_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> variants_;
    std::vector<std::string> sound_names_;
    std::vector<float> volumes_;
    std::vector<std::pair<std::uint16_t, Instant>> playing_;
    std::array<std::array<Playlist, 4>, 5> playlists_;
    Playlist playlist_;
    Playlist menu_tracks_;
    Playlist user_tracks_;
    Instant next_check_{};
    std::array<std::optional<Instant>, 3> ambient_timers_;
    LostFlag lost_;
    std::map<std::uint32_t, Decoded> decoded_;
    std::size_t decodes_ = 0;
    std::optional<std::string> device_id_;
    std::uint64_t track_index_ = 0;
    std::uint64_t rng_ = 1;
    Settings settings_;
    bool menu_ = false;
    MusicMode mode_ = MusicMode::Rudidi;
    std::uint8_t race_ = 0;
    // Declared last so that they go first: the players before their output, the output before the
    // facility and the decoded samples it plays.
    std::unique_ptr<Output> output_;
    std::unique_ptr<MusicPlayer> music_player_;
    std::unique_ptr<Player> voice_player_;
    std::unique_ptr<Player> clip_player_;
};

}  // namespace qx::audio

template <>
struct fmt::formatter<qx::audio::AudioError> : fmt::formatter<std::string_view> {
    auto format(const qx::audio::AudioError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
