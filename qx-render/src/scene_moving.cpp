/*
 * Turns the world's moving things into sprite requests, which the functions append to the caller's
 * list. Each function walks one list, drops what the viewer may not see or what has no frames,
 * then derives a job, a direction and a frame from the entity's state and the world tick.
 * Positions are interpolated between map points, and a separate depth value settles the drawing
 * order. The scene is only read, so nothing here advances the simulation.
 */
#include <algorithm>
#include <cmath>
#include <variant>

#include "qx/render/scene.hpp"

namespace qx::render::scene {

namespace {

constexpr std::uint32_t EFFECT_SET = 6;
constexpr std::uint32_t EFFECT_SET_2 = 37;
constexpr std::uint32_t ANIMAL_SET = 8;
constexpr std::uint32_t VESKER_SETS = 20;
constexpr std::uint32_t VEHICLE_SETS = 30;
constexpr std::uint32_t KOPTER_SET = 37;
// Effect kinds from here on live in the second set, numbered from 0 again: kind 103 is job 3 of
// EFFECT_SET_2.
constexpr std::uint16_t SECOND_EFFECTS = 100;
// The cart, the one vehicle that shows its build job once finished while it has no donkey.
constexpr std::uint8_t CART = 5;
// Fliers from this kind on fly above everything on the map.
constexpr std::uint16_t HIGH_FLIER = 14;
// Added to a depth so that the sprite sorts after things at ordinary map depths.
constexpr float ON_TOP = 10000;
constexpr std::size_t KOPTER_BODY = 9;
constexpr std::size_t KOPTER_SHADOW = 10;
constexpr std::size_t KOPTER_ROTOR = 11;
constexpr float KOPTER_LEFT = 10;

// Vehicle jobs: move, build, move full, bow wave, fire. Animal jobs: walk, smell, die, jump.
enum VehicleJob : std::size_t { MOVE, BUILD, MOVE_FULL, BOW_WAVE, FIRE };
enum AnimalJob : std::size_t { WALK, SMELL, DIE, JUMP };

// Stops at 0 instead of wrapping round when start lies ahead of tick, since both are unsigned.
std::uint64_t since(std::uint64_t tick, std::uint64_t start) {
    return tick > start ? tick - start : 0;
}

// World position and height of a point, moved the share f towards another.
struct Spot {
    float x = 0;
    float y = 0;
    float height = 0;
};

Spot spot_of(const sim::World& w, sim::grid::Pos p) {
    const auto [x, y] = world_flat(p.x, p.y);
    return {x, y, point_height(w, point_index(w, p))};
}

// A share of 0 gives a and 1 gives b; f is not clamped, so callers must keep it in range.
Spot between(const sim::World& w, sim::grid::Pos a, sim::grid::Pos b, float f) {
    Spot s = spot_of(w, a);
    const Spot t = spot_of(w, b);
    s.x += f * (t.x - s.x);
    s.y += f * (t.y - s.y);
    s.height += f * (t.height - s.height);
    return s;
}

// Depends on the row alone, so a pixel offset or movement added to a sprite does not change its
// sorting.
float base_depth(sim::grid::Pos p) {
    return TILE_H * float(p.y);
}

}  // namespace

// Gives one of 16 directions in steps of 22.5 degrees, with 0 at an angle of 135 degrees. A move
// straight along +x has angle 0, so d is -6 and the result 10. Two equal points are treated as
// angle 0 and also give 10.
std::uint8_t heading(float ax, float ay, float bx, float by) {
    const float angle = ax == bx && ay == by ? 0.0f : std::atan2(by - ay, bx - ax);
    // std::round takes halves away from zero.
    const float d = std::round((57.29578f * angle - 135.0f) / 22.5f);
    // Masking the signed value wraps negatives into 0 to 15, as -6 becomes 10; casting a negative
    // float straight to an unsigned type would be undefined.
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(d) & 15);
}

