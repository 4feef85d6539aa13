// Ranches: breeding on the world generator's draws, donkeys let out at the door, animals turned into goods,
// the yard's animal patches.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"
#include "economy/work_fixture.hpp"

namespace qx::sim::testing {
namespace {

constexpr std::uint8_t FODDER = 14;
constexpr std::uint8_t MEAT = 16;
constexpr std::uint8_t ANIMAL_RANCH = 0, DONKEY_RANCH = 1;
constexpr std::uint32_t QUARTER = std::uint32_t{1} << 30;
constexpr std::uint32_t ANIMAL_FAILS_BELOW = 987'889'664;

// A generator state whose next draw satisfies the predicate.
std::uint64_t seed_for(const std::function<bool(std::uint32_t)>& wanted) {
    for (std::uint64_t state = 1;; ++state) {
        Rng probe{state};
        if (wanted(probe.next())) return state;
    }
}

struct Ranch : ::testing::Test, WorkFixture {
    // A ranch of the class with a feeding program, an input pile of fodder and an output pile of meat, and
    // four animal patches around one patch of a program group. The program checks in, so the worker comes
    // back to the ranch step after it (one without would chain straight into the next program).
    void ranch(std::uint8_t cls, std::uint8_t animals, std::uint8_t fodder = 3, std::uint8_t meat = 0,
               grid::Pos at = {10, 10}) {
        rule().building_class = cls;
        rule().work_programs = {program({step(StepKind::Work, 20), step(StepKind::CheckIn)})};
        rule().patches = {{-1, false}, {-1, false}, {0, true}, {-1, false}, {-1, false}};
        build(open_map(24), at,
              {input_pile({at.x, at.y}, FODDER, fodder), output_pile({at.x, at.y}, MEAT, meat)});
        home().animals = animals;
        home().patches = w.patches_for(0, SHOP);
    }
    void draw_next(const std::function<bool(std::uint32_t)>& wanted) { w.rng.state = seed_for(wanted); }
    // The animal patches that run, in rule order.
    std::vector<bool> running() {
        std::vector<bool> out;
        for (const std::size_t u : {0u, 1u, 3u, 4u})
            out.push_back(std::holds_alternative<patch_state::Running>(home().patches.at(u)));
        return out;
    }
};

TEST_F(Ranch, DonkeyRanchBreedsOnOneDrawInFourAndLetsDonkeysOutAtAFreeDoor) {
    struct Row {
        std::string name;
        std::uint8_t animals;
        bool breeds;
        std::function<void(World&)> door;  // what lies on the door cell (10, 11)
        std::uint8_t animals_after;
        bool donkey;
    };
    const auto free_door = [](World&) {};
    const std::vector<Row> rows = {
        {"a draw of 2^30 or more keeps the count", 1, false, free_door, 1, false},
        {"a lucky draw breeds", 2, true, free_door, 3, false},
        {"at three a donkey goes out", 3, true, free_door, 2, true},
        {"three, and the draw fails", 3, false, free_door, 3, false},
        {"a unit on the door cell", 3, true,
         [](World& world) {
             world.crowd.count.assign(world.grid.cells(), 0);
             world.crowd.count[world.grid.index(10, 11)] = 1;
         },
         3, false},
        {"water at the door", 3, true, [](World& world) { world.grid.ground[world.grid.index(10, 11)] = 8; },
         3, false},
        {"bare ground at the door", 3, true,
         [](World& world) { world.grid.ground[world.grid.index(10, 11)] = 128; }, 3, false},
        {"a blocked door", 3, true, [](World& world) { world.blocked[world.grid.index(10, 11)] = true; }, 3,
         false},
        // Last: the rule keeps its door for the rows after.
        {"a door off the map", 3, true,
         [&](World&) {
             rule().door = grid::Offset{0, -11};
         },
         3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ranch(DONKEY_RANCH, row.animals);
        row.door(w);
        draw_next([&](std::uint32_t v) { return (v < QUARTER) == row.breeds; });
        const std::uint64_t next_id = w.next_id;
        w.tick = 50;
        tick();
        EXPECT_TRUE(worker().job) << "the worker feeds all the same";
        EXPECT_EQ(home().animals, row.animals_after);
        w.apply_entity_queue();
        ASSERT_EQ(w.veskers.size(), row.donkey ? 2u : 1u);
        if (row.donkey) {
            const Vesker& d = w.veskers[1];
            EXPECT_EQ(d.id, next_id);
            EXPECT_EQ(d.kind, rules->donkey_kind);
            EXPECT_EQ(d.player, 0);
            EXPECT_EQ(d.pos, (grid::Pos{10, 11}));
            EXPECT_EQ(d.dir, grid::Dir::SouthEast);
            EXPECT_EQ(d.step_len, 9);
            EXPECT_TRUE(d.visible);
            EXPECT_TRUE(d.task.is<task::Idle>());
        }
        if (row.breeds) {
            const std::uint8_t n = row.animals_after;
            EXPECT_EQ(running(), (std::vector<bool>{n > 0, n > 1, n > 2, n > 3}));
        }
    }
}

TEST_F(Ranch, AnimalRanchGrowsToSixThenTurnsAnAnimalIntoAGood) {
    struct Row {
        std::string name;
        std::uint8_t animals;
        std::uint8_t meat;
        std::optional<bool> grows;  // none: no draw is made
        std::uint8_t animals_after;
        std::uint8_t meat_after;
        bool program;
        std::uint16_t wait;
    };
    const std::vector<Row> rows = {
        {"about 23 % of the draws fail", 4, 0, false, 4, 0, true, 0},
        {"the others grow the herd", 4, 0, true, 5, 0, true, 0},
        {"five grow to six", 5, 3, true, 6, 3, true, 0},
        {"six make the 8th piece without a program", 6, 7, std::nullopt, 5, 8, false, 31},
        {"at 8 pieces the worker only waits", 6, 8, std::nullopt, 6, 8, false, 31},
        {"a full pile waits before it feeds", 2, 8, std::nullopt, 2, 8, false, 31},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ranch(ANIMAL_RANCH, row.animals, 3, row.meat);
        if (row.grows) draw_next([&](std::uint32_t v) { return (v >= ANIMAL_FAILS_BELOW) == *row.grows; });
        const Rng before = w.rng;
        tick();
        EXPECT_EQ(home().animals, row.animals_after);
        EXPECT_EQ(home().piles[1].amount, row.meat_after);
        EXPECT_EQ(worker().job.has_value(), row.program);
        EXPECT_EQ(worker().wait, row.wait);
        EXPECT_EQ(w.rng == before, !row.grows.has_value()) << "a draw only after a started program";
        const auto& produced = w.players[0].produced;
        EXPECT_EQ(produced.size() > MEAT ? produced[MEAT] : 0u, row.meat_after > row.meat ? 1u : 0u);
    }
}

TEST_F(Ranch, NothingToFeedNoProgramOrNoOutputPile) {
    for (const std::uint8_t cls : {ANIMAL_RANCH, DONKEY_RANCH}) {
        SCOPED_TRACE(int{cls});
        ranch(cls, 2, /*fodder=*/0);
        Rng before = w.rng;
        tick();
        EXPECT_EQ(worker().wait, 31) << "an empty input pile";
        EXPECT_FALSE(worker().job);
        EXPECT_EQ(w.rng, before);

        ranch(cls, 2);
        rule().work_programs.clear();
        before = w.rng;
        tick();
        EXPECT_EQ(worker().wait, 31) << "no program starts";
        EXPECT_EQ(home().animals, 2);
        EXPECT_EQ(w.rng, before);
    }
    // An animal ranch without an output pile does nothing and sets no wait.
    ranch(ANIMAL_RANCH, 6);
    home().piles.pop_back();
    tick();
    EXPECT_EQ(worker().wait, 0);
    EXPECT_FALSE(worker().job);
    EXPECT_EQ(home().animals, 6);
}

TEST_F(Ranch, TheYardShowsOnePatchPerAnimal) {
    ranch(ANIMAL_RANCH, 1);
    w.tick = 10;
    home().patches = w.patches_for(0, SHOP);  // the first animal runs since tick 10
    const PatchState grouped = home().patches[2];
    w.tick = 30;
    home().animals = 2;
    w.show_animals(b());
    EXPECT_EQ(home().patches[0], PatchState{patch_state::Running{10}}) << "a running patch keeps its start";
    EXPECT_EQ(home().patches[1], PatchState{patch_state::Running{30}}) << "a new one starts now";
    EXPECT_EQ(home().patches[3], PatchState{patch_state::Hidden{}});
    EXPECT_EQ(home().patches[2], grouped) << "a patch of a program group is not an animal";
    home().animals = 6;
    w.show_animals(b());
    EXPECT_EQ(running(), (std::vector<bool>{true, true, true, true}));
    home().animals = 1;
    home().patches.resize(3);  // a building with fewer patches than its rule
    w.show_animals(b());
    EXPECT_EQ(home().patches[1], PatchState{patch_state::Hidden{}});
    EXPECT_EQ(home().patches.size(), 3u);

    // A type of class 2 keeps animals nobody sees: nothing changes.
    rule().building_class = 2;
    home().animals = 3;
    const auto before = home().patches;
    w.show_animals(b());
    EXPECT_EQ(home().patches, before);
    w.ranch_tick(0, b());
    EXPECT_EQ(home().animals, 3);
}

// ---- ranches in a running economy ----

constexpr std::uint8_t ANIMAL_KIND = 8, DONKEY_KIND = 9, KITCHEN = 10, HERDER = 6;

// An animal ranch and a donkey ranch whose feeding programs take one fodder each, carriers bringing fodder
// from the stacks and the meat to a kitchen, whose cook uses it up.
World ranches(const std::shared_ptr<EconomyRules>& rules) {
    for (const auto& [kind, cls] :
         {std::pair{ANIMAL_KIND, ANIMAL_RANCH}, std::pair{DONKEY_KIND, DONKEY_RANCH}}) {
        BuildingRule& r = rules->add_building(0, kind);
        r.building_class = cls;
        r.worker = HERDER;
        r.job_pause = 10;
        r.work_programs = {
            program({step(StepKind::GetGood, 1, FODDER), step(StepKind::Work, 15), step(StepKind::CheckIn)})};
        r.patches = {{-1, false}, {-1, false}, {-1, false}};
    }
    World w = economy_world(open_map(32), rules);
    const auto staffed = [&](grid::Pos at, std::uint8_t kind, std::vector<Pile> piles) {
        const std::uint32_t id = add_building(w, at, std::move(piles), kind);
        const std::uint32_t v = w.add_vesker(HERDER, 0, at.x, static_cast<std::uint16_t>(at.y + 1));
        w.vesker(v)->task = task::Work{id};
        w.vesker(v)->visible = false;
        Building& b = *w.building(id);
        b.worker = v;
        b.staffed = true;
        b.animals = 1;  // as placed
        b.patches = w.patches_for(0, kind);
    };
    staffed({8, 8}, ANIMAL_KIND, {input_pile({7, 8}, FODDER, 2), output_pile({9, 8}, MEAT)});
    staffed({20, 8}, DONKEY_KIND, {input_pile({19, 8}, FODDER, 2)});
    add_building(w, {14, 22}, {input_pile({15, 22}, MEAT)}, KITCHEN);
    for (std::uint16_t k = 0; k < 6; ++k)
        w.add_stack(FODDER, 8, {static_cast<std::uint16_t>(4 + 4 * k), 13}, 0);
    for (int k = 0; k < 8; ++k)
        add_carrier(w, {14, 14});
    return w;
}

// Through the full tick: the herds stay within their bounds, every piece of meat is counted as produced
// (the ledger: what was made, less what was fed and eaten), donkeys come out as idle units of the player,
// and two worlds built alike keep equal hashes.
TEST(RanchEconomy, TheLedgerCountsRanchGoodsAsProducedAndWorldsStayAlike) {
    auto rules = std::make_shared<EconomyRules>();
    World w = ranches(rules);
    World twin = ranches(rules);
    const std::uint32_t animal_ranch = w.buildings[0].id, donkey_ranch = w.buildings[1].id;
    const std::int64_t start = goods_in_economy(w);
    std::int64_t used = 0;
    std::uint8_t most_animals = 0;
    for (int t = 1; t <= 4000; ++t) {
        std::vector<bool> held;
        for (const Vesker& v : w.veskers)
            held.push_back(v.kind == HERDER && v.carrying.has_value());
        w.step();
        twin.step();
        for (std::size_t i = 0; i < held.size(); ++i)
            if (w.veskers[i].kind == HERDER && w.veskers[i].carrying == FODDER && !held[i]) ++used;
        // The cook eats what has arrived.
        for (World* world : {&w, &twin})
            for (Building& b : world->buildings)
                if (b.kind == KITCHEN && b.piles[0].amount > 0) {
                    if (world == &w) used += b.piles[0].amount;
                    b.piles[0].amount = 0;
                }
        ASSERT_LE(w.building(animal_ranch)->animals, 6) << "tick " << t;
        ASSERT_LE(w.building(donkey_ranch)->animals, 3) << "tick " << t;
        most_animals = std::max(most_animals, w.building(animal_ranch)->animals);
        std::int64_t produced = 0;
        for (const std::uint32_t n : w.players[0].produced)
            produced += n;
        ASSERT_EQ(goods_in_economy(w) - start, produced - used) << "tick " << t;
        if (t % 500 == 0) {
            ASSERT_EQ(w.state_hash(), twin.state_hash()) << "tick " << t;
        }
    }
    const auto& produced = w.players[0].produced;
    ASSERT_GT(produced.size(), MEAT);
    EXPECT_GE(produced[MEAT], 5u) << "grown animals become meat";
    EXPECT_EQ(most_animals, 6);
    std::size_t donkeys = 0;
    for (const Vesker& v : w.veskers)
        if (v.kind == rules->donkey_kind) {
            ++donkeys;
            EXPECT_EQ(v.player, 0);
        }
    EXPECT_GE(donkeys, 1u) << "the donkey ranch lets donkeys out";
    EXPECT_EQ(w.state_hash(), twin.state_hash());
}

}  // namespace
}  // namespace qx::sim::testing
