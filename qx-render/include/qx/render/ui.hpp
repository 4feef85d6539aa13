#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qx/assets/hd.hpp"
#include "qx/formats/gfx.hpp"
#include "qx/render/gpu/device.hpp"
#include "qx/render/sprites.hpp"
#include "qx/render/text.hpp"

// The interface's drawing: each frame its users list `UiQuad`s, each placing one image of the UI atlas at
// a point in logical pixels. `UiGpu` makes every picture once (GUI frames, texts, generated boxes and
// rings) and hands out its image id from caches keyed by value.
namespace qx::render::ui {

using Rgba = std::array<std::uint8_t, 4>;

// One image at its logical size (texels / scale), its top-left corner at (x, y) in logical pixels from the
// window's top left. Later quads cover earlier ones.
struct UiQuad {
    std::uint32_t image = 0;
    float x = 0;
    float y = 0;
};
static_assert(sizeof(UiQuad) == 12);

// An image id with the image's logical width and height.
struct SizedImage {
    std::uint32_t image = 0;
    float width = 0;
    float height = 0;
    bool operator==(const SizedImage&) const = default;
};

// An elliptic ring, placed at its centre minus the half sizes.
struct RingImage {
    std::uint32_t image = 0;
    float half_width = 0;
    float half_height = 0;
    bool operator==(const RingImage&) const = default;
};

// A GUI image's RGBA texels: (width x scale) by (height x scale), logical size width x height.
struct FramePixels {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t scale = 1;
    bool operator==(const FramePixels&) const = default;
};

// Fixed colours of the generated images.
inline constexpr Rgba TEXT_BOX_BORDER{196, 160, 72, 255};
inline constexpr Rgba TEXT_BOX_INSIDE{24, 18, 10, 215};
inline constexpr Rgba SHADE{10, 8, 4, 120};

// The largest side, in texels, of an image the interface makes; a larger one is refused (said once on
// standard error) and nothing is allocated for it.
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 4096;
// Texts kept in the cache; beyond this many, the ones unused longest give their atlas room to new texts.
inline constexpr std::size_t TEXT_CACHE = 1024;

struct TextKey {
    std::string text;
    std::uint32_t size = 0;
    Rgb colour{};
};
struct TextKeyView {
    std::string_view text;
    std::uint32_t size = 0;
    Rgb colour{};
};
struct TextKeyHash {
    using is_transparent = void;
    std::size_t operator()(const TextKeyView& k) const;
    std::size_t operator()(const TextKey& k) const { return (*this)(TextKeyView{k.text, k.size, k.colour}); }
};
struct TextKeyEqual {
    using is_transparent = void;
    static TextKeyView view(const TextKey& k) { return {k.text, k.size, k.colour}; }
    static TextKeyView view(const TextKeyView& k) { return k; }
    bool operator()(const auto& a, const auto& b) const {
        const TextKeyView x = view(a), y = view(b);
        return x.text == y.text && x.size == y.size && x.colour == y.colour;
    }
};

struct FillKey {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Rgba colour{};
    bool operator==(const FillKey&) const = default;
};
struct FillKeyHash {
    std::size_t operator()(const FillKey& k) const;
};

class UiGpu {
  public:
    // An empty atlas, no HD images, no font, text scale 1. `layer_side` is ATLAS_SIDE in the program.
    static gpu::Result<UiGpu> create(gpu::Device& device, gpu::Format target, formats::GfxFile gui,
                                     std::uint32_t layer_side = ATLAS_SIDE);

    // Uploads new images and the quads, in list order; it ends a frame of the text cache.
    void sync(gpu::Device& device, std::span<const UiQuad> quads);
    // A window of width x height physical pixels, s physical pixels per logical one; logical (0, 0) is its
    // top-left corner.
    void prepare(gpu::Device& device, float width, float height, float scale);
    void paint(gpu::RenderPass& pass) const;

    // GUI image n: from the HD pak when it has a usable one, else the classic set; none when the set has
    // no such image (remembered, like every frame, until `set_hd`).
    std::optional<std::uint32_t> frame(std::uint16_t id);
    // The logical size of a GUI image that `frame` gives.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> frame_size(std::uint16_t id);
    // Makes an image composed by the interface available as GUI image `id`: (w x k) by (h x k) texels.
    void define(std::uint16_t id, std::uint16_t w, std::uint16_t h, std::uint32_t k,
                std::vector<std::uint8_t> pixels);
    // The texels of GUI image `id` (loaded when not yet), valid until the next `set_hd`; none when the
    // image is not available.
    const FramePixels* pixels(std::uint16_t id);

