/*
 * Makes the images of the user interface and draws them as quads through the sprite pipeline.
 * Sprite frames, texts, rings, boxes and plain colours all go into one atlas, and callers hold the
 * atlas's image numbers; most makers look in a cache first, so asking again each frame is cheap. A
 * frame is drawn by `sync` with the quads, then `prepare` with the window and scale, then `paint`.
 * The frame counter raised in `sync` decides which cached texts may be evicted and when their
 * atlas rooms may be filled again.
 */
#include "qx/render/ui.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "qx/render/frames.hpp"
#include "qx/sim/core/assert.hpp"

namespace qx::render::ui {

namespace {

// Bytes per texel: red, green, blue, alpha.
constexpr std::size_t TEXEL = 4;

// The result depends on the order of mixing, so a width and height swapped generally hash apart.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Red lands in the lowest byte: {1, 2, 3, 4} becomes 0x04030201. The result is used as a cache
// key, so different colours must give different numbers.
std::uint32_t pack(Rgba c) {
    return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 |
           std::uint32_t{c[3]} << 24;
}

// The first number fills the upper 32 bits, so 3 and 5 give 0x300000005 and no two pairs share a
// key.
std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) {
    return std::uint64_t{a} << 32 | b;
}

std::vector<std::uint8_t> filled(std::uint32_t w, std::uint32_t h, Rgba colour) {
    std::vector<std::uint8_t> out(std::size_t{w} * h * TEXEL);
    for (std::size_t i = 0; i < out.size(); i += TEXEL)
        std::copy(colour.begin(), colour.end(), out.begin() + static_cast<std::ptrdiff_t>(i));
    return out;
}

std::uint8_t rounded(float value) {
    return static_cast<std::uint8_t>(std::min(std::lround(value), 255L));
}

}  // namespace

std::size_t TextKeyHash::operator()(const TextKeyView& k) const {
    // Text colours have no alpha, so a zero fills that byte.
    const std::uint32_t colour = pack({k.colour[0], k.colour[1], k.colour[2], 0});
    return mix(mix(std::hash<std::string_view>{}(k.text), k.size), colour);
}

std::size_t FillKeyHash::operator()(const FillKey& k) const {
    return mix(mix(k.width, k.height), pack(k.colour));
}

// Averages each block of two by two texels, channel by channel. An odd last column or row is
// dropped: 5 × 3 becomes 2 × 1.
std::vector<std::uint8_t> halve(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                std::uint32_t height) {
    QX_ASSERT(rgba.size() == std::size_t{width} * height * TEXEL);
    const std::size_t w = width / 2, h = height / 2;
    std::vector<std::uint8_t> out(w * h * TEXEL);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* top = rgba.data() + (2 * y) * width * TEXEL;
        const std::uint8_t* bottom = top + std::size_t{width} * TEXEL;
        for (std::size_t x = 0; x < w; ++x) {
            for (std::size_t c = 0; c < TEXEL; ++c) {
                const std::size_t l = 2 * x * TEXEL + c, r = l + TEXEL;
                // The 2 rounds to nearest instead of down: 0, 0, 1 and 1 give (2 + 2) / 4 = 1.
                const unsigned sum = 2u + top[l] + top[r] + bottom[l] + bottom[r];
                out[(y * w + x) * TEXEL + c] = static_cast<std::uint8_t>(sum / 4);
            }
        }
    }
    return out;
}

// Only the mask's first channel counts as its strength, and alpha is left alone. If the spans
// differ in length, the shorter one sets how far it goes.
void tint(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> mask, Rgb colour) {
    const std::size_t texels = std::min(rgba.size(), mask.size()) / TEXEL;
    for (std::size_t i = 0; i < texels; ++i) {
        const std::uint32_t m = mask[i * TEXEL];
        for (std::size_t c = 0; c < 3; ++c)
            rgba[i * TEXEL + c] = masked(rgba[i * TEXEL + c], m, colour[c]);
    }
}

