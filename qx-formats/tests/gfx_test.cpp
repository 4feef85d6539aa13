/*
 * Checks the sprite reader from the bottom up: index files, image headers, pixel decoding, slot
 * ranges, and then whole sets opened as a GfxFile. Most sets come from SpriteSetWriter, whose
 * calls append to tables, so the order of begin_job, begin_direction and add_image decides which
 * image belongs where. An image's colour is found by going from image to job to palette slot to
 * base, and adding the pixel's index. The closing tests cut and flip the bytes of a sample set and
 * require that whatever still decodes has consistent sizes and ranges.
 */
#include "qx/formats/gfx.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sprite_writer.hpp"

using qx::formats::decode_pixels;
using qx::formats::Error;
using qx::formats::GfxFile;
using qx::formats::ImageHeader;
using qx::formats::IndexFile;
using qx::formats::Palette;
using qx::formats::Pixel;
using qx::formats::PlayerTint;
using qx::formats::Rgba;
using qx::formats::slot_ranges;
using qx::formats::SlotRange;
using qx::testkit::ByteVec;
using qx::testkit::colour_entry;
using qx::testkit::SpriteImage;
using qx::testkit::SpriteSetWriter;
using qx::testkit::table_entry;

namespace {

// Short names for the expected pixels. In run-length data the bytes 0 and 1 introduce transparent
// and shadow runs, so C(0) and C(1) can only come from raw images.
constexpr Pixel T = Pixel::transparent();
constexpr Pixel S = Pixel::shadow();
constexpr Pixel C(std::uint8_t v) {
    return Pixel::color(v);
}

// A .gfx of a 20-byte file header followed by `image` at position 20.
ByteVec gfx_with(const ByteVec& image) {
    // Table entries below 20 mean "no data", so 20 is the first position an image can have.
    ByteVec out(20, 0);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// Builds the 12-byte form, little-endian, with left, top and the reserved fields zero. w must not
// exceed 860, since a larger first word is read as the 8-byte form.
ByteVec long_header(std::uint16_t w, std::uint16_t h, std::uint8_t encoding = 0) {
    return {static_cast<std::uint8_t>(w),
            static_cast<std::uint8_t>(w >> 8),
            static_cast<std::uint8_t>(h),
            static_cast<std::uint8_t>(h >> 8),
            0,
            0,
            0,
            0,
            encoding,
            0,
            0,
            0};
}

ByteVec cat(ByteVec a, const ByteVec& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Rgba rgba_at(const std::vector<std::uint8_t>& px, std::size_t i) {
    return {px[4 * i], px[4 * i + 1], px[4 * i + 2], px[4 * i + 3]};
}

// The expected colour goes through the library's own 16-bit conversion, so these tests check which
// palette entry was chosen, not how its bits are widened.
Rgba colour(const std::vector<std::uint16_t>& pal, std::size_t i) {
    return qx::formats::rgba_from_16bit(pal[i], true);
}

// One image per palette index in `indices` (1 x 1, raw so that 0 and 1 are colours too), one palette slot
// per image at `base`.
GfxFile one_pixel_set(const std::vector<std::uint8_t>& indices, const std::vector<std::uint16_t>& pal,
                      std::size_t base) {
    // No jobs are written, so image i uses palette slot i, and every slot gets the same base.
    SpriteSetWriter w;
    w.add_colours(pal);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::uint8_t v[] = {indices[i]};
        w.add_image(SpriteImage::from_indices(1, 1, v, SpriteImage::Form::Raw));
        w.set_palette(i, base);
    }
    return *w.finish().open();
}

}  // namespace

TEST(IndexFile, ReadsHeaderWordsAndEntriesIgnoringTrailingBytes) {
    const std::uint32_t entries[] = {20, 0, 0xDEADBEEF};
    auto bytes = qx::testkit::index_file(entries, {1, 2, 3, 4, 5});
    // The byte is added after the checks, so the passes see 0, 1, 2 and 3 trailing bytes; a fourth
    // would complete another entry.
    for (std::size_t extra = 0; extra < 4; ++extra) {
        auto f = IndexFile::parse(bytes);
        ASSERT_TRUE(f) << extra;
        EXPECT_EQ(f->header, (std::array<std::uint32_t, 5>{1, 2, 3, 4, 5}));
        EXPECT_EQ(f->entries, (std::vector<std::uint32_t>{20, 0, 0xDEADBEEF}));
        bytes.push_back(0x77);
    }
}

TEST(IndexFile, ShortFileReportsTheFirstHeaderWordThatDoesNotFit) {
    for (std::size_t len : {0, 3, 4, 7, 16, 19}) {
        auto f = IndexFile::parse(std::vector<std::uint8_t>(len, 0));
        ASSERT_FALSE(f) << len;
        // len / 4 * 4 is the start of the word that is cut: 7 bytes hold the word at 0 but not the
        // one at 4, and 19 bytes fail at 16.
        EXPECT_EQ(f.error(), Error::eof(len / 4 * 4, 4, len));
    }
    // Twenty bytes are the five header words alone, a valid file with no entries.
    auto empty = IndexFile::parse(std::vector<std::uint8_t>(20, 0));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries.empty());
}

