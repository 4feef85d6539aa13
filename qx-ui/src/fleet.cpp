/*
 * Maps the fleet window's control ids to roles and counts the selected vehicles by kind. view()
 * yields a result only when at least one count is above zero.
 */
#include "qx/ui/fleet.hpp"

#include <algorithm>

#include "ids.hpp"
#include "qx/ui/cargo.hpp"

namespace qx::ui::fleet {

std::optional<std::uint8_t> role(std::uint16_t control) {
    namespace e = element;
    switch (control) {
        case e::FLEET_TITLE:
            return fleet_role::TITLE;
        case e::FLEET_COUNT_FIRST:
        case e::FLEET_COUNT_FIRST + 1:
        case e::FLEET_COUNT_LAST:
            return fleet_role::COUNT;
        case e::FLEET_WARSHIPS:
            return fleet_role::WARSHIPS;
        case e::FLEET_UNLOAD_FERRY:
            return fleet_role::UNLOAD_FERRY;
        case e::FLEET_LOAD:
            return fleet_role::LOAD;
        case e::FLEET_ONE_MACHINE:
            return fleet_role::ONE_MACHINE;
        default:
            return std::nullopt;
    }
}

std::optional<View> view(const render::scene::MapScene& scene, std::uint8_t player,
                         std::span<const std::uint32_t> vehicles) {
    View out{};
    for (const sim::Vehicle& v : scene.world.vehicles) {
        // vehicles is a list of ids; those of other players or of unfinished vehicles are skipped
        // even if listed.
        if (v.player != player || !cargo::finished(v) || std::ranges::find(vehicles, v.id) == vehicles.end())
            continue;
        // Slot order differs from the kind number: kind 4 is counted in slot 0, kind 1 in slot 1,
        // kind 2 in slot 2.
        if (v.kind == 4) ++out[0];
        if (v.kind == 1) ++out[1];
        if (v.kind == 2) ++out[2];
    }
    if (out == View{}) return std::nullopt;
    return out;
}

}  // namespace qx::ui::fleet
