/*
 * Runs the application's window, OpenGL context and event loop on SDL2. SdlLoop::step turns queued
 * SDL events into the app's own events, then delivers at most one redraw, calls about_to_wait and
 * sleeps until the next event or the deadline. create_window makes the SdlWindow, which its caller
 * owns; the loop keeps only a raw pointer to it, for matching event ids and scaling mouse
 * positions. The window clears that pointer and sets the loop's redraw flag, so the loop must
 * outlive it.
 */
#include "qx/game/platform/window.hpp"

#include <algorithm>
#include <climits>

#include <SDL.h>
#include <epoxy/gl.h>

namespace qx::game::platform {

namespace {

// SDL keeps only its latest error, so call this right after the failure and before any clean-up
// that might replace the message.
Error sdl_error(std::string_view context) {
    return Error::msg(SDL_GetError()).context(std::string(context));
}

// UTF-8 of a code point; empty for what is not one.
std::string utf8(std::uint32_t c) {
    std::string out;
    // The converted text is allocated by SDL, so it is copied and then released with SDL_free. A
    // null result leaves `out` empty.
    if (char* text = SDL_iconv_string("UTF-8", "UTF-32LE", reinterpret_cast<const char*>(&c), sizeof c)) {
        out = text;
        SDL_free(text);
    }
    return out;
}

// Pairs an SDL keycode with the app's key. Several codes may share one key, as both Shift keys do.
struct Named {
    SDL_Keycode code;
    NamedKey key;
};
constexpr Named NAMED[] = {
    {SDLK_SPACE, NamedKey::Space},
    {SDLK_RETURN, NamedKey::Enter},
    {SDLK_KP_ENTER, NamedKey::Enter},
    {SDLK_ESCAPE, NamedKey::Escape},
    {SDLK_BACKSPACE, NamedKey::Backspace},
    {SDLK_TAB, NamedKey::Tab},
    {SDLK_LEFT, NamedKey::ArrowLeft},
    {SDLK_RIGHT, NamedKey::ArrowRight},
    {SDLK_UP, NamedKey::ArrowUp},
    {SDLK_DOWN, NamedKey::ArrowDown},
    {SDLK_PAGEUP, NamedKey::PageUp},
    {SDLK_PAGEDOWN, NamedKey::PageDown},
    {SDLK_HOME, NamedKey::Home},
    {SDLK_END, NamedKey::End},
    {SDLK_INSERT, NamedKey::Insert},
    {SDLK_DELETE, NamedKey::Delete},
    {SDLK_F1, NamedKey::F1},
    {SDLK_F2, NamedKey::F2},
    {SDLK_F3, NamedKey::F3},
    {SDLK_F4, NamedKey::F4},
    {SDLK_F5, NamedKey::F5},
    {SDLK_F6, NamedKey::F6},
    {SDLK_F7, NamedKey::F7},
    {SDLK_F8, NamedKey::F8},
    {SDLK_F9, NamedKey::F9},
    {SDLK_F10, NamedKey::F10},
    {SDLK_F11, NamedKey::F11},
    {SDLK_F12, NamedKey::F12},
    {SDLK_LSHIFT, NamedKey::Shift},
    {SDLK_RSHIFT, NamedKey::Shift},
    {SDLK_LCTRL, NamedKey::Control},
    {SDLK_RCTRL, NamedKey::Control},
    {SDLK_LALT, NamedKey::Alt},
    {SDLK_RALT, NamedKey::Alt},
    {SDLK_LGUI, NamedKey::Super},
    {SDLK_RGUI, NamedKey::Super},
};

// The logical key of an SDL key event: a named key, or the character the layout gives.
KeyEvent key_event(const SDL_KeyboardEvent& e) {
    KeyEvent out;
    out.pressed = e.state == SDL_PRESSED;
    const SDL_Keycode code = e.keysym.sym;
    for (const Named& n : NAMED)
        if (n.code == code) out.key = n.key;
    // Space is a named key that also types something, so it gets its text here before the other
    // named keys return without any.
    if (out.key == NamedKey::Space) {
        if (out.pressed) out.text = " ";
        return out;
    }
    if (out.key != NamedKey::Other) return out;
    // Keycodes without the scancode bit are the layout's characters.
    if ((code & SDLK_SCANCODE_MASK) != 0 || code < 0x20 || code == 0x7F) return out;
    std::uint32_t c = static_cast<std::uint32_t>(code);
    const bool upper = (e.keysym.mod & (KMOD_SHIFT | KMOD_CAPS)) != 0;
    // The keycode names the key without its modifiers, so letters are raised by hand: 'a' is 97,
    // less 32 is 65, 'A'. Only a to z are changed.
    if (upper && c >= 'a' && c <= 'z') c -= 'a' - 'A';
    out.character = utf8(c);
    if (out.character.empty()) return out;
    out.key = NamedKey::Character;
    // Only a press carries text, so releasing a key types nothing. `character` is set for both.
    if (out.pressed) out.text = out.character;
    return out;
}

// Ctrl and the GUI key are reported as one modifier. The KMOD masks cover the left and the right
// key alike.
event::Modifiers modifiers_of(std::uint16_t mod) {
    return {(mod & KMOD_ALT) != 0, (mod & (KMOD_CTRL | KMOD_GUI)) != 0, (mod & KMOD_SHIFT) != 0};
}

// Unlisted buttons become Other, so the result is never empty.
std::optional<MouseButton> button_of(std::uint8_t b) {
    switch (b) {
        case SDL_BUTTON_LEFT:
            return MouseButton::Left;
        case SDL_BUTTON_RIGHT:
            return MouseButton::Right;
        case SDL_BUTTON_MIDDLE:
            return MouseButton::Middle;
        case SDL_BUTTON_X1:
            return MouseButton::Back;
        case SDL_BUTTON_X2:
            return MouseButton::Forward;
        default:
            return MouseButton::Other;
    }
}

}  // namespace

// ---- the loop ----

Result<std::unique_ptr<SdlLoop>> SdlLoop::open() {
    // The loop object is made only after SDL has started, so the destructor's quit is matched by a
    // successful start.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return std::unexpected(sdl_error("cannot start the window system"));
    return std::unique_ptr<SdlLoop>(new SdlLoop());
}

SdlLoop::~SdlLoop() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void SdlLoop::run(App& app) {
    while (!exited_)
        step(app, true);
}

// One round of the loop. With `wait` false it handles what is pending and returns without
// sleeping. The app may end the loop from any callback, which is why exited_ is tested after each
// stage.
void SdlLoop::step(App& app, bool wait) {
    if (!resumed_) {
        // Set before the call, so resumed reaches the app once in the loop's life, ahead of any
        // event.
        resumed_ = true;
        app.resumed(*this);
    }
    SDL_Event e;
    // exited_ is tested first, so no further event is taken from the queue once the app has asked
    // to stop.
    while (!exited_ && SDL_PollEvent(&e) != 0)
        dispatch(app, &e);
    if (exited_) return;
    if (redraw_) {
        // Cleared before the app draws, so a redraw requested while drawing survives and is served
        // in the next round.
        redraw_ = false;
        app.window_event(*this, event::RedrawRequested{});
        if (exited_) return;
    }
    app.about_to_wait(*this);
    // A pending redraw must not wait for input, and in polling mode the loop never sleeps.
    if (exited_ || polling_ || redraw_ || !wait) return;
    // Rounded up, so 0.4 ms left waits 1 ms and doesn't spin on waits of 0 until the deadline. A
    // deadline already past is clamped to 0, as SDL takes -1 to mean waiting without end.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until_ - app.now()).count();
    const int ms = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    // The wait removes the event from SDL's queue, so it has to be dispatched here or it would be
    // lost.
    if (SDL_WaitEventTimeout(&e, ms) != 0) dispatch(app, &e);
}

// `raw` must point to an SDL_Event. Window, key and mouse events are dropped unless they carry the
// id of the current window, so late ones for a destroyed window do nothing.
void SdlLoop::dispatch(App& app, const void* raw) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    const auto send = [&](const WindowEvent& ev) { app.window_event(*this, ev); };
    // Window points are physical pixels; SDL reports logical ones.
    const auto ratio = [&] { return window_ ? window_->scale_factor() : 1.0; };
    const auto ours = [&](std::uint32_t id) { return window_ != nullptr && id == window_->id(); };
    switch (e.type) {
        // By default SDL also posts this when its last window is closed, so one close can reach
        // the app as two requests.
        case SDL_QUIT:
            send(event::CloseRequested{});
            break;
        case SDL_WINDOWEVENT:
            if (!ours(e.window.windowID)) break;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    // Asks the window for its size in pixels, because the event itself carries
                    // logical units.
                    const auto [w, h] = window_->inner_size();
                    send(event::Resized{w, h});
                    break;
                }
                case SDL_WINDOWEVENT_CLOSE:
                    send(event::CloseRequested{});
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    send(event::Focused{true});
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    send(event::Focused{false});
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    send(event::PointerLeft{});
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    // Only marks the window; step draws once after the queue is empty, however
                    // many of these arrive.
                    redraw_ = true;
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (!ours(e.key.windowID)) break;
            const event::Modifiers mods = modifiers_of(e.key.keysym.mod);
            // Sent only on a change and ahead of the key, so the app already knows the modifiers
            // when it handles the key.
            if (mods.alt != mods_.alt || mods.ctrl != mods_.ctrl || mods.shift != mods_.shift) {
                mods_ = mods;
                send(mods);
            }
            send(key_event(e.key));
            break;
        }
        case SDL_MOUSEMOTION:
            if (!ours(e.motion.windowID)) break;
            // On a display with scale 2, the logical position 100 becomes 200.
            send(event::PointerMoved{static_cast<float>(e.motion.x * ratio()),
                                     static_cast<float>(e.motion.y * ratio())});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (!ours(e.button.windowID)) break;
            if (const auto b = button_of(e.button.button))
                send(event::Button{*b, e.button.state == SDL_PRESSED});
            break;
        case SDL_MOUSEWHEEL: {
            if (!ours(e.wheel.windowID)) break;
            float y = e.wheel.preciseY;
            // SDL marks reversed scrolling with this flag, and negating brings the value back to
            // the usual direction.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
            send(event::Wheel{y, false});
            break;
        }
        default:
            break;
    }
}

