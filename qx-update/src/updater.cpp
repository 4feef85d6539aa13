/*
 * Carries one update attempt from check through download to installation on a detached thread,
 * while callers poll its progress. start_with sets up the state and launches the worker, run moves
 * the status forward step by step, and status reads it under the same mutex that set takes.
 * relaunch is a separate step that the caller triggers.
 */
#include "qx/update/updater.hpp"

#include <cstdio>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "qx/update/process.hpp"

namespace qx::update {

namespace fs = std::filesystem;

namespace {

std::string error_line(const Error& e) {
    return e.full();
}

void print_line(const std::string& line) {
    // One write per line keeps it whole among other threads' diagnostics.
    const std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

Updater Updater::start(std::string_view version, Settings settings) {
    return start_with(current_bundle(), update_url(), version, std::move(settings));
}

Updater Updater::start_with(std::optional<fs::path> bundle, std::optional<std::string> url,
                            std::string_view version, Settings settings) {
    Updater u;
    u.bundle_ = std::move(bundle);
    u.settings_ = std::move(settings);
    u.shared_->status = Idle{};
    // Without a bundle or an address no thread starts, and the status stays Idle.
    if (!u.bundle_ || !url) return u;
    clean(*u.bundle_);
    // Set before the thread exists, so this write cannot overwrite a status from the worker.
    u.set(Checking{});
    try {
        // The worker owns its copies of the address and version, because the caller's string_view
        // may dangle once this function returns. Captures are const in this lambda, so run and set
        // must be const methods.
        std::thread([worker = u, url = std::move(*url), version = std::string(version)] {
            auto done = worker.run(url, *worker.bundle_, version);
            if (!done) {
                const std::string message = error_line(done.error());
                print_line("Update: " + message);
                worker.set(Failed{message});
            }
        }).detach();
    } catch (const std::system_error& e) {
        // Without a thread there is no check; the program goes on as after a failed one.
        print_line(fmt::format("Update-Suche: failed to spawn thread: {}", e.what()));
        u.set(Idle{});
    }
    return u;
}

Status Updater::status() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

void Updater::set(Status status) const {
    std::lock_guard lock(shared_->mutex);
    shared_->status = std::move(status);
}

// A failed check is only printed and ends in Idle with a success result. Download and install
// errors are returned instead, and the thread in start_with prints them and sets Failed.
Result<void> Updater::run(std::string_view url, const fs::path& bundle, std::string_view version) const {
    auto found = check(url, version, settings_);
    if (!found) {
        print_line("Update-Suche: " + error_line(found.error()));
        set(Idle{});
        return {};
    }
    if (!*found) {
        set(UpToDate{});
        return {};
    }
    // m refers into found, which must therefore outlive every later use of m.
    const Manifest& m = **found;
    set(Downloading{m.version});
    auto bytes = download(url, m, settings_);
    if (!bytes) return fail(bytes.error());
    set(Installing{m.version});
    auto installed = install_with(bundle, *bytes, settings_);
    if (!installed) return fail(installed.error());
    print_line(fmt::format("Update {} installiert: {} Dateien, Team {}", m.version, installed->files,
                           installed->team.value_or("ad hoc")));
    set(Ready{m.version});
    return {};
}

// True means only that the opener was spawned, not that the new instance came up. The status is
// not consulted, so the caller decides when to relaunch. For the macOS open command, -n asks for a
// new instance even while this one still runs.
bool Updater::relaunch() const {
    if (!bundle_) return false;
    const std::string args[] = {"-n", bundle_->string()};
    return process::start(settings_.open, args);
}

}  // namespace qx::update
