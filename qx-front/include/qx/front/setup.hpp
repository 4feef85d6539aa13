#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "qx/install/error.hpp"
#include "qx/install/folders.hpp"
#include "qx/install/hd.hpp"

// The game-data setup wizard's model: where the data goes, the background jobs that unpack and download
// it, the choices of both sections and the restart into the game. The window (setup_window.cpp) only
// draws this record and forwards clicks to it, so everything here runs without a window.
namespace qx::front {

namespace setup {

using Error = install::Error;
template <class T>
using Result = install::Result<T>;

enum class Outcome : std::uint8_t { Start = 0, Quit = 1 };

// Guarded by the Setup's outcome mutex; written only on the main thread.
struct SharedOutcome {
    std::mutex mutex;
    Outcome value = Outcome::Quit;
};

struct Progress {
    std::string stage;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const Progress&) const = default;
};

struct ProgressCell {
    std::mutex mutex;
    Progress value;
};

enum class JobKind : std::uint8_t {
    Installer = 0,
    HdDownload = 1,
    HdZip = 2,
    // Reading a chosen game folder's version warnings, which reads its archives whole.
    Check = 3,
};

namespace done {
struct Game {
    std::filesystem::path dir;
    std::vector<std::string> warnings;
    bool unpacked = false;  // from the installer rather than an existing folder
    bool operator==(const Game&) const = default;
};
struct Hd {
    std::optional<std::string> version;
    std::filesystem::path dir;
    bool operator==(const Hd&) const = default;
};
}  // namespace done
using Done = std::variant<done::Game, done::Hd>;

using Report = std::function<void(std::string_view stage, std::uint64_t done, std::uint64_t total)>;
using Work = std::function<Result<Done>(const Report&, const std::atomic<bool>& cancel)>;

// The worker's end, handed over once: the result and a flag the window reads without waiting.
struct Finish {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::optional<Result<Done>> result;
};

struct Job {
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<ProgressCell> progress;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<Finish> finish;  // none for the demo job
    std::thread handle;
    JobKind kind = JobKind::Installer;

    Job() = default;
    Job(Job&&) = default;
    Job& operator=(Job&&) = delete;
    // A worker still running is cancelled and joined: none outlives its job (the workers read the flag
    // within every file and transfer).
    ~Job();

    bool finished() const;
    Progress snapshot() const;
};

// Starts a worker thread; tests replace it by one that fails as the system may.
using Spawn = std::function<std::thread(std::function<void()>)>;
std::thread spawn_thread(std::function<void()> body);

struct Message {
    bool error = false;
    std::string text;
    bool operator==(const Message&) const = default;
};

// The progress display's contents at one moment.
struct ProgressView {
    std::string text;
    float fraction = 0;
    bool animated = false;  // no total yet
};
ProgressView progress_view(const Progress& p, double elapsed_seconds);
// The cancel button under the progress bar.
std::string_view cancel_label(JobKind kind);

// A state line: tick or cross, and its text.
struct Status {
    bool ok = false;
    std::string text;
    bool operator==(const Status&) const = default;
};

// The version warnings of the game data in `dir`, read without HD graphics; an error when it cannot be read.
Result<std::vector<std::string>> warnings_of(const std::filesystem::path& dir);
// The same, ending with the error "cancelled" as soon as `cancel` is found set between its reads.
Result<std::vector<std::string>> warnings_of(const std::filesystem::path& dir,
                                             const std::atomic<bool>& cancel);

// What the window decides its next frame by.
struct FrameState {
    int frames = 0;        // frames drawn since the window opened or input last came
    bool repaint = false;  // something asked for a frame
    bool busy = false;     // a job runs
    bool dialog = false;   // the file dialog is open
};
// Frames drawn at once after input while the layout settles; more while the file dialog is open, whose
// backdrop fades in over a sixth of a second.
inline constexpr int SETTLE_FRAMES = 3;
inline constexpr int DIALOG_SETTLE_FRAMES = 12;
// How long the window waits for input before it draws again: not at all while the layout settles after
// input or when something asked for a frame, 100 ms while a job runs (its progress moves without input),
// else until input comes (none: an idle wizard draws nothing, an open dialog included).
std::optional<int> frame_wait_ms(const FrameState& state);

// The arguments of the new start: the program's own (without its name) less "--setup" and the arguments
// the system adds ("-psn_..."), then `extra`.
std::vector<std::string> restart_args(std::span<const std::string> own, std::span<const std::string> extra);
// Replaces the process by a new start of the program; returns only on failure.
Error restart(std::span<const std::string> extra);
// The same with exactly these arguments (the program name not among them).
Error restart_with(std::span<const std::string> arguments);

// The default folders, refused without a configuration folder: the data would land in whatever folder the
// program was started from.
struct Targets {
    std::filesystem::path game;
    std::filesystem::path hd;
};
Result<Targets> default_targets();

inline constexpr std::string_view VERSION = "0.1.1";

}  // namespace setup

