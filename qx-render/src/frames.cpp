/*
 * Hands out atlas ids for frames given by set and index, making an image on the first request and
 * remembering the outcome per key. get and get_small look in their own map first; on a miss both
 * call image, which prefers the HD sheet and falls back to the decoded gfx file. A failure is
 * remembered as an empty id, so the next call does not try that frame again. The HD and gfx paths
 * share `reported`, which holds error output to one message per set.
 */
#include "qx/render/frames.hpp"

#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace qx::render {

namespace {

// Sets 20 to 24 and 30 to 34 take a player's colour; get drops the tint for other sets, so their
// frames share one cache entry across players.
bool tint_counts(std::uint32_t set) {
    return (set >= 20 && set <= 24) || (set >= 30 && set <= 34);
}

std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// The offset is in original pixels and gets scaled, while the trim is in HD pixels already: scale
// 2, offset -5 and trim 3 give -10 - 3 = -13.
std::int32_t scaled_anchor(float scale, std::int16_t offset, std::uint32_t trim) {
    return static_cast<std::int32_t>(std::lround(scale * static_cast<float>(offset)) - std::int64_t{trim});
}

}  // namespace

// An untinted key adds 0 and a tint adds player + 1, which keeps player 0 apart from no tint.
std::size_t FrameKeyHash::operator()(const FrameKey& k) const {
    return mix(mix(k.set, k.index), k.tint ? std::size_t{*k.tint} + 1 : 0);
}

std::size_t FrameKeyHash::operator()(const SmallKey& k) const {
    return mix(mix(k.set, k.index), k.factor_bits);
}

std::optional<std::uint32_t> Frames::get(std::uint32_t set, std::size_t index, bool tinted,
                                         std::uint8_t player) {
    const bool tint = tinted && tint_counts(set);
    const FrameKey key{set, index, tint ? Tint(player) : std::nullopt};
    if (const auto hit = cache.find(key); hit != cache.end()) return hit->second;
    std::optional<std::uint32_t> id;
    if (auto made = image(set, index, tint, player)) id = atlas.add(std::move(*made));
    cache.emplace(key, id);
    return id;
}

// The key holds the factor's exact bits, so factors that differ in the last bit get separate atlas
// images. The factor changes the recorded scale; pixels and anchors stay as image made them.
std::optional<std::uint32_t> Frames::get_small(std::uint32_t set, std::size_t index, float factor) {
    const SmallKey key{set, index, std::bit_cast<std::uint32_t>(factor)};
    if (const auto hit = small.find(key); hit != small.end()) return hit->second;
    std::optional<std::uint32_t> id;
    if (auto made = image(set, index, false, 0)) {
        made->scale_x *= factor;
        made->scale_y *= factor;
        id = atlas.add(std::move(*made));
    }
    small.emplace(key, id);
    return id;
}

