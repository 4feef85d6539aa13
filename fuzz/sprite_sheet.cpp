#include "input.hpp"
#include "qx/formats/texpack.hpp"

// The sheet description, each frame cut from a small sheet image.
QX_FUZZ_TARGET(in) {
    auto sheet = qx::formats::Sheet::parse(in);
    if (!sheet) return;
    static const std::vector<std::uint8_t> image(64 * 64 * 4, 0x7F);
    for (const auto& frame : sheet->frames)
        (void)qx::formats::cut(image, 64, frame);
}
