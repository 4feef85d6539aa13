#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

// Starting helper tools (the code-signature tool, the opener) as child processes: posix_spawn with an
// argument vector, never a shell, so no argument is ever interpreted.
namespace qx::update::process {

struct Outcome {
    bool success = false;  // exited normally with status 0
    std::string err;       // standard error, when collected (at most 1 MiB is kept)
};

// Runs `program` with `args` (argv[0] is the program's path) and waits for it. Standard input reads
// nothing, standard output is discarded; standard error is collected when `collect_err`, else discarded.
// Absent when the program could not be started (on a system without it, for example).
std::optional<Outcome> run(const std::filesystem::path& program, std::span<const std::string> args,
                           bool collect_err);

// Starts `program` with `args` and returns without waiting. False when it could not be started.
bool start(const std::filesystem::path& program, std::span<const std::string> args);

}  // namespace qx::update::process