// Makes magenta transparent with some tolerance, by clearing alpha only: (255, 0, 255) and (230,
// 20, 240) vanish, while (224, 0, 255) stays.
void colour_key(std::span<std::uint8_t> rgba) {
    for (std::size_t i = 0; i + TEXEL <= rgba.size(); i += TEXEL) {
        if (rgba[i] > 224 && rgba[i + 1] < 32 && rgba[i + 2] > 224) rgba[i + 3] = 0;
    }
}

// Atlas and sprite pipeline must be given the same layer side, as the one draws from the other;
// `create` passes it to both.
UiGpu::UiGpu(formats::GfxFile gui, SpriteGpu sprites, std::uint32_t layer_side)
    : atlas_(layer_side), gui_(std::move(gui)), sprites_(std::move(sprites)) {}

gpu::Result<UiGpu> UiGpu::create(gpu::Device& device, gpu::Format target, formats::GfxFile gui,
                                 std::uint32_t layer_side) {
    auto sprites = SpriteGpu::create(device, target, layer_side);
    if (!sprites) return std::unexpected(sprites.error());
    return UiGpu(std::move(gui), std::move(*sprites), layer_side);
}

void UiGpu::sync(gpu::Device& device, std::span<const UiQuad> quads) {
    // Raised here, so all texts asked for between two calls of `sync` carry the same frame number.
    ++frame_;
    instances_.clear();
    for (const UiQuad& q : quads)
        instances_.push_back({.x = q.x, .y = q.y, .height = 0, .image = q.image, .fill = 1});
    sprites_.sync(device, atlas_, instances_);
}

void UiGpu::prepare(gpu::Device& device, float width, float height, float scale) {
    // The centre is half the window in logical pixels, so quad positions run from 0 to width /
    // scale: a width of 1600 at scale 2 has its centre at 400 and ends at 800.
    sprites_.prepare(device, {.center = {width / (2 * scale), height / (2 * scale)},
                              .size = {width, height},
                              .zoom = scale,
                              .height_px = 0});
}

void UiGpu::paint(gpu::RenderPass& pass) const {
    sprites_.paint(pass);
}

// Width and height are in texels; the scale says how many of them make one logical pixel. The zero
// anchor makes a quad's position the image's corner.
std::uint32_t UiGpu::add(std::vector<std::uint8_t> pixels, std::uint32_t w, std::uint32_t h, float scale) {
    return atlas_.add({.pixels = std::move(pixels),
                       .scale_x = scale,
                       .scale_y = scale,
                       .width = w,
                       .height = h,
                       .anchor_x = 0,
                       .anchor_y = 0});
}

// Decodes the classic sprite, which also fixes the logical size, and swaps in the HD pixels when
// they fit. The returned width and height stay classic; the buffer measures them times `scale`.
std::optional<FramePixels> UiGpu::frame_source(std::uint16_t id) {
    auto decoded = gui_.rgba(id);
    if (!decoded || decoded->header.width == 0 || decoded->header.height == 0) return std::nullopt;
    const std::uint16_t w = decoded->header.width, h = decoded->header.height;
    frame_sizes_[id] = {w, h};
    FramePixels out{std::move(decoded->rgba), w, h, 1};

    // HD images come at two or four times the classic size; four is halved to two.
    bool hd = false;
    if (hd_pak_) {
        if (auto image = hd_pak_->frame(id); image && *image) {
            assets::Image& im = **image;
            // The byte count is checked against the stated size because `halve` asserts it, and
            // the HD image is taken only at exactly four or two times the classic size. A classic
            // 20 × 10 with an 80 × 40 image ends up as 40 × 20; any other size leaves the classic
            // pixels.
            const bool whole = im.pixels.size() == std::size_t{im.width} * im.height * TEXEL;
            if (whole && im.width == 4u * w && im.height == 4u * h) {
                out.pixels = halve(im.pixels, im.width, im.height);
                hd = true;
            } else if (whole && im.width == 2u * w && im.height == 2u * h) {
                out.pixels = std::move(im.pixels);
                hd = true;
            }
        }
    }
    if (hd) {
        out.scale = 2;
        if (mask_pak_) {
            const auto mask = mask_pak_->frame(id);
            // By now the pixels are at twice the classic size even if they came at four times, so
            // the mask must be too. A missing or differently sized mask leaves the image untinted.
            if (mask && *mask && (*mask)->width == 2u * w && (*mask)->height == 2u * h)
                tint(out.pixels, (*mask)->pixels, player_colour_);
        }
    }
    colour_key(out.pixels);
    return out;
}

