// The world in the compact form of older saves, apart from the builder: writing every field expands into
// much code, which compiles here once.

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <vector>

#include "qx/sim/core/world_record.hpp"
#include "qx/testkit/compact_writer.hpp"
#include "qx/testkit/world_builder.hpp"

namespace qx::testkit {

std::vector<std::vector<std::uint8_t>> compact_world_fields(const sim::World& world) {
    std::vector<std::vector<std::uint8_t>> out;
    std::apply([&](const auto&... f) { (out.push_back(to_compact(f.get(world))), ...); },
               describe(std::type_identity<sim::World>{}).fields);
    return out;
}

std::vector<std::uint8_t> world_to_compact(const sim::World& world) {
    std::vector<std::uint8_t> out;
    for (const auto& field : compact_world_fields(world))
        out.insert(out.end(), field.begin(), field.end());
    return out;
}

}  // namespace qx::testkit
