#include "qx/ui/info.hpp"

#include <array>

namespace qx::ui::info {

std::size_t screen_for(std::string_view name, bool finished, std::int32_t work_radius) {
    if (!finished) return 14;
    if (name.starts_with("BUILDING_RESIDENCE")) return 15;
    if (name == "BUILDING_CASTLE" || name == "BUILDING_LOOKOUTTOWER" || name == "BUILDING_GUARDTOWERBIG" ||
        name == "BUILDING_GUARDTOWERSMALL")
        return 16;
    if (name == "BUILDING_MARKETPLACE" || name.starts_with("BUILDING_PORT")) return 17;
    if (name == "BUILDING_BARRACKS") return 22;
    if (name == "BUILDING_BIGTEMPLE" || name == "BUILDING_SMALLTEMPLE") return 20;
    if (name == "BUILDING_STORAGEAREA") return 23;
    if (name == "BUILDING_VEHICLEHALL" || name.starts_with("BUILDING_SHIPYARD")) return 24;
    return work_radius > 0 ? 18 : 19;
}

// The building panels fill in their roles and icon tables.
Roles assign(const Screens& /*screens*/) {
    return {};
}

std::map<std::string, std::uint16_t> good_icons(const Screens& /*screens*/) {
    return {};
}

std::map<std::string, std::uint16_t> worker_icons(const Screens& /*screens*/) {
    return {};
}

std::map<std::pair<bool, std::uint8_t>, std::uint16_t> soldier_icons(const Screens& /*screens*/) {
    return {};
}

std::map<std::size_t, std::string> storage_goods(const Screens& /*screens*/) {
    return {};
}

}  // namespace qx::ui::info
