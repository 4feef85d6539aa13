// Work programs: which programs a worker has, starting one, advancing it tick by tick from the arrival hub,
// and ending or calling it off. What each step does to the world is in work_steps.cpp; targets, mines,
// products and work areas in work_target.cpp.

#include <algorithm>
#include <limits>
#include <numeric>

#include "qx/sim/economy/work.hpp"
#include "qx/sim/economy/promises.hpp"
#include "qx/sim/world.hpp"
#include "economy/work_parts.hpp"

namespace qx::sim {

namespace {

// The pause after an aborted job, and of a workplace that runs no programs or is stopped.
constexpr std::uint16_t SHORT_PAUSE = 30;
// The pause when no program can start.
constexpr std::uint16_t IDLE_PAUSE = 60;
// Goods a pile holds at most.
constexpr std::uint8_t PILE_FULL = 8;
// The index that names the first program.
constexpr std::uint8_t FIRST_PROGRAM = 255;
// How far a worker walking home may stop from its door.
constexpr std::uint32_t HOME_RADIUS = 4;

bool has_step(const Program& p, StepKind kind) {
    return std::any_of(p.steps.begin(), p.steps.end(), [&](const JobStep& s) { return s.kind == kind; });
}

// Whether a program needs nothing the piles cannot give (rule 3 of starting, all but the target search).
bool piles_allow(const Building& b, const Program& p) {
    // Piles of the same good are alternatives: one input pile with something in it is enough.
    const auto input_holds = [&](std::uint8_t good) {
        return std::any_of(b.piles.begin(), b.piles.end(),
                           [&](const Pile& q) { return q.input && q.good == good && q.amount > 0; });
    };
    const auto has_room = [&] {
        return std::any_of(b.piles.begin(), b.piles.end(),
                           [](const Pile& q) { return !q.input && q.amount < PILE_FULL; });
    };
    for (const JobStep& s : p.steps) {
        if (s.kind == StepKind::GetGood && s.good && !input_holds(*s.good)) return false;
        if (s.kind != StepKind::PutGood) continue;
        // A named good is refused as soon as one output pile of that good is full; a building with
        // no output pile for it passes. An unnamed good needs any one output pile with room.
        if (s.good) {
            const bool full = std::any_of(b.piles.begin(), b.piles.end(), [&](const Pile& q) {
                return !q.input && q.good == *s.good && q.amount >= PILE_FULL;
            });
            if (full) return false;
        } else if (!has_room()) {
            return false;
        }
    }
    const bool makes =
        has_step(p, StepKind::Gather) || has_step(p, StepKind::Plant) || has_step(p, StepKind::PutGood);
    const bool has_output =
        std::any_of(b.piles.begin(), b.piles.end(), [](const Pile& q) { return !q.input; });
    // A program that neither gathers, plants nor puts down a good is still held back while all
    // output piles are full. Buildings without output piles are exempt.
    if (!makes && has_output && !has_room()) return false;
    if (!p.goods.empty()) {
        const bool fed = std::any_of(p.goods.begin(), p.goods.end(), input_holds);
        // One good out of the program's list is enough to feed it. A mine program may also start
        // unfed while mine_runs is above zero.
        if (!fed && !(work::is_mine_program(p) && b.mine_runs > 0)) return false;
    }
    return true;
}

// The smiths start nothing while their output piles are full or an input pile is empty.
bool smith_blocked(const Building& b) {
    unsigned out = 0;
    for (const Pile& q : b.piles) {
        if (q.input && q.amount == 0) return true;
        if (!q.input) out += q.amount;
    }
    // The output piles are added up: 4 and 3 make 7 and the smith goes on, while 4 and 4 make 8
    // and block it although neither pile is full by itself.
    return out > 7;
}

}  // namespace

namespace work {

std::optional<grid::Pos> door_cell(const World& w, const Building& b) {
    const BuildingRule* rule = w.rules->building(b.race, b.kind);
    const grid::Offset d = rule && rule->door ? *rule->door : grid::Offset{0, 1};
    // Worked out in 64-bit signed numbers, so a door left of column 0 becomes -1 and is rejected
    // by the grid instead of wrapping to a large coordinate.
    const std::int64_t x = std::int64_t{b.pos.x} + d.dx;
    const std::int64_t y = std::int64_t{b.pos.y} + d.dy;
    if (!w.grid.contains(x, y)) return std::nullopt;
    return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

// The building's own programs take precedence; the worker's single rule is used only when the
// building lists none. With neither, the list is empty and try_start finds nothing to run.
ProgramList program_list(const World& w, const Vesker& worker, const Building& building) {
    if (const BuildingRule* rule = w.rules->building(building.race, building.kind);
        rule && !rule->work_programs.empty())
        return ProgramList{.list = rule->work_programs};
    if (const WorkerRule* own = w.rules->worker_rule(building.race, worker.kind))
        return ProgramList{.own = own};
    return {};
}

// The job stores only an index, so the program is looked up again from the building and the
// worker's kind on each call. The returned pointer outlives the local list, which must therefore
// refer to programs held by the rules and not to copies.
const Program* running_program(const World& w, std::size_t worker, std::size_t building) {
    const Vesker& v = w.veskers.at(worker);
    if (!v.job) return nullptr;
    const std::uint8_t index = v.job->program == FIRST_PROGRAM ? 0 : v.job->program;
    return program_list(w, v, w.buildings.at(building)).at(index);
}

bool is_smith(const World& w, const Building& b) {
    return (w.rules->weapon_smith_kind && b.kind == *w.rules->weapon_smith_kind) ||
           (w.rules->tool_smith_kind && b.kind == *w.rules->tool_smith_kind);
}

std::uint16_t job_pause(const World& w, const Building* b) {
    if (!b) return SHORT_PAUSE;
    if (w.rules->mushroom_farm_kind && b->kind == *w.rules->mushroom_farm_kind) return 1;
    const BuildingRule* rule = w.rules->building(b->race, b->kind);
    if (!rule) return SHORT_PAUSE;
    // Clamped before narrowing: -5 becomes 0 and 70,000 becomes 65,535 instead of wrapping.
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(rule->job_pause, 0, 0xFFFF));
}

}  // namespace work

std::vector<Program> World::programs(std::size_t worker, std::size_t building) const {
    const work::ProgramList list = work::program_list(*this, veskers.at(worker), buildings.at(building));
    if (list.own) return {*list.own};
    return {list.list.begin(), list.list.end()};
}

// Index 255 gives the same program as index 0; an index past the list gives nothing.
std::optional<Program> World::program(std::size_t worker, std::size_t building, std::uint8_t index) const {
    const work::ProgramList list = work::program_list(*this, veskers.at(worker), buildings.at(building));
    const Program* p = list.at(index == FIRST_PROGRAM ? 0 : index);
    if (!p) return std::nullopt;
    return *p;
}

// Starts the first program, in order of preference, whose goods, pile room and target all work
// out, and begins its step 0. On false no job was set and no target claimed, and the caller
// decides how long the worker pauses or whether it walks home.
bool World::try_start(std::size_t worker, std::size_t building) {
    const Building& b = buildings.at(building);
    const bool smith = work::is_smith(*this, b);
    if (smith && smith_blocked(b)) return false;
    const work::ProgramList list = work::program_list(*this, veskers.at(worker), b);
    // Index 255 names the first program, so a list is read up to 255 entries.
    const std::size_t count = std::min<std::size_t>(list.size(), FIRST_PROGRAM);
    std::vector<std::uint8_t> order(count);
    std::iota(order.begin(), order.end(), std::uint8_t{0});
    // Productive programs come first and list order is kept within each group: if only 1 and 3 of
    // four programs are productive, the order is 1, 3, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t c) {
        return list.at(a)->productive() && !list.at(c)->productive();
    });
    for (const std::uint8_t index : order) {
        const Program& p = *list.at(index);
        if (p.search.code == Search::None) continue;
        if (!piles_allow(buildings[building], p)) continue;
        const auto target = work::find_target(*this, building, index, p);
        // The result is an optional within an optional. An empty outer one means the search failed
        // and the next program is tried; an empty inner one means the program runs without a
        // target.
        if (!target) continue;
        // The product is chosen before the target is claimed, so giving up here leaves no claimed
        // cell behind.
        if (smith && !work::choose_product(*this, building)) return false;
        if (*target) work::claim_target(*this, p, **target);
        Vesker& v = veskers[worker];
        // The job must be in place before begin_step, because set_timer ignores a worker without
        // one.
        v.job = JobRun{.program = index,
                       .step = 0,
                       .timer = 0,
                       .anchor = buildings[building].pos,
                       .target = *target,
                       .on_ways = false,
                       .reverse = false};
        begin_step(worker, building, p.steps);
        return true;
    }
    return false;
}

