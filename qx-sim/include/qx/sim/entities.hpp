/*
 * Holds the simulation's plain data for players, people, buildings, goods and passing effects, and
 * gives the records equality and a saved shape. A Building owns its piles and, while unfinished, a
 * Site; a Vesker owns one Task, whose current alternative names buildings, stacks and cells by id
 * or position. Source and Dest are shared by the tasks that move goods. The records do not keep
 * counters, ids and flags in step with one another, so code that changes one has to update what
 * belongs with it. Equality covers the declared members by itself, but describe() covers just the
 * fields listed in it, so a new field has to be added in both places.
 */
#pragma once

// The entity records of the world. Entities refer to each other by id (u32) or player slot (u8), never by
// pointer; every record declares its fields once, in their saved order.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/sim/domain.hpp"
#include "qx/sim/grid.hpp"

namespace qx::sim {

// The running work program of a vesker.
struct JobRun {
    // The position in the work program is kept as two small numbers, not as a reference into the
    // program, so the record can be copied, compared and saved by itself. Both are u8 and cannot
    // count past 255.
    std::uint8_t program = 0;
    std::uint8_t step = 0;
    std::uint16_t timer = 0;
    grid::Pos anchor{};
    // Empty means that no target is set. A plain Pos could not say that, because its default value
    // cannot be told from a position that happens to be equal.
    std::optional<grid::Pos> target{};
    bool on_ways = false;
    bool reverse = false;
    // The default comparison goes through the members in declared order and stops at the first
    // difference. A member type without its own == would leave this operator deleted, and the
    // error would appear where two records are compared.
    bool operator==(const JobRun&) const = default;
    // The list has to name the fields in the same order as the struct. A field left out would
    // still count in ==, so a record could differ from its own saved and reloaded copy.
    static constexpr auto describe() {
        return codec::record("JobRun", codec::field("program", &JobRun::program),
                             codec::field("step", &JobRun::step), codec::field("timer", &JobRun::timer),
                             codec::field("anchor", &JobRun::anchor), codec::field("target", &JobRun::target),
                             codec::field("on_ways", &JobRun::on_ways),
                             codec::field("reverse", &JobRun::reverse));
    }
};

namespace source {

// Names a stack by its id; it is not the sim::Stack record declared further down, which holds the
// goods themselves. Inside this namespace the plain names Stack and Pile mean these small
// references.
struct Stack {
    std::uint32_t stack = 0;
    bool operator==(const Stack&) const = default;
    static constexpr auto describe() { return codec::newtype("Stack", &Stack::stack); }
};

// A building id followed by the number of a pile in that building. The saved form is a tuple
// without field names, so the order alone tells the two numbers apart. The u8 can address piles 0
// to 255.
struct Pile {
    std::uint32_t building = 0;
    std::uint8_t pile = 0;
    bool operator==(const Pile&) const = default;
    static constexpr auto describe() { return codec::tuple("Pile", &Pile::building, &Pile::pile); }
};

}  // namespace source

// Where a carrier takes a good: a stack, or a pile of a building.
struct Source : std::variant<source::Stack, source::Pile> {
    using variant::variant;
    // The alternatives are taken from the variant, and each brings its own describe(), so a new
    // one needs that too. The inherited constructors let a source::Stack or source::Pile convert
    // to a Source directly. A default Source is the first alternative, Stack 0, and not an empty
    // value; where "no source" must be possible, wrap it in an optional as Steal does.
    static constexpr auto describe() { return codec::enumeration("Source"); }
};

namespace dest {

// The slot selects one material in the three-entry arrays of the building's sim::Site, so 0 to 2
// are in range. Nothing in this type checks it.
struct Site {
    std::uint32_t building = 0;
    std::uint8_t slot = 0;
    bool operator==(const Site&) const = default;
    static constexpr auto describe() { return codec::tuple("Site", &Site::building, &Site::slot); }
};

// Has the same members as source::Pile but is a separate type on purpose of use: a place to take
// from cannot be passed by mistake where a place to bring to is expected.
struct Pile {
    std::uint32_t building = 0;
    std::uint8_t pile = 0;
    bool operator==(const Pile&) const = default;
    static constexpr auto describe() { return codec::tuple("Pile", &Pile::building, &Pile::pile); }
};

}  // namespace dest

// Where a good goes: a material slot of a construction site, or a pile of a building.
struct Dest : std::variant<dest::Site, dest::Pile> {
    using variant::variant;
    // A default Dest is the first alternative, slot 0 of building 0, so it looks like a real
    // destination. Two values are equal when they hold the same alternative with equal members;
    // Site{3, 1} and Pile{3, 1} differ.
    static constexpr auto describe() { return codec::enumeration("Dest"); }
};

namespace task {

// The first alternative of Task, and therefore what a default Task holds. Moving another
// alternative to the front of that list would change the task of a newly made vesker.
struct Idle {
    bool operator==(const Idle&) const = default;
    static constexpr auto describe() { return codec::unit("Idle"); }
};

// Both ends of the trip are fixed while the good is still to be picked up. If the task is dropped
// at this stage, src and dst are what tells which pile or stack promises were made for it.
struct Fetch {
    Source src{};
    Dest dst{};
    std::uint8_t good = 0;
    bool operator==(const Fetch&) const = default;
    static constexpr auto describe() {
        return codec::record("Fetch", codec::field("src", &Fetch::src), codec::field("dst", &Fetch::dst),
                             codec::field("good", &Fetch::good));
    }
};

// Keeps the dst and good of a Fetch but has no src. Assigning a Deliver over a Fetch destroys the
// old alternative, so anything still to be done at the source has to be done, or src copied,
// before that.
struct Deliver {
    Dest dst{};
    std::uint8_t good = 0;
    bool operator==(const Deliver&) const = default;
    static constexpr auto describe() {
        return codec::record("Deliver", codec::field("dst", &Deliver::dst),
                             codec::field("good", &Deliver::good));
    }
};

// Has a Source but no Dest, unlike Fetch. The target kind is remembered here, so the vesker's own
// kind field can stay unchanged while this task lasts.
struct GetTool {
    Source src{};
    std::uint8_t new_kind = 0;
    bool operator==(const GetTool&) const = default;
    static constexpr auto describe() {
        return codec::record("GetTool", codec::field("src", &GetTool::src),
                             codec::field("new_kind", &GetTool::new_kind));
    }
};

// Has the same content as Build, yet the two are different tasks: a Task holding GoBuild{7} is
// unequal to one holding Build{7}, and is<task::Build>() is false for the first.
struct GoBuild {
    std::uint32_t site = 0;
    bool operator==(const GoBuild&) const = default;
    static constexpr auto describe() {
        return codec::record("GoBuild", codec::field("site", &GoBuild::site));
    }
};

struct Build {
    std::uint32_t site = 0;
    bool operator==(const Build&) const = default;
    static constexpr auto describe() { return codec::record("Build", codec::field("site", &Build::site)); }
};

struct GoWork {
    std::uint32_t building = 0;
    bool operator==(const GoWork&) const = default;
    static constexpr auto describe() {
        return codec::record("GoWork", codec::field("building", &GoWork::building));
    }
};

// Names just the building. Which step of the program is being carried out is held apart from the
// task, in the JobRun of Vesker::job.
struct Work {
    std::uint32_t building = 0;
    bool operator==(const Work&) const = default;
    static constexpr auto describe() {
        return codec::record("Work", codec::field("building", &Work::building));
    }
};

struct GoDig {
    std::uint32_t site = 0;
    bool operator==(const GoDig&) const = default;
    static constexpr auto describe() { return codec::record("GoDig", codec::field("site", &GoDig::site)); }
};

// Unlike GoDig this also records a cell, so a switch from GoDig to Dig has to supply one;
// otherwise cell stays at the default position.
struct Dig {
    std::uint32_t site = 0;
    grid::Pos cell{};
    bool operator==(const Dig&) const = default;
    static constexpr auto describe() {
        return codec::record("Dig", codec::field("site", &Dig::site), codec::field("cell", &Dig::cell));
    }
};

struct Enlist {
    std::uint32_t building = 0;
    std::uint8_t kind = 0;
    bool operator==(const Enlist&) const = default;
    static constexpr auto describe() {
        return codec::record("Enlist", codec::field("building", &Enlist::building),
                             codec::field("kind", &Enlist::kind));
    }
};

struct GoGarrison {
    std::uint32_t building = 0;
    bool operator==(const GoGarrison&) const = default;
    static constexpr auto describe() {
        return codec::record("GoGarrison", codec::field("building", &GoGarrison::building));
    }
};

struct Garrison {
    std::uint32_t building = 0;
    bool operator==(const Garrison&) const = default;
    static constexpr auto describe() {
        return codec::record("Garrison", codec::field("building", &Garrison::building));
    }
};

// Refers to its post by building id, where Fight stores a position. The remaining members, target,
// timer and striking, have the same types and order in both.
struct Guard {
    std::uint32_t building = 0;
    std::uint32_t target = 0;
    std::uint16_t timer = 0;
    bool striking = false;
    bool operator==(const Guard&) const = default;
    static constexpr auto describe() {
        return codec::record("Guard", codec::field("building", &Guard::building),
                             codec::field("target", &Guard::target), codec::field("timer", &Guard::timer),
                             codec::field("striking", &Guard::striking));
    }
};

struct Go {
    grid::Pos to{};
    bool force = false;
    bool operator==(const Go&) const = default;
    static constexpr auto describe() {
        return codec::record("Go", codec::field("to", &Go::to), codec::field("force", &Go::force));
    }
};

// The wide members are u16 and the step is u8, so a counter kept here wraps to 0 after 65535 or
// 255. Seed has the same layout with phase in the place of step.
struct Explore {
    grid::Pos center{};
    grid::Pos cell{};
    std::uint8_t step = 0;
    std::uint16_t timer = 0;
    std::uint16_t fails = 0;
    std::uint16_t batch = 0;
    bool operator==(const Explore&) const = default;
    static constexpr auto describe() {
        return codec::record("Explore", codec::field("center", &Explore::center),
                             codec::field("cell", &Explore::cell), codec::field("step", &Explore::step),
                             codec::field("timer", &Explore::timer), codec::field("fails", &Explore::fails),
                             codec::field("batch", &Explore::batch));
    }
};

struct Steal {
    std::uint8_t job = 0;
    std::uint8_t phase = 0;
    std::uint16_t timer = 0;
    // Optional, unlike the src of Fetch, GetTool and Supply, so this task can exist without a
    // source. Test it before reading: a Source{} put here would be a present value naming stack 0.
    std::optional<Source> src{};
    bool operator==(const Steal&) const = default;
    static constexpr auto describe() {
        return codec::record("Steal", codec::field("job", &Steal::job), codec::field("phase", &Steal::phase),
                             codec::field("timer", &Steal::timer), codec::field("src", &Steal::src));
    }
};

struct Heal {
    grid::Pos center{};
    grid::Pos cell{};
    // Sits between cell and phase, which sets Heal apart from the layout of Seed. In positional
    // initialisation Seed{c, p, 1} sets phase to 1, while Heal{c, p, 1} sets mushroom to true and
    // leaves phase at 0.
    bool mushroom = false;
    std::uint8_t phase = 0;
    std::uint16_t timer = 0;
    std::uint16_t fails = 0;
    std::uint16_t batch = 0;
    bool operator==(const Heal&) const = default;
    static constexpr auto describe() {
        return codec::record("Heal", codec::field("center", &Heal::center), codec::field("cell", &Heal::cell),
                             codec::field("mushroom", &Heal::mushroom), codec::field("phase", &Heal::phase),
                             codec::field("timer", &Heal::timer), codec::field("fails", &Heal::fails),
                             codec::field("batch", &Heal::batch));
    }
};

struct Seed {
    grid::Pos center{};
    grid::Pos cell{};
    std::uint8_t phase = 0;
    std::uint16_t timer = 0;
    std::uint16_t fails = 0;
    std::uint16_t batch = 0;
    bool operator==(const Seed&) const = default;
    static constexpr auto describe() {
        return codec::record("Seed", codec::field("center", &Seed::center), codec::field("cell", &Seed::cell),
                             codec::field("phase", &Seed::phase), codec::field("timer", &Seed::timer),
                             codec::field("fails", &Seed::fails), codec::field("batch", &Seed::batch));
    }
};

// Here guard is a grid position to be stored by value, and not an id, so it stays as it is
// whatever happens to any building.
struct Fight {
    grid::Pos guard{};
    std::uint32_t target = 0;
    std::uint16_t timer = 0;
    bool striking = false;
    bool operator==(const Fight&) const = default;
    static constexpr auto describe() {
        return codec::record("Fight", codec::field("guard", &Fight::guard),
                             codec::field("target", &Fight::target), codec::field("timer", &Fight::timer),
                             codec::field("striking", &Fight::striking));
    }
};

struct Strike {
    bool ending = false;
    bool operator==(const Strike&) const = default;
    static constexpr auto describe() {
        return codec::record("Strike", codec::field("ending", &Strike::ending));
    }
};

struct Haul {
    std::uint8_t state = 0;
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    // Two pairs of small numbers, both {0, 0} at the start. The array has a fixed length, so an
    // unused pair is still compared and still described.
    std::array<std::pair<std::uint8_t, std::uint8_t>, 2> baskets{};
    std::uint8_t phase = 0;
    bool operator==(const Haul&) const = default;
    static constexpr auto describe() {
        return codec::record("Haul", codec::field("state", &Haul::state),
                             codec::field("source", &Haul::source), codec::field("target", &Haul::target),
                             codec::field("baskets", &Haul::baskets), codec::field("phase", &Haul::phase));
    }
};

struct Board {
    std::uint32_t ferry = 0;
    bool operator==(const Board&) const = default;
    static constexpr auto describe() { return codec::record("Board", codec::field("ferry", &Board::ferry)); }
};

// Same member as Board but another alternative, so code that looks for a ferry's people in both
// stages has to test for both types.
struct Aboard {
    std::uint32_t ferry = 0;
    bool operator==(const Aboard&) const = default;
    static constexpr auto describe() {
        return codec::record("Aboard", codec::field("ferry", &Aboard::ferry));
    }
};

// The place and the spell are copied into the task, so they remain available through the whole
// timer without looking at the order that caused it.
struct Cast {
    std::uint8_t spell = 0;
    grid::Pos at{};
    std::uint16_t timer = 0;
    bool operator==(const Cast&) const = default;
    static constexpr auto describe() {
        return codec::record("Cast", codec::field("spell", &Cast::spell), codec::field("at", &Cast::at),
                             codec::field("timer", &Cast::timer));
    }
};

struct Serve {
    std::uint32_t building = 0;
    bool operator==(const Serve&) const = default;
    static constexpr auto describe() {
        return codec::record("Serve", codec::field("building", &Serve::building));
    }
};

// One alternative covers the trip before and after loading, with loaded telling the two apart,
// where ordinary carrying changes from Fetch to Deliver. The src therefore stays readable after
// loading, and code that undoes this task must look at loaded first.
struct Supply {
    std::uint32_t vehicle = 0;
    Source src{};
    std::uint8_t good = 0;
    std::uint8_t units = 0;
    bool loaded = false;
    bool operator==(const Supply&) const = default;
    static constexpr auto describe() {
        return codec::record("Supply", codec::field("vehicle", &Supply::vehicle),
                             codec::field("src", &Supply::src), codec::field("good", &Supply::good),
                             codec::field("units", &Supply::units), codec::field("loaded", &Supply::loaded));
    }
};

}  // namespace task

// What a vesker is doing.
struct Task : std::variant<task::Idle, task::Fetch, task::Deliver, task::GetTool, task::GoBuild, task::Build,
                           task::GoWork, task::Work, task::GoDig, task::Dig, task::Enlist, task::GoGarrison,
                           task::Garrison, task::Guard, task::Go, task::Explore, task::Steal, task::Heal,
                           task::Seed, task::Fight, task::Strike, task::Haul, task::Board, task::Aboard,
                           task::Cast, task::Serve, task::Supply> {
    using variant::variant;
    // The name alone is given here; the alternatives follow from the variant's type list. When
    // adding a task, give it == and describe() and extend the list. Assigning a Task destroys the
    // old alternative, so a reference obtained from it with std::get must not be used afterwards.
    static constexpr auto describe() { return codec::enumeration("Task"); }

    // Tests the current alternative without reading its members. T has to occur exactly once in
    // the variant's list, so asking for a type that is no task, such as sim::Site, fails to
    // compile instead of returning false.
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(*this);
    }
};

