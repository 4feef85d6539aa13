/*
 * Carries the setup wizard's logic: it turns a chosen installer, game folder, HD archive or
 * download into recorded data paths, and can replace the running process with a fresh start. The
 * long operations go through Setup::start, which runs the work on its own thread and shares only
 * progress, a cancel flag and a finish record with it. Setup::poll has to be called repeatedly;
 * once the worker has finished, it passes the job to take, which alone turns the outcome into
 * paths, a message and a save. Workers therefore leave the wizard's own fields alone.
 */
#include "qx/front/setup.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "hd_site.hpp"
#include "qx/assets/catalog.hpp"
#include "qx/assets/installation.hpp"
#include "qx/assets/map_key.hpp"
#include "qx/install/inno.hpp"

namespace qx::front {

namespace fs = std::filesystem;
using namespace setup;

namespace setup {

namespace {

constexpr std::uint64_t MIB = 1'048'576;

// A path as the wizard shows and records it: absolute, so a start from another working folder finds it.
fs::path full_path(const fs::path& dir) {
    // The error_code overloads keep an unreadable or missing path from throwing; each failure
    // falls back to a purely textual clean-up. weakly_canonical resolves links in the part that
    // exists and accepts a tail that does not.
    std::error_code ec;
    fs::path full = fs::absolute(dir, ec);
    if (ec) return dir.lexically_normal();
    fs::path resolved = fs::weakly_canonical(full, ec);
    if (ec) resolved = full.lexically_normal();
    // A trailing slash leaves an empty file name, so "/games/v4/" becomes "/games/v4" and
    // parent_path later gives "/games". The root has no relative part and stays "/".
    if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
    return resolved;
}

// The program's own arguments, from the system (there is no other record of them after the entry).
Result<std::vector<std::string>> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return std::unexpected(Error::msg("the program's arguments cannot be read"));
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t at = 0;
    // Each argument ends in a NUL byte: "qx\0--setup\0" yields "qx" from 0 to 2, then "--setup"
    // from 3 to 10, and 11 ends the loop. Empty arguments are kept, and a last one without its NUL
    // still counts.
    while (at < all.size()) {
        const std::size_t end = all.find('\0', at);
        const std::size_t stop = end == std::string::npos ? all.size() : end;
        args.emplace_back(all.substr(at, stop - at));
        at = stop + 1;
    }
    // The first entry is the name the program was called by; restart_with puts the resolved
    // executable path in its place.
    if (!args.empty()) args.erase(args.begin());
    return args;
}

// Linux keeps this link to the running binary, so the result depends neither on PATH nor on the
// working folder.
Result<fs::path> own_executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(Error::io(ec).context("finding the running program"));
    return exe;
}

}  // namespace

// Destroying a joinable std::thread ends the program, so the worker is asked to stop and then
// waited for. This blocks until the work notices the flag. A job that was moved from has no
// joinable handle and returns at once.
Job::~Job() {
    if (!handle.joinable()) return;
    if (cancel) cancel->store(true);
    handle.join();
}

// Without a finish record, as in the demo job, a job never counts as finished.
bool Job::finished() const {
    if (!finish) return false;
    std::lock_guard lock(finish->mutex);
    return finish->finished;
}

// Returns a copy made under the lock, because the worker replaces the stage text and both numbers
// together.
Progress Job::snapshot() const {
    if (!progress) return {};
    std::lock_guard lock(progress->mutex);
    return progress->value;
}

std::thread spawn_thread(std::function<void()> body) {
    return std::thread(std::move(body));
}

