// Thieves: the steal errand (look for loot, walk onto it, take one good, carry it home and drop it), and
// the camouflage of thieves and saboteurs, who hide on friendly land while no enemy soldier is near.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// The loot search looks at this many cells of the spiral around the thief.
constexpr std::size_t LOOT_CELLS = 80;
// Steal and drop times when the rules know no animation or no length for it.
constexpr std::uint16_t STEAL_TICKS = 9;
constexpr std::uint16_t DROP_TICKS = 10;
constexpr std::uint16_t ANIM_TICKS = 20;
// Camouflage: how near an enemy soldier uncovers a hidden unit or keeps a visible one from hiding, and the
// ticks to the next check after an enemy was found or not.
constexpr std::uint32_t UNCOVER_RADIUS = 6;
constexpr std::uint32_t HIDE_RADIUS = 15;
constexpr std::uint64_t SEEN_RECHECK = 45;
constexpr std::uint64_t HIDDEN_RECHECK = 15;

enum class Phase : std::uint8_t { Arrived, AtLoot, Stealing, Stolen, Home, Dropping, Done };

void end_steal(Vesker& v) {
    v.task = task::Idle{};
    v.anim.reset();
}

// The rest of an animation whose first half has been waited for already.
std::uint16_t second_half(std::optional<std::uint16_t> length) {
    const std::uint16_t l = length.value_or(ANIM_TICKS);
    return static_cast<std::uint16_t>(std::max(1, l - l / 2));
}

// A loot candidate: its spiral index, then stacks before piles; the first in list order wins a tie.
struct Loot {
    std::size_t step;
    bool pile;
    Source src;
    grid::Pos cell;
};

}  // namespace

std::optional<std::uint16_t> World::play(std::size_t vesker, std::optional<std::uint16_t> anim) {
    Vesker& v = veskers.at(vesker);
    v.anim = anim;
    v.anim_ticks = 0;
    return anim;
}

std::optional<std::uint8_t> World::source_good(const Source& src) const {
    if (const auto* s = std::get_if<source::Stack>(&src)) {
        const Stack* st = stack(s->stack);
        return st ? std::optional(st->good) : std::nullopt;
    }
    const auto& p = std::get<source::Pile>(src);
    const Building* b = building(p.building);
    if (!b || p.pile >= b->piles.size()) return std::nullopt;
    return b->piles[p.pile].good;
}

void World::go_to_pile(std::size_t thief) {
    const Vesker& v = veskers.at(thief);
    const grid::Pos at = v.pos;
    const std::uint8_t player = v.player;
    const std::span<const spiral::Step> all = spiral_in_force();
    const std::span<const spiral::Step> steps = all.first(std::min(all.size(), LOOT_CELLS));

    // The spiral index of each offset in a square window around the thief, so that one pass over the stacks
    // and one over the piles find the first loot in spiral order.
    int reach = 0;
    for (const spiral::Step& s : steps)
        reach = std::max({reach, std::abs(int{s.dx}), std::abs(int{s.dy})});
    const int side = 2 * reach + 1;
    constexpr std::size_t NONE = SIZE_MAX;
    std::vector<std::size_t> order(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), NONE);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const auto slot = static_cast<std::size_t>((steps[k].dy + reach) * side + steps[k].dx + reach);
        if (order[slot] == NONE) order[slot] = k;
    }
    // The spiral index of a cell the thief may search; none off the window, off the map or on allied land.
    const auto step_of = [&](grid::Pos c) -> std::size_t {
        const int dx = int{c.x} - int{at.x}, dy = int{c.y} - int{at.y};
        if (std::abs(dx) > reach || std::abs(dy) > reach || !grid.contains(c.x, c.y)) return NONE;
        const std::uint8_t owner = territory[grid.index(c)];
        if (owner != NOBODY && owner != player && !hostile(player, owner)) return NONE;
        return order[static_cast<std::size_t>((dy + reach) * side + dx + reach)];
    };

    std::optional<Loot> best;
    const auto offer = [&](Loot l) {
        if (l.step == NONE) return;
        if (!best || l.step < best->step || (l.step == best->step && !l.pile && best->pile)) best = l;
    };
    for (const Stack& s : stacks)
        if (s.amount > s.reserved) offer({step_of(s.pos), false, source::Stack{s.id}, s.pos});
    // Piles count only off the thief's own land: a thief steals from its own player's stacks, not stores.
    for (const Building& b : buildings) {
        if (b.player == player || !b.done) continue;
        for (std::size_t i = 0; i < b.piles.size() && i <= 0xFF; ++i) {
            const Pile& p = b.piles[i];
            if (p.input || p.trade || p.amount <= p.reserved) continue;
            if (!grid.contains(p.cell.x, p.cell.y) || territory[grid.index(p.cell)] == player) continue;
            offer({step_of(p.cell), true, source::Pile{b.id, static_cast<std::uint8_t>(i)}, p.cell});
        }
    }

    if (!best || !move_onto(thief, best->cell.x, best->cell.y)) {
        end_steal(veskers[thief]);
        return;
    }
    reserve(best->src);
    Vesker& walking = veskers[thief];
    if (auto* steal = std::get_if<task::Steal>(&walking.task)) {
        steal->phase = static_cast<std::uint8_t>(Phase::AtLoot);
        steal->timer = 0;
        steal->src = best->src;
    }
    if (const auto d = grid::direction(at, best->cell)) walking.dir = *d;
}