namespace patch_state {

struct Hidden {
    bool operator==(const Hidden&) const = default;
    static constexpr auto describe() { return codec::unit("Hidden"); }
};

struct Resting {
    bool operator==(const Resting&) const = default;
    static constexpr auto describe() { return codec::unit("Resting"); }
};

// Remembers when the run began, so the part's place in its animation can be worked out from the
// time passed and need not be stored and advanced at each update.
struct Running {
    std::uint64_t since = 0;
    bool operator==(const Running&) const = default;
    static constexpr auto describe() {
        return codec::record("Running", codec::field("since", &Running::since));
    }
};

// Carries since along from Running and adds at. On the change from one to the other since has to
// be copied, because assigning the new alternative discards the old one.
struct Stopping {
    std::uint64_t since = 0;
    std::uint64_t at = 0;
    bool operator==(const Stopping&) const = default;
    static constexpr auto describe() {
        return codec::record("Stopping", codec::field("since", &Stopping::since),
                             codec::field("at", &Stopping::at));
    }
};

// Holds a frame number and no time, so unlike Running and Stopping it gives no point from which to
// advance.
struct Frame {
    std::uint16_t frame = 0;
    bool operator==(const Frame&) const = default;
    static constexpr auto describe() { return codec::newtype("Frame", &Frame::frame); }
};

}  // namespace patch_state

