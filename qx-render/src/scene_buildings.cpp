/*
 * Turns buildings and goods stacks into sprite requests appended to the caller's list, and
 * maintains the scene's caches of remembered things and map marks. The refresh functions write
 * those caches into the scene, while the request functions take it as const and only append. A
 * building passes through draw_building to a short-lived Drawer, whose steps each decide whether
 * they apply. Under fog, the requests add the remembered copies to what is drawn live, so
 * refresh_memory has to run first for those copies to be current. Anything whose point is off the
 * map or whose image is missing is skipped without an error.
 */
#include <algorithm>
#include <array>
#include <limits>
#include <variant>

#include "qx/render/scene.hpp"

namespace qx::render::scene {

namespace {

constexpr std::uint32_t SMALL_FLAG_SET = 1;
constexpr std::uint32_t GOODS_SET = 3;
constexpr std::uint32_t OBJECT_SET = 5;
constexpr std::uint32_t MARKER_SET = 7;
constexpr std::uint32_t BUILDING_SETS = 10;
// Ticks are divided by this to give a period number; remembered things and build spots are renewed
// when that number changes, not on every tick.
constexpr std::uint64_t MEMORY_TICKS = 16;
constexpr float SPOT_FACTOR = 1.25f;
constexpr float RING_FACTOR = 1.6f;
constexpr std::uint8_t DOOR = 9;
constexpr std::size_t MOST_GOODS = 8;

// Sub-sprites stand just in front of (or, the underlay, behind) their building.
constexpr float UNDERLAY_DEPTH = -0.5f;
// These offsets are added to the building's base depth and grow from pile to wall, door, flag and
// small flag, so changing one can reorder the parts.
constexpr float PILE_DEPTH = 0.0025f;
constexpr float WALL_DEPTH = 0.01f;
constexpr float DOOR_DEPTH = 0.015f;
constexpr float FLAG_DEPTH = 0.02f;
constexpr float SMALL_FLAG_DEPTH = 0.03f;
constexpr float SMALL_FLAG_DX = -20;
constexpr float SMALL_FLAG_DY = -60;

constexpr std::array<FrameIndex, 6> SPOT_FRAMES{10, 12, 13, 14, 15, 16};
constexpr std::array<FrameIndex, 3> THREE_RINGS{10, 12, 15};
constexpr std::array<FrameIndex, 4> FOUR_RINGS{10, 11, 13, 15};

// World position, height and base depth of a point; a point off the map has none.
struct At {
    float x = 0;
    // Also serves as the base depth of whatever stands at the point.
    float y = 0;
    float height = 0;
};

std::optional<At> at_point(const sim::World& w, sim::grid::Pos p) {
    const std::size_t i = point_index(w, p);
    // SIZE_MAX is the index of a point off the map, so this test must come before the height
    // lookup.
    if (i == SIZE_MAX) return std::nullopt;
    const auto [x, y] = world_flat(p.x, p.y);
    return At{x, y, point_height(w, i)};
}

bool explored(const MapScene& s, std::size_t point) {
    // Each byte holds one bit per player, so a view player of 8 or more has no bit and has
    // explored nothing.
    return s.view_player < 8 && point < s.world.explored.size() &&
           ((s.world.explored[point] >> s.view_player) & 1) != 0;
}

// Gives a pointer into the scene's own tables, or null when there are no tables, the race or kind
// is out of range, or the entry is empty. The pointer must not outlive the tables.
const data::rules::BuildingRule* rule_of(const MapScene& s, std::uint8_t race, std::uint8_t kind) {
    if (!s.tables || race >= s.tables->building_rules.size()) return nullptr;
    const auto& row = s.tables->building_rules[race];
    return kind < row.size() && row[kind] ? &*row[kind] : nullptr;
}

// The first frame of goods pile image `n` (1..8 goods) of a good in set 3.
std::optional<FrameIndex> goods_frame(const MapScene& s, std::uint8_t good, std::size_t amount) {
    // Amounts above 8 share the fullest image, so 12 goods use image index 7 and 3 goods use index
    // 2. Zero would be shown as one good, which is why callers drop empty piles beforehand.
    const std::size_t n = std::clamp<std::size_t>(amount, 1, MOST_GOODS);
    const auto range = s.frames.range(GOODS_SET, good, n - 1);
    if (!range) return std::nullopt;
    return range->start;
}

// The requests of one building, and the place of its sub-sprites.
struct Drawer {
    // The scene, the list and the building are borrowed, so a Drawer may not outlive the call that
    // makes it.
    const MapScene& s;
    std::vector<SpriteRequest>& out;
    const sim::Building& b;
    const data::rules::BuildingRule* rule;
    At at;
    float base;

