/*
 * Prepares what the ferry window displays. role() turns a control id into a role plus an index,
 * and view() fills the counts that the index of a COUNT role points into: 0 to 9 for units, 10 for
 * war machines, 11 for carts. Both must keep that layout, as must the name list inside view().
 * Nothing is cached, so view() recounts on each call.
 */
#include "qx/ui/ferry.hpp"

#include <array>
#include <string_view>

#include "ids.hpp"

namespace qx::ui::ferry {

namespace {

constexpr std::uint8_t FERRY = 2, WAR_MACHINE = 4, CART = 5;
constexpr std::size_t UNIT_KINDS = 10;

// The third soldier type by race.
std::string_view third_soldier(std::uint8_t race) {
    switch (race) {
        case 1:
            return "VESKER_AXEWARRIOR";
        case 2:
            return "VESKER_BLOWGUNWARRIOR";
        case 4:
            return "VESKER_BACKPACKCATAPULTIST";
        default:
            return "VESKER_MEDIC";
    }
}

}  // namespace

std::optional<std::pair<std::uint8_t, std::uint8_t>> role(std::uint16_t control) {
    using R = std::pair<std::uint8_t, std::uint8_t>;
    namespace e = element;
    namespace r = ferry_role;
    if (control == e::FERRY_NEXT) return R{r::NEXT, 0};
    if (control == e::FERRY_LABEL) return R{r::LABEL, 0};
    if (control == e::FERRY_UNLOAD) return R{r::UNLOAD, 0};
    if (control == e::FERRY_FLEET) return R{r::FLEET, 0};
    if (control >= e::FERRY_UNIT_COUNT_FIRST && control <= e::FERRY_UNIT_COUNT_LAST)
        return R{r::COUNT, static_cast<std::uint8_t>(control - e::FERRY_UNIT_COUNT_FIRST)};
    // The tenth count has a control id of its own, so it is mapped separately from the range
    // above.
    if (control == e::FERRY_UNIT_COUNT_TENTH) return R{r::COUNT, 9};
    if (control == e::FERRY_VEHICLE_COUNT_FIRST) return R{r::COUNT, 10};
    if (control == e::FERRY_VEHICLE_COUNT_SECOND) return R{r::COUNT, 11};
    return std::nullopt;
}

// An unknown id, another player's vehicle, another kind or an unfinished ferry gives no view.
std::optional<View> view(const render::scene::MapScene& scene, std::uint8_t player, std::uint32_t ferry) {
    const sim::World& world = scene.world;
    const auto index = world.vehicle_index(ferry);
    if (!index) return std::nullopt;
    const sim::Vehicle& v = world.vehicles[*index];
    if (v.player != player || v.kind != FERRY || !cargo::finished(v)) return std::nullopt;
    View out;
    out.ferry = v.id;
    out.next = cargo::next_of(world, v);
    // The position here is the index in counts. Slot 7 follows the race of the ferry, not that of
    // the passengers.
    const std::array<std::string_view, UNIT_KINDS> names{
        "VESKER_GARDENER",    "VESKER_GEOLOGIST", "VESKER_THIEF",  "VESKER_PIONEER",
        "VESKER_SABOTEUR",    "VESKER_SWORDSMAN", "VESKER_BOWMAN", third_soldier(v.race),
        "VESKER_SQUADLEADER", "VESKER_PRIEST"};
    std::array<std::optional<std::size_t>, UNIT_KINDS> kinds{};
    for (std::size_t k = 0; k < UNIT_KINDS; ++k)
        kinds[k] = scene.vesker_kind(names[k]);
    for (const sim::Vesker& u : world.veskers) {
        const auto* aboard = std::get_if<sim::task::Aboard>(&u.task);
        if (aboard == nullptr || aboard->ferry != v.id) continue;
        // An empty entry in kinds equals no unit's kind, so its count stays 0; a unit of an
        // unlisted kind is not counted.
        for (std::size_t k = 0; k < UNIT_KINDS; ++k)
            if (kinds[k] == u.kind) {
                ++out.counts[k];
                break;
            }
    }
    // Carried vehicles are held in the ferry's own cargo, while units are found through their
    // task.
    for (const sim::Vehicle& carried : v.cargo) {
        if (carried.kind == WAR_MACHINE) ++out.counts[10];
        if (carried.kind == CART) ++out.counts[11];
    }
    return out;
}

}  // namespace qx::ui::ferry