// A total of 0 means the size is unknown: the bar is animated and no numbers appear. Otherwise,
// 300 of 711 MiB after 10 s gives a fraction of 0.42 and "300 von 711 MB (30 MB/s)".
ProgressView progress_view(const Progress& p, double elapsed_seconds) {
    ProgressView v;
    if (p.total == 0) {
        v.text = fmt::format("{} …", p.stage);
        v.animated = true;
        return v;
    }
    v.fraction = static_cast<float>(static_cast<double>(p.done) / static_cast<double>(p.total));
    const std::uint64_t done_mb = p.done / MIB;
    // The speed is an average since the job began, counted in whole MiB. The floor of 0.1 s
    // prevents a division by zero in the first frames.
    const double speed = static_cast<double>(done_mb) / std::max(elapsed_seconds, 0.1);
    v.text = fmt::format("{}: {} von {} MB ({:.0f} MB/s)", p.stage, done_mb, p.total / MIB, speed);
    return v;
}

std::string_view cancel_label(JobKind kind) {
    switch (kind) {
        case JobKind::HdDownload:
            return "Download abbrechen";
        case JobKind::Check:
            return "Prüfung abbrechen";
        case JobKind::Installer:
        case JobKind::HdZip:
            break;
    }
    return "Entpacken abbrechen";
}

Result<std::vector<std::string>> warnings_of(const fs::path& dir) {
    const std::atomic<bool> never{false};
    // The flag is never set, so this variant runs through to the end.
    return warnings_of(dir, never);
}

