/*
 * Finds and decodes optional high-resolution art that sits beside the base game's files, looking
 * everything up through an Installation under a common key prefix. Paks, landscapes and sprite
 * sheets report three outcomes: an error for damaged data, an empty optional for art that is not
 * there, and a value otherwise. Image bytes with a PNG signature go to decode_png, and other bytes
 * go to the DDS decoder. HdPak decodes a frame anew on each request, while HdSprites loads a
 * sheet's image on the first request for one of its frames and keeps it for later ones.
 */
#include "qx/assets/hd.hpp"

#include <spng.h>

#include <memory>

#include <fmt/format.h>

namespace qx::assets {

namespace fs = std::filesystem;

namespace {

// The size test comes first, so an empty or very short buffer is simply not a PNG and the callers
// pass it on to the DDS path.
bool is_png(std::span<const std::uint8_t> data) {
    return data.size() >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
}

// Nothing is inserted between the two parts, so any separator has to be part of HD_PREFIX.
std::string hd_key(std::string_view rel) {
    return fmt::format("{}{}", HD_PREFIX, rel);
}

AssetError format_error(formats::Error e) {
    return AssetError::format(std::move(e));
}

// The decoded image is always 8-bit RGBA, whatever the file's colour type: that buffer is what the memory
// limit measures.
std::uint64_t decoded_bytes(const spng_ihdr& ihdr) {
    // Width is widened before the multiplication because the product can pass 32 bits: 40000 x
    // 30000 x 4 is 4,800,000,000, which would wrap in 32 bits and slip under the limit.
    return std::uint64_t{ihdr.width} * ihdr.height * 4;
}

}  // namespace

// Puts the image name in front of the decoder's message, since the decoder's own text does not say
// which image failed.
AssetError bad(std::string_view name, std::string_view decoder_error) {
    return AssetError::format(formats::Error::invalid(fmt::format("{}: {}", name, decoder_error)));
}

AssetResult<Image> decode_png(std::span<const std::uint8_t> bytes, std::string_view name) {
    // The deleter frees the context on every return path below, including the early error returns.
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), &spng_ctx_free);
    if (!ctx) return std::unexpected(bad(name, "out of memory"));
    // Limits first: chunk sizes and the cache of ancillary chunks, then the image itself once its header
    // is known, all before any pixel buffer exists.
    if (int ret = spng_set_chunk_limits(ctx.get(), PNG_LIMIT, PNG_LIMIT); ret != 0)
        return std::unexpected(bad(name, spng_strerror(ret)));
    // The context reads from the caller's buffer rather than a copy, so bytes must stay valid
    // until decoding is done.
    if (int ret = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); ret != 0)
        return std::unexpected(bad(name, spng_strerror(ret)));
    spng_ihdr ihdr{};
    if (int ret = spng_get_ihdr(ctx.get(), &ihdr); ret != 0)
        return std::unexpected(bad(name, spng_strerror(ret)));
    // An image that needs exactly the limit still passes. A 4096 x 4096 image needs 67,108,864
    // bytes however small its file is.
    if (const auto need = decoded_bytes(ihdr); need > PNG_LIMIT) {
        return std::unexpected(
            bad(name, fmt::format("image needs {} bytes, more than the limit of {}", need, PNG_LIMIT)));
    }
    // Expanded to 8-bit RGBA in one step: palettes and low bit depths widened, 16-bit samples cut to their
    // high byte, a transparency chunk turned into alpha; grey becomes equal red, green and blue.
    std::size_t size = 0;
    // The decoder names the buffer size for the chosen output format. The same format must be
    // passed to the decode call, or size and pixels would not match.
    if (int ret = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); ret != 0)
        return std::unexpected(bad(name, spng_strerror(ret)));
    Image image{ihdr.width, ihdr.height, std::vector<std::uint8_t>(size)};
    // SPNG_DECODE_TRNS is what applies the transparency chunk; without the flag, pixels marked
    // transparent that way would come out opaque.
    if (int ret = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        ret != 0)
        return std::unexpected(bad(name, spng_strerror(ret)));
    return image;
}

// Takes over the bytes and maps frame numbers to entry positions. The archive moves into the pak
// before its entries are walked, and positions are stored instead of pointers so the index still
// fits after the pak itself is moved.
formats::Result<HdPak> HdPak::parse(std::vector<std::uint8_t> bytes) {
    auto zip = formats::ZipArchive::parse(std::move(bytes));
    if (!zip) return formats::fail(std::move(zip.error()));
    HdPak pak;
    pak.zip_ = std::move(*zip);
    const auto& entries = pak.zip_.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries whose name yields no frame number are left out. If two entries give the same
        // number, the later one wins.
        if (auto k = formats::frame_number(entries[i].name)) pak.index_[*k] = i;
    }
    return pak;
}

