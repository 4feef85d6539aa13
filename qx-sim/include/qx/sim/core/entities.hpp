#pragma once

// The entity records of the world. Entities refer to each other by id (u32) or player slot (u8), never by
// pointer. Their saved shapes (every field once, in saved order) are in entities_record.hpp.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "qx/codec/special_members.hpp"
#include "qx/sim/core/domain.hpp"
#include "qx/sim/core/grid.hpp"
#include "qx/sim/movement/path_cells.hpp"

namespace qx::sim {

// The running work program of a vesker.
struct JobRun {
    std::uint8_t program = 0;
    std::uint8_t step = 0;
    std::uint16_t timer = 0;
    grid::Pos anchor{};
    std::optional<grid::Pos> target{};
    bool on_ways = false;
    bool reverse = false;
    bool operator==(const JobRun&) const = default;
};

namespace source {

struct Stack {
    std::uint32_t stack = 0;
    bool operator==(const Stack&) const = default;
};

struct Pile {
    std::uint32_t building = 0;
    std::uint8_t pile = 0;
    bool operator==(const Pile&) const = default;
};

}  // namespace source

// Where a carrier takes a good: a stack, or a pile of a building.
struct Source : std::variant<source::Stack, source::Pile> {
    using variant::variant;
};

namespace dest {

struct Site {
    std::uint32_t building = 0;
    std::uint8_t slot = 0;
    bool operator==(const Site&) const = default;
};

struct Pile {
    std::uint32_t building = 0;
    std::uint8_t pile = 0;
    bool operator==(const Pile&) const = default;
};

}  // namespace dest

// Where a good goes: a material slot of a construction site, or a pile of a building.
struct Dest : std::variant<dest::Site, dest::Pile> {
    using variant::variant;
};

namespace task {

struct Idle {
    bool operator==(const Idle&) const = default;
};

struct Fetch {
    Source src{};
    Dest dst{};
    std::uint8_t good = 0;
    bool operator==(const Fetch&) const = default;
};

struct Deliver {
    Dest dst{};
    std::uint8_t good = 0;
    bool operator==(const Deliver&) const = default;
};

struct GetTool {
    Source src{};
    std::uint8_t new_kind = 0;
    bool operator==(const GetTool&) const = default;
};

struct GoBuild {
    std::uint32_t site = 0;
    bool operator==(const GoBuild&) const = default;
};

struct Build {
    std::uint32_t site = 0;
    bool operator==(const Build&) const = default;
};

struct GoWork {
    std::uint32_t building = 0;
    bool operator==(const GoWork&) const = default;
};

struct Work {
    std::uint32_t building = 0;
    bool operator==(const Work&) const = default;
};

struct GoDig {
    std::uint32_t site = 0;
    bool operator==(const GoDig&) const = default;
};

struct Dig {
    std::uint32_t site = 0;
    grid::Pos cell{};
    bool operator==(const Dig&) const = default;
};

struct Enlist {
    std::uint32_t building = 0;
    std::uint8_t kind = 0;
    bool operator==(const Enlist&) const = default;
};

struct GoGarrison {
    std::uint32_t building = 0;
    bool operator==(const GoGarrison&) const = default;
};

struct Garrison {
    std::uint32_t building = 0;
    bool operator==(const Garrison&) const = default;
};

struct Guard {
    std::uint32_t building = 0;
    std::uint32_t target = 0;
    std::uint16_t timer = 0;
    bool striking = false;
    bool operator==(const Guard&) const = default;
};

struct Go {
    grid::Pos to{};
    bool force = false;
    bool operator==(const Go&) const = default;
};

struct Explore {
    grid::Pos center{};
    grid::Pos cell{};
    std::uint8_t step = 0;
    std::uint16_t timer = 0;
    std::uint16_t fails = 0;
    std::uint16_t batch = 0;
    bool operator==(const Explore&) const = default;
};

struct Steal {
    std::uint8_t job = 0;
    std::uint8_t phase = 0;
    std::uint16_t timer = 0;
    std::optional<Source> src{};
    bool operator==(const Steal&) const = default;
};

struct Heal {
    grid::Pos center{};
    grid::Pos cell{};
    bool mushroom = false;
    std::uint8_t phase = 0;
    std::uint16_t timer = 0;
    std::uint16_t fails = 0;
    std::uint16_t batch = 0;
    bool operator==(const Heal&) const = default;
};

struct Seed {
    grid::Pos center{};
    grid::Pos cell{};
    std::uint8_t phase = 0;
    std::uint16_t timer = 0;
    std::uint16_t fails = 0;
    std::uint16_t batch = 0;
    bool operator==(const Seed&) const = default;
};

struct Fight {
    grid::Pos guard{};
    std::uint32_t target = 0;
    std::uint16_t timer = 0;
    bool striking = false;
    bool operator==(const Fight&) const = default;
};

struct Strike {
    bool ending = false;
    bool operator==(const Strike&) const = default;
};

struct Haul {
    std::uint8_t state = 0;
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    std::array<std::pair<std::uint8_t, std::uint8_t>, 2> baskets{};
    std::uint8_t phase = 0;
    bool operator==(const Haul&) const = default;
};

struct Board {
    std::uint32_t ferry = 0;
    bool operator==(const Board&) const = default;
};

struct Aboard {
    std::uint32_t ferry = 0;
    bool operator==(const Aboard&) const = default;
};

struct Cast {
    std::uint8_t spell = 0;
    grid::Pos at{};
    std::uint16_t timer = 0;
    bool operator==(const Cast&) const = default;
};

struct Serve {
    std::uint32_t building = 0;
    bool operator==(const Serve&) const = default;
};

struct Supply {
    std::uint32_t vehicle = 0;
    Source src{};
    std::uint8_t good = 0;
    std::uint8_t units = 0;
    bool loaded = false;
    bool operator==(const Supply&) const = default;
};

}  // namespace task

// What a vesker is doing.
struct Task : std::variant<task::Idle, task::Fetch, task::Deliver, task::GetTool, task::GoBuild, task::Build,
                           task::GoWork, task::Work, task::GoDig, task::Dig, task::Enlist, task::GoGarrison,
                           task::Garrison, task::Guard, task::Go, task::Explore, task::Steal, task::Heal,
                           task::Seed, task::Fight, task::Strike, task::Haul, task::Board, task::Aboard,
                           task::Cast, task::Serve, task::Supply> {
    using variant::variant;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(*this);
    }
};