void World::start_drop(std::size_t thief) {
    const auto length = anim_length_of(veskers.at(thief), rules->drop_good_anim);
    std::uint16_t d = DROP_TICKS;
    if (length) d = *length > 3 ? static_cast<std::uint16_t>(*length / 2) : std::uint16_t{1};
    if (!veskers[thief].task.is<task::Steal>()) return;
    play(thief, rules->drop_good_anim);
    auto& steal = std::get<task::Steal>(veskers[thief].task);
    steal.phase = static_cast<std::uint8_t>(Phase::Dropping);
    steal.timer = d;
    steal.src.reset();
}

// The hub has counted the timer down; the phase the thief is in decides what comes next.
void World::steal_step(std::size_t vesker) {
    const auto* current = std::get_if<task::Steal>(&veskers.at(vesker).task);
    if (!current) return;
    const task::Steal now = *current;
    const Rules& r = *rules;
    const auto set = [&](Phase phase, std::uint16_t timer) {
        auto& steal = std::get<task::Steal>(veskers[vesker].task);
        steal.phase = static_cast<std::uint8_t>(phase);
        steal.timer = timer;
        if (phase != Phase::Stealing) steal.src.reset();
    };
    switch (static_cast<Phase>(std::min<std::uint8_t>(now.phase, std::uint8_t(Phase::Done)))) {
        case Phase::Arrived:
            if (now.job == 0)
                go_to_pile(vesker);
            else if (now.job == 1 && veskers[vesker].carrying)
                start_drop(vesker);
            else
                end_steal(veskers[vesker]);
            return;
        case Phase::AtLoot: {
            const auto length = anim_length_of(veskers[vesker], r.steal_anim);
            std::uint16_t d = STEAL_TICKS;
            if (length) d = *length < 2 ? 1 : static_cast<std::uint16_t>(std::max(1, *length / 2 - 1));
            play(vesker, r.steal_anim);
            set(Phase::Stealing, d);
            return;
        }
        case Phase::Stealing:
            if (now.src) {
                const auto good = source_good(*now.src);
                // The take uses up the thief's reservation, or releases it when the source ran empty.
                if (take(*now.src) && good) veskers[vesker].carrying = *good;
            }
            set(Phase::Stolen, second_half(anim_length_of(veskers[vesker], r.steal_anim)));
            return;
        case Phase::Stolen: {
            Vesker& v = veskers[vesker];
            v.anim.reset();
            const std::optional<grid::Pos> home = v.home;
            const bool loaded = v.carrying.has_value();
            if (home && loaded && move_vesker(vesker, home->x, home->y))
                set(Phase::Home, 0);
            else if (home && loaded && veskers[vesker].pos == *home)
                start_drop(vesker);
            else
                // Without a home the thief keeps its loot.
                end_steal(veskers[vesker]);
            return;
        }
        case Phase::Home:
            start_drop(vesker);
            return;
        case Phase::Dropping: {
            Vesker& v = veskers[vesker];
            if (const auto good = std::exchange(v.carrying, std::nullopt))
                drop_goods(v.pos.x, v.pos.y, *good, 1, v.player);
            set(Phase::Done, second_half(anim_length_of(veskers[vesker], r.drop_good_anim)));
            return;
        }
        case Phase::Done:
            end_steal(veskers[vesker]);
            return;
    }
}

void World::camouflage_step(std::size_t vesker) {
    // Write access only once the unit has a check due.
    {
        const Vesker& u = std::as_const(veskers)[vesker];
        const Rules& r = *rules;
        const bool thief = r.thief_kind != 0 && u.kind == r.thief_kind;
        if (!thief && u.kind != r.saboteur_kind) return;
        if (tick < u.next_check || !grid.contains(u.pos.x, u.pos.y)) return;
    }
    Vesker& v = veskers[vesker];
    const std::uint8_t owner = territory[grid.index(v.pos)];
    const std::uint32_t radius = v.camouflaged ? UNCOVER_RADIUS : HIDE_RADIUS;
    // On enemy land a visible unit cannot hide; one that came hidden stays so until an enemy comes near.
    if (owner != NOBODY && owner != v.player && !v.camouflaged && hostile(v.player, owner)) {
        v.next_check = tick + SEEN_RECHECK;
        return;
    }
    const bool enemy = enemy_military_within(v.player, v.pos.x, v.pos.y, radius);
    v.camouflaged = !enemy;
    v.next_check = tick + (enemy ? SEEN_RECHECK : HIDDEN_RECHECK);
}

}  // namespace qx::sim
