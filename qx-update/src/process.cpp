/*
 * Runs other programs through posix_spawn with their standard streams set up beforehand. run and
 * start describe the child's streams in an Actions object and hand it to spawn, which builds the
 * argument list. run waits for the child and reports how it ended, with its stderr text on
 * request, while start returns once the child exists.
 */
#include "qx/update/process.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qx::update::process {

namespace {

constexpr std::size_t MAX_ERR = 1 << 20;

// Failure is sticky: after a failed init or add, later adds are skipped and spawn refuses the set,
// so callers need not check each step.
class Actions {
  public:
    Actions() { ok_ = posix_spawn_file_actions_init(&a_) == 0; }
    ~Actions() {
        if (ok_) posix_spawn_file_actions_destroy(&a_);
    }
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;

    bool ok() const { return ok_; }
    void open_null(int fd, int flags) {
        ok_ = ok_ && posix_spawn_file_actions_addopen(&a_, fd, "/dev/null", flags, 0) == 0;
    }
    void dup_to(int from, int to) { ok_ = ok_ && posix_spawn_file_actions_adddup2(&a_, from, to) == 0; }
    const posix_spawn_file_actions_t* get() const { return &a_; }

  private:
    posix_spawn_file_actions_t a_{};
    bool ok_ = false;
};

std::optional<pid_t> spawn(const std::filesystem::path& program, std::span<const std::string> args,
                           const Actions& actions) {
    if (!actions.ok()) return std::nullopt;
    const std::string path = program.string();
    // The pointers borrow from path and args, which must stay unchanged until posix_spawn returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    return pid;
}

}  // namespace

// nullopt means the child could not be set up, started or waited for. A child that ran and failed
// still yields an Outcome, with success false.
std::optional<Outcome> run(const std::filesystem::path& program, std::span<const std::string> args,
                           bool collect_err) {
    int pipe_fds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the started program; the copy that dup2 makes on
    // descriptor 2 stays open.
    if (collect_err && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    Actions actions;
    actions.open_null(0, O_RDONLY);
    actions.open_null(1, O_WRONLY);
    if (collect_err) {
        actions.dup_to(pipe_fds[1], 2);
    } else {
        actions.open_null(2, O_WRONLY);
    }
    const auto pid = spawn(program, args, actions);
    // While the parent holds the write end, the read loop below would never see end of file.
    if (collect_err) ::close(pipe_fds[1]);
    if (!pid) {
        if (collect_err) ::close(pipe_fds[0]);
        return std::nullopt;
    }
    Outcome out;
    if (collect_err) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // Keep reading past the cap so the child never blocks on a full pipe.
            if (out.err.size() < MAX_ERR) {
                // With 1048000 bytes stored, a read of 4096 adds only the 576 that remain up to
                // 1048576.
                out.err.append(buf, std::min(static_cast<std::size_t>(n), MAX_ERR - out.err.size()));
            }
        }
        ::close(pipe_fds[0]);
    }
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    // Death by a signal counts as failure too, since WIFEXITED is then false.
    out.success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

bool start(const std::filesystem::path& program, std::span<const std::string> args) {
    Actions actions;
    actions.open_null(0, O_RDONLY);
    // The started program outlives us; it is not waited for (the caller ends right after).
    return spawn(program, args, actions).has_value();
}

}  // namespace qx::update::process