namespace patch_state {

struct Hidden {
    bool operator==(const Hidden&) const = default;
};

struct Resting {
    bool operator==(const Resting&) const = default;
};

struct Running {
    std::uint64_t since = 0;
    bool operator==(const Running&) const = default;
};

struct Stopping {
    std::uint64_t since = 0;
    std::uint64_t at = 0;
    bool operator==(const Stopping&) const = default;
};

struct Frame {
    std::uint16_t frame = 0;
    bool operator==(const Frame&) const = default;
};

}  // namespace patch_state

// The state of one animated part of a building.
struct PatchState : std::variant<patch_state::Hidden, patch_state::Resting, patch_state::Running,
                                 patch_state::Stopping, patch_state::Frame> {
    using variant::variant;
};

// A distribution weight of a good for one consuming building kind.
struct Share {
    std::uint8_t good = 0;
    std::uint8_t kind = 0;
    std::uint8_t weight = 0;
    std::uint32_t sent = 0;
    bool operator==(const Share&) const = default;
};

// One player slot.
struct Player {
    std::uint8_t race = 0;
    std::uint8_t team = 0;
    bool lost = false;
    bool closed = false;
    grid::Pos start{};
    std::vector<std::uint32_t> produced{};
    std::vector<std::uint8_t> transport_rank{};
    std::vector<Share> shares{};
    std::vector<std::pair<std::uint8_t, std::uint32_t>> targets{};
    std::uint32_t start_beds = 0;
    std::vector<std::uint32_t> strikers{};
    std::uint32_t kills = 0;
    std::uint32_t losses = 0;
    std::uint32_t destroyed = 0;
    std::uint32_t conquered = 0;
    std::uint32_t forts_lost = 0;
    Orders orders{};
    std::uint16_t partners = 0;
    std::uint32_t mana = 0;
    std::uint32_t mana_total = 0;
    std::uint32_t farms_destroyed = 0;
    std::array<std::uint16_t, 8> spell_costs{};
    std::array<std::uint32_t, 8> spell_casts{};
    std::vector<Group> groups = std::vector<Group>(GROUPS);
    std::optional<std::uint8_t> ai{};