TEST(ImageHeader, FirstWordSelectsTheForm) {
    // 860: the 12-byte form.
    auto at860 = gfx_with({0x5C, 0x03, 4, 0, 0xF6, 0xFF, 0x02, 0x00, 7, 0xAA, 0x34, 0x12});
    auto h = ImageHeader::parse(at860, 20);
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->short_form);
    EXPECT_EQ(h->width, 860);
    EXPECT_EQ(h->height, 4);
    // The offsets are signed in this form: 0xFFF6 is -10.
    EXPECT_EQ(h->left, -10);
    EXPECT_EQ(h->top, 2);
    EXPECT_EQ(h->encoding, 7);
    EXPECT_EQ(h->reserved_a, 0xAA);
    EXPECT_EQ(h->reserved_b, 0x1234);
    // Pixel data follow the header: 20 + 12 = 32 here, and 20 + 8 = 28 for the short form below.
    EXPECT_EQ(h->data, 32u);
    EXPECT_EQ(h->offset, 20u);

    // 861: the 8-byte form; width and height are the bytes of the first word.
    auto at861 = gfx_with({0x5D, 0x03, 0xF6, 9, 0x11, 0x22, 0x33, 0x44});
    h = ImageHeader::parse(at861, 20);
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->short_form);
    // 0x035D splits into its low byte 0x5D = 93 and its high byte 3.
    EXPECT_EQ(h->width, 93);
    EXPECT_EQ(h->height, 3);
    // Here the offsets are single unsigned bytes, so 0xF6 is 246 and not a negative number.
    EXPECT_EQ(h->left, 246);
    EXPECT_EQ(h->top, 9);
    EXPECT_EQ(h->encoding, 0);
    EXPECT_EQ(h->reserved_a, 0x2211);
    EXPECT_EQ(h->reserved_b, 0x4433);
    EXPECT_EQ(h->data, 28u);
}

TEST(ImageHeader, CutHeaderReportsTheFirstFieldThatDoesNotFit) {
    struct Case {
        ByteVec header;
        std::vector<std::pair<std::size_t, std::size_t>> fields;  // offset and width, in reading order
    };
    // The second header starts with 0x0400 = 1024, above 860, and so is read in the short form
    // with its own field widths.
    const Case cases[] = {
        {long_header(10, 10), {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 1}, {9, 1}, {10, 2}}},
        {{0x00, 0x04, 0, 0, 0, 0, 0, 0}, {{0, 2}, {2, 1}, {3, 1}, {4, 2}, {6, 2}}},
    };
    for (const Case& c : cases) {
        const ByteVec full = gfx_with(c.header);
        // Lengths below 20 are included: the header then starts past the end, and the error still
        // names its first field at 20.
        for (std::size_t len = 0; len < full.size(); ++len) {
            const ByteVec cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
            auto h = ImageHeader::parse(cut, 20);
            ASSERT_FALSE(h) << len;
            // The first field whose end lies beyond the cut.
            for (const auto& [off, width] : c.fields) {
                // For the long form cut to 25 bytes, the field at 4 with width 2 ends at 26, so
                // the error is eof(24, 2, 25).
                if (20 + off + width > len) {
                    EXPECT_EQ(h.error(), Error::eof(20 + off, width, len)) << len;
                    break;
                }
            }
        }
    }
}

