#include <array>

#include "input.hpp"
#include "qx/install/inno.hpp"
#include "qx/install/stream.hpp"
#include "qx/testkit/fixtures.hpp"

// One block of an installer (header, compression, chunked payload) read to its end.
QX_FUZZ_TARGET(in) {
    static const qx::testkit::TempDir dir;
    const auto path = dir / "block";
    qx::testkit::write_file(path, in);
    auto file = qx::install::File::open(path);
    if (!file) return;
    auto block = qx::install::open_block(*file, 0);
    if (!block) return;
    std::array<std::uint8_t, 4096> buffer{};
    for (std::size_t total = 0; total < (std::size_t{64} << 20);) {
        auto n = block->reader->read(buffer);
        if (!n || *n == 0) break;
        total += *n;
    }
}
