#include "input.hpp"
#include "qx/front/frontend.hpp"
#include "qx/testkit/map_writer.hpp"

namespace {
// The menu reads the header key from the environment.
const qx::testkit::ScopedMapKey KEY;
}  // namespace

QX_FUZZ_TARGET(in) {
    const auto preview = qx::front::Preview::from_bytes({in.begin(), in.end()}, "map/user/f.map");
    if (preview && preview->pixels.size() != std::size_t{qx::front::PREVIEW_W} * qx::front::PREVIEW_H * 4)
        __builtin_trap();
}