    // A request without a tint carries no player; a fill of 1 asks for the whole image.
    void push(std::uint32_t set, FrameIndex frame, std::optional<std::uint8_t> tint, float x, float y,
              float height, float depth, float fill = 1) {
        out.push_back({set, frame, tint, x, y, height, depth, fill});
    }
    // Each race has its own image set, so race 2 draws from set 12.
    void own(FrameIndex frame, float depth, float fill = 1) {
        push(BUILDING_SETS + b.race, frame, b.player, at.x, at.y, at.height, depth, fill);
    }
    // Uses the cell's own y as depth instead of the building's base, so goods are sorted by where
    // they lie.
    void on_cell(std::uint32_t set, FrameIndex frame, sim::grid::Pos cell) {
        if (const auto c = at_point(s.world, cell))
            push(set, frame, std::nullopt, c->x, c->y, c->height, c->y);
    }

    void main_image() {
        const auto images = s.building_images.find({b.race, b.kind});
        // A kind without an image entry stops here, so its site gets no pegs either.
        if (images == s.building_images.end()) return;
        const auto [c, f] = images->second;
        if (!b.site) {
            // The underlay is found by job in the direction frames, and only its first frame is
            // used.
            if (rule != nullptr && rule->castle_base) {
                const auto under = s.direction_frames.find({b.race, *rule->castle_base});
                if (under != s.direction_frames.end()) own(under->second.start, base + UNDERLAY_DEPTH);
            }
            // A finished building prefers the second image of the pair and falls back to the
            // first.
            if (const auto frame = f ? f : c) own(*frame, base);
            patches();
        } else if (b.site->work > 0) {
            // With two images, the first fills during the first half of the work and the second
            // during the other half. At 0.3 the first is filled to 0.6 and the second is absent;
            // at 0.75 the first is whole and the second is filled to 0.5.
            const float p = b.site->progress();
            if (c && f) {
                own(*c, base, std::min(2 * p, 1.0f));
                if (p > 0.5f) own(*f, base, 2 * p - 1);
            } else if (const auto only = c ? c : f) {
                // With a single image the fill follows the progress over the whole work.
                own(*only, base, p);
            }
        } else {
            // No work has been done yet, so only the outline of the site is shown.
            pegs();
        }
    }

    // Pegs at the corners of the footprint: the last cell of largest x, smallest x, largest y, smallest y,
    // largest x - y and largest y - x, each once.
    void pegs() {
        if (!s.peg_frame) return;
        const std::vector<sim::grid::Pos> cells = s.world.site_cells(b);
        // The search below starts from the first cell and so needs at least one.
        if (cells.empty()) return;
        using Score = std::int64_t (*)(sim::grid::Pos);
        // Each score is maximised; negation turns a smallest coordinate into a largest score. The
        // 64-bit type lets negated values and differences go below zero instead of wrapping.
        constexpr std::array<Score, 6> scores{
            [](sim::grid::Pos p) { return std::int64_t{p.x}; },
            [](sim::grid::Pos p) { return -std::int64_t{p.x}; },
            [](sim::grid::Pos p) { return std::int64_t{p.y}; },
            [](sim::grid::Pos p) { return -std::int64_t{p.y}; },
            [](sim::grid::Pos p) { return std::int64_t{p.x} - p.y; },
            [](sim::grid::Pos p) { return std::int64_t{p.y} - p.x; },
        };
        std::array<sim::grid::Pos, 6> chosen{};
        std::size_t n = 0;
        for (const Score score : scores) {
            sim::grid::Pos best = cells.front();
            for (const sim::grid::Pos p : cells)
                if (score(p) >= score(best)) best = p;
            // One cell can win several scores. For the cells (0,0), (1,0) and (1,1) the six
            // winners are (1,1), (0,0), (1,1), (1,0), (1,0) and (1,1), so three pegs remain.
            if (std::find(chosen.begin(), chosen.begin() + n, best) != chosen.begin() + n) continue;
            chosen[n++] = best;
            on_cell(OBJECT_SET, *s.peg_frame, best);
        }
    }