void World::set_timer(VeskerTable& table, std::size_t worker, std::uint32_t ticks) {
    Vesker& v = table.at(worker);
    // A timer of 0 is raised to 1, and longer ones stop at 65,535. Set to 3, it is counted down by
    // three calls of work_tick, and the fourth moves on to the next step.
    if (v.job) v.job->timer = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(ticks, 1, 0xFFFF));
}

// Puts the worker back inside its building, hidden and jobless, with the pause before the next
// program. It takes an id because the building may be gone; the goods and door parts are then
// skipped and the short pause applies.
void World::finish_job(std::size_t worker, std::uint32_t building_id) {
    // Must come before the job is reset, since the target is stored in the job.
    release_target(worker);
    const Building* b = building(building_id);
    Vesker& v = veskers.at(worker);
    if (b && v.carrying) {
        const BuildingRule* rule = rules->building(b->race, b->kind);
        if (rule && rule->vehicle_yard) {
            const auto it = std::find_if(vehicles.begin(), vehicles.end(),
                                         [&](const Vehicle& x) { return x.id == b->vehicle; });
            if (it != vehicles.end()) {
                // The vehicle's second need is the one for iron bars; any other carried good is
                // settled against the first. This has to happen while the worker still carries the
                // good.
                const bool iron = rules->iron_bar_good && *v.carrying == *rules->iron_bar_good;
                release_one(it->needs[iron ? 1 : 0]);
            }
        }
    }
    if (b)
        if (const auto door = work::door_cell(*this, *b)) v.pos = *door;
    v.path.clear();
    v.progress = 0;
    v.job.reset();
    v.visible = false;
    v.anim.reset();
    // The good disappears here; recall_worker is the path that puts it on the ground.
    v.carrying.reset();
    v.wait = work::job_pause(*this, b);
}

