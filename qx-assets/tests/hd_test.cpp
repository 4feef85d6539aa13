/*
 * Checks HD replacement graphics taken from a patch folder: fonts, zipped image packs, sprite
 * sheets with their descriptions, and the PNG decoder they rely on. Fixture writes a builder's
 * files and opens them as an Installation, through which the hd_ functions find their files. The
 * test images give each pixel its own x, y and a tag as colour, so a result shows which image and
 * which position it came from. Sheet images are loaded at the first frame request and then kept,
 * so some tests move or remove files between calls and look at the load state. The decoder tests
 * hand bytes to decode_png directly and need no folder.
 */
#include "qx/assets/hd.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/dds_writer.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/hd_patch.hpp"
#include "qx/testkit/zip_writer.hpp"

using qx::assets::AssetError;
using qx::assets::decode_png;
using qx::assets::HdFrame;
using qx::assets::HdSource;
using qx::assets::HdSprites;
using qx::assets::Image;
using qx::assets::Installation;
using qx::formats::Error;
using namespace qx::testkit;

namespace fs = std::filesystem;

namespace {

// A data folder with the HD files of `builder` in its default place, opened.
struct Fixture {
    // Declared before inst and therefore destroyed after it, so the directory outlives the
    // Installation that reads from it.
    TempDir dir;
    // Optional because the Installation can be opened only in the constructor body, once the files
    // have been written.
    std::optional<Installation> inst;

