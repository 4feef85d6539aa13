#include "input.hpp"
#include "qx/front/frontend.hpp"
#include "qx/testkit/map_writer.hpp"

namespace {
// The menu reads the header key from the environment.
const qx::testkit::ScopedMapKey KEY;
}  // namespace

QX_FUZZ_TARGET(in) {
    const auto info = qx::front::map_info_from_bytes({in.begin(), in.end()}, "map/user/f.map", "f");
    if (info && info->races.size() > info->players) __builtin_trap();
}
