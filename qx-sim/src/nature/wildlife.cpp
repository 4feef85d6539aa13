// Wildlife at creation: the animals of a new world and their spawn places.

#include <algorithm>
#include <optional>
#include <vector>

#include "core/ground.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Places the animals of a new world, at most one per 16 x 16 block. Each block is surveyed for
// trees, meadow and unblocked cells; its tree count selects a land class, and random draws then
// pick a fitting kind and a cell. The draws share the world's generator, so adding, dropping or
// reordering one changes every later placement.
constexpr std::uint32_t BLOCK = 16;

}  // namespace

void World::spawn_animals() {
    const Rules& tables = *rules;
    const WildlifeValues values = tables.wildlife;
    const std::uint32_t size = grid.size;
    const std::uint32_t blocks = (size + BLOCK - 1) / BLOCK;
    const auto is_blocked = [&](std::size_t cell) { return cell < blocked.size() && blocked[cell]; };

    // The rules of every kind, read once, and the race-bound kinds made so far in this placement.
    std::vector<std::optional<AnimalKind>> kinds;
    // Kinds are stored in 8 bits, hence the cap of 256. Kinds without a rule keep an empty entry
    // so that the index stays the kind number.
    for (std::size_t k = 0; k < std::min<std::size_t>(tables.animal_kinds(), 256); ++k)
        kinds.push_back(tables.animal_kind(static_cast<std::uint8_t>(k)));
    std::vector<std::uint32_t> made(kinds.size(), 0);
    const auto race_present = [&](std::uint8_t race) {
        return std::any_of(players.begin(), players.end(), [&](const Player& p) { return p.race == race; });
    };

    for (std::uint32_t by = 0; by < blocks; ++by) {
        for (std::uint32_t bx = 0; bx < blocks; ++bx) {
            // Tested before each block, which adds one animal at most, so placement cannot
            // overshoot the limit. Once it is reached, the remaining blocks, at higher y, stay
            // empty.
            if (animals.size() >= values.max_animals) return;
            const std::uint32_t x0 = bx * BLOCK;
            const std::uint32_t y0 = by * BLOCK;
            const std::uint32_t x1 = std::min(x0 + BLOCK, size);
            const std::uint32_t y1 = std::min(y0 + BLOCK, size);
            std::uint32_t trees = 0;
            std::uint32_t meadows = 0;
            std::uint32_t free = 0;
            for (std::uint32_t y = y0; y < y1; ++y) {
                for (std::uint32_t x = x0; x < x1; ++x) {
                    const std::size_t c = std::size_t{y} * size + x;
                    if (tables.standing_tree[grid.object[c]]) ++trees;
                    if (meadow_ground(grid.ground[c])) ++meadows;
                    if (!is_blocked(c)) ++free;
                }
            }
            // Counts strictly between plain_trees and light_trees belong to no class: with limits
            // 5 and 20, 5 trees give land 0, 12 skip the block and 20 give land 1.
            std::uint8_t land = 0;
            if (trees >= values.deep_trees)
                land = 2;
            else if (trees >= values.light_trees)
                land = 1;
            else if (trees <= values.plain_trees)
                land = 0;
            else
                continue;
            // Edge blocks count only cells inside the map: the corner of a 40 x 40 map has 8 x 8 =
            // 64, so one blocked cell rules it out.
            if (free < 64) continue;
            if (rng.below(100) >= values.land_pop) continue;

            std::vector<std::uint8_t> huntable;
            std::vector<std::uint8_t> other;
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                const auto& rule = kinds[k];
                if (!rule || rule->land != land || trees < rule->min_trees) continue;
                // A max_trees of 0 means no upper limit.
                if (rule->max_trees != 0 && rule->max_trees < trees) continue;
                if (meadows < rule->min_meadow) continue;
                if (rule->race && (!race_present(*rule->race) || made[k] >= values.max_mystic)) continue;
                (rule->huntable ? huntable : other).push_back(static_cast<std::uint8_t>(k));
            }
            if (huntable.empty() && other.empty()) continue;
            const std::vector<std::uint8_t>* chosen = huntable.empty() ? &other : &huntable;
            // Drawn only when both lists have candidates.
            if (!huntable.empty() && !other.empty())
                chosen = rng.below(100) < values.hunt_percent ? &huntable : &other;
            const std::uint8_t kind = (*chosen)[rng.below(static_cast<std::uint32_t>(chosen->size()))];

            std::optional<Pos> cell;
            for (int attempt = 0; attempt < 8 && !cell; ++attempt) {
                const std::uint32_t a = rng.next();
                const std::uint32_t b = rng.next();
                // The top four bits give 0 to 15, one block's width. In a cut-off edge block the
                // cell may lie outside the map, which uses up an attempt.
                const std::uint32_t x = x0 + (a >> 28);
                const std::uint32_t y = y0 + (b >> 28);
                if (grid.contains(x, y) && !is_blocked(std::size_t{y} * size + x))
                    cell = Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            }
            if (!cell) continue;

            // Counted only once a cell is found, so a failed block doesn't use up the kind's
            // max_mystic.
            if (kinds[kind]->race) ++made[kind];
            animal_spawns.emplace_back(kind, *cell);
            Animal animal;
            animal.id = new_id();
            animal.kind = kind;
            animal.pos = *cell;
            animal.home = *cell;
            animal.dir = Dir::SouthEast;
            animal.wait = static_cast<std::uint16_t>(rng.below(60));
            animal.state = animal_state::Roam{};
            animals.push_back(animal);
        }
    }
}

}  // namespace qx::sim
