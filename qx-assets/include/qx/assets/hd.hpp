#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qx/assets/installation.hpp"
#include "qx/formats/dds.hpp"
#include "qx/formats/error.hpp"
#include "qx/formats/texpack.hpp"
#include "qx/formats/zip.hpp"

// The optional HD patch: high-resolution stand-ins for classic images, addressed by the classic image
// number. Every look-up answers "nothing" when the patch lacks the item, so callers fall back to the
// classic data.
namespace qx::assets {

// Where the patch's paks and sheet folders lie below the catalog's HD prefix.
inline constexpr std::string_view HD_PAKS = "paks/";
inline constexpr std::string_view HD_FONTS = "fonts/";
// The decoder's memory limit for one PNG image.
inline constexpr std::size_t PNG_LIMIT = 64 * 1024 * 1024;

// A decoded image: RGBA, rows from the top, no padding.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const Image&) const = default;
};

// A pak: a ZIP archive of PNG or DDS images, one per frame number.
class HdPak {
  public:
    static formats::Result<HdPak> parse(std::vector<std::uint8_t> bytes);

    // Decodes frame k afresh on every call; nothing when the pak has no such frame.
    AssetResult<std::optional<Image>> frame(std::size_t k) const;

    const formats::ZipArchive& zip() const { return zip_; }
    // Frame number to entry position; of two entries with one number the later wins.
    const std::unordered_map<std::size_t, std::size_t>& index() const { return index_; }

  private:
    formats::ZipArchive zip_;
    std::unordered_map<std::size_t, std::size_t> index_;
};

// One frame of a sprite sheet: the trimmed pixels and where they belong in the untrimmed sprite.
struct HdFrame {
    std::vector<std::uint8_t> pixels;  // trimmed_w x trimmed_h RGBA
    std::uint32_t x = 0;               // trim offset inside the untrimmed sprite
    std::uint32_t y = 0;
    std::uint32_t source_w = 0;  // untrimmed size
    std::uint32_t source_h = 0;
    std::uint32_t trimmed_w = 0;
    std::uint32_t trimmed_h = 0;
    bool operator==(const HdFrame&) const = default;
};

// The sheets of one sprite set or mask set. Sheet images load on the first request for one of their
// frames: PNG sheets are decoded whole once, DDS sheets stay compressed and only the requested frame's
// rectangle is decoded. `frame` fills the image slots, so it needs exclusive access.
class HdSprites {
  public:
    struct NotLoaded {};
    struct Decoded {
        Image image;
    };
    struct Compressed {
        std::vector<std::uint8_t> bytes;
        formats::DdsHeader header;
    };
    using Slot = std::variant<NotLoaded, Decoded, Compressed>;

    HdSprites(std::vector<formats::Sheet> sheets, std::vector<std::filesystem::path> paths);

    AssetResult<std::optional<HdFrame>> frame(std::size_t k);

    const std::vector<formats::Sheet>& sheets() const { return sheets_; }
    const std::vector<std::filesystem::path>& paths() const { return paths_; }
    const std::vector<Slot>& images() const { return images_; }
    // Frame number to (sheet position, frame position); for a repeated number the last one wins.
    const std::unordered_map<std::size_t, std::pair<std::size_t, std::size_t>>& index() const {
        return index_;
    }

  private:
    AssetResult<void> load(std::size_t sheet);

    std::vector<formats::Sheet> sheets_;
    std::vector<std::filesystem::path> paths_;
    std::vector<Slot> images_;
    std::unordered_map<std::size_t, std::pair<std::size_t, std::size_t>> index_;
};

// The two landscape textures, one after the other, each 512 pixels wide.
struct HdLandscape {
    std::vector<std::uint8_t> pixels;
    std::size_t count = 0;
};

// True when the catalog holds anything below the patch's "paks/" folder.
bool has_hd_patch(const Installation& inst);
// The pak "paks/<name>.pak" (a loose file).
AssetResult<std::optional<HdPak>> hd_pak(const Installation& inst, std::string_view name);
// The GUI images of GUI set n: the pak "<n>#Orig", else "<n>".
AssetResult<std::optional<HdPak>> hd_ui(const Installation& inst, std::uint32_t n);
// Frames 1 and 2 of the pak "2#<name>".
AssetResult<std::optional<HdLandscape>> hd_landscape(const Installation& inst, std::string_view name);
// The font "fonts/<name>.ttf"; nothing also when it cannot be read.
std::optional<std::vector<std::uint8_t>> hd_font(const Installation& inst, std::string_view name);
// The sheets in the folder "paks/<n>/" and "paks/<n>-m/".
AssetResult<std::optional<HdSprites>> hd_sprites(const Installation& inst, std::uint32_t n);
AssetResult<std::optional<HdSprites>> hd_masks(const Installation& inst, std::uint32_t n);
AssetResult<std::optional<HdSprites>> hd_sheets(const Installation& inst, std::string_view name);

// Decodes a PNG to RGBA under the 64 MiB limit; `name` labels error texts.
AssetResult<Image> decode_png(std::span<const std::uint8_t> bytes, std::string_view name);
// A decoder failure as `Format` with the text "<name>: <decoder text>".
AssetError bad(std::string_view name, std::string_view decoder_error);

}  // namespace qx::assets