// A program with a CheckIn step ends indoors with a pause. Any other lets the worker go straight
// on to the next program from where it stands, and it walks home only if none can start.
void World::end_program(std::size_t worker, std::size_t building, std::span<const JobStep> steps) {
    const bool check_in =
        std::any_of(steps.begin(), steps.end(), [](const JobStep& s) { return s.kind == StepKind::CheckIn; });
    if (check_in) {
        finish_job(worker, buildings.at(building).id);
        return;
    }
    // Released before try_start, which would overwrite the job and with it the only record of the
    // claimed cell. It also lets the next search find that same cell again.
    release_target(worker);
    Vesker& v = veskers.at(worker);
    v.job.reset();
    v.anim.reset();
    v.carrying.reset();
    if (!try_start(worker, building)) walk_home(worker, building);
}

void World::abort_job(std::size_t worker, std::size_t building) {
    finish_job(worker, buildings.at(building).id);
    // Written after finish_job, which has just set the building's regular pause.
    veskers.at(worker).wait = SHORT_PAUSE;
}

// Sends the worker back on foot as if newly hired: the GoWork task leads to arrive_work, which
// takes it in again. If there is no door cell or no way to it, finish_job sets the worker inside
// directly.
void World::walk_home(std::size_t worker, std::size_t building) {
    const Building& b = buildings.at(building);
    if (const auto door = work::door_cell(*this, b);
        door && move_near(worker, door->x, door->y, HOME_RADIUS)) {
        Vesker& v = veskers.at(worker);
        v.visible = true;
        v.task = task::GoWork{b.id};
        return;
    }
    finish_job(worker, b.id);
}

void World::recall_worker(std::size_t worker, std::uint32_t building_id) {
    // The target goes first, while the job still holds it. When walk_home falls back to
    // finish_job, the second release finds no job and does nothing.
    release_target(worker);
    Vesker& v = veskers.at(worker);
    if (const auto good = v.carrying) {
        // Emptied before the drop, so the good exists only once, as a stack on the ground owned by
        // the worker's player.
        v.carrying.reset();
        drop_goods(v.pos.x, v.pos.y, *good, 1, v.player);
    }
    Vesker& w = veskers.at(worker);
    w.job.reset();
    w.anim.reset();
    stop_at_border(worker);
    if (const auto b = building_index(building_id))
        walk_home(worker, *b);
    else
        veskers.at(worker).task = task::Idle{};
}

void World::release_target(std::size_t worker) {
    const Vesker& v = veskers.at(worker);
    if (!v.job || !v.job->target) return;
    const grid::Pos t = *v.job->target;
    claimed.at(grid.index(t)) = false;
    // A hunted animal on the target cell is set roaming again; otherwise it would stay marked as
    // hunted with no hunter after it.
    if (const auto hunted = animal_at(t, ANIMAL_HUNTED)) animals[*hunted].state = animal_state::Roam{};
}

// ---- the arrival hub's worker arms ----

