/*
 * Checks drawing by rendering into offscreen textures on a headless GPU and comparing pixels, and
 * checks presenting against a scripted window surface. The render tests create a target, call
 * render() with or without a scene and an interface, and copy the result back through read_back().
 * The surface tests need no window: FakeSurface returns prepared acquisition results and logs the
 * calls it receives, so their order can be compared. Submission counts are compared around a call
 * to show how much work it sent.
 */
#include "qx/game/gpu.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gpu_fixture.hpp"
#include "qx/testkit/sprite_writer.hpp"

namespace qx::game {
namespace {

namespace gpu = render::gpu;
using render::test::near;
using render::test::Picture;
using render::test::Rgba;

// ADD_FAILURE is used because the ASSERT macros cannot return from a function with a result. A
// machine without a GPU therefore fails the test instead of skipping it, and callers must stop on
// nullopt before using the device.
std::optional<Gpu> headless_gpu() {
    auto g = Gpu::headless();
    if (!g) {
        ADD_FAILURE() << "no headless GPU: " << g.error().full();
        return std::nullopt;
    }
    return std::move(*g);
}

// Expects a target with four bytes per pixel. If reading fails, the failure is recorded and a
// zeroed picture of the full size is returned, so that later pixel lookups stay within the data.
Picture read_back(Gpu& g, const gpu::Texture& target) {
    const std::uint32_t w = target.width(), h = target.height();
    // COPY_DST lets the texture be copied in and MAP_READ lets the CPU read it afterwards. A 32 x
    // 16 target needs 2048 bytes.
    auto buffer = g.device().create_buffer(
        {"readback", std::uint64_t{w} * h * 4, gpu::USAGE_MAP_READ | gpu::USAGE_COPY_DST});
    EXPECT_TRUE(buffer.has_value());
    auto encoder = g.device().create_encoder("readback");
    // Rows are packed without padding, w x 4 bytes each, which is the layout the returned picture
    // is built from.
    encoder.copy_to_buffer(target, 0, w, h, *buffer, 0, w * 4);
    // The copy has to be submitted before read_buffer(), or the buffer would not yet hold the
    // pixels.
    g.device().submit(encoder.finish());
    auto bytes = g.device().read_buffer(*buffer);
    EXPECT_TRUE(bytes.has_value());
    return {w, h, bytes ? std::move(*bytes) : std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
}

// Builds one oversized triangle from the vertex number alone: 0, 1 and 2 give (-1, -1), (3, -1)
// and (-1, 3). It covers the whole clip square, so no vertex buffer is needed.
constexpr const char* FULL_SCREEN = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    gl_Position = vec4(p, 0.0, 1.0);
}
)";
constexpr const char* RED = R"(#version 330 core
out vec4 colour;
void main() { colour = vec4(1.0, 0.0, 0.0, 1.0); }
)";

// A scene that fills the whole target red and remembers the view it was prepared with.
class RedScene final : public SceneLayer {
  public:
    // A constructor cannot report failure through its result, so a pipeline error is recorded as a
    // test failure and pipeline_ stays in its default state.
    explicit RedScene(gpu::Device& device) : layout_(device.create_bind_group_layout("red", {})) {
        auto p = device.create_pipeline({"red", FULL_SCREEN, RED, &layout_});
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().text);
        if (p) pipeline_ = std::move(*p);
    }
    void prepare(gpu::Device&, const render::ViewParams& view) override {
        ++prepared;
        seen = view;
    }
    void paint(gpu::RenderPass& pass) const override {
        pass.set_pipeline(pipeline_);
        // Three vertices, matching the single triangle of FULL_SCREEN.
        pass.draw(3, 1);
    }
    int prepared = 0;
    render::ViewParams seen{};

  private:
    // Declared before pipeline_, so it is destroyed after the pipeline that was created with it.
    gpu::BindGroupLayout layout_;
    gpu::Pipeline pipeline_;
};

render::ViewParams view_of(std::uint32_t w, std::uint32_t h) {
    return {{100, 50}, {static_cast<float>(w), static_cast<float>(h)}, 1.5f, 0.9411765f};
}

TEST(Render, NothingGivenClearsInOneSubmission) {
    auto g = headless_gpu();
    ASSERT_TRUE(g);
    auto target = g->device().create_texture({"target", 32, 16, 1, false, gpu::Format::Rgba8Unorm});
    ASSERT_TRUE(target);
    const auto before = g->submissions();
    // Without scene and interface the target must still be cleared, and the exact clear colour is
    // expected at the corners and in the middle.
    render(*g, target->view(), nullptr, view_of(32, 16), nullptr, 1.0f);
    // Compared before read_back(), which submits a command list of its own.
    EXPECT_EQ(g->submissions(), before + 1);
    const Picture shot = read_back(*g, *target);
    for (std::uint32_t y : {0u, 7u, 15u})
        for (std::uint32_t x : {0u, 16u, 31u})
            EXPECT_TRUE(near(shot.at(x, y), Rgba{5, 5, 8, 255}, 0)) << x << "," << y;
}

