// Making and adopting GL contexts: EGL without a surface for the headless device, or whatever the window
// layer made current.
#include "context.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace qx::render::gpu {

namespace {

// eglGetError also resets the error, so this must run straight after the failed call, before
// another EGL call replaces it.
std::string egl_error() {
    return fmt::format("EGL error {:#06x}", static_cast<unsigned>(eglGetError()));
}

GpuError adapter_error(std::string text) {
    return {GpuError::Kind::Adapter, std::move(text)};
}
GpuError device_error(std::string text) {
    return {GpuError::Kind::Device, std::move(text)};
}

// Empty for no display as well as for a failed start, so open_display can simply go on to its next
// candidate.
std::optional<EGLDisplay> initialise(EGLDisplay display) {
    if (display == EGL_NO_DISPLAY) return std::nullopt;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return std::nullopt;
    return display;
}

// Surfaceless first (no window system, no device file needed), then the first device, then the default.
Result<EGLDisplay> open_display() {
    // No display exists yet, so these ask for client extensions, which EGL reports on
    // EGL_NO_DISPLAY.
    const bool surfaceless = epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless");
    const bool platform_ext = epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base");
    if (surfaceless && platform_ext) {
        if (auto d = initialise(
                eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)))
            return *d;
    }
    if (platform_ext && epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device") &&
        epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration")) {
        EGLDeviceEXT devices[8];
        EGLint count = 0;
        if (eglQueryDevicesEXT(8, devices, &count)) {
            // At most 8 devices are listed; the first that initialises wins.
            for (EGLint i = 0; i < count; ++i) {
                if (auto d =
                        initialise(eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr)))
                    return *d;
            }
        }
    }
    if (auto d = initialise(eglGetDisplay(EGL_DEFAULT_DISPLAY))) return *d;
    return std::unexpected(
        adapter_error(fmt::format("no EGL display could be initialised ({})", egl_error())));
}

// The lower of the two limits, but at least 1: 16384 with a cap of 8192 gives 8192, and a query
// that left 0 gives 1.
std::uint32_t capped(GLint reported, std::uint32_t cap) {
    return std::max(1u, std::min(static_cast<std::uint32_t>(std::max(reported, 1)), cap));
}

