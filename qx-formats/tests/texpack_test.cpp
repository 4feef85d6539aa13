/*
 * Checks how a sprite sheet's JSON description becomes frames and how a frame's pixels are then
 * copied out of the sheet. Parsing takes each frame's index from its file name, so one bad name
 * fails the whole sheet, and JSON faults come back as invalid-data errors with a position. Cutting
 * works on a flat buffer of four-byte pixels plus a width and does not need a parsed sheet, so
 * those tests build frames by hand over a buffer whose pixels record their own coordinates.
 */
#include "qx/formats/texpack.hpp"

#include <gtest/gtest.h>

#include "qx/testkit/fixtures.hpp"

using qx::formats::cut;
using qx::formats::Error;
using qx::formats::frame_number;
using qx::formats::Rect;
using qx::formats::Sheet;
using qx::formats::SheetFrame;
using qx::formats::Size;
using qx::testkit::bytes_of;
using qx::testkit::ByteVec;

namespace {

// The second frame leaves out "rotated", which must then read as false, and keys such as "trimmed"
// and "app" are there to be skipped. The text ends with a newline after the last brace, which
// matters to the truncation sweep.
constexpr const char* TWO_FRAMES = R"({
  "frames": [
    {"filename": "sprites/0012.png", "frame": {"x": 1, "y": 2, "w": 3, "h": 4}, "rotated": true,
     "trimmed": true, "spriteSourceSize": {"x": 5, "y": 6, "w": 3, "h": 4}, "sourceSize": {"w": 10, "h": 11}},
    {"filename": "7", "frame": {"x": 0, "y": 0, "w": 1, "h": 1},
     "spriteSourceSize": {"x": 0, "y": 0, "w": 1, "h": 1}, "sourceSize": {"w": 1, "h": 1}}
  ],
  "meta": {"app": "ignored", "image": "sheet-0.dds", "size": {"w": 64, "h": 32}, "scale": "1"}
}
)";

// Gives "ok" on success, so a single string comparison covers both outcomes.
std::string parse_error(std::string_view json) {
    auto s = Sheet::parse(bytes_of(json));
    return s ? "ok" : s.error().to_string();
}

// Builds a one-frame sheet. The extra text is inserted behind the frame's last field, so it has to
// bring its own leading comma, as in `, "rotated": 1`.
std::string frame_json(std::string_view name, std::string_view extra = "") {
    std::string filename;
    for (char c : name) {
        // Backslashes and quotes are escaped to keep the JSON valid, so the parser sees the name
        // exactly as the caller gave it.
        if (c == '\\' || c == '"') filename += '\\';
        filename += c;
    }
    // Doubled braces are fmt's way of writing a literal brace; the two single pairs take the name
    // and the extra text.
    return fmt::format(R"({{"frames": [{{"filename": "{}", "frame": {{"x": 0, "y": 0, "w": 1, "h": 1}},
        "spriteSourceSize": {{"x": 0, "y": 0, "w": 1, "h": 1}}, "sourceSize": {{"w": 1, "h": 1}}{}}}],
        "meta": {{"image": "a.png", "size": {{"w": 1, "h": 1}}}}}})",
                       filename, extra);
}

// A sheet whose pixel (x, y) holds x, y, 7, 255.
ByteVec coordinate_sheet(std::uint32_t w, std::uint32_t h) {
    // Rows follow each other without padding, so in a 3-wide sheet pixel (2, 1) starts at byte (1
    // * 3 + 2) * 4 = 20. Coordinates are narrowed to a byte, so pixels can be told apart only
    // while neither side exceeds 256.
    ByteVec px;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            px.insert(px.end(), {std::uint8_t(x), std::uint8_t(y), 7, 255});
    return px;
}

}  // namespace

TEST(SheetParse, ReadsFramesAndMeta) {
    auto s = Sheet::parse(bytes_of(TWO_FRAMES));
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(s->image, "sheet-0.dds");
    EXPECT_EQ(s->size, (Size{64, 32}));
    ASSERT_EQ(s->frames.size(), 2u);
    // Leading zeros do not make the number octal: "0012" is frame 12.
    EXPECT_EQ(s->frames[0], (SheetFrame{12, Rect{1, 2, 3, 4}, Rect{5, 6, 3, 4}, Size{10, 11}, true}));
    EXPECT_EQ(s->frames[1].index, 7u);
    EXPECT_FALSE(s->frames[1].rotated);
}

