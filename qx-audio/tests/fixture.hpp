#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/assets/catalog.hpp"
#include "qx/assets/installation.hpp"
#include "qx/audio/audio.hpp"
#include "qx/data/game_data.hpp"
#include "qx/testkit/fixtures.hpp"
#include "recorder.hpp"

namespace qx::audio::test {

// The sounds of the test bank, by sound id.
enum Sound : std::uint16_t {
    CLICK = 0,  // three variants of 0.1, 0.2 and 0.3 s
    HORN = 1,   // stereo at 11025 Hz, 1 s
    OCEAN = 2,  // the three ambient sounds, 1 s each
    RIVER = 3,
    BIRD = 4,
    SILENT = 5,    // a slot of 0 channels
    QUIET = 6,     // effect volume 0
    MISSING = 7,   // its slot is not in the bank
    NO_SLOTS = 8,  // no variants
    MANY = 9,      // MANY to MANY + 9: ten more sounds of 1 s
};
inline constexpr std::uint16_t SOUND_COUNT = MANY + 10;
// A seed as the wall clock gives it.
inline constexpr std::uint64_t SEED = 1'700'000'000'123'456'789;

// What a test changes of the standard set-up.
struct RigSetup {
    std::optional<Device> device = Device{"Lautsprecher"};
    std::optional<std::string> open_error;
    // Files "Snd/user/<name>" besides the soundtrack.
    std::vector<std::string> user_files;
    std::uint64_t seed = SEED;
};

// An audio on the recorder over a data folder with the test bank and a small soundtrack, a test clock and a
// log of the diagnostic lines.
class Rig {
  public:
    explicit Rig(RigSetup setup = {});

    Audio& audio() { return *audio_; }
    Recording& rec() { return *rec_; }
    const assets::Installation& inst() const { return *inst_; }
    std::vector<std::string>& log() { return log_; }

    void advance(std::chrono::milliseconds ms) { now_ += ms; }
    Instant now() const { return now_; }
    void update() { audio_->update(*inst_); }
    // Lets time pass, then updates: one device check per second of the clock.
    void tick(std::chrono::milliseconds ms = std::chrono::seconds(1)) {
        advance(ms);
        update();
    }
    // The content of every track queued so far.
    std::vector<std::string> tracks() const;

  private:
    testkit::TempDir dir_;
    std::optional<assets::Installation> inst_;
    std::shared_ptr<Recording> rec_ = std::make_shared<Recording>();
    Instant now_{std::chrono::hours(1)};
    std::vector<std::string> log_;
    std::optional<Audio> audio_;
};

// The parts of the rig for tests that build the audio themselves.
assets::catalog::Names test_names();
data::GameData test_data();
void write_test_folder(const std::filesystem::path& root, const std::vector<std::string>& user_files);

}  // namespace qx::audio::test