std::optional<std::uint32_t> UiGpu::frame(std::uint16_t id) {
    // A stored empty result is a hit as well, so a sprite that could not be decoded is not tried
    // again until `set_hd` clears the cache.
    if (const auto hit = frames_.find(id); hit != frames_.end()) return hit->second;
    std::optional<std::uint32_t> image;
    if (auto source = frame_source(id)) {
        // The atlas gets a copy here; the original then moves into `kept_`, where `pixels` finds
        // it.
        image = add(source->pixels, source->width * source->scale, source->height * source->scale,
                    static_cast<float>(source->scale));
        kept_.insert_or_assign(*image, std::move(*source));
    }
    frames_.emplace(id, image);
    return image;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> UiGpu::frame_size(std::uint16_t id) {
    // Called for its effect: loading the frame is what fills `frame_sizes_`, unless `define`
    // already did.
    if (!frame(id)) return std::nullopt;
    const auto size = frame_sizes_.find(id);
    QX_ASSERT(size != frame_sizes_.end());
    return size->second;
}

// Puts an image in place of sprite `id`, or adds a new one. Width and height are logical, `k` the
// texels per logical pixel.
void UiGpu::define(std::uint16_t id, std::uint16_t w, std::uint16_t h, std::uint32_t k,
                   std::vector<std::uint8_t> pixels) {
    QX_ASSERT(k > 0);
    // Makes the buffer fit the stated size: missing bytes become zero, so transparent, and extra
    // ones are cut. With 10 × 5 at k = 2 that is 20 × 10 texels, 800 bytes.
    pixels.resize(std::size_t{w} * k * h * k * TEXEL);
    const std::uint32_t image = add(pixels, w * k, h * k, static_cast<float>(k));
    // The image it replaces stays in the atlas, but nothing reads its copy again.
    if (const auto old = frames_.find(id); old != frames_.end() && old->second) kept_.erase(*old->second);
    frames_.insert_or_assign(id, image);
    frame_sizes_.insert_or_assign(id, std::pair{w, h});
    kept_.insert_or_assign(image, FramePixels{std::move(pixels), w, h, k});
}

// Loads the frame if needed. The pointer leads into `kept_`, so it must not be held across a
// `define` of the same id or a `set_hd`.
const FramePixels* UiGpu::pixels(std::uint16_t id) {
    const auto image = frame(id);
    if (!image) return nullptr;
    const auto kept = kept_.find(*image);
    return kept == kept_.end() ? nullptr : &kept->second;
}

std::uint32_t UiGpu::image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) {
    if (w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE) return refused(w, h);
    return add(std::move(pixels), w, h, 1);
}

std::uint32_t UiGpu::image_scaled(std::uint32_t w, std::uint32_t h, std::uint32_t k,
                                  std::vector<std::uint8_t> pixels) {
    // Multiplied in 64 bits, so that a product such as 70000 × 70000 cannot wrap round to a small
    // number and pass the limit.
    const std::uint64_t tw = std::uint64_t{w} * k, th = std::uint64_t{h} * k;
    if (tw > MAX_IMAGE_SIDE || th > MAX_IMAGE_SIDE) return refused(tw, th);
    return add(std::move(pixels), static_cast<std::uint32_t>(tw), static_cast<std::uint32_t>(th),
               static_cast<float>(k));
}

// Reports the first refusal only, then hands out a transparent image of one texel, so callers
// always get a number they can draw.
std::uint32_t UiGpu::refused(std::uint64_t w, std::uint64_t h) {
    if (!refusal_said_) {
        refusal_said_ = true;
        std::fprintf(
            stderr,
            "Grafik: ein Oberflächenbild von %llu × %llu Pixeln ist abgelehnt (höchstens %u je Seite)\n",
            static_cast<unsigned long long>(w), static_cast<unsigned long long>(h), MAX_IMAGE_SIDE);
    }
    return dot({0, 0, 0, 0});
}

