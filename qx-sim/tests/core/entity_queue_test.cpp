// The deferred entity queue: units added and removed while the walking pass hands units to their arrival
// handling wait for the tick to apply them, so the pass keeps its indices (run under the sanitizers).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::sim {
namespace {

// An open map owned by player 0, so that idle units stay where they stand.
World open_world(std::uint16_t size) {
    World w = testkit::sim_world(size, 1);
    std::fill(w.territory.begin(), w.territory.end(), std::uint8_t{0});
    w.update_regions();
    return w;
}

// A walk that ends in arrival handling once the path has been walked.
void send(World& w, std::size_t i, Pos to) {
    w.veskers[i].task = task::Go{to, true};
    ASSERT_TRUE(w.move_vesker(i, to.x, to.y));
}

std::vector<std::uint32_t> ids(const World& w) {
    std::vector<std::uint32_t> out;
    for (const Vesker& v : w.veskers)
        out.push_back(v.id);
    return out;
}

void expect_id_order(const World& w) {
    for (std::size_t i = 1; i < w.veskers.size(); ++i)
        ASSERT_LT(w.veskers[i - 1].id, w.veskers[i].id) << "at index " << i;
}

TEST(EntityQueue, ArrivalsThatAddAndRemoveUnitsKeepThePassOnItsIndices) {
    World w = open_world(16);
    for (std::uint16_t k = 0; k < 6; ++k) {
        w.add_vesker(1, 0, static_cast<std::uint16_t>(2 * k + 1), 2);
        send(w, k, {static_cast<std::uint16_t>(2 * k + 1), 3});
    }
    const std::vector<std::uint32_t> walkers = ids(w);
    // Each arrival removes its neighbours in the table on both sides and brings a new unit in.
    std::vector<std::uint32_t> handled;
    std::vector<std::uint32_t> added;
    w.arrival_probe = [&](World& world, std::size_t i) {
        handled.push_back(world.veskers.at(i).id);
        if (i > 0) world.queue_remove_vesker(world.veskers[i - 1].id);
        if (i + 1 < world.veskers.size()) world.queue_remove_vesker(world.veskers[i + 1].id);
        const Pos at = world.veskers[i].pos;
        added.push_back(world.queue_add_vesker(5, 0, at.x, static_cast<std::uint16_t>(at.y + 2)));
    };
    while (handled.empty() && w.tick < 40)
        w.step();

    // All six arrived in the same pass, each at the index it had when the pass began, the ones already
    // queued for removal included.
    EXPECT_EQ(handled, walkers);
    ASSERT_EQ(added.size(), 6u);
    EXPECT_GT(added.front(), walkers.back());
    EXPECT_EQ(ids(w), added);
    EXPECT_TRUE(w.entity_queue.empty());
    for (std::size_t k = 0; k < added.size(); ++k) {
        const Vesker* v = w.vesker(added[k]);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->kind, 5);
        EXPECT_EQ(v->pos, (Pos{static_cast<std::uint16_t>(2 * k + 1), 5}));
        EXPECT_TRUE(v->task.is<task::Idle>());
        EXPECT_EQ(v->anim_ticks, 0) << "a unit added during the pass does not take part in it";
    }
}

