#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

// The GPU layer: exactly what the renderer needs of a GPU (device, queue writes, buffers, textures and
// texture arrays, bind groups, pipelines, render passes, copies, readback), on OpenGL 3.3 core.
//
// Memory rows: every texture holds its row 0 at the top of the picture, whether it was uploaded or rendered
// into (passes into textures draw upside down in GL terms), so uploads, copies and read-backs need no flips.
// Only the window's own framebuffer keeps GL's bottom-up order, which is what it presents. Either way a
// triangle counter-clockwise in clip space is front-facing (gl_FrontFacing).
namespace qx::render::gpu {

enum class Format : std::uint8_t { Rgba8Unorm, R8Unorm, R8Uint, Rgba16Uint };

std::uint32_t bytes_per_texel(Format format);

// The smaller of GL's and the renderer's own limits.
struct Limits {
    std::uint32_t max_texture_side = 8192;
    std::uint32_t max_array_layers = 256;
};

struct GpuError {
    enum class Kind : std::uint8_t {
        Adapter,      // no display or configuration to render with
        Device,       // no context could be made current
        OutOfMemory,  // an object could not be created
        Shader,       // a shader did not compile or link
        Map,          // a buffer could not be mapped for reading
    };
    Kind kind;
    std::string text;

    std::string to_string() const { return text; }
    bool operator==(const GpuError&) const = default;
};

template <class T>
using Result = std::expected<T, GpuError>;

namespace detail {
struct Context;
}

// What a device did, when its log is switched on: a queue write with the target's label and its bytes, or a
// draw with the pipeline's label and its counts.
struct LogEntry {
    enum class Kind : std::uint8_t { Write, Draw };
    Kind kind = Kind::Write;
    std::string label;
    std::uint64_t bytes = 0;
    std::uint32_t vertices = 0;
    std::uint32_t instances = 0;

    std::string to_string() const;
    bool operator==(const LogEntry&) const = default;
};

enum BufferUsage : std::uint32_t {
    USAGE_UNIFORM = 1,
    USAGE_VERTEX = 2,
    USAGE_COPY_DST = 4,
    USAGE_MAP_READ = 8,
};

// A GPU object of a device; released when dropped. Objects never cross devices, and a device outlives its
// objects' use (an object dropped after its device only forgets its name).
class Object {
  public:
    Object() = default;
    Object(Object&& other) noexcept;
    Object& operator=(Object&& other) noexcept;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& label() const { return label_; }
    bool valid() const { return name_ != 0; }

  protected:
    enum class Kind : std::uint8_t { Buffer, Texture, Program };
    Object(std::shared_ptr<detail::Context> ctx, Kind kind, std::uint32_t name, std::string label)
        : ctx_(std::move(ctx)), kind_(kind), name_(name), label_(std::move(label)) {}
    ~Object() { release(); }
    void release();

    std::shared_ptr<detail::Context> ctx_;
    Kind kind_ = Kind::Buffer;
    std::uint32_t name_ = 0;
    std::string label_;

    friend class Device;
    friend class CommandEncoder;
    friend class RenderPass;
};

class Buffer : public Object {
  public:
    Buffer() = default;
    Buffer(Buffer&&) noexcept = default;
    Buffer& operator=(Buffer&&) noexcept = default;

    std::uint64_t size() const { return size_; }
    std::uint32_t usage() const { return usage_; }