TEST(SheetParse, FrameNumbersFromFileNames) {
    struct Case {
        const char* name;
        std::optional<std::size_t> number;
    };
    // The number is what stands between the last slash and the first dot after it:
    // "a/b/015.frame.png" gives 15, while "a/5.b/c" leaves "c" and fails. One leading plus is
    // accepted. A backslash does not separate folders, and the largest 64-bit value is the last
    // that fits.
    const Case cases[] = {
        {"sprites/0012.png", 12},
        {"7", 7},
        {"a/b/015.frame.png", 15},
        {"+3.png", 3},
        {"x.png", {}},
        {"", {}},
        {"a/.png", {}},
        {"-3.png", {}},
        {"++3.png", {}},
        {"3a.png", {}},
        {" 3.png", {}},
        {"a/5.b/c", {}},
        {"99999999999999999999.png", {}},
        {"18446744073709551615", 18446744073709551615u},
        {"dir\\4.png", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame_number(c.name), c.number) << c.name;
        if (!c.number) {
            // The {:?} format quotes and escapes the name, so the backslash in dir\4.png appears
            // doubled in the message.
            EXPECT_EQ(parse_error(frame_json(c.name)),
                      fmt::format("invalid data: texpack: frame name {:?}", std::string_view(c.name)));
        }
    }
    EXPECT_EQ(parse_error(frame_json("x.png")), "invalid data: texpack: frame name \"x.png\"");
    EXPECT_EQ(parse_error(frame_json("a/b/015.frame.png")), "ok");
}

TEST(SheetParse, JsonErrorsAreWrapped) {
    struct Case {
        std::string json;
        std::string starts;  // the reader's message; its position follows
    };
    // Sizes are 32-bit, so 4294967296, one more than the maximum, is refused like -1. A repeated
    // "frames" key is an error and does not replace the first.
    const Case cases[] = {
        {R"({"frames": [{"filename": "1", "frame": {"x": 0, "y": 0, "w": 1, "h": 1}, "sourceSize": {"w": 1, "h": 1}}],
             "meta": {"image": "a", "size": {"w": 1, "h": 1}}})",
         "invalid data: texpack: missing field `spriteSourceSize`"},
        {R"({"frames": [{}], "meta": {"image": "a", "size": {"w": 1, "h": 1}}})",
         "invalid data: texpack: missing field `filename`"},
        {R"({"frames": [{"filename": "1"}], "meta": {"image": "a", "size": {"w": 1, "h": 1}}})",
         "invalid data: texpack: missing field `frame`"},
        {R"({"frames": [], "meta": {}})", "invalid data: texpack: missing field `image`"},
        {R"({"frames": [], "meta": {"image": "a"}})", "invalid data: texpack: missing field `size`"},
        {R"({"frames": []})", "invalid data: texpack: missing field `meta`"},
        {R"({"frames": {}, "meta": {"image": "a", "size": {"w": 1, "h": 1}}})",
         "invalid data: texpack: invalid type: map"},
        {R"({"frames": [], "frames": [], "meta": {"image": "a", "size": {"w": 1, "h": 1}}})",
         "invalid data: texpack: duplicate field `frames`"},
        {R"({"frames": [], "meta": {"image": "a", "size": {"w": 4294967296, "h": 1}}})",
         "invalid data: texpack: invalid value"},
        {R"({"frames": [], "meta": {"image": "a", "size": {"w": -1, "h": 1}}})",
         "invalid data: texpack: invalid value"},
        {R"({"frames": [], "meta": {"image": "a", "size": {"w": 1, "h": 1}}} x)",
         "invalid data: texpack: trailing characters"},
        {R"({"frames": [], "meta": {"image": "a", "size": {"w": 1, "h": 1}})",
         "invalid data: texpack: EOF while parsing"},
        {frame_json("1", R"(, "rotated": 1)"),
         "invalid data: texpack: invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) {
        const auto text = parse_error(c.json);
        EXPECT_TRUE(text.starts_with(c.starts)) << text << "\n  expected to start with: " << c.starts;
        // Just the start of the message is compared exactly; the position must be present but its
        // numbers are left open.
        EXPECT_NE(text.find(" at line "), std::string::npos) << text;
    }
    // Only white space may follow the document.
    EXPECT_EQ(parse_error(std::string(TWO_FRAMES) + " \n\t "), "ok");
}