    // The wanted count of the first target entry of the kind.
    std::optional<std::uint32_t> target_of(std::uint8_t kind) const;
    // Mana and its total only grow up to the top of their 32 bits: a wrap would turn a rich account into
    // almost nothing.
    void add_mana(std::uint32_t amount) {
        constexpr std::uint32_t TOP = 0xFFFFFFFFu;
        mana = amount > TOP - mana ? TOP : mana + amount;
        mana_total = amount > TOP - mana_total ? TOP : mana_total + amount;
    }

    QX_SPECIAL_MEMBERS(Player)

    bool operator==(const Player&) const = default;
};

// One person on the map. `path` holds the cells still to walk, next first.
struct alignas(64) Vesker {
    // The fields sit by how often the tick reads them, one cache line per group, for the table is walked
    // many times a tick and most veskers are only glanced at. First: what the passes over every vesker read
    // (filing in the crowd and unit grids, fights, training, healing, groups, a search's look at who stands
    // in the way).
    Task task{};
    grid::Pos pos{};
    std::uint32_t id = 0;
    std::uint16_t group = 0;
    std::optional<std::uint8_t> carrying{};
    std::uint8_t kind = 0;
    std::uint8_t player = 0;
    bool visible = true;
    std::uint8_t heals_used = 0;
    // Straddles the line: its buffer, head and length lie in the first, its capacity in the second.
    PathCells path{};
    // Second: what a full visit of the walking row, a worker's step and the end of a nap read and write.
    std::uint32_t steps = 0;
    std::optional<std::uint16_t> anim{};
    std::uint16_t progress = 0;
    std::uint16_t step_len = 0;
    std::uint16_t wait = 0;
    std::uint16_t stuck = 0;
    std::uint16_t idle = 0;
    std::uint16_t anim_ticks = 0;
    std::optional<JobRun> job{};
    grid::Dir dir{};
    bool evading = false;
    // Every visit asks whether the vesker is frozen (the second entry): the array starts where that entry
    // still ends the second line.
    std::array<std::uint64_t, 5> effects{};
    // The rest: read by rare steps, or by the passes only for a few veskers.
    std::uint64_t next_check = 0;
    std::uint64_t heal_at = 0;
    std::uint64_t group_next = 0;
    std::optional<Route> route{};
    std::optional<grid::Pos> home{};
    std::optional<grid::Pos> order_at{};
    std::optional<grid::Pos> group_last{};
    std::uint16_t idle_limit = 0;
    std::uint16_t spent = 0;
    std::uint8_t hurt = 0;
    bool camouflaged = false;
    bool anim_hold = false;
    std::uint8_t last_sign = 0;
    bool walk_only = false;

    QX_SPECIAL_MEMBERS(Vesker)

    bool operator==(const Vesker&) const = default;
};

// Construction state of an unfinished building.
struct Site {
    std::array<std::uint8_t, 3> needed{};
    std::array<std::uint8_t, 3> delivered{};
    std::array<std::uint8_t, 3> incoming{};
    std::array<std::uint8_t, 3> used{};
    std::uint32_t work = 0;
    std::uint32_t shown = 0;
    std::uint8_t builders = 0;
    std::uint8_t diggers = 0;
    std::uint8_t state = 0;
    std::uint32_t dig_left = 0;
    std::uint8_t max_diggers = 0;
    std::vector<std::uint8_t> plan{};
    std::uint64_t next_update = 0;

