/*
 * Runs the application in a window on SDL's offscreen driver and checks its size, settings, input,
 * sleeping and drawn pixels. The first step of the loop opens the window, so a test steps once
 * before it touches `sdl->window()`. Most input is pushed into SDL's queue and reaches the App at
 * the next step, which also moves the fixture's clock. Window sizes are saved before the App is
 * made, because it reads them from the settings. The last two tests compare pixels read back from
 * the window with a reference picture.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "app_fixture.hpp"
#include "gpu_fixture.hpp"
#include "qx/game/platform/window.hpp"

// Mesa's software rasterizer keeps a few small blocks of a window context (SDL's offscreen driver) in a
// cycle of its own after the context is gone; nothing of ours is reachable from them. The driver is kept
// loaded (`pin_gl_driver`) so that the leak report can name it.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its plain C name and drops leaks whose call stack passes
    // through a matching module. The match needs the module still loaded when the report is made.
    return "leak:_dri.so\n";
}

namespace {

// Takes one more reference on every loaded GL driver, never given back.
void pin_gl_driver() {
    // The callback returns 0 to go on to the next loaded object; any other value would end the
    // walk.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            // RTLD_NOLOAD gives a handle only for a library that is already loaded, so this raises
            // the reference count and never brings in a new driver.
            if (name.ends_with("_dri.so")) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
            return 0;
        },
        nullptr);
}

}  // namespace

// The real window layer on SDL's offscreen driver, stepped without sleeping.
namespace qx::game::test {
namespace {

using render::test::Rgba;
using std::chrono::milliseconds;

// Owns the SDL loop of each test. The App is a local of the test body, so it is gone before
// TearDown closes the loop.
class WindowLayer : public AppSuite {
  protected:
    void SetUp() override {
        // SDL reads this variable when its video part starts, so it must be set before the loop is
        // opened.
        video.emplace("SDL_VIDEODRIVER", "offscreen");
        auto opened = platform::SdlLoop::open();
        ASSERT_TRUE(opened) << opened.error().to_string();
        sdl = std::move(*opened);
    }
    void TearDown() override { sdl.reset(); }

    // Steps the loop `n` times, the clock 1/60 s further before each.
    void step(App& app, int n = 1) {
        for (int i = 0; i < n; ++i) {
            time.advance(std::chrono::nanoseconds(16'666'667));
            sdl->step(app, false);
        }
        // The driver is loaded only when a window gets its GL context, so the pin comes after the
        // steps, while the window is still open.
        pin_gl_driver();
    }
    void push_window_event(std::uint8_t what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        // The id comes from the open window, so a step must have run before an event can be
        // pushed.
        e.window.windowID = sdl->window()->id();
        e.window.event = what;
        SDL_PushEvent(&e);
    }
    void push_motion(std::int32_t x, std::int32_t y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = sdl->window()->id();
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }
    void write_size(std::int64_t w, std::int64_t h) {
        GameSettings s;
        s.set("WindowWidth", std::to_string(w));
        s.set("WindowHeight", std::to_string(h));
        config::save(s);
    }

    // Declared before `sdl` so that the variable outlives the loop.
    std::optional<testkit::EnvGuard> video;
    std::unique_ptr<platform::SdlLoop> sdl;
};

TEST_F(WindowLayer, TheSettingsSizeIsTakenFrom320x240AndOtherwiseTheDefault) {
    struct Case {
        std::int64_t w, h;
        std::uint32_t want_w, want_h;
    };
    // Width 319 and height 239 are each one below the minimum. One bad side discards both: 319 x
    // 600 gives 1280 x 800, not 1280 x 600.
    for (const Case c : {Case{319, 600, 1280, 800}, Case{320, 240, 320, 240}, Case{800, 239, 1280, 800},
                         Case{1024, 768, 1024, 768}}) {
        write_size(c.w, c.h);
        {
            // The inner block ends the App's life before the loop it ran on is reset.
            App app = make({.mute = true});
            step(app);
            ASSERT_NE(sdl->window(), nullptr) << (app.error ? app.error->to_string() : "");
            EXPECT_EQ(sdl->window()->logical_size(), (std::pair{c.want_w, c.want_h})) << c.w << " x " << c.h;
            EXPECT_EQ(app.camera.size, (Vec2{float(c.want_w), float(c.want_h)}));
            EXPECT_TRUE(sdl->window()->has_icon());
            EXPECT_EQ(sdl->window()->title(), "Sarnek IV – multiplayer/synth64.map – Zoom 1.00 – 0 FPS");
        }
        // A new application is resumed by a new loop.
        sdl.reset();
        sdl = std::move(*platform::SdlLoop::open());
    }
}

TEST_F(WindowLayer, ResizingToAResolutionsLogicalSizeSelectsIt) {
    App app = make({.mute = true});
    step(app);
    ASSERT_NE(sdl->window(), nullptr);
    struct Case {
        std::uint32_t w, h;
        std::optional<std::uint8_t> resolution;
    };
    // The order matters: 1023 x 768 comes right after a match, so it shows that a size fitting no
    // resolution clears the earlier choice.
    for (const Case c :
         {Case{1024, 768, 1}, Case{1023, 768, std::nullopt}, Case{800, 600, 0}, Case{1280, 1024, 2}}) {
        // The event goes straight to the App without a step, so camera, option and surface must
        // all be updated within this call.
        app.window_event(*sdl, event::Resized{c.w, c.h});
        EXPECT_EQ(app.options.resolution, c.resolution) << c.w;
        EXPECT_EQ(app.camera.size, (Vec2{float(c.w), float(c.h)}));
        EXPECT_EQ(app.surface->config.width, c.w);
        EXPECT_TRUE(sdl->redraw_requested());
    }
}

TEST_F(WindowLayer, ClosingWritesTheSettingsAndEndsTheLoop) {
    App app = make({.mute = true});
    step(app);
    // Changed in memory only, so finding it in the loaded settings below shows that closing saved
    // it.
    app.options.edge_scroll = false;
    push_window_event(SDL_WINDOWEVENT_CLOSE);
    step(app);
    EXPECT_TRUE(sdl->exited());
    const GameSettings back = config::load();
    // No size was written in this test, so these are the default measures of the window.
    EXPECT_EQ(back.int_value("WindowWidth"), 1280);
    EXPECT_EQ(back.int_value("WindowHeight"), 800);
    Options o;
    audio::Settings a;
    back.apply(o, a);
    EXPECT_FALSE(o.edge_scroll);
}

TEST_F(WindowLayer, FocusLossClearsScrollingPanningAndThePointer) {
    App app = make({.mute = true});
    step(app);
    push_motion(100, 120);
    step(app);
    ASSERT_EQ(app.pointer, (Point{100, 120}));
    // Set by hand so that the focus loss has something to clear in each field; the pointer was set
    // by a real motion event.
    app.scroll = {true, false, true, true};
    app.panning = true;
    app.press = Point{1, 2};
    push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    step(app);
    EXPECT_FALSE(app.focused);
    EXPECT_EQ(app.scroll, (std::array<bool, 4>{}));
    EXPECT_FALSE(app.panning);
    EXPECT_EQ(app.pointer, std::nullopt);
    EXPECT_EQ(app.press, std::nullopt);
    push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    step(app);
    EXPECT_TRUE(app.focused);
}

TEST_F(WindowLayer, APausedGameSleepsUntilThePointerReachesTheEdgeStrip) {
    App app = make({.mute = true});
    step(app);
    EXPECT_TRUE(sdl->polling());  // a running game draws continuously
    app.paused = true;
    push_motion(400, 300);
    step(app, 2);
    EXPECT_FALSE(sdl->polling());
    // The last step still brought `last_frame` up to the current time, although the loop no longer
    // polls.
    EXPECT_EQ(app.last_frame, time.t);
    // Six pixels from the left side lies within the edge strip, while 400 of 1280 did not.
    push_motion(6, 300);
    step(app);
    EXPECT_TRUE(sdl->polling());
    // The pointer stays in the strip, so this flag alone sends the loop back to sleep.
    app.camera.edge = false;
    step(app);
    EXPECT_FALSE(sdl->polling());
}

TEST_F(WindowLayer, ModifiersComeFromTheKeyEventsWithTheGuiKeyAsControl) {
    App app = make({.mute = true});
    step(app);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = sdl->window()->id();
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_LGUI;
    // The modifiers are read from this mask and not from the key itself: shift is on although only
    // the GUI key is pressed.
    e.key.keysym.mod = KMOD_LGUI | KMOD_LSHIFT;
    SDL_PushEvent(&e);
    step(app);
    EXPECT_TRUE(app.ctrl);
    EXPECT_TRUE(app.shift);
    EXPECT_FALSE(app.alt);
    // SDL copied the event when it was pushed, so the same variable can be changed and pushed
    // again. The empty mask clears shift too, with no release of a shift key.
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    e.key.keysym.mod = KMOD_NONE;
    SDL_PushEvent(&e);
    step(app);
    EXPECT_FALSE(app.ctrl);
    EXPECT_FALSE(app.shift);
}

// The centre pixel of the same game frame drawn into an offscreen texture.
Rgba offscreen_centre(App& app, FakeWindow& window) {
    auto& device = app.surface->gpu.device();
    const std::uint32_t w = window.frame.width(), h = window.frame.height();
    // Rows are rounded up to a multiple of 256 bytes for the copy. A width of 640 gives 2560,
    // already a multiple, while 650 gives 2600 and is padded to 2816.
    const std::uint32_t padded = (w * 4 + 255) / 256 * 256;
    auto buffer = device.create_buffer(
        {"readback", std::uint64_t{padded} * h, render::gpu::USAGE_MAP_READ | render::gpu::USAGE_COPY_DST});
    EXPECT_TRUE(buffer);
    auto encoder = device.create_encoder("read");
    encoder.copy_to_buffer(window.frame, 0, w, h, *buffer, 0, padded);
    device.submit(encoder.finish());
    auto bytes = device.read_buffer(*buffer);
    EXPECT_TRUE(bytes);
    // Rows lie `padded` bytes apart, not `w * 4`. For 640 x 480 the centre starts at 240 * 2560 +
    // 320 * 4 = 615680.
    const std::size_t i = std::size_t{h / 2} * padded + std::size_t{w / 2} * 4;
    return {(*bytes)[i], (*bytes)[i + 1], (*bytes)[i + 2], (*bytes)[i + 3]};
}

TEST_F(WindowLayer, AfterAFewFramesTheWindowShowsTheGroundAtItsCentre) {
    write_size(640, 480);
    Args args{.mute = true};
    args.at = U32Pair{8, 8};
    Rgba want{};
    {
        // The reference runs on the fixture's fake loop, whose window keeps its frame in a texture
        // that can be copied out.
        App reference = make(args, 1);
        reference.resumed(loop);
        reference.paused = true;
        frame(reference, milliseconds(16));
        want = offscreen_centre(reference, *loop.window);
    }
    // If the centre were only the clear colour, a window without any ground would pass the
    // comparison below.
    ASSERT_FALSE(render::test::near(want, render::test::CLEAR_BYTES));

    App app = make(args, 1);
    app.paused = true;  // the same picture as the reference, frame after frame
    step(app);
    ASSERT_NE(sdl->window(), nullptr);
    for (int i = 0; i < 3; ++i) {
        // A paused game does not draw continuously, so each further frame has to be asked for.
        sdl->window()->request_redraw();
        step(app);
    }
    ASSERT_GE(app.frames, 3u);
    const auto [w, h] = sdl->window()->inner_size();
    EXPECT_TRUE(render::test::near(sdl->window()->read_pixel(w / 2, h / 2), want));
}

TEST_F(WindowLayer, TheCachedGroundShowsInTheWindowExactlyAsTheTilesDrawnDirectly) {
    // The view reaches past the map's corner, so the samples hold ground and clear colour, top and bottom.
    write_size(640, 480);
    Args args{.mute = true};
    args.at = U32Pair{6, 4};
    App app = make(args, 1);
    app.paused = true;
    step(app);
    ASSERT_NE(sdl->window(), nullptr);
    ASSERT_TRUE(app.scene);
    const auto [w, h] = sdl->window()->inner_size();
    const auto frame_samples = [&] {
        sdl->window()->request_redraw();
        step(app);
        std::vector<Rgba> out;
        // The coarse grid keeps the number of single-pixel reads small: 640 x 480 gives 69 rows of
        // 28 samples, 1932 in all.
        for (std::uint32_t y = 0; y < h; y += 7)
            for (std::uint32_t x = 0; x < w; x += 23)
                out.push_back(sdl->window()->read_pixel(x, y));
        return out;
    };
    render::TerrainGpu& terrain = app.scene->gpu.terrain;
    terrain.set_picture_on(false);
    const std::vector<Rgba> direct = frame_samples();
    const auto clear = std::count(direct.begin(), direct.end(), render::test::CLEAR_BYTES);
    // Both colours must be present, or the comparison would say nothing about the border between
    // ground and empty space.
    EXPECT_GT(clear, 0);
    EXPECT_LT(clear, static_cast<std::ptrdiff_t>(direct.size()));

    terrain.set_picture_on(true);
    const std::uint64_t before = terrain.picture_draws();
    EXPECT_EQ(frame_samples(), direct);
    // The first frame after switching on draws the cached picture once; the next frame must reuse
    // it, so the count stays the same below.
    EXPECT_EQ(terrain.picture_draws(), before + 1);
    EXPECT_EQ(frame_samples(), direct);
    EXPECT_EQ(terrain.picture_draws(), before + 1);
}

}  // namespace
}  // namespace qx::game::test
