/*
 * Tests the parts that turn pixels into picture files: the software cursor blend, the PNG encoder
 * and file writer, GPU shots taken without a window, the wizard's delayed screenshot, and the
 * choice and loading of cursor images. The file-producing tests write into a temporary folder and
 * mostly decode the result again with read_png, so encoder and reader have to agree on bytes and
 * not just on success. The shot tests share a fixture that opens the GPU anew for each test. The
 * screenshot tests drive the shot by hand, frame by frame, through a fake context that holds back
 * the callback until the test runs it.
 */
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "png_probe.hpp"
#include "qx/game/cursor.hpp"
#include "qx/game/headless.hpp"
#include "qx/game/setup_shot.hpp"
#include "qx/testkit/cursor_writer.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::game {
namespace {

using test::read_png;

// ---- cursor::blit ----

struct BlitCase {
    const char* name;
    // The pointer in buffer pixels, before rounding; fractions, negative values and values far
    // beyond the buffer are all legal input.
    float x, y;
    // Buffer pixels (index into the 4 × 3 buffer) expected to carry the cursor's colour.
    std::vector<std::size_t> covered;
};

TEST(CursorBlit, PlacesTheHotSpotAtTheRoundedPointerAndClipsAtEveryEdge) {
    // A 2 × 2 opaque cursor with its hot spot at its bottom right pixel.
    const cursor::Image image{std::vector<std::uint8_t>(16, 0), 2, 2, 1, 1};
    // The image starts fully transparent, so without the alpha set below the blit would leave the
    // buffer unchanged and the cases would prove nothing.
    auto opaque = image;
    for (std::size_t i = 0; i < 4; ++i) {
        opaque.rgba[i * 4] = 200;
        opaque.rgba[i * 4 + 3] = 255;
    }
    // The image's top left is the rounded pointer minus the hot spot. For 2.4, 2.4 that is (2, 2)
    // − (1, 1) = (1, 1), so the four pixels are 1 × 4 + 1 = 5, then 6, 9 and 10. At the right
    // edge, (4, 2) gives (3, 1): column 3 is still inside and column 4 is cut, which leaves 7 and
    // 11. A pixel that wrapped into the next row instead of being clipped would show up as an
    // unexpected hit.
    const std::vector<BlitCase> cases{
        {"inside, 2.4 rounds down", 2.4f, 2.4f, {5, 6, 9, 10}},
        {"inside, 1.5 rounds up", 1.5f, 1.5f, {5, 6, 9, 10}},
        {"left edge", 0, 1, {0, 4}},
        {"top edge", 1, 0, {0, 1}},
        {"right edge", 4, 2, {7, 11}},
        {"bottom edge", 2, 3, {9, 10}},
        {"far outside", -100, 1e20f, {}},
    };
    for (const BlitCase& c : cases) {
        // A fresh buffer for each case, filled with 10 in the alpha bytes too, so that an opaque
        // cursor writing its own 255 there would be noticed.
        std::vector<std::uint8_t> buffer(4 * 3 * 4, 10);
        cursor::blit(opaque, buffer, 4, c.x, c.y);
        for (std::size_t p = 0; p < 12; ++p) {
            const bool hit = std::ranges::find(c.covered, p) != c.covered.end();
            EXPECT_EQ(buffer[p * 4], hit ? 200 : 10) << c.name << " pixel " << p;
            EXPECT_EQ(buffer[p * 4 + 3], 10) << c.name << ": the buffer's alpha stays";
        }
    }
}

// With alpha 128, red is (255 × 128 + 0 × 127) / 255 = 128, green is (0 × 128 + 255 × 127) / 255 =
// 127, and blue stays 100 because both sides are equal. The fourth byte, 77, is the buffer's alpha
// and takes no part.
TEST(CursorBlit, BlendsByTheCursorAlpha) {
    // (cursor × a + buffer × (255 − a)) / 255, truncated, per colour channel.
    const cursor::Image image{{255, 0, 100, 128}, 1, 1, 0, 0};
    std::vector<std::uint8_t> buffer{0, 255, 100, 77};
    cursor::blit(image, buffer, 1, 0, 0);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{128, 127, 100, 77}));
    // Alpha 0 reduces the formula to buffer × 255 / 255, so the result of the first blit must
    // survive exactly, with no rounding loss.
    const cursor::Image clear{{255, 255, 255, 0}, 1, 1, 0, 0};
    cursor::blit(clear, buffer, 1, 0, 0);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{128, 127, 100, 77}));
}

