/*
 * Keeps the world's basic lookups and the small changes built on them: units, buildings and stacks
 * are found by id, effects and messages are queued, crops are planted and units are created. The
 * index functions do the searching, and the pointer versions wrap them, giving null for an unknown
 * id. Unit lookup depends on the table being sorted by id, which add_vesker serves by appending.
 * Building lookup tries a remembered position first and falls back to a search. Pointers and
 * indices refer into the tables, so fetch them again after rows are added or removed.
 */
#include "qx/sim/world.hpp"
#include "qx/sim/core/bounded_queue.hpp"

#include <algorithm>
#include <limits>

namespace qx::sim {

World::World() = default;
World::~World() = default;
World::World(const World&) = default;
World::World(World&&) noexcept = default;
World& World::operator=(const World&) = default;
World& World::operator=(World&&) noexcept = default;

std::span<const spiral::Step> World::spiral_in_force() const {
    const std::span<const spiral::Step> own = rules->spiral;
    return own.empty() ? spiral::spiral() : own;
}

// When the id is absent, index is the place where it would belong, possibly one past the end, so
// check found before using it as a row.
VeskerSearch World::find_vesker(std::uint32_t id) const {
    const std::size_t index = veskers.lower_bound_id(id);
    return {index, index < veskers.size() && veskers.id_at(index) == id};
}

std::optional<std::size_t> World::vesker_index(std::uint32_t id) const {
    const VeskerSearch s = find_vesker(id);
    if (!s.found) return std::nullopt;
    return s.index;
}

Vesker* World::vesker(std::uint32_t id) {
    const auto i = vesker_index(id);
    return i ? &veskers[*i] : nullptr;
}

const Vesker* World::vesker(std::uint32_t id) const {
    const auto i = vesker_index(id);
    return i ? &veskers[*i] : nullptr;
}

namespace {

// New buildings take fresh ids at the end, so the table ascends and a binary search lands on the first
// match; a table read out of order still finds its entry by the scan.
std::optional<std::size_t> search_building(const std::vector<Building>& buildings, std::uint32_t id) {
    // Narrows to the first id not below the wanted one: for ids 3, 7, 9 and a search for 7, the
    // range goes from 0-3 to 0-1 to 1-1, and row 1 matches. An id that is not there costs the full
    // scan below as well.
    std::size_t lo = 0, hi = buildings.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (buildings[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < buildings.size() && buildings[lo].id == id) return lo;
    for (std::size_t i = 0; i < buildings.size(); ++i)
        if (buildings[i].id == id) return i;
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> World::building_index(std::uint32_t id) const {
    // The hint may be stale, so it counts only if the row it names still carries this id.
    const std::uint32_t hint = building_ids.find(id);
    if (hint < buildings.size() && buildings[hint].id == id) return hint;
    // Added, removed or moved since the index was built; an id that is gone misses every time.
    const auto found = search_building(buildings, id);
    // Only a successful search can lead to a rebuild, so asking repeatedly for a vanished id does
    // not trigger one. Although the method is const, it may refresh the index here.
    if (found && building_ids.worth_rebuilding(buildings.size())) building_ids.rebuild(buildings);
    return found;
}

Building* World::building(std::uint32_t id) {
    const auto i = building_index(id);
    return i ? &buildings[*i] : nullptr;
}

const Building* World::building(std::uint32_t id) const {
    const auto i = building_index(id);
    return i ? &buildings[*i] : nullptr;
}

std::optional<std::size_t> World::stack_index(std::uint32_t id) const {
    for (std::size_t i = 0; i < stacks.size(); ++i)
        if (stacks[i].id == id) return i;
    return std::nullopt;
}

std::optional<StackRef> World::stack(std::uint32_t id) {
    const auto i = stack_index(id);
    if (!i) return std::nullopt;
    return stacks[*i];
}

const Stack* World::stack(std::uint32_t id) const {
    const auto i = stack_index(id);
    return i ? &stacks[*i] : nullptr;
}

// No entry is different from an entry of zero, so callers can tell an unset target from a target
// of none. With duplicate entries the first one counts.
std::optional<std::uint32_t> Player::target_of(std::uint8_t kind) const {
    for (const auto& [k, count] : targets)
        if (k == kind) return count;
    return std::nullopt;
}

std::uint8_t World::race_of(std::uint8_t player) const {
    return player < players.size() ? players[player].race : 0;
}

std::optional<std::uint16_t> World::anim_length_of(const Vesker& v, std::optional<std::uint16_t> anim) const {
    return anim ? rules->anim_length(race_of(v.player), *anim) : std::nullopt;
}

void World::show_effect(std::uint16_t kind, std::uint16_t sound, grid::Pos at, std::uint64_t start) {
    constexpr std::uint16_t DEFAULT_LENGTH = 30;
    const std::uint16_t length = rules->effect_length(kind).value_or(DEFAULT_LENGTH);
    // An end beyond the largest tick is held at that maximum; a wrapped sum would put the end
    // before the start.
    const std::uint64_t end = start > std::numeric_limits<std::uint64_t>::max() - length
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : start + length;
    effects.push_back(Effect{.kind = kind,
                             .pos = at,
                             .offset = {0, 0},
                             .start = start,
                             .end = end,
                             .frame_ticks = 1,
                             .sound = sound,
                             .once = true,
                             .to = std::nullopt});
}

void World::message(std::uint8_t player, std::uint16_t text, grid::Pos pos) {
    push_bounded(messages, Message{player, text, pos, tick});
}

// The stage number rises as the stored growth value falls. With a crop time of 900, c is 300: a
// value of 700 gives stage 1, 450 gives 2, and 300 gives 3. The lower bound of 1 on c covers crop
// times under three.
std::optional<std::uint8_t> World::growth_stage(std::size_t cell) const {
    const std::uint16_t g = growth.at(cell);
    if (g == 0) return std::nullopt;
    std::uint32_t c = 422;
    if (const auto time = rules->crop_growth[grid.object.at(cell)])
        c = std::max<std::uint32_t>(1, *time / 3u);
    if (g > 2 * c) return 1;
    if (g > c) return 2;
    return 3;
}

void World::plant(std::uint16_t x, std::uint16_t y, std::uint8_t object, std::uint16_t growth_time) {
    set_object(x, y, object);
    const std::size_t i = grid.index(x, y);
    // This test must come before the new value is written: a cell already growing is in the list,
    // and replanting it must not add it twice.
    if (growth.at(i) == 0) growing.push_back(static_cast<std::uint32_t>(i));
    // Zero marks a cell where nothing grows, so a growth time of zero is raised to 1.
    growth[i] = std::max<std::uint16_t>(1, growth_time);
}

bool World::is_cut(std::uint16_t x, std::uint16_t y) const {
    return std::any_of(cut.begin(), cut.end(), [&](const auto& entry) {
        return entry.first == grid::Pos{x, y};
    });
}

// Builds the unit and uses up an id, but does not put it into the table; add_vesker does that.
Vesker World::new_vesker(std::uint8_t kind, std::uint8_t player, std::uint16_t x, std::uint16_t y) {
    Vesker v;
    v.id = new_id();
    v.kind = kind;
    v.player = player;
    v.pos = {x, y};
    v.dir = grid::Dir::SouthEast;
    v.step_len = 9;
    v.visible = true;
    v.task = task::Idle{};
    v.last_sign = rules->sign_objects.empty() ? 0 : rules->sign_objects.front();
    return v;
}

std::uint32_t World::add_vesker(std::uint8_t kind, std::uint8_t player, std::uint16_t x, std::uint16_t y) {
    // Appending keeps the table sorted for find_vesker as long as new ids are higher than those
    // present. Callers also rely on the new unit being the last row.
    veskers.push_back(new_vesker(kind, player, x, y));
    return veskers.back().id;
}

}  // namespace qx::sim
