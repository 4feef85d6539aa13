// Damage, death and strength: how blows become wounds and deaths, how buildings fall, how the dead leave
// the world, each player's fighting strength, and the units a spell marks.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/sim/military/combat.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Text numbers of the classic text table.
constexpr std::uint16_t UNIT_UNDER_ATTACK = 2450;
// An attack notice covers this area for this long; a player holds at most this many at once.
constexpr std::uint32_t NOTICE_AREA = 25;
constexpr std::uint64_t NOTICE_TICKS = 420;
constexpr std::size_t NOTICE_LIMIT = 15;
// The effect slots of a vesker.
constexpr std::size_t SHIELD = 0;
constexpr std::size_t BLOODLUST = 3;
// Bit 11 of a vesker's group: a squad leader leads it.
constexpr std::uint16_t LED = 2048;
// A saboteur that is hit shows itself and looks for cover again this much later.
constexpr std::uint64_t UNCOVERED_TICKS = 45;
// The building types whose strength values count three times, and of which every complete set adds more.
constexpr std::uint8_t SET_FIRST = 64;
constexpr std::size_t SET_SIZE = 12;
constexpr std::int64_t SET_BONUS = 30;
constexpr std::int64_t STRENGTH_CAP = 384;
constexpr std::uint16_t FULL_STRENGTH = 256;

// Hit points halve above each knee of the curve.
std::int64_t diminish(std::int64_t h) {
    for (const std::int64_t knee : {128, 256, 320})
        if (h > knee) h = knee + (h - knee) / 2;
    return std::min(h, STRENGTH_CAP);
}

}  // namespace

std::uint32_t World::full_health(std::size_t vesker) const {
    const Vesker& v = veskers.at(vesker);
    const std::uint8_t health = rules->unit_values_of(race_of(v.player), v.kind).health;
    return health == 0 ? 10 : health;
}

std::int32_t World::strength_damage(std::uint8_t player, std::int64_t damage, grid::Pos at) const {
    std::int64_t s = player < strength.size() ? strength[player] : FULL_STRENGTH;
    // On the land of the player's team a weak army fights at full strength and a strong one gains half.
    if (grid.contains(at.x, at.y)) {
        const std::uint8_t owner = territory.at(grid.index(at));
        const bool home = owner == player || (owner < players.size() && player < players.size() &&
                                              players[owner].team == players[player].team);
        if (home) s = s <= FULL_STRENGTH ? FULL_STRENGTH : 128 + s / 2;
    }
    // Damage values reach here from u8 and u16 tables, so the product stays far inside 64 bits.
    const std::int64_t blow = (combat::clamp_i32(damage) * s + 127) / 256;
    return combat::clamp_i32(std::max<std::int64_t>(1, blow));
}

std::int32_t World::unit_blow(std::size_t attacker) {
    const Vesker& u = veskers.at(attacker);
    const std::uint8_t race = race_of(u.player);
    const Rules& r = *rules;
    std::int64_t d = strength_damage(u.player, r.unit_values_of(race, u.kind).damage, u.pos);
    // Configured factors are arbitrary i32 values: every product is taken in 64 bits and the blow brought
    // back into the i32 range before the next one.
    if (tick < u.effects[BLOODLUST])
        d = combat::clamp_i32(d + (d * std::max<std::int64_t>(0, r.bloodlust_factor) + 127) / 256);
    if ((u.group & LED) != 0) {
        const std::int64_t e = std::int64_t{race < 5 ? r.leader_factor_of(race) : 0} * d;
        // The fraction is rounded up or down at random; the draw is made even when the share is 0.
        const std::uint32_t byte = (rng.next() >> 16) & 0xFF;
        d = combat::clamp_i32(d + e / 256 + (byte < e % 256 ? 1 : 0));
    }
    return combat::clamp_i32(d);
}