void World::arrive_work(std::size_t vesker, std::uint32_t building_id) {
    Vesker& v = veskers.at(vesker);
    const auto b = building_index(building_id);
    // Set even if the building is gone: the next work_tick then finds no building and turns the
    // unit idle and visible.
    v.task = task::Work{building_id};
    if (!b) {
        v.wait = SHORT_PAUSE;
        return;
    }
    Building& home = buildings[*b];
    // recruit_worker only assigns the worker and leaves staffed false; it becomes true on arrival.
    home.staffed = true;
    // A walk may end some cells short of the door, so the position is moved onto it.
    if (const auto door = work::door_cell(*this, home)) v.pos = *door;
    v.path.clear();
    v.progress = 0;
    v.visible = false;
    v.anim.reset();
    v.job.reset();
    v.wait = work::job_pause(*this, &home);
}

// One tick of a worker at its workplace. Without a job it counts down its pause and then hands
// over to the yard, ranch, farm or general program start; with a job it counts down the step's
// timer and then begins the next step.
void World::work_tick(std::size_t vesker, std::uint32_t building_id) {
    const auto b = building_index(building_id);
    Vesker& v = veskers.at(vesker);
    if (!b) {
        v.task = task::Idle{};
        v.visible = true;
        v.job.reset();
        return;
    }
    if (!v.job) {
        // A wait of 2 takes two calls to count down, and the third looks for work.
        if (v.wait > 0) {
            --v.wait;
            return;
        }
        const Building& home = buildings[*b];
        const BuildingRule* rule = rules->building(home.race, home.kind);
        if (rule) {
            // The stop flag is read only between jobs, so stopping a building does not interrupt
            // the program in progress.
            if (rule->no_programs || home.stopped) {
                v.wait = SHORT_PAUSE;
                return;
            }
            if (rule->vehicle_yard) {
                const bool ordered = std::any_of(home.orders.begin(), home.orders.end(),
                                                 [](std::uint8_t o) { return o != 0; });
                // A yard with no orders still has work while a vehicle is assigned to it.
                if (ordered || home.vehicle != 0)
                    yard_tick(vesker, *b);
                else
                    v.wait = SHORT_PAUSE;
                return;
            }
            // Class 2 goes on to the general programs below; ranch_tick deals with classes 0 and 1
            // and returns at once for higher ones.
            if (rule->building_class != 2) {
                ranch_tick(vesker, *b);
                return;
            }
        } else if (home.stopped) {
            v.wait = SHORT_PAUSE;
            return;
        }
        if (rules->mushroom_farm_kind && home.kind == *rules->mushroom_farm_kind) {
            farm_tick(vesker, *b);
            return;
        }
        if (!try_start(vesker, *b)) veskers[vesker].wait = IDLE_PAUSE;
        return;
    }
    const Program* p = work::running_program(*this, vesker, *b);
    // The stored index may no longer name a program, for instance when the worker's kind has
    // changed; the job is then closed.
    if (!p) {
        finish_job(vesker, building_id);
        return;
    }
    JobRun& job = *v.job;
    const std::size_t n = p->steps.size();
    // Also catches a program with no steps at all, whose step 0 is already past the end.
    if (job.step >= n) {
        end_program(vesker, *b, p->steps);
        return;
    }
    if (job.timer > 0) {
        --job.timer;
        return;
    }
    // A step index is a byte: steps past 255 are never reached.
    const std::size_t next = std::size_t{job.step} + 1;
    // The sum is kept in a wider type, so step 255 gives 256 and ends the program instead of
    // wrapping round to step 0.
    if (next >= n || next > 0xFF) {
        end_program(vesker, *b, p->steps);
        return;
    }
    job.step = static_cast<std::uint8_t>(next);
    begin_step(vesker, *b, p->steps);
}

// ---- errands that walking, territory and commands interrupt ----

void World::drop_baskets(std::size_t vesker) {
    // The pointer into the task stays usable through the loop because add_stack touches the stacks
    // and not the units.
    auto* haul = std::get_if<task::Haul>(&veskers.at(vesker).task);
    if (!haul) return;
    const grid::Pos at = veskers[vesker].pos;
    const std::uint8_t owner = veskers[vesker].player;
    // If no cell to stand on is found nearby, the goods go on the unit's own cell.
    const grid::Pos cell = approach(at.x, at.y).value_or(at);
    for (auto& [good, count] : haul->baskets) {
        // The test for zero matters: add_stack raises an amount of 0 to 1, so an empty basket
        // would otherwise create a good.
        if (count > 0) add_stack(good, std::min<std::uint8_t>(count, 8), cell, owner);
        good = 0;
        // Emptied baskets make a second call harmless, as it finds nothing left to drop.
        count = 0;
    }
}

}  // namespace qx::sim
