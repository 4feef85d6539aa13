// What the steps of a work program do to the world: effects and patches, walks, blows on trees, harvests,
// planting, and taking and putting goods.

#include <algorithm>
#include <array>

#include "qx/sim/economy/work.hpp"
#include "qx/sim/world.hpp"
#include "economy/work_parts.hpp"

namespace qx::sim {

namespace {

// put_good never raises a pile above this amount, and when no good is named it passes over output
// piles that have already reached it.
constexpr std::uint8_t PILE_FULL = 8;
// How long a harvested field stays cut.
constexpr std::uint16_t CUT_TICKS = 930;
// Ground types 64..79 take a race's second tree list.
constexpr std::uint8_t SECOND_LIST_FIRST = 64;
constexpr std::uint8_t SECOND_LIST_LAST = 79;
// tree_blow caps the stored chop stage here, so a sixth blow, which has five before it, still
// records stage 3.
constexpr std::uint8_t MAX_BLOWS = 3;
// Walking near a target: the first radius, and the one tried when that fails.
constexpr std::uint32_t NEAR_RADIUS = 1;
constexpr std::uint32_t WIDE_RADIUS = 3;
// A pile walk that cannot start may still step directly over this many cells.
constexpr std::uint32_t DIRECT_REACH = 3;
constexpr std::uint16_t SHORT_PAUSE = 30;

// The tree suffixes each race plants (race 3 plants none): the first list, and the second for ground
// types 64..79.
struct TreeLists {
    std::array<std::uint8_t, 4> first;
    // The number of entries of the first list in use. The zeros behind them are filler and must
    // not be read as suffix 0; second_len does the same for the second list.
    std::size_t first_len;
    std::array<std::uint8_t, 4> second;
    std::size_t second_len;
};
// Indexed by race. A suffix listed twice gets two slots in the pick: race 1 holds 5 twice, so
// race_trees returns the objects of suffix 5 twice. The empty entry of race 3 makes race_trees
// return nothing.
constexpr std::array<std::optional<TreeLists>, 5> RACE_TREES = {{
    TreeLists{{1, 2, 3, 4}, 4, {1, 2, 3, 4}, 4},
    TreeLists{{5, 5, 3, 2}, 4, {5, 5, 3, 2}, 4},
    TreeLists{{6, 7, 9, 0}, 3, {10, 11, 0, 0}, 2},
    std::nullopt,
    TreeLists{{1, 3, 6, 0}, 3, {10, 11, 0, 0}, 2},
}};

// The sum is formed in signed 64 bits and checked before it is narrowed. From x = 0 a dx of -1
// gives -1 and is refused, where 16-bit arithmetic would wrap to 65535.
std::optional<grid::Pos> cell_at(const Grid& g, grid::Pos p, std::int64_t dx, std::int64_t dy) {
    const std::int64_t x = std::int64_t{p.x} + dx;
    const std::int64_t y = std::int64_t{p.y} + dy;
    if (!g.contains(x, y)) return std::nullopt;
    return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

// Step 2 of a step: start, stop or hide the workplace's patches of the step's patch group.
void command_patches(World& w, Building& b, const JobStep& s) {
    if (s.patch == PATCH_NONE || !w.rules->has_building(b.race, b.kind)) return;
    const std::span<const PatchRule> patch_rules = w.rules->patch_rules(b.race, b.kind);
    // A building may hold more or fewer patch states than its rules list, so only the indices
    // present in both are touched.
    const std::size_t n = std::min(b.patches.size(), patch_rules.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (patch_rules[i].group != std::int32_t{s.patch_group}) continue;
        PatchState& state = b.patches[i];
        if (s.patch == PATCH_START) {
            if (!std::holds_alternative<patch_state::Running>(state)) state = patch_state::Running{w.tick};
        } else if (s.patch == PATCH_STOP) {
            // Stopping applies to a running patch alone and keeps its start tick beside the stop
            // tick. In the same way a start leaves a running patch as it is, so a repeated command
            // does not restart it.
            if (const auto* running = std::get_if<patch_state::Running>(&state))
                state = patch_state::Stopping{running->since, w.tick};
        } else {
            state = patch_state::Hidden{};
        }
    }
}

void face(Vesker& v, const JobStep& s) {
    // The six directions are 0 to 5. A step without a direction, or with a larger number, leaves
    // the worker facing as before, and the cast never sees a value outside the range.
    if (s.dir && *s.dir <= 5) v.dir = static_cast<grid::Dir>(*s.dir);
}

// The walk to the target: onto the exact work spot, or near the target.
void go_to_target(World& w, std::size_t worker, std::size_t building, std::span<const JobStep> steps) {
    const auto target = w.veskers[worker].job->target;
    if (!target) {
        w.abort_job(worker, building);
        return;
    }
    // The place to stand depends on the work that follows the walk, so the steps ahead are scanned
    // for the first one that works on the target. A planting step ends the scan first and leaves
    // the spot at its initial value. work::target_cells reads the steps in the same way during the
    // search, so both sides must change together.
    work::Spot spot{};
    for (std::size_t i = std::size_t{w.veskers[worker].job->step} + 1; i < steps.size(); ++i) {
        const StepKind k = steps[i].kind;
        if (k == StepKind::Plant) break;
        if (k == StepKind::Work || k == StepKind::WorkOnEntity || k == StepKind::Gather) {
            spot = work::work_spot(steps[i]);
            break;
        }
    }
    const auto dest = cell_at(w.grid, *target, spot.dx, spot.dy);
    if (!dest) {
        w.abort_job(worker, building);
        return;
    }
    // An exact spot has to be reached itself, since the worker's facing is chosen for that cell.
    // Otherwise the wide radius is tried only after the near one has failed.
    const bool walks = spot.exact ? w.move_onto(worker, dest->x, dest->y)
                                  : w.move_near(worker, dest->x, dest->y, NEAR_RADIUS) ||
                                        w.move_near(worker, dest->x, dest->y, WIDE_RADIUS);
    if (!walks) {
        w.abort_job(worker, building);
        return;
    }
    // Set only once the walk has begun. GoVirtual steps measure their offsets from this anchor, so
    // after this walk they count from the target, and after a pile walk from the building.
    w.veskers[worker].job->anchor = *target;
}

// A walk to a pile or home, measured from the workplace's position.
void walk_to_pile(World& w, std::size_t worker, std::size_t building, const JobStep& s) {
    const grid::Pos home = w.buildings[building].pos;
    w.veskers[worker].job->anchor = home;
    const auto dest = cell_at(w.grid, home, s.dx, s.dy);
    if (!dest) {
        // A pile cell off the map ends the job as finished, not aborted. The short pause is
        // written after finish_job so that it is the value that remains.
        w.finish_job(worker, w.buildings[building].id);
        w.veskers[worker].wait = SHORT_PAUSE;
        return;
    }
    if (w.move_onto(worker, dest->x, dest->y)) return;
    // The direct move is a fallback for the last few cells when no normal walk starts; from
    // farther away than DIRECT_REACH the job is aborted.
    if (grid::distance(w.veskers[worker].pos, *dest) <= DIRECT_REACH) {
        w.move_vesker_direct(worker, dest->x, dest->y);
        return;
    }
    w.abort_job(worker, building);
}

// Puts the program's good on an output pile (the mine case and harvesting first).
void put_good(World& w, std::size_t worker, std::size_t building, const Program& p, const JobStep& s) {
    const auto target = w.veskers[worker].job->target;
    if (work::is_mine_program(p)) {
        // A failed roll puts nothing.
        if (!target) return;
    } else if (target && std::none_of(p.steps.begin(), p.steps.end(),
                                      [](const JobStep& x) { return x.kind == StepKind::Gather; })) {
        // A program without a Gather step has not yet taken anything from its target, so the
        // harvest happens here. With a Gather step the target was already harvested there, and a
        // second call would take from it twice.
        w.harvest(worker, building, target->x, target->y);
    }
    Building& b = w.buildings[building];
    Vesker& v = w.veskers[worker];
    // The good is settled in order: the one the step names, then the carried one if an output pile
    // holds that kind, then the product of a smith. If none applies, the output pile with the
    // smallest amount below PILE_FULL decides; with amounts 3, 5 and 3 the first pile is taken.
    std::optional<std::uint8_t> good = s.good;
    if (!good && v.carrying && std::any_of(b.piles.begin(), b.piles.end(), [&](const Pile& q) {
            return !q.input && q.good == *v.carrying;
        }))
        good = v.carrying;
    if (!good && b.product && work::is_smith(w, b)) good = b.product;
    Pile* pile = nullptr;
    for (Pile& q : b.piles) {
        if (q.input) continue;
        if (good) {
            if (q.good == *good) {
                pile = &q;
                break;
            }
        } else if (q.amount < PILE_FULL && (!pile || q.amount < pile->amount)) {
            pile = &q;
        }
    }
    // The hands are emptied only after the carried good has served in the choice above, and also
    // when no pile was found.
    v.carrying.reset();
    if (!pile) return;
    const std::uint8_t made = good.value_or(pile->good);
    pile->amount = static_cast<std::uint8_t>(std::min<unsigned>(pile->amount + 1u, PILE_FULL));
    if (b.player < w.players.size()) {
        auto& produced = w.players[b.player].produced;
        // The tally is indexed by good and grows on demand: the first good 12 on a shorter list
        // extends it to 13 entries, the new ones zero.
        if (produced.size() <= made) produced.resize(std::size_t{made} + 1, 0);
        ++produced[made];
    }
    // The id is copied out before the script event, so that nothing after that call goes through
    // the building reference. The event counts players from 1, hence player 0 is sent as 1.
    const std::uint32_t id = b.id;
    const std::array<std::int32_t, 2> args{made, std::int32_t{b.player} + 1};
    w.script_event(script::EVENT_PRODUCTION, args);
    w.good_arrived(id, made);
}

}  // namespace

// Runs the entry actions of the worker's current step: effects, patches, appearance, then the
// action of its kind. Walking steps return without a timer; steps that take time set one through
// the time lambda. A step index past the end finishes the job, and a worker without a job is left
// alone.
void World::begin_step(std::size_t worker, std::size_t building, std::span<const JobStep> steps) {
    if (!veskers.at(worker).job) return;
    Building& b = buildings.at(building);
    const std::size_t index = veskers[worker].job->step;
    if (index >= steps.size()) {
        finish_job(worker, b.id);
        return;
    }
    const JobStep& s = steps[index];
    if (s.trigger)
        for (const EffectSpawn& e : rules->trigger_spawns(*s.trigger))
            effects.push_back(Effect{.kind = e.kind,
                                     .pos = b.pos,
                                     .offset = {e.dx, e.dy},
                                     .start = tick,
                                     .end = tick + e.length,
                                     .frame_ticks = e.frame_ticks,
                                     .sound = 0,
                                     .once = false,
                                     .to = std::nullopt});
    command_patches(*this, b, s);
    Vesker& v = veskers[worker];
    v.visible = s.visible;
    v.anim = s.anim;
    v.anim_ticks = 0;
    v.anim_hold = s.kind == StepKind::Wait;
    v.job->on_ways = s.on_ways;
    v.job->reverse = s.reverse;
    // The step's own duration wins, then the length of its animation, and 1 is the floor. A
    // duration of 0 with an animation of 12 ticks gives 12; without an animation it gives 1.
    std::uint32_t d = 1;
    if (s.duration >= 1)
        d = static_cast<std::uint32_t>(s.duration);
    else if (s.anim)
        d = rules->anim_length(race_of(v.player), *s.anim).value_or(1);
    const Program* p = work::running_program(*this, worker, building);
    const Search search = p ? p->search : Search{};
    const auto target = v.job->target;
    const auto time = [&] { set_timer(veskers, worker, d); };
    switch (s.kind) {
        case StepKind::GoToTarget:
            go_to_target(*this, worker, building, steps);
            return;
        case StepKind::GoVirtual:
            if (const auto dest = cell_at(grid, v.job->anchor, s.dx, s.dy))
                move_vesker_direct(worker, dest->x, dest->y);
            return;
        case StepKind::GoToDestinationPile:
        case StepKind::GoToSourcePile:
        case StepKind::GoHome:
            walk_to_pile(*this, worker, building, s);
            return;
        case StepKind::CheckIn:
            if (rules->small_temple_kind && b.kind == *rules->small_temple_kind) donate(b.player);
            finish_job(worker, buildings[building].id);
            return;
        case StepKind::Work:
        case StepKind::Wait:
        case StepKind::Other:
            face(v, s);
            time();
            return;
        case StepKind::WorkOnEntity:
            face(v, s);
            if (target) {
                // Counts the blows before this one in the same program. For the steps GoToTarget,
                // WorkOnEntity, WorkOnEntity the first blow passes 0, which fells the tree, and
                // the second passes 1, which chops it.
                const auto blows = static_cast<std::size_t>(
                    std::count_if(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(index),
                                  [](const JobStep& x) { return x.kind == StepKind::WorkOnEntity; }));
                tree_blow(target->x, target->y, blows);
                if (search.code == Search::Hunt) {
                    // The prey is normally Hunted since claim_target, but a roaming animal on the
                    // cell is accepted too. Once Dead it is what a Carcass search looks for.
                    if (const auto prey = animal_at(*target, ANIMAL_ROAM | ANIMAL_HUNTED))
                        animals[*prey].state = animal_state::Dead{};
                }
            }
            time();
            return;
        case StepKind::Gather:
            face(v, s);
            if (target) harvest(worker, building, target->x, target->y);
            // Assigned even when the step names no good, which then empties the hands.
            veskers[worker].carrying = s.good;
            time();
            return;
        case StepKind::Plant:
            face(v, s);
            // The cell is tested again on arrival, because it may have been built on or planted
            // since the search chose it. If it no longer fits, the step still takes its time but
            // plants nothing.
            if (search.code == Search::Plant && target &&
                matches(Search::Plant, search.value, target->x, target->y)) {
                const std::uint8_t race = buildings[building].race;
                std::vector<std::uint8_t> list;
                if (search.value == 0) list = race_trees(race, target->x, target->y);
                if (list.empty())
                    if (const Crop* crop = rules->crop(search.value)) list = crop->objects;
                if (!list.empty()) {
                    // The choice depends on the cell and race alone and draws no random number, so
                    // the sequence other code sees is unchanged. At x = 10, y = 4 with race 1 and
                    // four objects, 52 + 70 + 1 = 123 leaves remainder 3 and picks the last.
                    const std::size_t pick =
                        (13u * std::size_t{target->y} + 7u * std::size_t{target->x} + race) % list.size();
                    const Crop* crop = rules->crop(search.value);
                    plant(target->x, target->y, list[pick], crop ? crop->growth : 0);
                }
            }
            time();
            return;
        case StepKind::GetGood: {
            face(v, s);
            Pile* pile = nullptr;
            if (s.good)
                for (Pile& q : buildings[building].piles)
                    if (q.input && q.good == *s.good && q.amount > 0) {
                        pile = &q;
                        break;
                    }
            // Reached when the step names no good as well as when the input piles have none of it
            // left. The job is aborted before a timer is set.
            if (!pile) {
                abort_job(worker, building);
                return;
            }
            --pile->amount;
            v.carrying = s.good;
            time();
            return;
        }
        case StepKind::PutGood:
            face(v, s);
            if (p) put_good(*this, worker, building, *p, s);
            time();
            return;
    }
}

// Moves a tree of crop kind 0 through its felling stages; other objects are ignored. The count of
// earlier blows tells the cases apart: 0 starts the fall and adds the entry, later counts only
// update an entry that exists. The grid object itself stays until harvest.
void World::tree_blow(std::uint16_t x, std::uint16_t y, std::size_t blows) {
    const std::uint8_t object = grid.object.at(grid.index(x, y));
    const auto& cls = rules->object_classes[object];
    if (!cls || !cls->crop || cls->crop_kind != 0) return;
    const grid::Pos at{x, y};
    const auto it = std::find_if(felled.begin(), felled.end(), [&](const Felled& f) { return f.pos == at; });
    if (it != felled.end()) {
        if (blows == 0) return;
        it->stage = felled_stage::Chopped{static_cast<std::uint8_t>(std::min<std::size_t>(blows, MAX_BLOWS))};
        it->since = tick;
        return;
    }
    if (blows > 0) return;
    felled.push_back(Felled{.pos = at, .object = object, .stage = felled_stage::Falling{}, .since = tick});
    ++object_version;
    if (rules->tree_fall_sound) sounds.emplace_back(*rules->tree_fall_sound, at);
}

// Takes the yield from the cell according to the search of the running program, so it must be
// called while that program still runs. It changes the world only; putting the good in the
// worker's hands is up to the caller.
void World::harvest(std::size_t worker, std::size_t building, std::uint16_t x, std::uint16_t y) {
    const Program* p = work::running_program(*this, worker, building);
    if (!p) return;
    const std::size_t i = grid.index(x, y);
    const std::uint8_t object = grid.object.at(i);
    const auto& cls = rules->object_classes[object];
    const grid::Pos at{x, y};
    switch (p->search.code) {
        case Search::Object: {
            if (cls && cls->crop && cls->crop_kind == 0)
                for (Felled& f : felled)
                    if (f.pos == at) {
                        f.stage = felled_stage::Rest{};
                        f.since = tick;
                        break;
                    }
            const Crop* crop = cls && cls->crop ? rules->crop(cls->crop_kind) : nullptr;
            if (crop && crop->regrows) {
                // A growth of 0 marks a crop as ripe, so a cell joins the growing list only when
                // it leaves that state and is not listed twice. For the same reason the new value
                // is at least 1.
                if (growth.at(i) == 0) growing.push_back(static_cast<std::uint32_t>(i));
                growth[i] = std::max<std::uint16_t>(crop->growth, 1);
                return;
            }
            if (rules->cut_crop[object]) {
                // A cut field keeps its object and is listed in cut instead, which World::matches
                // checks through is_cut. A field already listed is not added again.
                if (!is_cut(x, y)) cut.emplace_back(at, CUT_TICKS);
                ++object_version;
                return;
            }
            set_object(x, y, 0);
            return;
        }
        case Search::Stone:
            if (cls && cls->stone) set_object(x, y, cls->next.value_or(0));
            return;
        case Search::Resource: {
            std::uint8_t& r = grid.resource.at(i);
            // The low four bits hold the amount, the high four the kind. 0x23 becomes 0x22, while
            // 0x21 becomes 0, so the kind disappears with the last unit.
            r = (r & 0x0F) <= 1 ? 0 : static_cast<std::uint8_t>(r - 1);
            return;
        }
        case Search::Carcass: {
            // Erasing shifts the animals behind it, so an index into the list taken earlier is no
            // longer valid afterwards.
            if (const auto carcass = animal_at(at, ANIMAL_DEAD))
                animals.erase(animals.begin() + static_cast<std::ptrdiff_t>(*carcass));
            return;
        }
        default:
            return;
    }
}

std::vector<std::uint8_t> World::race_trees(std::uint8_t race, std::uint16_t x, std::uint16_t y) const {
    std::vector<std::uint8_t> out;
    // An empty result is no error: the planting step then falls back to the objects of the crop
    // rule.
    if (race >= RACE_TREES.size() || !RACE_TREES[race]) return out;
    const TreeLists& lists = *RACE_TREES[race];
    const std::uint8_t ground = grid.ground.at(grid.index(x, y));
    const bool second = ground >= SECOND_LIST_FIRST && ground <= SECOND_LIST_LAST;
    const std::span<const std::uint8_t> suffixes =
        second ? std::span<const std::uint8_t>(lists.second.data(), lists.second_len)
               : std::span<const std::uint8_t>(lists.first.data(), lists.first_len);
    // One suffix can stand for several objects, and absent ids are skipped, so the result may be
    // longer or shorter than the suffix list. For race 2 on ground 70 the suffixes are 10 and 11.
    for (const std::uint8_t n : suffixes)
        for (const auto& id : rules->tree_objects[n])
            if (id) out.push_back(*id);
    return out;
}

}  // namespace qx::sim