void World::deal_damage(std::uint8_t player, std::size_t target, std::int32_t amount) {
    if (amount == 0 || target >= veskers.size()) return;
    if (!veskers[target].visible || veskers[target].task.is<task::Garrison>()) return;
    const Rules& r = *rules;
    std::int64_t a = amount;
    if (tick < veskers[target].effects[SHIELD]) a = a * r.shield_factor / 256;
    std::int64_t h = std::max<std::int64_t>(1, a);
    if (const auto* guard = std::get_if<task::Guard>(&veskers[target].task)) {
        // A guard outside its fort wears no armour; its fort learns it was hit.
        if (Building* fort = building(guard->building)) fort->fort.guard_since = tick;
    } else if (veskers[target].player < players.size() &&
               players[veskers[target].player].race == combat::DARK_RACE) {
        h = std::max<std::int64_t>(1, a - 1);
    } else if (unit_kind_of(target) == combat::LEADER_KIND) {
        const std::uint8_t race = race_of(veskers[target].player);
        h = std::max<std::int64_t>(1, a - r.unit_values_of(race, veskers[target].kind).armor);
    }
    Vesker& t = veskers[target];
    if (r.saboteur_kind && t.kind == *r.saboteur_kind) {
        t.camouflaged = false;
        t.next_check = tick + UNCOVERED_TICKS;
    }

    std::erase_if(attack_notes, [&](const auto& note) { return std::get<2>(note) <= tick; });
    const auto own = [&](const auto& note) { return std::get<0>(note) == t.player; };
    const bool covered = std::any_of(attack_notes.begin(), attack_notes.end(), [&](const auto& note) {
        return own(note) && grid::distance(std::get<1>(note), t.pos) <= NOTICE_AREA;
    });
    const auto live = static_cast<std::size_t>(std::count_if(attack_notes.begin(), attack_notes.end(), own));
    if (!covered && live < NOTICE_LIMIT) {
        attack_notes.emplace_back(t.player, t.pos, tick + NOTICE_TICKS);
        message(t.player, UNIT_UNDER_ATTACK, t.pos);
    }

    t.hurt = static_cast<std::uint8_t>(std::min<std::int64_t>(255, std::int64_t{t.hurt} + h));
    if (t.hurt < full_health(target) || is_dead(t.id)) return;
    // Only the hit that lists the unit counts: a second lethal hit in the same tick finds it listed.
    dead.push_back(t.id);
    if (player < players.size()) ++players[player].kills;
    if (t.player < players.size()) ++players[t.player].losses;
}

void World::damage_building(std::size_t building, std::int32_t amount, bool count_farm, std::uint8_t player) {
    if (amount <= 0 || building >= buildings.size()) return;
    const std::int64_t loss = amount < 7 ? 1 : std::min<std::int64_t>((std::int64_t{amount} - 5) / 2, 255);
    Building& b = buildings[building];
    if (loss < b.hp) {
        b.hp = static_cast<std::uint8_t>(b.hp - loss);
        return;
    }
    for (const std::uint32_t id : b.soldiers)
        if (!is_dead(id)) dead.push_back(id);
    if (count_farm && rules->building_name(b.kind) == "BUILDING_MUSHROOMFARM" && player < players.size())
        ++players[player].farms_destroyed;
    demolish(b.id);
}

