/*
 * Creates GL buffers, textures and programs, records work as plain commands, and replays those
 * commands on submit. Encoders and passes make no GL calls; Device::submit makes the context
 * current and feeds the commands in order to an Executor, which carries the pass state. Writes act
 * at once, so a write made between recording and submit is seen by the recorded draws. Commands,
 * views and bind groups hold bare GL names, so the objects behind them must live until submit.
 * read_buffer waits on a fence before it maps a result.
 */
#include "qx/render/gpu/device.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "context.hpp"
#include "qx/sim/core/assert.hpp"

namespace qx::render::gpu {

namespace {

struct GlFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
};

// Integer formats pair with the _INTEGER transfer formats, since GL refuses to mix integer and
// normalised data. The return after the switch serves values outside the enumerators.
GlFormat gl_format(Format format) {
    switch (format) {
        case Format::Rgba8Unorm:
            return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case Format::R8Unorm:
            return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        case Format::R8Uint:
            return {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE};
        case Format::Rgba16Uint:
            return {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT};
    }
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

// GL ties a texture name to the target of its first bind, so creating, writing and binding must
// choose the target from the same array flag.
GLenum target_of(bool array) {
    return array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
}

// The object must have been bound or created before, as a name fresh from glGen is not yet an
// object GL can label.
void label(const detail::Context& ctx, GLenum kind, GLuint name, const std::string& text) {
    if (ctx.debug_labels && !text.empty())
        glObjectLabel(kind, name, static_cast<GLsizei>(text.size()), text.data());
}

// GL reports allocation failures only through its error flag.
void clear_errors() {
    // Bounded, so a context that keeps returning errors cannot hold the loop for ever.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}
// Drains the pending errors and reports out-of-memory alone. Callers run clear_errors before the
// allocation, or a stale error would be blamed on the new object.
bool out_of_memory() {
    bool oom = false;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        oom = oom || e == GL_OUT_OF_MEMORY;
    return oom;
}

GpuError no_memory(const std::string& what, const std::string& label_text) {
    return {GpuError::Kind::OutOfMemory,
            fmt::format("not enough GPU memory for {} \"{}\"", what, label_text)};
}

// GL 3.3 guarantees 16 vertex attributes.
constexpr GLuint MAX_VERTEX_LOCATIONS = 16;

// The y flip of passes into textures (see the header) is added to every vertex shader here, so the shaders
// stay as their descriptions give them.
constexpr std::string_view USER_MAIN = "void main()";

// Renames the shader's main to qx_user_main and appends a new main that calls it and multiplies y
// by qx_flip_y. The match is textual: "void main(void)" is not found and gives an empty result,
// which create_pipeline turns into a shader error.
std::optional<std::string> with_flip(std::string_view source) {
    const auto at = source.find(USER_MAIN);
    if (at == std::string_view::npos) return std::nullopt;
    std::string out(source.substr(0, at));
    out += "void qx_user_main()";
    out += source.substr(at + USER_MAIN.size());
    out +=
        "\nuniform float qx_flip_y;\nvoid main() {\n    qx_user_main();\n    gl_Position.y *= "
        "qx_flip_y;\n}\n";
    return out;
}

Result<GLuint> compile(GLenum stage, const std::string& source, const std::string& label_text) {
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL's length counts the terminator and can be 0; one byte at least keeps the buffer
    // non-empty. Trailing nulls and newlines are stripped below.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n'))
        log.pop_back();
    return std::unexpected(GpuError{GpuError::Kind::Shader,
                                    fmt::format("shader \"{}\" ({}): {}", label_text,
                                                stage == GL_VERTEX_SHADER ? "vertex" : "fragment", log)});
}

void log_entry(detail::Context& ctx, LogEntry entry) {
    if (ctx.logging) ctx.log.push_back(std::move(entry));
}

}  // namespace

// Must agree with gl_format, because row pitches are turned into texel counts with it: Rgba16Uint
// is four components of two bytes, so 8.
std::uint32_t bytes_per_texel(Format format) {
    switch (format) {
        case Format::Rgba8Unorm:
            return 4;
        case Format::R8Unorm:
            return 1;
        case Format::R8Uint:
            return 1;
        case Format::Rgba16Uint:
            return 8;
    }
    return 4;
}

std::string LogEntry::to_string() const {
    if (kind == Kind::Write) return fmt::format("write \"{}\" {} bytes", label, bytes);
    return fmt::format("draw \"{}\" {} vertices x {} instances", label, vertices, instances);
}

// The source's name becomes 0, which release ignores, so one handle deletes the GL object.
Object::Object(Object&& other) noexcept
    : ctx_(std::move(other.ctx_)),
      kind_(other.kind_),
      name_(std::exchange(other.name_, 0)),
      label_(std::move(other.label_)) {}

Object& Object::operator=(Object&& other) noexcept {
    if (this != &other) {
        release();
        ctx_ = std::move(other.ctx_);
        kind_ = other.kind_;
        name_ = std::exchange(other.name_, 0);
        label_ = std::move(other.label_);
    }
    return *this;
}

// Deletes the GL object while the device lives and merely forgets the name afterwards. Zeroing
// name_ makes a second call do nothing.
void Object::release() {
    if (name_ != 0 && ctx_ && ctx_->alive) {
        ctx_->make_current();
        switch (kind_) {
            case Kind::Buffer:
                glDeleteBuffers(1, &name_);
                break;
            case Kind::Texture:
                glDeleteTextures(1, &name_);
                break;
            case Kind::Program:
                glDeleteProgram(name_);
                break;
        }
    }
    name_ = 0;
}

// Holds a raw context pointer and a bare name, so the view does not keep the texture alive.
TextureView Texture::view() const {
    return {ctx_.get(), name_, array_, format_, width_, height_};
}

Result<Buffer> Device::create_buffer(const BufferDesc& desc) {
    ctx_->make_current();
    clear_errors();
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    const GLenum hint = (desc.usage & USAGE_MAP_READ) ? GL_STREAM_READ : GL_DYNAMIC_DRAW;
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(desc.size), nullptr, hint);
    // A size above GLsizeiptr's range may turn negative in the cast, and GL answers that with an
    // invalid value error, which out_of_memory ignores; hence the separate test.
    if (desc.size > static_cast<std::uint64_t>(std::numeric_limits<GLsizeiptr>::max()) || out_of_memory()) {
        glDeleteBuffers(1, &name);
        return std::unexpected(no_memory("buffer", desc.label));
    }
    label(*ctx_, GL_BUFFER, name, desc.label);
    Buffer buffer;
    static_cast<Object&>(buffer) = Object(ctx_, Object::Kind::Buffer, name, desc.label);
    buffer.size_ = desc.size;
    buffer.usage_ = desc.usage;
    return buffer;
}

Result<Texture> Device::create_texture(const TextureDesc& desc) {
    const Limits& limits = ctx_->limits;
    // Zero sizes and a plain texture with several layers are turned away with the same error kind
    // as real excess, before GL sees them.
    if (desc.width == 0 || desc.height == 0 || desc.layers == 0 || desc.width > limits.max_texture_side ||
        desc.height > limits.max_texture_side || desc.layers > limits.max_array_layers ||
        (!desc.array && desc.layers != 1))
        return std::unexpected(
            GpuError{GpuError::Kind::OutOfMemory,
                     fmt::format("texture \"{}\" of {} x {} x {} exceeds the device's limits", desc.label,
                                 desc.width, desc.height, desc.layers)});
    ctx_->make_current();
    clear_errors();
    const GlFormat f = gl_format(desc.format);
    const GLenum target = target_of(desc.array);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    // One level, read texel by texel: nearest filtering keeps integer textures complete.
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
    // A filtered binding gets linear filtering from the sampler object, which takes the place of
    // these parameters.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With an unpack buffer bound, the null pointer below would mean offset 0 in that buffer
    // instead of no data.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    const auto w = static_cast<GLsizei>(desc.width), h = static_cast<GLsizei>(desc.height);
    if (desc.array)
        glTexImage3D(target, 0, static_cast<GLint>(f.internal), w, h, static_cast<GLsizei>(desc.layers), 0,
                     f.format, f.type, nullptr);
    else
        glTexImage2D(target, 0, static_cast<GLint>(f.internal), w, h, 0, f.format, f.type, nullptr);
    if (out_of_memory()) {
        glDeleteTextures(1, &name);
        return std::unexpected(no_memory("texture", desc.label));
    }
    label(*ctx_, GL_TEXTURE, name, desc.label);
    Texture texture;
    static_cast<Object&>(texture) = Object(ctx_, Object::Kind::Texture, name, desc.label);
    texture.width_ = desc.width;
    texture.height_ = desc.height;
    texture.layers_ = desc.layers;
    texture.array_ = desc.array;
    texture.format_ = desc.format;
    return texture;
}

BindGroupLayout Device::create_bind_group_layout(std::string label_text,
                                                 std::vector<LayoutEntry> entries) const {
    return {std::move(label_text), std::move(entries)};
}

// Resolves each layout entry to a slot by binding number, so the entries may come in another order
// than the layout. The slots keep GL names and not the objects.
BindGroup Device::create_bind_group(std::string label_text, const BindGroupLayout& layout,
                                    std::span<const BindEntry> entries) const {
    QX_ASSERT(entries.size() == layout.entries.size());
    BindGroup group;
    group.ctx_ = ctx_.get();
    group.label_ = std::move(label_text);
    for (const LayoutEntry& want : layout.entries) {
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const BindEntry& e) { return e.binding == want.binding; });
        QX_ASSERT(it != entries.end());
        BindGroup::Slot slot{.binding = want.binding, .uniform = want.kind == LayoutEntry::Kind::Uniform};
        if (slot.uniform) {
            const Buffer* const* buffer = std::get_if<const Buffer*>(&it->resource);
            QX_ASSERT(buffer != nullptr && *buffer != nullptr && (*buffer)->ctx_.get() == ctx_.get());
            slot.name = (*buffer)->name_;
            slot.size = (*buffer)->size();
        } else {
            const TextureView* view = std::get_if<TextureView>(&it->resource);
            // Name 0 is the window surface, which cannot be sampled. The array flag must match
            // because GLSL has separate sampler types for plain and array textures.
            QX_ASSERT(view != nullptr && view->ctx == ctx_.get() && view->name != 0 &&
                      view->array == want.array);
            const bool uint = view->format == Format::R8Uint || view->format == Format::Rgba16Uint;
            // Integer textures need an unsigned sampler and cannot be filtered, so they fit
            // UintTexture entries and no others.
            QX_ASSERT(uint == (want.kind == LayoutEntry::Kind::UintTexture));
            slot.name = view->name;
            slot.array = view->array;
            slot.filtered = want.kind == LayoutEntry::Kind::FilteredTexture;
        }
        group.slots_.push_back(slot);
    }
    return group;
}

