/*
 * Implements the audio facility without sound: calls that would play something add entries to a
 * shared recording instead. The facility opens outputs, and an output hands out players for music,
 * voices and clips. They all hold the same recording, so a test can still read it after the audio
 * has destroyed them. Destroying a player marks its entry as stopped, and destroying an output
 * counts a close.
 */
#include "recorder.hpp"

#include <string_view>
#include <utility>

namespace qx::audio::test {

namespace {

bool decodes(const std::vector<std::uint8_t>& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Only the prefix decides, so empty bytes count as a sound.
    return !text.starts_with(UNDECODABLE);
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A voice or clip: one entry of a list of the recording.
class ListPlayer final : public Player {
  public:
    // The player keeps the list and an index rather than a pointer to its entry, because a later
    // push_back may move the entries. The recorder only appends, so the index stays right.
    ListPlayer(std::shared_ptr<Recording> rec, std::vector<Recording::Sound> Recording::*list,
               std::size_t index)
        : rec_(std::move(rec)), list_(list), index_(index) {}
    // Dropping the player is enough to stop the sound, as tests that close the output rely on.
    ~ListPlayer() override { stop(); }
    bool playing() const override { return ((*rec_).*list_)[index_].playing; }
    void stop() override { ((*rec_).*list_)[index_].playing = false; }

  private:
    std::shared_ptr<Recording> rec_;
    std::vector<Recording::Sound> Recording::*list_;
    std::size_t index_;
};

// Has no entry of its own: it works on the last recorded track, which is the only one that can be
// playing.
class RecordedMusic final : public MusicPlayer {
  public:
    explicit RecordedMusic(std::shared_ptr<Recording> rec) : rec_(std::move(rec)) {}
    ~RecordedMusic() override { stop(); }
    bool playing() const override { return rec_->music_playing(); }
    void stop() override {
        // stop also runs from the destructor and from queue before any track exists, and back() on
        // an empty vector is undefined.
        if (!rec_->tracks.empty()) rec_->tracks.back().playing = false;
    }
    void set_volume(float volume) override { rec_->music_volume = volume; }
    std::expected<void, std::string> queue(std::vector<std::uint8_t> bytes, std::uint32_t fade_ms) override {
        // Comes before the decoding check, so bytes that do not decode still end the previous
        // track.
        stop();
        if (!decodes(bytes)) return std::unexpected(std::string(DECODE_ERROR));
        // Stores the volume at the start of the track; a later set_volume changes only
        // music_volume.
        rec_->tracks.push_back({text_of(bytes), fade_ms, rec_->music_volume, true});
        return {};
    }

  private:
    std::shared_ptr<Recording> rec_;
};

class RecordedOutput final : public Output {
  public:
    explicit RecordedOutput(std::shared_ptr<Recording> rec) : rec_(std::move(rec)) {}
    ~RecordedOutput() override { ++rec_->closes; }

    bool play_effect(const std::shared_ptr<const OutputSamples>& sound, float left, float right) override {
        // Entries are never removed, so the limit counts all effects recorded so far. With a limit
        // of 2 the third is refused, however long ago the others began.
        if (rec_->effects.size() >= rec_->effects_limit) return false;
        rec_->effects.push_back({sound->duration, left, right});
        return true;
    }
    std::unique_ptr<MusicPlayer> music() override { return std::make_unique<RecordedMusic>(rec_); }
    std::expected<std::unique_ptr<Player>, std::string> play_voice(std::vector<std::uint8_t> bytes,
                                                                   float volume) override {
        if (!decodes(bytes)) return std::unexpected(std::string(DECODE_ERROR));
        rec_->voices.push_back({text_of(bytes), 0, volume, true});
        // The entry was just appended, so its index is the size minus one.
        return std::make_unique<ListPlayer>(rec_, &Recording::voices, rec_->voices.size() - 1);
    }
    std::unique_ptr<Player> play_clip(OutputSamples samples, float volume) override {
        rec_->clips.push_back({"", 0, volume, true});
        (void)samples;
        return std::make_unique<ListPlayer>(rec_, &Recording::clips, rec_->clips.size() - 1);
    }

  private:
    std::shared_ptr<Recording> rec_;
};

class RecordedFacility final : public Facility {
  public:
    explicit RecordedFacility(std::shared_ptr<Recording> rec) : rec_(std::move(rec)) {}
    std::optional<Device> default_device() override { return rec_->device; }
    std::expected<std::unique_ptr<Output>, std::string> open(LostFlag lost) override {
        // The flag is stored before the failure checks, so a test can raise it even after an open
        // that failed.
        rec_->lost = std::move(lost);
        // A scripted error wins over a missing device. Neither failure counts as an open.
        if (rec_->open_error) return std::unexpected(*rec_->open_error);
        if (!rec_->device) return std::unexpected(std::string("no output device"));
        ++rec_->opens;
        return std::make_unique<RecordedOutput>(rec_);
    }

  private:
    std::shared_ptr<Recording> rec_;
};

}  // namespace

void Recording::finish_track() {
    // Nobody is notified: the audio finds out when it next asks the player whether it is playing.
    if (!tracks.empty()) tracks.back().playing = false;
}

std::unique_ptr<Facility> recorder(std::shared_ptr<Recording> recording) {
    return std::make_unique<RecordedFacility>(std::move(recording));
}

}  // namespace qx::audio::test
