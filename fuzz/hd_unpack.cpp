/*
 * Writes the input as an archive beside an output folder, unpacks it there and traps if their
 * common root gains another entry.
 */
#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "input.hpp"
#include "qx/install/hd.hpp"

// The HD patch archive unpacked into an empty folder: nothing may land outside it.
QX_FUZZ_TARGET(in) {
    namespace fs = std::filesystem;
    static const fs::path root = fs::temp_directory_path() / ("qx_fuzz_unpack_" + std::to_string(::getpid()));
    const fs::path archive = root / "patch.zip";
    const fs::path dir = root / "out";
    std::error_code ec;
    // Clears leftovers of an earlier run, which the check below would take for escaped files.
    fs::remove_all(root, ec);
    fs::create_directories(dir);
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    const std::atomic<bool> cancel{false};
    (void)qx::install::hd::unpack(archive, dir, {}, cancel);
    // An entry named ../x would land here, next to patch.zip and out.
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path() != archive && entry.path() != dir) __builtin_trap();
    fs::remove_all(root, ec);
}
