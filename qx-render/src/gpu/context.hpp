#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <vector>

#include "qx/render/gpu/device.hpp"

namespace qx::render::gpu::detail {

// What a device and its objects share. The objects keep it alive; once the device is gone `alive` is
// false and dropping an object only forgets its name (the context took the GL objects with it).
struct Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    bool owned = false;  // made here (headless), not adopted from the window layer
    bool alive = true;

    Limits limits;
    bool copy_image = false;    // glCopyImageSubData is there
    bool debug_labels = false;  // KHR_debug object labels are there

    // Scratch objects: attributeless draws need a bound vertex array in the core profile.
    GLuint empty_vao = 0;
    GLuint instance_vao = 0;
    GLuint vertex_vao = 0;
    // Linear filtering, clamped to the edge: bound beside every filtered texture.
    GLuint linear_sampler = 0;
    GLuint draw_fbo = 0;
    GLuint read_fbo = 0;
    GLuint copy_fbo = 0;

    bool logging = false;
    std::vector<LogEntry> log;

    void make_current() const {
        if (owned && eglGetCurrentContext() != context)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    }
};

}  // namespace qx::render::gpu::detail
