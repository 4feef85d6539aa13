#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "qx/assets/hd.hpp"
#include "qx/formats/gfx.hpp"
#include "qx/render/sprites.hpp"

// The scene's sprite frames: a request for frame N of sprite set S, perhaps in a player's colours, becomes
// an image id of the scene's atlas. Each key is decoded at most once; a frame that cannot be produced is
// remembered as missing.
namespace qx::render {

using Rgb = std::array<std::uint8_t, 3>;

// Player slot p wears entry p & 7.
inline constexpr std::array<Rgb, 8> PLAYER_COLOURS{{
    {240, 21, 21},
    {69, 62, 210},
    {0, 200, 54},
    {250, 238, 0},
    {190, 75, 255},
    {253, 160, 36},
    {33, 197, 181},
    {230, 255, 255},
}};

// No tint, or the colours of a player slot.
using Tint = std::optional<std::uint8_t>;

struct FrameKey {
    std::uint32_t set = 0;
    std::size_t index = 0;
    Tint tint;
    bool operator==(const FrameKey&) const = default;
};

struct SmallKey {
    std::uint32_t set = 0;
    std::size_t index = 0;
    std::uint32_t factor_bits = 0;
    bool operator==(const SmallKey&) const = default;
};

struct FrameKeyHash {
    std::size_t operator()(const FrameKey& k) const;
    std::size_t operator()(const SmallKey& k) const;
};

// The range of frame indices of one job in one direction: start inclusive, end exclusive.
struct FrameRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const FrameRange&) const = default;
};

struct Frames {
    std::map<std::uint32_t, formats::GfxFile> sets;
    std::map<std::uint32_t, assets::HdSprites> hd;     // empty without HD graphics
    std::map<std::uint32_t, assets::HdSprites> masks;  // player-colour masks of the HD sheets
    std::unordered_map<FrameKey, std::optional<std::uint32_t>, FrameKeyHash> cache;
    std::unordered_map<SmallKey, std::optional<std::uint32_t>, FrameKeyHash> small;
    DynamicAtlas atlas;
    // Sets whose first frame that failed to decode was reported on standard error: one line per damaged set.
    std::set<std::uint32_t> reported;

    // The tint counts only for the vesker and vehicle sets (20 to 24, 30 to 34).
    std::optional<std::uint32_t> get(std::uint32_t set, std::size_t index, bool tinted, std::uint8_t player);
    // The untinted frame drawn `factor` times smaller, under its own id.
    std::optional<std::uint32_t> get_small(std::uint32_t set, std::size_t index, float factor);
    // The frame's image, from the HD sheets when they have a usable one, else from the classic set. Touches
    // neither the caches nor the atlas (HD sheets decode lazily, hence not const). The first frame of a set
    // that fails to decode is named on standard error.
    std::optional<AtlasImage> image(std::uint32_t set, std::size_t index, bool tinted, std::uint8_t player);
    std::optional<FrameRange> range(std::uint32_t set, std::size_t job, std::size_t direction) const;
};

// One channel under a player-colour mask texel of red m: a blend from white (m 0) to the colour (m 255),
// multiplied into the value.
inline std::uint8_t masked(std::uint8_t value, std::uint32_t m, std::uint8_t colour) {
    return static_cast<std::uint8_t>(((255 - m) * 255 + m * colour) * value / 65025);
}

// Recolours the HD image where the mask's red channel is set: each of R, G, B is multiplied by a blend from
// white (red 0) to the colour (red 255). Both frames are placed by their trim offsets; alpha is kept.
void apply_mask(assets::HdFrame& image, const assets::HdFrame& mask, Rgb colour);

// The mask frame, or none when the sheet lacks it or cannot decode it.
std::optional<assets::HdFrame> hd_image(assets::HdSprites& sheet, std::size_t index);

}  // namespace qx::render