TEST(CursorBlit, ShortImageDataDrawsNoFurtherThanItGoes) {
    const cursor::Image image{{1, 2, 3, 255}, 2, 2, 0, 0};  // claims 4 pixels, holds 1
    // The buffer has room for all four claimed pixels, so what stops the drawing after the first
    // one is the length of the image data and not clipping.
    std::vector<std::uint8_t> buffer(2 * 2 * 4, 0);
    cursor::blit(image, buffer, 2, 0, 0);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[4], 0);
}

// ---- PNG ----

TEST(Png, EncodesRgbaEightBitWithoutInterlaceInBufferedPieces) {
    testkit::TempDir dir;
    std::vector<std::uint8_t> pixels(300 * 200 * 4);
    // Noise, so that the file outgrows one buffer.
    std::uint32_t seed = 2463534242u;
    // A xorshift generator with a fixed seed: the noise hardly compresses, yet it is the same on
    // each run. The alpha bytes are noise as well, so the comparison at the end also catches
    // colours altered by their alpha.
    for (std::uint8_t& b : pixels) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = static_cast<std::uint8_t>(seed);
    }
    std::vector<std::size_t> pieces;
    std::vector<std::uint8_t> bytes;
    // The sink notes the size of each piece and joins the pieces in call order; the empty error
    // code it returns means success and lets the encoder go on.
    const auto encoded = png::encode(pixels, 300, 200, [&](std::span<const std::uint8_t> b) {
        pieces.push_back(b.size());
        bytes.insert(bytes.end(), b.begin(), b.end());
        return std::error_code{};
    });
    ASSERT_TRUE(encoded) << encoded.error().to_string();
    // Without a second piece the loop below would have nothing to check.
    ASSERT_GT(pieces.size(), 1u);
    // The last piece is exempt, since it carries whatever is left over. Writing the bound as i + 1
    // < size avoids the unsigned wrap that size − 1 would have on an empty list.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        EXPECT_GE(pieces[i], 8192u);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // read_png opens the file.
    std::ofstream(dir.path() / "a.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto back = read_png(dir.path() / "a.png");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    EXPECT_EQ(back->bit_depth, 8);
    EXPECT_EQ(back->interlace, SPNG_INTERLACE_NONE);
    EXPECT_EQ(back->rgba, pixels);
}

TEST(Png, AFailureOfTheLastWriteIsReported) {
    const std::vector<std::uint8_t> pixels(8 * 8 * 4, 9);  // small: the whole file goes in the last flush
    std::size_t calls = 0;
    const auto encoded = png::encode(pixels, 8, 8, [&](std::span<const std::uint8_t>) {
        ++calls;
        return std::make_error_code(std::errc::no_space_on_device);
    });
    ASSERT_FALSE(encoded);
    // One call means that the encoder neither retries nor writes on after the sink has reported an
    // error.
    EXPECT_EQ(calls, 1u);
    EXPECT_NE(encoded.error().to_string().find("No space"), std::string::npos) << encoded.error().to_string();
}

TEST(Png, WriteFileErrors) {
    testkit::TempDir dir;
    const std::vector<std::uint8_t> pixels(4 * 4 * 4, 1);
    // A missing folder: the OS error under the path, and no file.
    const auto missing = dir.path() / "no" / "a.png";
    const auto r = png::write_file(missing, pixels, 4, 4);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), missing.string() + ": No such file or directory")
        << r.error().to_string();
    // The parent folder is checked rather than the file: the writer must not create missing
    // folders on its own.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
    // Without path context (the wizard's save).
    const auto bare = png::write_file(missing, pixels, 4, 4, false);
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().to_string().find(missing.string()), std::string::npos);
    // A device that takes no bytes fails and is left in place.
    if (std::filesystem::exists("/dev/full")) {
        // Linux lets this device be opened, but writes to it fail for lack of space, so the error
        // comes after the open. Cleaning up after a failed write must not delete a path that isn't
        // a regular file.
        const auto full = png::write_file("/dev/full", pixels, 4, 4);
        EXPECT_FALSE(full);
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }
    // Wrong pixel count.
    EXPECT_FALSE(png::write_file(dir.path() / "b.png", pixels, 5, 4));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "b.png"));
}

TEST(Png, FileIsCreatedReadableAndWritableForAllBeforeTheUmask) {
    testkit::TempDir dir;
    // The umask belongs to the whole process. It is cleared so that the mode asked for by the
    // writer arrives unmasked, and put back before the first assertion, because a failing ASSERT
    // leaves the function at once.
    const mode_t old = ::umask(0);
    const auto r = png::write_file(dir.path() / "m.png", std::vector<std::uint8_t>(4, 0), 1, 1);
    ::umask(old);
    ASSERT_TRUE(r);
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / "m.png").c_str(), &info), 0);
    // The mask drops the file type bits and keeps the nine permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0666u);
}