std::optional<AtlasImage> Frames::image(std::uint32_t set, std::size_t index, bool tinted,
                                        std::uint8_t player) {
    const auto found = sets.find(set);
    if (found == sets.end()) return std::nullopt;
    const formats::GfxFile& gfx = found->second;
    const Rgb colour = PLAYER_COLOURS[player & 7];

    const auto header = gfx.header(index);
    const auto sheet = hd.find(set);
    if (header && sheet != hd.end()) {
        auto frame = sheet->second.frame(index);
        // An error is reported and an empty frame is not; both fall through to the gfx file.
        if (!frame && reported.insert(set).second)
            fmt::print(stderr, "Grafik: HD-Satz {} Bild {}: {}\n", set, index, frame.error().to_string());
        if (frame && *frame) {
            assets::HdFrame& f = **frame;
            // A zero header size would divide by zero below, a 1 x 1 frame counts as empty, and
            // the buffer must hold four bytes per pixel: 10 x 20 needs 800.
            const bool usable = header->width != 0 && header->height != 0 &&
                                (f.trimmed_w > 1 || f.trimmed_h > 1) &&
                                f.pixels.size() == std::size_t{f.trimmed_w} * f.trimmed_h * 4;
            if (usable) {
                if (tinted) {
                    if (const auto m = masks.find(set); m != masks.end()) {
                        if (const auto mask = hd_image(m->second, index)) apply_mask(f, *mask, colour);
                    }
                }
                // HD pixels per original pixel, taken from the untrimmed size: a 256 wide source
                // over a header width of 64 gives 4.
                const float sx = static_cast<float>(f.source_w) / static_cast<float>(header->width);
                const float sy = static_cast<float>(f.source_h) / static_cast<float>(header->height);
                return AtlasImage{.pixels = std::move(f.pixels),
                                  .scale_x = sx,
                                  .scale_y = sy,
                                  .width = f.trimmed_w,
                                  .height = f.trimmed_h,
                                  .anchor_x = scaled_anchor(sx, header->left, f.x),
                                  .anchor_y = scaled_anchor(sy, header->top, f.y)};
            }
        }
    }

    std::optional<formats::PlayerTint> tint;
    if (tinted) tint = formats::PlayerTint{player, colour[0], colour[1], colour[2]};
    auto decoded = gfx.rgba_player(index, tint);
    if (!decoded && reported.insert(set).second)
        fmt::print(stderr, "Grafik: gfx/{}.gfx Bild {}: {}\n", set, index, decoded.error().to_string());
    if (!decoded || decoded->header.width == 0 || decoded->header.height == 0) return std::nullopt;
    return AtlasImage{.pixels = std::move(decoded->rgba),
                      .scale_x = 1,
                      .scale_y = 1,
                      .width = decoded->header.width,
                      .height = decoded->header.height,
                      .anchor_x = decoded->header.left,
                      .anchor_y = decoded->header.top};
}

// Unknown sets, jobs or directions give nothing, as does an empty slot range such as 5 to 5; a
// range handed out has start below end.
std::optional<FrameRange> Frames::range(std::uint32_t set, std::size_t job, std::size_t direction) const {
    const auto found = sets.find(set);
    if (found == sets.end()) return std::nullopt;
    const auto& jobs = found->second.jobs();
    if (job >= jobs.size() || direction >= jobs[job].directions.size()) return std::nullopt;
    const formats::SlotRange& r = jobs[job].directions[direction].images;
    if (r.start >= r.end) return std::nullopt;
    return FrameRange{r.start, r.end};
}

// Recolours the image where the mask's red channel is not 0, leaving alpha alone. Both frames are
// trimmed, so pixels are matched by source position: with image.x 10 and mask.x 14, dx is -4 and
// image column 4 meets mask column 0.
void apply_mask(assets::HdFrame& image, const assets::HdFrame& mask, Rgb colour) {
    const std::size_t iw = image.trimmed_w, ih = image.trimmed_h;
    const std::size_t mw = mask.trimmed_w, mh = mask.trimmed_h;
    if (iw == 0 || ih == 0 || image.pixels.size() < iw * ih * 4 || mask.pixels.size() < mw * mh * 4) return;
    // Source-frame positions as signed values: the mask may start left of or above the image.
    const std::int64_t dx = std::int64_t{image.x} - mask.x;
    const std::int64_t dy = std::int64_t{image.y} - mask.y;
    for (std::size_t row = 0; row < ih; ++row) {
        const std::int64_t my = dy + static_cast<std::int64_t>(row);
        if (my < 0 || my >= static_cast<std::int64_t>(mh)) continue;
        for (std::size_t col = 0; col < iw; ++col) {
            const std::int64_t mx = dx + static_cast<std::int64_t>(col);
            if (mx < 0 || mx >= static_cast<std::int64_t>(mw)) continue;
            const std::uint32_t r =
                mask.pixels[(static_cast<std::size_t>(my) * mw + static_cast<std::size_t>(mx)) * 4];
            if (r == 0) continue;
            std::uint8_t* px = &image.pixels[(row * iw + col) * 4];
            for (std::size_t c = 0; c < 3; ++c)
                px[c] = masked(px[c], r, colour[c]);
        }
    }
}

// Folds a read error and an absent frame into one empty result, so image leaves the frame untinted
// when its mask cannot be had.
std::optional<assets::HdFrame> hd_image(assets::HdSprites& sheet, std::size_t index) {
    auto frame = sheet.frame(index);
    if (!frame || !*frame) return std::nullopt;
    return std::move(**frame);
}

}  // namespace qx::render