    // Uncached images: w x h texels at scale 1, or (w x k) by (h x k) texels shown at w x h. A side over
    // MAX_IMAGE_SIDE texels gives an empty image.
    std::uint32_t image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels);
    std::uint32_t image_scaled(std::uint32_t w, std::uint32_t h, std::uint32_t k,
                               std::vector<std::uint8_t> pixels);
    // New texels for an image of the same size; any other size is ignored.
    void replace(std::uint32_t image, std::vector<std::uint8_t> pixels);

    // The text at `size` logical pixels in its colour, rendered at the physical resolution; none without a
    // font. Its image id stays valid until the frame after the last one that asked for the text.
    std::optional<SizedImage> text(std::string_view text, std::uint32_t size, Rgb colour);
    std::optional<float> measure(std::string_view text, std::uint32_t size) const;

    // Generated images, cached by their clamped arguments; a side over MAX_IMAGE_SIDE gives an empty image.
    std::uint32_t text_box(std::uint32_t w, std::uint32_t h);  // a 1-texel border; each side at least 2
    std::uint32_t shade(std::uint32_t w, std::uint32_t h);     // each side at least 1
    std::uint32_t dot(Rgba colour);
    std::uint32_t fill(std::uint32_t w, std::uint32_t h, Rgba colour);  // each side at least 1
    RingImage ring(std::uint32_t radius, Rgba colour);

    void set_font(text::Font font);
    // Greater than 0 and new: texts and rings are made again at their next request.
    void set_text_scale(float scale);
    // New HD and mask paks and player colour; every GUI frame loads again at its next use. The logical
    // sizes stay.
    void set_hd(std::optional<assets::HdPak> hd, std::optional<assets::HdPak> masks, Rgb player_colour);

    const DynamicAtlas& atlas() const { return atlas_; }
    const std::unordered_map<std::uint16_t, std::optional<std::uint32_t>>& frames() const { return frames_; }
    const std::unordered_map<std::uint16_t, std::pair<std::uint16_t, std::uint16_t>>& frame_sizes() const {
        return frame_sizes_;
    }
    float text_scale() const { return text_scale_; }
    std::size_t cached_texts() const { return texts_.size(); }
    const SpriteGpu& sprites() const { return sprites_; }

  private:
    UiGpu(formats::GfxFile gui, SpriteGpu sprites, std::uint32_t layer_side);
    std::optional<FramePixels> frame_source(std::uint16_t id);
    std::uint32_t add(std::vector<std::uint8_t> pixels, std::uint32_t w, std::uint32_t h, float scale);
    std::uint32_t solid(std::uint32_t w, std::uint32_t h, Rgba colour);
    std::uint32_t refused(std::uint64_t w, std::uint64_t h);
    void evict_texts();
    void release_texts();

    struct CachedText {
        SizedImage image;
        std::uint64_t used = 0;  // the frame that last asked for it
    };
    // An atlas room that texts take in turn.
    struct TextRoom {
        std::uint32_t image = 0;
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        std::uint64_t free_from = 0;  // the first frame a new text may take it
    };

    DynamicAtlas atlas_;
    formats::GfxFile gui_;
    std::optional<assets::HdPak> hd_pak_;
    std::optional<assets::HdPak> mask_pak_;
    Rgb player_colour_{};
    std::optional<text::Font> font_;
    SpriteGpu sprites_;
    std::unordered_map<std::uint16_t, std::optional<std::uint32_t>> frames_;
    std::unordered_map<std::uint16_t, std::pair<std::uint16_t, std::uint16_t>> frame_sizes_;
    std::unordered_map<TextKey, CachedText, TextKeyHash, TextKeyEqual> texts_;
    std::unordered_map<std::uint32_t, TextRoom> text_rooms_;  // of the cached texts, by image id
    std::vector<TextRoom> free_rooms_;
    std::uint64_t frame_ = 0;
    bool refusal_said_ = false;
    std::unordered_map<std::uint64_t, std::uint32_t> text_boxes_;
    std::unordered_map<std::uint64_t, std::uint32_t> shades_;
    std::unordered_map<std::uint32_t, std::uint32_t> dots_;
    std::unordered_map<FillKey, std::uint32_t, FillKeyHash> fills_;
    std::unordered_map<std::uint64_t, RingImage> rings_;
    float text_scale_ = 1;
    // The atlas gives its texels away at `sync`: a copy of each GUI image, by atlas image id, for the
    // interface to compose from.
    std::unordered_map<std::uint32_t, FramePixels> kept_;
    std::vector<SpriteInstance> instances_;  // reused between frames
};

// A 4w x 4h HD image halved to 2w x 2h: each channel of a texel is (sum of its four + 2) / 4.
std::vector<std::uint8_t> halve(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                std::uint32_t height);
// Lays the player colour over the masked texels: red 0 keeps a texel, red 255 multiplies it by the colour.
void tint(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> mask, Rgb colour);
// Texels of the key colour (red > 224, green < 32, blue > 224) become transparent.
void colour_key(std::span<std::uint8_t> rgba);

}  // namespace qx::render::ui