// The state of one animated part of a building.
struct PatchState : std::variant<patch_state::Hidden, patch_state::Resting, patch_state::Running,
                                 patch_state::Stopping, patch_state::Frame> {
    using variant::variant;
    // A default PatchState is Hidden, so enlarging a building's patches vector adds parts that are
    // hidden until something sets them.
    static constexpr auto describe() { return codec::enumeration("PatchState"); }
};

// A distribution weight of a good for one consuming building kind.
struct Share {
    std::uint8_t good = 0;
    std::uint8_t kind = 0;
    std::uint8_t weight = 0;
    // A u32 beside the u8 weight, so the running count can go far past 255. It belongs to this one
    // pair of good and kind; replacing the entry to alter the weight would also reset it unless it
    // is copied.
    std::uint32_t sent = 0;
    bool operator==(const Share&) const = default;
    static constexpr auto describe() {
        return codec::record("Share", codec::field("good", &Share::good), codec::field("kind", &Share::kind),
                             codec::field("weight", &Share::weight), codec::field("sent", &Share::sent));
    }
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
    // Pairs of kind and wanted count. The vector does not prevent two entries for one kind, and
    // target_of() answers from the first, so a change should edit the present entry and not append
    // another.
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
    // Eight entries, as in spell_casts. Indexing a std::array with [] is not range checked, so a
    // spell number from outside has to be tested against 8 first.
    std::array<std::uint16_t, 8> spell_costs{};
    std::array<std::uint32_t, 8> spell_casts{};
    // Starts with GROUPS default groups, while the other vectors start empty, so a new player's
    // groups can be indexed from 0 to GROUPS - 1 at once.
    std::vector<Group> groups = std::vector<Group>(GROUPS);
    // Empty is different from 0 here, so test has_value() and not the number.
    std::optional<std::uint8_t> ai{};

