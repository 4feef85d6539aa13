// One peer's lockstep buffer: which ticks run without the host, what leaves after each tick and which
// released turns are kept.

#include <gtest/gtest.h>

#include <vector>

#include "qx/net/lockstep.hpp"

namespace {

using namespace qx;
using namespace qx::net;

// Drives a single Lockstep by hand, with the test playing the host. run_tick takes a tick's
// commands and then ends the tick, collecting whatever should be sent; receive feeds in released
// turns. Two ticks make a turn, and commands given during turn n leave in the input for turn n +
// 2, so turns 0 and 1 need nothing from the host while later ones wait for their list.
sim::Command demolish(std::uint32_t building) {
    return sim::command::Demolish{0, building};
}

// Runs one tick as the frame loop does; false when the tick had to wait.
bool run_tick(Lockstep& l, std::vector<Outgoing>& sent, std::vector<sim::Command>* applied = nullptr,
              int* hashes = nullptr) {
    auto commands = l.take_tick();
    if (!commands) return false;
    if (applied) applied->insert(applied->end(), commands->begin(), commands->end());
    // The hash is passed as a function so that it is worked out only when wanted; the counter
    // shows how often that happens.
    auto out = l.end_tick([&] {
        if (hashes) ++*hashes;
        return std::uint64_t{0xABCD};
    });
    sent.insert(sent.end(), out.begin(), out.end());
    return true;
}

TEST(Lockstep, FirstFourTicksRunWithoutTheHost) {
    Lockstep l;
    std::vector<Outgoing> sent;
    l.give(demolish(1));
    ASSERT_TRUE(run_tick(l, sent));
    EXPECT_TRUE(sent.empty());
    l.give(demolish(2));
    ASSERT_TRUE(run_tick(l, sent));
    ASSERT_EQ(sent.size(), 1u);
    // Both commands were given during turn 0, so they leave together once its second tick ends.
    EXPECT_EQ(sent[0], Outgoing(outgoing::Input{2, {demolish(1), demolish(2)}}));
    EXPECT_TRUE(l.queue().empty());
    ASSERT_TRUE(run_tick(l, sent));
    ASSERT_TRUE(run_tick(l, sent));
    EXPECT_EQ(sent.back(), Outgoing(outgoing::Input{3, {}}));
    EXPECT_FALSE(run_tick(l, sent));  // turn 2 has not arrived
    EXPECT_FALSE(run_tick(l, sent));
    // A refused tick moves nothing on, so it can be tried again.
    EXPECT_EQ(l.turn(), 2u);
    EXPECT_EQ(l.ticks(), 0u);
}

TEST(Lockstep, CommandsOfTurnTwoAreAppliedBeforeTickEight) {
    Lockstep l;
    std::vector<Outgoing> sent;
    std::vector<sim::Command> applied;
    for (int t = 0; t < 4; ++t)
        ASSERT_TRUE(run_tick(l, sent));
    l.receive(2, {});
    l.receive(3, {});
    l.give(demolish(4));  // during tick 4
    ASSERT_TRUE(run_tick(l, sent));
    l.give(demolish(5));  // during tick 5
    ASSERT_TRUE(run_tick(l, sent));
    const auto& input = std::get<outgoing::Input>(sent.back());
    EXPECT_EQ(input.turn, 4u);
    // Hands the peer's own input back as the released turn 4, whose first tick is 4 * 2 = 8.
    l.receive(4, input.commands);
    for (int t = 6; t < 8; ++t)
        ASSERT_TRUE(run_tick(l, sent, &applied));
    EXPECT_TRUE(applied.empty());
    ASSERT_TRUE(run_tick(l, sent, &applied));  // tick 8
    EXPECT_EQ(applied, (std::vector<sim::Command>{demolish(4), demolish(5)}));
}

TEST(Lockstep, HashOnlyWhenClosingEverySixteenthTurn) {
    Lockstep l;
    std::vector<Outgoing> sent;
    int hashes = 0;
    // 96 ticks cover turns 0 to 47, so these lists are enough for no tick to wait.
    for (std::uint32_t t = 2; t < 50; ++t)
        l.receive(t, {});
    for (int tick = 0; tick < 96; ++tick)
        ASSERT_TRUE(run_tick(l, sent, nullptr, &hashes));
    EXPECT_EQ(hashes, 3);
    std::vector<std::uint32_t> hashed;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (const auto* h = std::get_if<outgoing::Hash>(&sent[i])) {
            hashed.push_back(h->turn);
            ASSERT_GT(i, 0u);
            EXPECT_EQ(std::get<outgoing::Input>(sent[i - 1]).turn, h->turn + 2);  // Input first
        }
    }
    EXPECT_EQ(hashed, (std::vector<std::uint32_t>{15, 31, 47}));
}

TEST(Lockstep, ReceiveKeepsOnlyTurnsNotPassedAndTheLastList) {
    Lockstep l;
    std::vector<Outgoing> sent;
    for (std::uint32_t t = 2; t < 5; ++t)
        l.receive(t, {});
    for (int tick = 0; tick < 10; ++tick)
        ASSERT_TRUE(run_tick(l, sent));
    // Ten ticks have finished turns 0 to 4, so turn 3 below comes too late and is dropped, while
    // turn 7 is still ahead and its second list replaces the first.
    ASSERT_EQ(l.turn(), 5u);
    l.receive(3, {demolish(3)});
    EXPECT_FALSE(l.turns().contains(3));
    l.receive(7, {demolish(1)});
    l.receive(7, {demolish(2)});
    EXPECT_EQ(l.turns().at(7), std::vector<sim::Command>{demolish(2)});
}

}  // namespace
