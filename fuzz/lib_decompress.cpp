#include "input.hpp"
#include "qx/formats/compress.hpp"

// The first four bytes are the stated unpacked size (capped like an archive entry's), the rest the stream.
QX_FUZZ_TARGET(in) {
    if (in.size() < 4) return;
    const std::size_t size =
        (std::size_t{in[0]} | std::size_t{in[1]} << 8 | std::size_t{in[2]} << 16) & 0xFFFFF;
    (void)qx::formats::decompress(in.subspan(4), size);
}
