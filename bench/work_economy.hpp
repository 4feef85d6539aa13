#pragma once

// Working buildings for the economy benchmarks: per player a band of staffed workplaces in a forest below
// the economy world's buildings (woodcutters, foresters, sawmills, fishers at a lake, mines fed with fish,
// weapon and tool smiths with endless orders) and depots that stand in for the users of the products.
// Workers are the world's free units, so the number of units stays. Carriers move logs to the sawmills,
// fish to the mines, ore to the smiths and boards, weapons and tools to the depots, whose stocks
// `use_products` uses up.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/economy256.hpp"

namespace qx::bench {

// Goods past the economy world's own, so no stack or economy pile offers or wants them.
inline constexpr std::uint8_t LOG = 8, FISH = 9, ORE = 10, PLANK = 11, WEAPON_A = 12, WEAPON_B = 13,
                              TOOL_A = 14, TOOL_B = 15;
inline constexpr std::array<std::uint8_t, 5> PRODUCTS{PLANK, WEAPON_A, WEAPON_B, TOOL_A, TOOL_B};
inline constexpr std::uint8_t TREE_OBJECT = 50;
inline constexpr std::uint8_t ORE_KIND = 1;

// A depot has no worker and no rule: its input piles take the products.
enum class Workplace : std::uint8_t {
    Woodcutter,
    Forester,
    Sawmill,
    Fisher,
    Mine,
    WeaponSmith,
    ToolSmith,
    Depot
};
inline constexpr std::size_t WORKPLACE_KINDS = 8;

// Building kind and worker kind of a workplace (both 20 and up, apart from the economy's kinds).
constexpr std::uint8_t kind_of(Workplace w) {
    return static_cast<std::uint8_t>(20 + static_cast<std::uint8_t>(w));
}

// The economy's rules with the workplaces' programs, trees and smiths.
struct WorkKitRules : testkit::EconomyKitRules {
    WorkKitRules() {
        using sim::Search;
        using sim::StepKind;
        object_classes[TREE_OBJECT] = sim::ObjectClass{.crop = true, .crop_kind = 0};
        crop_growth[TREE_OBJECT] = 240;
        crops.resize(1);
        crops[0] = sim::Crop{.objects = {TREE_OBJECT}, .growth = 240, .free_neighbours = false};
        tree_objects[1] = {TREE_OBJECT, std::nullopt};
        weapon_smith_kind = kind_of(Workplace::WeaponSmith);
        tool_smith_kind = kind_of(Workplace::ToolSmith);
        weapon_products = {{WEAPON_A, WEAPON_B}};
        tool_products = {{TOOL_A, TOOL_B}};

        // Work as long as the carriers can keep up with: about 0.07 logs and 0.07 ore a tick per player.
        constexpr std::int32_t BLOW = 200, PLANTING = 200, SAWING = 220, FISHING = 600, MINING = 290,
                               SMITHING = 430;
        const auto step = [](StepKind kind, std::int32_t duration = 1,
                             std::optional<std::uint8_t> good = {}) {
            sim::JobStep s;
            s.kind = kind;
            s.duration = duration;
            s.good = good;
            return s;
        };
        sim::JobStep home = step(StepKind::GoHome, 0);
        home.dy = 1;
        const sim::JobStep check_in = step(StepKind::CheckIn);
        const auto workplace = [&](Workplace w, std::vector<sim::JobStep> steps, Search search,
                                   std::vector<std::uint8_t> goods = {}) {
            sim::BuildingRule& b = add_building(0, kind_of(w));
            b.worker = kind_of(w);
            b.work_programs = {
                sim::Program{.steps = std::move(steps), .goods = std::move(goods), .search = search}};
            b.programs = 1;
            b.work_radius = 8;
            b.job_pause = 20;
            return &b;
        };
        workplace(Workplace::Woodcutter,
                  {step(StepKind::GoToTarget), step(StepKind::WorkOnEntity, BLOW),
                   step(StepKind::WorkOnEntity, BLOW), step(StepKind::WorkOnEntity, BLOW),
                   step(StepKind::Gather, 1, LOG), home, step(StepKind::PutGood), check_in},
                  {Search::Object, 0});
        workplace(Workplace::Forester,
                  {step(StepKind::GoToTarget), step(StepKind::Plant, PLANTING), home, check_in},
                  {Search::Plant, 0});
        workplace(Workplace::Sawmill,
                  {step(StepKind::GetGood, 1, LOG), step(StepKind::Work, SAWING),
                   step(StepKind::PutGood, 1, PLANK), check_in},
                  {Search::Workshop, 0});
        workplace(Workplace::Fisher,
                  {step(StepKind::GoToTarget), step(StepKind::Work, FISHING), step(StepKind::Gather, 1, FISH),
                   home, step(StepKind::PutGood), check_in},
                  {Search::Resource, 0});
        workplace(Workplace::Mine, {step(StepKind::Work, MINING), step(StepKind::PutGood, 1, ORE), check_in},
                  {Search::Resource, ORE_KIND}, {FISH})
            ->foods = {FISH};
        for (const Workplace smith : {Workplace::WeaponSmith, Workplace::ToolSmith})
            workplace(smith,
                      {step(StepKind::GetGood, 1, ORE), step(StepKind::Work, SMITHING),
                       step(StepKind::PutGood), check_in},
                      {Search::Workshop, 0});
    }
};

// The top left cell of the player's quarter of the economy world, and a cell relative to it.
inline sim::grid::Pos quarter(std::uint8_t player) {
    constexpr std::uint16_t HALF = testkit::ECONOMY256_SIDE / 2;
    return {static_cast<std::uint16_t>(player % 2 ? HALF : 0),
            static_cast<std::uint16_t>(player / 2 ? HALF : 0)};
}
inline sim::grid::Pos at_quarter(std::uint8_t player, std::int32_t dx, std::int32_t dy) {
    const sim::grid::Pos q = quarter(player);
    return {static_cast<std::uint16_t>(q.x + dx), static_cast<std::uint16_t>(q.y + dy)};
}

// The building's worker: an idle free unit of its player (a new unit when there is none) turned into the
// worker kind, inside at work.
inline void staff(sim::World& w, sim::Building& b, std::uint8_t worker_kind) {
    sim::Vesker* worker = nullptr;
    for (sim::Vesker& v : w.veskers.all())
        if (v.player == b.player && v.kind == testkit::ECONOMY256_FREE && v.task.is<sim::task::Idle>()) {
            worker = &v;
            break;
        }
    if (!worker) worker = w.vesker(w.add_vesker(worker_kind, b.player, b.pos.x, b.pos.y));
    worker->kind = worker_kind;
    worker->pos = {b.pos.x, static_cast<std::uint16_t>(b.pos.y + 1)};
    worker->task = sim::task::Work{b.id};
    worker->visible = false;
    b.worker = worker->id;
    b.staffed = true;
}

// Workplaces per player by kind, in `Workplace` order.
using WorkplaceCounts = std::array<std::uint16_t, WORKPLACE_KINDS>;

// About a third of the economy world's 2,000 units: 167 workers per player, in proportions that keep
// every chain moving, and 4 depots.
inline constexpr WorkplaceCounts ECONOMY_WORKPLACES = {56, 30, 17, 10, 22, 16, 16, 4};

struct Staffed {
    std::size_t worker;    // vesker index
    std::size_t building;  // building index
};

// The workplaces of every player of the economy world (whose rules must be `WorkKitRules` or derived), in
// its quarters' band y0 + 76 .. y0 + 127, which the economy's own buildings leave free: a grid of spots 4
// cells apart, rows of trees between the rows of spots, rich ore around the mines and a lake of fish along
// the band's bottom (below every random stack and unit). Fishers take the spots nearest the lake, the
// others fill from the top. Workers are the player's free units (new units when those run out), standing
// inside at work. Gives every worker with its workplace.
inline std::vector<Staffed> add_workplaces(sim::World& w, const WorkplaceCounts& counts) {
    constexpr std::uint16_t HALF = testkit::ECONOMY256_SIDE / 2;
    constexpr std::uint16_t TOP = 76, LAKE = 124, COLUMNS = 30, ROWS = 11;
    constexpr std::size_t SPOTS = std::size_t{COLUMNS} * ROWS;
    const auto ore_cells = w.spiral_in_force().first(std::min<std::size_t>(64, w.spiral_in_force().size()));
    std::vector<Staffed> staffed;
    for (std::uint8_t p = 0; p < 4; ++p) {
        const auto x0 = static_cast<std::uint16_t>(p % 2 ? HALF : 0);
        const auto y0 = static_cast<std::uint16_t>(p / 2 ? HALF : 0);
        std::vector<std::size_t> free;
        for (std::size_t i = 0; i < w.veskers.size(); ++i)
            if (w.veskers[i].player == p && w.veskers[i].kind == testkit::ECONOMY256_FREE &&
                w.veskers[i].task.is<sim::task::Idle>())
                free.push_back(i);
        for (std::uint16_t y = y0 + TOP; y < y0 + HALF; ++y)
            for (std::uint16_t x = x0; x < x0 + HALF; ++x) {
                const std::size_t c = w.grid.index(x, y);
                if (y >= y0 + LAKE) {
                    w.grid.ground[c] = 2;
                    w.blocked[c] = true;
                    w.grid.resource[c] = 15;  // fish, 15 of them
                } else if ((y - y0 - TOP) % 4 >= 2 && (x + y) % 2 == 0) {
                    w.set_object(x, y, TREE_OBJECT);
                }
            }
        std::size_t front = 0, back = SPOTS;
        for (std::size_t k = 0; k < WORKPLACE_KINDS; ++k) {
            const auto kind = static_cast<Workplace>(k);
            for (std::uint16_t n = 0; n < counts[k] && front < back; ++n) {
                const std::size_t spot = kind == Workplace::Fisher ? --back : front++;
                const sim::grid::Pos at{static_cast<std::uint16_t>(x0 + 2 + 4 * (spot % COLUMNS)),
                                        static_cast<std::uint16_t>(y0 + TOP + 4 * (spot / COLUMNS))};
                sim::Building b;
                b.id = w.new_id();
                b.kind = kind_of(kind);
                b.player = p;
                b.pos = at;
                b.done = true;
                b.staffed = true;
                const auto pile = [&](std::int32_t dx, std::uint8_t good, bool input, std::int32_t dy = 0) {
                    sim::Pile q;
                    q.cell = {static_cast<std::uint16_t>(at.x + dx), static_cast<std::uint16_t>(at.y + dy)};
                    q.good = good;
                    q.input = input;
                    q.amount = input ? 2 : 0;
                    b.piles.push_back(q);
                };
                switch (kind) {
                    case Workplace::Woodcutter:
                        pile(1, LOG, false);
                        break;
                    case Workplace::Forester:
                        break;
                    case Workplace::Sawmill:
                        pile(-1, LOG, true);
                        pile(1, PLANK, false);
                        break;
                    case Workplace::Fisher:
                        pile(1, FISH, false);
                        break;
                    case Workplace::Mine:
                        pile(-1, FISH, true);
                        pile(1, ORE, false);
                        for (const sim::spiral::Step& s : ore_cells) {
                            const std::int64_t x = std::int64_t{at.x} + s.dx, y = std::int64_t{at.y} + s.dy;
                            if (w.grid.contains(x, y))
                                w.grid.resource[w.grid.index(static_cast<std::uint16_t>(x),
                                                             static_cast<std::uint16_t>(y))] =
                                    ORE_KIND << 4 | 15;
                        }
                        break;
                    case Workplace::WeaponSmith:
                        pile(-1, ORE, true);
                        pile(1, WEAPON_A, false);
                        pile(2, WEAPON_B, false);
                        break;
                    case Workplace::ToolSmith:
                        pile(-1, ORE, true);
                        pile(1, TOOL_A, false);
                        pile(2, TOOL_B, false);
                        break;
                    case Workplace::Depot:
                        // Beside the building and beside its door.
                        for (std::size_t i = 0; i < PRODUCTS.size(); ++i) {
                            constexpr std::array<sim::grid::Offset, 5> CELLS{
                                {{-1, 0}, {1, 0}, {2, 0}, {-1, 1}, {1, 1}}};
                            pile(CELLS[i].dx, PRODUCTS[i], true, CELLS[i].dy);
                            b.piles.back().amount = 0;
                        }
                        break;
                }
                if (kind == Workplace::Depot) {
                    b.staffed = false;
                    w.buildings.push_back(std::move(b));
                    continue;
                }
                std::size_t worker = 0;
                if (!free.empty()) {
                    worker = free.back();
                    free.pop_back();
                } else {
                    worker = *w.vesker_index(w.add_vesker(kind_of(kind), p, at.x, at.y));
                }
                sim::Vesker& v = w.veskers[worker];
                v.kind = kind_of(kind);
                v.pos = {at.x, static_cast<std::uint16_t>(at.y + 1)};
                v.task = sim::task::Work{b.id};
                v.visible = false;
                b.worker = v.id;
                w.buildings.push_back(std::move(b));
                staffed.push_back({worker, w.buildings.size() - 1});
            }
        }
        // Endless orders of every product; the workplaces' own goods go first, as a player keeps the
        // chain from the forest, the lake and the mines moving.
        w.players[p].orders.weapons = {100, 100};
        w.players[p].orders.tools = {100, 100};
        const std::array<std::uint8_t, 8> first{ORE, FISH, LOG, PLANK, WEAPON_A, WEAPON_B, TOOL_A, TOOL_B};
        w.set_transport_order(p, first);
    }
    w.update_regions();
    return staffed;
}

// The users of the products: every depot pile uses up one unit a tick of what it holds beyond what is
// on its way.
inline void use_products(sim::World& w) {
    constexpr auto DEPOT = kind_of(Workplace::Depot);
    for (sim::Building& b : w.buildings)
        if (b.kind == DEPOT)
            for (sim::Pile& q : b.piles)
                if (q.amount > q.incoming) --q.amount;
}

// Units at work, and those among them running a program.
inline std::pair<std::size_t, std::size_t> workers_at_work(const sim::World& w) {
    std::pair<std::size_t, std::size_t> n{};
    for (const sim::Vesker& v : w.veskers)
        if (v.task.is<sim::task::Work>()) {
            ++n.first;
            if (v.job) ++n.second;
        }
    return n;
}

// Goods the players' workplaces have made so far.
inline std::uint64_t goods_made(const sim::World& w) {
    std::uint64_t n = 0;
    for (const sim::Player& p : w.players)
        for (const std::uint32_t count : p.produced)
            n += count;
    return n;
}

}  // namespace qx::bench