    void patches() {
        if (rule == nullptr) return;
        // Rules and states are paired by index; stopping at the shorter list keeps both accesses
        // in range.
        const std::size_t n = std::min(rule->patches.size(), b.patches.size());
        for (std::size_t i = 0; i < n; ++i) {
            const data::rules::PatchRule& r = rule->patches[i];
            std::uint32_t id = r.job;
            // The image of a locked door is stored under the job after that of the ordinary door.
            if (r.slot == DOOR && b.fort.door == sim::Door::Locked) ++id;
            // The sum is made in 32 bits, so 65535 plus one is caught here and does not become job
            // 0 in the cast below.
            if (id > 0xFFFF) continue;
            const auto range = s.direction_frames.find({b.race, static_cast<std::uint16_t>(id)});
            if (range == s.direction_frames.end()) continue;
            // patch_frame divides by the count, so it must be at least 1.
            const std::size_t count = std::max<std::size_t>(range->second.end - range->second.start, 1);
            const auto offset = patch_frame(r, b.patches[i], s.world.tick, b.id, count);
            // No offset means the patch is hidden now. Patches other than the door share the depth
            // of the main image.
            if (offset) own(range->second.start + *offset, base + (r.slot == DOOR ? DOOR_DEPTH : 0));
        }
    }

    void front_walls() {
        if (!b.done) return;
        const auto walls = s.front_walls.find({b.race, b.kind});
        if (walls == s.front_walls.end()) return;
        for (const FrameIndex frame : walls->second)
            own(frame, base + WALL_DEPTH);
    }

    void flag() {
        if (!b.done || rule == nullptr) return;
        float fx = at.x;
        float fy = at.y;
        // The offset is relative to the building's point; without one the flag stands on that
        // point.
        if (rule->flag) {
            fx += float(rule->flag->x);
            fy += float(rule->flag->y);
        }
        // Buildings with vesker slots show a standard while they hold soldiers. They return in
        // either case, so they never get the worker flag below.
        if (!rule->vesker_slots.empty()) {
            if (b.race >= s.standard_frames.size() || b.soldiers.empty() || !s.standard_frames[b.race])
                return;
            push(OBJECT_SET, *s.standard_frames[b.race], std::nullopt, fx, fy, at.height, base + FLAG_DEPTH);
            // The small flags are two frames apart per player, so player 3 takes frame 6. The mask
            // keeps the player in 0..7.
            push(SMALL_FLAG_SET, 2 * std::size_t{static_cast<std::uint8_t>(b.player & 7)}, std::nullopt,
                 fx + SMALL_FLAG_DX, fy + SMALL_FLAG_DY, at.height, base + SMALL_FLAG_DEPTH);
            return;
        }
        if (!b.worker || !b.staffed || !s.flag_job) return;
        // A player beyond the colour list uses its own number as colour.
        const std::uint8_t c = b.player < s.colors.size() ? s.colors[b.player] : b.player;
        // The colour picks the job and a stopped building picks the second sequence.
        const auto range = s.frames.range(OBJECT_SET, *s.flag_job + (c & 7), b.stopped ? 1 : 0);
        if (!range) return;
        const std::uint64_t count = range->end - range->start;
        // The flag moves on by one frame per tick: at tick 10 a sequence of four frames shows its
        // third.
        push(OBJECT_SET, range->start + static_cast<std::size_t>(s.world.tick % count), std::nullopt, fx, fy,
             at.height, base + FLAG_DEPTH);
    }