    // The wanted count of the first target entry of the kind.
    std::optional<std::uint32_t> target_of(std::uint8_t kind) const;

    // Vectors are compared element by element in order. Two players with the same shares or
    // strikers in a different order are unequal, so code that fills these lists has to do it in a
    // repeatable order if worlds are to match.
    bool operator==(const Player&) const = default;
    static constexpr auto describe() {
        return codec::record(
            "Player", codec::field("race", &Player::race), codec::field("team", &Player::team),
            codec::field("lost", &Player::lost), codec::field("closed", &Player::closed),
            codec::field("start", &Player::start), codec::field("produced", &Player::produced),
            codec::field("transport_rank", &Player::transport_rank), codec::field("shares", &Player::shares),
            codec::field("targets", &Player::targets), codec::field("start_beds", &Player::start_beds),
            codec::field("strikers", &Player::strikers), codec::field("kills", &Player::kills),
            codec::field("losses", &Player::losses), codec::field("destroyed", &Player::destroyed),
            codec::field("conquered", &Player::conquered), codec::field("forts_lost", &Player::forts_lost),
            codec::field("orders", &Player::orders), codec::field("partners", &Player::partners),
            codec::field("mana", &Player::mana), codec::field("mana_total", &Player::mana_total),
            codec::field("farms_destroyed", &Player::farms_destroyed),
            codec::field("spell_costs", &Player::spell_costs),
            codec::field("spell_casts", &Player::spell_casts), codec::field("groups", &Player::groups),
            codec::field("ai", &Player::ai));
    }
};

