// Services the economy calls of the military domain: a vehicle destroyed, and the dead taken out of the
// world.

#include <algorithm>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint8_t FERRY = 2;
constexpr std::uint8_t CART = 5;
// The freed donkey's `Haul` state: it walks back to its ranch.
constexpr std::uint8_t DONKEY_FREED = 6;

bool listed(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

void World::destroy_vehicle(std::size_t vehicle) {
    const Vehicle& doomed = vehicles.at(vehicle);
    const std::uint32_t id = doomed.id;
    if (doomed.kind == FERRY) ferry_sunk(id);
    if (vehicles[vehicle].kind == CART) {
        // The crew of a founding cart goes ashore with the kit rather than staying aboard a cart that is
        // gone; an ordinary cart has neither.
        unload_founding(vehicle);
        const Vehicle& cart = vehicles[vehicle];
        const grid::Pos at = cart.pos;
        const std::uint8_t player = cart.player;
        const auto hold = cart.hold;
        const std::uint32_t donkey = cart.donkey;
        for (const auto& [good, amount] : hold)
            if (amount != 0) drop_goods(at.x, at.y, good, amount, player);
        if (Vesker* d = donkey != 0 ? this->vesker(donkey) : nullptr) {
            d->visible = true;
            d->pos = at;
            d->path.clear();
            d->task = task::Haul{.state = DONKEY_FREED};
            d->home.reset();
        }
    }
    leave_berths(id);
    vehicles.erase(vehicles.begin() + static_cast<std::ptrdiff_t>(vehicle));
}

void World::remove_dead() {
    const std::vector<std::uint32_t> gone = std::exchange(dead, {});
    for (const std::uint32_t id : gone) {
        const auto i = vesker_index(id);
        if (!i) continue;
        give_up(*i);
        Vesker& v = veskers[*i];
        if (const auto good = v.carrying) {
            v.carrying.reset();
            drop_goods(v.pos.x, v.pos.y, *good, 1, v.player);
        }
        const Vesker& body = veskers[*i];
        if (!body.visible) continue;
        const std::uint32_t pick = rng.below(static_cast<std::uint32_t>(rules->angel_anims.size()));
        if (const auto anim = rules->angel_anims[pick])
            angels.push_back(Angel{body.pos, body.player, *anim, tick});
        if (const auto sound = rules->die_sound) sounds.emplace_back(*sound, body.pos);
    }
    for (std::size_t b = 0; b < buildings.size(); ++b)
        for (const std::uint32_t id : std::vector<std::uint32_t>(buildings[b].places))
            if (id != 0 && listed(gone, id)) leave_place(b, id);
    for (Building& b : buildings) {
        std::erase_if(b.soldiers, [&](std::uint32_t id) { return listed(gone, id); });
        if (b.worker && listed(gone, *b.worker)) b.worker.reset();
    }
    std::erase_if(veskers, [&](const Vesker& v) { return listed(gone, v.id); });
}

// Only the place is freed until the garrisons close ranks and face their slots.
void World::leave_place(std::size_t building, std::uint32_t vesker) {
    auto& places = buildings.at(building).places;
    const auto it = std::find(places.begin(), places.end(), vesker);
    if (it != places.end()) *it = 0;
}

}  // namespace qx::sim
