// Operations of domains not built yet, with the least behaviour their callers rely on. Each is replaced by
// its domain's own when that lands.

#include "qx/sim/world.hpp"

namespace qx::sim {

}  // namespace qx::sim