    void piles() {
        // Pile rules are matched to piles by index, which only makes sense when both lists are
        // equally long; otherwise every pile falls back to its cell.
        const bool placed = rule != nullptr && rule->piles.size() == b.piles.size();
        for (std::size_t i = 0; i < b.piles.size(); ++i) {
            const sim::Pile& pile = b.piles[i];
            if (pile.amount == 0) continue;
            const auto frame = goods_frame(s, pile.good, pile.amount);
            if (!frame) continue;
            if (placed && rule->piles[i].pixel) {
                const data::Offset d = *rule->piles[i].pixel;
                push(GOODS_SET, *frame, std::nullopt, at.x + float(d.x), at.y + float(d.y), at.height,
                     base + PILE_DEPTH);
            } else {
                on_cell(GOODS_SET, *frame, pile.cell);
            }
        }
    }

    void site_materials() {
        if (!b.site || !s.tables) return;
        const auto left = b.site->left();
        const auto cells = s.world.site_material_cells(b);
        // The order must match that of the amounts left and the cells, since one index reads all
        // three.
        const std::array<std::uint8_t, 3> goods{s.tables->board_good, s.tables->stone_good,
                                                s.tables->gold_bar_good};
        for (std::size_t j = 0; j < 3; ++j) {
            if (!cells[j] || left[j] == 0) continue;
            if (const auto frame = goods_frame(s, goods[j], left[j])) on_cell(GOODS_SET, *frame, *cells[j]);
        }
    }

    // Finished buildings and sites run through the same steps: walls and flag return unless the
    // building is done, and materials return unless there is a site.
    void draw() {
        main_image();
        front_walls();
        flag();
        piles();
        site_materials();
    }
};

// Serves live and remembered buildings alike, so it must rely only on the building passed in and
// not look it up in the world. A missing rule is allowed.
void draw_building(const MapScene& s, const sim::Building& b, std::vector<SpriteRequest>& out) {
    const auto at = at_point(s.world, b.pos);
    if (!at) return;
    Drawer{s, out, b, rule_of(s, b.race, b.kind), *at, at->y}.draw();
}

void stack_request(const MapScene& s, const sim::Stack& stack, std::vector<SpriteRequest>& out) {
    const auto frame = goods_frame(s, stack.good, stack.amount);
    const auto at = at_point(s.world, stack.pos);
    if (frame && at) out.push_back({GOODS_SET, *frame, std::nullopt, at->x, at->y, at->height, at->y, 1});
}

}  // namespace

// Gives an offset below count, which must be at least 1, or nothing when the patch is not to be
// drawn.
std::optional<std::size_t> patch_frame(const data::rules::PatchRule& rule, const sim::PatchState& state,
                                       std::uint64_t t, std::uint32_t building, std::size_t count) {
    namespace ps = sim::patch_state;
    // This mode ignores the state and runs on the clock alone. Each frame lasts two ticks,
    // followed by a pause on frame 0: with 4 frames and 10 ticks the cycle is 18, so v = 5 gives
    // frame 2 and v = 12 gives frame 0.
    if (rule.mode == 2 && rule.ticks >= 0) {
        const std::uint64_t cycle = 2 * std::uint64_t{count} + static_cast<std::uint64_t>(rule.ticks);
        // The building's id shifts the phase so that buildings of one kind need not move in step.
        const std::uint64_t v = (t + 7 * std::uint64_t{building}) % cycle;
        return v < 2 * count ? v / 2 : 0;
    }
    // In mode 1 a patch at rest disappears; in the other modes it shows its first frame.
    const bool rests = rule.mode != 1;
    const auto rest = [rests]() { return rests ? std::optional<std::size_t>(0) : std::nullopt; };
    // A start later than t counts as no time passed, since the unsigned difference would wrap to a
    // huge value.
    const auto since = [t](std::uint64_t s) { return t > s ? t - s : 0; };
    return std::visit(
        [&](const auto& s) -> std::optional<std::size_t> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, ps::Hidden>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<S, ps::Resting>) {
                return rest();
            } else if constexpr (std::is_same_v<S, ps::Running>) {
                return (since(s.since) / 2) % count;
            } else if constexpr (std::is_same_v<S, ps::Stopping>) {
                // The loop during which the stop came is played to its end. With 4 frames, a start
                // at tick 100 and a stop at 110, a is 5, so rest begins at e = 8: tick 115 still
                // shows frame 3 and tick 116 rests.
                const std::uint64_t e = since(s.since) / 2;
                const std::uint64_t a = (s.at > s.since ? s.at - s.since : 0) / 2;
                if (e >= count * (a / count + 1)) return rest();
                return e % count;
            } else {
                // The remaining state holds a fixed frame, limited to the last one there is.
                return std::min<std::size_t>(s.frame, count - 1);
            }
        },
        static_cast<const sim::PatchState::variant&>(state));
}