TEST(Render, InterfaceCoversTheScene) {
    auto g = headless_gpu();
    ASSERT_TRUE(g);
    constexpr std::uint32_t W = 64, H = 48;
    auto target = g->device().create_texture({"target", W, H, 1, false, gpu::Format::Rgba8Unorm});
    ASSERT_TRUE(target);
    RedScene scene(g->device());
    // An empty sprite set is enough, since the only thing drawn is a plain fill.
    auto gui = testkit::SpriteSetWriter{}.finish().open();
    ASSERT_TRUE(gui);
    auto ui = render::ui::UiGpu::create(g->device(), gpu::Format::Rgba8Unorm, std::move(*gui), 256);
    ASSERT_TRUE(ui) << ui.error().text;
    // A green box of 10 x 8 logical pixels at (4, 6), drawn at scale 2.
    const std::uint32_t fill = ui->fill(10, 8, {0, 255, 0, 255});
    const std::vector<render::ui::UiQuad> quads{{fill, 4, 6}};
    // render() receives no quads, so they must be handed to the interface beforehand.
    ui->sync(g->device(), quads);
    const render::ViewParams view = view_of(W, H);
    render(*g, target->view(), &scene, view, &*ui, 2.0f);
    EXPECT_EQ(scene.prepared, 1);
    EXPECT_EQ(scene.seen.center, view.center);
    EXPECT_EQ(scene.seen.zoom, view.zoom);
    const Picture shot = read_back(*g, *target);
    // At scale 2 the box spans 4 x 2 to 14 x 2 across and 6 x 2 to 14 x 2 down. The two green
    // samples sit one pixel inside opposite corners.
    EXPECT_TRUE(near(shot.at(9, 13), Rgba{0, 255, 0, 255}, 0));  // inside the box: (8..28, 12..28)
    EXPECT_TRUE(near(shot.at(27, 27), Rgba{0, 255, 0, 255}, 0));
    EXPECT_TRUE(near(shot.at(30, 13), Rgba{255, 0, 0, 255}, 0));  // beside it: the scene
    EXPECT_TRUE(near(shot.at(60, 44), Rgba{255, 0, 0, 255}, 0));
}

TEST(Render, AdaptedSceneType) {
    struct Counting {
        int prepares = 0;
        // Mutable because paint() is const and still has to count.
        mutable int paints = 0;
        void prepare(gpu::Device&, const render::ViewParams&) { ++prepares; }
        void paint(gpu::RenderPass&) const { ++paints; }
    };
    auto g = headless_gpu();
    ASSERT_TRUE(g);
    auto target = g->device().create_texture({"target", 4, 4, 1, false, gpu::Format::Rgba8Unorm});
    ASSERT_TRUE(target);
    Counting counting;
    // Counting does not derive from SceneLayer; the adapter supplies that interface. The counts
    // are read from the original object, so an adapter working on a copy would fail.
    SceneOf<Counting> scene(counting);
    render(*g, target->view(), &scene, view_of(4, 4), nullptr, 1.0f);
    EXPECT_EQ(counting.prepares, 1);
    EXPECT_EQ(counting.paints, 1);
}

TEST(Gpu, RequestFailuresNameTheirStep) {
    using Kind = gpu::GpuError::Kind;
    // Device and OutOfMemory share one headline. full() joins the headline and the cause with a
    // colon, while chain() keeps them as separate entries.
    const std::vector<std::pair<Kind, std::string>> table{
        {Kind::Adapter, "no suitable GPU adapter: why"},
        {Kind::Device, "cannot create GPU device: why"},
        {Kind::OutOfMemory, "cannot create GPU device: why"},
    };
    for (const auto& [kind, want] : table)
        EXPECT_EQ(request_error({kind, "why"}).full(), want);
    const Error e = request_error({Kind::Adapter, "why"});
    EXPECT_EQ(e.chain(), (std::vector<std::string>{"no suitable GPU adapter", "why"}));
    EXPECT_EQ(Gpu::LABEL, "qxgame");
}

// A window surface whose acquisitions the test scripts.
class FakeSurface final : public Surface {
  public:
    // The sRGB format comes first on purpose: a choice that simply took the first entry would fail
    // the format check in the configuration test.
    SurfaceCapabilities caps{{SurfaceFormat::Bgra8UnormSrgb, SurfaceFormat::Bgra8Unorm}, {AlphaMode::Opaque}};
    // Consumed from the front, one per acquire(); once empty, each further acquisition is
    // Delivered.
    std::vector<Acquire> outcomes;
    std::vector<SurfaceConfig> configured;
    // Holds configure, acquire, pre_present and present in call order. capabilities() and
    // frame_view() leave no entry.
    std::vector<std::string> calls;
    // Not owned. It must be set before frame_view() is called and outlive the surface's use.
    const gpu::Texture* texture = nullptr;

    SurfaceCapabilities capabilities() const override { return caps; }
    void configure(const SurfaceConfig& config) override {
        configured.push_back(config);
        calls.push_back("configure");
    }
    Acquire acquire() override {
        calls.push_back("acquire");
        const Acquire a = outcomes.empty() ? Acquire::Delivered : outcomes.front();
        if (!outcomes.empty()) outcomes.erase(outcomes.begin());
        return a;
    }
    gpu::TextureView frame_view(gpu::Device&, const SurfaceConfig&) override { return texture->view(); }
    void pre_present() override { calls.push_back("pre_present"); }
    void present() override { calls.push_back("present"); }
};

