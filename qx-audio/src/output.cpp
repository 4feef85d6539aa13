/*
 * Builds the audio from the sound bank, the game data and the environment, then keeps its output
 * on the current default device. `new_` fills the tables and tries a first output; after that each
 * `update` checks the device before it feeds the music, so a reopened output gets its track in the
 * same call. The audio and the facility share the atomic flag `lost_`: once set, it makes the next
 * check replace or drop the output.
 */
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "mixer.hpp"
#include "qx/audio/audio.hpp"

namespace qx::audio {

namespace {

constexpr std::chrono::seconds CHECK_INTERVAL{1};

// The race sections of the soundtrack file by race index; the dark tribe plays the Roman soundtrack.
constexpr std::array<std::string_view, 5> RACE_SECTIONS{
    "ROMANSOUNDTRACKS", "VIKINGSOUNDTRACKS", "MAYASOUNDTRACKS", "ROMANSOUNDTRACKS", "TROJANSOUNDTRACKS"};
// The mood names in `MusicMode` order.
constexpr std::array<std::string_view, 4> MOODS{"RUDIDI", "FIGHT", "SEA", "DARK"};

Playlist playlist_of(const data::GameData& data, std::string_view section) {
    Playlist out;
    for (const data::Track& t : data.playlist(section))
        out.push_back(track_of(t));
    return out;
}

}  // namespace

Track track_of(const data::Track& track) {
    return Track{.path = track.path, .fade_ms = track.fade_time};
}

std::string AudioError::to_string() const {
    return fmt::format("{}: {}", context(), cause.to_string());
}

std::uint64_t xorshift64(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

std::uint64_t wall_clock_seed() {
    std::timespec ts{};
    if (std::timespec_get(&ts, TIME_UTC) != TIME_UTC || ts.tv_sec < 0) return 1;
    const auto nanos =
        static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
    // The lowest bit is set so the seed is never 0, a state `xorshift64` could not leave.
    return nanos | 1;
}

Environment Environment::system() {
    return Environment{
        .facility = mixer_facility(),
        .clock = [] { return std::chrono::steady_clock::now(); },
        .seed = wall_clock_seed(),
        .log = [](std::string_view line) { fmt::print(stderr, "{}\n", line); },
    };
}

Audio::Audio(Environment env) : env_(std::move(env)) {}

// Fails only when the sound bank cannot be loaded. Without a device the audio is still built, and
// the checks in `watch_device` look for one later.
std::expected<Audio, AudioError> Audio::new_(const assets::Installation& installation,
                                             const data::GameData& data, const assets::catalog::Names& names,
                                             Environment env) {
    auto bank = assets::catalog::sound_bank(installation);
    if (!bank) return std::unexpected(AudioError{std::move(bank.error())});

    Audio audio(std::move(env));
    audio.bank_ = std::move(*bank);
    // The flag must exist before `open_output`, which hands it to the facility.
    audio.lost_ = std::make_shared<std::atomic<bool>>(false);
    if (auto opened = audio.open_output(false)) {
        audio.output_ = std::move(opened->output);
        audio.device_id_ = std::move(opened->device_id);
    }

    audio.volumes_.reserve(names.sounds.size());
    for (const std::string& name : names.sounds) {
        const auto found = data.sound_volumes.find(name);
        // Percent to factor: 50 gives 0.5, 150 is clamped to 1.0, and a sound without an entry
        // gets 1.0.
        audio.volumes_.push_back(found == data.sound_volumes.end()
                                     ? 1.0f
                                     : static_cast<float>(std::clamp(found->second, 0, 100)) / 100.0f);
    }
    audio.rng_ = audio.env_.seed;
    audio.next_check_ = audio.now() + CHECK_INTERVAL;
    audio.variants_ = names.sound_variants;
    audio.sound_names_ = names.sounds;

    for (std::size_t r = 0; r < RACE_SECTIONS.size(); ++r) {
        for (std::size_t m = 0; m < MOODS.size(); ++m)
            audio.playlists_[r][m] = playlist_of(data, fmt::format("{}_{}", RACE_SECTIONS[r], MOODS[m]));
    }
    audio.menu_tracks_ = playlist_of(data, "MENUSOUNDTRACKS_STARTMENU");
    for (std::string_view path : installation.list("snd/user/")) {
        if (path.ends_with(".mp3"))
            audio.user_tracks_.push_back(Track{.path = std::string(path), .fade_ms = 0});
    }
    return audio;
}

// New volumes need no restart, as `feed_music` sets the music volume at each update. A switch of
// `own_music` needs a new list and goes to the race's Rudidi mood, even from the menu.
void Audio::apply(const Settings& settings) {
    const bool own_music_changed = settings.own_music != settings_.own_music;
    settings_ = settings;
    if (own_music_changed) {
        menu_ = false;
        mode_ = MusicMode::Rudidi;
        restart_music();
    }
}

void Audio::update(const assets::Installation& installation) {
    watch_device();
    feed_music(installation);
}

// The id is read before opening: if the default changes in between, the next check sees a
// different id and reopens.
std::optional<Audio::Opened> Audio::open_output(bool quiet) {
    std::optional<std::string> id;
    if (auto device = env_.facility->default_device()) id = std::move(device->id);
    auto output = env_.facility->open(lost_);
    if (!output) {
        if (!quiet) env_.log(fmt::format("Ton: kein Ausgabegerät ({})", output.error()));
        return std::nullopt;
    }
    return Opened{std::move(*output), std::move(id)};
}

void Audio::reopen(bool quiet) {
    drop_output();
    auto opened = open_output(quiet);
    if (!opened) return;
    if (!quiet) env_.log("Ton: neues Ausgabegerät");
    output_ = std::move(opened->output);
    device_id_ = std::move(opened->device_id);
}

void Audio::watch_device() {
    const Instant t = now();
    if (t < next_check_) return;
    next_check_ = t + CHECK_INTERVAL;

    const std::optional<Device> device = env_.facility->default_device();
    if (!device) {
        // With no default device, an output that was not reported lost is kept.
        if (lost_->exchange(false) && output_) drop_output();
        return;
    }
    const std::optional<std::string>& id = device->id;
    // Cleared before reopening, so a loss reported meanwhile survives for the next check.
    const bool was_lost = lost_->exchange(false);
    if (was_lost) {
        if (id) {
            reopen(output_ == nullptr);
        } else if (output_) {
            drop_output();
        }
    } else if (id && output_) {
        // An output opened without a known id also differs here and is reopened once an id
        // appears.
        if (device_id_ != id) reopen(false);
    } else if (id) {
        // No output yet: try again at each check, without a log line.
        reopen(true);
    }
}

// `feed_music` has already moved the index past the playing track, hence the step back; at 0 a new
// list was set meanwhile and starts from its top. Clearing `playing_` frees the effect limits for
// the next output.
void Audio::drop_output() {
    if (music_player_) {
        // The interrupted track starts again when music resumes.
        if (music_player_->playing() && track_index_ > 0) --track_index_;
        music_player_.reset();
    }
    voice_player_.reset();
    clip_player_.reset();
    playing_.clear();
    output_.reset();
    device_id_.reset();
}

}  // namespace qx::audio
