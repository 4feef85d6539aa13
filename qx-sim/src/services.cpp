// Services the economy calls of the military domain: a vehicle destroyed.

#include <algorithm>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint8_t FERRY = 2;
constexpr std::uint8_t CART = 5;
// The freed donkey's `Haul` state: it walks back to its ranch.
constexpr std::uint8_t DONKEY_FREED = 6;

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

}  // namespace qx::sim