// Updates what the view player remembers of places out of sight. Clearing the valid mark when fog
// is off makes the next call with fog start afresh.
void refresh_memory(MapScene& s) {
    if (!s.fog) {
        s.remembered_buildings.clear();
        s.remembered_stacks.clear();
        s.memory_key.refreshed = false;
        s.memory_key.valid = false;
        return;
    }
    const sim::World& w = s.world;
    const std::uint64_t period = w.tick / MEMORY_TICKS;
    // Memory belongs to one player; a change of view player discards it, even within the same
    // period.
    const bool valid = s.memory_key.valid && s.memory_key.player == s.view_player;
    if (valid && s.memory_key.refreshed && s.memory_key.period == period) return;
    const auto seen_at = [&](sim::grid::Pos p) { return s.seen(point_index(w, p)); };

    if (!valid) s.remembered_stacks.clear();
    // Entries in sight are dropped first and put back below only if they still exist. That forgets
    // things seen to be gone, while those out of sight stay as last seen.
    std::erase_if(s.remembered_stacks, [&](const auto& entry) { return seen_at(entry.second.pos); });
    for (const sim::Stack& stack : w.stacks) {
        if (stack.amount == 0) continue;
        const std::size_t p = point_index(w, stack.pos);
        // A fresh memory also takes in things at points explored earlier but not in sight now,
        // using their present state.
        if (s.seen(p) || (!valid && explored(s, p))) s.remembered_stacks.insert_or_assign(stack.id, stack);
    }

    if (!valid) s.remembered_buildings.clear();
    std::erase_if(s.remembered_buildings, [&](const auto& entry) { return seen_at(entry.second.pos); });
    for (const sim::Building& b : w.buildings) {
        // The view player's own buildings are always drawn live.
        if (b.player == s.view_player) continue;
        const std::size_t p = point_index(w, b.pos);
        // The memory keeps its own clone, so later changes to the live building do not show
        // through the fog.
        if (s.seen(p) || (!valid && explored(s, p))) s.remembered_buildings.insert_or_assign(b.id, b.clone());
    }
    s.memory_key = {true, period, true, s.view_player};
}

// Values below 24 are caught before the unsigned subtraction. Each further 16 raises the level: 39
// gives level 0, 60 gives level 2 and frame 13, and 104 or more gives level 5.
FrameIndex spot_frame(std::uint32_t value) {
    const std::uint32_t level = std::min<std::uint32_t>((value < 24 ? 0 : value - 24) / 16, 5);
    return SPOT_FRAMES[level];
}

// Rings count from 0, and only areas of three or four rings have frames; any other number gives no
// mark.
std::optional<FrameIndex> ring_frame(std::uint64_t ring, std::uint64_t rings) {
    if (rings == 3 && ring < THREE_RINGS.size()) return THREE_RINGS[ring];
    if (rings == 4 && ring < FOUR_RINGS.size()) return FOUR_RINGS[ring];
    return std::nullopt;
}

