// Sprite decoding in images per second and sound decoding in output bytes per second; the WAVE decoder is
// compared with SDL's loader on the same files.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "qx/formats/gfx.hpp"
#include "qx/formats/snd.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sound_writer.hpp"
#include "qx/testkit/sprite_writer.hpp"
#include "ratio.hpp"

namespace {

using qx::formats::Pixel;

constexpr std::size_t IMAGES = 512;

// Unit-like sprites: an opaque body with shadow, player-colour areas and transparent surroundings.
const qx::formats::GfxFile& sprite_set() {
    // Built on the first call and kept, so both sprite benchmarks decode the same images and the
    // building falls outside their timed loops. The fixed seed repeats the same pixels in every
    // run.
    static const qx::formats::GfxFile set = [] {
        qx::testkit::TestRng rng(5);
        qx::testkit::SpriteSetWriter w;
        w.add_colours(qx::testkit::player_palette());
        w.begin_job();
        w.begin_direction();
        for (std::size_t n = 0; n < IMAGES; ++n) {
            qx::testkit::SpriteImage im;
            im.width = 64;
            im.height = 64;
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const int dx = x - 32, dy = y - 32;
                    // Squared distance from the centre, which avoids a root. Beyond radius 28 a
                    // pixel is transparent, and between 24 and 28 it is shadow on the right half
                    // only. At y = 32, x = 58 gives dx = 26 and 676, which is shadow; x = 6 gives
                    // the same 676 but dx = -26, so it falls through to the colours. About a
                    // quarter of those take indices 0xC0 to 0xFF, the rest 2 to 0xBF.
                    const int r2 = dx * dx + dy * dy;
                    if (r2 > 28 * 28)
                        im.pixels.push_back(Pixel::transparent());
                    else if (r2 > 24 * 24 && dx > 0)
                        im.pixels.push_back(Pixel::shadow());
                    else if (rng.below(4) == 0)
                        im.pixels.push_back(Pixel::color(static_cast<std::uint8_t>(0xC0 + rng.below(64))));
                    else
                        im.pixels.push_back(Pixel::color(static_cast<std::uint8_t>(2 + rng.below(0xBE))));
                }
            }
            w.add_image(im);
        }
        w.set_palette(0, 0);
        return *w.finish().open();
    }();
    return set;
}

void BM_GfxRgbaPlayer_Rle_64x64_512Images(benchmark::State& state) {
    const auto& set = sprite_set();
    const qx::formats::PlayerTint tint{3, 200, 100, 8};
    for (auto _ : state) {
        for (std::size_t i = 0; i < IMAGES; ++i) {
            auto img = set.rgba_player(i, tint);
            if (!img) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(img);
        }
    }
    // One item is one image, so the reported rate is images per second and not passes over the
    // set.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * IMAGES));
}

void BM_GfxRgba_Rle_64x64_512Images(benchmark::State& state) {
    const auto& set = sprite_set();
    for (auto _ : state) {
        for (std::size_t i = 0; i < IMAGES; ++i) {
            auto img = set.rgba(i);
            if (!img) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(img);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * IMAGES));
}

constexpr std::size_t FRAMES = 1 << 19;  // about 12 s of stereo at 44.1 kHz; 2 MiB of 16-bit output

// Interleaves left and right samples. The left channel peaks at no more than 9000 + 3000 = 12000
// and the right at 9000, so the casts to 16 bits cannot overflow.
std::vector<std::int16_t> music() {
    std::vector<std::int16_t> out;
    out.reserve(2 * FRAMES);
    for (std::size_t f = 0; f < FRAMES; ++f) {
        const double t = double(f) / 44100.0;
        out.push_back(static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * t) +
                                                3000 * std::sin(2 * M_PI * 97 * t)));
        out.push_back(static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 330 * t)));
    }
    return out;
}

// Encoded once on first use. Our decoder and SDL's read these same bytes, which is what makes
// their ratio meaningful.
const qx::testkit::ByteVec& pcm16_wav() {
    static const auto wav = qx::testkit::wav_pcm16(music(), 2, 44100);
    return wav;
}
const qx::testkit::ByteVec& ima_wav() {
    static const auto wav = qx::testkit::wav_ima_adpcm(music(), 2, 44100, 2048);
    return wav;
}

// Speed is counted in decoded bytes, not file bytes, so the PCM and ADPCM runs can be compared
// with each other. Freeing the decoded sound at the end of each pass is part of the time.
void decode_ours(benchmark::State& state, const qx::testkit::ByteVec& wav) {
    std::size_t out = 0;
    for (auto _ : state) {
        auto sound = qx::formats::snd::decode_wav(wav);
        if (!sound) state.SkipWithError("decode failed");
        // Samples are 16 bits wide, hence the factor 2: 1,048,576 samples make 2,097,152 bytes.
        out = sound->samples.size() * 2;
        benchmark::DoNotOptimize(sound);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out));
}

// Counterpart of decode_ours(): it also decodes from memory and frees the result inside the timed
// loop, so both sides pay for allocation and release.
void decode_sdl(benchmark::State& state, const qx::testkit::ByteVec& wav) {
    std::size_t out = 0;
    for (auto _ : state) {
        SDL_AudioSpec spec;
        Uint8* buf = nullptr;
        Uint32 len = 0;
        // The argument 1 lets SDL close the memory stream, on failure too, so the error path has
        // nothing to release. The stream reads the caller's bytes in place, and the file must
        // outlive the call.
        if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1, &spec, &buf,
                            &len)) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        // SDL reports the length in bytes already, so there is no factor 2 as in decode_ours().
        out = len;
        benchmark::DoNotOptimize(buf);
        SDL_FreeWAV(buf);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out));
}

void BM_DecodeWav_Pcm16_Stereo_2MiB(benchmark::State& state) {
    decode_ours(state, pcm16_wav());
}
void BM_SdlLoadWav_Pcm16_Stereo_2MiB(benchmark::State& state) {
    decode_sdl(state, pcm16_wav());
}
void BM_DecodeWav_ImaAdpcm_Stereo_2MiB(benchmark::State& state) {
    decode_ours(state, ima_wav());
}
void BM_SdlLoadWav_ImaAdpcm_Stereo_2MiB(benchmark::State& state) {
    decode_sdl(state, ima_wav());
}

}  // namespace

BENCHMARK(BM_GfxRgbaPlayer_Rle_64x64_512Images)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GfxRgba_Rle_64x64_512Images)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeWav_Pcm16_Stereo_2MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlLoadWav_Pcm16_Stereo_2MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeWav_ImaAdpcm_Stereo_2MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlLoadWav_ImaAdpcm_Stereo_2MiB)->Unit(benchmark::kMicrosecond);
// Each ratio pairs two benchmarks over the same file. A benchmark renamed above has to be renamed
// here as well.
QX_BENCH_RATIO(BM_DecodeWav_Pcm16_Stereo_2MiB, BM_SdlLoadWav_Pcm16_Stereo_2MiB);
QX_BENCH_RATIO(BM_DecodeWav_ImaAdpcm_Stereo_2MiB, BM_SdlLoadWav_ImaAdpcm_Stereo_2MiB);
