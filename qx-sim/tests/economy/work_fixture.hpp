#pragma once

// Staffed workplaces for the work-program tests: a finished building of player 0 with its worker placed
// at work, programs built from short step lists.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "economy/economy_fixture.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing {

inline constexpr std::uint8_t SHOP = 7;    // the workplace's kind
inline constexpr std::uint8_t WORKER = 5;  // the worker's kind

inline JobStep step(StepKind kind, std::int32_t duration = 1,
                    std::optional<std::uint8_t> good = std::nullopt) {
    JobStep s;
    s.kind = kind;
    s.duration = duration;
    s.good = good;
    return s;
}

inline Program program(std::vector<JobStep> steps, Search search = {Search::Workshop, 0},
                       std::vector<std::uint8_t> goods = {}) {
    return Program{.steps = std::move(steps), .goods = std::move(goods), .search = search};
}

// Goods on the ground, on piles and in carriers' hands (workers' goods are still being made or used).
inline std::int64_t goods_in_economy(const World& w) {
    auto total = static_cast<std::int64_t>(goods_total(w));
    for (const Vesker& v : w.veskers)
        if (v.carrying && (v.task.is<task::Work>() || v.task.is<task::GoWork>())) --total;
    return total;
}

struct WorkFixture {
    std::shared_ptr<EconomyRules> rules = std::make_shared<EconomyRules>();
    World w;
    std::uint32_t shop = 0;

    BuildingRule& rule() { return rules->add_building(0, SHOP); }

    // The map, owned by player 0, with the workplace at `at` and its worker standing at work on its door.
    void build(const std::vector<std::string>& rows, grid::Pos at, std::vector<Pile> piles = {}) {
        rule();
        w = economy_world(rows, rules);
        shop = add_building(w, at, std::move(piles), SHOP);
        const auto door = static_cast<std::uint16_t>(std::min<int>(at.y + 1, int(rows.size()) - 1));
        const std::uint32_t id = w.add_vesker(WORKER, 0, at.x, door);
        w.vesker(id)->task = task::Work{shop};
        w.vesker(id)->visible = false;
        w.buildings.back().worker = id;
        w.buildings.back().staffed = true;
    }
    void build(grid::Pos at = {10, 10}, std::vector<Pile> piles = {}) {
        build(open_map(24), at, std::move(piles));
    }

    Vesker& worker(std::size_t i = 0) { return w.veskers.at(i); }
    Building& home() { return *w.building(shop); }
    std::size_t b() const { return *w.building_index(shop); }
    // One tick of the worker's `Work` arm.
    void tick(std::size_t worker = 0) {
        ++w.tick;
        w.work_tick(worker, shop);
    }
    // The worker's job, started by hand at step `step` of program `index` with a target.
    void run(std::uint8_t index, std::uint8_t at_step, std::optional<grid::Pos> target) {
        worker().job =
            JobRun{.program = index, .step = at_step, .timer = 0, .anchor = home().pos, .target = target};
    }
};

}  // namespace qx::sim::testing