void World::remove_dead() {
    const std::vector<std::uint32_t> listed = std::exchange(dead, {});
    dead_sorted.clear();
    dead_mirrored = 0;
    // An id may stand twice (a unit a blow killed in the tick its player lost): it is removed once.
    std::vector<std::uint32_t> gone = listed;
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    const auto is_gone = [&](std::uint32_t id) { return std::binary_search(gone.begin(), gone.end(), id); };
    std::vector<bool> taken(gone.size(), false);
    for (const std::uint32_t id : listed) {
        const auto slot =
            static_cast<std::size_t>(std::lower_bound(gone.begin(), gone.end(), id) - gone.begin());
        if (taken[slot]) continue;
        taken[slot] = true;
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
            if (id != 0 && is_gone(id)) leave_place(b, id);
    for (Building& b : buildings) {
        std::erase_if(b.soldiers, is_gone);
        if (b.worker && is_gone(*b.worker)) b.worker.reset();
    }
    veskers.erase_if([&](const Vesker& v) { return is_gone(v.id); });
}

void World::update_strength() {
    const std::size_t n = players.size();
    const std::int64_t base = 768 / (static_cast<std::int64_t>(n) + 4);
    // Sums in 64 bits: many buildings of large strength values overflow 32.
    std::vector<std::int64_t> sum_a(n, 0), sum_b(n, 0);
    std::vector<std::array<std::int64_t, SET_SIZE>> sets(n);
    for (const Building& b : buildings) {
        if (!b.done || b.player >= n) continue;
        const BuildingRule* rule = rules->building(b.race, b.kind);
        if (!rule) continue;
        const std::int64_t v =
            std::int64_t{rule->strength[0]} + rule->strength[1] + 2 * std::int64_t{rule->strength[2]};
        if (b.kind >= SET_FIRST && b.kind < SET_FIRST + SET_SIZE) {
            sum_b[b.player] += v;
            ++sets[b.player][b.kind - SET_FIRST];
        } else {
            sum_a[b.player] += v;
        }
    }
    std::vector<std::uint16_t> out(n, 0);
    for (std::size_t p = 0; p < n; ++p) {
        std::int64_t h = base + (sum_b[p] * 768 + sum_a[p] * 256 + 120) / 1000;
        h += SET_BONUS * *std::min_element(sets[p].begin(), sets[p].end());
        h = diminish(h);
        if (p < strength_fixed.size() && strength_fixed[p] != 0) {
            out[p] = strength_fixed[p];
            continue;
        }
        if (mode == GameMode::Economy) h = h < 8 ? 1 : h / 4;
        out[p] = static_cast<std::uint16_t>(h);
    }
    strength = std::move(out);
}

// ---- the units a spell affects ----

std::vector<grid::Pos> World::spell_points(grid::Pos center, std::uint32_t radius) const {
    const auto steps = spiral_in_force();
    const std::vector<std::uint16_t>& counts = rules->area_counts;
    std::size_t n = 0;
    if (radius < counts.size()) {
        n = std::size_t{counts[radius]} + 1;
    } else {
        const std::int64_t r2 = std::int64_t{radius} * radius;
        while (n < steps.size()) {
            const std::int64_t dx = steps[n].dx, dy = steps[n].dy;
            if (dx * dx - dx * dy + dy * dy > r2) break;
            ++n;
        }
    }
    std::vector<grid::Pos> out;
    for (std::size_t k = 0; k < std::min(n, steps.size()); ++k) {
        const std::int64_t x = std::int64_t{center.x} + steps[k].dx;
        const std::int64_t y = std::int64_t{center.y} + steps[k].dy;
        if (grid.contains(x, y))
            out.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
    }
    return out;
}

std::vector<std::size_t> World::mark_units(std::uint8_t player, grid::Pos center, std::uint32_t radius,
                                           bool friends, std::uint32_t kind_mask) const {
    // Each cell of the area with its place in area order (its first, should the spiral repeat a cell).
    std::vector<std::pair<std::size_t, std::size_t>> area;
    const std::vector<grid::Pos> cells = spell_points(center, radius);
    for (std::size_t k = 0; k < cells.size(); ++k)
        area.emplace_back(grid.index(cells[k]), k);
    std::stable_sort(area.begin(), area.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    area.erase(std::unique(area.begin(), area.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               area.end());

    std::vector<std::tuple<std::size_t, std::uint32_t, std::size_t>> found;
    for (std::size_t i = 0; i < veskers.size(); ++i) {
        const Vesker& v = veskers[i];
        if (!v.visible || v.task.is<task::Garrison>() || !grid.contains(v.pos.x, v.pos.y) || is_dead(v.id))
            continue;
        const std::uint8_t kind = unit_kind_of(i);
        if (kind >= 32 || ((kind_mask >> kind) & 1u) == 0) continue;
        const bool allied = v.player == player || (v.player < players.size() && player < players.size() &&
                                                   players[v.player].team == players[player].team);
        if (allied != friends) continue;
        const std::size_t cell = grid.index(v.pos);
        const auto it = std::lower_bound(area.begin(), area.end(), cell,
                                         [](const auto& entry, std::size_t c) { return entry.first < c; });
        if (it == area.end() || it->first != cell) continue;
        found.emplace_back(it->second, v.id, i);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::size_t> out;
    out.reserve(found.size());
    for (const auto& entry : found)
        out.push_back(std::get<2>(entry));
    return out;
}

std::vector<std::size_t> World::mark_own_units(std::uint8_t player, grid::Pos center, std::uint32_t radius,
                                               bool friends, std::uint32_t kind_mask, std::size_t slot,
                                               std::size_t n) const {
    std::vector<std::size_t> out;
    if (slot >= 5) return out;
    for (const std::size_t i : mark_units(player, center, radius, friends, kind_mask)) {
        if (out.size() >= n) break;
        if (tick >= veskers[i].effects[slot]) out.push_back(i);
    }
    return out;
}

}  // namespace qx::sim