// ---- offscreen shots ----

class Shots : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can dereference gpu
    // without checking it.
    void SetUp() override {
        auto made = Gpu::headless();
        ASSERT_TRUE(made) << made.error().to_string();
        gpu.emplace(std::move(*made));
    }
    // Takes a shot with both pointer arguments null, so nothing but the background and the
    // optional cursor can appear. The result is handed back unchecked, since some tests expect a
    // failure.
    Result<void> clear_shot(std::uint32_t w, std::uint32_t h, const std::filesystem::path& path,
                            std::optional<headless::CursorAt> cursor = std::nullopt) {
        const render::ViewParams view{{0, 0}, {static_cast<float>(w), static_cast<float>(h)}, 1, 0};
        return headless::shot(*gpu, nullptr, view, nullptr, w, h, cursor, path, 1);
    }
    std::optional<Gpu> gpu;
    testkit::TempDir dir;
};

// A row takes width × 4 bytes, rounded up to a multiple of 256: 64 pixels fill 256 exactly, 65
// need 260 and so get 512, and 1600 need 6400, which is already 25 × 256.
TEST_F(Shots, PaddedRows) {
    EXPECT_EQ(headless::padded_row(1), 256u);
    EXPECT_EQ(headless::padded_row(64), 256u);
    EXPECT_EQ(headless::padded_row(65), 512u);
    EXPECT_EQ(headless::padded_row(1600), 6400u);
}

TEST_F(Shots, NothingDrawnGivesTheClearColourAtEveryWidth) {
    // Width 1 reads back through padded rows, width 64 through tight ones, 100 through a partial pad.
    for (const std::uint32_t w : {1u, 64u, 100u}) {
        const auto path = dir.path() / fmt::format("c{}.png", w);
        const auto r = clear_shot(w, 3, path);
        ASSERT_TRUE(r) << r.error().to_string();
        const auto p = read_png(path);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->width, w);
        ASSERT_EQ(p->height, 3u);
        // ASSERT stops at the first wrong pixel; padding bytes that leaked into the picture would
        // otherwise report nearly the whole image.
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(p->at(x, y), (std::array<std::uint8_t, 4>{5, 5, 8, 255}));
    }
}

