/*
 * Finds the player's vehicles near a cell and works out what the cargo panel shows for a trade
 * ship or cart. `finished` guards the search, the step to the next vehicle and the panel alike, so
 * a vehicle still being made appears in none of them. `view` fills the rows either from a founding
 * kit or from the hold, and `View::count_text` later reads them, with `needed` telling the two
 * cases apart.
 */
#include "qx/ui/cargo.hpp"

#include <algorithm>

#include "ids.hpp"
#include "nearest.hpp"

namespace qx::ui::cargo {

namespace {

constexpr std::uint8_t TRADE_SHIP = 3, CART = 5;
constexpr std::uint8_t RACES = 5;
// Both picture tables are indexed by race and need `RACES` entries; `view` turns a race beyond
// them into 0 before it indexes.
constexpr std::uint16_t SHIP_PICTURES[RACES] = {602, 959, 973, 0, 1004};
constexpr std::uint16_t CART_PICTURES[RACES] = {616, 972, 985, 0, 1008};
constexpr std::uint16_t SHIP_TITLE = 2246, CART_TITLE = 2230, FOUNDER_TITLE = 883;

}  // namespace

bool finished(const sim::Vehicle& vehicle) {
    return vehicle.needs[0] == 0 && vehicle.needs[1] == 0 && vehicle.yard == 0;
}

// Takes finished vehicles of any kind, including those `view` then refuses; `distance` itself
// still counts as near enough.
std::optional<std::uint32_t> vehicle_at(const sim::World& world, std::uint8_t player, std::uint16_t x,
                                        std::uint16_t y, std::uint32_t distance) {
    detail::Nearest nearest;
    for (const sim::Vehicle& v : world.vehicles) {
        if (v.player != player || !finished(v)) continue;
        const std::uint32_t d = sim::grid::distance(v.pos.x, v.pos.y, x, y);
        if (d <= distance) nearest.offer(d, v.id);
    }
    return nearest.id();
}

std::optional<std::uint8_t> role(std::uint16_t control) {
    namespace e = element;
    namespace r = cargo_role;
    if (control == e::CARGO_NEXT) return r::NEXT;
    if (control == e::CARGO_TITLE) return r::TITLE;
    if (control == e::CARGO_PICTURE) return r::PICTURE;
    if (control >= e::CARGO_SLOT_TEXT_FIRST && control <= e::CARGO_SLOT_TEXT_LAST) return r::SLOT_TEXT;
    if (control >= e::CARGO_ICON_FIRST && control <= e::CARGO_ICON_LAST) return r::ICON;
    if (control == e::CARGO_NEVER_SHOWN) return r::NEVER_SHOWN;
    if (control == e::CARGO_KIT_LABEL) return r::KIT_LABEL;
    if (control == e::CARGO_KIT_TEXT) return r::KIT_TEXT;
    if (control == e::CARGO_CONVERT) return r::CONVERT;
    if (control == e::CARGO_FOUND) return r::FOUND;
    if (control == e::CARGO_FOUNDER_NOTE) return r::FOUNDER_NOTE;
    return std::nullopt;
}

// Steps through the finished vehicles of the same player and kind in world order and wraps at the
// end: of ids 4, 7 and 9, 9 leads to 4. None when `v` is the only one.
std::optional<Next> next_of(const sim::World& world, const sim::Vehicle& v) {
    std::vector<const sim::Vehicle*> same;
    for (const sim::Vehicle& other : world.vehicles)
        if (other.player == v.player && other.kind == v.kind && finished(other)) same.push_back(&other);
    // Compares addresses, so `v` must be the element of `world.vehicles` itself; a copy would
    // never be found.
    const auto at = std::ranges::find(same, &v);
    if (at == same.end()) return std::nullopt;
    const sim::Vehicle* next = std::next(at) == same.end() ? same.front() : *std::next(at);
    if (next == &v) return std::nullopt;
    return Next{next->id, float(next->pos.x), float(next->pos.y)};
}

std::optional<View> view(const render::scene::MapScene& scene, std::uint8_t player, std::uint32_t vehicle) {
    const sim::World& world = scene.world;
    const auto index = world.vehicle_index(vehicle);
    if (!index) return std::nullopt;
    const sim::Vehicle& v = world.vehicles[*index];
    if (v.player != player || !finished(v) || (v.kind != TRADE_SHIP && v.kind != CART)) return std::nullopt;
    View out;
    out.vehicle = v.id;
    out.next = next_of(world, v);
    const std::uint8_t race = v.race < RACES ? v.race : 0;
    out.picture = v.kind == CART ? CART_PICTURES[race] : SHIP_PICTURES[race];
    const std::optional<sim::FoundingView> founding =
        v.kind == CART && world.rules ? world.founding_view(*index) : std::nullopt;
    if (founding) {
        const auto goods = world.material_goods();
        std::vector<std::uint8_t> needed;
        // Row `k` pairs the good at position `k` with the kit's amount at hand, and `needed` keeps
        // the amount required at the same index. A material without a good gets good 0.
        for (std::size_t k = 0; k < founding->kit.size(); ++k) {
            out.rows.emplace_back(goods[k].value_or(0), founding->kit[k].first);
            needed.push_back(founding->kit[k].second);
        }
        out.needed = std::move(needed);
        // Added in 32 bits and then capped, so a crew of 300 shows as 255 instead of wrapping to
        // 44.
        const std::uint32_t crew = std::uint32_t{founding->pioneers} + founding->carriers;
        out.total = static_cast<std::uint8_t>(std::min<std::uint32_t>(crew, 255));
        out.founder = true;
        out.can_found = founding->ready;
        out.show_1752 = true;
        out.title = FOUNDER_TITLE;
    } else {
        // `needed` stays unset here, which makes `count_text` print bare amounts.
        out.rows = v.hold;
        out.title = v.kind == CART ? CART_TITLE : SHIP_TITLE;
        if (v.kind == CART && world.rules) {
            out.convertible =
                std::holds_alternative<sim::founding::Possible>(world.founding_possible(*index));
            out.show_1750 = true;
        }
    }
    for (const auto& [first, amount] : out.rows)
        out.slots.push_back({first != 0, amount != 0});
    return out;
}

// With 3 there and 5 needed the text is "3/5", from a plain hold "3". An empty row gives "0/5" if
// it has a good and a kit is shown, and no text otherwise.
std::optional<std::string> View::count_text(std::size_t k) const {
    if (k >= rows.size()) return std::nullopt;
    const auto [first, amount] = rows[k];
    const std::uint8_t need = needed && k < needed->size() ? (*needed)[k] : 0;
    if (amount != 0)
        return needed ? std::to_string(amount) + "/" + std::to_string(need) : std::to_string(amount);
    if (first == 0 || !needed) return std::nullopt;
    return "0/" + std::to_string(need);
}

}  // namespace qx::ui::cargo