Result<std::unique_ptr<Window>> SdlLoop::create_window(const WindowAttributes& a) {
    // SDL reads these attributes while it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
    // SDL takes signed sizes; without the cap a large value would turn negative.
    const int w = static_cast<int>(std::min<std::uint32_t>(a.width, INT_MAX));
    const int h = static_cast<int>(std::min<std::uint32_t>(a.height, INT_MAX));
    SDL_Window* window =
        SDL_CreateWindow(a.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
    if (window == nullptr) return std::unexpected(sdl_error("cannot create the window"));
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        // The message is taken before the window is destroyed, since that call could replace SDL's
        // error.
        Error e = sdl_error("cannot create the window's OpenGL context");
        SDL_DestroyWindow(window);
        return std::unexpected(std::move(e));
    }
    // From here on `out` owns the window and the context, and its destructor releases both.
    std::unique_ptr<SdlWindow> out(new SdlWindow(*this, window, context));
    // SDL reads the pixels through a bare pointer, so the buffer must be exactly width * height *
    // 4 bytes. An icon that doesn't fit is skipped and the window is still made.
    if (a.icon && a.icon->width > 0 && a.icon->height > 0 &&
        a.icon->rgba.size() == std::size_t{a.icon->width} * a.icon->height * 4) {
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(a.icon->rgba.data()), static_cast<int>(a.icon->width),
            static_cast<int>(a.icon->height), 32, static_cast<int>(a.icon->width * 4),
            SDL_PIXELFORMAT_RGBA32);
        if (icon != nullptr) {
            SDL_SetWindowIcon(window, icon);
            // The surface only borrows the icon's pixels, and SDL keeps its own copy for the
            // window, so it can go at once.
            SDL_FreeSurface(icon);
            out->has_icon_ = true;
        }
    }
    // Events are now matched against this window; one made earlier no longer receives any.
    window_ = out.get();
    return out;
}