// Shaders are compiled, linked and then dropped; on every failure path the GL objects made so far
// are deleted.
Result<Pipeline> Device::create_pipeline(const PipelineDesc& desc) {
    QX_ASSERT(desc.layout != nullptr);
    // A vec4 takes 16 bytes, so 3 of them need a stride of at least 48.
    QX_ASSERT(desc.instance_vec4s == 0 || desc.instance_stride >= desc.instance_vec4s * 16);
    // Per-vertex attributes and instance vec4s exclude each other, as a draw sets up one layout or
    // the other.
    QX_ASSERT(desc.vertex_attributes.empty() || (desc.instance_vec4s == 0 && desc.vertex_stride > 0));
    // Each attribute must end within the stride: 2 floats at offset 12 end at byte 20.
    for (const VertexAttribute& a : desc.vertex_attributes)
        QX_ASSERT(a.location < MAX_VERTEX_LOCATIONS && a.floats >= 1 && a.floats <= 4 &&
                  a.offset + a.floats * 4 <= desc.vertex_stride);
    ctx_->make_current();
    const auto vertex_source = with_flip(desc.vertex);
    if (!vertex_source)
        return std::unexpected(GpuError{
            GpuError::Kind::Shader, fmt::format("shader \"{}\": the vertex stage has no main", desc.label)});
    auto vs = compile(GL_VERTEX_SHADER, *vertex_source, desc.label);
    if (!vs) return std::unexpected(vs.error());
    auto fs = compile(GL_FRAGMENT_SHADER, desc.fragment, desc.label);
    if (!fs) {
        glDeleteShader(*vs);
        return std::unexpected(fs.error());
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, *vs);
    glAttachShader(program, *fs);
    glLinkProgram(program);
    // Deletion is only marked while the shaders are attached; they go when the program does.
    glDeleteShader(*vs);
    glDeleteShader(*fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, log.data());
        glDeleteProgram(program);
        return std::unexpected(GpuError{GpuError::Kind::Shader,
                                        fmt::format("shader \"{}\" (link): {}", desc.label, log.c_str())});
    }

    // GLSL 330 has no binding numbers: tie each named block and sampler to its binding here. A name the
    // compiler dropped as unused has nothing to tie.
    glUseProgram(program);
    // Texture units take the binding number too, which is the unit SetBindGroup later activates.
    // glUniform1i writes to the program in use, so the program stays current through this loop.
    for (const LayoutEntry& entry : desc.layout->entries) {
        if (entry.kind == LayoutEntry::Kind::Uniform) {
            const GLuint block = glGetUniformBlockIndex(program, entry.name.c_str());
            if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, entry.binding);
        } else {
            const GLint at = glGetUniformLocation(program, entry.name.c_str());
            if (at >= 0) glUniform1i(at, static_cast<GLint>(entry.binding));
        }
    }
    glUseProgram(0);
    label(*ctx_, GL_PROGRAM, program, desc.label);

    Pipeline pipeline;
    static_cast<Object&>(pipeline) = Object(ctx_, Object::Kind::Program, program, desc.label);
    pipeline.flip_location_ = glGetUniformLocation(program, "qx_flip_y");
    pipeline.stride_ = desc.instance_stride;
    pipeline.vec4s_ = desc.instance_vec4s;
    pipeline.vertex_stride_ = desc.vertex_stride;
    pipeline.vertex_attributes_ = desc.vertex_attributes;
    pipeline.blend_ = desc.blend;
    return pipeline;
}