// One person on the map. `path` holds the cells still to walk, next first.
struct Vesker {
    std::uint32_t id = 0;
    std::uint8_t kind = 0;
    std::uint8_t player = 0;
    grid::Pos pos{};
    grid::Dir dir{};
    // A deque, because walking removes cells at the front, which takes constant time here but
    // would shift the remaining cells of a vector.
    std::deque<grid::Pos> path{};
    std::uint16_t progress = 0;
    std::uint16_t step_len = 0;
    std::uint32_t steps = 0;
    std::uint16_t wait = 0;
    std::uint16_t stuck = 0;
    std::uint16_t idle = 0;
    std::uint16_t idle_limit = 0;
    bool evading = false;
    // Independent of path, carrying and job: assigning a new task leaves those three as they were,
    // so whoever interrupts a vesker has to clear or reuse them as well.
    Task task{};
    // Good numbers are plain u8 values that may include 0, so an empty optional, not a zero,
    // stands for empty hands.
    std::optional<std::uint8_t> carrying{};
    // The one flag in this record that starts as true. Filling a Vesker with zero bytes would
    // therefore not give the same state as a default Vesker{}.
    bool visible = true;
    std::optional<std::uint16_t> anim{};
    std::uint16_t anim_ticks = 0;
    bool anim_hold = false;
    // Filled while a work program runs. It lives beside the task and not inside task::Work, so
    // that alternative stays a bare building id.
    std::optional<JobRun> job{};
    std::uint8_t hurt = 0;
    std::array<std::uint64_t, 5> effects{};
    std::uint8_t heals_used = 0;
    std::uint64_t heal_at = 0;
    bool camouflaged = false;
    std::uint64_t next_check = 0;
    std::optional<grid::Pos> home{};
    std::uint8_t last_sign = 0;
    std::uint16_t spent = 0;
    std::optional<grid::Pos> order_at{};
    std::uint16_t group = 0;
    std::uint64_t group_next = 0;
    std::optional<grid::Pos> group_last{};
    std::optional<Route> route{};
    bool walk_only = false;
    bool operator==(const Vesker&) const = default;
    static constexpr auto describe() {
        return codec::record(
            "Vesker", codec::field("id", &Vesker::id), codec::field("kind", &Vesker::kind),
            codec::field("player", &Vesker::player), codec::field("pos", &Vesker::pos),
            codec::field("dir", &Vesker::dir), codec::field("path", &Vesker::path),
            codec::field("progress", &Vesker::progress), codec::field("step_len", &Vesker::step_len),
            codec::field("steps", &Vesker::steps), codec::field("wait", &Vesker::wait),
            codec::field("stuck", &Vesker::stuck), codec::field("idle", &Vesker::idle),
            codec::field("idle_limit", &Vesker::idle_limit), codec::field("evading", &Vesker::evading),
            codec::field("task", &Vesker::task), codec::field("carrying", &Vesker::carrying),
            codec::field("visible", &Vesker::visible), codec::field("anim", &Vesker::anim),
            codec::field("anim_ticks", &Vesker::anim_ticks), codec::field("anim_hold", &Vesker::anim_hold),
            codec::field("job", &Vesker::job), codec::field("hurt", &Vesker::hurt),
            codec::field("effects", &Vesker::effects), codec::field("heals_used", &Vesker::heals_used),
            codec::field("heal_at", &Vesker::heal_at), codec::field("camouflaged", &Vesker::camouflaged),
            codec::field("next_check", &Vesker::next_check), codec::field("home", &Vesker::home),
            codec::field("last_sign", &Vesker::last_sign), codec::field("spent", &Vesker::spent),
            codec::field("order_at", &Vesker::order_at), codec::field("group", &Vesker::group),
            codec::field("group_next", &Vesker::group_next), codec::field("group_last", &Vesker::group_last),
            codec::field("route", &Vesker::route), codec::field("walk_only", &Vesker::walk_only));
    }
};

