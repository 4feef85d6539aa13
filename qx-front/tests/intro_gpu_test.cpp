/*
 * Runs the intro on a headless device and judges it by the pixels read back, the device's log and
 * the intro's own counters. The fixture clears a texture to a flat menu colour, lets the intro
 * draw over it, then copies the texture to a buffer and strips the row padding. Solid red and
 * green photographs make it possible to tell from one pixel which sheet and which side is showing.
 * The photograph tests need no device: they cover decoding, damaged data and loading from a data
 * folder. The last tests submit hand-made frames to reach a missing texture and a full vertex
 * buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "gpu_fixture.hpp"
#include "qx/front/intro.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/photo_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"

using namespace qx::front;
using qx::render::test::headless_device;
using qx::render::test::near;
using qx::render::test::Picture;
using Pixel = qx::render::test::Rgba;
namespace gpu = qx::render::gpu;
namespace tk = qx::testkit;

namespace {

// The menu beneath the intro, in the tests: one flat colour.
constexpr std::array<float, 4> MENU{40.0f / 255, 60.0f / 255, 90.0f / 255, 1.0f};
// Must stay the byte form of MENU, since untouched pixels are compared with it exactly.
constexpr Pixel MENU_BYTES{40, 60, 90, 255};

// Photograph 0 red, photograph 1 green: which sheet and which side shows is read off the hue.
const std::array<std::vector<std::uint8_t>, 2>& solid_photos() {
    // Encoded once, on the first call, and shared by the tests; a test that wants to damage a
    // photograph works on a copy.
    static const std::array<std::vector<std::uint8_t>, 2> photos{tk::jpeg_solid(72, 96, {200, 40, 40}),
                                                                 tk::jpeg_solid(72, 96, {40, 170, 60})};
    return photos;
}

std::optional<qx::render::text::Font> gpu_title_font() {
    const auto bytes = qx::render::text::builtin("Junicode-Bold");
    return qx::render::text::Font::parse({bytes->begin(), bytes->end()});
}

struct IntroGpu : ::testing::Test {
    void SetUp() override {
        device = headless_device();
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use the
        // device without checking it.
        ASSERT_TRUE(device);
    }

    Intro make(std::optional<qx::render::text::Font> font = std::nullopt) {
        // The callback captures the fixture, so an Intro must not outlive it; the tests keep
        // theirs as locals of the test body.
        auto made = Intro::new_(*device, gpu::Format::Rgba8Unorm, std::move(font), solid_photos(),
                                [this](std::string_view line) { log.emplace_back(line); });
        EXPECT_TRUE(made) << made.error().full();
        return std::move(*made);
    }

    // The menu colour, then `draw` over it, read back.
    template <class Draw>
    Picture over_menu(std::uint32_t w, std::uint32_t h, Draw&& draw) {
        auto target = device->create_texture({"shot", w, h});
        EXPECT_TRUE(target);
        auto encoder = device->create_encoder("menu");
        encoder.begin_render_pass("menu", target->view(), MENU);
        // The menu colour is submitted before `draw` runs, so whatever `draw` submits lands on top
        // of it.
        device->submit(encoder.finish());
        draw(target->view());
        // Rows in the readback buffer are rounded up to a multiple of 256 bytes: w = 400 needs
        // 1600 bytes and takes 1792, w = 320 needs 1280 and stays at 1280.
        const std::uint32_t padded = (w * 4 + 255) / 256 * 256;
        auto readback = device->create_buffer(
            {"readback", std::uint64_t{padded} * h, gpu::USAGE_MAP_READ | gpu::USAGE_COPY_DST});
        auto copy = device->create_encoder("readback");
        copy.copy_to_buffer(*target, 0, w, h, *readback, 0, padded);
        device->submit(copy.finish());
        auto bytes = device->read_buffer(*readback);
        EXPECT_TRUE(bytes);
        Picture out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
        // Copies only the w * 4 used bytes of a row, so the picture is tightly packed and the
        // padding is dropped.
        for (std::uint32_t row = 0; row < h; ++row)
            std::copy_n(bytes->data() + std::size_t{row} * padded, w * 4,
                        out.pixels.data() + std::size_t{row} * w * 4);
        return out;
    }
    Picture intro_at(Intro& intro, std::uint32_t w, std::uint32_t h, float t) {
        return over_menu(w, h, [&](const gpu::TextureView& view) {
            intro.draw(*device, view, static_cast<float>(w), static_cast<float>(h), t);
        });
    }

    std::optional<gpu::Device> device;
    std::vector<std::string> log;
};

// The pixel under a sheet's middle point, kept inside the picture.
std::pair<std::uint32_t, std::uint32_t> sheet_middle(std::size_t flight, float w, float h, float t) {
    const auto s = intro::sheet(intro::FLIGHTS[flight], w, h, t);
    // Points are stored row by row, so this is row 12, column 9.
    const intro::Point3 p = s->points[12 * intro::SHEET_COLUMNS + 9];
    // Repeats the perspective of the intro to find where the point lands. For 640 x 480, d is 896:
    // a point at z = 0 stays in place, one at z = 896 has k = 0.5 and moves halfway towards the
    // picture's centre. If the projection changes, this must follow, or the tests read the wrong
    // pixel.
    const float d = 1.4f * std::max(w, h), k = d / (d + p.z);
    const float x = w / 2 + k * (p.x - w / 2), y = h / 2 + k * (p.y - h / 2);
    // A point outside the picture fails the test here; the clamping then still keeps the returned
    // pixel readable.
    EXPECT_TRUE(x >= 0 && x < w && y >= 0 && y < h) << x << ", " << y;
    return {static_cast<std::uint32_t>(std::clamp(x, 0.0f, w - 1)),
            static_cast<std::uint32_t>(std::clamp(y, 0.0f, h - 1))};
}

}  // namespace

TEST(IntroPhotos, DecodeToRgbaAndRefuseDamagedOrOversizedData) {
    const auto& photos = tk::intro_photos();
    for (const auto& bytes : photos) {
        auto image = intro::decode(bytes);
        ASSERT_TRUE(image) << image.error().full();
        EXPECT_EQ(image->width, 720u);
        EXPECT_EQ(image->height, 960u);
        ASSERT_EQ(image->rgba.size(), 720u * 960u * 4u);
        // Starting at 3 in steps of 4 visits just the alpha bytes: JPEG carries no alpha, so
        // decoding has to fill in 255.
        for (std::size_t i = 3; i < image->rgba.size(); i += 4)
            ASSERT_EQ(image->rgba[i], 255);
    }
    const auto small = tk::jpeg_solid(16, 16, {10, 200, 30});
    const auto pixel = intro::decode(small);
    ASSERT_TRUE(pixel);
    // JPEG is lossy, so the colour is compared with a tolerance of 3.
    EXPECT_TRUE(
        near({pixel->rgba[0], pixel->rgba[1], pixel->rgba[2], pixel->rgba[3]}, {10, 200, 30, 255}, 3));

    // Every cut of a photograph fails with a message, none passes for an image.
    for (std::size_t n = 0; n < small.size(); ++n) {
        const auto cut = intro::decode(std::span(small).first(n));
        ASSERT_FALSE(cut) << n;
        ASSERT_FALSE(cut.error().full().empty());
    }
    // Flipped bytes may still decode (JPEG data is forgiving), but never crash or read astray.
    for (std::size_t n = 0; n < small.size(); ++n) {
        // A fresh copy per round, so exactly one byte differs from the good data.
        auto flipped = small;
        flipped[n] ^= 0x5A;
        if (auto image = intro::decode(flipped)) {
            // The flipped byte may have changed the stated size, so the pixel data is checked
            // against the image's own width and height, not against 16 x 16.
            ASSERT_EQ(image->rgba.size(), std::size_t{4} * image->width * image->height);
        }
    }
    // One pixel over the limit in width alone, with a small height, so the check has to look at
    // each side and not at the area.
    const auto wide = intro::decode(tk::jpeg_solid(4097, 8, {0, 0, 0}));
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error().full(), "image of 4097 x 8 pixels exceeds 4096 per side");
    EXPECT_FALSE(intro::decode(qx::testkit::bytes_of("not a photograph")));
}

TEST(IntroPhotos, LoadFromTheDataFolderOrSayWhichIsMissing) {
    tk::TempDir dir;
    tk::DataFolderBuilder game;
    tk::add_synthetic_game(game);
    game.write(dir / "game");
    // A folder without the synthetic game: it must still open as an installation, so that the
    // failure comes from loading the photographs.
    tk::DataFolderBuilder bare;
    bare.write(dir / "bare");

    auto inst = qx::assets::Installation::open_with_hd(dir / "game", qx::assets::HdSource::off());
    ASSERT_TRUE(inst);
    auto photos = intro::load_photos(*inst);
    ASSERT_TRUE(photos) << photos.error().full();
    EXPECT_EQ((*photos)[0], tk::intro_photos()[0]);
    EXPECT_EQ((*photos)[1], tk::intro_photos()[1]);
    // The testkit writes the files under its own list of names; the two lists have to agree for
    // the loader to find them.
    EXPECT_EQ(intro::PHOTOS[0], tk::INTRO_PHOTOS[0]);
    EXPECT_EQ(intro::PHOTOS[1], tk::INTRO_PHOTOS[1]);

    auto none = qx::assets::Installation::open_with_hd(dir / "bare", qx::assets::HdSource::off());
    ASSERT_TRUE(none);
    const auto missing = intro::load_photos(*none);
    ASSERT_FALSE(missing);
    // The chain runs from the outside in: first the photograph's index, then the cause beneath it.
    ASSERT_EQ(missing.error().chain().size(), 2u);
    EXPECT_EQ(missing.error().chain()[0], "Intro-Bild 0");
}

TEST_F(IntroGpu, APhotographThatDoesNotDecodeFailsTheIntroNamingIt) {
    for (std::size_t bad = 0; bad < 2; ++bad) {
        auto photos = solid_photos();
        // Only one of the two is spoiled per round, so the index in the message must follow the
        // bad photograph and cannot be a fixed 0.
        photos[bad] = qx::testkit::bytes_of("GIF89a");
        const auto made = Intro::new_(*device, gpu::Format::Rgba8Unorm, std::nullopt, photos);
        ASSERT_FALSE(made);
        ASSERT_EQ(made.error().chain().size(), 2u);
        EXPECT_EQ(made.error().chain()[0], fmt::format("Intro-Bild {}", bad));
    }
}

TEST_F(IntroGpu, DrawsOverTheMenuFromDarkToGone) {
    Intro intro = make();
    // Without a font the two photographs are the only groups, and before the first draw the vertex
    // buffer still has its starting size.
    EXPECT_EQ(intro.groups(), 2u);
    EXPECT_EQ(intro.capacity(), intro::INITIAL_CAPACITY);
    const std::uint32_t w = 320, h = 240;

    // At 0 s the backdrop covers the menu in black; at 7.8 s and later the menu shows unchanged.
    const Picture first = intro_at(intro, w, h, 0.0f);
    EXPECT_TRUE(near(first.at(w / 2, h / 2), {0, 0, 0, 255}));
    EXPECT_TRUE(near(first.at(5, 5), {0, 0, 0, 255}));
    // Both sheets have left by now, and the comparison is exact: even a faint rest of the backdrop
    // would fail it.
    for (const float t : {7.8f, 7.95f}) {
        const Picture last = intro_at(intro, w, h, t);
        for (const auto& [x, y] : {std::pair{5u, 5u}, {w / 2, h / 2}, {w - 3, h - 3}})
            EXPECT_EQ(last.at(x, y), MENU_BYTES) << t;
    }
    // Mid-way the backdrop is a dark warm brown, brighter towards the middle.
    const Picture dusk = intro_at(intro, w, h, 6.0f);
    const Pixel edge = dusk.at(1, 1), mid = dusk.at(w / 2, h / 2 - 10);
    EXPECT_GT(mid[0], edge[0]);
    EXPECT_GT(mid[0], mid[1]);
    EXPECT_GT(mid[1], mid[2]);
    // An empty log shows that no draw entry was skipped and no vertices were left out in these
    // frames.
    EXPECT_TRUE(log.empty());
}

TEST_F(IntroGpu, SheetsShowThePrintInFrontAndPaperBehind) {
    Intro intro = make();
    const std::uint32_t w = 640, h = 480;
    const auto [x0, y0] = sheet_middle(0, w, h, 2.6f);
    const Pixel front = intro_at(intro, w, h, 2.6f).at(x0, y0);
    // Photograph 0 is red; the print is yellowed but stays red.
    EXPECT_GT(front[0], front[1] + 60) << int{front[0]} << " " << int{front[1]};
    // The source red stands 160 above its green and blue (200 against 40); a margin of 60 leaves
    // room for yellowing and shade.
    EXPECT_GT(front[0], front[2] + 60);
    // Photograph 1 arrives with its back to the viewer: paper, brown, not the green print.
    const auto [x1, y1] = sheet_middle(1, w, h, 3.3f);
    const Pixel back = intro_at(intro, w, h, 3.3f).at(x1, y1);
    // Red above green above blue is the order of brown; the green print would have green on top.
    EXPECT_GT(back[0], back[1]);
    EXPECT_GT(back[1], back[2]);
    // Later it faces the viewer: green.
    const auto [x2, y2] = sheet_middle(1, w, h, 5.1f);
    const Pixel green = intro_at(intro, w, h, 5.1f).at(x2, y2);
    EXPECT_GT(green[1], green[0] + 40);
}

TEST_F(IntroGpu, TitlesAppearInTheirTimeAndAreRebuiltOnlyForANewHeight) {
    Intro intro = make(gpu_title_font());
    // Without a font there is no title at all; everything else is the same.
    Intro plain = make();
    const std::uint32_t w = 640, h = 480;
    // Pixels of the title lines' band that differ from the intro without a title, and their brightest red.
    const auto title_pixels = [&](float t) {
        // Both intros draw the same moment at the same size, so a pixel that differs can only come
        // from the title.
        const Picture with = intro_at(intro, w, h, t), without = intro_at(plain, w, h, t);
        std::pair<int, int> seen{0, 0};
        // At h = 480 the band covers roughly rows 398 to 455.
        for (std::uint32_t y = static_cast<std::uint32_t>(0.83f * h);
             y < static_cast<std::uint32_t>(0.95f * h); ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                if (with.at(x, y) != without.at(x, y)) {
                    ++seen.first;
                    seen.second = std::max(seen.second, int{with.at(x, y)[0]});
                }
        return seen;
    };
    EXPECT_EQ(title_pixels(0.9f).first, 0);
    const auto [pixels, red] = title_pixels(3.0f);
    EXPECT_GT(pixels, 1000);
    EXPECT_GT(red, 200);
    EXPECT_EQ(title_pixels(7.8f).first, 0);
    // The key is the target height the title images were made for. Their two groups join the two
    // photographs, which makes 4; an intro without a font never gets a key.
    ASSERT_EQ(intro.titles_key(), 480u);
    ASSERT_EQ(intro.groups(), 4u);
    EXPECT_EQ(plain.groups(), 2u);
    EXPECT_FALSE(plain.titles_key());
    // A copy, because the redraws below may replace what title_sizes() refers to.
    const std::vector<std::pair<float, float>> sizes(intro.title_sizes().begin(), intro.title_sizes().end());
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_GT(sizes[0].first, sizes[1].first);

    // A new width keeps the images; a new height rebuilds them at the new letter size.
    intro_at(intro, 800, h, 3.0f);
    EXPECT_EQ(intro.titles_key(), 480u);
    EXPECT_EQ(std::vector(intro.title_sizes().begin(), intro.title_sizes().end()), sizes);
    intro_at(intro, 800, 600, 3.0f);
    EXPECT_EQ(intro.titles_key(), 600u);
    EXPECT_EQ(intro.groups(), 4u);
    EXPECT_GT(intro.title_sizes()[0].second, sizes[0].second);
}

TEST_F(IntroGpu, OneUploadAndOnePassPerFrameWithADrawPerEntry) {
    Intro intro = make(gpu_title_font());
    // Switched on only after the intro is made, so what was written while making it does not
    // appear in the log.
    device->set_logging(true);
    const std::uint32_t w = 400, h = 300;
    intro_at(intro, w, h, 3.3f);
    // Has to come after the first draw: the title sizes exist only once that draw has built the
    // images, and the frame depends on them.
    const intro::Frame expected = intro::frame(400, 300, 3.3f, intro.title_sizes());
    std::vector<gpu::LogEntry> want;
    // The title images, built in this first frame.
    for (std::size_t k = 0; k < 2; ++k) {
        const auto size = intro.title_sizes()[k];
        want.push_back({gpu::LogEntry::Kind::Write, "intro image",
                        static_cast<std::uint64_t>(size.first * size.second * 4)});
    }
    // 40 bytes per vertex are ten floats of four bytes.
    want.push_back(
        {gpu::LogEntry::Kind::Write, "intro vertices", std::uint64_t{expected.vertex_count()} * 40});
    for (const intro::Draw& d : expected.draws)
        want.push_back({gpu::LogEntry::Kind::Draw, "intro", 0, d.count, 1});
    // The whole log is compared in order: title images first, then a single vertex upload, then
    // the draws as the frame lists them.
    const auto& got = device->log();
    // The menu's pass and the readback write nothing; everything logged comes from the intro.
    EXPECT_EQ(std::vector(got.begin(), got.end()), want);
    // At 3.3 s both photographs fly, which gives two shadows and two sheets; the other three
    // entries are the rest of the frame.
    EXPECT_EQ(expected.draws.size(), 7u);
}

TEST_F(IntroGpu, ADrawEntryWithoutItsTextureIsSkippedAndReportedOnce) {
    Intro intro = make();
    intro::Frame frame;
    const intro::Rgba white{1, 1, 1, 1};
    intro::quad(frame.vertices, {intro::Point{-1, 1}, {0, 1}, {-1, -1}, {0, -1}},
                {white, white, white, white});
    intro::quad(frame.vertices, {intro::Point{0, 1}, {1, 1}, {0, -1}, {1, -1}}, {white, white, white, white});
    // An entry is group, first vertex, count. Group 9 does not exist among the two, so the left
    // half must keep the menu colour, while the right half, using group 0, turns white. One bad
    // entry must not stop those after it.
    frame.draws = {{9, 0, 6}, {0, 6, 6}};
    for (int round = 0; round < 2; ++round) {
        const Picture p =
            over_menu(8, 8, [&](const gpu::TextureView& view) { intro.submit(*device, view, frame); });
        EXPECT_EQ(p.at(1, 4), MENU_BYTES);
        EXPECT_EQ(p.at(6, 4), (Pixel{255, 255, 255, 255}));
    }
    // The counter rises in both rounds, but the message is logged only in the first.
    EXPECT_EQ(intro.skipped(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"Intro: draw entry with texture 9 of 2 skipped"}));
}

TEST_F(IntroGpu, TheVertexBufferGrowsInPowersOfTwoUpToItsBoundAndNoFurther) {
    Intro intro = make();
    const auto frame_of = [](std::uint64_t bytes) {
        intro::Frame f;
        // All-zero vertices give triangles without area; only the counters and the capacity matter
        // in this test.
        f.vertices.assign(bytes / 4, 0.0f);
        const std::uint32_t n = f.vertex_count() / 3 * 3;
        // One entry at the very start and one at the very end, rounded down to whole triangles: 5
        // MiB is 131072 vertices, so n = 131070. When the buffer is too small, the first still
        // fits and the last does not.
        f.draws = {{0, 0, 6}, {0, n - 6, 6}};
        return f;
    };
    const auto submit = [&](const intro::Frame& f) {
        over_menu(4, 4, [&](const gpu::TextureView& view) { intro.submit(*device, view, f); });
    };
    submit(frame_of(5u << 20));
    // 5 MiB does not fit into 4, so the next power of two is 8 MiB.
    EXPECT_EQ(intro.capacity(), 8u << 20);
    EXPECT_EQ(intro.skipped(), 0u);
    // Beyond the bound the buffer stops at it; what does not fit is not drawn, and said once.
    submit(frame_of(20u << 20));
    EXPECT_EQ(intro.capacity(), intro::MAX_CAPACITY);
    submit(frame_of(20u << 20));
    EXPECT_EQ(intro.capacity(), intro::MAX_CAPACITY);
    // One entry, the one at the end, is skipped in each of the two oversized frames; the message
    // still appears once.
    EXPECT_EQ(intro.skipped(), 2u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              fmt::format("Intro: {} vertices exceed the vertex buffer of {} bytes; the rest is not drawn",
                          (20u << 20) / 40, intro::MAX_CAPACITY));
    // It never shrinks.
    submit(frame_of(1u << 20));
    // 1 MiB would fit a far smaller buffer, yet the large one is kept.
    EXPECT_EQ(intro.capacity(), intro::MAX_CAPACITY);
}
