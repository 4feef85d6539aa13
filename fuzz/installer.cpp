#include <algorithm>
#include <atomic>
#include <filesystem>

#include "input.hpp"
#include "qx/install/inno.hpp"
#include "qx/testkit/fixtures.hpp"

// An installer read from a file and unpacked into a temporary folder. Installers that state more than 16 MiB
// of data are only read: unpacking them measures the disk, not the reader.
QX_FUZZ_TARGET(in) {
    static const qx::testkit::TempDir dir;
    const auto path = dir / "setup.exe";
    qx::testkit::write_file(path, in);
    auto installer = qx::install::Installer::open(path);
    if (!installer) return;
    std::uint64_t total = 0;
    for (const auto& entry : installer->data)
        total += std::min<std::uint64_t>(entry.file_size, std::uint64_t{1} << 32);
    if (total > (std::uint64_t{16} << 20)) return;
    const std::atomic<bool> cancel{false};
    std::filesystem::remove_all(dir / "out");
    (void)installer->extract(
        dir / "out", [](std::string_view) { return true; }, [](std::uint64_t, std::uint64_t) {}, cancel);
}
