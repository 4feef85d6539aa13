// The cells of tasks, routes, computer players' targets and fliers put on the map, the unit grid sized for it
// and script events given at most three arguments, the computer players' unit lists and timers made
// plausible, so that a random world passes the load checks.

#include <algorithm>
#include <cstdint>
#include <variant>
#include <vector>

#include "qx/testkit/world_builder.hpp"
#include "world_parts.hpp"

namespace qx::testkit::world_parts {

namespace {

// Only the points change; their number stays, and an absent route stays absent.
void fit_route(std::optional<sim::Route>& route, TestRng& rng, std::uint16_t side) {
    if (!route) return;
    for (grid::Pos& p : route->points)
        p = cell(rng, side);
}

// Calls itself for the cargo, so the home and route of a vehicle carried inside another are fitted
// too. The recursion ends at vehicles with empty cargo.
void fit_vehicle(sim::Vehicle& v, TestRng& rng, std::uint16_t side) {
    if (v.home) v.home = cell(rng, side);
    fit_route(v.route, rng, side);
    for (sim::Vehicle& aboard : v.cargo)
        fit_vehicle(aboard, rng, side);
}

// A computer player's unit lists name no vesker of another player and no id not yet given out; the lists
// of units sent to fight keep only ids of units that are gone. Its timers lie within reach of the tick.
void fit_computer(sim::World& w, sim::AiPlayer& a, std::size_t player) {
    // At least 1, because it is the divisor of the remainders below.
    const std::uint32_t next = std::max<std::uint32_t>(w.next_id, 1);
    // Ids are reduced first, since the lookup must judge the id that is kept. With next 100, id
    // 257 becomes 57; if vesker 57 exists, a fighters list drops it, and another list keeps it
    // only when it belongs to this player. An id that finds no vesker stays in both cases.
    const auto fit = [&](std::vector<std::uint32_t>& ids, bool fighters) {
        for (std::uint32_t& id : ids)
            id %= next;
        std::erase_if(ids, [&](std::uint32_t id) {
            const sim::Vesker* v = w.vesker(id);
            return v && (fighters || v->player != player);
        });
    };
    for (sim::Squad& q : a.squads.squads) {
        fit(q.members, true);
        fit(q.priests, false);
    }
    fit(a.squads.global, true);
    if (a.attack) fit(a.attack->soldiers, true);
    // The same rule for lists of pairs, whose first member is the id; the second is left as it
    // was.
    const auto fit_first = [&](auto& pairs, bool fighters) {
        for (auto& e : pairs)
            e.first %= next;
        std::erase_if(pairs, [&](const auto& e) {
            const sim::Vesker* v = w.vesker(e.first);
            return v && (fighters || v->player != player);
        });
    };
    fit_first(a.intruders.defenders, true);
    fit_first(a.specialists.geologists, false);
    std::visit(
        [&](auto& s) {
            // The attack is a variant, and only alternatives with a units member are touched; the
            // others compile to nothing here.
            if constexpr (requires { s.units; }) fit(s.units, false);
        },
        static_cast<sim::DarkAttack::variant&>(a.dark.attack));

    constexpr std::uint64_t REACH = std::uint64_t{1} << 24;
    // Times already past, or at most REACH (16777216) ahead, stay as they are. With tick 1000, a
    // timer of 16778221 is 16777221 ahead and becomes 1000 + 1005 = 2005. The first comparison
    // must come before the subtraction, which would wrap for a time in the past.
    const auto timer = [&](std::uint64_t& t) {
        if (t > w.tick && t - w.tick > REACH) t = w.tick + t % REACH;
    };
    for (std::uint64_t* t :
         {&a.next_eco, &a.next_army, &a.next_attack, &a.next_recruit, &a.specialists.next, &a.intruders.next,
          &a.squads.next, &a.dark.next_farm, &a.dark.next_agents, &a.dark.next_hall, &a.dark.next_check})
        timer(*t);
    for (sim::Squad& q : a.squads.squads)
        timer(q.next_cast);
    if (a.attack) timer(a.attack->until);
    for (auto& e : a.waiting)
        timer(e.second);
    for (auto& e : a.dark.woke)
        timer(e.second);
    std::visit(
        [&](auto& s) {
            if constexpr (requires { s.until; }) timer(s.until);
        },
        static_cast<sim::DarkAttack::variant&>(a.dark.attack));
}

}  // namespace

// The side must be that of the world's grid, and the veskers must already have their ids and
// players, because fitting the computer players looks them up.
void fit_tasks(sim::World& w, TestRng& rng, std::uint16_t side) {
    const auto on_map = [&](grid::Pos& p) { p = cell(rng, side); };
    for (sim::Vesker& v : w.veskers.all()) {
        if (v.job) {
            on_map(v.job->anchor);
            if (v.job->target) on_map(*v.job->target);
        }
        if (v.home) on_map(*v.home);
        std::visit(
            [&](auto& t) {
                // Task types are recognised by member name, and one type may match several of
                // these lines. A position under any other name keeps its random value, so a new
                // task that uses one needs a line here.
                if constexpr (requires { t.cell; }) on_map(t.cell);
                if constexpr (requires { t.center; }) on_map(t.center);
                if constexpr (requires { t.to; }) on_map(t.to);
                if constexpr (requires { t.guard; }) on_map(t.guard);
                if constexpr (requires { t.at; }) on_map(t.at);
            },
            static_cast<sim::Task::variant&>(v.task));
        // Both are optional, so only those that are set get a cell.
        for (std::optional<grid::Pos>* p : {&v.order_at, &v.group_last})
            if (*p) on_map(**p);
        fit_route(v.route, rng, side);
    }
    for (sim::Building& b : w.buildings)
        for (sim::Pile& p : b.piles)
            on_map(p.cell);
    for (sim::Vehicle& v : w.vehicles)
        fit_vehicle(v, rng, side);
    // The index in the list serves as the player number that a vesker's owner is compared with.
    for (std::size_t i = 0; i < w.ai_players.size(); ++i)
        fit_computer(w, w.ai_players[i], i);
    for (sim::AiPlayer& a : w.ai_players) {
        if (a.attack) on_map(a.attack->at);
        if (a.specialists.target) on_map(a.specialists.target->first);
        for (auto& entry : a.squads.vanishing)
            on_map(entry.second);
        std::visit(
            [&](auto& s) {
                if constexpr (requires { s.at; }) on_map(s.at);
            },
            static_cast<sim::DarkAttack::variant&>(a.dark.attack));
    }
    for (sim::Flier& f : w.fliers.list) {
        on_map(f.from);
        on_map(f.pos);
    }
    // Zero stands for no unit grid, and its blocks are then emptied. Otherwise the side is divided
    // by 16 rounding up: side 100 gives 7 per row and 49 blocks.
    if (w.units.per_row.value != 0) {
        const std::uint64_t per_row = (std::uint64_t{side} + 15) / 16;
        w.units.per_row.value = per_row;
        w.units.blocks.resize(static_cast<std::size_t>(per_row * per_row));
    } else {
        w.units.blocks.clear();
    }
    // The + 1 allows a full argument list: with three slots, a count of 7 becomes 3 and 4 becomes
    // 0.
    for (sim::script::ScriptEvent& e : w.script_events)
        e.argc = static_cast<std::uint8_t>(e.argc % (e.args.size() + 1));
}

}  // namespace qx::testkit::world_parts

namespace qx::testkit {

// Fits an existing world with a generator of its own. The positions of veskers, buildings and
// stacks are not among the cells it redraws, so those must already lie on the map.
void fit_to_map(sim::World& w, std::uint64_t seed) {
    TestRng rng(seed);
    world_parts::fit_tasks(w, rng, static_cast<std::uint16_t>(w.grid.size));
}

}  // namespace qx::testkit
