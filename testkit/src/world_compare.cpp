// The saved fields of two worlds compared, apart from the builder: comparing every field expands into much
// code, which compiles here once.

#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "qx/sim/core/world_record.hpp"
#include "qx/testkit/world_builder.hpp"

namespace qx::testkit {

std::vector<std::string_view> unequal_saved_fields(const sim::World& a, const sim::World& b) {
    std::vector<std::string_view> out;
    std::apply([&](const auto&... f) { ((f.get(a) == f.get(b) ? void() : out.push_back(f.name)), ...); },
               describe(std::type_identity<sim::World>{}).fields);
    return out;
}

std::vector<std::string_view> saved_field_names() {
    return codec::field_names<sim::World>();
}

}  // namespace qx::testkit
