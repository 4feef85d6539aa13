/*
 * Turns the veskers of the world into sprite requests and the selected ones into health markers as
 * well. For each visible vesker, vesker_requests first gets the sprite set and frame range from
 * vesker_anim, then the position, depth and frame from garrison_place or pose_of. The result of
 * disguise decides both the animation and the tint, so the two have to be taken from the same
 * state of the scene. A lookup that fails leaves the vesker undrawn instead of raising an error.
 */
#include <algorithm>
#include <limits>
#include <variant>

#include "qx/render/scene.hpp"

namespace qx::render::scene {

namespace {

// Sprite set of race 0; race 2 uses set 22.
constexpr std::uint32_t VESKER_SETS = 20;
constexpr std::uint32_t MARKER_SET = 7;
constexpr std::size_t FIRST_MARKER = 2;
// Territory value of a point without an owner, also used for points off the map.
constexpr std::uint8_t NOBODY = 255;
constexpr std::uint8_t DEFAULT_HEALTH = 10;

// An index past the end reads like an empty entry, so callers handle both in one way.
std::optional<JobIndex> entry(const std::vector<std::optional<JobIndex>>& list, std::size_t i) {
    return i < list.size() ? list[i] : std::nullopt;
}

std::optional<JobIndex> walk_job(const MapScene& s, std::size_t race, std::size_t kind) {
    return race < s.walk_jobs.size() ? entry(s.walk_jobs[race], kind) : std::nullopt;
}

std::optional<JobIndex> rules_anim(const MapScene& s, std::string_view name) {
    return s.tables ? s.tables->anim(name) : std::nullopt;
}

// A name unknown to the rules matches nothing, not even a vesker without an animation.
bool shows_anim(const MapScene& s, const sim::Vesker& v, std::string_view name) {
    if (!v.anim) return false;
    const auto job = rules_anim(s, name);
    return job && *job == *v.anim;
}

// A linear search by id, run for each garrisoned or working vesker that is drawn. The pointer
// holds only as long as the building list is not changed.
const sim::Building* building_of(const sim::World& w, std::uint32_t id) {
    const auto found = std::find_if(w.buildings.begin(), w.buildings.end(),
                                    [id](const sim::Building& b) { return b.id == id; });
    return found == w.buildings.end() ? nullptr : &*found;
}

// Goes by the race stored in the building itself, not by that of its player. The pointer leads
// into the scene's tables.
const data::rules::BuildingRule* rule_of(const MapScene& s, const sim::Building& b) {
    if (!s.tables || b.race >= s.tables->building_rules.size()) return nullptr;
    const auto& row = s.tables->building_rules[b.race];
    return b.kind < row.size() && row[b.kind] ? &*row[b.kind] : nullptr;
}

// A building whose programs walk on its own ways.
bool runs_on_ways(const data::rules::BuildingRule& rule) {
    return std::any_of(rule.programs.begin(), rule.programs.end(), [](const data::rules::Program& p) {
        return std::any_of(p.steps.begin(), p.steps.end(),
                           [](const data::rules::JobStep& step) { return step.is_virtual; });
    });
}

// Looks for a step of kind GoVirtual in one program, whereas runs_on_ways looks for the is_virtual
// mark in all programs of a building.
bool walks_virtually(const data::rules::Program& program) {
    return std::any_of(program.steps.begin(), program.steps.end(), [](const data::rules::JobStep& step) {
        return step.kind == data::rules::StepKind::GoVirtual;
    });
}

// The point is a core point of the world at one of the rule's core offsets from the anchor.
bool core_of(const sim::World& w, const data::rules::BuildingRule& rule, sim::grid::Pos anchor,
             sim::grid::Pos p) {
    const std::size_t i = point_index(w, p);
    if (i >= w.core.size() || !w.core[i]) return false;
    // Widened to signed values first, so that a point left of or above the anchor gives a negative
    // offset: x 3 against 5 is -2.
    const std::int64_t dx = std::int64_t{p.x} - anchor.x;
    const std::int64_t dy = std::int64_t{p.y} - anchor.y;
    return std::any_of(rule.block_cells.begin(), rule.block_cells.end(),
                       [&](const data::Offset& o) { return o.x == dx && o.y == dy; });
}

// Depth is kept apart from y so that a sprite can be ordered in front of another without being
// moved on the map.
struct Placed {
    float x = 0;
    float y = 0;
    float height = 0;
    float depth = 0;
};

// A garrisoned vesker stands on its place of the building; none when it holds no place there.
std::optional<Placed> garrison_place(const MapScene& s, const sim::Vesker& v, std::uint32_t building) {
    const sim::World& w = s.world;
    const sim::Building* b = building_of(w, building);
    if (b == nullptr) return std::nullopt;
    const auto place = std::find(b->places.begin(), b->places.end(), v.id);
    const auto* rule = rule_of(s, *b);
    // The position in the building's list of places selects the slot: the third vesker listed
    // stands on slot 2. For a vesker not listed this equals the list's length and is rejected
    // below.
    const auto i = static_cast<std::size_t>(place - b->places.begin());
    if (place == b->places.end() || rule == nullptr || i >= rule->vesker_slots.size()) return std::nullopt;
    const data::VeskerSlot& slot = rule->vesker_slots[i];
    const auto [bx, by] = world_flat(b->pos.x, b->pos.y);
    // Depth follows the building's y, not the slot's, plus a tiny share for each place, so later
    // places lie in front of earlier ones and 64 of them stay within 0.01.
    return Placed{bx + float(slot.x_offset), by + float(slot.y_offset),
                  point_height(w, point_index(w, b->pos)), by + 0.01f * float(i + 1) / 64};
}

// Where a vesker is drawn between its point and the next, the frame offset within its animation, and the
// depth that keeps a worker in front of its workplace.
struct Pose {
    Placed at;
    std::size_t offset = 0;
};

// The count must be at least 1, as frame offsets are taken modulo it. Position and frame are
// settled first; the part for workers then changes only depth, height and, in one case, the
// position.
Pose pose_of(const MapScene& s, const sim::Vesker& v, std::size_t count) {
    const sim::World& w = s.world;
    const auto [x0, y0] = world_flat(v.pos.x, v.pos.y);
    Pose pose{{x0, y0, point_height(w, point_index(w, v.pos)), 0}, 0};
    const bool walking = !v.path.empty();
    if (walking) {
        // A loaded save may pend a step of length 0: it stands at the start of that step.
        const sim::grid::Pos n = v.path.front();
        // Share of the step already walked, applied alike to x, y and height: progress 3 of 12 is
        // a quarter of the way.
        const float f = v.step_len != 0 ? float(v.progress) / float(v.step_len) : 0;
        const auto [nx, ny] = world_flat(n.x, n.y);
        pose.at.x += f * (nx - pose.at.x);
        pose.at.y += f * (ny - pose.at.y);
        pose.at.height += f * (point_height(w, point_index(w, n)) - pose.at.height);
    }
    const std::uint64_t c = count;
    if (walking && !(v.progress == 0 && v.stuck != 0)) {
        // Progress in ninths of a step, so the animation runs once in two steps (18 ninths). With
        // 12 frames, 3 steps done and progress 5 of 10, part is 4 and the offset is 12 * 31 / 18 =
        // 20, modulo 12 = 8.
        const std::uint64_t part = v.step_len != 0 ? 9 * std::uint64_t{v.progress} / v.step_len : 0;
        pose.offset =
            v.step_len != 0 ? static_cast<std::size_t>(c * (9 * std::uint64_t{v.steps} + part) / 18 % c) : 0;
    } else if (v.anim_hold && v.job) {
        // A held animation rests on its first frame; this is tested before the reverse case and so
        // wins over it.
        pose.offset = 0;
    } else if (v.job && v.job->reverse && v.anim) {
        // Runs backwards once and then stays on frame 0: with 8 frames, tick 0 shows 7, tick 7
        // shows 0, and later ticks remain there instead of wrapping below zero.
        pose.offset = v.anim_ticks <= c - 1 ? static_cast<std::size_t>(c - 1 - v.anim_ticks) : 0;
    } else if (v.task.is<sim::task::Build>() || v.anim) {
        pose.offset = static_cast<std::size_t>(v.anim_ticks % c);
    }
    pose.at.depth = pose.at.y;

    const auto* work = std::get_if<sim::task::Work>(&v.task);
    if (work == nullptr || !v.job) return pose;
    const sim::JobRun& job = *v.job;
    const sim::grid::Pos a = job.anchor;
    // Just in front of the anchor's row, yet never behind the vesker's own y.
    const float raised = std::max(pose.at.y, TILE_H * float(a.y) + 0.005f);
    const sim::Building* b = building_of(w, work->building);
    // The building may be gone or the job anchored elsewhere, so the workplace counts only if a
    // building with that id is found exactly at the anchor.
    const bool stands = b != nullptr && b->pos == a;
    const auto* rule = b != nullptr ? rule_of(s, *b) : nullptr;
    if (job.on_ways && stands) {
        pose.at.depth = raised;
        // On the building's ways the ground under the worker does not matter; its height is that
        // of the anchor.
        pose.at.height = point_height(w, point_index(w, a));
    } else if (job.on_ways && job.target == a) {
        pose.at.depth = raised;
    } else if (stands && rule != nullptr &&
               (core_of(w, *rule, a, v.pos) || (walking && core_of(w, *rule, a, v.path.front())))) {
        // The next point counts as well as the current one, so a worker is already in front while
        // stepping onto the core and still is while stepping off it.
        pose.at.depth = raised;
    }
    if (job.on_ways && stands && rule != nullptr && runs_on_ways(*rule) &&
        job.program < rule->programs.size() && !walks_virtually(rule->programs[job.program]) && v.anim &&
        !walking) {
        // Applies to a worker at rest whose building uses ways in some program, but not by a
        // GoVirtual step in the current one. Depth and height were already set for the anchor
        // above, so only x and y are left to move.
        const auto [ax, ay] = world_flat(a.x, a.y);
        pose.at.x = ax;
        pose.at.y = ay;
    }
    return pose;
}

// Index 0 at full health to 7 nearly dead.
std::size_t marker_index(std::uint8_t full, std::uint8_t hurt) {
    // Below 2 the full health counts as 1, which avoids a division by zero. Full 10 and hurt 3
    // gives level 7 * 7 / 10 = 4, hence index 3; hurt beyond full gives 7.
    const std::uint32_t m = full >= 2 ? full : 1;
    const std::uint32_t level = hurt <= m ? (m - hurt) * 7 / m : 0;
    return 7 - level;
}

}  // namespace

// A point off the map yields the largest index, which fails the size checks in point_height,
// core_of and disguise.
std::size_t point_index(const sim::World& world, sim::grid::Pos p) {
    const std::uint32_t size = world.grid.size;
    return p.x < size && p.y < size ? world.grid.index(p) : std::numeric_limits<std::size_t>::max();
}

float point_height(const sim::World& world, std::size_t point) {
    return point < world.grid.height.size() ? float(world.grid.height[point]) : 0;
}

std::optional<std::pair<std::uint8_t, JobIndex>> MapScene::disguise(const sim::Vesker& v) const {
    // There is no disguise without fog, nor from the vesker's own player; the check below adds
    // players of the same team.
    if (!fog || !v.camouflaged || v.player == view_player) return std::nullopt;
    const auto& players = world.players;
    if (view_player < players.size() && v.player < players.size() &&
        players[view_player].team == players[v.player].team)
        return std::nullopt;
    const std::size_t at = point_index(world, v.pos);
    const std::uint8_t t = at < world.territory.size() ? world.territory[at] : NOBODY;
    // On owned land the vesker passes for one of the owner's, on unowned land for one of the
    // viewing player's.
    const std::uint8_t p = t != NOBODY ? t : view_player;
    if (p >= players.size()) return std::nullopt;
    std::optional<JobIndex> job;
    // Theft must look like ordinary work, so it is tested before the walking looks: P_WORK on
    // unowned land, C_DOWN_NONE on owned land.
    if (shows_anim(*this, v, "TH_STEAL") || shows_anim(*this, v, "TH_DROP_GOOD")) {
        job = rules_anim(*this, t == NOBODY ? "P_WORK" : "C_DOWN_NONE");
    } else if (t != NOBODY) {
        if (v.carrying) {
            job = entry(good_jobs, *v.carrying);
        } else if (tables) {
            job = walk_job(*this, players[p].race, tables->carrier_kind);
        }
    } else {
        job = rules_anim(*this, "P_WALK");
    }
    // Without a job the disguise fails as a whole, and vesker_anim goes on with the vesker's real
    // look.
    if (!job) return std::nullopt;
    return std::pair{p, *job};
}

std::optional<std::pair<std::uint32_t, FrameRange>> MapScene::vesker_anim(const sim::Vesker& v) const {
    const auto dir = static_cast<std::size_t>(v.dir);
    if (const auto d = disguise(v)) {
        const std::uint32_t set = VESKER_SETS + world.players[d->first].race;
        const auto range = frames.range(set, d->second, dir);
        // Ends here instead of falling through, which would show the real animation of a disguised
        // vesker.
        if (!range) return std::nullopt;
        return std::pair{set, *range};
    }
    if (v.player >= world.players.size()) return std::nullopt;
    const std::uint8_t race = world.players[v.player].race;
    std::optional<JobIndex> job;
    const auto* haul = std::get_if<sim::task::Haul>(&v.task);
    const auto* supply = std::get_if<sim::task::Supply>(&v.task);
    // A supply run counts once loaded, a haul as soon as one basket holds a non-zero amount.
    const bool laden =
        (supply != nullptr && supply->loaded) ||
        (haul != nullptr && std::any_of(haul->baskets.begin(), haul->baskets.end(),
                                        [](const auto& basket) { return basket.second != 0; }));
    // The order is the precedence: a set animation, a carried good, building while standing, a
    // laden donkey, then the plain walk. A good without a job of its own passes on to the later
    // cases.
    if (v.anim) {
        job = *v.anim;
    } else if (v.carrying && entry(good_jobs, *v.carrying)) {
        job = entry(good_jobs, *v.carrying);
    } else if (v.task.is<sim::task::Build>() && v.path.empty() && build_job) {
        job = build_job;
    } else if (laden && donkey_job) {
        job = donkey_job;
    } else {
        job = walk_job(*this, race, v.kind);
    }
    if (!job) return std::nullopt;
    const std::uint32_t set = VESKER_SETS + race;
    const auto range = frames.range(set, *job, dir);
    if (!range) return std::nullopt;
    return std::pair{set, *range};
}

std::uint8_t MapScene::full_health(const sim::Vesker& v) const {
    if (!tables || v.player >= world.players.size()) return DEFAULT_HEALTH;
    const std::uint8_t race = world.players[v.player].race;
    if (race >= tables->unit_values.size() || v.kind >= tables->unit_values[race].size())
        return DEFAULT_HEALTH;
    const std::uint8_t health = tables->unit_values[race][v.kind].health;
    // A health of 0 in the table counts as not given, so marker_index gets the default of 10.
    return health != 0 ? health : DEFAULT_HEALTH;
}

MarkerImages marker_images(MapScene& scene) {
    MarkerImages out;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = scene.frames.get_small(MARKER_SET, FIRST_MARKER + i, 1);
    return out;
}

void vesker_requests(const MapScene& scene, const MarkerImages* markers, std::vector<SpriteRequest>& out,
                     std::vector<DepthSprite>& marker_list) {
    std::vector<std::uint32_t> selected;
    if (markers != nullptr) {
        // A sorted copy, because the binary search below needs order and the scene's own selection
        // must stay as it is.
        selected = scene.selected;
        std::sort(selected.begin(), selected.end());
    }
    const sim::World& w = scene.world;
    for (const sim::Vesker& v : w.veskers) {
        if (!v.visible || !scene.shows_owned(v.player, point_index(w, v.pos))) continue;
        const auto anim = scene.vesker_anim(v);
        if (!anim) continue;
        const auto [set, range] = *anim;
        const std::size_t count = range.end - range.start;
        if (const auto* garrison = std::get_if<sim::task::Garrison>(&v.task)) {
            const auto place = garrison_place(scene, v, garrison->building);
            if (!place) continue;
            // Without an animation a garrisoned vesker shows the first frame of its range.
            const std::size_t offset = v.anim ? v.anim_ticks % count : 0;
            out.push_back(
                {set, range.start + offset, v.player, place->x, place->y, place->height, place->depth, 1});
            // Garrisoned veskers get neither a marker nor the tint of a disguise.
            continue;
        }
        const Pose pose = pose_of(scene, v, count);
        const auto disguise = scene.disguise(v);
        const std::uint8_t tint = disguise ? disguise->first : v.player;
        const Placed& at = pose.at;
        out.push_back({set, range.start + pose.offset, tint, at.x, at.y, at.height, at.depth, 1});

        if (markers == nullptr || !std::binary_search(selected.begin(), selected.end(), v.id)) continue;
        const auto image = (*markers)[marker_index(scene.full_health(v), v.hurt)];
        // Slightly deeper than its vesker, so the marker is ordered in front of it. A marker image
        // that could not be loaded is left out.
        if (image)
            marker_list.emplace_back(at.depth + 0.01f, SpriteInstance{at.x, at.y, at.height, *image, 1});
    }
}

}  // namespace qx::render::scene