CommandEncoder Device::create_encoder(std::string label_text) const {
    return CommandEncoder(ctx_.get(), std::move(label_text));
}

// Name 0 marks the window's framebuffer for the Executor. The caller gives the size, which becomes
// the viewport, and the format is fixed to what begin_render_pass asserts.
TextureView Device::surface_view(std::uint32_t width, std::uint32_t height) const {
    return {ctx_.get(), 0, false, Format::Rgba8Unorm, width, height};
}

void Device::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    QX_ASSERT(buffer.ctx_.get() == ctx_.get() && buffer.valid());
    // Subtracting instead of adding offset and size avoids overflow: in a buffer of 64 bytes,
    // offset 60 leaves room for 4.
    QX_ASSERT(offset <= buffer.size() && bytes.size() <= buffer.size() - offset);
    // Logged before the empty check, so a write of 0 bytes still shows up in the log.
    log_entry(*ctx_, {LogEntry::Kind::Write, buffer.label(), bytes.size()});
    if (bytes.empty()) return;
    ctx_->make_current();
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.name_);
    glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset),
                    static_cast<GLsizeiptr>(bytes.size()), bytes.data());
}

void Device::write_texture(const Texture& texture, const TextureWrite& w,
                           std::span<const std::uint8_t> bytes) {
    QX_ASSERT(texture.ctx_.get() == ctx_.get() && texture.valid());
    const std::uint64_t texel = bytes_per_texel(texture.format());
    QX_ASSERT(w.x <= texture.width() && w.width <= texture.width() - w.x);
    QX_ASSERT(w.y <= texture.height() && w.height <= texture.height() - w.y);
    QX_ASSERT(w.layer <= texture.layers() && w.layers <= texture.layers() - w.layer);
    log_entry(*ctx_, {LogEntry::Kind::Write, texture.label(), bytes.size()});
    // Must come before the size sum, where layers - 1 and height - 1 would wrap at 0.
    if (w.width == 0 || w.height == 0 || w.layers == 0) return;
    // GL takes the row pitch in texels, so it has to be a whole number of them.
    QX_ASSERT(w.bytes_per_row % texel == 0 && w.bytes_per_row >= w.width * texel);
    QX_ASSERT(w.rows_per_image >= w.height);
    // The last row needs no padding: 10 x 3 Rgba8 texels in 2 layers, with 256 bytes per row and 4
    // rows per image, need 256 * (4 + 2) + 40 = 1576 bytes.
    const std::uint64_t needed =
        std::uint64_t{w.bytes_per_row} * (std::uint64_t{w.rows_per_image} * (w.layers - 1) + (w.height - 1)) +
        w.width * texel;
    QX_ASSERT(bytes.size() >= needed);

    ctx_->make_current();
    const GlFormat f = gl_format(texture.format());
    const GLenum target = target_of(texture.array());
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(target, texture.name_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(w.bytes_per_row / texel));
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(w.rows_per_image));
    if (texture.array())
        glTexSubImage3D(target, 0, static_cast<GLint>(w.x), static_cast<GLint>(w.y),
                        static_cast<GLint>(w.layer), static_cast<GLsizei>(w.width),
                        static_cast<GLsizei>(w.height), static_cast<GLsizei>(w.layers), f.format, f.type,
                        bytes.data());
    else
        glTexSubImage2D(target, 0, static_cast<GLint>(w.x), static_cast<GLint>(w.y),
                        static_cast<GLsizei>(w.width), static_cast<GLsizei>(w.height), f.format, f.type,
                        bytes.data());
    // Unpack state belongs to the whole context and would skew a later upload that does not set
    // it.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
}

