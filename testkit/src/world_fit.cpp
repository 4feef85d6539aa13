// The cells of tasks, routes, computer players' targets and fliers put on the map, the unit grid sized for it
// and script events given at most three arguments, so that a random world passes the load checks.

#include <variant>

#include "qx/testkit/world_builder.hpp"
#include "world_parts.hpp"

namespace qx::testkit::world_parts {

namespace {

void fit_route(std::optional<sim::Route>& route, TestRng& rng, std::uint16_t side) {
    if (!route) return;
    for (grid::Pos& p : route->points)
        p = cell(rng, side);
}

void fit_vehicle(sim::Vehicle& v, TestRng& rng, std::uint16_t side) {
    if (v.home) v.home = cell(rng, side);
    fit_route(v.route, rng, side);
    for (sim::Vehicle& aboard : v.cargo)
        fit_vehicle(aboard, rng, side);
}

}  // namespace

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
                if constexpr (requires { t.cell; }) on_map(t.cell);
                if constexpr (requires { t.center; }) on_map(t.center);
                if constexpr (requires { t.to; }) on_map(t.to);
                if constexpr (requires { t.guard; }) on_map(t.guard);
                if constexpr (requires { t.at; }) on_map(t.at);
            },
            static_cast<sim::Task::variant&>(v.task));
        for (std::optional<grid::Pos>* p : {&v.order_at, &v.group_last})
            if (*p) on_map(**p);
        fit_route(v.route, rng, side);
    }
    for (sim::Building& b : w.buildings)
        for (sim::Pile& p : b.piles)
            on_map(p.cell);
    for (sim::Vehicle& v : w.vehicles)
        fit_vehicle(v, rng, side);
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
    if (w.units.per_row.value != 0) {
        const std::uint64_t per_row = (std::uint64_t{side} + 15) / 16;
        w.units.per_row.value = per_row;
        w.units.blocks.resize(static_cast<std::size_t>(per_row * per_row));
    } else {
        w.units.blocks.clear();
    }
    for (sim::script::ScriptEvent& e : w.script_events)
        e.argc = static_cast<std::uint8_t>(e.argc % (e.args.size() + 1));
}

}  // namespace qx::testkit::world_parts

namespace qx::testkit {

void fit_to_map(sim::World& w, std::uint64_t seed) {
    TestRng rng(seed);
    world_parts::fit_tasks(w, rng, static_cast<std::uint16_t>(w.grid.size));
}

}  // namespace qx::testkit