// Construction state of an unfinished building.
struct Site {
    // The four arrays run in parallel: one index means the same material in all of them, and it is
    // the number that dest::Site::slot refers to.
    std::array<std::uint8_t, 3> needed{};
    std::array<std::uint8_t, 3> delivered{};
    std::array<std::uint8_t, 3> incoming{};
    std::array<std::uint8_t, 3> used{};
    std::uint32_t work = 0;
    // This is the value progress() shows, not work, so advancing work alone leaves the displayed
    // progress where it was.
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
        // Starts as all zeros and is returned by value, so changing the result does not change the
        // site.
        std::array<std::uint8_t, 3> out{};
        // The test keeps the result from wrapping: delivered 2 and used 3 would give -1, which
        // becomes 255 as a u8. With delivered {5, 3, 0} and used {2, 3, 1} the result is {3, 0,
        // 0}.
        for (std::size_t i = 0; i < 3; ++i)
            out[i] = delivered[i] > used[i] ? static_cast<std::uint8_t>(delivered[i] - used[i]) : 0;
        return out;
    }
    // For display only: no rule reads it, and it is not part of the state.
    float progress() const {
        // Each needed piece counts 200, so needed {4, 2, 1} gives 1400. The sum is made in
        // unsigned, not u8; even three times 255 gives 153000, far inside its range.
        const unsigned total = 200u * (unsigned{needed[0]} + needed[1] + needed[2]);
        // A site that needs nothing reports 1.0, which also avoids dividing by zero. With total
        // 1400 and shown 350 the result is 0.25. There is no upper clamp, so shown above total
        // gives more than 1.
        return total == 0 ? 1.0f : static_cast<float>(shown) / static_cast<float>(total);
    }
    bool operator==(const Site&) const = default;
    static constexpr auto describe() {
        return codec::record(
            "Site", codec::field("needed", &Site::needed), codec::field("delivered", &Site::delivered),
            codec::field("incoming", &Site::incoming), codec::field("used", &Site::used),
            codec::field("work", &Site::work), codec::field("shown", &Site::shown),
            codec::field("builders", &Site::builders), codec::field("diggers", &Site::diggers),
            codec::field("state", &Site::state), codec::field("dig_left", &Site::dig_left),
            codec::field("max_diggers", &Site::max_diggers), codec::field("plan", &Site::plan),
            codec::field("next_update", &Site::next_update));
    }
};