TEST(EntityQueue, TheQueueCancelsSkipsAndKeepsIdOrder) {
    World w = open_world(8);
    const std::uint32_t a = w.add_vesker(1, 0, 1, 1);
    const std::uint32_t b = w.add_vesker(1, 0, 2, 1);

    // Queued and removed again before the queue is applied: never joins the table.
    const std::uint32_t ghost = w.queue_add_vesker(2, 0, 3, 1);
    w.queue_remove_vesker(ghost);
    // Unknown ids and a removal queued twice are passed over.
    w.queue_remove_vesker(999);
    w.queue_remove_vesker(a);
    w.queue_remove_vesker(a);
    EXPECT_EQ(w.entity_queue.removed, (std::vector<std::uint32_t>{999, a}));
    // A unit added at once after one was queued: the queued one, with the smaller id, goes before it.
    const std::uint32_t queued = w.queue_add_vesker(3, 0, 4, 1);
    const std::uint32_t direct = w.add_vesker(4, 0, 5, 1);
    EXPECT_EQ(ids(w), (std::vector<std::uint32_t>{a, b, direct}));

    w.apply_entity_queue();
    EXPECT_EQ(ids(w), (std::vector<std::uint32_t>{b, queued, direct}));
    EXPECT_EQ(w.vesker(queued)->kind, 3);
    EXPECT_EQ(w.vesker(ghost), nullptr);
    EXPECT_TRUE(w.entity_queue.empty());
    // Applying an empty queue changes nothing.
    const std::uint64_t before = w.state_hash();
    w.apply_entity_queue();
    EXPECT_EQ(w.state_hash(), before);
}

TEST(EntityQueue, NoChangeIsLeftPendingAfterATick) {
    // Queued outside any pass (as a script or a command would): the tick applies it.
    World w = open_world(8);
    w.add_vesker(1, 0, 1, 1);
    const std::uint32_t queued = w.queue_add_vesker(2, 0, 3, 3);
    w.queue_remove_vesker(w.veskers[0].id);
    w.step();
    EXPECT_TRUE(w.entity_queue.empty());
    EXPECT_EQ(ids(w), (std::vector<std::uint32_t>{queued}));
}

// Units come and go on every arrival for a few hundred ticks: the table stays in id order, nothing is left
// queued, and two worlds that start alike end alike.
TEST(EntityQueue, ChurnInsideArrivalHandlingStaysConsistent) {
    const auto run = [](std::uint64_t& handled) {
        World w = open_world(24);
        testkit::TestRng place(3);
        for (int k = 0; k < 40; ++k) {
            const auto y = static_cast<std::uint16_t>(place.below(24));
            const auto x = static_cast<std::uint16_t>(place.below(24));
            w.add_vesker(1, 0, x, y);
        }
        testkit::TestRng chance(7);
        w.arrival_probe = [&](World& world, std::size_t i) {
            ++handled;
            const std::uint32_t roll = chance.below(8);
            const Vesker& v = world.veskers.at(i);
            if (roll == 0) world.queue_remove_vesker(v.id);
            if (roll == 1 && !world.veskers.empty())
                world.queue_remove_vesker(
                    world.veskers[chance.below(static_cast<std::uint32_t>(world.veskers.size()))].id);
            if (roll <= 2) {
                // Looked up again: the queue calls may not move the table, but the rule says to.
                const Pos at = world.veskers.at(i).pos;
                world.queue_add_vesker(1, 0, at.x, at.y);
            }
        };
        testkit::TestRng target(11);
        for (int t = 0; t < 300; ++t) {
            for (std::size_t i = 0; i < w.veskers.size(); ++i) {
                if (!w.veskers[i].path.empty() || !w.veskers[i].task.is<task::Idle>()) continue;
                const Pos to{static_cast<std::uint16_t>(target.below(24)),
                             static_cast<std::uint16_t>(target.below(24))};
                w.veskers[i].task = task::Go{to, true};
                if (!w.move_vesker(i, to.x, to.y)) w.veskers[i].task = task::Idle{};
            }
            w.step();
            EXPECT_TRUE(w.entity_queue.empty());
            expect_id_order(w);
        }
        w.arrival_probe = nullptr;
        return w;
    };
    std::uint64_t handled_a = 0, handled_b = 0;
    const World a = run(handled_a);
    const World b = run(handled_b);
    EXPECT_GT(handled_a, 50u);
    EXPECT_FALSE(a.veskers.empty());
    EXPECT_EQ(handled_a, handled_b);
    EXPECT_EQ(a.state_hash(), b.state_hash());
}

}  // namespace
}  // namespace qx::sim
