#include "qx/ui/army.hpp"

#include <algorithm>

#include "nearest.hpp"

namespace qx::ui::army {

// The army panel fills in its roles and its view.
std::optional<Role> role(std::size_t /*screen*/, std::uint16_t /*control*/) {
    return std::nullopt;
}

std::optional<View> view(const render::scene::MapScene& /*scene*/, std::uint8_t /*player*/,
                         std::span<const std::uint32_t> /*marked*/) {
    return std::nullopt;
}

std::optional<std::uint32_t> caster(const render::scene::MapScene& scene, std::uint8_t player,
                                    std::span<const std::uint32_t> marked, std::uint8_t spell,
                                    std::uint16_t x, std::uint16_t y) {
    const sim::World& world = scene.world;
    if (player >= world.players.size()) return std::nullopt;
    // A scene without compiled tables reads the magic file's defaults.
    static const data::Magic DEFAULTS;
    const data::Magic& magic = scene.tables ? scene.tables->magic : DEFAULTS;
    const std::uint32_t range = sim::spell_range(magic, world.players[player].race, spell);

    detail::Nearest nearest;
    for (const std::uint32_t id : marked) {
        const sim::Vesker* v = world.vesker(id);
        if (!v || v->player != player || !v->visible || v->kind != world.rules->priest_kind) continue;
        const std::uint32_t d = sim::grid::distance(v->pos.x, v->pos.y, x, y);
        if (d <= range) nearest.offer(d, id);
    }
    return nearest.id();
}

}  // namespace qx::ui::army
