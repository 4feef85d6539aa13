// The audio's per-play cost and the one-time cost of preparing a bank sound. Play: 8 sounds of 2 variants
// each, 50 ms long, one play every 5 ms of the test clock on the recording facility, so the limits both let
// effects through and drop them; every slot is decoded before timing. Decode and convert: a 1 s mono
// 16-bit slot at 22,050 Hz to 48 kHz stereo f32.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "qx/assets/catalog.hpp"
#include "qx/audio/audio.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sound_writer.hpp"
#include "recorder.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t SOUNDS = 8;

qx::testkit::ByteVec tone(std::size_t frames) {
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<std::int16_t>(9000.0 * std::sin(static_cast<double>(i) * 0.03));
    return qx::testkit::wav_pcm16(samples, 1, 22050);
}

qx::assets::Installation folder(const qx::testkit::TempDir& dir, std::size_t slots, std::size_t frames) {
    qx::testkit::SoundBankWriter bank;
    for (std::size_t i = 0; i < slots; ++i)
        bank.add(tone(frames));
    qx::testkit::DataFolderBuilder builder;
    qx::testkit::add_sound_bank(builder, bank.finish());
    builder.write(dir.path());
    return *qx::assets::Installation::open_with_hd(dir.path(), qx::assets::HdSource::off());
}

void BM_Audio_Play_CachedEffect(benchmark::State& state) {
    qx::testkit::TempDir dir;
    const auto inst = folder(dir, 2 * SOUNDS, 1102);
    qx::assets::catalog::Names names;
    for (std::uint32_t s = 0; s < SOUNDS; ++s) {
        names.sounds.push_back("SOUND_" + std::to_string(s));
        names.sound_variants.emplace_back(2 * s, 2);
    }
    auto rec = std::make_shared<qx::audio::test::Recording>();
    qx::audio::Instant now{};
    auto audio =
        qx::audio::Audio::new_(inst, qx::data::GameData{}, names,
                               qx::audio::Environment{qx::audio::test::recorder(rec), [&] { return now; },
                                                      1'700'000'000'123'456'789, [](std::string_view) {}});
    if (!audio) {
        state.SkipWithError(audio.error().to_string().c_str());
        return;
    }
    for (int i = 0; i < 200; ++i)
        audio->play(static_cast<std::uint16_t>(i % SOUNDS), 1, 0);
    std::uint16_t sound = 0;
    for (auto _ : state) {
        now += 5ms;
        audio->play(sound, 0.7f, 0.25f);
        sound = static_cast<std::uint16_t>((sound + 1) % SOUNDS);
        // The recording only grows; keep it small without pausing the timer.
        if (rec->effects.size() >= 4096) rec->effects.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Audio_Play_CachedEffect);

void BM_Audio_DecodeConvert_1s_22050Hz_Mono(benchmark::State& state) {
    qx::testkit::TempDir dir;
    const auto inst = folder(dir, 1, 22050);
    const auto bank = qx::assets::catalog::sound_bank(inst);
    if (!bank) {
        state.SkipWithError(bank.error().to_string().c_str());
        return;
    }
    const auto* slot = bank->slot(0);
    for (auto _ : state) {
        auto sound = bank->decode(*slot);
        auto out = qx::audio::effect_samples(*sound);
        benchmark::DoNotOptimize(out->samples.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Audio_DecodeConvert_1s_22050Hz_Mono);

}  // namespace
