#include "input.hpp"
#include "qx/assets/hd.hpp"

// A pak: a ZIP archive of PNG or DDS frames, every frame decoded.
QX_FUZZ_TARGET(in) {
    auto pak = qx::assets::HdPak::parse({in.begin(), in.end()});
    if (!pak) return;
    for (const auto& [k, entry] : pak->index())
        (void)pak->frame(k);
}