// A goods pile of a building.
struct Pile {
    grid::Pos cell{};
    std::uint8_t good = 0;
    bool input = false;
    bool storage = false;
    std::uint8_t amount = 0;
    // Do not count promises by picking a counter field directly: which counter applies depends on
    // the kind of pile, and promised_pickups() and promised_deliveries() choose it. The second
    // returns a pointer that is null for an output pile, so test it. Release with release_one(),
    // which leaves 0 at 0 where a bare decrement would give 255.
    std::uint8_t reserved = 0;
    std::uint8_t incoming = 0;
    bool trade = false;
    std::uint8_t state = 0;
    std::uint8_t want = 0;
    std::uint8_t aside = 0;
    bool operator==(const Pile&) const = default;
    static constexpr auto describe() {
        return codec::record("Pile", codec::field("cell", &Pile::cell), codec::field("good", &Pile::good),
                             codec::field("input", &Pile::input), codec::field("storage", &Pile::storage),
                             codec::field("amount", &Pile::amount), codec::field("reserved", &Pile::reserved),
                             codec::field("incoming", &Pile::incoming), codec::field("trade", &Pile::trade),
                             codec::field("state", &Pile::state), codec::field("want", &Pile::want),
                             codec::field("aside", &Pile::aside));
    }
};

// A building or construction site.
struct Building {
    std::uint32_t id = 0;
    std::uint8_t kind = 0;
    std::uint8_t player = 0;
    // Stored for each building apart from the owner's Player::race, so giving the building to
    // another player does not alter it.
    std::uint8_t race = 0;
    grid::Pos pos{};
    bool done = false;
    // Nothing in the type ties this to done. Changing one leaves the other as it was, so test the
    // optional itself before reading the construction state.
    std::optional<Site> site{};
    // Tasks refer to a pile by building id and number, while promised_pickups() gives a reference
    // to a counter in the pile itself. Adding or removing elements can move the piles and leave
    // such a reference dangling, so fetch it again afterwards.
    std::vector<Pile> piles{};
    // An id, not ownership: it stays here when the vesker's record is removed, until code resets
    // it. The same holds for the ids in soldiers.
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
    // Fifteen entries, the same number of rolls over which work::mine_productivity() gives its
    // percentage. The length is part of the saved shape, so changing it affects both.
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

