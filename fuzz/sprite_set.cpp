#include <optional>

#include "input.hpp"
#include "qx/formats/gfx.hpp"
#include "qx/formats/palette.hpp"

// Six files: image index, image data, palette, palette index, job index, direction index (no jobs when the
// last two are empty); every image decoded, plain and tinted.
QX_FUZZ_TARGET(in) {
    const auto p = qx::fuzz::parts(in, 6);
    auto images = qx::formats::IndexFile::parse(p[0]);
    auto palette = qx::formats::Palette::parse_16bit(p[2], true);
    auto palette_index = qx::formats::IndexFile::parse(p[3]);
    if (!images || !palette || !palette_index) return;
    std::optional<qx::formats::GfxFile::JobPair> jobs;
    if (!p[4].empty() || !p[5].empty()) {
        auto job_index = qx::formats::IndexFile::parse(p[4]);
        auto direction_index = qx::formats::IndexFile::parse(p[5]);
        if (!job_index || !direction_index) return;
        jobs.emplace(std::move(*job_index), std::move(*direction_index));
    }
    const qx::formats::GfxFile set({p[1].begin(), p[1].end()}, std::move(*images), std::move(*palette),
                                   std::move(*palette_index), std::move(jobs));
    for (std::size_t k = 0; k < set.image_count() && k < 64; ++k) {
        (void)set.rgba(k);
        (void)set.rgba_player(k, qx::formats::PlayerTint{1, 200, 10, 10});
    }
}