TEST(SheetParse, TruncationAndByteFlipSweeps) {
    const auto doc = bytes_of(TWO_FRAMES);
    qx::testkit::for_each_truncation(doc, [](std::span<const std::uint8_t> prefix) {
        // A prefix that ends inside the trailing white space is the whole document.
        auto s = Sheet::parse(prefix);
        // The prefix that lacks just the final newline is still a complete document, so success is
        // allowed as long as both frames are there.
        if (s) {
            EXPECT_EQ(s->frames.size(), 2u);
        }
    });
    qx::testkit::for_each_byte_flip(
        doc, [](std::span<const std::uint8_t> flipped) { (void)Sheet::parse(flipped); });
}

TEST(SheetCut, UprightAndRotatedFrames) {
    const auto sheet = coordinate_sheet(3, 2);
    SheetFrame upright{0, Rect{1, 0, 2, 2}, {}, {}, false};
    auto a = cut(sheet, 3, upright);
    ASSERT_TRUE(a);
    // Columns 1 and 2 are taken from row 0 and then from row 1, tightly packed without the sheet's
    // own row stride.
    EXPECT_EQ(*a, (ByteVec{1, 0, 7, 255, 2, 0, 7, 255, 1, 1, 7, 255, 2, 1, 7, 255}));

    // A rotated 2 x 3 frame at (0, 0) of a 3-wide sheet: the sheet's third column, top to bottom, becomes
    // the result's first row.
    const auto tall = coordinate_sheet(3, 2);
    // Width and height describe the upright result, so this 2 x 3 frame covers 3 x 2 pixels of the
    // sheet. Result pixel (c, r) comes from sheet pixel (x + h - 1 - r, y + c): (0, 0) reads (2,
    // 0), and (1, 2) reads (0, 1).
    SheetFrame rotated{0, Rect{0, 0, 2, 3}, {}, {}, true};
    auto b = cut(tall, 3, rotated);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->size(), 2u * 3 * 4);
    const ByteVec first_row{2, 0, 7, 255, 2, 1, 7, 255};
    EXPECT_EQ(ByteVec(b->begin(), b->begin() + 8), first_row);
    const ByteVec last_row{0, 0, 7, 255, 0, 1, 7, 255};
    EXPECT_EQ(ByteVec(b->end() - 8, b->end()), last_row);
}

TEST(SheetCut, PixelsBeyondTheBufferAreTransparent) {
    const auto sheet = coordinate_sheet(4, 4);
    // Pixel (3, 3) has index 3 * 4 + 3 = 15, the last of the 16. Its right neighbour has index 16,
    // which is already past the end.
    auto r = cut(sheet, 4, SheetFrame{0, Rect{3, 3, 2, 2}, {}, {}, false});
    ASSERT_TRUE(r);
    // (3,3) is inside; (4,3) wraps to the next row's start, which lies past the buffer; the lower row too.
    EXPECT_EQ(*r, (ByteVec{3, 3, 7, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A frame far beyond the sheet: all transparent, no arithmetic overflow.
    auto far = cut(sheet, 4, SheetFrame{0, Rect{0xFFFFFFFF, 0xFFFFFFFF, 2, 2}, {}, {}, true});
    ASSERT_TRUE(far);
    EXPECT_EQ(*far, ByteVec(16, 0));
}

TEST(SheetCut, FramesLargerThanTheSheetAreRefused) {
    const auto sheet = coordinate_sheet(4, 4);
    // The test is on the frame's size as it lies on the sheet, so the rotated 1 x 5 frame counts
    // as 5 wide. Its position plays no part, which is why the distant frame in the previous test
    // was accepted.
    for (SheetFrame f :
         {SheetFrame{0, Rect{0, 0, 5, 1}, {}, {}, false}, SheetFrame{0, Rect{0, 0, 1, 5}, {}, {}, true},
          SheetFrame{0, Rect{0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, {}, {}, false}}) {
        auto r = cut(sheet, 4, f);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<Error::Invalid>()) << r.error().to_string();
    }
    // Only the width is passed in, so the height in the message has to come from the buffer: 64
    // bytes / 4 per pixel / 4 per row = 4.
    EXPECT_EQ(cut(sheet, 4, SheetFrame{0, Rect{0, 0, 5, 1}, {}, {}, false}).error().to_string(),
              "invalid data: texpack: frame 5\u00d71 is larger than the 4\u00d74 sheet");
    // With a width of 0 no pixel can exist, so a 1 x 1 frame is refused, while a 0 x 0 frame still
    // gives an empty result.
    EXPECT_FALSE(cut(sheet, 0, SheetFrame{0, Rect{0, 0, 1, 1}, {}, {}, false}));
    EXPECT_EQ(cut(sheet, 0, SheetFrame{0, Rect{0, 0, 0, 0}, {}, {}, false}).value(), ByteVec{});
}