// An unknown frame number is not an error and gives an empty optional; a frame that is listed but
// cannot be read or decoded is an error.
AssetResult<std::optional<Image>> HdPak::frame(std::size_t k) const {
    const auto it = index_.find(k);
    if (it == index_.end()) return std::nullopt;
    const auto& entry = zip_.entries()[it->second];
    auto data = zip_.read(entry);
    if (!data) return std::unexpected(format_error(std::move(data.error())));
    if (is_png(*data)) {
        auto image = decode_png(*data, entry.name);
        if (!image) return std::unexpected(std::move(image.error()));
        return std::optional<Image>(std::move(*image));
    }
    auto dds = formats::decode(*data);
    if (!dds) return std::unexpected(format_error(std::move(dds.error())));
    return std::optional<Image>(Image{dds->first.width, dds->first.height, std::move(dds->second)});
}

// sheets and paths run in parallel: paths[i] is the image file of sheets[i]. images_ takes its
// size from the member sheets_, because the parameter has already been moved from, so sheets_ has
// to be declared before images_.
HdSprites::HdSprites(std::vector<formats::Sheet> sheets, std::vector<fs::path> paths)
    : sheets_(std::move(sheets)), paths_(std::move(paths)), images_(sheets_.size()) {
    for (std::size_t s = 0; s < sheets_.size(); ++s) {
        // Maps a frame's own number to its sheet and its position there; the two numbers need not
        // agree. A number found in several sheets ends up pointing at the last one.
        for (std::size_t f = 0; f < sheets_[s].frames.size(); ++f)
            index_[sheets_[s].frames[f].index] = {s, f};
    }
}

AssetResult<void> HdSprites::load(std::size_t sheet) {
    // A failure leaves the slot as it was, so the next request tries again.
    auto data = read_file(paths_[sheet]);
    if (!data) return std::unexpected(std::move(data.error()));
    if (is_png(*data)) {
        auto image = decode_png(*data, paths_[sheet].string());
        if (!image) return std::unexpected(std::move(image.error()));
        // A PNG is unpacked whole, so later frames are plain cuts from the pixel buffer.
        images_[sheet] = Decoded{std::move(*image)};
        return {};
    }
    // The header is parsed before the bytes are moved into the slot. DDS data stays compressed
    // there, and frame() decodes just the region it needs.
    auto header = formats::DdsHeader::parse(*data);
    if (!header) return std::unexpected(format_error(std::move(header.error())));
    images_[sheet] = Compressed{std::move(*data), *header};
    return {};
}

// Not const, because the first request for a frame of a sheet fills that sheet's slot in images_.
AssetResult<std::optional<HdFrame>> HdSprites::frame(std::size_t k) {
    const auto it = index_.find(k);
    if (it == index_.end()) return std::nullopt;
    const auto [s, f] = it->second;
    if (std::holds_alternative<NotLoaded>(images_[s])) {
        if (auto loaded = load(s); !loaded) return std::unexpected(std::move(loaded.error()));
    }
    const formats::SheetFrame& frame = sheets_[s].frames[f];

    formats::Result<std::vector<std::uint8_t>> pixels;
    if (const auto* png = std::get_if<Decoded>(&images_[s])) {
        pixels = formats::cut(png->image.pixels, png->image.width, frame);
    } else {
        const auto& dds = std::get<Compressed>(images_[s]);
        const auto& r = frame.frame;
        // The frame's width and height describe the upright picture, while a rotated one lies on
        // its side in the sheet. A rotated 30 x 50 frame at (100, 200) therefore covers a region
        // 50 wide and 30 high at that point.
        const formats::Region region{r.x, r.y, frame.rotated ? r.h : r.w, frame.rotated ? r.w : r.h};
        auto block = formats::decode_region(dds.bytes, dds.header, region);
        if (!block) return std::unexpected(format_error(std::move(block.error())));
        // The region is the frame's footprint alone: cut it as a sheet of its own.
        formats::SheetFrame moved = frame;
        // The decoded block starts at the region's corner, so sheet coordinates would point
        // outside it. Only the origin changes; the size and the rotated flag still reach cut, with
        // region.width as the row width.
        moved.frame.x = 0;
        moved.frame.y = 0;
        pixels = formats::cut(*block, region.width, moved);
    }
    if (!pixels) return std::unexpected(format_error(std::move(pixels.error())));
    return std::optional<HdFrame>(HdFrame{
        .pixels = std::move(*pixels),
        .x = frame.sprite_source.x,
        .y = frame.sprite_source.y,
        .source_w = frame.source.w,
        .source_h = frame.source.h,
        .trimmed_w = frame.frame.w,
        .trimmed_h = frame.frame.h,
    });
}