    // Takes in the whole construction state, piles and patches, so two buildings that differ in
    // one promise counter are already unequal.
    bool operator==(const Building&) const = default;
    static constexpr auto describe() {
        return codec::record(
            "Building", codec::field("id", &Building::id), codec::field("kind", &Building::kind),
            codec::field("player", &Building::player), codec::field("race", &Building::race),
            codec::field("pos", &Building::pos), codec::field("done", &Building::done),
            codec::field("site", &Building::site), codec::field("piles", &Building::piles),
            codec::field("worker", &Building::worker), codec::field("staffed", &Building::staffed),
            codec::field("retry_at", &Building::retry_at), codec::field("priority", &Building::priority),
            codec::field("soldiers", &Building::soldiers), codec::field("places", &Building::places),
            codec::field("soldiers_incoming", &Building::soldiers_incoming),
            codec::field("residents", &Building::residents),
            codec::field("next_resident", &Building::next_resident),
            codec::field("stopped", &Building::stopped), codec::field("blessed", &Building::blessed),
            codec::field("priests", &Building::priests), codec::field("next_priest", &Building::next_priest),
            codec::field("door_safe_until", &Building::door_safe_until),
            codec::field("slaves", &Building::slaves), codec::field("refused", &Building::refused),
            codec::field("work_center", &Building::work_center), codec::field("patches", &Building::patches),
            codec::field("hp", &Building::hp), codec::field("garrison_target", &Building::garrison_target),
            codec::field("garrison_set", &Building::garrison_set),
            codec::field("mine_runs", &Building::mine_runs), codec::field("mine_log", &Building::mine_log),
            codec::field("mine_idle", &Building::mine_idle),
            codec::field("search_cursor", &Building::search_cursor),
            codec::field("search_empty", &Building::search_empty), codec::field("fort", &Building::fort),
            codec::field("animals", &Building::animals), codec::field("dark", &Building::dark),
            codec::field("trade", &Building::trade), codec::field("orders", &Building::orders),
            codec::field("order_cursor", &Building::order_cursor),
            codec::field("vehicle", &Building::vehicle), codec::field("product", &Building::product),
            codec::field("product_cursor", &Building::product_cursor),
            codec::field("recruit_cursor", &Building::recruit_cursor));
    }
};

// Goods lying on the ground.
struct Stack {
    std::uint32_t id = 0;
    std::uint8_t good = 0;
    std::uint8_t amount = 0;
    grid::Pos pos{};
    // The stack's promised units; release_one() works on this counter as it does on those of a
    // pile, stopping at 0.
    std::uint8_t reserved = 0;
    std::uint8_t owner = 0;
    bool operator==(const Stack&) const = default;
    static constexpr auto describe() {
        return codec::record("Stack", codec::field("id", &Stack::id), codec::field("good", &Stack::good),
                             codec::field("amount", &Stack::amount), codec::field("pos", &Stack::pos),
                             codec::field("reserved", &Stack::reserved),
                             codec::field("owner", &Stack::owner));
    }
};

// A running visual effect.
struct Effect {
    std::uint16_t kind = 0;
    grid::Pos pos{};
    // Signed, so the effect can be shifted to either side of its cell.
    std::pair<std::int16_t, std::int16_t> offset{};
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint16_t frame_ticks = 0;
    std::uint16_t sound = 0;
    bool once = false;
    // A second point, made of a cell and an offset like pos and offset above. Empty when the
    // effect has none, so test it before reading the nested pair.
    std::optional<std::pair<grid::Pos, std::pair<std::int16_t, std::int16_t>>> to{};
    bool operator==(const Effect&) const = default;
    // The entry for to is the one marked defaulted() among the fields described here. Keep the
    // mark when editing this list, since dropping it changes how that field is handled.
    static constexpr auto describe() {
        return codec::record("Effect", codec::field("kind", &Effect::kind), codec::field("pos", &Effect::pos),
                             codec::field("offset", &Effect::offset), codec::field("start", &Effect::start),
                             codec::field("end", &Effect::end),
                             codec::field("frame_ticks", &Effect::frame_ticks),
                             codec::field("sound", &Effect::sound), codec::field("once", &Effect::once),
                             codec::field("to", &Effect::to).defaulted());
    }
};

// The figure shown where a dead vesker was removed.
struct Angel {
    // Position and player are copied in, because the vesker is already gone and no id could lead
    // back to it.
    grid::Pos pos{};
    std::uint8_t player = 0;
    std::uint16_t anim = 0;
    std::uint64_t start = 0;
    bool operator==(const Angel&) const = default;
    static constexpr auto describe() {
        return codec::record("Angel", codec::field("pos", &Angel::pos),
                             codec::field("player", &Angel::player), codec::field("anim", &Angel::anim),
                             codec::field("start", &Angel::start));
    }
};

// A message for a player's log; `text` is a number in the game's text table.
struct Message {
    std::uint8_t player = 0;
    // Since the number is kept and not the words, renumbering the text table would change what
    // messages in existing saves say.
    std::uint16_t text = 0;
    grid::Pos pos{};
    std::uint64_t tick = 0;
    bool operator==(const Message&) const = default;
    static constexpr auto describe() {
        return codec::record("Message", codec::field("player", &Message::player),
                             codec::field("text", &Message::text), codec::field("pos", &Message::pos),
                             codec::field("tick", &Message::tick));
    }
};

}  // namespace qx::sim
