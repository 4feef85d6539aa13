// Public headers of the components that need C++23 (std::expected); the standard comes only from the
// components' targets.
#include "qx/codec/compact.hpp"
#include "qx/formats/deflate.hpp"
#include "qx/install/inno.hpp"

int consumer_main() {
    const qx::install::Result<int> r = 1;
    return r.value_or(0);
}