// Each visible vehicle yields one body sprite, preceded by a bow wave if it is moving and has that
// job. The job is chosen first, build before walk, and the frame follows from path progress or
// from the time since the last shot.
void vehicle_requests(const MapScene& scene, std::vector<SpriteRequest>& out) {
    const sim::World& w = scene.world;
    for (const sim::Vehicle& v : w.vehicles) {
        if (v.kind >= scene.vehicle_jobs.size() || !scene.shows_owned(v.player, point_index(w, v.pos)))
            continue;
        const auto& j = scene.vehicle_jobs[v.kind];
        const std::uint32_t set = VEHICLE_SETS + v.race;
        // A laden vehicle without a MOVE_FULL job falls back to its ordinary MOVE job.
        const bool full = v.load() != 0 && j[MOVE_FULL];
        const std::optional<JobIndex> walk = full ? j[MOVE_FULL] : j[MOVE];
        std::optional<JobIndex> job;
        std::size_t dir = v.dir;
        float fill = 1;
        // Materials still missing mean the vehicle is under construction. With a build job it is
        // shown through that job, which uses direction 0; otherwise the walk sprite is filled in
        // part.
        const int needs = v.needs[0] + v.needs[1];
        if (needs != 0) {
            if (j[BUILD]) {
                job = j[BUILD];
                dir = 0;
            } else {
                const int total = v.cost[0] + v.cost[1];
                // At least 1, so the division below cannot be by zero. With a cost of 4 and 1
                // still needed, fill is 0.75; with all 4 needed it is raised from 0 to 0.05 so
                // that a sliver shows.
                const int cost = total < 2 ? 1 : total;
                fill = std::max(float(cost - needs) / float(cost), 0.05f);
            }
        } else if (v.kind == CART && j[BUILD] && v.donkey == 0) {
            job = j[BUILD];
            dir = 0;
        }
        if (!job) {
            // After this check walk is certain to hold a job: full implies MOVE_FULL, and
            // otherwise MOVE exists.
            if (!j[MOVE] && !full) continue;
            job = walk;
        }
        const auto range = scene.frames.range(set, *job, dir);
        if (!range) continue;
        const std::uint64_t count = range->end - range->start;
        // Progress units that make up one step between map points: 8 for kinds 1 to 3, 9 for the
        // rest.
        const std::uint64_t unit = v.kind >= 1 && v.kind <= 3 ? 8 : 9;
        Spot at = spot_of(w, v.pos);
        std::size_t offset = 0;
        if (!v.path.empty()) {
            at = between(w, v.pos, v.path.front(), float(v.progress) / float(unit));
            // Counts progress over all steps, so the animation runs on across map points. One loop
            // spans two steps: with 12 frames, unit 9, steps 1 and progress 3, on is 12 and the
            // offset 12 * 12 / 18 = 8; at steps 2 and progress 0 it is back at 0.
            const std::uint64_t on = v.progress + unit * v.steps;
            offset = static_cast<std::size_t>(count * on / (2 * unit) % count);
            if (j[BOW_WAVE]) {
                if (const auto wave = scene.frames.range(set, *j[BOW_WAVE], dir)) {
                    const std::uint64_t n = wave->end - wave->start;
                    // The slightly smaller depth sorts the wave before the vehicle at the same
                    // spot, and it carries no player.
                    out.push_back({set, wave->start + static_cast<std::size_t>(n * on / (2 * unit) % n),
                                   std::nullopt, at.x, at.y, at.height, at.y - 0.01f, 1});
                }
            }
        } else if (v.fired != 0 && j[FIRE]) {
            // The firing animation plays once, one frame per tick, and replaces the body sprite
            // through the continue. Once its frames run out, the standing sprite below is used
            // again.
            const std::uint64_t e = since(w.tick, v.fired);
            const auto fire = scene.frames.range(set, *j[FIRE], dir);
            if (fire && e < fire->end - fire->start) {
                out.push_back({set, fire->start + static_cast<std::size_t>(e), v.player, at.x, at.y,
                               at.height, at.y, fill});
                continue;
            }
        }
        out.push_back({set, range->start + offset, v.player, at.x, at.y, at.height, at.y, fill});
    }
}