// One key under HD_PAKS is enough; no file is opened to check its contents.
bool has_hd_patch(const Installation& inst) {
    return !inst.list(hd_key(HD_PAKS)).empty();
}

// The pak must be a file on disk: disk_path gives nothing for a name held inside a library
// archive, and that counts as absent.
AssetResult<std::optional<HdPak>> hd_pak(const Installation& inst, std::string_view name) {
    const auto path = inst.disk_path(hd_key(fmt::format("{}{}.pak", HD_PAKS, name)));
    if (!path) return std::nullopt;
    auto bytes = read_file(*path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto pak = HdPak::parse(std::move(*bytes));
    if (!pak) return std::unexpected(format_error(std::move(pak.error())));
    return std::optional<HdPak>(std::move(*pak));
}

AssetResult<std::optional<HdPak>> hd_ui(const Installation& inst, std::uint32_t n) {
    auto orig = hd_pak(inst, fmt::format("{}#Orig", n));
    // Returns a found pak and an error alike, so a damaged "7#Orig" pak is reported instead of
    // being hidden by falling back to "7". Only plain absence leads to the second lookup.
    if (!orig || *orig) return orig;
    return hd_pak(inst, fmt::format("{}", n));
}

AssetResult<std::optional<HdLandscape>> hd_landscape(const Installation& inst, std::string_view name) {
    auto pak = hd_pak(inst, fmt::format("2#{}", name));
    if (!pak) return std::unexpected(std::move(pak.error()));
    if (!*pak) return std::nullopt;
    HdLandscape out;
    for (std::size_t k : {1, 2}) {
        auto image = (*pak)->frame(k);
        if (!image) return std::unexpected(std::move(image.error()));
        // The two images form a set: if either is absent, the landscape counts as absent and
        // pixels already collected are dropped.
        if (!*image) return std::nullopt;
        // Both images share one buffer with rows of 512 x 4 = 2048 bytes. Another width would
        // shift the rows of the joined picture.
        if ((*image)->width != 512) {
            return std::unexpected(AssetError::format(formats::Error::invalid(fmt::format(
                "{}: {}", "landscape", fmt::format("{} image {} is {} px wide", name, k, (*image)->width)))));
        }
        // Image 2 follows image 1 directly, which places it below the first in a 512-pixel-wide
        // picture.
        out.pixels.insert(out.pixels.end(), (*image)->pixels.begin(), (*image)->pixels.end());
    }
    out.count = 2;
    return std::optional<HdLandscape>(std::move(out));
}

// Uses read instead of disk_path, so a font may also come from a library archive. Any read error
// gives the same empty result as a missing font.
std::optional<std::vector<std::uint8_t>> hd_font(const Installation& inst, std::string_view name) {
    auto bytes = inst.read(hd_key(fmt::format("{}{}.ttf", HD_FONTS, name)));
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

AssetResult<std::optional<HdSprites>> hd_sprites(const Installation& inst, std::uint32_t n) {
    return hd_sheets(inst, fmt::format("{}", n));
}

AssetResult<std::optional<HdSprites>> hd_masks(const Installation& inst, std::uint32_t n) {
    return hd_sheets(inst, fmt::format("{}-m", n));
}

// The closing slash in the folder key keeps sheet set "1" from also matching the folders "12/" and
// "1-m/".
AssetResult<std::optional<HdSprites>> hd_sheets(const Installation& inst, std::string_view name) {
    const std::string folder = hd_key(fmt::format("{}{}/", HD_PAKS, name));
    std::vector<std::string> keys;
    for (std::string_view key : inst.list(folder)) {
        if (key.size() > 4 && key.ends_with(".json")) keys.emplace_back(key);
    }
    // Without sheet descriptions the set is absent. Past this point, a description or image that
    // cannot be found or parsed is an error.
    if (keys.empty()) return std::nullopt;

    std::vector<formats::Sheet> sheets;
    sheets.reserve(keys.size());
    for (const auto& key : keys) {
        auto bytes = inst.read(key);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        auto sheet = formats::Sheet::parse(*bytes);
        if (!sheet) return std::unexpected(format_error(std::move(sheet.error())));
        sheets.push_back(std::move(*sheet));
    }

    // Filled in the order of sheets, as the HdSprites constructor requires. Images are only
    // located here; their contents are read when a frame is asked for.
    std::vector<fs::path> paths;
    paths.reserve(sheets.size());
    for (const auto& sheet : sheets) {
        // The folder as composed, not lower-cased: the error names what was looked for.
        const std::string image = folder + sheet.image;
        auto path = inst.disk_path(image);
        if (!path) return std::unexpected(AssetError::not_found(image));
        paths.push_back(std::move(*path));
    }
    return std::optional<HdSprites>(HdSprites(std::move(sheets), std::move(paths)));
}

}  // namespace qx::assets