TEST(Surface, Configuration) {
    struct Case {
        std::vector<SurfaceFormat> formats;
        std::uint32_t width, height;
        SurfaceConfig want;
    };
    // The first format that is not sRGB wins, so Rgb10a2Unorm beats the later Bgra8Unorm; if all
    // are sRGB, the first is taken. A size of 0 is raised to 1, and the first alpha mode offered
    // is used.
    const std::vector<Case> table{
        {{SurfaceFormat::Bgra8UnormSrgb, SurfaceFormat::Rgba8UnormSrgb},
         800,
         600,
         {SurfaceFormat::Bgra8UnormSrgb, 800, 600, true, 2, AlphaMode::PreMultiplied}},
        {{SurfaceFormat::Rgba8UnormSrgb, SurfaceFormat::Rgb10a2Unorm, SurfaceFormat::Bgra8Unorm},
         0,
         0,
         {SurfaceFormat::Rgb10a2Unorm, 1, 1, true, 2, AlphaMode::PreMultiplied}},
        {{SurfaceFormat::Bgra8Unorm},
         0,
         720,
         {SurfaceFormat::Bgra8Unorm, 1, 720, true, 2, AlphaMode::PreMultiplied}},
    };
    for (const Case& c : table)
        EXPECT_EQ(
            surface_config({c.formats, {AlphaMode::PreMultiplied, AlphaMode::Opaque}}, c.width, c.height),
            c.want);
    FakeSurface surface;
    SurfaceConfig config = surface_config(surface.capabilities(), 640, 480);
    EXPECT_EQ(config.format, SurfaceFormat::Bgra8Unorm);
    // Changes config in place as well as configuring the surface, so both must agree afterwards.
    // The height 0 becomes 1 here too.
    resize_surface(surface, config, 1024, 0);
    ASSERT_EQ(surface.configured.size(), 1u);
    EXPECT_EQ(surface.configured[0].width, 1024u);
    EXPECT_EQ(surface.configured[0].height, 1u);
    EXPECT_EQ(config, surface.configured[0]);
}

TEST(Surface, FailedAcquisitionsSkipAndTheNextFramePresents) {
    auto g = headless_gpu();
    ASSERT_TRUE(g);
    auto target = g->device().create_texture({"frame", 8, 8, 1, false, gpu::Format::Rgba8Unorm});
    ASSERT_TRUE(target);
    struct Case {
        Acquire outcome;
        FrameResult want;
        bool reconfigures;
    };
    // Outdated and Lost configure the surface again and skip the frame, Timeout and Occluded only
    // skip it. Suboptimal still presents and does not reconfigure.
    const std::vector<Case> table{
        {Acquire::Outdated, FrameResult::Skipped, true},
        {Acquire::Lost, FrameResult::Skipped, true},
        {Acquire::Timeout, FrameResult::Skipped, false},
        {Acquire::Occluded, FrameResult::Skipped, false},
        {Acquire::Suboptimal, FrameResult::Presented, false},
        {Acquire::Delivered, FrameResult::Presented, false},
    };
    for (const Case& c : table) {
        FakeSurface surface;
        surface.texture = &*target;
        const SurfaceConfig config = surface_config(surface.capabilities(), 8, 8);
        surface.outcomes = {c.outcome};
        int drawn = 0;
        // Counts its calls because a skipped frame must never reach the drawing code, which would
        // have no image to draw into.
        const auto draw = [&](const gpu::TextureView& view) {
            ++drawn;
            render(*g, view, nullptr, view_of(8, 8), nullptr, 1.0f);
        };
        const auto before = g->submissions();
        EXPECT_EQ(present_frame(*g, surface, config, draw), c.want);
        EXPECT_EQ(g->submissions(), before + 1);  // the frame, or the empty list of a skipped one
        // pre_present has to come directly before present, and a skipped frame may call neither.
        // Reconfiguring follows the failed acquisition without a second attempt in the same frame.
        const std::vector<std::string> want_calls =
            c.want == FrameResult::Presented ? std::vector<std::string>{"acquire", "pre_present", "present"}
            : c.reconfigures                 ? std::vector<std::string>{"acquire", "configure"}
                                             : std::vector<std::string>{"acquire"};
        EXPECT_EQ(surface.calls, want_calls);
        EXPECT_EQ(drawn, c.want == FrameResult::Presented ? 1 : 0);
        if (c.reconfigures) {
            EXPECT_EQ(surface.configured.back(), config);
        }
        // The next frame draws normally.
        surface.calls.clear();
        // The scripted outcome is used up, so this acquisition is Delivered. The same config must
        // still work, with no further configure call.
        EXPECT_EQ(present_frame(*g, surface, config, draw), FrameResult::Presented);
        EXPECT_EQ(surface.calls, (std::vector<std::string>{"acquire", "pre_present", "present"}));
    }
}

}  // namespace
}  // namespace qx::game