// The number must be one the atlas gave out. Pixels that do not match its rectangle are ignored.
void UiGpu::replace(std::uint32_t image, std::vector<std::uint8_t> pixels) {
    QX_ASSERT(image < atlas_.rects().size());
    const AtlasRect& rect = atlas_.rects()[image];
    if (pixels.size() != std::size_t{rect.w} * rect.h * TEXEL) return;
    // The copy that `pixels` returns is updated too; it has to happen before the buffer moves into
    // the atlas.
    if (const auto kept = kept_.find(image);
        kept != kept_.end() && kept->second.pixels.size() == pixels.size())
        kept->second.pixels = pixels;
    atlas_.replace(image, {.pixels = std::move(pixels)});
}

std::optional<SizedImage> UiGpu::text(std::string_view text, std::uint32_t size, Rgb colour) {
    if (!font_) return std::nullopt;
    const TextKeyView key{text, size, colour};
    if (const auto hit = texts_.find(key); hit != texts_.end()) {
        // Marks the text as shown in this frame, which keeps `evict_texts` from taking it.
        hit->second.used = frame_;
        return hit->second.image;
    }
    if (texts_.size() >= TEXT_CACHE) evict_texts();
    // Drawn at the device's resolution and reported in logical pixels: size 16 at scale 1.5 is
    // rendered at 24, and an image 90 texels wide counts as 60.
    text::TextImage image = font_->render(text, colour, static_cast<float>(size) * text_scale_);
    const std::uint32_t w = image.width, h = image.height;
    AtlasImage pixels{.pixels = std::move(image.pixels),
                      .scale_x = text_scale_,
                      .scale_y = text_scale_,
                      .width = w,
                      .height = h,
                      .anchor_x = 0,
                      .anchor_y = 0};
    // The smallest free room the text fits in; else a new one, a little larger than the text so that
    // later texts of about its size fit too.
    auto best = free_rooms_.end();
    for (auto it = free_rooms_.begin(); it != free_rooms_.end(); ++it)
        if (it->free_from <= frame_ && it->w >= w && it->h >= h &&
            (best == free_rooms_.end() || std::uint64_t{it->w} * it->h < std::uint64_t{best->w} * best->h))
            best = it;
    TextRoom room;
    if (best != free_rooms_.end()) {
        room = *best;
        *best = free_rooms_.back();
        // The last room has taken the place of the chosen one, as their order does not matter.
        // `room` was copied before that.
        free_rooms_.pop_back();
        atlas_.reuse(room.image, std::move(pixels), room.w, room.h);
    } else {
        const std::uint32_t side = atlas_.side();
        // Rounded up to 16 across and 8 down: 50 × 21 takes a room of 64 × 24. The rounding stops
        // at the atlas side, but the room is never smaller than the text.
        room.w = std::max(w, std::min((w + 15) / 16 * 16, side));
        room.h = std::max(h, std::min((h + 7) / 8 * 8, side));
        room.image = atlas_.add(std::move(pixels), room.w, room.h);
    }
    text_rooms_[room.image] = room;
    const SizedImage made{room.image, static_cast<float>(w) / text_scale_,
                          static_cast<float>(h) / text_scale_};
    // The cached key owns a copy of the string, since the caller's view may not outlive this call.
    texts_.emplace(TextKey{std::string(text), size, colour}, CachedText{made, frame_});
    return made;
}