    // Per material, the pieces lying at the site ready to be built in.
    std::array<std::uint8_t, 3> left() const {
        std::array<std::uint8_t, 3> out{};
        for (std::size_t i = 0; i < 3; ++i)
            out[i] = delivered[i] > used[i] ? static_cast<std::uint8_t>(delivered[i] - used[i]) : 0;
        return out;
    }
    // For display only: no rule reads it, and it is not part of the state.
    float progress() const {
        const unsigned total = 200u * (unsigned{needed[0]} + needed[1] + needed[2]);
        return total == 0 ? 1.0f : static_cast<float>(shown) / static_cast<float>(total);
    }
    bool operator==(const Site&) const = default;
};

// A goods pile of a building.
struct Pile {
    grid::Pos cell{};
    std::uint8_t good = 0;
    bool input = false;
    bool storage = false;
    std::uint8_t amount = 0;
    std::uint8_t reserved = 0;
    std::uint8_t incoming = 0;
    bool trade = false;
    std::uint8_t state = 0;
    std::uint8_t want = 0;
    std::uint8_t aside = 0;
    bool operator==(const Pile&) const = default;
};

// A building or construction site.
struct Building {
    std::uint32_t id = 0;
    std::uint8_t kind = 0;
    std::uint8_t player = 0;
    std::uint8_t race = 0;
    grid::Pos pos{};
    bool done = false;
    std::optional<Site> site{};
    std::vector<Pile> piles{};
    std::optional<std::uint32_t> worker{};
    bool staffed = false;
    std::uint64_t retry_at = 0;
    bool priority = false;
    std::vector<std::uint32_t> soldiers{};
    std::vector<std::uint32_t> places{};
    std::uint8_t soldiers_incoming = 0;
    std::uint8_t residents = 0;
    std::uint64_t next_resident = 0;
    bool stopped = false;
    bool blessed = false;
    std::uint8_t priests = 0;
    std::uint64_t next_priest = 0;
    std::uint64_t door_safe_until = 0;
    std::uint16_t slaves = 0;
    std::uint64_t refused = 0;
    std::optional<grid::Pos> work_center{};
    std::vector<PatchState> patches{};
    std::uint8_t hp = 0;
    std::array<std::uint8_t, 2> garrison_target{};
    bool garrison_set = false;
    std::uint8_t mine_runs = 0;
    std::array<std::uint8_t, 15> mine_log{};
    std::uint8_t mine_idle = 0;
    std::array<std::array<std::uint16_t, 2>, 2> search_cursor{};
    bool search_empty = false;
    Fort fort{};
    std::uint8_t animals = 0;
    std::optional<DarkHouse> dark{};
    std::optional<Trade> trade{};
    std::array<std::uint8_t, 6> orders{};
    std::uint8_t order_cursor = 0;
    std::uint32_t vehicle = 0;
    std::optional<std::uint8_t> product{};
    std::uint8_t product_cursor = 0;
    std::uint8_t recruit_cursor = 0;
    // Every field, the dark-tribe and trade states included (the renderer keeps copies).
    Building clone() const;

    QX_SPECIAL_MEMBERS(Building)

    bool operator==(const Building&) const = default;
};

// Goods lying on the ground.
struct Stack {
    std::uint32_t id = 0;
    std::uint8_t good = 0;
    std::uint8_t amount = 0;
    grid::Pos pos{};
    std::uint8_t reserved = 0;
    std::uint8_t owner = 0;
    bool operator==(const Stack&) const = default;
};

// A running visual effect.
struct Effect {
    std::uint16_t kind = 0;
    grid::Pos pos{};
    std::pair<std::int16_t, std::int16_t> offset{};
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint16_t frame_ticks = 0;
    std::uint16_t sound = 0;
    bool once = false;
    std::optional<std::pair<grid::Pos, std::pair<std::int16_t, std::int16_t>>> to{};
    bool operator==(const Effect&) const = default;
};

// The figure shown where a dead vesker was removed.
struct Angel {
    grid::Pos pos{};
    std::uint8_t player = 0;
    std::uint16_t anim = 0;
    std::uint64_t start = 0;
    bool operator==(const Angel&) const = default;
};

// A message for a player's log; `text` is a number in the game's text table.
struct Message {
    std::uint8_t player = 0;
    std::uint16_t text = 0;
    grid::Pos pos{};
    std::uint64_t tick = 0;
    bool operator==(const Message&) const = default;
};

}  // namespace qx::sim