// Records the start of a pass that clears its target. The returned pass points back at this
// encoder and appends to its buffer, so the encoder must outlive it.
RenderPass CommandEncoder::begin_render_pass(std::string label_text, const TextureView& target,
                                             std::array<float, 4> clear) {
    QX_ASSERT(target.ctx == ctx_ && !target.array && target.format == Format::Rgba8Unorm);
    buffer_.commands.emplace_back(detail::PassBegin{std::move(label_text), target, clear, false});
    return RenderPass(*this);
}

// With load set to true the clear is skipped and the target keeps its contents.
RenderPass CommandEncoder::begin_render_pass(std::string label_text, const TextureView& target) {
    QX_ASSERT(target.ctx == ctx_ && !target.array && target.format == Format::Rgba8Unorm);
    buffer_.commands.emplace_back(detail::PassBegin{std::move(label_text), target, {}, true});
    return RenderPass(*this);
}

// Copies the full source size from the origin of layers 0 to layers - 1; the target may be larger,
// and its remaining texels are left as they were.
void CommandEncoder::copy_layers(const Texture& src, const Texture& dst, std::uint32_t layers) {
    QX_ASSERT(src.ctx_.get() == ctx_ && dst.ctx_.get() == ctx_ && src.array() && dst.array());
    QX_ASSERT(src.format() == dst.format() && src.width() <= dst.width() && src.height() <= dst.height());
    QX_ASSERT(layers <= src.layers() && layers <= dst.layers());
    buffer_.commands.emplace_back(
        detail::CopyLayers{src.name_, dst.name_, src.width(), src.height(), layers});
}