// If every text was used in this frame nothing goes, and the cache grows past its limit for a
// while.
void UiGpu::evict_texts() {
    // The texts unused longest go, down to three quarters of the cache; texts of this frame stay.
    using Entry = decltype(texts_)::iterator;
    std::vector<Entry> old;
    for (auto it = texts_.begin(); it != texts_.end(); ++it)
        if (it->second.used < frame_) old.push_back(it);
    std::ranges::sort(old, {}, [](const Entry& e) { return e->second.used; });
    const std::size_t target = TEXT_CACHE * 3 / 4;
    for (const Entry& e : old) {
        if (texts_.size() <= target) break;
        if (const auto room = text_rooms_.find(e->second.image.image); room != text_rooms_.end()) {
            free_rooms_.push_back(room->second);
            // The evicted texts were last asked for before this frame, so their rooms are open at
            // once, for the very text that made this call necessary.
            free_rooms_.back().free_from = frame_;
            text_rooms_.erase(room);
        }
        texts_.erase(e);
    }
}

// Drops all cached texts. Their key holds neither the font nor the text scale, so this must follow
// a change of either.
void UiGpu::release_texts() {
    // Quads of this frame may still show the old texts: their rooms are taken from the next frame on.
    for (const auto& [image, room] : text_rooms_) {
        free_rooms_.push_back(room);
        free_rooms_.back().free_from = frame_ + 1;
    }
    text_rooms_.clear();
    texts_.clear();
}

// Measures at the scaled size that `text` renders at and divides back, so widths agree with the
// drawn letters. The shadow and margin of the image are not included.
std::optional<float> UiGpu::measure(std::string_view text, std::uint32_t size) const {
    if (!font_) return std::nullopt;
    return font_->measure(text, static_cast<float>(size) * text_scale_) / text_scale_;
}

// Not cached: each accepted call adds a new image to the atlas. `shade`, `dot` and `fill` put a
// cache in front of it.
std::uint32_t UiGpu::solid(std::uint32_t w, std::uint32_t h, Rgba colour) {
    if (w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE) return refused(w, h);
    return add(filled(w, h, colour), w, h, 1);
}

std::uint32_t UiGpu::text_box(std::uint32_t w, std::uint32_t h) {
    // Both sides are raised before the key is made, so 0 × 0 and 2 × 2 share one image. At two
    // texels the box is all border.
    w = std::max(w, 2u);
    h = std::max(h, 2u);
    const std::uint64_t key = pair_key(w, h);
    if (const auto hit = text_boxes_.find(key); hit != text_boxes_.end()) return hit->second;
    if (w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE) return refused(w, h);
    std::vector<std::uint8_t> pixels = filled(w, h, TEXT_BOX_BORDER);
    // Written as y + 1 < h to stay clear of unsigned subtraction. The outermost texel on each side
    // keeps the border colour; in a 3 × 3 box only the middle one is filled.
    for (std::size_t y = 1; y + 1 < h; ++y) {
        for (std::size_t x = 1; x + 1 < w; ++x)
            std::copy(TEXT_BOX_INSIDE.begin(), TEXT_BOX_INSIDE.end(),
                      pixels.begin() + static_cast<std::ptrdiff_t>((y * w + x) * TEXEL));
    }
    const std::uint32_t image = add(std::move(pixels), w, h, 1);
    text_boxes_.emplace(key, image);
    return image;
}

std::uint32_t UiGpu::shade(std::uint32_t w, std::uint32_t h) {
    w = std::max(w, 1u);
    h = std::max(h, 1u);
    const std::uint64_t key = pair_key(w, h);
    if (const auto hit = shades_.find(key); hit != shades_.end()) return hit->second;
    // If the size is refused, the transparent dot is what gets cached, so asking again gives the
    // same dot.
    const std::uint32_t image = solid(w, h, SHADE);
    shades_.emplace(key, image);
    return image;
}

std::uint32_t UiGpu::dot(Rgba colour) {
    const std::uint32_t key = pack(colour);
    if (const auto hit = dots_.find(key); hit != dots_.end()) return hit->second;
    const std::uint32_t image = solid(1, 1, colour);
    dots_.emplace(key, image);
    return image;
}

std::uint32_t UiGpu::fill(std::uint32_t w, std::uint32_t h, Rgba colour) {
    // The key is made from the raised sizes, so 0 × 5 finds the image of 1 × 5.
    const FillKey key{std::max(w, 1u), std::max(h, 1u), colour};
    if (const auto hit = fills_.find(key); hit != fills_.end()) return hit->second;
    const std::uint32_t image = solid(key.width, key.height, colour);
    fills_.emplace(key, image);
    return image;
}

