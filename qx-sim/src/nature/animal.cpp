// The wild animals' step: corpses rot, the wrong land kills, shy kinds flee from units and the rest
// wander near home.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// A corpse is dropped once it has lain this long; a death by wrong land starts there.
constexpr std::uint16_t ROT_TICKS = 2535;
constexpr std::uint16_t MAX_DEAD_TICKS = 65535;
// A step takes 12 ticks: it ends when its progress passes this.
constexpr std::uint16_t LAST_STEP_TICK = 11;
// Land class of the kinds that live on dark land.
constexpr std::uint8_t DARK_LAND = 3;
constexpr std::uint16_t WRONG_LAND_EFFECT = 64;
constexpr std::uint16_t WRONG_LAND_SOUND = 69;
// Steps a flight may go on in its direction after the first.
constexpr std::uint8_t FLIGHT_STEPS = 3;
// Wandering stays closer to home than this.
constexpr std::uint32_t HOME_RANGE = 7;
constexpr std::uint16_t REFUSED_WAIT = 30;
// One wandering decision in four is a pause: a full 64-bit draw below this.
constexpr std::uint64_t PAUSE_DRAW = std::uint64_t{1} << 62;

const AnimalKind* kind_of(const Rules& rules, std::uint8_t kind) {
    if (kind >= rules.animals.size() || !rules.animals[kind]) return nullptr;
    return &*rules.animals[kind];
}

// The neighbour of p in direction d when it lies inside the map and is not blocked.
std::optional<Pos> free_neighbour(const World& w, Pos p, Dir d) {
    const grid::Offset o = grid::offset(d);
    const std::int64_t x = std::int64_t{p.x} + o.dx;
    const std::int64_t y = std::int64_t{p.y} + o.dy;
    if (!w.grid.contains(x, y)) return std::nullopt;
    const Pos c{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
    const std::size_t i = w.grid.index(c);
    if (i < w.blocked.size() && w.blocked[i]) return std::nullopt;
    return c;
}

bool on_dark(const World& w, Pos p) {
    if (!w.grid.contains(p.x, p.y)) return false;
    const std::size_t i = w.grid.index(p);
    return i < w.dark.size() && w.dark[i];
}

using Threat = std::optional<std::pair<std::uint32_t, Pos>>;

// The visible veskers by 16 x 16 block, built once per tick on the first look, so that a look walks only
// the blocks within reach. Same answer as World::threat: the nearest by (distance, y, x).
class VeskerBlocks {
  public:
    Threat nearest(const World& w, Pos at, std::uint32_t radius, std::optional<std::uint8_t> ignore_race) {
        if (w.grid.size == 0) return std::nullopt;
        if (!built_) build(w);
        // Hex distance is never below the larger of |dx| and |dy|: the blocks of that square hold every
        // vesker within reach.
        const std::int64_t r = radius;
        const std::int64_t last = w.grid.size - 1;
        const auto block_of = [&](std::int64_t v) {
            return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, last)) / BLOCK;
        };
        Threat best;
        for (std::uint32_t by = block_of(at.y - r); by <= block_of(at.y + r); ++by) {
            for (std::uint32_t bx = block_of(at.x - r); bx <= block_of(at.x + r); ++bx) {
                const std::size_t b = std::size_t{by} * side_ + bx;
                for (std::uint32_t k = first_[b]; k < first_[b + 1]; ++k) {
                    const Entry& e = entries_[k];
                    if (ignore_race && (e.race < 0 || e.race == *ignore_race)) continue;
                    const std::uint32_t d = grid::distance(at, e.pos);
                    if (d > radius) continue;
                    if (!best || std::tuple(d, e.pos.y, e.pos.x) <
                                     std::tuple(best->first, best->second.y, best->second.x))
                        best = std::pair(d, e.pos);
                }
            }
        }
        return best;
    }

  private:
    static constexpr std::uint32_t BLOCK = 16;
    struct Entry {
        Pos pos;
        std::int16_t race;  // -1: the vesker's player has no slot
    };

    // Counting sort of the visible veskers by block; a vesker off the map (only a damaged save has one)
    // goes to the nearest block, where a look near that edge still finds it. One pass over the records, read
    // as they stand (place, player and visibility are left alone by a nap), gathers what the sort needs.
    void build(const World& w) {
        built_ = true;
        side_ = (w.grid.size + BLOCK - 1) / BLOCK;
        const std::size_t blocks = std::size_t{side_} * side_;
        const std::uint32_t last = w.grid.size - 1u;
        std::vector<std::pair<std::uint32_t, Entry>> seen;
        seen.reserve(w.veskers.size());
        for (std::size_t i = 0; i < w.veskers.size(); ++i) {
            const Vesker& v = w.veskers.raw(i);
            if (!v.visible) continue;
            const std::uint32_t bx = std::min<std::uint32_t>(v.pos.x, last) / BLOCK;
            const std::uint32_t by = std::min<std::uint32_t>(v.pos.y, last) / BLOCK;
            const std::int16_t race =
                v.player < w.players.size() ? w.players[v.player].race : std::int16_t{-1};
            seen.emplace_back(by * side_ + bx, Entry{v.pos, race});
        }
        first_.assign(blocks + 1, 0);
        for (const auto& [block, entry] : seen)
            ++first_[block + 1];
        for (std::size_t b = 0; b < blocks; ++b)
            first_[b + 1] += first_[b];
        entries_.resize(seen.size());
        std::vector<std::uint32_t> fill(first_.begin(), first_.end() - 1);
        for (const auto& [block, entry] : seen)
            entries_[fill[block]++] = entry;
    }

    bool built_ = false;
    std::uint32_t side_ = 0;
    std::vector<std::uint32_t> first_;
    std::vector<Entry> entries_;
};