    // With separate set, the HD files are also written to a folder beside the data folder and the
    // HdSource points there instead of at the default place.
    explicit Fixture(const DataFolderBuilder& builder, bool separate = false) {
        builder.write(dir.path() / "data");
        HdSource hd = HdSource::by_default();
        if (separate) {
            builder.write_hd(dir.path() / "hd");
            hd = HdSource::dir(dir.path() / "hd");
        }
        auto opened = Installation::open_with_hd(dir.path() / "data", std::move(hd));
        if (!opened) ADD_FAILURE() << opened.error().to_string();
        inst.emplace(std::move(opened.value()));
    }
    const Installation& operator*() const { return *inst; }
    // Gives the real path in the default place, for tests that remove or rename a file behind the
    // Installation's back.
    fs::path hd_path(std::string_view rel) const { return dir.path() / "data" / "Plugins/HDPatch" / rel; }
};

// The pixels are not all alike: pixel (x, y) has red x, green y, blue tag and alpha 255. Reading
// pixels[2] of the first pixel therefore gives the tag, which tells images of the same size apart.
ByteVec solid_png(std::uint32_t w, std::uint32_t h, std::uint8_t tag) {
    return png_rgba(w, h, coordinate_pixels(w, h, tag));
}

// An RGBA32 DDS whose stored pixels are coordinate pixels (stored blue, green, red, alpha).
ByteVec coordinate_dds(std::uint32_t w, std::uint32_t h, std::uint8_t tag) {
    ByteVec px = coordinate_pixels(w, h, tag);
    // Red and blue change places because the file stores blue first. After decoding, the pixels
    // are in RGBA order again and can be compared with the same values as those of a PNG.
    for (std::size_t i = 0; i < px.size(); i += 4)
        std::swap(px[i], px[i + 2]);
    return dds_file(w, h, dds_bgra(), px);
}

std::array<std::uint8_t, 4> at(const ByteVec& px, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    // Rows follow one another without padding, four bytes per pixel. In an image 5 wide, pixel (4,
    // 3) starts at (3 * 5 + 4) * 4 = 76. The multiplication is done in size_t so that it does not
    // wrap at 32 bits.
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

template <class T>
std::string error_of(const qx::assets::AssetResult<T>& r) {
    // A success becomes the text ok, so a comparison with an expected message fails readably
    // instead of asking a good result for its error.
    return r ? "ok" : r.error().to_string();
}

// Rewrites a PNG's header size fields and fixes the header's checksum.
ByteVec with_ihdr_size(ByteVec png, std::uint32_t w, std::uint32_t h) {
    // PNG stores its integers with the most significant byte first, so byte 0 takes the top eight
    // bits.
    auto put_be = [&](std::size_t at_, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i)
            png[at_ + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // The 8-byte signature and the chunk's length and type come first, which puts the width at 16
    // and the height at 20. The checksum at 29 covers the type and the 13 header bytes, 17 in all
    // from position 12. Were it left as it was, the decoder could reject the header for the
    // checksum and not for the size.
    put_be(16, w);
    put_be(20, h);
    put_be(29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
}

}  // namespace

// A folder with nothing but fonts does not count as an HD patch; a pak does, both in the default
// place and in a separate HD folder.
TEST(HdPatch, PresenceAndFonts) {
    DataFolderBuilder only_fonts;
    add_hd_font(only_fonts, "Junicode", bytes_of("font bytes"));
    Fixture a(only_fonts);
    EXPECT_FALSE(has_hd_patch(*a));
    EXPECT_EQ(hd_font(*a, "Junicode"), bytes_of("font bytes"));
    EXPECT_EQ(hd_font(*a, "JUNICODE"), bytes_of("font bytes"));  // the catalog ignores case
    EXPECT_EQ(hd_font(*a, "Other"), std::nullopt);
    // A font removed after opening is unreadable: still nothing, not an error.
    fs::remove(a.hd_path("fonts/Junicode.ttf"));
    EXPECT_EQ(hd_font(*a, "Junicode"), std::nullopt);

    DataFolderBuilder with_pak;
    add_hd_pak(with_pak, "3", ZipWriter().stored("1.png", solid_png(1, 1, 1)));
    // The temporary Fixture lives until the end of the full expression, so its folder is still
    // there while has_hd_patch runs.
    EXPECT_TRUE(has_hd_patch(*Fixture(with_pak)));
    EXPECT_TRUE(has_hd_patch(*Fixture(with_pak, true)));

    DataFolderBuilder none;
    EXPECT_FALSE(has_hd_patch(*Fixture(none)));
    // A pak that is not there is a success without a value, which callers have to tell apart from
    // an error.
    EXPECT_EQ(hd_pak(*Fixture(none), "3").value(), std::nullopt);
}

// The two paks hold the same frame number with different tags, so the tag read back shows which
// one was opened. The one named with #Orig comes first and the plain one is used when it is
// absent.
TEST(HdPatch, GuiPaksPreferTheOriginalLook) {
    DataFolderBuilder both;
    add_hd_pak(both, "9#Orig", ZipWriter().stored("1.png", solid_png(2, 2, 90)));
    add_hd_pak(both, "9", ZipWriter().stored("1.png", solid_png(2, 2, 9)));
    Fixture f(both);
    auto pak = hd_ui(*f, 9);
    ASSERT_TRUE(pak && *pak) << error_of(pak);
    EXPECT_EQ((*pak)->frame(1).value()->pixels[2], 90);

    DataFolderBuilder plain;
    add_hd_pak(plain, "9", ZipWriter().stored("1.png", solid_png(2, 2, 9)));
    Fixture g(plain);
    auto pak2 = hd_ui(*g, 9);
    ASSERT_TRUE(pak2 && *pak2) << error_of(pak2);
    EXPECT_EQ((*pak2)->frame(1).value()->pixels[2], 9);
    EXPECT_EQ(hd_ui(*g, 8).value(), std::nullopt);

    // An error of the preferred pak is returned without trying the other.
    DataFolderBuilder broken;
    broken.hd_file("paks/9#Orig.pak", bytes_of("not a zip"));
    add_hd_pak(broken, "9", ZipWriter().stored("1.png", solid_png(2, 2, 9)));
    // A good plain pak is present here, so the message shows that a damaged preferred pak is not
    // silently replaced.
    EXPECT_EQ(error_of(hd_ui(*Fixture(broken), 9)), "invalid data: zip: no end of central directory");
}

TEST(HdPatch, PakFrameNumbersAndDecoding) {
    DataFolderBuilder b;
    add_hd_pak(b, "ui",
               ZipWriter()
                   .stored("12.png", solid_png(3, 2, 1))
                   .deflated("sub/12.dds", coordinate_dds(5, 4, 2))
                   .stored("cover.png", solid_png(1, 1, 3))
                   .deflated("007.png", solid_png(4, 4, 4))
                   .stored("5.a.png", solid_png(1, 2, 5))
                   .stored("6.png", bytes_of("\x89PNG broken")));
    Fixture f(b);
    auto pak = hd_pak(*f, "ui");
    ASSERT_TRUE(pak && *pak) << error_of(pak);
    const auto& index = (*pak)->index();
    // Six entries give four numbers, since 12 occurs twice and cover.png has none. The index maps
    // a number to the entry's position in the archive, with cover.png still counted as position 2.
    EXPECT_EQ(index.size(), 4u);
    EXPECT_EQ(index.at(12), 1u);  // the later entry wins
    EXPECT_EQ(index.at(7), 3u);
    EXPECT_EQ(index.at(5), 4u);

    auto twelve = (*pak)->frame(12);
    ASSERT_TRUE(twelve && *twelve) << error_of(twelve);
    // The two entries for 12 differ in size, and 5 x 4 belongs to the DDS image, so the later
    // entry is the one decoded and the format follows its extension.
    EXPECT_EQ((*twelve)->width, 5u);
    EXPECT_EQ((*twelve)->height, 4u);
    EXPECT_EQ(at((*twelve)->pixels, 5, 4, 3), (std::array<std::uint8_t, 4>{4, 3, 2, 255}));

    auto seven = (*pak)->frame(7);
    ASSERT_TRUE(seven && *seven);
    EXPECT_EQ(**seven, (Image{4, 4, coordinate_pixels(4, 4, 4)}));
    // An unknown number is a success without a value, unlike the broken image below, which is an
    // error.
    EXPECT_EQ((*pak)->frame(99).value(), std::nullopt);

    // A broken image fails alone, labelled with the entry's name.
    auto six = (*pak)->frame(6);
    ASSERT_FALSE(six);
    EXPECT_TRUE(error_of(six).starts_with("invalid data: 6.png: ")) << error_of(six);
    // The failure of frame 6 must leave the pak usable for its other frames.
    EXPECT_TRUE((*pak)->frame(5).value().has_value());
}

// Failures appear at different moments: a pak that is no archive fails when opened, a pak with an
// unsupported image opens and fails at that frame, and a file that has vanished fails when it is
// read.
TEST(HdPatch, PakFailures) {
    DataFolderBuilder b;
    b.hd_file("paks/bad.pak", bytes_of("PK but not really"));
    add_hd_pak(b, "gone", ZipWriter().stored("1.png", solid_png(1, 1, 1)));
    ZipMember dds_member;
    dds_member.name = "2.dds";
    dds_member.payload = dds_file(4, 4, dds_fourcc("DX10"), ByteVec(16, 0));
    dds_member.size = static_cast<std::uint32_t>(dds_member.payload.size());
    add_hd_pak(b, "odd", ZipWriter().member(dds_member));
    Fixture f(b);
    EXPECT_EQ(error_of(hd_pak(*f, "bad")), "invalid data: zip: no end of central directory");
    auto odd = hd_pak(*f, "odd");
    ASSERT_TRUE(odd && *odd);
    auto two = (*odd)->frame(2);
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error(), AssetError::format(Error::invalid("dds: unsupported fourcc \"DX10\"")));

    // The pak was there when the folder was opened, so it is still listed and reading it gives an
    // Io error. A font that vanishes in the same way gives nothing instead.
    fs::remove(f.hd_path("paks/gone.pak"));
    auto gone = hd_pak(*f, "gone");
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().is<AssetError::Io>()) << gone.error().to_string();
}

// A landscape is made of images 1 and 2 of one pak, each 512 pixels wide, and their heights may
// differ.
TEST(HdPatch, LandscapeTextures) {
    auto landscape = [](std::optional<std::uint32_t> second_width) {
        ZipWriter pak;
        pak.deflated("1.png", solid_png(512, 2, 1));
        // Without a width the second image is left out, which must give no landscape at all
        // instead of half of one.
        if (second_width) pak.deflated("2.png", solid_png(*second_width, 3, 2));
        DataFolderBuilder b;
        add_hd_pak(b, "2#Orig", pak);
        return b;
    };
    Fixture missing(landscape(std::nullopt));
    EXPECT_EQ(hd_landscape(*missing, "Orig").value(), std::nullopt);

    Fixture narrow(landscape(256));
    EXPECT_EQ(error_of(hd_landscape(*narrow, "Orig")),
              "invalid data: landscape: Orig image 2 is 256 px wide");

    Fixture good(landscape(512));
    auto both = hd_landscape(*good, "Orig");
    ASSERT_TRUE(both && *both) << error_of(both);
    EXPECT_EQ((*both)->count, 2u);
    // Both images are 512 wide, so joining them one below the other is a plain append: 2 rows of
    // 2048 bytes followed by 3 more make 10240 bytes.
    ByteVec expect = coordinate_pixels(512, 2, 1);
    const ByteVec second = coordinate_pixels(512, 3, 2);
    expect.insert(expect.end(), second.begin(), second.end());
    EXPECT_EQ((*both)->pixels, expect);

    EXPECT_EQ(hd_landscape(*good, "Winter").value(), std::nullopt);
}

// Goes through the stages of opening a sheet set: finding descriptions, parsing them, finding
// their images, and building the index from frame number to sheet and position.
TEST(HdSheets, FindingAndParsingDescriptions) {
    DataFolderBuilder empty_folder;
    empty_folder.hd_file("paks/20/readme.txt", "no descriptions here");
    // The name contains .json but does not end in it, so it is no description, and the set counts
    // as absent.
    empty_folder.hd_file("paks/20/sheet.json.bak", "{}");
    EXPECT_EQ(hd_sprites(*Fixture(empty_folder), 20).value(), std::nullopt);

    DataFolderBuilder missing_image;
    missing_image.hd_file("paks/20/a.json", sheet_json("Missing.png", 4, 4, {sheet_frame("1", 0, 0, 1, 1)}));
    auto r = hd_sprites(*Fixture(missing_image), 20);
    ASSERT_FALSE(r);
    // The image named in the description is looked for when the set is opened, not at the first
    // frame. The error has the folder in lower case but keeps the image name as the description
    // spells it.
    EXPECT_EQ(r.error(), AssetError::not_found("plugins/hdpatch/paks/20/Missing.png"));

    DataFolderBuilder malformed;
    malformed.hd_file("paks/20/a.json", "{\"frames\": {}}");
    auto m = hd_sprites(*Fixture(malformed), 20);
    ASSERT_FALSE(m);
    EXPECT_TRUE(error_of(m).starts_with("invalid data: texpack: invalid type: map")) << error_of(m);

    // Descriptions in key order; a repeated frame number: the last sheet wins. Masks live in "<n>-m".
    DataFolderBuilder b;
    // Added first, but B.json sorts behind a.json because the keys ignore case; a plain byte order
    // would put the capital first and turn the result for frame 3 round.
    add_hd_sheet(b, "21", "B.json", "b.png", 4, 4, {sheet_frame("3", 0, 0, 1, 1)}, solid_png(4, 4, 2));
    add_hd_sheet(b, "21", "a.json", "a.png", 4, 4,
                 {sheet_frame("3", 0, 0, 1, 1), sheet_frame("4", 0, 0, 1, 1)}, solid_png(4, 4, 1));
    add_hd_sheet(b, "21-m", "m.json", "m.png", 4, 4, {sheet_frame("8", 0, 0, 1, 1)}, solid_png(4, 4, 3));
    Fixture f(b);
    auto sprites = hd_sprites(*f, 21);
    ASSERT_TRUE(sprites && *sprites) << error_of(sprites);
    ASSERT_EQ((*sprites)->sheets().size(), 2u);
    EXPECT_EQ((*sprites)->sheets()[0].image, "a.png");
    // The pair is the sheet number and the frame's position within that sheet. Frame 3 is in both
    // sheets and ends up in sheet 1, whose tag is 2; frame 4 exists in sheet 0 alone, at position
    // 1.
    EXPECT_EQ((*sprites)->index().at(3), (std::pair<std::size_t, std::size_t>{1, 0}));
    EXPECT_EQ((*sprites)->index().at(4), (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ((*sprites)->frame(3).value()->pixels[2], 2);
    auto masks = hd_masks(*f, 21);
    ASSERT_TRUE(masks && *masks);
    EXPECT_EQ((*masks)->frame(8).value()->pixels[2], 3);
    // The masks form a set of their own, so a frame number of the normal set is not found among
    // them.
    EXPECT_EQ((*masks)->frame(3).value(), std::nullopt);
}

// Follows one PNG sheet through its states: a failed read leaves it unloaded, a later request
// tries again, and after a success the decoded image serves further frames without the file.
TEST(HdSheets, PngSheetsLoadOnceAndFailedLoadsAreRetried) {
    const ByteVec sheet = solid_png(8, 6, 5);
    auto trimmed = sheet_frame("1", 1, 2, 3, 2);
    trimmed.trim_x = 4;
    trimmed.trim_y = 5;
    trimmed.source_w = 10;
    trimmed.source_h = 11;
    DataFolderBuilder b;
    // Frame 2 is 2 wide and 3 high when upright but is stored on its side, so it covers 3 columns
    // and 2 rows of the sheet from (4, 0).
    add_hd_sheet(b, "30", "s.json", "s.png", 8, 6, {trimmed, sheet_frame("2", 4, 0, 2, 3, true)}, sheet);
    Fixture f(b);
    auto sprites = hd_sprites(*f, 30).value().value();
    const fs::path image = f.hd_path("paks/30/s.png");

    // The image is gone before the first request: Io, and the slot stays empty.
    fs::rename(image, image.string() + ".away");
    auto failed = sprites.frame(1);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<AssetError::Io>());
    EXPECT_TRUE(std::holds_alternative<HdSprites::NotLoaded>(sprites.images()[0]));

    // Back again: loads and decodes once.
    fs::rename(image.string() + ".away", image);
    auto one = sprites.frame(1);
    ASSERT_TRUE(one && *one) << error_of(one);
    EXPECT_TRUE(std::holds_alternative<HdSprites::Decoded>(sprites.images()[0]));
    // The rectangle starts at (1, 2) and is 3 x 2, so the rows are x = 1 to 3 at y = 2 and then at
    // y = 3, with tag 5 in blue.
    const ByteVec upright = {1, 2, 5, 255, 2, 2, 5, 255, 3, 2, 5, 255,
                             1, 3, 5, 255, 2, 3, 5, 255, 3, 3, 5, 255};
    // The trim offsets 4 and 5 and the source size 10 x 11 are passed on as described; the pixels
    // cover just the trimmed 3 x 2 part and are not padded to the source size.
    EXPECT_EQ(**one, (HdFrame{upright, 4, 5, 10, 11, 3, 2}));

    // The second frame comes from memory: the file is not read again.
    fs::remove(image);
    auto two = sprites.frame(2);
    ASSERT_TRUE(two && *two) << error_of(two);
    EXPECT_EQ((*two)->trimmed_w, 2u);
    EXPECT_EQ((*two)->trimmed_h, 3u);
    // Rotated: the rightmost stored column (x = 6) is the top row.
    EXPECT_EQ(at((*two)->pixels, 2, 0, 0), (std::array<std::uint8_t, 4>{6, 0, 5, 255}));
    EXPECT_EQ(at((*two)->pixels, 2, 1, 0), (std::array<std::uint8_t, 4>{6, 1, 5, 255}));
    // The last upright row comes from the leftmost stored column, x = 4. In general upright pixel
    // (c, r) is stored pixel (4 + 3 - 1 - r, c).
    EXPECT_EQ(at((*two)->pixels, 2, 0, 2), (std::array<std::uint8_t, 4>{4, 0, 5, 255}));
    EXPECT_EQ(sprites.frame(77).value(), std::nullopt);
}

// A DDS sheet is kept in its file form, and each request decodes the rectangle it needs. The
// frames cover a rotated one, a plain one and one that crosses the sheet's edge.
TEST(HdSheets, DdsSheetsDecodeOnlyTheFrameRectangle) {
    DataFolderBuilder b;
    add_hd_sheet(
        b, "40", "s.json", "s.dds", 16, 12,
        {sheet_frame("1", 5, 3, 4, 6, true), sheet_frame("2", 0, 0, 3, 2), sheet_frame("3", 14, 0, 4, 1)},
        coordinate_dds(16, 12, 9));
    Fixture f(b);
    auto sprites = hd_sprites(*f, 40).value().value();
    auto one = sprites.frame(1);
    ASSERT_TRUE(one && *one) << error_of(one);
    // Even after a frame has been delivered the sheet is still held as Compressed, where a PNG
    // sheet would be Decoded by now.
    EXPECT_TRUE(std::holds_alternative<HdSprites::Compressed>(sprites.images()[0]));
    // A 4 x 6 frame stored on its side: 6 columns by 4 rows from (5, 3). Upright pixel (c, r) is stored
    // pixel (5 + 6 - 1 - r, 3 + c).
    ASSERT_EQ((*one)->pixels.size(), 4u * 6 * 4);
    for (std::uint32_t r = 0; r < 6; ++r) {
        for (std::uint32_t c = 0; c < 4; ++c) {
            // With r = 0 the stored column is 10, the last of the six from 5 to 10, and each
            // further row moves one column to the left.
            EXPECT_EQ(at((*one)->pixels, 4, c, r),
                      (std::array<std::uint8_t, 4>{std::uint8_t(10 - r), std::uint8_t(3 + c), 9, 255}));
        }
    }
    auto two = sprites.frame(2);
    ASSERT_TRUE(two && *two);
    EXPECT_EQ((*two)->pixels,
              (ByteVec{0, 0, 9, 255, 1, 0, 9, 255, 2, 0, 9, 255, 0, 1, 9, 255, 1, 1, 9, 255, 2, 1, 9, 255}));
    // Reaching past the right edge: the outside columns are transparent.
    auto three = sprites.frame(3);
    ASSERT_TRUE(three && *three);
    // The frame starts at 14 and is 4 wide on a sheet of 16, so columns 14 and 15 have pixels,
    // while 16 and 17 are filled with zeros in all four bytes. The frame keeps its full width.
    EXPECT_EQ((*three)->pixels, (ByteVec{14, 0, 9, 255, 15, 0, 9, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// One set has a broken DDS sheet and a broken PNG sheet. The set itself opens, since the images
// are not read until a frame is requested, and each failure belongs to its own sheet.
TEST(HdSheets, BrokenSheetImagesFailTheirFramesAndStayUnloaded) {
    DataFolderBuilder b;
    add_hd_sheet(b, "60", "d.json", "d.dds", 4, 4, {sheet_frame("1", 0, 0, 1, 1)},
                 bytes_of("not a dds file"));
    add_hd_sheet(b, "60", "p.json", "p.png", 4, 4, {sheet_frame("2", 0, 0, 1, 1)}, bytes_of("\x89PNG cut"));
    Fixture f(b);
    auto sprites = hd_sprites(*f, 60).value().value();
    auto dds = sprites.frame(1);
    ASSERT_FALSE(dds);
    // The first four bytes are read as a little-endian number: the expected value spells DDS and a
    // blank, the found one spells not and a blank, from the start of the text.
    EXPECT_EQ(dds.error(), AssetError::format(Error::bad_magic(0x20534444, 0x20746F6E)));
    auto png = sprites.frame(2);
    ASSERT_FALSE(png);
    // Labelled with the image's path.
    EXPECT_TRUE(error_of(png).starts_with("invalid data: " + f.hd_path("paks/60/p.png").string() + ": "))
        << error_of(png);
    // A failed parse leaves no half-loaded state behind, so a later request starts again from the
    // file.
    EXPECT_TRUE(std::holds_alternative<HdSprites::NotLoaded>(sprites.images()[0]));
    EXPECT_TRUE(std::holds_alternative<HdSprites::NotLoaded>(sprites.images()[1]));
}

// A frame's size comes from the description and may be far larger than the sheet, so it has to be
// checked before a buffer is sized from it.
TEST(HdSheets, FrameRectanglesLargerThanTheSheetAreRefused) {
    DataFolderBuilder b;
    // 0x10000 * 0x10000 is 2 to the power of 32, which becomes 0 in 32-bit arithmetic. A size
    // check done in that width would let the frame through.
    const std::vector<SheetFrameDesc> frames{sheet_frame("1", 0, 0, 0x10000, 0x10000),
                                             sheet_frame("2", 0, 0, 2, 2)};
    add_hd_sheet(b, "50", "p.json", "p.png", 4, 4, frames, solid_png(4, 4, 1));
    add_hd_sheet(b, "51", "d.json", "d.dds", 4, 4, frames, coordinate_dds(4, 4, 1));
    Fixture f(b);
    // Set 50 has a PNG sheet and set 51 a DDS sheet, so both ways of cutting out a frame are
    // covered.
    for (std::uint32_t set : {50u, 51u}) {
        auto sprites = hd_sprites(*f, set).value().value();
        auto big = sprites.frame(1);
        ASSERT_FALSE(big) << set;
        ASSERT_TRUE(big.error().is<AssetError::Format>()) << big.error().to_string();
        // The sheet stays usable.
        EXPECT_TRUE(sprites.frame(2).value().has_value()) << set;
    }
}

// Whatever the file's colour type and depth, the result has four bytes per pixel in RGBA order,
// and pixels without transparency information get alpha 255.
TEST(DecodePng, ColourTypesBecomeRgba) {
    struct Case {
        const char* what;
        PngLayout layout;
        ByteVec rgba;
    };
    // A 16-bit sample is reduced to its high byte, so 0x1234 becomes 0x12 and 0xFEDC becomes 0xFE,
    // repeated for red, green and blue.
    PngLayout grey16 = png_layout(2, 1, PngColour::Grey, 16, {0x12, 0x34, 0xFE, 0xDC});
    // Pixels are packed from the highest bit down, so the first three bits are 1, 0, 1. A set bit
    // is stretched to 255, not left as 1.
    PngLayout grey1 = png_layout(3, 1, PngColour::Grey, 1, {0b10100000});
    PngLayout grey_alpha = png_layout(1, 1, PngColour::GreyAlpha, 8, {50, 60});
    PngLayout rgb_trns = png_layout(2, 1, PngColour::Rgb, 8, {1, 2, 3, 4, 5, 6});
    // One colour is declared fully transparent. The pixel with exactly these three values gets
    // alpha 0 and keeps its colour; for the grey image below, just the first value counts.
    rgb_trns.transparent = std::array<std::uint16_t, 3>{4, 5, 6};
    PngLayout grey_trns = png_layout(2, 1, PngColour::Grey, 8, {7, 8});
    grey_trns.transparent = std::array<std::uint16_t, 3>{8, 0, 0};
    // At two bits per pixel the byte holds the indices 0, 1, 2 and an unused rest. The alpha list
    // is one shorter than the palette, so index 2 falls back to 255.
    PngLayout indexed = png_layout(3, 1, PngColour::Indexed, 2, {0b00011000});
    indexed.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    indexed.palette_alpha = {255, 128};
    PngLayout rgb16 = png_layout(1, 1, PngColour::Rgb, 16, {1, 2, 3, 4, 5, 6});
    const Case cases[] = {
        {"16-bit grey", grey16, {0x12, 0x12, 0x12, 255, 0xFE, 0xFE, 0xFE, 255}},
        {"1-bit grey", grey1, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"grey and alpha", grey_alpha, {50, 50, 50, 60}},
        {"rgb with a transparent colour", rgb_trns, {1, 2, 3, 255, 4, 5, 6, 0}},
        {"grey with a transparent value", grey_trns, {7, 7, 7, 255, 8, 8, 8, 0}},
        {"indexed with alpha", indexed, {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 255}},
        {"16-bit rgb", rgb16, {1, 3, 5, 255}},
    };
    for (const auto& c : cases) {
        // The case's name doubles as the label passed to the decoder, so an unexpected error names
        // the case as well.
        auto image = decode_png(png_encode(c.layout), c.what);
        ASSERT_TRUE(image) << c.what << ": " << image.error().to_string();
        EXPECT_EQ(image->width, c.layout.width) << c.what;
        EXPECT_EQ(image->pixels, c.rgba) << c.what;
    }
}

TEST(DecodePng, FailuresAreLabelledAndTheLimitHoldsBeforeDecoding) {
    // The signature is right, so the input is taken for a PNG and the failure comes from what
    // follows it. Each error starts with the label given by the caller.
    auto garbage = decode_png(bytes_of("\x89PNG\r\n\x1a\nxxxx"), "a.png");
    ASSERT_FALSE(garbage);
    ASSERT_TRUE(garbage.error().is<AssetError::Format>());
    EXPECT_TRUE(garbage.error().to_string().starts_with("invalid data: a.png: "))
        << garbage.error().to_string();
    EXPECT_TRUE(error_of(decode_png(ByteVec{}, "empty")).starts_with("invalid data: empty: "));

    // A header announcing 4097 x 4096 RGBA pixels is refused before any pixel buffer exists; exactly
    // 64 MiB passes the limit (and then fails on the missing data).
    const ByteVec small = png_rgba(1, 1, ByteVec{1, 2, 3, 4});
    // 4097 * 4096 * 4 is 67125248, which is 16384 above the limit. The file holds data for one
    // pixel, so getting this message also shows that the size is judged from the header.
    auto huge = decode_png(with_ihdr_size(small, 4097, 4096), "big.png");
    EXPECT_EQ(error_of(huge),
              "invalid data: big.png: image needs 67125248 bytes, more than the limit of 67108864");
    auto limit = decode_png(with_ihdr_size(small, 4096, 4096), "big.png");
    ASSERT_FALSE(limit);
    // The size equal to the limit must be allowed, so the error has to be about something else
    // than the limit.
    EXPECT_EQ(error_of(limit).find("limit"), std::string::npos) << error_of(limit);
    // Every colour type decodes to four bytes per pixel, and the limit counts those: a grey 8192 x 8192
    // header, one byte per pixel in the file, is refused, and so is a grey image one row over 64 MiB.
    PngLayout grey = png_layout(1, 1, PngColour::Grey, 8, {0});
    EXPECT_EQ(error_of(decode_png(with_ihdr_size(png_encode(grey), 8192, 8192), "g")),
              "invalid data: g: image needs 268435456 bytes, more than the limit of 67108864");
    EXPECT_EQ(error_of(decode_png(with_ihdr_size(png_encode(grey), 4096, 4097), "g")),
              "invalid data: g: image needs 67125248 bytes, more than the limit of 67108864");
    // At one bit per pixel the file's own rows would be tiny, but the result needs four bytes per
    // pixel, and the limit applies to that.
    PngLayout indexed = png_layout(1, 1, PngColour::Indexed, 1, {0});
    indexed.palette = {{1, 2, 3}};
    EXPECT_EQ(error_of(decode_png(with_ihdr_size(png_encode(indexed), 4097, 4096), "i")),
              "invalid data: i: image needs 67125248 bytes, more than the limit of 67108864");
}

// Runs the decoder on shortened and altered copies of one small image. Either outcome is allowed
// for a copy, but a success has to be consistent.
TEST(DecodePng, TruncationAndByteFlipSweeps) {
    const ByteVec png = solid_png(5, 3, 1);
    const Image whole = decode_png(png, "t").value();
    // The decoder stops at the end of the image data, so a prefix that lacks only the closing chunks may
    // decode; it must then give the whole image.
    for_each_truncation(png, [&](std::span<const std::uint8_t> prefix) {
        auto r = decode_png(prefix, "t");
        if (r) {
            EXPECT_EQ(*r, whole) << prefix.size();
            // The closing chunk takes 12 bytes and the checksum of the image data before it 4. A
            // prefix that decodes may therefore lack 16 bytes at most; a shorter one would have
            // lost image data.
            EXPECT_GE(prefix.size(), png.size() - 16);
        }
    });
    for_each_byte_flip(png, [](std::span<const std::uint8_t> flipped) {
        auto r = decode_png(flipped, "f");
        if (r) {
            // A flipped byte may change the size in the header and still decode, so the buffer is
            // checked against the size the result itself reports, not against 5 x 3.
            EXPECT_EQ(r->pixels.size(), std::size_t{r->width} * r->height * 4);
        }
    });
}