// Reads the context's limits (capped by those already in `ctx`) and features and makes the scratch
// objects; the context is current.
void finish_setup(detail::Context& ctx) {
    GLint side = 0, layers = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &layers);
    ctx.limits.max_texture_side = capped(side, ctx.limits.max_texture_side);
    ctx.limits.max_array_layers = capped(layers, ctx.limits.max_array_layers);
    const int version = epoxy_gl_version();
    // The caller's value acts as a permission: false stays false even where the driver has the
    // call, which sends layer copies through framebuffers.
    ctx.copy_image = ctx.copy_image && (version >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image"));
    ctx.debug_labels = version >= 43 || epoxy_has_gl_extension("GL_KHR_debug");

    glGenVertexArrays(1, &ctx.empty_vao);
    glGenVertexArrays(1, &ctx.instance_vao);
    glGenVertexArrays(1, &ctx.vertex_vao);
    glGenSamplers(1, &ctx.linear_sampler);
    glSamplerParameteri(ctx.linear_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(ctx.linear_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(ctx.linear_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(ctx.linear_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameterf(ctx.linear_sampler, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(ctx.linear_sampler, GL_TEXTURE_MAX_LOD, 32.0f);
    glGenFramebuffers(1, &ctx.draw_fbo);
    glGenFramebuffers(1, &ctx.read_fbo);
    glGenFramebuffers(1, &ctx.copy_fbo);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    // GL's default alignment of 4 would expect padded rows; a one-byte format 5 texels wide has
    // rows of 5 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

}  // namespace

// Goes from display to config to context, then makes the context current before finish_setup,
// whose GL calls act on the current one. The options go into the Context first because
// finish_setup narrows the limits and copy_image it finds there.
Result<Device> Device::headless(const HeadlessOptions& options) {
    auto display = open_display();
    if (!display) return std::unexpected(display.error());
    // The display stays initialised for the process: it is shared by every device on its platform, and
    // terminating it would unload the driver under the others.
    auto fail = [](GpuError e) -> Result<Device> { return std::unexpected(std::move(e)); };
    // EGL starts with OpenGL ES as the bound API, and eglCreateContext makes a context for
    // whichever API is bound.
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail(adapter_error(fmt::format("EGL cannot bind OpenGL ({})", egl_error())));

    // A surface type of 0 is spelt out because the default asks for window support, which a
    // display without windows may not offer.
    const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(*display, config_attribs, &config, 1, &configs) || configs < 1) {
        // Without a matching config a context can still be made if the display allows contexts
        // with no config.
        if (!epoxy_has_egl_extension(*display, "EGL_KHR_no_config_context"))
            return fail(adapter_error("no EGL configuration renders with OpenGL"));
        config = EGL_NO_CONFIG_KHR;
    }

    const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                      3,
                                      EGL_CONTEXT_MINOR_VERSION,
                                      3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
    EGLContext context = eglCreateContext(*display, config, EGL_NO_CONTEXT, context_attribs);
    if (context == EGL_NO_CONTEXT)
        return fail(device_error(fmt::format("cannot create an OpenGL 3.3 core context ({})", egl_error())));
    if (!eglMakeCurrent(*display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // Taken before eglDestroyContext, which would overwrite the error.
        const std::string why = egl_error();
        eglDestroyContext(*display, context);
        return fail(device_error(fmt::format("cannot make the OpenGL context current ({})", why)));
    }

    auto ctx = std::make_shared<detail::Context>();
    ctx->display = *display;
    ctx->context = context;
    ctx->owned = true;
    ctx->copy_image = options.copy_image;
    ctx->limits = options.limits;
    finish_setup(*ctx);
    return Device(std::move(ctx));
}

// Needs a current context from the window layer, since the version query and finish_setup read it.
// owned stays false, so make_current does nothing for this device and the destructor leaves the
// context itself alone. Versions are major times 10 plus minor: 32 is refused as 3.2.
Result<Device> Device::adopt_current() {
    const int version = epoxy_gl_version();
    if (version < 33)
        return std::unexpected(device_error(fmt::format(
            "the window's OpenGL context is version {}.{}, 3.3 is needed", version / 10, version % 10)));
    auto ctx = std::make_shared<detail::Context>();
    ctx->copy_image = true;
    finish_setup(*ctx);
    return Device(std::move(ctx));
}

Device::Device(Device&&) noexcept = default;

// Moves the old state into a temporary whose destructor frees its GL objects; assigning ctx_ alone
// would drop the Context without deleting them.
Device& Device::operator=(Device&& other) noexcept {
    if (this != &other) {
        Device gone(std::move(*this));
        ctx_ = std::move(other.ctx_);
    }
    return *this;
}

Device::~Device() {
    // A moved-from device has no context and nothing to free.
    if (!ctx_) return;
    detail::Context& ctx = *ctx_;
    ctx.make_current();
    glDeleteVertexArrays(1, &ctx.empty_vao);
    glDeleteVertexArrays(1, &ctx.instance_vao);
    glDeleteVertexArrays(1, &ctx.vertex_vao);
    glDeleteSamplers(1, &ctx.linear_sampler);
    glDeleteFramebuffers(1, &ctx.draw_fbo);
    glDeleteFramebuffers(1, &ctx.read_fbo);
    glDeleteFramebuffers(1, &ctx.copy_fbo);
    // Released first, because EGL puts off destroying a context that is still current.
    if (ctx.owned) {
        eglMakeCurrent(ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(ctx.display, ctx.context);
    }
    // Objects may outlive the device through their shared Context; Object::release checks this
    // before it touches GL.
    ctx.alive = false;
}

const Limits& Device::limits() const {
    return ctx_->limits;
}

std::string Device::renderer() const {
    ctx_->make_current();
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name ? name : "";
}

}  // namespace qx::render::gpu
