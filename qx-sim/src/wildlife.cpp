// The creation steps of the military and wildlife domain that a new world runs.

#include <algorithm>

#include "qx/sim/world.hpp"

namespace qx::sim {

void World::station_map_garrison(std::size_t building, const std::array<std::uint8_t, 14>& garrison) {
    const RuleView& tables = view();
    const auto kinds = tables.garrison_kinds();
    Building& b = buildings.at(building);
    const std::size_t places = tables.soldier_places(b.race, b.kind);
    // Byte 0 is not read; bytes 1 to 6 count the soldiers of the six garrison kinds.
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        for (std::uint8_t n = 0; n < garrison[k + 1]; ++n) {
            Building& home = buildings[building];
            if (home.soldiers.size() >= places) return;
            const std::uint32_t id = add_vesker(kinds[k], home.player, home.pos.x, home.pos.y);
            Vesker& soldier = veskers.back();
            soldier.dir = Dir::SouthEast;
            soldier.step_len = 9;
            soldier.visible = false;
            soldier.task = task::Garrison{home.id};
            home.soldiers.push_back(id);
        }
    }
}

void World::keep_map_garrisons() {
    const RuleView& tables = view();
    for (Building& b : buildings) {
        std::array<std::uint8_t, 2> counts{};
        for (const std::uint32_t id : b.soldiers) {
            const Vesker* v = vesker(id);
            if (!v) continue;
            const std::uint8_t c = tables.garrison_class(v->kind) == 1 ? 1 : 0;
            if (counts[c] < 255) ++counts[c];
        }
        if (counts[0] != 0 || counts[1] != 0) b.garrison_target = counts;
    }
}

void World::start_professions() {
    const RuleView& tables = view();
    const std::uint8_t carrier = tables.carrier_kind();
    for (std::size_t p = 0; p < players.size(); ++p) {
        std::uint32_t count = 0;
        for (Vesker& v : veskers) {
            if (v.player != p || v.kind != carrier) continue;
            ++count;
            if (count % 2 == 0) v.kind = tables.free_kind();
        }
        std::vector<std::pair<std::uint8_t, std::uint32_t>> targets{
            {carrier, count - count / 2}, {tables.digger_kind(), 2}, {tables.builder_kind(), 2}};
        std::stable_sort(targets.begin(), targets.end());
        players[p].targets = std::move(targets);
    }
}

void World::spawn_animals() {
    // Every spawn place starts with its animal, drawn like a returning one.
    for (const auto& [kind, cell] : animal_spawns) {
        Animal a;
        a.id = new_id();
        a.kind = kind;
        a.pos = cell;
        a.home = cell;
        a.dir = Dir::SouthEast;
        a.wait = static_cast<std::uint16_t>(rng.below(60));
        a.state = animal_state::Roam{};
        animals.push_back(a);
    }
}

void World::spawn_fliers(std::uint32_t /*count*/) {
    // Fliers carry no state of their own yet; their generator and flocks arrive with the flier rules.
}

}  // namespace qx::sim