// A standing animal of a shy kind looks for threats; true when it starts a flight step this tick.
bool flee(World& w, std::size_t i, const AnimalKind& kind, VeskerBlocks* blocks) {
    Animal& a = w.animals[i];
    ++a.look;
    if (!a.flee_dir && a.look < 2) return false;
    a.look = 0;
    const std::uint32_t radius = w.rules->wildlife.search_radius;
    const Threat threat =
        blocks ? blocks->nearest(w, a.pos, radius, kind.race) : w.threat(i, radius, kind.race);
    if (!threat) {
        a.flee = 0;
        a.flee_dir.reset();
        return false;
    }
    const Pos from = threat->second;
    // Keep going while the way leads away.
    if (a.flee_dir && a.flee > 0) {
        const std::optional<Pos> c = free_neighbour(w, a.pos, *a.flee_dir);
        if (c && grid::distance(*c, from) >= grid::distance(a.pos, from)) {
            --a.flee;
            a.dir = *a.flee_dir;
            a.next = *c;
            a.wait = 0;
            return true;
        }
    }
    const World::FleeSteps steps = w.flee_step(i, from);
    if (steps.count == 0) {
        a.flee = 0;
        a.flee_dir.reset();
        return false;
    }
    const auto [d, c] = steps.steps[w.rng.below(static_cast<std::uint32_t>(steps.count))];
    a.flee = FLIGHT_STEPS;
    a.flee_dir = d;
    a.dir = d;
    a.next = c;
    a.wait = 0;
    return true;
}

void wander(World& w, Animal& a) {
    if (a.wait > 0) {
        --a.wait;
        return;
    }
    const std::uint64_t g = w.rng.next64();
    const std::uint64_t u = w.rng.next();
    if (g < PAUSE_DRAW) {
        a.wait = static_cast<std::uint16_t>(20 + ((u * 80) >> 32));
        return;
    }
    const Dir drawn = grid::DIRS[(u * 6) >> 32];
    if (const std::optional<Pos> c = free_neighbour(w, a.pos, drawn);
        c && grid::distance(*c, a.home) < HOME_RANGE) {
        a.next = *c;
        a.dir = drawn;
        return;
    }
    // Refused: head home instead when some free neighbour is nearer.
    std::optional<std::pair<Dir, Pos>> best;
    const auto key = [&](Pos p) { return std::tuple(grid::distance(p, a.home), p.y, p.x); };
    for (const Dir d : grid::DIRS) {
        const std::optional<Pos> c = free_neighbour(w, a.pos, d);
        if (c && (!best || key(*c) < key(best->second))) best = std::pair(d, *c);
    }
    if (best && grid::distance(best->second, a.home) < grid::distance(a.pos, a.home)) {
        a.next = best->second;
        a.dir = best->first;
    } else {
        a.wait = REFUSED_WAIT;
    }
}

void step_one(World& w, std::size_t i, VeskerBlocks* blocks) {
    Animal& a = w.animals[i];
    if (std::holds_alternative<animal_state::Hunted>(a.state)) return;
    if (auto* dead = std::get_if<animal_state::Dead>(&a.state)) {
        if (dead->ticks < MAX_DEAD_TICKS) ++dead->ticks;
        return;
    }
    const AnimalKind* kind = kind_of(*w.rules, a.kind);
    if (a.next) {
        if (++a.progress <= LAST_STEP_TICK) return;
        a.pos = *a.next;
        a.next.reset();
        a.progress = 0;
        ++a.steps;
        // A cosmetic sound: its draw comes from the fliers' generator, so the world's stays the same.
        if (kind && kind->sound && w.fliers.below(100) < kind->sound->chance)
            w.sounds.emplace_back(kind->sound->sound, a.pos);
        return;
    }
    if (on_dark(w, a.pos) != (kind && kind->land == DARK_LAND)) {
        w.show_effect(WRONG_LAND_EFFECT, WRONG_LAND_SOUND, a.pos, w.tick);
        a.state = animal_state::Dead{ROT_TICKS};
        return;
    }
    if (kind && kind->runaway && flee(w, i, *kind, blocks)) return;
    wander(w, a);
}

}  // namespace

World::FleeSteps World::flee_step(std::size_t animal, grid::Pos from) const {
    FleeSteps out;
    if (animal >= animals.size()) return out;
    const Pos at = animals[animal].pos;
    const std::uint32_t near = grid::distance(at, from);
    for (const Dir d : grid::DIRS) {
        const std::optional<Pos> c = free_neighbour(*this, at, d);
        if (c && grid::distance(*c, from) > near) out.steps[out.count++] = {d, *c};
    }
    return out;
}

void World::step_animal(std::size_t animal) {
    if (animal < animals.size()) step_one(*this, animal, nullptr);
}

void World::tick_animals() {
    VeskerBlocks blocks;
    for (std::size_t i = 0; i < animals.size(); ++i)
        step_one(*this, i, &blocks);
    std::erase_if(animals, [](const Animal& a) {
        const auto* corpse = std::get_if<animal_state::Dead>(&a.state);
        return corpse && corpse->ticks >= ROT_TICKS;
    });
}

}  // namespace qx::sim
