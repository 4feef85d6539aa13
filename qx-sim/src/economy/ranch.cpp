// Ranches: the animal ranch breeds animals and turns each grown one into a good; the donkey ranch breeds
// donkeys and lets them out as units. The worker's programs feed the animals; the yard shows one patch per
// animal.

#include <algorithm>
#include <array>

#include "core/ground.hpp"
#include "qx/sim/world.hpp"
#include "economy/work_parts.hpp"

namespace qx::sim {

namespace {

constexpr std::uint8_t ANIMAL_RANCH = 0;
constexpr std::uint8_t DONKEY_RANCH = 1;
// The worker's pause when there is nothing to feed, no program starts or the yard's pile is full.
constexpr std::uint16_t RANCH_PAUSE = 31;
constexpr std::uint8_t PILE_FULL = 8;
// The most donkeys a ranch keeps before letting one out, and the most animals before one becomes a good.
constexpr std::uint8_t DONKEYS_KEPT = 3;
constexpr std::uint8_t ANIMALS_KEPT = 6;
// A donkey ranch breeds on one draw in four; an animal ranch fails on draws below 15,074 x 65,536.
constexpr std::uint32_t DONKEY_BREEDS_BELOW = std::uint32_t{1} << 30;
constexpr std::uint32_t ANIMAL_FAILS_BELOW = 15'074u * 65'536u;

}  // namespace

void World::ranch_tick(std::size_t worker, std::size_t building) {
    const Building& home = buildings.at(building);
    const BuildingRule* rule = rules->building(home.race, home.kind);
    if (!rule || rule->building_class > DONKEY_RANCH) return;
    const auto wait = [&] { veskers.at(worker).wait = RANCH_PAUSE; };
    if (std::any_of(home.piles.begin(), home.piles.end(),
                    [](const Pile& p) { return p.input && p.amount == 0; }))
        return wait();

    if (rule->building_class == DONKEY_RANCH) {
        if (!try_start(worker, building)) return wait();
        if (rng.next() >= DONKEY_BREEDS_BELOW) return;
        Building& b = buildings[building];
        if (b.animals < DONKEYS_KEPT)
            ++b.animals;
        else if (let_donkey_out(building))
            --buildings[building].animals;
        show_animals(building);
        return;
    }

    const auto out =
        std::find_if(home.piles.begin(), home.piles.end(), [](const Pile& p) { return !p.input; });
    if (out == home.piles.end()) return;
    const auto pile = static_cast<std::size_t>(out - home.piles.begin());
    if (out->amount >= PILE_FULL) return wait();
    if (home.animals < ANIMALS_KEPT) {
        if (!try_start(worker, building)) return wait();
        if (rng.next() < ANIMAL_FAILS_BELOW) return;
        ++buildings[building].animals;
        show_animals(building);
        return;
    }
    // A grown animal becomes a good without a program.
    Building& b = buildings[building];
    --b.animals;
    Pile& made = b.piles[pile];
    ++made.amount;
    const std::uint8_t good = made.good;
    if (b.player < players.size()) {
        auto& produced = players[b.player].produced;
        if (produced.size() <= good) produced.resize(std::size_t{good} + 1, 0);
        ++produced[good];
    }
    const std::array<std::int32_t, 2> args{good, std::int32_t{b.player} + 1};
    script_event(script::EVENT_PRODUCTION, args);
    good_arrived(b.id, good);
    show_animals(building);
    wait();
}

void World::show_animals(std::size_t building) {
    Building& b = buildings.at(building);
    const BuildingRule* rule = rules->building(b.race, b.kind);
    if (!rule || rule->building_class > DONKEY_RANCH) return;
    std::size_t k = 0;
    for (std::size_t u = 0; u < rule->patches.size(); ++u) {
        if (rule->patches[u].group != -1) continue;
        const bool shown = k++ < b.animals;
        if (u >= b.patches.size()) continue;
        PatchState& patch = b.patches[u];
        if (!shown)
            patch = patch_state::Hidden{};
        else if (!std::holds_alternative<patch_state::Running>(patch))
            patch = patch_state::Running{tick};
    }
}

bool World::let_donkey_out(std::size_t building) {
    const Building& b = buildings.at(building);
    const auto door = work::door_cell(*this, b);
    if (!door) return false;
    const std::size_t c = grid.index(*door);
    if (!standing_ground(grid.ground[c]) || blocked[c]) return false;
    if (c < crowd.count.size() && crowd.count[c] != 0) return false;
    // Ranches work inside the walking pass, so the donkey joins the table when the pass is over.
    queue_add_vesker(rules->donkey_kind, b.player, door->x, door->y);
    return true;
}

}  // namespace qx::sim