// ---- the window ----

SdlWindow::~SdlWindow() {
    // Cleared only if the loop still points here, because a newer window may have taken the place.
    if (loop_->window_ == this) loop_->window_ = nullptr;
    free_cursors();
    // The context belongs to the window, so it goes first.
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
}

std::uint32_t SdlWindow::id() const {
    return SDL_GetWindowID(window_);
}

// The default framebuffer is plain 8-bit RGBA; GL_FRAMEBUFFER_SRGB is never enabled.
SurfaceCapabilities SdlWindow::capabilities() const {
    return {{SurfaceFormat::Rgba8Unorm}, {AlphaMode::Opaque}};
}

void SdlWindow::configure(const SurfaceConfig& config) {
    // The swap interval applies to the current context, so this one must be current first.
    SDL_GL_MakeCurrent(window_, context_);
    SDL_GL_SetSwapInterval(config.vsync ? 1 : 0);
}

// Minimized windows and those without any pixels give Occluded. Otherwise the context is current
// on return, ready for drawing.
Acquire SdlWindow::acquire() {
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0) return Acquire::Occluded;
    const auto [w, h] = inner_size();
    if (w == 0 || h == 0) return Acquire::Occluded;
    SDL_GL_MakeCurrent(window_, context_);
    return Acquire::Delivered;
}

render::gpu::TextureView SdlWindow::frame_view(render::gpu::Device& device, const SurfaceConfig& config) {
    return device.surface_view(config.width, config.height);
}