struct SetupArgs;

namespace setup {

// A picture of the wizard's window: RGBA, rows top to bottom.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// What the wizard's window offers a driver that runs once per frame (the screenshot run).
class Window {
  public:
    virtual ~Window() = default;
    virtual void request_repaint() = 0;
    virtual void close() = 0;
    // `done` gets the picture of the frame being drawn, after it was drawn.
    virtual void request_picture(std::function<void(const Picture&, Window&)> done) = 0;
};
using FrameHook = std::function<void(Window&)>;

// Shows the wizard until its window closes; `each_frame` runs at the start of every frame.
Result<Outcome> run(const SetupArgs& args, const FrameHook& each_frame = {});

}  // namespace setup

// What the program's entry passes to the wizard.
struct SetupArgs {
    std::optional<std::string> shot;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    bool demo = false;
};

// The wizard's state, owned by its window on the main thread.
class Setup {
  public:
    std::filesystem::path target;
    std::filesystem::path hd_target;
    install::DataPaths paths;
    std::optional<setup::Message> message;
    std::optional<setup::Job> job;
    std::shared_ptr<setup::SharedOutcome> outcome = std::make_shared<setup::SharedOutcome>();
    bool hd_agreed = false;
    // Where the HD patch is asked for and downloaded from.
    install::hd::Service service;
    setup::Spawn spawn = setup::spawn_thread;

    // The state at the window's creation: default folders, the stored data paths, with `demo` a progress
    // display that never ends.
    static setup::Result<Setup> create(const SetupArgs& args);
    Setup(setup::Targets targets, install::DataPaths paths);

    bool busy() const { return job.has_value(); }
    // Writes `paths`; a failure replaces the message.
    void save();

    // Starts a job; a thread that cannot be started is reported in the message.
    void start(setup::JobKind kind, std::string stage, setup::Work work);
    // Takes over the result of a finished job; never waits.
    void poll();
    // The progress display of the running job.
    std::optional<setup::ProgressView> progress_now() const;
    void cancel_job();
    // On closing: cancels a running job and joins it, so that no worker outlives the window; true when it
    // ended within `limit`. The job's result is dropped, so a folder it was writing stays marked incomplete.
    bool close(std::chrono::milliseconds limit);

    // "Spiel starten"
    bool can_start() const;
    void start_game();
    setup::Outcome outcome_value() const;

    // Section I.
    setup::Status game_status() const;
    void pick_installer(const std::filesystem::path& installer, const std::filesystem::path& to);
    void use_game_dir(const std::filesystem::path& dir);
    void choose_installer(const std::filesystem::path& file);
    void choose_game_folder(const std::filesystem::path& folder);
    // The dialog's folder for "ändern …" and the new target for the chosen folder.
    std::filesystem::path target_dialog_start() const;
    void change_target(const std::filesystem::path& chosen);

    // Section II.
    std::string hd_notice_origin() const;
    std::string hd_notice_download() const;
    std::string hd_site_url() const;
    // The state line: nothing set up (`ok` false, no folder) or set up; `off` when switched off.
    struct HdState {
        enum class Kind : std::uint8_t { Off, None, Installed };
        Kind kind = Kind::None;
        std::string text;
    };
    HdState hd_state() const;
    bool can_fetch_hd() const { return hd_agreed && !busy(); }
    bool can_switch_hd_off() const { return !busy() && !paths.hd_off; }
    void download_hd(const std::filesystem::path& to);
    void pick_hd_zip(const std::filesystem::path& zip, const std::filesystem::path& to);
    void choose_hd_folder(const std::filesystem::path& folder);
    void switch_hd_off();

  private:
    void take(setup::Job finished);
};

}  // namespace qx::front