Result<std::vector<std::string>> warnings_of(const fs::path& dir, const std::atomic<bool>& cancel) {
    const auto cancelled = [] { return std::unexpected(Error::msg("cancelled")); };
    std::error_code ec;
    // Tested before opening, so that a wrong folder gets a message naming what is absent.
    if (!fs::is_directory(dir / "Gfx", ec) || !fs::is_regular_file(dir / "gfx.lib", ec))
        return std::unexpected(
            Error::msg(fmt::format("{} enthält keine Spieldaten (gfx.lib oder Gfx/ fehlt)", dir.string())));
    if (cancel.load()) return cancelled();
    auto opened = assets::Installation::open_with_hd(dir, assets::HdSource::off());
    if (!opened) return std::unexpected(Error::msg(opened.error().to_string()));
    // File by file: each check reads and hashes a whole file.
    std::vector<std::string> out;
    for (const assets::catalog::VersionRow& row : assets::catalog::version_table()) {
        if (cancel.load()) return cancelled();
        // A span over a single row limits the call to one file, so the cancel flag is looked at
        // between files instead of after the whole table.
        auto some = assets::catalog::version_warnings(*opened, std::span(&row, 1));
        out.insert(out.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    if (cancel.load()) return cancelled();
    if (auto key = assets::catalog::map_key_warning(*opened)) out.push_back(std::move(*key));
    return out;
}

// The order decides: the first SETTLE_FRAMES frames come without waiting even during a job, and a
// running job gives 100 ms even when a repaint is wanted. No value means that nothing here calls
// for another frame.
std::optional<int> frame_wait_ms(const FrameState& state) {
    if (state.frames < SETTLE_FRAMES) return 0;
    if (state.busy) return 100;
    if (state.repaint) return 0;
    if (state.dialog && state.frames < DIALOG_SETTLE_FRAMES) return 0;
    return std::nullopt;
}

// Dropping "--setup" keeps the new start from asking for the wizard again; "-psn_" begins the
// process number macOS may pass to an app. From {"--setup", "-a"} and extra {"-b"} comes {"-a",
// "-b"}.
std::vector<std::string> restart_args(std::span<const std::string> own, std::span<const std::string> extra) {
    std::vector<std::string> out;
    for (const std::string& a : own)
        if (a != "--setup" && !a.starts_with("-psn_")) out.push_back(a);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

Error restart(std::span<const std::string> extra) {
    auto own = own_arguments();
    if (!own) return std::move(own.error());
    return restart_with(restart_args(*own, extra));
}

// Returns only on failure, since a successful execv replaces the process; no destructors run in
// that case.
Error restart_with(std::span<const std::string> arguments) {
    auto exe = own_executable();
    if (!exe) return std::move(exe.error());
    std::vector<std::string> args(arguments.begin(), arguments.end());
    args.insert(args.begin(), exe->string());
    // These pointers refer into the strings of args, so args must not change from here until
    // execv. The list has to end with a null pointer.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // errno is read before the message is formatted, as later calls could overwrite it.
    return Error::io(std::error_code(errno, std::generic_category()))
        .context(fmt::format("starting {} anew", exe->string()));
}

// Both folders are required; if either is absent the wizard cannot be created.
Result<Targets> default_targets() {
    const auto game = install::default_game_dir();
    const auto hd = install::default_hd_dir();
    if (!game || !hd)
        return std::unexpected(
            Error::msg("neither QX_CONFIG_DIR nor HOME is set: there is no folder for the settings and the "
                       "game data; set one of them and start again"));
    return Targets{*game, *hd};
}

}  // namespace setup

Setup::Setup(Targets targets, install::DataPaths p)
    : target(std::move(targets.game)), hd_target(std::move(targets.hd)), paths(std::move(p)) {}

Result<Setup> Setup::create(const SetupArgs& args) {
    auto targets = default_targets();
    if (!targets) return std::unexpected(std::move(targets.error()));
    Setup s(std::move(*targets), install::DataPaths::load());
    s.hd_agreed = args.demo;
    // The demo job shows a fixed 300 of 711 MiB. It has no thread and no finish record, so poll
    // never takes it and it stays until close or another job replaces it.
    if (args.demo) {
        Job demo;
        demo.started = std::chrono::steady_clock::now();
        demo.progress = std::make_shared<ProgressCell>();
        demo.progress->value = Progress{"Entpacke Installer", 300 * 1'048'576ull, 711 * 1'048'576ull};
        demo.cancel = std::make_shared<std::atomic<bool>>(false);
        demo.kind = JobKind::Installer;
        s.job.emplace(std::move(demo));
    }
    return s;
}

// A failure replaces the current message. Callers therefore set their success message first and
// save afterwards; the other way round would hide the failure.
void Setup::save() {
    if (auto saved = paths.save(); !saved)
        message = Message{true, fmt::format("Einstellungen nicht gespeichert: {}", saved.error().full())};
}

// The worker holds shared ownership of the three records and owns the work, but has no pointer to
// this object. Replacing a job that is still present destroys it, which cancels it and waits for
// its thread.
void Setup::start(JobKind kind, std::string stage, Work work) {
    Job j;
    j.progress = std::make_shared<ProgressCell>();
    j.progress->value = Progress{std::move(stage), 0, 0};
    j.cancel = std::make_shared<std::atomic<bool>>(false);
    j.finish = std::make_shared<Finish>();
    j.kind = kind;
    message.reset();
    auto body = [progress = j.progress, cancel = j.cancel, finish = j.finish, work = std::move(work)] {
        const Report report = [&progress](std::string_view s, std::uint64_t d, std::uint64_t t) {
            std::lock_guard lock(progress->mutex);
            progress->value = Progress{std::string(s), d, t};
        };
        std::optional<Result<Done>> result;
        // An exception leaving a thread's function would end the program, so whatever is thrown
        // becomes an ordinary error result.
        try {
            result = work(report, *cancel);
        } catch (...) {
            result = std::unexpected(Error::msg("Abbruch im Hintergrund"));
        }
        // Result and flag change under one lock, so whoever sees finished also finds the result,
        // and close is woken from its wait.
        std::lock_guard lock(finish->mutex);
        finish->result = std::move(result);
        finish->finished = true;
        finish->cv.notify_all();
    };
    // If no thread can be created, the new job is dropped here and only the message changes.
    try {
        j.handle = spawn(std::move(body));
    } catch (const std::exception& e) {
        message = Message{true, fmt::format("Fehler: Hintergrund-Thread nicht gestartet: {}", e.what())};
        return;
    }
    j.started = std::chrono::steady_clock::now();
    job.emplace(std::move(j));
}

void Setup::poll() {
    // Cheap enough to call every frame: it does nothing until the worker has set its flag.
    if (!job || !job->finish || !job->finished()) return;
    // Moved out and cleared first, so the wizard is no longer busy while the result is applied.
    Job finished = std::move(*job);
    job.reset();
    take(std::move(finished));
}

// Needs a job with a finish record and a cancel flag, which poll and start provide. Joining first
// means the worker has ended before any path changes.
void Setup::take(Job j) {
    if (j.handle.joinable()) j.handle.join();
    Result<Done> result = std::unexpected(Error::msg("Abbruch im Hintergrund"));
    {
        std::lock_guard lock(j.finish->mutex);
        if (j.finish->result) result = std::move(*j.finish->result);
    }
    if (!result) {
        const std::string cause = result.error().full();
        // The flag matters only for a failed result: work that succeeded although a cancel came
        // late is still taken over.
        if (!j.cancel->load()) {
            message = Message{true, fmt::format("Fehler: {}", cause)};
            return;
        }
        // What a cancelled job leaves behind differs: only the download continues next time.
        switch (j.kind) {
            case JobKind::HdDownload:
                message = Message{
                    true,
                    fmt::format("Abgebrochen ({}). Ein Download wird beim nächsten Versuch fortgesetzt.",
                                cause)};
                break;
            case JobKind::Installer:
            case JobKind::HdZip:
                message =
                    Message{true, fmt::format("Abgebrochen ({}). Die schon entpackten Dateien bleiben im "
                                              "Zielordner; er ist als unvollständig markiert und wird "
                                              "erst nach einem vollständigen Entpacken verwendet.",
                                              cause)};
                break;
            case JobKind::Check:
                message =
                    Message{true, fmt::format("Abgebrochen ({}). Der Ordner wurde nicht übernommen.", cause)};
                break;
        }
        return;
    }
    if (const auto* game = std::get_if<done::Game>(&*result)) {
        paths.game = game->dir;
        std::string text = (game->unpacked ? "Spieldaten bereit: " : "Spieldaten: ") + game->dir.string();
        for (const std::string& w : game->warnings)
            text += "\n" + w;
        message = Message{false, std::move(text)};
    } else {
        const auto& hd = std::get<done::Hd>(*result);
        // Taking over HD data also switches HD back on. The version is overwritten even when it is
        // empty, so an archive without one clears the number of an earlier download.
        paths.hd = hd.dir;
        paths.hd_off = false;
        paths.hd_version = hd.version;
        message = Message{false, fmt::format("HD-Grafik bereit: {}", hd.dir.string())};
    }
    save();
}

std::optional<ProgressView> Setup::progress_now() const {
    if (!job) return std::nullopt;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - job->started).count();
    return progress_view(job->snapshot(), elapsed);
}

// Only sets the flag; the job remains until its worker returns and poll collects it.
void Setup::cancel_job() {
    if (job && job->cancel) job->cancel->store(true);
}

// Returns whether the worker ended within the limit. The result of a closed job is discarded, so
// no paths are recorded.
bool Setup::close(std::chrono::milliseconds limit) {
    if (!job) return true;
    cancel_job();
    bool stopped = true;
    // The block releases the lock before the reset below, which may free the mutex and which joins
    // a worker that needs it to finish.
    if (job->finish) {
        std::unique_lock lock(job->finish->mutex);
        stopped = job->finish->cv.wait_for(lock, limit, [&] { return job->finish->finished; });
    }
    job.reset();  // joins the worker, one that is slower than `limit` too
    return stopped;
}

bool Setup::can_start() const {
    return !busy() && paths.game_dir().has_value();
}

void Setup::start_game() {
    std::lock_guard lock(outcome->mutex);
    outcome->value = Outcome::Start;
}

Outcome Setup::outcome_value() const {
    std::lock_guard lock(outcome->mutex);
    return outcome->value;
}

Status Setup::game_status() const {
    if (const auto dir = paths.game_dir()) return {true, fmt::format("Eingerichtet: {}", dir->string())};
    return {false, "Noch keine Spieldaten eingerichtet."};
}

namespace {

// The game folder taken once its data is checked; `unpacked` when the wizard made it from an installer.
Result<Done> checked_game(const fs::path& dir, const std::atomic<bool>& cancel, bool unpacked) {
    auto warnings = warnings_of(dir, cancel);
    // Asked before the error is examined, so a cancelled check does not read as unreadable game
    // data, and one cancelled at the last moment is not taken over.
    if (cancel.load()) return std::unexpected(Error::msg("cancelled"));
    if (!warnings)
        return std::unexpected(
            std::move(warnings.error())
                .context(fmt::format("{} nicht übernommen: Spieldaten nicht lesbar", dir.string())));
    return done::Game{dir, std::move(*warnings), unpacked};
}

}  // namespace

void Setup::pick_installer(const fs::path& installer, const fs::path& to) {
    start(JobKind::Installer, "Lese Installer",
          [installer, to](const Report& report, const std::atomic<bool>& cancel) -> Result<Done> {
              auto unpacked = install::unpack_installer(
                  installer, to,
                  [&report](std::uint64_t d, std::uint64_t t) { report("Entpacke Installer", d, t); },
                  cancel);
              if (!unpacked) return std::unexpected(std::move(unpacked.error()));
              // Resolved after unpacking, when links in a newly made folder can be followed.
              const fs::path dir = full_path(to);
              report("Prüfe Spieldaten", 0, 0);
              return checked_game(dir, cancel, true);
          });
}

void Setup::use_game_dir(const fs::path& dir) {
    start(JobKind::Check, "Prüfe Spieldaten",
          [dir = full_path(dir)](const Report&, const std::atomic<bool>& cancel) -> Result<Done> {
              return checked_game(dir, cancel, false);
          });
}

// A file that already belongs to a game folder leads to a check of that folder; anything else is
// unpacked into the current target.
void Setup::choose_installer(const fs::path& file) {
    if (const auto game = install::game_dir_of(file)) {
        use_game_dir(*game);
        return;
    }
    pick_installer(file, target);
}

void Setup::choose_game_folder(const fs::path& folder) {
    if (const auto game = install::game_dir_of(folder)) {
        use_game_dir(*game);
        return;
    }
    // Tried only after the folder itself, in this order; the first match wins.
    for (const char* sub : {"app", "The Veskers 4 Gold"}) {
        if (install::is_game_dir(folder / sub)) {
            use_game_dir(folder / sub);
            return;
        }
    }
    message =
        Message{true, fmt::format("{} enthält keine Spieldaten (gfx.lib und Gfx/ fehlen).", folder.string())};
}

fs::path Setup::target_dialog_start() const {
    const fs::path parent = target.parent_path();
    return parent.empty() ? fs::path("/") : parent;
}

// The data gets a folder of its own: choosing "/data" gives "/data/Sarnek IV Daten", and
// target_dialog_start then opens at "/data" again.
void Setup::change_target(const fs::path& chosen) {
    target = chosen / "Sarnek IV Daten";
}

// The host appears in brackets only if hd_site_known accepts it; otherwise the sentence reads on
// without it.
std::string Setup::hd_notice_origin() const {
    return fmt::format(
        "Die HD-Grafiken sind NICHT Teil dieser App und nicht Teil des Originalspiels. Sie stammen "
        "aus dem Community-HD-Patch und werden von Dritten{} bereitgestellt. Für Inhalt, "
        "Verfügbarkeit und Lizenz sind allein deren Urheber verantwortlich.",
        hd_site_known(service.site_host) ? fmt::format(" ({})", service.site_host) : std::string());
}

std::string Setup::hd_notice_download() const {
    return "Der Download kommt direkt von den Servern des HD-Patches (etwa 2,2 GB Download, entpackt etwa "
           "4,5 GB). Es werden nur Grafiken, Schriften und Mauszeiger geladen, keine Programmteile.";
}

std::string Setup::hd_site_url() const {
    return fmt::format("{}://{}/", service.scheme, service.site_host);
}

// Being switched off outranks a recorded folder. With a game folder set up, paths.hd_dir alone
// decides; the recorded HD folder is tested directly only when there is no game.
Setup::HdState Setup::hd_state() const {
    if (paths.hd_off)
        return {HdState::Kind::Off, "HD-Grafik ist ausgeschaltet; das Spiel nutzt die Originalgrafik."};
    std::optional<fs::path> dir;
    if (const auto game = paths.game_dir())
        dir = paths.hd_dir(*game);
    else if (paths.hd && install::is_hd_dir(*paths.hd))
        dir = paths.hd;
    if (!dir)
        return {HdState::Kind::None, "Keine HD-Grafik eingerichtet; das Spiel nutzt die Originalgrafik."};
    std::string text = fmt::format("Eingerichtet: {}", dir->string());
    if (paths.hd_version) text += fmt::format(" (Version {})", *paths.hd_version);
    return {HdState::Kind::Installed, std::move(text)};
}

void Setup::download_hd(const fs::path& to) {
    // The service is copied into the work, so the worker does not read this object's field. Stages
    // other than download and unpacking report a total of 0, which shows as the animated bar.
    start(JobKind::HdDownload, fmt::format("Frage {}", service.api_host),
          [to, service = service](const Report& report, const std::atomic<bool>& cancel) -> Result<Done> {
              const std::string asking = fmt::format("Frage {}", service.api_host);
              auto version = install::hd::install(
                  to,
                  [&](const install::hd::Stage& stage) {
                      if (const auto* d = std::get_if<install::hd::Download>(&stage))
                          report("Lade HD-Grafik", d->done, d->total);
                      else if (const auto* u = std::get_if<install::hd::Unpack>(&stage))
                          report("Entpacke HD-Grafik", u->done, u->total);
                      else
                          report(asking, 0, 0);
                  },
                  cancel, service);
              if (!version) return std::unexpected(std::move(version.error()));
              return done::Hd{std::move(*version), full_path(to)};
          });
}

void Setup::pick_hd_zip(const fs::path& zip, const fs::path& to) {
    start(JobKind::HdZip, "Entpacke HD-Grafik",
          [zip, to](const Report& report, const std::atomic<bool>& cancel) -> Result<Done> {
              auto n = install::hd::unpack(
                  zip, to,
                  [&report](std::uint64_t d, std::uint64_t t) { report("Entpacke HD-Grafik", d, t); },
                  cancel);
              if (!n) return std::unexpected(std::move(n.error()));
              // An archive opened by hand gives no version, so none is recorded.
              return done::Hd{std::nullopt, full_path(to)};
          });
}

// Runs at once without a job, as it only looks for the folder. The chosen folder goes first, then
// the two usual places below it; the old version number would not belong to the new choice and is
// cleared.
void Setup::choose_hd_folder(const fs::path& folder) {
    for (const fs::path& c : {folder, folder / "Plugins/HDPatch", folder / "HDPatch"}) {
        if (!install::is_hd_dir(c)) continue;
        paths.hd = c;
        paths.hd_off = false;
        paths.hd_version.reset();
        message = Message{false, fmt::format("HD-Grafik: {}", c.string())};
        save();
        return;
    }
    message = Message{true, fmt::format("{} enthält keine HD-Grafik (paks/ fehlt).", folder.string())};
}

// Keeps the recorded folder and version; only the flag changes.
void Setup::switch_hd_off() {
    paths.hd_off = true;
    save();
}

}  // namespace qx::front