RingImage UiGpu::ring(std::uint32_t radius, Rgba colour) {
    // The text scale is not part of the key, which is why `set_text_scale` empties this cache.
    const std::uint64_t key = pair_key(radius, pack(colour));
    if (const auto hit = rings_.find(key); hit != rings_.end()) return hit->second;
    const float s = text_scale_;
    const auto r = static_cast<float>(radius);
    // The extra 4.1 logical pixels leave room for the line and its soft outline beyond the radius.
    // Radius 20 at scale 1 gives 24.1 and 14.1, so an image of 49 × 29 texels.
    const float cx = r + 4.1f, cy = r / 2 + 4.1f;
    const auto w = static_cast<std::uint32_t>(std::ceil(2 * cx * s));
    const auto h = static_cast<std::uint32_t>(std::ceil(2 * cy * s));
    // A circle on the ground seen at the map's angle: half as high as wide.
    const float rx = std::max(r, 1.0f), ry = std::max(rx / 2, 0.5f);
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * TEXEL);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const float px = (static_cast<float>(x) + 0.5f) / s - cx;
            const float py = (static_cast<float>(y) + 0.5f) / s - cy;
            // The distance from the ellipse line, approximately, in logical pixels.
            const float q = std::sqrt((px / rx) * (px / rx) + (py / ry) * (py / ry));
            const float g =
                std::max(std::sqrt((px / (rx * rx)) * (px / (rx * rx)) + (py / (ry * ry)) * (py / (ry * ry))),
                         0.000001f);
            // The ellipse's value divided by its slope. For radii 20 and 10 the point (22, 0) has
            // q = 1.1 and g = 22 / 400 = 0.055, so d = 1.1 × 0.1 / 0.055 = 2.
            const float d = std::abs(q * (q - 1) / g);
            // Full up to about 1.3 logical pixels from the ellipse for the line, 2.3 for the
            // outline, each fading over one texel. At d = 2 and scale 1 the line is 0 and the
            // outline 0.8.
            const float line = std::clamp(0.5f / s + 1.3f - d, 0.0f, 1.0f);
            const float outline = std::clamp(0.5f / s + 2.3f - d, 0.0f, 1.0f);
            const float cover = std::max(line, outline);
            const float k = std::max(cover, 0.000001f);
            std::uint8_t* out = &pixels[(std::size_t{y} * w + x) * TEXEL];
            for (std::size_t c = 0; c < 3; ++c)
                out[c] = rounded(line * static_cast<float>(colour[c]) / k);
            out[3] = rounded((0.55f + 0.45f * line) * cover * static_cast<float>(colour[3]));
        }
    }
    // Besides the image number, half its logical size: 24.5 and 14.5 for the 49 × 29 example.
    const RingImage made{add(std::move(pixels), w, h, s), static_cast<float>(w) / (2 * s),
                         static_cast<float>(h) / (2 * s)};
    rings_.emplace(key, made);
    return made;
}

void UiGpu::set_font(text::Font font) {
    font_ = std::move(font);
    release_texts();
}

void UiGpu::set_text_scale(float scale) {
    // NaN, zero and negative scales are ignored, since sizes are divided by it. An unchanged scale
    // keeps the caches.
    if (!(scale > 0) || scale == text_scale_) return;
    text_scale_ = scale;
    release_texts();
    rings_.clear();
}

void UiGpu::set_hd(std::optional<assets::HdPak> hd, std::optional<assets::HdPak> masks, Rgb player_colour) {
    hd_pak_ = std::move(hd);
    mask_pak_ = std::move(masks);
    player_colour_ = player_colour;
    // Frames are built from the packs and the player colour, so they are looked up afresh. Images
    // given to `define` are forgotten too; the next lookup of such an id goes to the sprite file.
    frames_.clear();
    kept_.clear();
}

}  // namespace qx::render::ui