TEST_F(Shots, RowsArePackedTopDownAndTheCursorIsDrawn) {
    // A one-pixel cursor at (1, 0) lands in the top row of the file.
    const cursor::Image image{{255, 0, 0, 255}, 1, 1, 0, 0};
    const auto path = dir.path() / "cur.png";
    const auto r = clear_shot(3, 2, path, headless::CursorAt{&image, 1, 0});
    ASSERT_TRUE(r) << r.error().to_string();
    const auto p = read_png(path);
    ASSERT_TRUE(p);
    // The three pixels tell the possible mistakes apart: red at (1, 1) would mean that the rows
    // are upside down, red at (0, 0) that the cursor is shifted sideways.
    EXPECT_EQ(p->at(1, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(p->at(1, 1), (std::array<std::uint8_t, 4>{5, 5, 8, 255}));
    EXPECT_EQ(p->at(0, 0), (std::array<std::uint8_t, 4>{5, 5, 8, 255}));
}

TEST_F(Shots, FailuresLeaveNoFile) {
    const auto missing = dir.path() / "none" / "a.png";
    const auto r = clear_shot(8, 8, missing);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find(missing.string()), std::string::npos);
    // Both bad sizes use the same path, so the single check at the end covers them together.
    EXPECT_FALSE(clear_shot(0, 8, dir.path() / "z.png"));
    EXPECT_FALSE(clear_shot(8, 100000, dir.path() / "z.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "z.png"));
}

// ---- the wizard's screenshot ----

class FakeWizard final : public setup_shot::Context {
  public:
    void request_repaint() override { ++repaints; }
    void close() override { ++closes; }
    // Stores the callback without running it, which leaves the test to decide when, and whether,
    // the picture arrives. The frame number is noted alongside to show when the request was made.
    void request_screenshot(std::function<void(const setup_shot::ColorImage&, Context&)> done) override {
        requests.push_back(std::move(done));
        request_frames.push_back(frame);
    }
    // Set by the test's own loop, not by the shot; the test that doesn't look at request_frames
    // leaves it at 0.
    std::uint32_t frame = 0;
    std::uint32_t repaints = 0;
    std::uint32_t closes = 0;
    std::vector<std::function<void(const setup_shot::ColorImage&, Context&)>> requests;
    std::vector<std::uint32_t> request_frames;
};

TEST(SetupShot, RequestsOnTheTenthFrameOnceAndClosesAfterTheSave) {
    testkit::TempDir dir;
    for (const bool fail : {false, true}) {
        const auto path = fail ? dir.path() / "missing" / "w.png" : dir.path() / "w.png";
        setup_shot::Shot shot{.path = path.string()};
        FakeWizard wizard;
        // Runs four frames past the request, so that a second request or a close before the
        // picture is saved would be counted.
        for (wizard.frame = 1; wizard.frame <= 14; ++wizard.frame)
            shot.tick(wizard);
        ASSERT_EQ(wizard.requests.size(), 1u);
        EXPECT_EQ(wizard.request_frames, std::vector<std::uint32_t>{10});
        EXPECT_EQ(wizard.repaints, 14u) << "frames keep coming without input";
        EXPECT_EQ(wizard.closes, 0u);

        const setup_shot::ColorImage image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
        std::vector<std::string> errors;
        std::atomic<bool>& done = *shot.done;
        // Called directly instead of through the stored callback, so that the error lines can be
        // collected.
        setup_shot::save(image, shot.path, done, wizard, [&](std::string_view l) { errors.emplace_back(l); });
        // The flag is set after a failed save too; otherwise the wizard would wait forever for a
        // picture that never comes.
        EXPECT_TRUE(done.load());
        // The extra repaint brings the next frame, and it is that frame's tick that sees the flag
        // and closes the window.
        EXPECT_EQ(wizard.repaints, 15u);
        if (fail) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_TRUE(errors[0].starts_with("screenshot failed: ")) << errors[0];
            EXPECT_TRUE(errors[0].ends_with("No such file or directory\n")) << errors[0];
        } else {
            EXPECT_TRUE(errors.empty());
            const auto p = read_png(path);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->rgba, image.rgba);
        }
        shot.tick(wizard);
        EXPECT_EQ(wizard.closes, 1u);
        EXPECT_EQ(wizard.requests.size(), 1u) << "a second request is never sent";
    }
}

TEST(SetupShot, TheRequestCallbackSavesAndMarksDone) {
    testkit::TempDir dir;
    setup_shot::Shot shot{.path = (dir.path() / "cb.png").string()};
    FakeWizard wizard;
    for (int i = 0; i < 10; ++i)
        shot.tick(wizard);
    ASSERT_EQ(wizard.requests.size(), 1u);
    // Runs the stored callback as the window would, covering the path from the request to the save
    // that the test above bypasses.
    wizard.requests[0](setup_shot::ColorImage{1, 1, {9, 9, 9, 255}}, wizard);
    EXPECT_TRUE(shot.done->load());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "cb.png"));
    shot.tick(wizard);
    EXPECT_EQ(wizard.closes, 1u);
}

// ---- cursor::load and cursor::shape ----

// A w x h cursor image of one opaque colour.
testkit::ByteVec solid_dib(std::uint32_t w, std::uint32_t h, std::uint8_t red) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t i = 0; i < w * h; ++i)
        rgba.insert(rgba.end(), {red, 0, 0, 255});
    return testkit::dib_32bit(w, h, rgba);
}

TEST(Cursors, HdFilesFirstThenTheLibraryAndBadFilesLeaveTheirShapeOut) {
    testkit::PeBuilder pe;
    testkit::add_cursor(pe, 101, 1, 0, 0, solid_dib(4, 4, 10));  // Normal
    testkit::add_cursor(pe, 102, 2, 1, 1, solid_dib(4, 4, 20));  // Move
    testkit::add_cursor(pe, 124, 3, 2, 2, solid_dib(4, 4, 30));  // Geologist
    const testkit::ByteVec library = pe.bytes();
    std::map<cursor::Shape, std::vector<std::uint8_t>> hd;
    // Size and hot spot differ from the library's 4 × 4 image, so a width of 8 and a hot spot of 5
    // show which source was used.
    hd[cursor::Shape::Normal] = testkit::cur_file({5, 6, solid_dib(8, 8, 99)});
    hd[cursor::Shape::Move] = std::vector<std::uint8_t>{1, 2, 3};       // damaged: the library's
    hd[cursor::Shape::Attack] = std::vector<std::uint8_t>{0, 0, 2, 0};  // damaged, and no resource either
    const auto loaded = cursor::load(std::span<const std::uint8_t>(library), hd);
    ASSERT_TRUE(loaded.contains(cursor::Shape::Normal));
    EXPECT_EQ(loaded.at(cursor::Shape::Normal).width, 8u);
    EXPECT_EQ(loaded.at(cursor::Shape::Normal).hot_x, 5);
    ASSERT_TRUE(loaded.contains(cursor::Shape::Move));
    // The red value identifies the source: 20 is the colour of the library's Move cursor, taken
    // because the HD file could not be read.
    EXPECT_EQ(loaded.at(cursor::Shape::Move).rgba.at(0), 20);
    EXPECT_TRUE(loaded.contains(cursor::Shape::Geologist));
    EXPECT_FALSE(loaded.contains(cursor::Shape::Attack));
    EXPECT_FALSE(loaded.contains(cursor::Shape::Walk));
    EXPECT_TRUE(cursor::load(std::nullopt, {}).empty()) << "no library, no HD files: no cursors";
    // Every prefix of the library gives a subset, never a crash.
    for (std::size_t n = 0; n < library.size(); n += 7)
        EXPECT_LE(cursor::load(std::span<const std::uint8_t>(library.data(), n), {}).size(), 3u);
}