void refresh_markers(MapScene& s) {
    const sim::World& w = s.world;
    if (!s.show_spots) {
        s.spots.clear();
        s.spot_key.reset();
    } else {
        // The spots are computed again only when a part of this key changes, so any new input to
        // them has to be added here.
        const SpotKey key{w.tick / MEMORY_TICKS, s.spot_player,       s.spot_kind,
                          w.object_version,      w.territory_version, w.height_version};
        if (s.spot_key != key) {
            s.spot_key = key;
            s.spots.clear();
            for (const auto& [x, y, value] : w.build_spots(s.spot_player, s.spot_kind)) {
                const auto at = at_point(w, {x, y});
                const auto image = s.frames.get_small(MARKER_SET, spot_frame(value), SPOT_FACTOR);
                if (at && image) s.spots.push_back({at->x, at->y, at->height, *image, 1});
            }
        }
    }

    if (!s.selected_building) {
        s.area_marks.clear();
        // Keys built below have state 0 or 1, so this value makes the next selection differ and
        // rebuild its marks.
        s.area_key.state = 2;
        return;
    }
    // State 0 stays when the building is gone or has no work area; the centre and radius are in
    // the key so that a moved area is redrawn.
    AreaKey key{0, 0, 0, 0, *s.selected_building, w.territory_version, w.height_version};
    if (const sim::Building* b = w.building(*s.selected_building)) {
        if (const auto area = w.work_area(*b)) {
            key.state = 1;
            key.x = area->first.x;
            key.y = area->first.y;
            key.radius = static_cast<std::uint32_t>(area->second);
        }
    }
    if (s.area_key == key) return;
    s.area_key = key;
    s.area_marks.clear();
    for (const auto& [ring, cell, rings] : w.work_area_marks(*s.selected_building)) {
        const auto frame = ring_frame(ring, rings);
        const auto at = at_point(w, cell);
        if (!frame || !at) continue;
        if (const auto image = s.frames.get_small(MARKER_SET, *frame, RING_FACTOR))
            s.area_marks.emplace_back(at->y, SpriteInstance{at->x, at->y, at->height, *image, 1});
    }
}

void building_requests(const MapScene& s, std::vector<SpriteRequest>& out) {
    const sim::World& w = s.world;
    for (const sim::Building& b : w.buildings)
        if (s.shows_owned(b.player, point_index(w, b.pos))) draw_building(s, b, out);
    if (!s.fog) return;
    // Memory can lag behind sight by part of a period, so each point is tested again; a building
    // now in view would otherwise be drawn both live and from memory.
    for (const auto& [id, b] : s.remembered_buildings)
        if (!s.seen(point_index(w, b.pos))) draw_building(s, b, out);
}

void preview_requests(const MapScene& s, std::vector<SpriteRequest>& out) {
    if (!s.preview) return;
    const sim::World& w = s.world;
    const auto [player, kind, x, y] = *s.preview;
    const std::uint8_t race = player < w.players.size() ? w.players[player].race : 0;
    // The world may name another kind to be placed at this point; without an answer the requested
    // one is shown.
    const std::uint8_t shown = w.place_kind(player, kind, x, y).value_or(kind);
    const auto images = s.building_images.find({race, shown});
    const auto at = at_point(w, {x, y});
    if (images == s.building_images.end() || !at) return;
    const auto [c, f] = images->second;
    const auto frame = f ? f : c;
    if (!frame) return;
    const std::uint32_t set = BUILDING_SETS + race;
    out.push_back({set, *frame, player, at->x, at->y, at->height, at->y, 1});
    const data::rules::BuildingRule* rule = rule_of(s, race, shown);
    if (rule == nullptr) return;
    for (const data::rules::PatchRule& r : rule->patches) {
        // Only patches that are free or have ticks of -1 appear, each with its first frame, since
        // a preview has no patch state to animate.
        if (!r.free && r.ticks != -1) continue;
        const auto range = s.direction_frames.find({race, r.job});
        if (range != s.direction_frames.end())
            out.push_back({set, range->second.start, player, at->x, at->y, at->height, at->y, 1});
    }
}

void stack_requests(const MapScene& s, std::vector<SpriteRequest>& out) {
    const sim::World& w = s.world;
    for (const sim::Stack& stack : w.stacks)
        if (stack.amount > 0 && s.seen(point_index(w, stack.pos))) stack_request(s, stack, out);
    if (!s.fog) return;
    // As with buildings, a remembered stack is used only where the point is out of sight.
    for (const auto& [id, stack] : s.remembered_stacks)
        if (!s.seen(point_index(w, stack.pos))) stack_request(s, stack, out);
}

}  // namespace qx::render::scene
