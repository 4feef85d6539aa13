/*
 * Builds what the audio tests run on: a bank of short tones, a small soundtrack, sound names with
 * their slots, and a data folder on disk. The `Rig` constructor writes the folder, opens it and
 * builds the audio on a recorder. Sound ids, names, variants and bank slots are matched by
 * position, so a change to one table must be carried through the others.
 */
#include "fixture.hpp"

#include <cmath>

#include "qx/data/cfg.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/sound_writer.hpp"

namespace qx::audio::test {

namespace {

// A tone of `frames` frames on every channel.
testkit::ByteVec tone(std::uint16_t channels, std::uint32_t rate, std::size_t frames) {
    std::vector<std::int16_t> samples(frames * channels);
    // `i / channels` is the frame number, so all channels of a frame get the same value.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(8000.0 * std::sin(static_cast<double>(i / channels) * 0.05));
    return testkit::wav_pcm16(samples, channels, rate);
}

// Covers the path spellings (backslash, quotes, slash), a fade time for one track, and moods
// without a section, which fall back to Rudidi. `absent.mp3` is listed but never written.
constexpr std::string_view SOUNDTRACKS =
    "[ROMANSOUNDTRACKS_RUDIDI]\n"
    "T1 = snd\\music\\rudidi1.mp3\n"
    "T2 = \"snd\\music\\rudidi2.mp3\"\n"
    "T3 = snd/music/rudidi3.mp3\n"
    "[ROMANSOUNDTRACKS_RUDIDI_FADETIME]\n"
    "T1 = 2000\n"
    "[ROMANSOUNDTRACKS_FIGHT]\n"
    "T1 = snd/music/fight1.mp3\n"
    "T2 = snd/music/fight2.mp3\n"
    "T3 = snd/music/fight3.mp3\n"
    "[VIKINGSOUNDTRACKS_RUDIDI]\n"
    "T1 = snd/music/viking1.mp3\n"
    "[MAYASOUNDTRACKS_RUDIDI]\n"
    "T1 = snd/music/broken.mp3\n"
    "T2 = snd/music/absent.mp3\n"
    "T3 = snd/music/maya1.mp3\n"
    "[TROJANSOUNDTRACKS_RUDIDI]\n"
    "T1 = snd/music/trojan1.mp3\n"
    "T2 = snd/music/trojan2.mp3\n"
    "[TROJANSOUNDTRACKS_SEA]\n"
    "T1 = snd/music/trojansea1.mp3\n"
    "[MENUSOUNDTRACKS_STARTMENU]\n"
    "T1 = snd/music/menu1.mp3\n"
    "T2 = snd/music/menu2.mp3\n";

constexpr std::string_view TRACKS[] = {"rudidi1",    "rudidi2", "rudidi3", "fight1",  "fight2",
                                       "fight3",     "viking1", "maya1",   "trojan1", "trojan2",
                                       "trojansea1", "menu1",   "menu2"};

}  // namespace

assets::catalog::Names test_names() {
    assets::catalog::Names names;
    names.sounds = {"SOUND_CLICK",  "SOUND_HORN",  "SOUND_AMB_OCEAN", "SOUND_AMB_RIVER", "SOUND_AMB_BIRD",
                    "SOUND_SILENT", "SOUND_QUIET", "SOUND_MISSING",   "SOUND_NO_SLOTS"};
    // Each pair is the first slot and the number of variants: CLICK has slots 0 to 2, HORN has
    // slot 3. Slot 99 is past the six slots of the bank, and a count of 0 leaves nothing to pick.
    names.sound_variants = {{0, 3}, {3, 1}, {4, 1}, {4, 1}, {4, 1}, {5, 1}, {4, 1}, {99, 1}, {0, 0}};
    for (int i = 0; i < 10; ++i) {
        names.sounds.push_back("SOUND_MANY_" + std::to_string(i));
        names.sound_variants.emplace_back(4, 1);
    }
    return names;
}

data::GameData test_data() {
    data::GameData data;
    data.soundtracks = data::cfg::parse(SOUNDTRACKS);
    data.sound_volumes = {{"SOUND_QUIET", 0}, {"SOUND_HORN", 150}, {"SOUND_CLICK", 50}};
    return data;
}

void write_test_folder(const std::filesystem::path& root, const std::vector<std::string>& user_files) {
    // Slots are numbered in the order of these calls. The length is frames / rate: 2205 / 22050 =
    // 0.1 s.
    testkit::SoundBankWriter bank;
    bank.add(tone(1, 22050, 2205));
    bank.add(tone(1, 22050, 4410));
    bank.add(tone(1, 22050, 6615));
    bank.add(tone(2, 11025, 11025));
    bank.add(tone(1, 22050, 22050));
    const std::vector<std::uint8_t> empty;
    bank.add(testkit::WavWriter().fmt(1, 0, 22050, 2, 16).chunk("data", empty).finish());

    testkit::DataFolderBuilder folder;
    testkit::add_sound_bank(folder, bank.finish());
    // Each track's content is its own name, so `Rig::tracks` can tell which one was queued.
    for (std::string_view name : TRACKS)
        folder.file(fmt::format("Snd/music/{}.mp3", name), name);
    folder.file("Snd/music/broken.mp3", "bad track");
    for (const std::string& name : user_files)
        folder.file("Snd/user/" + name, name);
    folder.write(root);
}

Rig::Rig(RigSetup setup) {
    write_test_folder(dir_.path(), setup.user_files);
    auto inst = assets::Installation::open_with_hd(dir_.path(), assets::HdSource::off());
    if (!inst) throw std::runtime_error(inst.error().to_string());
    inst_.emplace(std::move(*inst));
    // Set before `new_`, which opens the output at once.
    rec_->device = setup.device;
    rec_->open_error = setup.open_error;

    // The clock and log lambdas hold `this`, so a rig must stay where it was built.
    Environment env{
        .facility = recorder(rec_),
        .clock = [this] { return now_; },
        .seed = setup.seed,
        .log = [this](std::string_view line) { log_.emplace_back(line); },
    };
    auto audio = Audio::new_(*inst_, test_data(), test_names(), std::move(env));
    if (!audio) throw std::runtime_error(audio.error().to_string());
    audio_.emplace(std::move(*audio));
}

std::vector<std::string> Rig::tracks() const {
    std::vector<std::string> out;
    for (const auto& t : rec_->tracks)
        out.push_back(t.content);
    return out;
}

}  // namespace qx::audio::test