void effect_requests(const MapScene& scene, std::vector<SpriteRequest>& out) {
    const sim::World& w = scene.world;
    for (const sim::Effect& e : w.effects) {
        // Checking the start first also keeps the unsigned age below from wrapping.
        if (w.tick < e.start || !scene.seen(point_index(w, e.pos))) continue;
        const bool first = e.kind < SECOND_EFFECTS;
        const std::uint32_t set = first ? EFFECT_SET : EFFECT_SET_2;
        const std::size_t job = first ? e.kind : std::size_t{e.kind} - SECOND_EFFECTS;
        const auto range = scene.frames.range(set, job, 0);
        if (!range) continue;
        const std::uint64_t count = range->end - range->start;
        const std::uint64_t age = w.tick - e.start;
        // A frame_ticks of 0 counts as 1. At age 7 with 2 ticks per frame this is frame 3.
        const std::uint64_t i = age / std::max<std::uint64_t>(e.frame_ticks, 1);
        // One-shot effects vanish after their last frame, while the others loop through the modulo
        // below.
        if (e.once && i >= count) continue;
        Spot at = spot_of(w, e.pos);
        at.x += float(e.offset.first);
        at.y += float(e.offset.second);
        // Slides from the start point to the target, each with its own pixel offset. The share is
        // capped at 1, so the effect rests on the target after its end, and the length is at least
        // 1 to avoid dividing by zero. Height and depth stay those of the start point.
        if (e.to) {
            const std::uint64_t length = std::max<std::uint64_t>(since(e.end, e.start), 1);
            const float share = std::min(float(age) / float(length), 1.0f);
            const auto [tx, ty] = world_flat(e.to->first.x, e.to->first.y);
            at.x += share * (tx + float(e.to->second.first) - at.x);
            at.y += share * (ty + float(e.to->second.second) - at.y);
        }
        out.push_back({set, range->start + static_cast<std::size_t>(i % count), std::nullopt, at.x, at.y,
                       at.height, base_depth(e.pos) + 0.5f, 1});
    }
}

void flier_requests(const MapScene& scene, std::vector<SpriteRequest>& out) {
    const sim::World& w = scene.world;
    for (const sim::Flier& f : w.fliers.list) {
        if (!scene.seen(point_index(w, f.pos))) continue;
        const float share = f.motion(w.tick).t;
        const Spot from = spot_of(w, f.from);
        const Spot to = spot_of(w, f.pos);
        auto range = scene.frames.range(EFFECT_SET, f.kind, heading(from.x, from.y, to.x, to.y));
        // Kinds without frames for this direction are drawn with direction 0.
        if (!range) range = scene.frames.range(EFFECT_SET, f.kind, 0);
        if (!range) continue;
        const Spot at = between(w, f.from, f.pos, share);
        const std::uint64_t count = range->end - range->start;
        // Low kinds sort just after things at the same y; kinds from HIGH_FLIER on sort after the
        // whole map.
        const float depth = at.y + (f.kind < HIGH_FLIER ? 0.5f : ON_TOP);
        // Frames advance every two ticks of the world clock, so fliers with the same frame range
        // animate in step.
        out.push_back({EFFECT_SET, range->start + static_cast<std::size_t>(w.tick / 2 % count), std::nullopt,
                       at.x, at.y, at.height, depth, 1});
    }
}

void manakopter_requests(const MapScene& scene, std::vector<SpriteRequest>& out) {
    const sim::World& w = scene.world;
    for (const sim::Manakopter& m : w.manakopters) {
        if (!scene.shows_owned(m.player, point_index(w, m.pos))) continue;
        // A move between points takes 3 units of progress, so progress 1 is a third of the way.
        const float f = m.pos == m.from ? 1.0f : float(m.progress) / 3;
        const Spot at = between(w, m.from, m.pos, f);
        // Steps one coordinate back against the heading, stopping at 0 because map coordinates are
        // unsigned. The facing thus comes from the stored heading and holds even when from equals
        // pos.
        const auto back = [](std::uint16_t c, std::int8_t d) {
            return static_cast<std::uint32_t>(std::max<std::int32_t>(std::int32_t{c} - d, 0));
        };
        const auto [fx, fy] = world_flat(back(m.pos.x, m.heading.first), back(m.pos.y, m.heading.second));
        const auto [cx, cy] = world_flat(m.pos.x, m.pos.y);
        const std::uint8_t dir = heading(fx, fy, cx, cy);
        // Only body and rotor take the flying height; the shadow stays at the ground position.
        const float high = at.y + float(m.height);
        if (const auto r = scene.frames.range(KOPTER_SET, KOPTER_SHADOW, dir))
            out.push_back({KOPTER_SET, r->start, std::nullopt, at.x, at.y, at.height, at.y + 0.5f, 1});
        if (const auto r = scene.frames.range(KOPTER_SET, KOPTER_BODY, dir))
            out.push_back(
                {KOPTER_SET, r->start, m.player, at.x - KOPTER_LEFT, high, at.height, at.y + ON_TOP, 1});
        if (const auto r = scene.frames.range(KOPTER_SET, KOPTER_ROTOR, 0)) {
            // The rotor has its own loop of one frame per tick and uses direction 0 whatever way
            // the body faces.
            const std::size_t frame = r->start + static_cast<std::size_t>(w.tick % (r->end - r->start));
            // The extra 0.1 in depth puts the rotor after the body.
            out.push_back(
                {KOPTER_SET, frame, std::nullopt, at.x - KOPTER_LEFT, high, at.height, at.y + 10000.1f, 1});
        }
    }
}