TEST(Cursors, ShapeByTheSituationAndTheMarkedUnits) {
    render::scene::MapScene scene;
    scene.world = testkit::sim_world(16, 2);
    auto rules = std::make_shared<testkit::SimRules>();
    // These numbers are positions in names.veskers below, and SOLDIER also indexes the rules'
    // soldier flags; the three have to be changed together.
    constexpr std::uint8_t SOLDIER = 1, THIEF = 2, GEOLOGIST = 3;
    rules->soldier[SOLDIER] = true;
    scene.world.rules = rules;
    scene.names.veskers = {"VESKER_NO_VESKER", "VESKER_SWORDSMAN", "VESKER_THIEF", "VESKER_GEOLOGIST"};
    // Cells 0 to 3 of the top row belong to player 1 and cell 5 to player 0, who is the one asking
    // for the shape below.
    for (std::uint16_t x = 0; x < 4; ++x)
        scene.world.territory[scene.world.grid.index(x, 0)] = 1;
    scene.world.territory[scene.world.grid.index(5, 0)] = 0;
    const auto add = [&](std::uint8_t kind, std::uint8_t player = 0) {
        return scene.world.add_vesker(kind, player, 8, 8);
    };
    const std::uint32_t thief = add(THIEF), thief2 = add(THIEF), geologist = add(GEOLOGIST),
                        soldier = add(SOLDIER), theirs = add(THIEF, 1);
    using S = cursor::Shape;
    struct ShapeCase {
        const char* name;
        std::vector<std::uint32_t> marked;
        cursor::Pointer pointer;
        S shape;
    };
    // Several rows set two conditions at once to fix which one wins: dragging beats the interface,
    // the interface beats placing, placing beats the work area, and the walk key beats the
    // geologist's own shape. A mixed selection falls back to Walk. The last row's x of 99 lies
    // outside the map, so the territory must not be looked up there.
    const std::vector<ShapeCase> table{
        {"nothing marked", {}, {}, S::Normal},
        {"dragging first", {thief}, {.dragging = true, .over_interface = true}, S::Move},
        {"over the interface", {thief}, {.over_interface = true, .placing = true}, S::Normal},
        {"placing", {thief}, {.placing = true, .work_area = true}, S::Build},
        {"work area", {}, {.work_area = true}, S::WorkArea},
        {"two thieves", {thief, thief2}, {}, S::Steal},
        {"a thief and a geologist", {thief, geologist}, {}, S::Walk},
        {"a thief and a soldier", {thief, soldier}, {}, S::Walk},
        {"another player's unit is not counted", {theirs}, {}, S::Normal},
        {"the walk key", {geologist}, {.walk_key = true}, S::Walk},
        {"a geologist", {geologist}, {}, S::Geologist},
        {"soldiers over an enemy's land", {soldier}, {.cell = sim::Pos{1, 0}}, S::Attack},
        {"soldiers over their own land", {soldier}, {.cell = sim::Pos{5, 0}}, S::Walk},
        {"soldiers over nobody's land", {soldier}, {.cell = sim::Pos{9, 9}}, S::Walk},
        {"soldiers off the map", {soldier}, {.cell = sim::Pos{99, 0}}, S::Walk},
    };
    for (const ShapeCase& c : table) {
        // Replaces the whole selection, as the rows share one scene and must not inherit marks
        // from the row before.
        scene.selected = c.marked;
        // Names are compared instead of enum values so that a failure prints readable text.
        EXPECT_EQ(cursor::name(cursor::shape(scene, 0, c.pointer)), cursor::name(c.shape)) << c.name;
    }
}

}  // namespace
}  // namespace qx::game