void CommandEncoder::copy_to_buffer(const Texture& src, std::uint32_t layer, std::uint32_t width,
                                    std::uint32_t height, const Buffer& dst, std::uint64_t offset,
                                    std::uint32_t bytes_per_row) {
    QX_ASSERT(src.ctx_.get() == ctx_ && dst.ctx_.get() == ctx_);
    QX_ASSERT(layer < src.layers() && width <= src.width() && height <= src.height());
    const std::uint32_t texel = bytes_per_texel(src.format());
    QX_ASSERT(bytes_per_row % texel == 0 && bytes_per_row >= width * texel);
    // height - 1 would wrap for 0 rows. Otherwise the last row counts without padding: 10 x 3
    // Rgba8 texels at 256 bytes per row need 2 * 256 + 40 = 552.
    const std::uint64_t needed =
        height == 0 ? 0 : std::uint64_t{bytes_per_row} * (height - 1) + std::uint64_t{width} * texel;
    QX_ASSERT(offset <= dst.size() && needed <= dst.size() - offset);
    buffer_.commands.emplace_back(detail::CopyToBuffer{src.name_, src.array(), src.format(), layer, width,
                                                       height, dst.name_, offset, bytes_per_row});
}

// Copies the pipeline's state into the command, yet the program itself is named, not held, and
// must still exist at submit.
void RenderPass::set_pipeline(const Pipeline& pipeline) {
    QX_ASSERT(pipeline.ctx_.get() == encoder_->ctx_ && pipeline.valid());
    // draw asserts this, because the Executor forgets the pipeline at the start of each pass.
    pipeline_set_ = true;
    encoder_->buffer_.commands.emplace_back(detail::SetPipeline{
        pipeline.label(), pipeline.name_, pipeline.flip_location_, pipeline.stride_, pipeline.vec4s_,
        pipeline.vertex_stride_, pipeline.vertex_attributes_, pipeline.blend_});
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group) {
    QX_ASSERT(index == 0 && group.ctx_ == encoder_->ctx_);
    encoder_->buffer_.commands.emplace_back(detail::SetBindGroup{group.slots()});
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer) {
    QX_ASSERT(slot == 0 && buffer.ctx_.get() == encoder_->ctx_ && buffer.valid());
    encoder_->buffer_.commands.emplace_back(detail::SetVertexBuffer{buffer.name_});
}