void angel_requests(const MapScene& scene, std::vector<SpriteRequest>& out) {
    const sim::World& w = scene.world;
    for (const sim::Angel& a : w.angels) {
        // The player index must be checked before it is used to look up the race, which selects
        // the sprite set.
        if (a.player >= w.players.size() || w.tick < a.start) continue;
        if (!scene.shows_owned(a.player, point_index(w, a.pos))) continue;
        const std::uint32_t set = VESKER_SETS + w.players[a.player].race;
        const auto range = scene.frames.range(set, a.anim, 0);
        const std::uint64_t e = w.tick - a.start;
        // Plays once at one frame per tick; an angel past its last frame is not drawn.
        if (!range || e >= range->end - range->start) continue;
        const Spot at = spot_of(w, a.pos);
        out.push_back({set, range->start + static_cast<std::size_t>(e), a.player, at.x, at.y, at.height,
                       base_depth(a.pos) + 0.5f, 1});
    }
}

// The state is tested in a fixed order, dead, moving, waiting, then idle, and the job and the
// frame offset below must follow the same order to match.
void animal_requests(const MapScene& scene, std::vector<SpriteRequest>& out) {
    const sim::World& w = scene.world;
    for (const sim::Animal& a : w.animals) {
        if (a.kind >= scene.animal_jobs.size() || !scene.seen(point_index(w, a.pos))) continue;
        const auto& j = scene.animal_jobs[a.kind];
        const auto* dead = std::get_if<sim::animal_state::Dead>(&a.state);
        std::optional<JobIndex> job;
        if (dead != nullptr) {
            job = j[DIE];
        } else if (a.next) {
            // Jumping needs both a jump job and a flight direction; other moves use the walk.
            job = j[JUMP] && a.flee_dir ? j[JUMP] : j[WALK];
        } else if (a.wait != 0) {
            job = j[SMELL] ? j[SMELL] : j[WALK];
        } else {
            job = j[WALK];
        }
        if (!job) continue;
        const auto range = scene.frames.range(ANIMAL_SET, *job, static_cast<std::size_t>(a.dir));
        if (!range) continue;
        const std::uint64_t count = range->end - range->start;
        std::uint64_t offset = 0;
        if (dead != nullptr) {
            // Death advances a frame every two ticks and then holds the last one.
            offset = std::min<std::uint64_t>(dead->ticks / 2, count - 1);
        } else if (a.next) {
            // A step is 12 units of progress and advances 6 frames, so progress 5 after 1 step
            // gives 2 + 6 = 8. Adding 6 per step keeps the walk running smoothly across points.
            offset = (a.progress / 2 + 6 * std::uint64_t{a.steps}) % count;
        } else if (a.wait != 0) {
            // Adding the id shifts the phase, so waiting animals need not move in unison.
            offset = (a.id + w.tick / 2) % count;
        }
        const Spot at = a.next ? between(w, a.pos, *a.next, float(a.progress) / 12) : spot_of(w, a.pos);
        out.push_back({ANIMAL_SET, range->start + static_cast<std::size_t>(offset), std::nullopt, at.x, at.y,
                       at.height, at.y, 1});
    }
}

void jump_requests(const MapScene& scene, std::vector<SpriteRequest>& out) {
    const sim::World& w = scene.world;
    for (const Jump& j : scene.water.jumps) {
        if (w.tick < j.tick) continue;
        const auto range = scene.frames.range(ANIMAL_SET, j.job, j.direction);
        // Two ticks per frame, played once: a range of 6 frames is drawn for 12 ticks after the
        // jump's start.
        const std::uint64_t e = (w.tick - j.tick) / 2;
        if (!range || e >= range->end - range->start) continue;
        const Spot at = spot_of(w, {j.x, j.y});
        out.push_back({ANIMAL_SET, range->start + static_cast<std::size_t>(e), std::nullopt, at.x, at.y,
                       at.height, at.y, 1});
    }
}

}  // namespace qx::render::scene