TEST(DecodePixels, RunLengthCodes) {
    struct Case {
        const char* name;
        std::uint16_t w, h;
        ByteVec data;
        std::vector<Pixel> want;
    };
    // A 0 byte followed by n gives n transparent pixels, 1 followed by n gives n shadow pixels,
    // and any other byte is one colour. In the first case 5 and three transparent pixels leave
    // four places, so the shadow run of nine is cut to four.
    const Case cases[] = {
        {"runs cut to the missing pixels", 4, 2, {0x05, 0x00, 0x03, 0x01, 0x09}, {C(5), T, T, T, S, S, S, S}},
        {"short data fill with transparency", 2, 2, {0x07, 0x08}, {C(7), C(8), T, T}},
        {"run code as the last byte adds nothing", 2, 2, {0x07, 0x01}, {C(7), T, T, T}},
        {"zero-length runs", 2, 1, {0x00, 0x00, 0x01, 0x00, 0x09, 0x0A}, {C(9), C(10)}},
        {"stops at the pixel count", 1, 2, {0x02, 0x03, 0x04, 0x05}, {C(2), C(3)}},
        {"empty image", 0, 5, {0x05}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVec gfx = gfx_with(cat(long_header(c.w, c.h), c.data));
        auto h = ImageHeader::parse(gfx, 20);
        ASSERT_TRUE(h);
        // With data_end at the end of the data, and beyond the buffer (clamped).
        for (std::size_t end : {gfx.size(), std::size_t{1} << 40}) {
            auto px = decode_pixels(gfx, *h, end);
            ASSERT_TRUE(px) << px.error().to_string();
            EXPECT_EQ(*px, c.want);
        }
    }
}

TEST(DecodePixels, DataEndStopsDecodingBeforeTheNextImage) {
    const ByteVec gfx = gfx_with(cat(long_header(4, 1), {0x05, 0x06, 0x07, 0x08}));
    auto h = ImageHeader::parse(gfx, 20);
    // The data start at 32, so an end of 34 leaves two bytes; the other two pixels are filled with
    // transparency although the buffer holds more.
    auto px = decode_pixels(gfx, *h, 34);
    ASSERT_TRUE(px);
    EXPECT_EQ(*px, (std::vector<Pixel>{C(5), C(6), T, T}));
}

TEST(DecodePixels, RawImagesTakeEveryByteAsAColour) {
    // Encoding 32 in a long header marks raw data: one byte per pixel, with 0 and 1 as plain
    // colours instead of run codes.
    const ByteVec gfx = gfx_with(cat(long_header(2, 2, 32), {0x00, 0x01, 0x02, 0xFF}));
    auto h = ImageHeader::parse(gfx, 20);
    auto px = decode_pixels(gfx, *h, gfx.size());
    ASSERT_TRUE(px);
    EXPECT_EQ(*px, (std::vector<Pixel>{C(0), C(1), C(2), C(255)}));

    // One byte short: the missing byte is reported against the data end.
    auto cut = decode_pixels(gfx, *h, gfx.size() - 1);
    ASSERT_FALSE(cut);
    // The buffer has 36 bytes but the given end is 35, and it is 35 that the error reports as
    // offset and length.
    EXPECT_EQ(cut.error(), Error::eof(gfx.size() - 1, 1, gfx.size() - 1));
    // Encoding 32 in a short header is not raw.
    EXPECT_FALSE((ImageHeader{.encoding = 32, .short_form = true}.raw()));
}

TEST(DecodePixels, ShortRunLengthDataLeaveATransparentTail) {
    // Run-length data may end anywhere: what they leave out is transparent, however large the header says the
    // image is.
    struct Case {
        const char* name;
        std::uint16_t w, h;
        ByteVec data;
    };
    const Case cases[] = {
        {"1 x 1 without data", 1, 1, {}},
        {"a full run, then nothing", 256, 1, {0x00, 0xFF}},
        {"one colour in a wide row", 300, 2, {0x07}},
        {"the largest long-form image from three bytes", 860, 0xFFFF, {0x00, 0xFF, 0x05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVec gfx = gfx_with(cat(long_header(c.w, c.h), c.data));
        auto h = ImageHeader::parse(gfx, 20);
        ASSERT_TRUE(h);
        auto px = decode_pixels(gfx, *h, gfx.size());
        ASSERT_TRUE(px) << px.error().to_string();
        ASSERT_EQ(px->size(), std::size_t{c.w} * c.h);
        const std::size_t colours = static_cast<std::size_t>(std::count_if(
            px->begin(), px->end(), [](const Pixel& p) { return p.kind == Pixel::Kind::Color; }));
        // The cases are built so that an odd byte count means one colour byte and an even one
        // means none: a run takes two bytes, so 0x00, 0xFF, 0x05 holds a single colour.
        EXPECT_EQ(colours, c.data.size() % 2);
        // Runs and filled tail together must account for every other pixel; in the largest case
        // that is 860 * 65535 - 1.
        EXPECT_EQ(static_cast<std::size_t>(std::count(px->begin(), px->end(), T)), px->size() - colours);
    }
}

TEST(DecodePixels, TrimmedTailsDecodeLikeTheFullImage) {
    // The writer's trimmed images: the last transparent run is left out.
    struct Case {
        const char* name;
        std::uint16_t w, h;
        std::vector<Pixel> pixels;
    };
    // An empty pixel list is a placeholder, filled in below where the image is too long to write
    // out. The 255 x 4 image can be short because its first word is 4 * 256 + 255 = 1279, above
    // 860; 255 x 2 gives only 767 and needs the long form.
    std::vector<Case> cases = {
        {"one coloured pixel, the rest transparent", 40, 30, {}},
        {"shadow then transparency", 3, 3, {S, S, T, T, T, T, T, T, T}},
        {"a transparent row after colours", 255, 2, {}},
        {"short form, colour in the last row", 255, 4, {}},
    };
    cases[0].pixels.assign(40 * 30, T);
    cases[0].pixels[0] = C(9);
    cases[2].pixels.assign(510, T);
    std::fill_n(cases[2].pixels.begin(), 255, C(0x33));
    cases[3].pixels.assign(1020, T);
    // Pixel 800 lies in the last row, which starts at 3 * 255 = 765, so rows of transparency come
    // before it and a trimmed tail after it.
    cases[3].pixels[800] = C(0xC4);

    SpriteSetWriter w;
    w.add_colours(qx::testkit::player_palette(1));
    for (const Case& c : cases) {
        SpriteImage im;
        im.width = c.w;
        im.height = c.h;
        im.pixels = c.pixels;
        im.rle.trim_trailing_transparent = true;
        w.add_image(im);
    }
    auto set = w.finish().open();
    ASSERT_TRUE(set);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto h = set->header(i);
        ASSERT_TRUE(h);
        // ends()[i] is where the next image begins. Without that limit a trimmed image would take
        // the following header for pixel codes.
        auto px = decode_pixels(set->data(), *h, set->ends()[i]);
        ASSERT_TRUE(px) << px.error().to_string();
        EXPECT_EQ(*px, cases[i].pixels);
        auto rgba = set->rgba(i);
        ASSERT_TRUE(rgba) << rgba.error().to_string();
        EXPECT_EQ(rgba->rgba.size(), cases[i].pixels.size() * 4);
        EXPECT_EQ(rgba->rgba.back(), 0);  // the filled tail is transparent
    }
}

TEST(DecodePixels, RawImagesMustHoldEveryPixel) {
    // A raw header claiming 860 x 65535 pixels over a few bytes fails before anything is allocated.
    const ByteVec raw = gfx_with(cat(long_header(860, 0xFFFF, 32), {1, 2, 3}));
    auto h = ImageHeader::parse(raw, 20);
    auto px = decode_pixels(raw, *h, raw.size());
    ASSERT_FALSE(px);
    // The data end at 20 + 12 + 3 = 35, and the error names that end with a need of one byte, not
    // the full number of missing pixels.
    EXPECT_EQ(px.error(), Error::eof(raw.size(), 1, raw.size()));
}

TEST(SlotRanges, EndAtTheNextStartThatIsNotSmaller) {
    struct Case {
        std::vector<std::uint32_t> entries;
        std::size_t total;
        std::vector<std::optional<SlotRange>> want;
    };
    // R is a slot with a range and N a slot without one. Ranges count slots, not bytes: an entry
    // is 20 plus four times the slot, so 28 is slot 2 and 36 is slot 4.
    const auto R = [](std::size_t s, std::size_t e) { return std::optional<SlotRange>(SlotRange{s, e}); };
    const std::optional<SlotRange> N;
    // In the third case slot 4 passes over the smaller 1 and ends at 5. The search looks only at
    // later entries, and the last range ends at the total.
    const Case cases[] = {
        {{20, 28, 36}, 5, {R(0, 2), R(2, 4), R(4, 5)}},
        {{20, 0, 28}, 5, {R(0, 2), N, R(2, 5)}},           // no start: skipped in the search
        {{36, 24, 40}, 10, {R(4, 5), R(1, 5), R(5, 10)}},  // a smaller later start is skipped
        {{24, 24, 28}, 10, {R(1, 1), R(1, 2), R(2, 10)}},  // an equal start gives an empty range
        {{60}, 3, {R(10, 10)}},                            // beyond the total: empty at its start
        {{19, 16, 0}, 3, {N, N, N}},
        {{}, 3, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slot_ranges(c.entries, c.total), c.want);
    }
}

TEST(GfxFile, HeaderErrorsNameTheFrame) {
    // Entries 0 and 19 lie below 20 and mean no data; 10'000 is a real position beyond the file,
    // so it fails as an end of data at the header's first word. Frame 4 equals the count and is
    // out of range.
    SpriteSetWriter w;
    w.add_image(SpriteImage::from_indices(1, 1, std::vector<std::uint8_t>{5}));
    w.add_missing_image(0);
    w.add_missing_image(19);
    w.add_image_entry(10'000);
    auto set = *w.finish().open();
    ASSERT_EQ(set.image_count(), 4u);
    EXPECT_TRUE(set.header(0));
    EXPECT_EQ(set.header(1).error(), Error::invalid("frame 1 has no data"));
    EXPECT_EQ(set.header(1).error().to_string(), "invalid data: frame 1 has no data");
    EXPECT_EQ(set.header(2).error(), Error::invalid("frame 2 has no data"));
    EXPECT_EQ(set.header(3).error(), Error::eof(10'000, 2, set.data().size()));
    EXPECT_EQ(set.header(4).error(), Error::invalid("frame out of range"));
    EXPECT_EQ(set.rgba(4).error(), Error::invalid("frame out of range"));
    EXPECT_EQ(set.rgba(1).error(), Error::invalid("frame 1 has no data"));
    // Errors leave the set usable.
    EXPECT_TRUE(set.rgba(0));
}

TEST(GfxFile, ImageDataEndWhereTheNextImageInFileOrderBegins) {
    ByteVec gfx(500, 0);
    // Ends come from the sorted starts, not the table order: 0 ends at 100, 300 at the file's end,
    // and both images at 100 end at 300. Equal starts share their end here, unlike in slot_ranges,
    // where the earlier one becomes empty.
    const std::uint32_t entries[] = {0, 300, 100, 100};
    auto set = GfxFile(gfx, *IndexFile::parse(qx::testkit::index_file(entries)), {},
                       *IndexFile::parse(ByteVec(20)), std::nullopt);
    EXPECT_EQ(set.ends(), (std::vector<std::size_t>{100, 500, 300, 300}));
}

TEST(GfxFile, DecodesTransparentShadowAndPaletteColours) {
    const auto pal = qx::testkit::player_palette(7);
    SpriteSetWriter w;
    w.add_colours(pal);
    const std::size_t base = 10;
    SpriteImage im;
    im.width = 3;
    im.height = 2;
    im.left = -4;
    im.top = 300;
    // With base 10, index 2 reads palette entry 12 and 0xFF reads 265. Transparent and shadow
    // pixels have fixed colours, black with alpha 0 and 128, and do not use the palette.
    im.pixels = {T, S, C(2), C(0xFF), T, C(0x80)};
    w.add_image(im);
    w.set_palette(0, base);
    auto set = *w.finish().open();
    auto img = set.rgba(0);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->header.width, 3);
    EXPECT_EQ(img->header.left, -4);
    EXPECT_EQ(img->header.top, 300);
    ASSERT_EQ(img->rgba.size(), 3u * 2 * 4);
    EXPECT_EQ(rgba_at(img->rgba, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(rgba_at(img->rgba, 1), (Rgba{0, 0, 0, 128}));
    EXPECT_EQ(rgba_at(img->rgba, 2), colour(pal, base + 2));
    EXPECT_EQ(rgba_at(img->rgba, 3), colour(pal, base + 0xFF));
    EXPECT_EQ(rgba_at(img->rgba, 4), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(rgba_at(img->rgba, 5), colour(pal, base + 0x80));
}

TEST(GfxFile, PaletteBaseAndMagentaBeyondThePalette) {
    // All 300 colours are equal, so any look-up inside the palette gives colour(pal, 0) and only
    // magenta can differ.
    const std::vector<std::uint16_t> pal(300, 0x1234);
    struct Case {
        std::uint32_t entry;  // palette-index entry of the image's slot
        std::uint8_t index;
        bool magenta;
    };
    // The last colour is number 299: 44 + 255 reaches it, 45 + 255 = 300 passes it. Entries 0 and
    // 19 are below 20 and count as base 0, while 0xFFFFFFFF is a base far beyond the palette.
    const Case cases[] = {
        {colour_entry(0), 5, false},
        {colour_entry(44), 255, false},
        {colour_entry(45), 255, true},
        {0, 255, false},
        {19, 255, false},
        {colour_entry(299), 0, false},
        {colour_entry(300), 0, true},
        {0xFFFFFFFF, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " " << int(c.index));
        SpriteSetWriter w;
        w.add_colours(pal);
        const std::uint8_t v[] = {c.index};
        w.add_image(SpriteImage::from_indices(1, 1, v, SpriteImage::Form::Raw));
        w.set_palette_entry(0, c.entry);
        auto img = w.finish().open()->rgba(0);
        ASSERT_TRUE(img);
        EXPECT_EQ(rgba_at(img->rgba, 0), (c.magenta ? Rgba{255, 0, 255, 255} : colour(pal, 0)));
    }
    // A slot beyond the palette index uses base 0.
    SpriteSetWriter w;
    w.add_colours(qx::testkit::player_palette());
    const std::uint8_t v[] = {9};
    w.add_image(SpriteImage::from_indices(1, 1, v, SpriteImage::Form::Raw));
    auto set = *w.finish().open();
    // set_palette was never called, so the image has no slot entry to read.
    EXPECT_EQ(set.palette_base(0), 0u);
    EXPECT_EQ(rgba_at(set.rgba(0)->rgba, 0), colour(qx::testkit::player_palette(), 9));
}

TEST(GfxFile, PlayerColoursShadeTheTintAndReadThePlayersBlock) {
    const auto pal = qx::testkit::player_palette(3);  // 256 + 8 * 32 colours
    const std::size_t base = 0;
    const std::vector<std::uint8_t> idx = {0xDF, 0xDE, 0xC0, 0xE5, 0xE0, 0xFF, 0xBF, 0x02};
    auto set = one_pixel_set(idx, pal, base);
    // The tint holds the player's slot and then red, green and blue. Indices 0xC0 to 0xDF shade
    // that colour; 0xE0 to 0xFF read the slot's block of 32 colours, which starts at 256 + slot *
    // 32.
    const PlayerTint tint{2, 200, 100, 8};
    // Each index below 0xDF takes 8 off every channel: 0xDE turns 200, 100, 8 into 192, 92, 0, and
    // 0xC0 takes off 31 * 8 = 248. For slot 2, index 0xE5 reads 256 + 64 + 5 = 325.
    const Rgba want[] = {
        {200, 100, 8, 255},                // the player colour itself
        {192, 92, 0, 255},                 // one step darker, floored at 0
        {0, 0, 0, 255},                    // 31 steps
        colour(pal, base + 256 + 64 + 5),  // slot 2's block
        colour(pal, base + 256 + 64),
        colour(pal, base + 256 + 64 + 31),
        colour(pal, base + 0xBF),  // outside the player ranges
        colour(pal, base + 0x02),
    };
    for (std::size_t i = 0; i < idx.size(); ++i) {
        SCOPED_TRACE(testing::Message() << std::hex << int(idx[i]));
        auto tinted = set.rgba_player(i, tint);
        ASSERT_TRUE(tinted);
        EXPECT_EQ(rgba_at(tinted->rgba, 0), want[i]);
        // Without a player every index is an ordinary look-up.
        EXPECT_EQ(rgba_at(set.rgba(i)->rgba, 0), colour(pal, base + idx[i]));
    }
}

TEST(GfxFile, PlayerBlockBeyondThePaletteKeepsTheOrdinaryLookUp) {
    const auto full = qx::testkit::player_palette(5);
    // Palette ends inside slot 7's block: its upper colours fall back; slot 7 with base 40 runs past the end.
    const std::vector<std::uint16_t> pal(full.begin(), full.begin() + 256 + 7 * 32 + 4);
    auto set = one_pixel_set({0xE3, 0xE4}, pal, 0);
    EXPECT_EQ(rgba_at(set.rgba_player(0, PlayerTint{7, 1, 2, 3})->rgba, 0), colour(pal, 256 + 7 * 32 + 3));
    EXPECT_EQ(rgba_at(set.rgba_player(1, PlayerTint{7, 1, 2, 3})->rgba, 0), colour(pal, 0xE4));
    // Slot 255 is far beyond any palette; the ordinary colour, or magenta past the end, stays.
    auto shifted = one_pixel_set({0xFF}, pal, 300);
    // The ordinary look-up is 300 + 255 = 555, also past the 484 colours, so the result is
    // magenta.
    EXPECT_EQ(rgba_at(shifted.rgba_player(0, PlayerTint{255, 1, 2, 3})->rgba, 0), (Rgba{255, 0, 255, 255}));
}

TEST(GfxFile, JobsAndDirectionsFollowTheIndexRanges) {
    SpriteSetWriter w;
    const std::uint8_t v[] = {9};
    const auto image = SpriteImage::from_indices(1, 1, v);
    // Job 0: two directions of 2 and 1 images; job 1: an empty direction and one of 3 images.
    w.begin_job();
    w.begin_direction();
    w.add_image(image);
    w.add_image(image);
    w.begin_direction();
    w.add_image(image);
    w.begin_job();
    w.begin_direction();
    w.begin_direction();
    for (int i = 0; i < 3; ++i)
        w.add_image(image);
    // Job 2 has an entry below 20: no directions, but it still counts.
    w.job_entry(4);
    // Job 3: a direction entry without a range is skipped.
    w.begin_job();
    w.direction_entry(0);
    w.begin_direction();
    w.add_image(image);
    w.add_image(image);  // image 7: in no direction

    auto set = *w.finish().open();
    ASSERT_EQ(set.jobs().size(), 4u);
    using D = qx::formats::Direction;
    const auto dirs = [&](std::size_t j) {
        return std::vector<D>(set.jobs()[j].directions.begin(), set.jobs()[j].directions.end());
    };
    // A Direction is its image range and its number in the direction table. The number keeps
    // counting over empty and skipped entries, so job 3's only direction is number 5.
    EXPECT_EQ(dirs(0), (std::vector<D>{{{0, 2}, 0}, {{2, 3}, 1}}));
    EXPECT_EQ(dirs(1), (std::vector<D>{{{3, 3}, 2}, {{3, 6}, 3}}));
    EXPECT_TRUE(dirs(2).empty());
    // No start follows direction 5, so it runs to the end of the image table and holds both 6 and
    // 7.
    EXPECT_EQ(dirs(3), (std::vector<D>{{{6, 8}, 5}}));
    using J = std::optional<std::uint32_t>;
    EXPECT_EQ(set.job_of_image(), (std::vector<J>{0, 0, 0, 1, 1, 1, 3, 3}));
}

TEST(GfxFile, FirstJobCoveringAnImageChoosesItsPalette) {
    const auto pal = qx::testkit::player_palette(9);
    SpriteSetWriter w;
    w.add_colours(pal);
    const std::uint8_t v[] = {0x40};
    // Jobs 0 and 1 both name direction 0 (images 0..2); job 2 names direction 1 (image 2).
    w.job_entry(table_entry(0));
    w.job_entry(table_entry(0));
    w.job_entry(table_entry(1));
    w.begin_direction();
    w.add_image(SpriteImage::from_indices(1, 1, v));
    w.add_image(SpriteImage::from_indices(1, 1, v));
    w.begin_direction();
    w.add_image(SpriteImage::from_indices(1, 1, v));
    w.add_image(SpriteImage::from_indices(1, 1, v));
    // The bases differ per slot to show which one is used. Image 0 must come out with 100, the
    // base of its job 1, and not with 0, the base under its own image number.
    w.set_palette(0, 0);
    w.set_palette(1, 100);
    w.set_palette(2, 200);
    w.set_palette(3, 300);
    auto set = *w.finish().open();
    // Job 0's range ends at job 1's equal start: empty. Job 1 covers direction 0 only.
    EXPECT_TRUE(set.jobs()[0].directions.empty());
    ASSERT_EQ(set.jobs()[1].directions.size(), 1u);
    using J = std::optional<std::uint32_t>;
    // Direction 1 is the last and so takes images 2 and 3, both reached through job 2.
    EXPECT_EQ(set.job_of_image(), (std::vector<J>{1, 1, 2, 2}));
    EXPECT_EQ(rgba_at(set.rgba(0)->rgba, 0), colour(pal, 100 + 0x40));
    EXPECT_EQ(rgba_at(set.rgba(2)->rgba, 0), colour(pal, 200 + 0x40));

    // Overlapping jobs: job 0 (start 1) runs to the end and covers direction 1; job 1 (start 0) covers both
    // directions. Image 1 stays with job 0, image 0 goes to job 1.
    SpriteSetWriter o;
    // Job 1's start is smaller than job 0's and therefore cannot end it, which is how the two
    // ranges come to overlap.
    o.job_entry(table_entry(1));
    o.job_entry(table_entry(0));
    for (int d = 0; d < 2; ++d) {
        o.begin_direction();
        o.add_image(SpriteImage::from_indices(1, 1, v));
    }
    auto overlap = *o.finish().open();
    EXPECT_EQ(overlap.jobs()[0].directions.size(), 1u);
    EXPECT_EQ(overlap.jobs()[1].directions.size(), 2u);
    EXPECT_EQ(overlap.job_of_image(), (std::vector<J>{1, 0}));
    // An image in no job takes palette slot 0 in a set with jobs.
    SpriteSetWriter n;
    n.add_colours(pal);
    n.begin_job();
    n.add_image(SpriteImage::from_indices(1, 1, v));
    n.set_palette(0, 50);
    auto nojob = *n.finish().open();
    // The job has no directions, so it covers no image and the image has no job at all.
    EXPECT_EQ(nojob.job_of_image()[0], std::nullopt);
    EXPECT_EQ(rgba_at(nojob.rgba(0)->rgba, 0), colour(pal, 50 + 0x40));
}

TEST(GfxFile, WithoutJobIndexThePaletteSlotIsTheImageNumber) {
    const auto pal = qx::testkit::player_palette(11);
    SpriteSetWriter w;
    w.add_colours(pal);
    const std::uint8_t v[] = {0x30};
    w.add_image(SpriteImage::from_indices(1, 1, v));
    w.add_image(SpriteImage::from_indices(1, 1, v));
    w.set_palette(1, 77);
    auto set = *w.finish().open();
    EXPECT_TRUE(set.jobs().empty());
    EXPECT_EQ(rgba_at(set.rgba(0)->rgba, 0), colour(pal, 0x30));
    // Image 1 uses slot 1 and reads 77 + 0x30; image 0 has no base set and reads 0x30 directly.
    EXPECT_EQ(rgba_at(set.rgba(1)->rgba, 0), colour(pal, 77 + 0x30));
}

TEST(GfxFile, DamagedRangesStayInsideTheImageTable) {
    SpriteSetWriter w;
    const std::uint8_t v[] = {9};
    w.begin_job();
    w.direction_entry(table_entry(1));
    w.direction_entry(table_entry(1000));  // far beyond the 2 images
    w.job_entry(table_entry(500));         // beyond the directions
    w.add_image(SpriteImage::from_indices(1, 1, v));
    w.add_image(SpriteImage::from_indices(1, 1, v));
    auto set = *w.finish().open();
    ASSERT_EQ(set.jobs().size(), 2u);
    for (const auto& job : set.jobs())
        for (const auto& d : job.directions) {
            EXPECT_LE(d.images.start, d.images.end);
            // A range alone may start past its table, as slot_ranges gives 10 to 10 for a total of
            // 3. The set must bring it back within the image count, so callers can use both bounds
            // as they are.
            EXPECT_LE(d.images.end, set.image_count());
        }
    // Job 0 would run to direction 500 but stops after the two that exist; job 1 starts beyond
    // them and is empty.
    EXPECT_EQ(set.jobs()[0].directions.size(), 2u);
    EXPECT_TRUE(set.jobs()[1].directions.empty());
}

TEST(GfxFile, NestedRangesOfADamagedSetCostLinearSpace) {
    // Descending starts make every job cover every later direction and every direction every later image.
    // Held naively that is n^2 directions; the set keeps each direction once.
    constexpr std::size_t N = 20'000;
    std::vector<std::uint32_t> jobs, dirs;
    for (std::size_t i = 0; i < N; ++i) {
        // Job i starts at direction N - 1 - i, and every later start is smaller, so nothing ends
        // it before the table does and it covers i + 1 directions. Summed over 20'000 jobs that is
        // 200'010'000. Directions and images nest in the same way.
        jobs.push_back(table_entry(N - 1 - i));
        dirs.push_back(table_entry(N - 1 - i));
    }
    const std::vector<std::uint32_t> images(N, 20);
    GfxFile set(ByteVec(40, 0), *IndexFile::parse(qx::testkit::index_file(images)), {},
                *IndexFile::parse(ByteVec(20)),
                GfxFile::JobPair{*IndexFile::parse(qx::testkit::index_file(jobs)),
                                 *IndexFile::parse(qx::testkit::index_file(dirs))});
    ASSERT_EQ(set.jobs().size(), N);
    EXPECT_EQ(set.jobs()[0].directions.size(), 1u);
    EXPECT_EQ(set.jobs()[N - 1].directions.size(), N);
    // The last job starts at direction 0, which has the highest image start and so holds only the
    // last image.
    EXPECT_EQ(set.jobs()[N - 1].directions.front().images, (SlotRange{N - 1, N}));
    // Job 0 covers direction N-1, whose range holds every image.
    EXPECT_EQ(set.jobs()[0].directions.front().images, (SlotRange{0, N}));
    // Job 0 reaches all images through that one direction, and the first job to cover an image
    // keeps it.
    for (const auto& j : set.job_of_image())
        ASSERT_EQ(j, 0u);
}

TEST(GfxFile, CopiesKeepTheirOwnJobLists) {
    SpriteSetWriter w;
    const std::uint8_t v[] = {9};
    w.begin_job();
    w.begin_direction();
    w.add_image(SpriteImage::from_indices(1, 1, v));
    auto original = std::make_unique<GfxFile>(*w.finish().open());
    GfxFile copy(*original);
    // This set starts with job lists of its own, so the assignment has to replace existing ones
    // and not just fill empty ones.
    GfxFile assigned = *w.finish().open();
    assigned = copy;
    // The source is destroyed before the copies are read: job lists still referring to its storage
    // would be left dangling.
    original.reset();
    for (const GfxFile* s : {&copy, &assigned}) {
        ASSERT_EQ(s->jobs().size(), 1u);
        ASSERT_EQ(s->jobs()[0].directions.size(), 1u);
        EXPECT_EQ(s->jobs()[0].directions[0].images, (SlotRange{0, 1}));
    }
    // From here on only moved is read; the job lists must still be reachable in the new object.
    GfxFile moved = std::move(copy);
    EXPECT_EQ(moved.jobs()[0].directions[0].images, (SlotRange{0, 1}));
}

TEST(GfxFile, WriterRoundTripsEveryForm) {
    qx::testkit::TestRng rng(42);
    const auto pal = qx::testkit::player_palette(2);
    SpriteSetWriter w;
    w.add_colours(pal);
    std::vector<SpriteImage> images;
    using Form = SpriteImage::Form;
    for (Form form : {Form::Auto, Form::Short, Form::Long, Form::Raw}) {
        for (int k = 0; k < 6; ++k) {
            SpriteImage im;
            im.form = form;
            // A short image needs a width that fits a byte and a first word above 860. With at
            // least 100 x 4 that word is 4 * 256 + 100 = 1124 or more. Widths in the other branch
            // stay well below 860, as the long form requires.
            im.width =
                static_cast<std::uint16_t>(form == Form::Short ? 100 + rng.below(150) : 1 + rng.below(300));
            im.height =
                static_cast<std::uint16_t>(form == Form::Short ? 4 + rng.below(20) : 1 + rng.below(40));
            // Half of the images are written with a trimmed tail, which must not show in the
            // decoded pixels.
            im.rle.trim_trailing_transparent = k % 2 == 1;
            for (std::size_t i = 0; i < std::size_t{im.width} * im.height; ++i) {
                const auto r = rng.below(10);
                // Raw data have a byte for every colour but none for transparency or shadow.
                // Run-length data are the reverse: colours start at 2, because 0 and 1 are run
                // codes.
                if (form == Form::Raw)
                    im.pixels.push_back(C(static_cast<std::uint8_t>(rng.below(256))));
                else if (r < 4)
                    im.pixels.push_back(T);
                else if (r < 5)
                    im.pixels.push_back(S);
                else
                    im.pixels.push_back(C(static_cast<std::uint8_t>(2 + rng.below(254))));
            }
            images.push_back(im);
            w.add_image(im);
        }
    }
    auto set = *w.finish().open();
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        auto h = set.header(i);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->width, images[i].width);
        EXPECT_EQ(h->height, images[i].height);
        EXPECT_EQ(h->raw(), images[i].form == Form::Raw);
        auto px = decode_pixels(set.data(), *h, set.ends()[i]);
        ASSERT_TRUE(px) << px.error().to_string();
        // All pixels are compared, so a trimmed tail has to come back as the transparent pixels it
        // stood for.
        EXPECT_EQ(*px, images[i].pixels);
    }
}

namespace {

// A set with every feature: jobs, short, long and raw images, a missing image and a palette with player
// blocks.
qx::testkit::SpriteSetFiles sample_set() {
    SpriteSetWriter w;
    w.add_colours(qx::testkit::player_palette(4));
    w.begin_job();
    w.begin_direction();
    SpriteImage a;
    // 120 x 5 gives a first word of 5 * 256 + 120 = 1400, above 860, so this image can use the
    // short form.
    a.width = 120;
    a.height = 5;
    for (std::size_t i = 0; i < 600; ++i)
        a.pixels.push_back(i % 7 == 0 ? S : i % 3 == 0 ? T : C(0xC0 + i % 64));
    w.add_image(a);
    SpriteImage b = SpriteImage::from_indices(
        3, 3, std::vector<std::uint8_t>{0, 1, 2, 0xDF, 0xE1, 5, 6, 7, 8}, SpriteImage::Form::Raw);
    w.add_image(b);
    w.begin_direction();
    SpriteImage c;
    c.width = 4;
    c.height = 4;
    c.left = -3;
    c.pixels.assign(16, C(0xE7));
    c.rle.trim_trailing_transparent = true;
    w.add_image(c);
    w.add_missing_image();
    w.begin_job();
    w.begin_direction();
    w.add_image(a);
    // The set has jobs, so slots 0 and 1 belong to the two jobs and not to the first two images.
    w.set_palette(0, 0);
    w.set_palette(1, 16);
    return w.finish();
}

// Tries every image of a possibly damaged set. Failing to open or to decode is accepted; what does
// succeed must have four bytes per pixel and image ranges within the table. A failed ASSERT
// returns from this helper only, so the calling sweep goes on.
void decode_everything(const qx::testkit::SpriteSetFiles& files) {
    auto set = files.open();
    if (!set) return;
    // The loop runs one past the last image on purpose, so the out-of-range path is taken too.
    for (std::size_t i = 0; i <= set->image_count(); ++i) {
        // Each image is decoded without a player and with one, because the player's colours are
        // looked up along a separate path.
        for (auto tint : {std::optional<PlayerTint>(), std::optional<PlayerTint>(PlayerTint{3, 9, 8, 7})}) {
            auto img = set->rgba_player(i, tint);
            if (!img) continue;
            ASSERT_EQ(img->rgba.size(), std::size_t{img->header.width} * img->header.height * 4);
        }
    }
    for (const auto& job : set->jobs())
        for (const auto& d : job.directions)
            ASSERT_LE(d.images.end, set->image_count());
}

}  // namespace

TEST(GfxFile, TruncatedFilesFailCleanly) {
    const auto files = sample_set();
    ASSERT_TRUE(files.open());
    decode_everything(files);
    // Pointers to members let one loop damage each of the six files in turn while the other five
    // stay whole.
    for (ByteVec qx::testkit::SpriteSetFiles::*member :
         {&qx::testkit::SpriteSetFiles::gfx, &qx::testkit::SpriteSetFiles::gil,
          &qx::testkit::SpriteSetFiles::jil, &qx::testkit::SpriteSetFiles::dil,
          &qx::testkit::SpriteSetFiles::palette, &qx::testkit::SpriteSetFiles::palette_index}) {
        qx::testkit::for_each_truncation(files.*member, [&](std::span<const std::uint8_t> cut) {
            // A fresh copy for every cut keeps the damage from adding up and leaves the bytes
            // being swept unchanged.
            auto f = files;
            f.*member = ByteVec(cut.begin(), cut.end());
            if (member == &qx::testkit::SpriteSetFiles::gil) {
                // The image index is the one file whose cuts decide opening here: it needs its 20
                // header bytes, and a cut among the entries only leaves fewer images.
                EXPECT_EQ(f.open().has_value(), cut.size() >= 20);
            }
            decode_everything(f);
        });
    }
    // A cut image file: the images before the cut still decode, the cut one fails or fills.
    auto f = files;
    // The last image written is number 4, a second copy of the run-length image 0, so only its
    // final bytes are lost.
    f.gfx.erase(f.gfx.end() - 3, f.gfx.end());
    auto set = f.open();
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->rgba(0));
    EXPECT_TRUE(set->rgba(4));  // run-length data cut short: transparent fill
}

TEST(GfxFile, FlippedBytesNeverBreakTheReader) {
    const auto files = sample_set();
    for (ByteVec qx::testkit::SpriteSetFiles::*member :
         {&qx::testkit::SpriteSetFiles::gfx, &qx::testkit::SpriteSetFiles::gil,
          &qx::testkit::SpriteSetFiles::jil, &qx::testkit::SpriteSetFiles::dil,
          &qx::testkit::SpriteSetFiles::palette_index}) {
        // A flipped byte may change sizes, positions or ranges without making the set unreadable,
        // so nothing is expected of any one flip beyond the checks in decode_everything.
        qx::testkit::for_each_byte_flip(files.*member, [&](std::span<const std::uint8_t> flipped) {
            auto f = files;
            f.*member = ByteVec(flipped.begin(), flipped.end());
            decode_everything(f);
        });
    }
}

TEST(GfxFile, WriterLaysOutTheSetsFiles) {
    const auto files = sample_set();
    qx::testkit::TempDir dir;
    qx::testkit::write_sprite_set(dir.path(), 21, files);
    // The same files are written under a second number with the other palette names: .p26 and .pi2
    // take the place of .pa6 and .pil.
    qx::testkit::write_sprite_set(dir.path(), 5, files, qx::testkit::PaletteNames::P26);
    EXPECT_EQ(qx::testkit::read_file(dir / "gfx/21.gfx"), files.gfx);
    EXPECT_EQ(qx::testkit::read_file(dir / "gfx/21.jil"), files.jil);
    EXPECT_EQ(qx::testkit::read_file(dir / "gfx/21.pil"), files.palette_index);
    EXPECT_EQ(qx::testkit::read_file(dir / "gfx/5.p26"), files.palette);
    EXPECT_EQ(qx::testkit::read_file(dir / "gfx/5.pi2"), files.palette_index);
    // Only one palette name may exist per set, so the default one must be absent here.
    EXPECT_FALSE(std::filesystem::exists(dir / "gfx/5.pa6"));
}