void RenderPass::draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first) {
    QX_ASSERT(pipeline_set_);
    encoder_->buffer_.commands.emplace_back(detail::Draw{vertices, instances, first});
}

namespace {

// Runs one command buffer in order; the state a pass sets lasts until the next pass begins.
class Executor {
  public:
    explicit Executor(detail::Context& ctx) : ctx_(ctx) {}

    void operator()(const detail::PassBegin& c) {
        // The window keeps GL's bottom-up rows, so y stays as it is; for a texture y is negated,
        // which puts the top of the picture in row 0.
        if (c.target.name == 0) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            flip_ = 1.0f;
        } else {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx_.draw_fbo);
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.target.name,
                                   0);
            flip_ = -1.0f;
        }
        // The flip of texture targets mirrors every triangle, and with it GL's idea of its winding.
        glFrontFace(flip_ < 0 ? GL_CW : GL_CCW);
        glViewport(0, 0, static_cast<GLsizei>(c.target.width), static_cast<GLsizei>(c.target.height));
        // glClear obeys the scissor box and the colour mask, so both are reset before clearing.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (!c.load) {
            glClearColor(c.clear[0], c.clear[1], c.clear[2], c.clear[3]);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // State from the previous pass must not leak; a draw that needs a vertex buffer asserts on
        // the 0.
        pipeline_ = {};
        vertex_buffer_ = 0;
    }
    void operator()(const detail::SetPipeline& c) {
        pipeline_ = c;
        glUseProgram(c.program);
        // The uniform lives in the program and keeps its value between passes, so it is set anew
        // with the pipeline, as the last pass may have had the other flip.
        if (c.flip_location >= 0) glUniform1f(c.flip_location, flip_);
        if (c.blend == Blend::Alpha) {
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            // Colour is weighted by source alpha, while alpha itself adds up: 0.5 drawn over 0.5
            // gives 0.5 + 0.5 * 0.5 = 0.75.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
    }
    void operator()(const detail::SetBindGroup& c) {
        for (const BindGroup::Slot& s : c.slots) {
            if (s.uniform) {
                glBindBufferBase(GL_UNIFORM_BUFFER, s.binding, s.name);
            } else {
                glActiveTexture(GL_TEXTURE0 + s.binding);
                glBindTexture(target_of(s.array), s.name);
                // A sampler of 0 hands control back to the texture's own nearest filtering, and
                // clears a linear sampler an earlier group left on this unit.
                glBindSampler(s.binding, s.filtered ? ctx_.linear_sampler : 0);
                // Remembered as a bit so finish can unbind it; the mask has room for units 0 to
                // 31.
                if (s.filtered && s.binding < 32) sampled_units_ |= 1u << s.binding;
            }
        }
        // CopyLayers and the texture writes bind without choosing a unit, so the active one goes
        // back to 0.
        glActiveTexture(GL_TEXTURE0);
    }
    // Kept until the draw, because glVertexAttribPointer takes the buffer bound at that moment
    // into the vertex array.
    void operator()(const detail::SetVertexBuffer& c) { vertex_buffer_ = c.name; }
    void operator()(const detail::Draw& c) {
        if (!pipeline_.vertex_attributes.empty()) {
            QX_ASSERT(vertex_buffer_ != 0);
            glBindVertexArray(ctx_.vertex_vao);
            glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
            // The vertex array remembers what earlier pipelines enabled; a leftover attribute
            // could point into another, perhaps deleted, buffer.
            for (GLuint i = 0; i < MAX_VERTEX_LOCATIONS; ++i)
                glDisableVertexAttribArray(i);
            for (const VertexAttribute& a : pipeline_.vertex_attributes) {
                glEnableVertexAttribArray(a.location);
                glVertexAttribPointer(a.location, static_cast<GLint>(a.floats), GL_FLOAT, GL_FALSE,
                                      static_cast<GLsizei>(pipeline_.vertex_stride),
                                      reinterpret_cast<const void*>(std::uintptr_t{a.offset}));
                glVertexAttribDivisor(a.location, 0);
            }
        } else if (pipeline_.vec4s == 0) {
            glBindVertexArray(ctx_.empty_vao);
        } else {
            QX_ASSERT(vertex_buffer_ != 0);
            glBindVertexArray(ctx_.instance_vao);
            glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
            for (GLuint i = 0; i < pipeline_.vec4s; ++i) {
                glEnableVertexAttribArray(i);
                // The vec4s lie back to back from the start of the stride: location 2 reads at
                // byte 32. The divisor of 1 moves on once per instance instead of once per vertex.
                glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(pipeline_.stride),
                                      reinterpret_cast<const void*>(std::uintptr_t{i} * 16));
                glVertexAttribDivisor(i, 1);
            }
        }
        // Logged ahead of the zero check, so empty draws are listed though nothing is drawn.
        log_entry(ctx_, {LogEntry::Kind::Draw, pipeline_.label, 0, c.vertices, c.instances});
        if (c.vertices != 0 && c.instances != 0)
            glDrawArraysInstanced(GL_TRIANGLES, static_cast<GLint>(c.first), static_cast<GLsizei>(c.vertices),
                                  static_cast<GLsizei>(c.instances));
        glBindVertexArray(0);
    }
    void operator()(const detail::CopyLayers& c) {
        const auto w = static_cast<GLsizei>(c.width), h = static_cast<GLsizei>(c.height);
        if (ctx_.copy_image) {
            glCopyImageSubData(c.src, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, c.dst, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0,
                               w, h, static_cast<GLsizei>(c.layers));
            return;
        }
        // 3.3 core cannot copy images: read each layer through a framebuffer.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx_.copy_fbo);
        glBindTexture(GL_TEXTURE_2D_ARRAY, c.dst);
        for (std::uint32_t layer = 0; layer < c.layers; ++layer) {
            glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, c.src, 0,
                                      static_cast<GLint>(layer));
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glCopyTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, static_cast<GLint>(layer), 0, 0, w, h);
        }
        // Detached so the framebuffer does not hold on to the source's storage after the texture
        // is deleted.
        glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0, 0);
    }
    // Attaches the texture to a framebuffer and reads its texels into the buffer, starting at row
    // 0, which is the top row for pictures drawn through the flip.
    void operator()(const detail::CopyToBuffer& c) {
        const GlFormat f = gl_format(c.format);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx_.read_fbo);
        if (c.array)
            glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, c.texture, 0,
                                      static_cast<GLint>(c.layer));
        else
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.texture, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // With a pack buffer bound, the last argument of glReadPixels is a byte offset into it and
        // not an address, and the transfer does not have to finish before the call returns.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, c.buffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(c.bytes_per_row / bytes_per_texel(c.format)));
        glReadPixels(0, 0, static_cast<GLsizei>(c.width), static_cast<GLsizei>(c.height), f.format, f.type,
                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(c.offset)));
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        if (c.array)
            glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0, 0);
        else
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }

    void finish() {
        // No sampler stays bound to shape another user's textures.
        for (GLuint unit = 0; unit < 32; ++unit)
            if ((sampled_units_ >> unit) & 1u) glBindSampler(unit, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glUseProgram(0);
    }

  private:
    detail::Context& ctx_;
    detail::SetPipeline pipeline_;
    GLuint vertex_buffer_ = 0;
    float flip_ = -1.0f;
    // Bit n stands for texture unit n, set once the linear sampler has been bound there in this
    // run.
    std::uint32_t sampled_units_ = 0;
};

}  // namespace