  private:
    friend class Device;
    std::uint64_t size_ = 0;
    std::uint32_t usage_ = 0;
};

// Which texture a pass draws into or a bind group reads: a whole texture (all layers of an array), or the
// window's framebuffer.
struct TextureView {
    const detail::Context* ctx = nullptr;
    std::uint32_t name = 0;  // 0: the window's framebuffer
    bool array = false;
    Format format = Format::Rgba8Unorm;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class Texture : public Object {
  public:
    Texture() = default;
    Texture(Texture&&) noexcept = default;
    Texture& operator=(Texture&&) noexcept = default;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t layers() const { return layers_; }
    bool array() const { return array_; }
    Format format() const { return format_; }
    TextureView view() const;

  private:
    friend class Device;
    std::uint32_t width_ = 0, height_ = 0, layers_ = 0;
    bool array_ = false;
    Format format_ = Format::Rgba8Unorm;
};

struct BufferDesc {
    std::string label;
    std::uint64_t size = 0;
    std::uint32_t usage = 0;
};

struct TextureDesc {
    std::string label;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t layers = 1;
    bool array = false;  // a texture array (also with one layer)
    Format format = Format::Rgba8Unorm;
};

// A queue write into a texture: the region at (x, y) on `layer` and the following layers, read from bytes
// with `bytes_per_row` and `rows_per_image`.
struct TextureWrite {
    std::uint32_t x = 0, y = 0, layer = 0;
    std::uint32_t width = 0, height = 0, layers = 1;
    std::uint32_t bytes_per_row = 0;
    std::uint32_t rows_per_image = 0;
};

enum Stage : std::uint8_t { STAGE_VERTEX = 1, STAGE_FRAGMENT = 2 };

// One binding of a layout, with the name the shaders give it (GLSL 330 cannot number its bindings): a
// uniform block, a texture read by texel loads, or a float texture sampled with linear filtering and its
// coordinates clamped to the edge.
struct LayoutEntry {
    enum class Kind : std::uint8_t { Uniform, FloatTexture, UintTexture, FilteredTexture };
    std::uint32_t binding = 0;
    Kind kind = Kind::Uniform;
    bool array = false;
    std::uint8_t visibility = STAGE_VERTEX | STAGE_FRAGMENT;
    std::string name;
};

struct BindGroupLayout {
    std::string label;
    std::vector<LayoutEntry> entries;
};

struct BindEntry {
    std::uint32_t binding = 0;
    std::variant<const Buffer*, TextureView> resource;
};

// Uniform buffers go to binding points and textures to units of their binding's number when a pass sets
// the group. Holds names, not objects: rebuild it when a bound object is replaced.
class BindGroup {
  public:
    struct Slot {
        std::uint32_t binding = 0;
        bool uniform = false;
        bool array = false;
        bool filtered = false;
        std::uint32_t name = 0;
        std::uint64_t size = 0;
    };
    const std::string& label() const { return label_; }
    const std::vector<Slot>& slots() const { return slots_; }

  private:
    friend class Device;
    friend class RenderPass;
    const detail::Context* ctx_ = nullptr;
    std::string label_;
    std::vector<Slot> slots_;
};

enum class Blend : std::uint8_t { Replace, Alpha };

// One attribute of a per-vertex record: `floats` 32-bit floats (1 to 4) at byte `offset`, at `location`.
struct VertexAttribute {
    std::uint32_t location = 0;
    std::uint32_t floats = 4;
    std::uint32_t offset = 0;
};

struct PipelineDesc {
    std::string label;
    std::string vertex;    // GLSL 330 source with `void main()`
    std::string fragment;  // GLSL 330 source
    const BindGroupLayout* layout = nullptr;
    // Per-instance vertex records of `instance_vec4s` float4 attributes at locations 0, 1, ...; 0: none.
    std::uint32_t instance_stride = 0;
    std::uint32_t instance_vec4s = 0;
    // Per-vertex records of `vertex_stride` bytes with these attributes; no instance attributes beside them.
    std::uint32_t vertex_stride = 0;
    std::vector<VertexAttribute> vertex_attributes{};
    Blend blend = Blend::Replace;
    Format target = Format::Rgba8Unorm;
};

class Pipeline : public Object {
  public:
    Pipeline() = default;
    Pipeline(Pipeline&&) noexcept = default;
    Pipeline& operator=(Pipeline&&) noexcept = default;

  private:
    friend class Device;
    friend class RenderPass;
    std::int32_t flip_location_ = -1;
    std::uint32_t stride_ = 0;
    std::uint32_t vec4s_ = 0;
    std::uint32_t vertex_stride_ = 0;
    std::vector<VertexAttribute> vertex_attributes_;
    Blend blend_ = Blend::Replace;
};

namespace detail {
struct PassBegin {
    std::string label;
    TextureView target;
    std::array<float, 4> clear{};
    bool load = false;  // keep the target's contents instead of clearing
};
struct SetPipeline {
    std::string label;
    std::uint32_t program = 0;
    std::int32_t flip_location = -1;
    std::uint32_t stride = 0;
    std::uint32_t vec4s = 0;
    std::uint32_t vertex_stride = 0;
    std::vector<VertexAttribute> vertex_attributes;
    Blend blend = Blend::Replace;
};
struct SetBindGroup {
    std::vector<BindGroup::Slot> slots;
};
struct SetVertexBuffer {
    std::uint32_t name = 0;
};
struct Draw {
    std::uint32_t vertices = 0;
    std::uint32_t instances = 0;
    std::uint32_t first = 0;
};
struct CopyLayers {
    std::uint32_t src = 0, dst = 0;
    std::uint32_t width = 0, height = 0, layers = 0;
};
struct CopyToBuffer {
    std::uint32_t texture = 0;
    bool array = false;
    Format format = Format::Rgba8Unorm;
    std::uint32_t layer = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t buffer = 0;
    std::uint64_t offset = 0;
    std::uint32_t bytes_per_row = 0;
};
using Command =
    std::variant<PassBegin, SetPipeline, SetBindGroup, SetVertexBuffer, Draw, CopyLayers, CopyToBuffer>;
}  // namespace detail

struct CommandBuffer {
    std::string label;
    std::vector<detail::Command> commands;
};

class CommandEncoder;

// Records into its encoder; the pass ends when the next pass or copy begins or the encoder finishes.
class RenderPass {
  public:
    void set_pipeline(const Pipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group);
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer);
    // Vertices first .. first + vertices - 1 (per-vertex records only; instances always start at 0).
    void draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first = 0);