std::optional<std::uint32_t> SdlWindow::refresh_rate() const {
    SDL_DisplayMode mode{};
    // SDL gives a rate of 0 when it is unknown, which becomes none here.
    if (SDL_GetWindowDisplayMode(window_, &mode) != 0 || mode.refresh_rate <= 0) return std::nullopt;
    return static_cast<std::uint32_t>(mode.refresh_rate);
}

void SdlWindow::free_cursors() {
    if (cursors_.empty()) return;
    // Switches to the default cursor before freeing, so the one on screen is never a freed one.
    SDL_SetCursor(SDL_GetDefaultCursor());
    for (const auto& [shape, c] : cursors_)
        SDL_FreeCursor(c);
    cursors_.clear();
}

// Replaces the whole set. Images with a bad size, or that SDL refuses, are left out, and
// show_cursor then falls back to the default for their shape.
void SdlWindow::set_cursors(const std::map<cursor::Shape, cursor::Image>& images) {
    free_cursors();
    // Larger pointers than this are no pointers; a file could claim any size.
    constexpr std::uint32_t MAX_SIDE = 256;
    for (const auto& [shape, image] : images) {
        if (image.width == 0 || image.height == 0 || image.width > MAX_SIDE || image.height > MAX_SIDE ||
            image.rgba.size() != std::size_t{image.width} * image.height * 4)
            continue;
        const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
        SDL_Surface* pixels = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(image.rgba.data()),
                                                                 w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
        if (pixels == nullptr) continue;
        // The hot spot must lie inside the image: for a width of 32 it is held to 0 to 31.
        SDL_Cursor* made = SDL_CreateColorCursor(pixels, std::clamp(image.hot_x, 0, w - 1),
                                                 std::clamp(image.hot_y, 0, h - 1));
        // The cursor has its own copy of the pixels, so the surface is freed whether or not the
        // cursor was made.
        SDL_FreeSurface(pixels);
        if (made != nullptr) cursors_.emplace(shape, made);
    }
}

void SdlWindow::show_cursor(cursor::Shape shape) {
    const auto it = cursors_.find(shape);
    SDL_SetCursor(it != cursors_.end() ? it->second : SDL_GetDefaultCursor());
}

std::vector<cursor::Shape> SdlWindow::cursor_shapes() const {
    std::vector<cursor::Shape> out;
    for (const auto& [shape, c] : cursors_)
        out.push_back(shape);
    return out;
}

void SdlWindow::present() {
    SDL_GL_SwapWindow(window_);
}

void SdlWindow::set_title(std::string_view title) {
    // SDL needs a terminating NUL, which a string_view doesn't promise, hence the copy.
    SDL_SetWindowTitle(window_, std::string(title).c_str());
}

std::string SdlWindow::title() const {
    return SDL_GetWindowTitle(window_);
}

std::pair<std::uint32_t, std::uint32_t> SdlWindow::inner_size() const {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

std::pair<std::uint32_t, std::uint32_t> SdlWindow::logical_size() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

// Pixels per logical unit, taken from the widths alone: 1600 pixels over 800 units give 2. A width
// of 0 gives 1, which avoids the division by zero.
double SdlWindow::scale_factor() const {
    const auto [lw, lh] = logical_size();
    const auto [pw, ph] = inner_size();
    if (lw == 0) return 1.0;
    return static_cast<double>(pw) / lw;
}

// Only sets the loop's flag, so several requests before the next round lead to one redraw.
void SdlWindow::request_redraw() {
    loop_->redraw_ = true;
}

void SdlWindow::request_inner_size(std::uint32_t width, std::uint32_t height) {
    SDL_SetWindowSize(window_, static_cast<int>(width), static_cast<int>(height));
}

Result<Gpu> SdlWindow::make_gpu() {
    // OpenGL calls act on the current context, so it is made current before the Gpu is set up.
    if (SDL_GL_MakeCurrent(window_, context_) != 0)
        return std::unexpected(sdl_error("cannot create GPU device"));
    return Gpu::for_window();
}

// Reads the back buffer, whose content is undefined after a swap, so call it before present. `y`
// counts from the top: in a window 600 high, y = 0 reads GL row 599. Outside the window the result
// is four zeros.
std::array<std::uint8_t, 4> SdlWindow::read_pixel(std::uint32_t x, std::uint32_t y) const {
    SDL_GL_MakeCurrent(window_, context_);
    const auto [w, h] = inner_size();
    std::array<std::uint8_t, 4> out{};
    if (x >= w || y >= h) return out;
    // Selects the window's own framebuffer for reading, and the binding stays that way afterwards.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The default framebuffer keeps GL's bottom-up rows.
    glReadPixels(static_cast<GLint>(x), static_cast<GLint>(h - 1 - y), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                 out.data());
    return out;
}

}  // namespace qx::game::platform
