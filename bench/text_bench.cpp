// Text layout and the interface's per-frame work: rendering and measuring a 40-character label with an
// embedded font, an unchanged label looked up again, 2,000 quads synced, and one 128 x 128 GUI frame from
// a four-times HD image (decode, box filter, tint).
#include <benchmark/benchmark.h>

#include <optional>
#include <string_view>
#include <vector>

#include "gpu_device.hpp"
#include "qx/render/text.hpp"
#include "qx/render/ui.hpp"
#include "qx/testkit/hd_patch.hpp"
#include "qx/testkit/sprite_writer.hpp"
#include "qx/testkit/zip_writer.hpp"

namespace {

using namespace qx::render;
using qx::bench::device;
using qx::bench::finish;

constexpr std::string_view LABEL = "Holzfaeller: 12 Bretter, 3 Steine, Lager";
// The font benchmarks report a fixed 40 items per iteration, so a label of another length would
// make their characters per second wrong.
static_assert(LABEL.size() == 40);

// Parsed once, on the first call, and shared as a constant from then on; the benchmarks that need
// a font of their own have to build another.
const text::Font& font() {
    static const text::Font f = [] {
        const auto bytes = text::builtin("Junicode-Bold");
        return std::move(*text::Font::parse({bytes->begin(), bytes->end()}));
    }();
    return f;
}

void BM_Font_Render_40Chars_18px(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(font().render(LABEL, {255, 230, 160}, 18));
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_Font_Render_40Chars_18px)->Unit(benchmark::kMicrosecond);

void BM_Font_Measure_40Chars(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(font().measure(LABEL, 18));
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_Font_Measure_40Chars);

constexpr std::uint16_t SIDE = 128;

// One GUI image of 128 x 128 classic pixels.
qx::formats::GfxFile gui_set() {
    qx::testkit::SpriteSetWriter w;
    w.add_colours(qx::testkit::player_palette());
    std::vector<std::uint8_t> indices(std::size_t{SIDE} * SIDE);
    // Values cycle through 2 to 201, so 0 and 1 do not occur. The period of 200 does not match the
    // row width of 128, so neighbouring rows differ: row 0 starts with 2, row 1 with 130.
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<std::uint8_t>(2 + i % 200);
    w.add_image(
        qx::testkit::SpriteImage::from_indices(SIDE, SIDE, indices, qx::testkit::SpriteImage::Form::Raw));
    w.set_palette(0, 0);
    return std::move(*w.finish().open());
}

// On failure the state is already marked as skipped with the reason, so a caller that gets nullopt
// only has to return. Success also means that device() was not null, which the callers rely on
// when they dereference it.
std::optional<ui::UiGpu> make_ui(benchmark::State& state) {
    gpu::Device* d = device();
    if (d == nullptr) {
        state.SkipWithError("no headless GPU device");
        return std::nullopt;
    }
    auto made = ui::UiGpu::create(*d, gpu::Format::Rgba8Unorm, gui_set());
    if (!made) {
        state.SkipWithError(made.error().text.c_str());
        return std::nullopt;
    }
    return std::move(*made);
}

void BM_UiGpu_Text_CacheHit(benchmark::State& state) {
    auto ui = make_ui(state);
    if (!ui) return;
    // set_font is given a font to move from, while font() is shared and constant, so a second one
    // is parsed from the same bytes.
    ui->set_font(std::move(*text::Font::parse({font().bytes().begin(), font().bytes().end()})));
    // This first call does the rendering, so the loop meets a label that is already there. Text,
    // size and colour must stay the same as in the loop.
    ui->text(LABEL, 18, {255, 230, 160});
    for (auto _ : state)
        benchmark::DoNotOptimize(ui->text(LABEL, 18, {255, 230, 160}));
}
BENCHMARK(BM_UiGpu_Text_CacheHit);

void BM_UiGpu_Sync_2000Quads(benchmark::State& state) {
    auto ui = make_ui(state);
    if (!ui) return;
    std::vector<std::uint32_t> images;
    // Fifty images that differ in size and colour: the first argument runs from 8 to 57, and the
    // red value reaches 49 * 5 = 245, which still fits a byte.
    for (std::uint32_t i = 0; i < 50; ++i)
        images.push_back(ui->fill(8 + i, 8, {static_cast<std::uint8_t>(i * 5), 40, 90, 255}));
    std::vector<ui::UiQuad> quads;
    // Each image is used by 40 quads. They stand in 25 rows of 80, 12 apart across and 30 down:
    // quad 81 lies at x = 12, y = 30.
    for (std::uint32_t i = 0; i < 2000; ++i)
        quads.push_back(
            {images[i % images.size()], static_cast<float>(i % 80) * 12, static_cast<float>(i / 80) * 30});
    // An untimed first sync, so the loop measures syncing a list that the interface has already
    // seen.
    ui->sync(*device(), quads);
    for (auto _ : state) {
        ui->sync(*device(), quads);
        finish(*device());
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_UiGpu_Sync_2000Quads)->Unit(benchmark::kMicrosecond);

void BM_UiGpu_Frame_HD4x_128x128(benchmark::State& state) {
    auto ui = make_ui(state);
    if (!ui) return;
    const auto hd =
        qx::testkit::ZipWriter()
            .stored("0.png", qx::testkit::png_rgba(4 * SIDE, 4 * SIDE,
                                                   qx::testkit::coordinate_pixels(4 * SIDE, 4 * SIDE)))
            .finish();
    // The mask is twice the classic size, 256 x 256 pixels of four bytes, while the HD image is
    // 512 x 512.
    std::vector<std::uint8_t> mask(std::size_t{2} * SIDE * 2 * SIDE * 4, 0);
    for (std::size_t i = 0; i < mask.size(); i += 4) {
        // i / 4 is the pixel number and a mask row is 256 pixels long, so red equals the column: a
        // ramp from 0 at the left to 255 at the right. Alpha is full throughout.
        mask[i] = static_cast<std::uint8_t>(i / 4 % 256);
        mask[i + 3] = 255;
    }
    const auto masks =
        qx::testkit::ZipWriter().stored("0.png", qx::testkit::png_rgba(2 * SIDE, 2 * SIDE, mask)).finish();
    for (auto _ : state) {
        // Both archives are parsed and set again before each frame, with the clock stopped, so
        // that the timed call has to build the frame anew instead of finding the previous one.
        state.PauseTiming();
        ui->set_hd(qx::assets::HdPak::parse(hd).value(), qx::assets::HdPak::parse(masks).value(),
                   {240, 21, 21});
        state.ResumeTiming();
        benchmark::DoNotOptimize(ui->frame(0));
    }
}
BENCHMARK(BM_UiGpu_Frame_HD4x_128x128)->Unit(benchmark::kMicrosecond);

}  // namespace
