/*
 * Runs the setup wizard in a window of its own and returns what the user decided. run builds the
 * Setup model, brings up SDL, OpenGL and ImGui inside a Session, and then loops: wait for input,
 * let Ui lay out one frame, render it, swap. Ui holds hardly any state beyond the model; its
 * buttons call Setup directly or open the file browser, whose answer dialog hands to the Setup
 * method matching the remembered Pick. Closing sets a flag that ends the loop after the current
 * frame, and the background job is then stopped before the outcome is read.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <SDL.h>
#include <epoxy/gl.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "hd_site.hpp"
#include "qx/front/setup.hpp"
#include "setup_browser.hpp"
#include "setup_draw.hpp"

extern char** environ;

namespace qx::front::setup {

namespace fs = std::filesystem;
namespace st = setup_style;

namespace {

// Room for 32 px buttons with 10 px above and below; bottom_bar places them by the same numbers.
constexpr float BAR_HEIGHT = 52;
// How long closing waits for a cancelled job to stop.
constexpr std::chrono::seconds CLOSE_WAIT{5};

// The user's browser, started with an argument vector; the address is the program's own.
void open_url(const std::string& url) {
    // argv points into these strings, so they must stay alive and unchanged until the spawn call
    // has returned. The vector ends with a null pointer, as the exec family requires.
    std::vector<std::string> args = {"xdg-open", url};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
    }
}

float button_width(const char* label) {
    // The width ImGui gives a button sized by its label: text without anything after ##, plus the
    // padding on both sides. It depends on the font and style in force at the call.
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// Lays the next of several items beside the previous one, or on a new line when it would pass `right`.
void flow(const char* label, float right) {
    // SameLine comes first because only then does the cursor show where the item would start. With
    // the cursor at 500, a 150 px button and a limit of 640, 650 is too far and the line breaks.
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + button_width(label) > right) ImGui::NewLine();
}

// The right edge of the content being laid out.
float right_edge() {
    // Valid only at the start of a line, as it adds the item width to the current cursor. The
    // sections therefore read it before they place anything.
    return ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
}

void tooltip(const char* text) {
    // Refers to the item submitted last, so it has to follow its button directly. The flag matters
    // because ImGui otherwise reports a disabled item as not hovered, and the hints explaining why
    // a button is grey would not show.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

void coloured(st::Rgb c, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(st::col(c)));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// Records which button opened the browser, since the path that comes back does not tell.
enum class Pick : std::uint8_t { Installer, GameFolder, Target, HdZip, HdFolder };

class Ui final : public Window {
  public:
    Ui(Setup s, st::Fonts fonts, FrameHook hook)
        : setup_(std::move(s)), fonts_(fonts), hook_(std::move(hook)) {}

    void request_repaint() override { repaint_ = true; }
    void close() override { closing_ = true; }
    // Holds a single request; a second one made before the next delivery replaces the first.
    void request_picture(std::function<void(const Picture&, Window&)> done) override {
        picture_ = std::move(done);
    }

    bool closing() const { return closing_; }
    // The dialog draws on input like the rest: an open one that nobody touches costs nothing.
    FrameState frame_state(int frames) const {
        return {.frames = frames, .repaint = repaint_, .busy = setup_.busy(), .dialog = browser_.is_open()};
    }
    Setup& setup() { return setup_; }

    void frame() {
        // Cleared before the hook runs, so a repaint asked for during this frame survives until
        // run works out its next wait.
        repaint_ = false;
        // Finished work is taken in first, then the hook may act on the model, and only then is
        // busy_ read. The buttons gated by busy_ so see one value throughout the frame, even if
        // one of them starts a job.
        setup_.poll();
        if (hook_) hook_(*this);
        busy_ = setup_.busy();
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        // The window covers the whole display area and must not come to the front on a click, or
        // it could hide windows lying above it.
        ImGui::Begin("setup", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                         ImGuiWindowFlags_NoScrollWithMouse);
        // Begin has already used both values; popping them here keeps the zero padding and border
        // away from windows opened later in the frame.
        ImGui::PopStyleVar(2);
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        // Painted into the window's own draw list ahead of the widgets, because later commands
        // cover earlier ones.
        st::header(dl, {0, 0}, {size.x, st::HEADER_HEIGHT}, fonts_);
        const float bar_top = size.y - BAR_HEIGHT;
        st::parchment(dl, {0, st::HEADER_HEIGHT}, {size.x, bar_top});
        central(size, bar_top);
        bottom_bar(size, bar_top);
        dialog();
        ImGui::End();
    }

    // After the frame was drawn into the back buffer.
    void deliver_picture(int width, int height) {
        if (!picture_) return;
        // The callback is moved out and the member cleared before it is called, so it may ask for
        // another picture from inside without that request being wiped.
        auto done = std::move(picture_);
        picture_ = nullptr;
        Picture p;
        p.width = static_cast<std::uint32_t>(width);
        p.height = static_cast<std::uint32_t>(height);
        p.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        // No padding at the row ends, to match a buffer of exactly width * height * 4 bytes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        std::vector<std::uint8_t> tmp(row);
        // OpenGL returns the bottom row first, so rows are swapped in pairs to put the top first.
        // With a height of 5, rows 0 and 4 and rows 1 and 3 change places and row 2 stays.
        for (int y = 0; y < height / 2; ++y) {
            std::uint8_t* a = p.rgba.data() + static_cast<std::size_t>(y) * row;
            std::uint8_t* b = p.rgba.data() + static_cast<std::size_t>(height - 1 - y) * row;
            std::memcpy(tmp.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, tmp.data(), row);
        }
        done(p, *this);
    }

  private:
    void central(ImVec2 size, float bar_top) {
        ImGui::SetCursorPos({22, st::HEADER_HEIGHT + 16});
        // Leaves 22 px at the sides and 16 px above and below. The lower bound of 40 matters
        // because ImGui reads a child size of zero or less as relative to the remaining space.
        const ImVec2 area{size.x - 44, std::max(bar_top - st::HEADER_HEIGHT - 32, 40.0F)};
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
        ImGui::BeginChild("content", area, false, ImGuiWindowFlags_NoBackground);
        ImGui::PopStyleVar();
        // Room for the cards' shadows and ornaments at the sides.
        ImGui::Indent(4);
        // A negative width means up to 8 px before the right edge. CalcItemWidth turns it into
        // pixels for the cards: in a 780 px window the child is 736 wide, less the indent of 4 and
        // these 8 gives 724 while no scrollbar is shown.
        ImGui::PushItemWidth(-8);
        ImGui::Dummy({0, 4 - ImGui::GetStyle().ItemSpacing.y});
        ImGui::BeginGroup();
        const float width = ImGui::CalcItemWidth();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        // progress reads setup_.job without checking it again, so this test has to stay in front
        // of the call.
        if (setup_.job) {
            progress(width);
            ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});
        }
        if (setup_.message) {
            st::note(setup_.message->error ? st::ERROR : st::SUCCESS, setup_.message->text);
            ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});
        }
        st::tablet(fonts_, "I", "Spieldaten", "erforderlich", [&] { game_section(); });
        ImGui::Dummy({0, 16 - ImGui::GetStyle().ItemSpacing.y});
        st::tablet(fonts_, "II", "HD-Grafik", "optional", [&] { hd_section(); });
        ImGui::Dummy({0, 8});
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        ImGui::PopItemWidth();
        ImGui::Unindent(4);
        ImGui::EndChild();
    }

    void progress(float width) {
        const std::optional<ProgressView> view = setup_.progress_now();
        if (!view) return;
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(st::col(st::DARK_BROWN)));
        ImGui::PushStyleColor(ImGuiCol_FrameBg,
                              ImGui::ColorConvertU32ToFloat4(st::col({202, 171, 118}, 140)));
        ImGui::ProgressBar(view->fraction, {width, 24}, view->text.c_str());
        ImGui::PopStyleColor(2);
        if (view->animated) {
            // A band of light that moves while no total is known.
            const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            const double t = ImGui::GetTime();
            const float span = b.x - a.x, band = span * 0.2F;
            // The band's left edge runs from -0.2 to 1.0 of the bar's width in two seconds (1.2 /
            // 0.6) and then starts over. Being 0.2 wide, it slides in from outside and out again,
            // and the clip rectangle cuts off what hangs over.
            const float x = a.x + static_cast<float>(std::fmod(t * 0.6, 1.2) - 0.2) * span;
            ImDrawList& dl = *ImGui::GetWindowDrawList();
            dl.PushClipRect(a, b, true);
            dl.AddRectFilled({x, a.y + 1}, {x + band, b.y - 1}, st::col(st::GOLD, 150), 3);
            dl.PopClipRect();
        }
        const std::string label(cancel_label(setup_.job->kind));
        // Asks for the cancellation and returns to drawing; a later poll brings the model up to
        // date.
        if (ImGui::Button(label.c_str(), {0, 28})) setup_.cancel_job();
    }

    void game_section() {
        // Measured before the first item; flow needs this limit later, when the cursor has moved
        // on.
        const float right = right_edge();
        ImGui::TextWrapped("%s",
                           "Dieses Programm enthält keine Spieldaten. Es liest die Original-Daten von „Die "
                           "Sarnek IV Gold“ (Parvo, Version 2.50.1516), die Sie selbst besitzen.");
        const Status s = setup_.game_status();
        st::status(s.ok, s.ok ? st::SUCCESS : st::ERROR, s.text);
        ImGui::Dummy({0, 4 - ImGui::GetStyle().ItemSpacing.y});
        // While a job runs, no new source can be picked; the target button further down is locked
        // in the same way.
        ImGui::BeginDisabled(busy_);
        const char* installer = "Parvo-Installer wählen …";
        if (ImGui::Button(installer))
            ask(Pick::Installer, {"Parvo-Installer von Die Sarnek IV Gold wählen",
                                  setup_.target_dialog_start(),
                                  false,
                                  "Windows-Programm",
                                  {"exe", "EXE"}});
        tooltip("setup_the_veskers_4_gold_*.exe – wird in den Zielordner entpackt");
        const char* folder = "Vorhandenen Spielordner wählen …";
        flow(folder, right);
        if (ImGui::Button(folder))
            ask(Pick::GameFolder, {"Ordner mit Die Sarnek IV wählen", home(), true, "", {}});
        tooltip("ein installiertes Spiel oder schon entpackte Daten (mit gfx.lib und Gfx/)");
        ImGui::EndDisabled();

        ImGui::PushFont(fonts_.small);
        const std::string target = "Ziel beim Entpacken: " + setup_.target.string();
        ImGui::TextWrapped("%s", target.c_str());
        const char* change = "ändern …";
        flow(change, right);
        ImGui::BeginDisabled(busy_);
        // The body padding of 6 above and below would not leave the small font enough room in a 20
        // px button.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {8, 3});
        if (ImGui::Button(change, {0, 20}))
            ask(Pick::Target,
                {"Zielordner für die entpackten Spieldaten", setup_.target_dialog_start(), true, "", {}});
        ImGui::PopStyleVar();
        ImGui::EndDisabled();
        ImGui::PopFont();
    }

    void hd_section() {
        const float right = right_edge();
        // Inside this box the item width and wrapping are the narrower ones boxed has pushed, so
        // `right` from above applies only to the buttons outside it.
        st::boxed(st::col(st::NOTICE_FILL), st::col(st::NOTICE_EDGE), 1.5F, 3, {12, 12}, [&] {
            st::warning_sign();
            ImGui::SameLine();
            ImGui::PushFont(fonts_.notice);
            coloured(st::NOTICE_TEXT, "Hinweis: Inhalte von Dritten");
            ImGui::PopFont();
            coloured(st::NOTICE_TEXT, setup_.hd_notice_origin());
            coloured(st::NOTICE_TEXT, setup_.hd_notice_download());
            // The address is shown and clickable only for a host that hd_site_known accepts.
            // Underline, hand cursor and click all refer to the text item just drawn, so nothing
            // may be placed between them.
            if (hd_site_known(setup_.service.site_host)) {
                coloured(st::NOTICE_TEXT, setup_.service.site_host);
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                ImGui::GetWindowDrawList()->AddLine({a.x, b.y}, {b.x, b.y}, st::col(st::NOTICE_TEXT), 1);
                if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                if (ImGui::IsItemClicked()) open_url(setup_.hd_site_url());
            }
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(st::col(st::NOTICE_TEXT)));
            // Writes straight into the model, ahead of the state and permission queries further
            // down, so they run after a tick made in this frame.
            ImGui::Checkbox("Ich habe verstanden, dass die HD-Grafiken von Dritten stammen.",
                            &setup_.hd_agreed);
            ImGui::PopStyleColor();
        });
        ImGui::Dummy({0, 4 - ImGui::GetStyle().ItemSpacing.y});
        const Setup::HdState state = setup_.hd_state();
        if (state.kind == Setup::HdState::Kind::Installed)
            st::status(true, st::SUCCESS, state.text);
        else
            coloured(st::TEXT, state.text);

        // Asked once, so the download and zip buttons and their hints agree even if pressing the
        // first one changes the model's answer.
        const bool fetch = setup_.can_fetch_hd();
        const char* download = "HD-Grafik herunterladen und einrichten";
        ImGui::BeginDisabled(!fetch);
        if (ImGui::Button(download)) setup_.download_hd(setup_.hd_target);
        ImGui::EndDisabled();
        if (!fetch) tooltip("Bitte zuerst den Hinweis bestätigen.");
        const char* zip = "assets.zip wählen …";
        flow(zip, right);
        ImGui::BeginDisabled(!fetch);
        if (ImGui::Button(zip))
            ask(Pick::HdZip, {"assets.zip des HD-Patches wählen", home(), false, "Zip", {"zip"}});
        ImGui::EndDisabled();
        if (!fetch) tooltip("Bitte zuerst den Hinweis bestätigen.");
        const char* folder = "HD-Ordner wählen …";
        flow(folder, right);
        // Choosing a folder already on disk is held back by a running job alone, not by
        // can_fetch_hd.
        ImGui::BeginDisabled(busy_);
        if (ImGui::Button(folder))
            ask(Pick::HdFolder, {"Ordner des HD-Patches wählen (mit paks/)", home(), true, "", {}});
        ImGui::EndDisabled();
        const char* off = "Ohne HD-Grafik";
        flow(off, right);
        ImGui::BeginDisabled(!setup_.can_switch_hd_off());
        if (ImGui::Button(off)) setup_.switch_hd_off();
        ImGui::EndDisabled();
        coloured(st::TEXT, "Ziel: " + setup_.hd_target.string());
    }

    void bottom_bar(ImVec2 size, float top) {
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        dl.AddRectFilled({0, top}, size, st::col(st::BAR));
        dl.AddLine({0, top + 1}, {size.x, top + 1}, st::col(st::GOLD), 2);
        const float y = top + 10;
        // Buttons are placed from the right: at a width of 780 the start button begins at 614 and
        // the quit button, 108 px further left, at 506.
        const float start_x = size.x - 16 - 150;
        ImGui::SetCursorPos({start_x, y});
        // Kept for the whole method: start_game may change the answer, yet the colours, the
        // disabled block and the hint must belong together.
        const bool can = setup_.can_start();
        ImGui::BeginDisabled(!can);
        ImGui::PushFont(fonts_.button);
        // Disabled, the button turns flat grey: a dimmed red would still read as the way on.
        const auto colour = [&](st::Rgb on, st::Rgb off) {
            return ImGui::ColorConvertU32ToFloat4(st::col(can ? on : off));
        };
        const st::Rgb flat{88, 84, 78};
        ImGui::PushStyleColor(ImGuiCol_Button, colour(st::DARK_RED, flat));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour({150, 40, 30}, flat));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(st::DARKEST_RED, flat));
        ImGui::PushStyleColor(ImGuiCol_Text, colour(st::LIGHT_GOLD, {170, 166, 158}));
        ImGui::PushStyleColor(ImGuiCol_Border, colour(st::GOLD, {120, 116, 108}));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.5F);
        if (ImGui::Button("Spiel starten", {150, 32})) {
            // start_game comes before the flag. The current frame is still finished, and run then
            // leaves its loop and reads the outcome from the same model.
            setup_.start_game();
            closing_ = true;
        }
        ImGui::PopStyleVar();
        // Must equal the number of colours pushed above; a mismatch would upset ImGui's stack for
        // everything drawn afterwards.
        ImGui::PopStyleColor(5);
        ImGui::PopFont();
        ImGui::EndDisabled();
        if (!can) tooltip("Zuerst die Spieldaten einrichten.");
        ImGui::SetCursorPos({start_x - 8 - 100, y});
        if (ImGui::Button("Beenden", {100, 32})) {
            // Signals the job now, so it can already be stopping while the last frame is drawn;
            // the waiting is done in run.
            setup_.cancel_job();
            closing_ = true;
        }
        ImGui::PushFont(fonts_.small);
#ifdef __APPLE__
        constexpr std::string_view HOW_TO_OPEN = "Wahltaste (alt) beim Start öffnet dieses Fenster";
#else
        constexpr std::string_view HOW_TO_OPEN = "»qx --setup« öffnet dieses Fenster";
#endif
        const std::string footer = fmt::format("Version {}  ·  {}", VERSION, HOW_TO_OPEN);
        // Centres the text on the 32 px buttons. The small font is pushed before this, as the line
        // height is that of the current font.
        ImGui::SetCursorPos({16, y + 16 - ImGui::GetTextLineHeight() / 2});
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(st::col(st::FOOTER)));
        ImGui::TextUnformatted(footer.c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }

    // Start folder for the browser; with HOME unset or empty it is the root, so the path is
    // absolute unless HOME itself is relative.
    static fs::path home() {
        const char* h = std::getenv("HOME");
        return h != nullptr && *h != '\0' ? fs::path(h) : fs::path("/");
    }

    // There is one browser and one pick_, so a new request replaces the meaning of the previous
    // one. Both are set together here; opening the browser elsewhere would send its result to the
    // wrong Setup method.
    void ask(Pick pick, BrowseRequest request) {
        pick_ = pick;
        browser_.open(std::move(request));
    }

    void dialog() {
        // Drawn on each frame, also during a job, since the browser lives from these calls. It
        // returns a path only in the frame where one was chosen.
        const std::optional<fs::path> chosen = browser_.draw();
        // Asks the model afresh instead of using busy_, because a job may have started since that
        // value was taken. A path chosen during a job is dropped, not kept for later.
        if (!chosen || setup_.busy()) return;
        switch (pick_) {
            case Pick::Installer:
                setup_.choose_installer(*chosen);
                break;
            case Pick::GameFolder:
                setup_.choose_game_folder(*chosen);
                break;
            case Pick::Target:
                setup_.change_target(*chosen);
                break;
            case Pick::HdZip:
                setup_.pick_hd_zip(*chosen, setup_.hd_target);
                break;
            case Pick::HdFolder:
                setup_.choose_hd_folder(*chosen);
                break;
        }
    }

    Setup setup_;
    st::Fonts fonts_;
    FrameHook hook_;
    Browser browser_;
    Pick pick_ = Pick::Installer;
    // Value from the start of the frame, used for greying out buttons.
    bool busy_ = false;
    bool repaint_ = false;
    bool closing_ = false;
    std::function<void(const Picture&, Window&)> picture_;
};

// SDL keeps just its latest error text, so this has to be called right after the failing call. In
// run the message is built before Session's destructor makes further SDL calls.
Error window_error(std::string_view what) {
    return Error::msg(fmt::format("setup window: {}: {}", what, SDL_GetError()));
}

// The window system, its GL context and the toolkit; torn down in reverse order.
struct Session {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    // These flags turn true only once their part is up, so an early return from run tears down
    // exactly what was started.
    bool imgui = false;
    bool sdl_backend = false;
    bool gl_backend = false;
    ~Session() {
        // The backends go first, as their shutdown still needs the ImGui context, and the renderer
        // also frees its objects through the live GL context. The GL context in turn goes before
        // its window.
        if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
        if (sdl_backend) ImGui_ImplSDL2_Shutdown();
        if (imgui) ImGui::DestroyContext();
        if (gl != nullptr) SDL_GL_DeleteContext(gl);
        if (window != nullptr) SDL_DestroyWindow(window);
        // The video system stays up with the GL driver (see `run`).
    }
};

}  // namespace

Result<Outcome> run(const SetupArgs& args, const FrameHook& each_frame) {
    // Comes before any window work, so unusable arguments are reported without a window flashing
    // up. From here on failures return an error value, and Session cleans up on each path after it
    // is declared.
    auto created = Setup::create(args);
    if (!created) return std::unexpected(std::move(created.error()));
#if defined(__linux__)
    // Without a display the video system would be probed in vain (and say so on standard error).
    const auto unset = [](const char* name) {
        const char* v = std::getenv(name);
        return v == nullptr || *v == '\0';
    };
    if (!args.shot && unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("SDL_VIDEODRIVER"))
        return std::unexpected(Error::msg("setup window: no display to show it on (DISPLAY is not set)"));
#endif
    // Set ahead of the video start, because SDL reads the window class while it initialises X11.
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", "sarnek4-setup");
    SDL_SetHint("SDL_APP_NAME", "sarnek4-setup");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return std::unexpected(window_error("starting the video system"));
    Session session;
    // A window nobody can see could never be closed: without a display only a screenshot run may go on.
    const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!args.shot && (driver == "offscreen" || driver == "dummy"))
        return std::unexpected(
            Error::msg(fmt::format("setup window: no display to show it on (video driver {})", driver)));
    // The GL driver and the video system stay up until the process ends (it ends or is replaced right
    // after the wizard): what the driver keeps would otherwise outlive its code.
    if (SDL_GL_LoadLibrary(nullptr) != 0) return std::unexpected(window_error("loading OpenGL"));
    // These attributes apply to windows created afterwards, so they must precede SDL_CreateWindow.
    // Version 3.3 core matches the shader version given to the ImGui renderer below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const auto [w, h] = args.size.value_or(std::pair<std::uint32_t, std::uint32_t>{780, 800});
    // The cap keeps the cast to int in range: a requested width of 4,000,000,000 becomes 16384 and
    // not a negative number.
    session.window =
        SDL_CreateWindow("Sarnek IV – Spieldaten", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         static_cast<int>(std::min(w, 16384u)), static_cast<int>(std::min(h, 16384u)),
                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (session.window == nullptr) return std::unexpected(window_error("opening the window"));
    SDL_SetWindowMinimumSize(session.window, 620, 560);
    session.gl = SDL_GL_CreateContext(session.window);
    if (session.gl == nullptr) return std::unexpected(window_error("creating the GL context"));
    SDL_GL_MakeCurrent(session.window, session.gl);
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    session.imgui = true;
    ImGuiIO& io = ImGui::GetIO();
    // Stops ImGui from writing its settings and log files into the current directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Fonts have to be in the atlas before the first frame, when the renderer uploads it as a
    // texture.
    const st::Fonts fonts = st::load_fonts(io);
    st::apply(ImGui::GetStyle());
    session.sdl_backend = ImGui_ImplSDL2_InitForOpenGL(session.window, session.gl);
    session.gl_backend = ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!session.sdl_backend || !session.gl_backend)
        return std::unexpected(Error::msg("setup window: the GUI toolkit could not start on this window"));

    // Declared after `session` and so destroyed before it, while the window and toolkit still
    // exist.
    Ui ui(std::move(*created), fonts, each_frame);
    int frames = 0;
    // Tested only here, so a frame in which closing was requested is still drawn, and a picture
    // asked for in it is still delivered.
    while (!ui.closing()) {
        SDL_Event event;
        // A few frames after input settle the layout; a running job moves its display every 100 ms without
        // input; an idle wizard sleeps until input comes.
        const std::optional<int> wait = frame_wait_ms(ui.frame_state(frames));
        // A timeout returns 0 and still leads to a frame, which is how a running job's display
        // advances. With no wait value the call blocks until an event arrives.
        const int got = wait ? SDL_WaitEventTimeout(&event, *wait) : SDL_WaitEvent(&event);
        if (got != 0) {
            // The first event is already in hand, hence the do loop. Emptying the queue before
            // drawing means a burst of mouse moves costs one frame instead of one per event.
            do {
                ImGui_ImplSDL2_ProcessEvent(&event);
                if (event.type == SDL_QUIT) ui.close();
                if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) ui.close();
            } while (SDL_PollEvent(&event) != 0);
            // Restarts the count that frame_wait_ms uses to let the layout settle; frames drawn
            // after a timeout keep counting up.
            frames = 0;
        }
        // Both backends go before ImGui::NewFrame, which needs the display size, time and input
        // they supply.
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ui.frame();
        ImGui::Render();
        int dw = 0, dh = 0;
        // Size in pixels, which on a high-density display is larger than the window size ImGui
        // lays out in. The viewport and the delivered picture both use it.
        SDL_GL_GetDrawableSize(session.window, &dw, &dh);
        glViewport(0, 0, dw, dh);
        glClearColor(234 / 255.0F, 220 / 255.0F, 186 / 255.0F, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Has to read the back buffer before the swap, after which its contents are undefined.
        ui.deliver_picture(dw, dh);
        SDL_GL_SwapWindow(session.window);
        ++frames;
    }
    // A job still running is cancelled and joined, so no worker outlives the wizard; its folder keeps its
    // unfinished mark.
    if (!ui.setup().close(CLOSE_WAIT))
        fmt::print(stderr, "setup: the background job took more than {} s to stop\n", CLOSE_WAIT.count());
    // Read after close, so results the job delivered while stopping can still count. A job that
    // overran the wait is reported on standard error but does not turn the outcome into an error.
    return ui.setup().outcome_value();
}

}  // namespace qx::front::setup
