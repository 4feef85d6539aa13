/*
 * Resolves catalog names into job indices and frame ranges once, so that drawing and sound can
 * look things up by number. build_tables reads the names, frames, world and rules of the scene,
 * which must be in place before the call, and it appends to several lists, so it is meant to run
 * once per scene. build_waves needs none of those tables: it chooses animated wave sprites from
 * the ground and height maps and returns them. A name that does not resolve is no error but leaves
 * an empty optional or no entry.
 */
#include <algorithm>
#include <string>

#include "qx/render/scene.hpp"

namespace qx::render::scene {

namespace {

namespace catalog = assets::catalog;

// Job-list classes of the catalog names.
constexpr std::uint8_t OBJECT_JOBS = 4;
constexpr std::uint8_t ANIMAL_JOBS = 6;
constexpr std::uint8_t VESKER_JOBS = 10;
constexpr std::uint8_t VEHICLE_JOBS = 11;
constexpr std::uint32_t OBJECT_SET = 5;

// Neither the language's literals nor operator+ join two string views, hence the string built from
// the first.
std::string cat(std::string_view a, std::string_view b) {
    std::string out(a);
    out += b;
    return out;
}

// The first direction of an object job in sprite set 5.
const formats::Direction* object_direction(const MapScene& scene, std::string_view name) {
    const auto job = scene.names.find_job(OBJECT_JOBS, name);
    const auto set = scene.frames.sets.find(OBJECT_SET);
    if (!job || set == scene.frames.sets.end()) return nullptr;
    const auto& jobs = set->second.jobs();
    if (*job >= jobs.size() || jobs[*job].directions.empty()) return nullptr;
    // The pointer outlives this function, so it relies on jobs() handing out the set's own list
    // and on the frame sets staying as they are while it is used.
    return &jobs[*job].directions.front();
}

std::optional<FrameIndex> object_frame(const MapScene& scene, std::string_view name) {
    const formats::Direction* d = object_direction(scene, name);
    if (d == nullptr) return std::nullopt;
    return d->images.start;
}

void building_tables(MapScene& scene, std::uint8_t race) {
    // Race 2 reads sprite set 12. Within the set, job k belongs to building kind k, which is why
    // names and jobs are walked with one index.
    const std::uint32_t number = race + 10u;
    const auto set = scene.frames.sets.find(number);
    if (set == scene.frames.sets.end()) return;
    const auto& jobs = set->second.jobs();
    const auto& buildings = scene.names.buildings;
    // Keys hold the kind as a byte; kinds beyond it cannot be asked for.
    const std::size_t count = std::min({buildings.size(), jobs.size(), std::size_t{256}});
    for (std::size_t k = 0; k < count; ++k) {
        const std::string& name = buildings[k];
        const auto kind = static_cast<std::uint8_t>(k);
        // Directions are recognised by name, the building's name plus the suffix. The first match
        // wins, and no match gives none.
        const auto first_named = [&](std::string_view suffix) -> std::optional<FrameIndex> {
            const std::string wanted = cat(name, suffix);
            for (const formats::Direction& d : jobs[k].directions) {
                if (scene.names.direction_name(number, d) == wanted) return d.images.start;
            }
            return std::nullopt;
        };
        // Written even when neither image was found, so a key being present does not mean that
        // there is an image.
        scene.building_images[{race, kind}] = {first_named("_BUILD"), first_named("_STANDARD")};
        std::vector<FrameIndex> walls;
        // The ranges are keyed by race and direction slot, not by kind, and a slot met again
        // replaces the earlier range. sound_cues finds them through the job of a patch rule.
        for (const formats::Direction& d : jobs[k].directions) {
            // Direction ids are 16-bit; a larger slot could only alias another direction.
            if (d.images.start < d.images.end && d.slot <= 0xFFFF)
                scene.direction_frames[{race, static_cast<std::uint16_t>(d.slot)}] = {d.images.start,
                                                                                      d.images.end};
            const auto dn = scene.names.direction_name(number, d);
            if (dn && dn->size() >= 10 && dn->ends_with("_FRONTWALL")) walls.push_back(d.images.start);
        }
        // Only kinds with at least one front wall get an entry.
        if (!walls.empty()) scene.front_walls[{race, kind}] = std::move(walls);
    }
}

// Rekeys the sounds from job names to job indices, and the sound ids to positions in names.sounds.
// Unknown jobs and sounds are dropped, and a job left with no sound gets no entry, so an empty map
// lets sound_cues skip the veskers altogether.
std::map<JobIndex, std::vector<std::pair<std::uint16_t, std::uint16_t>>> job_sounds(
    const catalog::Names& names, const data::GameData& data) {
    std::map<JobIndex, std::vector<std::pair<std::uint16_t, std::uint16_t>>> out;
    if (names.sounds.empty()) return out;
    for (const auto& [name, sounds] : data.job_sounds) {
        const auto job = names.find_job(VESKER_JOBS, name);
        if (!job) continue;
        for (const data::JobSound& s : sounds) {
            const auto found = std::find(names.sounds.begin(), names.sounds.end(), s.id);
            const auto index = found - names.sounds.begin();
            if (found == names.sounds.end() || index > 0xFFFF) continue;
            // Both values are stored in 16 bits: a position too large was dropped above, while a
            // frame is held to the range, so -3 becomes 0.
            out[*job].emplace_back(static_cast<std::uint16_t>(index),
                                   static_cast<std::uint16_t>(std::clamp(s.frame, 0, 0xFFFF)));
        }
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> races_of(const sim::World& world) {
    std::vector<std::uint8_t> races;
    for (const sim::Player& p : world.players)
        races.push_back(p.race);
    // std::unique drops only equal neighbours, so sorting has to come first: 3, 1, 3 becomes 1, 3.
    // Each race then has its tables built once.
    std::sort(races.begin(), races.end());
    races.erase(std::unique(races.begin(), races.end()), races.end());
    return races;
}

WaterLife WaterLife::new_(const catalog::Names& names, const data::rules::Rules& rules) {
    WaterLife w;
    w.nessy_left = names.find_job(ANIMAL_JOBS, "ANIMAL_NESSY_VIEW_LEFT");
    w.nessy_right = names.find_job(ANIMAL_JOBS, "ANIMAL_NESSY_VIEW_RIGHT");
    w.fish = names.find_job(ANIMAL_JOBS, "ANIMAL_FISH_SWIM");
    constexpr std::uint8_t WATER = 4;
    // Rules and animal names share their index. An animal joins the swimmers only if its rule's
    // land is 4 and a job with its name plus _SWIM exists.
    for (std::size_t i = 0; i < rules.animal_rules.size() && i < names.animals.size(); ++i) {
        if (!rules.animal_rules[i] || rules.animal_rules[i]->land != WATER) continue;
        if (auto job = names.find_job(ANIMAL_JOBS, cat(names.animals[i], "_SWIM")))
            w.swimmers.push_back(*job);
    }
    return w;
}

void build_tables(MapScene& scene, const data::GameData& data) {
    const catalog::Names& names = scene.names;
    for (const std::uint8_t r : races_of(scene.world))
        building_tables(scene, r);

    for (const std::string& good : names.goods) {
        std::optional<JobIndex> job;
        if (good.size() >= 5 && good.starts_with("GOOD_"))
            job = names.find_job(VESKER_JOBS, cat("C_WALK_", good.substr(5)));
        // Pushed even when empty, because the list is read by the number of the good; skipping one
        // would shift those after it.
        scene.good_jobs.push_back(job);
    }
    scene.build_job = names.find_job(VESKER_JOBS, "B_WORK");
    scene.donkey_job = names.find_job(VESKER_JOBS, "DONKEY_WALK_FULLBASKET");
    for (const std::string& v : names.vehicles) {
        const auto job = [&](std::string_view suffix) {
            return names.find_job(VEHICLE_JOBS, cat(v, suffix));
        };
        // Vehicles without a plain moving job use the one for moving empty. The entry's position
        // again equals the vehicle's number.
        auto move = job("_MOVE");
        if (!move) move = job("_MOVE_EMPTY");
        scene.vehicle_jobs.push_back({move, job("_BUILD"), job("_MOVE_FULL"), job("_BOWWAVE"), job("_FIRE")});
    }
    for (const std::string& a : names.animals) {
        const auto job = [&](std::string_view suffix) { return names.find_job(ANIMAL_JOBS, cat(a, suffix)); };
        scene.animal_jobs.push_back({job("_WALK"), job("_SMELL"), job("_DIE"), job("_JUMP")});
    }
    scene.peg_frame = object_frame(scene, "OBJECT_PEG01_OBJECT");
    scene.flag_job = names.find_job(OBJECT_JOBS, "OBJECT_FLAG01_OBJECT");
    for (std::size_t r = 0; r < STANDARD_NAMES.size(); ++r) {
        // A race with an empty name keeps whatever its standard frame held before.
        if (!STANDARD_NAMES[r].empty()) scene.standard_frames[r] = object_frame(scene, STANDARD_NAMES[r]);
    }
    scene.job_sounds = job_sounds(names, data);

    // A scene without compiled tables walks with nothing resolved.
    static const data::rules::Rules NO_RULES{};
    // Both branches name existing objects, so the reference binds without copying the rules.
    const data::rules::Rules& rules = scene.tables ? *scene.tables : NO_RULES;
    const auto walk = names.find_job(VESKER_JOBS, "C_WALK");
    // The result is read by race, then kind. A gap in the rules is filled with the common C_WALK
    // job, which may itself be missing.
    for (const auto& row : rules.walk_anims) {
        auto& out = scene.walk_jobs.emplace_back();
        for (const auto& job : row)
            out.push_back(job ? job : walk);
    }
    scene.water = WaterLife::new_(names, rules);
}

std::vector<std::pair<SpriteInstance, ObjectAnim>> build_waves(MapScene& scene) {
    std::vector<std::pair<SpriteInstance, ObjectAnim>> out;
    if (!scene.frames.sets.contains(OBJECT_SET)) return out;
    // A wave kind whose object is missing or has no frames stays empty here, and the points that
    // choose it get no wave.
    std::array<std::optional<FrameRange>, WAVE_NAMES.size()> ranges;
    for (std::size_t w = 0; w < WAVE_NAMES.size(); ++w) {
        const formats::Direction* d = object_direction(scene, WAVE_NAMES[w]);
        if (d != nullptr && d->images.start < d->images.end)
            ranges[w] = FrameRange{d->images.start, d->images.end};
    }
    const sim::grid::Grid& grid = scene.world.grid;
    const std::uint32_t n = scene.size;
    const std::size_t points = std::min(grid.ground.size(), grid.height.size());
    // Keeps a margin to the map border: rows 2 to n - 9, columns 4 to n - 7. The sums stand on the
    // left because n - 9 would wrap on a small map.
    for (std::uint32_t k = 2; k + 9 <= n; ++k) {
        for (std::uint32_t l = 4; l + 7 <= n; ++l) {
            const std::uint32_t i = k * n + l;
            if (i >= points) continue;
            // Pseudo-random value 0..32767 taken from the point index alone, so the same map gets
            // the same waves each time. The unsigned product may wrap, which is well defined.
            const std::uint32_t r = ((i * 214013u + 2531011u) >> 16) & 0x7FFF;
            const std::uint8_t g = grid.ground[i];
            std::optional<std::uint32_t> kind;
            if (g == 1) {
                // Kinds 4 to 8, for example r = 13 gives 13 % 5 + 4 = 7. The positions left out
                // here are exactly those used for ground 5 to 7 below.
                if ((l & 2) == 0 || (k & 3) != 3) kind = r % 5 + 4;
            } else if (g >= 2 && g <= 4) {
                // Kinds 2 to 5, with 0 and 1 raised to 2: r = 13 gives 1, hence 2. Only points
                // whose row and column both have bit 1 set take part, a quarter of them.
                if ((l & k & 2) != 0) kind = std::max(r % 6, 2u);
            } else if (g >= 5 && g <= 7) {
                if ((l & 2) != 0 && (k & 3) == 3) kind = r % 6;
            }
            if (!kind || !ranges[*kind]) continue;
            const FrameRange range = *ranges[*kind];
            const auto image = scene.frames.get(OBJECT_SET, range.start, false, 0);
            if (!image) continue;
            const std::size_t count = range.end - range.start;
            const SpriteInstance sprite{(float(l) - float(k) / 2) * TILE_W, float(k) * TILE_H,
                                        float(grid.height[i]), *image, 1};
            // The start within the animation depends on the row, so neighbouring rows are out of
            // step: with 8 frames, row 10 starts at 2. The count is not zero, as only ranges with
            // frames were kept.
            out.emplace_back(sprite, ObjectAnim{range.start, count, k % count, OBJECT_SET, 1});
        }
    }
    return out;
}

}  // namespace qx::render::scene