  private:
    friend class CommandEncoder;
    explicit RenderPass(CommandEncoder& encoder) : encoder_(&encoder) {}
    CommandEncoder* encoder_;
    bool pipeline_set_ = false;
};

// Records passes and copies; nothing runs before the finished buffer is submitted, so queue writes made
// before the submission are seen by all of it.
class CommandEncoder {
  public:
    RenderPass begin_render_pass(std::string label, const TextureView& target, std::array<float, 4> clear);
    // A pass that keeps what the target already holds and draws over it.
    RenderPass begin_render_pass(std::string label, const TextureView& target);
    // Layers 0 .. layers - 1 of `src`, whole, into the same layers of `dst` at its top left; `dst` may be
    // wider and taller.
    void copy_layers(const Texture& src, const Texture& dst, std::uint32_t layers);
    // One layer's region (0, 0, width, height) into the buffer, `bytes_per_row` apart.
    void copy_to_buffer(const Texture& src, std::uint32_t layer, std::uint32_t width, std::uint32_t height,
                        const Buffer& dst, std::uint64_t offset, std::uint32_t bytes_per_row);
    CommandBuffer finish() { return std::move(buffer_); }

  private:
    friend class Device;
    friend class RenderPass;
    explicit CommandEncoder(const detail::Context* ctx, std::string label) : ctx_(ctx) {
        buffer_.label = std::move(label);
    }
    const detail::Context* ctx_;
    CommandBuffer buffer_;
};

struct HeadlessOptions {
    // Off: texture copies go through read framebuffers even when the context could copy images directly.
    bool copy_image = true;
    // Caps on the limits the device reports; tests lower them to reach the refusals of large objects.
    Limits limits{};
};

class Device {
  public:
    // A context of its own with no surface: Mesa's surfaceless platform, then the device platform, then the
    // default display.
    static Result<Device> headless(const HeadlessOptions& options = {});
    // The GL context that the window layer made current on this thread.
    static Result<Device> adopt_current();

    Device(Device&&) noexcept;
    Device& operator=(Device&&) noexcept;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device();

    const Limits& limits() const;
    // The context's renderer name, for diagnostics.
    std::string renderer() const;

    Result<Buffer> create_buffer(const BufferDesc& desc);
    Result<Texture> create_texture(const TextureDesc& desc);
    BindGroupLayout create_bind_group_layout(std::string label, std::vector<LayoutEntry> entries) const;
    BindGroup create_bind_group(std::string label, const BindGroupLayout& layout,
                                std::span<const BindEntry> entries) const;
    Result<Pipeline> create_pipeline(const PipelineDesc& desc);
    CommandEncoder create_encoder(std::string label) const;
    // The window's framebuffer of the adopted context, as a pass target.
    TextureView surface_view(std::uint32_t width, std::uint32_t height) const;

    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes);
    void write_texture(const Texture& texture, const TextureWrite& write,
                       std::span<const std::uint8_t> bytes);
    void submit(CommandBuffer commands);
    // Waits for all submitted work, at most `timeout` ("GPU poll failed" after it), then maps the buffer and
    // copies its bytes.
    Result<std::vector<std::uint8_t>> read_buffer(
        const Buffer& buffer, std::chrono::nanoseconds timeout = std::chrono::nanoseconds::max());

    void set_logging(bool on);
    const std::vector<LogEntry>& log() const;
    void clear_log();

  private:
    explicit Device(std::shared_ptr<detail::Context> ctx) : ctx_(std::move(ctx)) {}
    std::shared_ptr<detail::Context> ctx_;
};

}  // namespace qx::render::gpu

template <>
struct fmt::formatter<qx::render::gpu::GpuError> : fmt::formatter<std::string_view> {
    auto format(const qx::render::gpu::GpuError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.text, ctx);
    }
};