// The visitor is passed by reference, so its state carries over from one command to the next. The
// flush sends the work off without waiting for it; read_buffer does the waiting.
void Device::submit(CommandBuffer commands) {
    ctx_->make_current();
    Executor run(*ctx_);
    for (const detail::Command& c : commands.commands)
        std::visit(run, c);
    run.finish();
    glFlush();
}

// The fence follows the commands issued so far, so once it is reached the copies into the buffer
// are done and mapping yields their bytes.
Result<std::vector<std::uint8_t>> Device::read_buffer(const Buffer& buffer,
                                                      std::chrono::nanoseconds timeout) {
    QX_ASSERT(buffer.ctx_.get() == ctx_.get() && buffer.valid() && (buffer.usage() & USAGE_MAP_READ));
    ctx_->make_current();
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (fence == nullptr) return std::unexpected(GpuError{GpuError::Kind::Map, "GPU poll failed"});
    // Waited in slices of at most a second, so that a hung driver ends in an error once `timeout` is spent.
    constexpr std::int64_t SLICE = 1'000'000'000;
    // A negative timeout counts as 0, and the first flag still grants one poll. With 2.5 seconds
    // the waits are at most 1, 1 and 0.5.
    std::int64_t left = std::max<std::int64_t>(timeout.count(), 0);
    GLenum waited = GL_TIMEOUT_EXPIRED;
    for (bool first = true; waited == GL_TIMEOUT_EXPIRED && (first || left > 0); first = false) {
        const std::int64_t slice = std::min(left, SLICE);
        // The flush bit makes sure the fence itself reaches the GPU, without which the wait might
        // run out in vain.
        waited = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, static_cast<GLuint64>(slice));
        left -= slice;
    }
    // Deleted before the outcome is looked at, so the error path frees it too.
    glDeleteSync(fence);
    if (waited == GL_WAIT_FAILED || waited == GL_TIMEOUT_EXPIRED)
        return std::unexpected(GpuError{GpuError::Kind::Map, "GPU poll failed"});

    std::vector<std::uint8_t> out(buffer.size());
    // GL refuses to map a length of 0.
    if (out.empty()) return out;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.name_);
    const void* mapped =
        glMapBufferRange(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(buffer.size()), GL_MAP_READ_BIT);
    if (mapped == nullptr) return std::unexpected(GpuError{GpuError::Kind::Map, "buffer mapping failed"});
    std::memcpy(out.data(), mapped, out.size());
    glUnmapBuffer(GL_COPY_READ_BUFFER);
    return out;
}

void Device::set_logging(bool on) {
    // Switching off stops new entries; those already logged stay until clear_log.
    ctx_->logging = on;
}
const std::vector<LogEntry>& Device::log() const {
    return ctx_->log;
}
void Device::clear_log() {
    ctx_->log.clear();
}

}  // namespace qx::render::gpu
