/*
 * Builds the layer of standing map objects and border stones, and makes the requests for herbs and
 * felled trees, whose frames change with age. refresh_objects compares a key of world versions and
 * view settings with the last one and rebuilds the whole layer only when it differs. The rebuild
 * places waves first, then objects row by row, then stones, and order_layer sorts the result by
 * depth. Points out of sight show what the viewer last saw there, kept in the scene's object
 * memory. Herbs and felled trees are left out of the layer, as their request functions draw them.
 */
#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include "qx/render/scene.hpp"

namespace qx::render::scene {

namespace {

constexpr std::uint32_t OBJECT_SET = 5;
constexpr std::uint8_t OBJECT_JOBS = 4;
constexpr std::size_t BORDER_JOB = 533;
// A stage value, while REMEMBERS_NOTHING is an object value; the two share the number 255 but sit
// in different slots of a memory entry.
constexpr std::uint8_t CUT = 255;
constexpr std::uint8_t REMEMBERS_NOTHING = 255;
constexpr float SMALL_FACTOR = 2;

// Per-point marks of one rebuild: a herb or felled tree covers the point, or the point's tree was cut.
constexpr std::uint8_t COVERED = 1;
constexpr std::uint8_t CUT_MARK = 2;

// Small plants are drawn at half size.
bool small_plant(std::string_view name) {
    // Strips the prefix, however often it is repeated, and trailing digits, so OBJECT_BUSH12 is
    // compared as BUSH. The rest must match a listed name in full.
    while (name.starts_with("OBJECT_"))
        name.remove_prefix(7);
    while (!name.empty() && name.back() >= '0' && name.back() <= '9')
        name.remove_suffix(1);
    for (const std::string_view plant : {"BUSH", "GRASS", "WHEAT", "GRAPE", "DARKBUSH", "DESERTBUSH"}) {
        if (name == plant) return true;
    }
    return false;
}

// The first direction of an object job in sprite set 5, when it has frames.
std::optional<FrameRange> job_range(const MapScene& scene, std::optional<std::size_t> job) {
    if (!job) return std::nullopt;
    return scene.frames.range(OBJECT_SET, *job, 0);
}

// Stage 0 is the plain object, CUT a cut one, and other values are growth stages. Cut and growing
// objects look up jobs by name, so they need an entry in the name table.
std::optional<std::pair<std::uint32_t, FrameRange>> object_sprite(const MapScene& scene, std::uint8_t object,
                                                                  std::uint8_t stage) {
    const auto& names = scene.names;
    const std::optional<std::string_view> name =
        object < names.objects.size() ? std::optional<std::string_view>(names.objects[object]) : std::nullopt;
    std::optional<std::size_t> job;
    if (stage == 0) {
        job = names.object_job(object);
    } else if (!name) {
        return std::nullopt;
    } else if (stage == CUT) {
        job = names.find_job(OBJECT_JOBS, std::string(*name) + "_CUT");
        // Objects without a cut picture keep their normal one.
        if (!job) job = names.object_job(object);
    } else {
        // The numbered stage is tried first, then a shared growth job: for stage 2, NAME_GROW_02
        // and then NAME_GROW.
        job = names.find_job(OBJECT_JOBS, fmt::format("{}_GROW_0{}", *name, stage));
        if (!job) job = names.find_job(OBJECT_JOBS, std::string(*name) + "_GROW");
    }
    auto range = job_range(scene, job);
    if (!range) return std::nullopt;
    // A growing or cut object shows its first frame only.
    if (stage != 0) range->end = range->start + 1;
    return std::pair{OBJECT_SET, *range};
}

// Lists what the layer depends on; new input to rebuild must be added here and in must_rebuild, or
// changes to it leave a stale layer.
ObjectKey key_of(const MapScene& scene) {
    const sim::World& w = scene.world;
    return {w.object_version,
            w.territory_version,
            w.height_version,
            w.fog_version,
            static_cast<std::uint8_t>(scene.fog),
            scene.view_player};
}

bool must_rebuild(const ObjectKey& old, const ObjectKey& now) {
    if (old.fog == 2 || old.fog != now.fog) return true;
    if (old.objects != now.objects || old.territory != now.territory || old.heights != now.heights ||
        old.fog_version != now.fog_version)
        return true;
    // Without fog, the viewing player alone does not call for a rebuild.
    return now.fog != 0 && old.player != now.player;
}

// Points beyond the height list count as height 0.
float height_at(const sim::World& w, std::size_t p) {
    return p < w.grid.height.size() ? float(w.grid.height[p]) : 0;
}

// The covered and cut points of the world's short lists, once per rebuild instead of a scan per point.
std::vector<std::uint8_t> point_marks(const sim::World& w, std::size_t points) {
    std::vector<std::uint8_t> marks(points, 0);
    const auto mark = [&](sim::grid::Pos pos, std::uint8_t bit) {
        // Entries off the map are ignored, so they never index the marks.
        if (pos.x < w.grid.size && pos.y < w.grid.size) marks[w.grid.index(pos)] |= bit;
    };
    for (const auto& [pos, planted] : w.herbs)
        mark(pos, COVERED);
    for (const sim::Felled& f : w.felled)
        mark(f.pos, COVERED);
    for (const auto& [pos, blows] : w.cut)
        mark(pos, CUT_MARK);
    return marks;
}

void add_border_stones(MapScene& scene, std::vector<LayerEntry>& layer) {
    const sim::World& w = scene.world;
    const std::uint32_t n = scene.size;
    const auto set = scene.frames.sets.find(OBJECT_SET);
    // Leaves without stones when the sprite set is absent or too short for the border job, or the
    // map is empty.
    if (set == scene.frames.sets.end() || set->second.jobs().size() <= BORDER_JOB || n == 0) return;
    const auto range = scene.frames.range(OBJECT_SET, BORDER_JOB, 0);
    if (!range || w.territory.size() != std::size_t{n} * n || w.grid.size != n) return;
    const std::size_t count = std::max<std::size_t>(range->end - range->start, 1);
    for (std::uint32_t row = 0; row < n; ++row) {
        for (std::uint32_t col = 0; col < n; ++col) {
            if (!w.is_border(static_cast<std::uint16_t>(col), static_cast<std::uint16_t>(row))) continue;
            const std::size_t p = std::size_t{row} * n + col;
            const std::uint8_t owner = w.territory[p];
            // Owners beyond the colour table use their own number as the colour.
            const std::uint8_t c = owner < scene.colors.size() ? scene.colors[owner] : owner;
            // The colour picks the stone's frame and wraps if there are fewer frames: colour 5
            // with 4 frames takes frame 1.
            const auto image = scene.frames.get(OBJECT_SET, range->start + c % count, false, 0);
            if (!image) continue;
            const auto [x, y] = world_flat(col, row);
            layer.push_back({y, SpriteInstance{x, y, height_at(w, p), *image, 1}, std::nullopt});
        }
    }
}

void rebuild(MapScene& scene) {
    const sim::World& w = scene.world;
    const std::uint32_t n = scene.size;
    const std::size_t points = std::size_t{n} * n;
    const MemoryView view{static_cast<std::uint8_t>(scene.fog), scene.view_player};
    // What was seen belongs to one view, so memory is wiped when fog is switched, when the player
    // changes under fog, or when the map has a different number of points.
    if (view.fog != scene.memory_view.fog || (scene.fog && view.player != scene.memory_view.player) ||
        scene.object_memory.size() != points)
        scene.object_memory.assign(points, {REMEMBERS_NOTHING, 0});
    scene.memory_view = view;

    std::vector<LayerEntry> layer;
    layer.reserve(scene.objects.size() + scene.waves.size());
    for (const auto& [sprite, anim] : scene.waves)
        layer.push_back({-std::numeric_limits<float>::infinity(), sprite, anim});

    const std::vector<std::uint8_t> marks = point_marks(w, points);
    // Remembers per object whether it is a small plant, with -1 for not yet checked, so the name
    // is compared once per object in a rebuild.
    std::array<std::int8_t, 256> small{};
    small.fill(-1);
    for (std::uint32_t row = 0; row < n; ++row) {
        for (std::uint32_t col = 0; col < n; ++col) {
            const std::size_t p = std::size_t{row} * n + col;
            const bool visible = scene.seen(p);
            std::uint8_t object = 0;
            std::uint8_t stage = 0;
            // A tree seen earlier and removed out of sight is still drawn until the point is seen
            // again. A hidden point with nothing remembered falls through to the world's present
            // state, which is not stored.
            if (!visible && scene.object_memory[p][0] != REMEMBERS_NOTHING) {
                object = scene.object_memory[p][0];
                stage = scene.object_memory[p][1];
            } else {
                // A covered point stays empty here; otherwise the standing object would appear
                // together with the herb or felled tree.
                if (p < w.grid.object.size() && (marks[p] & COVERED) == 0) object = w.grid.object[p];
                if (object != 0) {
                    // A cut mark takes precedence over growth.
                    if ((marks[p] & CUT_MARK) != 0) {
                        stage = CUT;
                    } else if (p < w.growth.size() && w.growth[p] != 0) {
                        stage = w.growth_stage(p).value_or(0);
                    }
                }
                // Object 0 is stored too, so a point seen empty is remembered as empty and differs
                // from one never seen.
                if (visible) scene.object_memory[p] = {object, stage};
            }
            if (object == 0) continue;

            auto cached = scene.object_sprites.find({object, stage});
            // Failed lookups are cached as well, so an object without a sprite does not repeat the
            // name search.
            if (cached == scene.object_sprites.end())
                cached = scene.object_sprites
                             .emplace(std::pair{object, stage}, object_sprite(scene, object, stage))
                             .first;
            if (!cached->second) continue;
            const auto [set, range] = *cached->second;
            if (small[object] < 0)
                small[object] =
                    object < scene.names.objects.size() && small_plant(scene.names.objects[object]);
            const bool is_small = small[object] != 0;
            const auto image = is_small ? scene.frames.get_small(set, range.start, SMALL_FACTOR)
                                        : scene.frames.get(set, range.start, false, 0);
            if (!image) continue;
            std::optional<ObjectAnim> anim;
            const std::size_t count = range.end - range.start;
            // Only objects with two or more frames animate. The start phase depends on the
            // position, so neighbours are out of step: row 2, column 3 with 10 frames gives (26 +
            // 21) % 10 = 7.
            if (count >= 2)
                anim = ObjectAnim{range.start, count, (13 * std::size_t{row} + 7 * std::size_t{col}) % count,
                                  set, is_small ? SMALL_FACTOR : 1};
            const auto [x, y] = world_flat(col, row);
            layer.push_back({y, SpriteInstance{x, y, height_at(w, p), *image, 1}, anim});
        }
    }
    // Must be taken before the stones are appended, as it tells order_layer where the second run
    // begins.
    const std::size_t stones = layer.size();
    add_border_stones(scene, layer);
    order_layer(layer, stones);
    scene.objects = std::move(layer);
    scene.anim_half.reset();
}

// A request of set 5 at the point, untinted, at the point's base depth.
SpriteRequest object_request(const MapScene& scene, sim::grid::Pos pos, std::size_t frame) {
    const auto [x, y] = world_flat(pos.x, pos.y);
    return {OBJECT_SET, frame, std::nullopt, x, y, height_at(scene.world, scene.world.grid.index(pos)), y, 1};
}

// Returns 0 for a start in the future, where the unsigned difference would wrap.
std::uint64_t age_since(std::uint64_t tick, std::uint64_t start) {
    return tick >= start ? tick - start : 0;
}

}  // namespace

// Sorts by depth, treating the entries from second_run on as a separate run. If both runs are
// already in order they are merely merged, which is cheaper than a full sort. Both paths are
// stable, so at equal depth the first run stays before the second and objects come before stones.
void order_layer(std::vector<LayerEntry>& layer, std::size_t second_run) {
    const auto by_depth = [](const LayerEntry& a, const LayerEntry& b) {
        return depth_key(a.depth) < depth_key(b.depth);
    };
    // The cap keeps the iterator inside the layer when second_run exceeds its size.
    const auto middle = layer.begin() + static_cast<std::ptrdiff_t>(std::min(second_run, layer.size()));
    if (std::is_sorted(layer.begin(), middle, by_depth) && std::is_sorted(middle, layer.end(), by_depth))
        std::inplace_merge(layer.begin(), middle, layer.end(), by_depth);
    else
        std::stable_sort(layer.begin(), layer.end(), by_depth);
}

void refresh_objects(MapScene& scene) {
    const ObjectKey now = key_of(scene);
    if (!must_rebuild(scene.object_key, now)) return;
    scene.object_key = now;
    rebuild(scene);
}

void herb_requests(const MapScene& scene, std::vector<SpriteRequest>& out) {
    static constexpr std::array<std::string_view, 3> STAGES{
        "OBJECT_SHADOWHERB_GROW", "OBJECT_SHADOWHERB_GROWNUP", "OBJECT_SHADOWHERB_ROT"};
    const sim::World& w = scene.world;
    for (const auto& [pos, planted] : w.herbs) {
        if (pos.x >= w.grid.size || pos.y >= w.grid.size || !scene.seen(w.grid.index(pos))) continue;
        const std::uint64_t age = age_since(w.tick, planted);
        std::size_t stage = 2;
        // Ages 0 to 13 use the first stage, 14 to 44 the second and 45 on the third, with the
        // offset counted from the start of each. Age 20 gives stage 1 and offset 6, age 50 stage 2
        // and offset 5.
        std::uint64_t offset = age - std::min<std::uint64_t>(age, 45);
        if (age < 14) {
            stage = 0;
            offset = age;
        } else if (age < 45) {
            stage = 1;
            offset = age - 14;
        }
        // The outer optional says whether the lookup was done, the inner one whether frames were
        // found, so a missing job is looked up only once.
        auto& cached = scene.herb_ranges[stage];
        if (!cached) cached = job_range(scene, scene.names.find_job(OBJECT_JOBS, STAGES[stage]));
        const std::optional<FrameRange>& range = *cached;
        if (!range) continue;
        const std::uint64_t last = range->end - range->start - 1;
        // Capping the offset holds a stage's last frame until the next stage begins.
        out.push_back(
            object_request(scene, pos, range->start + static_cast<std::size_t>(std::min(offset, last))));
    }
}

void felled_requests(const MapScene& scene, std::vector<SpriteRequest>& out) {
    // Stage codes of the cache: the four fixed suffixes, then CHOPLOG_0k as 4 + k.
    constexpr std::uint8_t FALLDOWN = 0, LYING = 1, NO_MORE_LOG = 2, DISAPPEAR = 3, CHOPLOG = 4;
    const auto suffix_of = [](std::uint8_t code) -> std::string {
        switch (code) {
            case FALLDOWN:
                return "FALLDOWN";
            case LYING:
                return "LYING";
            case NO_MORE_LOG:
                return "NO_MORE_LOG";
            case DISAPPEAR:
                return "DISAPPEAR";
            default:
                return fmt::format("CHOPLOG_0{}", code - CHOPLOG);
        }
    };
    const sim::World& w = scene.world;
    for (const sim::Felled& f : w.felled) {
        if (f.pos.x >= w.grid.size || f.pos.y >= w.grid.size || !scene.seen(w.grid.index(f.pos))) continue;
        if (f.object >= scene.names.objects.size()) continue;
        const std::uint64_t age = age_since(w.tick, f.since);
        std::uint8_t code = NO_MORE_LOG;
        std::uint64_t step = 0;  // frames past the start
        bool bounded = false;    // drawn only while the step is within the job's frames
        bool clamped = false;    // the step stops at the last frame
        if (std::holds_alternative<sim::felled_stage::Falling>(f.stage)) {
            // For 31 ticks the tree falls one frame per tick, holding the last frame if the job is
            // shorter; after that it shows the first lying frame.
            code = age < 31 ? FALLDOWN : LYING;
            step = age < 31 ? age : 0;
            clamped = true;
        } else if (const auto* chopped = std::get_if<sim::felled_stage::Chopped>(&f.stage)) {
            // Limits the blows to 251 so that 4 + blows fits the one-byte code and cannot wrap
            // onto a fixed suffix.
            code = static_cast<std::uint8_t>(CHOPLOG + std::min<unsigned>(chopped->blows, 255 - CHOPLOG));
        } else if (age >= 62) {
            code = DISAPPEAR;
            // Each frame of the vanishing lasts 62 ticks: ages 62 to 123 give step 0 and age 124
            // gives step 1.
            step = (age - 62) / 62;
            bounded = true;
        }
        // Keyed by object and code, so the job name is built and searched once per pair, even if
        // it has no frames.
        auto cached = scene.felled_ranges.find({f.object, code});
        if (cached == scene.felled_ranges.end()) {
            const std::string name = fmt::format("{}_{}", scene.names.objects[f.object], suffix_of(code));
            cached = scene.felled_ranges
                         .emplace(std::pair{f.object, code},
                                  job_range(scene, scene.names.find_job(OBJECT_JOBS, name)))
                         .first;
        }
        const std::optional<FrameRange>& range = cached->second;
        if (!range) continue;
        const std::uint64_t count = range->end - range->start;
        // After the last vanishing frame the trunk is no longer drawn.
        if (bounded && step >= count) continue;
        if (clamped) step = std::min(step, count - 1);
        out.push_back(object_request(scene, f.pos, range->start + static_cast<std::size_t>(step)));
    }
}

}  // namespace qx::render::scene
