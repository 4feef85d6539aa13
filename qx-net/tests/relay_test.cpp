// The host's relay: merging inputs into released turns, leaving and coming back, the history a returning
// peer gets, and the commands a peer may not send.

#include <gtest/gtest.h>

#include <vector>

#include "qx/net/lockstep.hpp"

namespace {

using namespace qx;
using namespace qx::net;
using Commands = std::vector<sim::Command>;

sim::Command demolish(std::uint8_t player, std::uint32_t building) {
    return sim::command::Demolish{player, building};
}

// Drops the commands, for tests that care only about which turns came out and in what order.
std::vector<std::uint32_t> turn_numbers(const TurnList& turns) {
    std::vector<std::uint32_t> out;
    for (const auto& [t, c] : turns)
        out.push_back(t);
    return out;
}

const std::uint8_t SLOTS_0_2[] = {0, 2};

// The player written in a command does not count: the relay replaces it with the slot that sent
// it, so 7 becomes 2 and 5 becomes 0. The merged turn is ordered by slot and not by arrival, as
// slot 2 reports first here but comes second. The history has 3 entries because turns 0 and 1 are
// in it from the start, empty.
TEST(Relay, ReleasesATurnOnceEveryRequiredSlotReported) {
    Relay r(SLOTS_0_2);
    r.input(1, 2, {demolish(1, 9)});
    EXPECT_TRUE(r.inputs().empty());  // slot 1 is not in play
    r.input(2, 2, {demolish(7, 20), demolish(7, 21)});
    EXPECT_TRUE(r.complete().empty());
    r.input(0, 2, {demolish(5, 10)});
    const TurnList released = r.complete();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].first, 2u);
    EXPECT_EQ(released[0].second, (Commands{demolish(0, 10), demolish(2, 20), demolish(2, 21)}));
    EXPECT_EQ(r.next(), 3u);
    EXPECT_EQ(r.history().size(), 3u);
}

// Turn 3 has both reports early but must wait, since turns are released strictly in order. Once
// turn 2 is filled, a single complete() gives out both.
TEST(Relay, ABlockedTurnHoldsBackLaterOnes) {
    Relay r(SLOTS_0_2);
    r.input(0, 3, {});
    r.input(2, 3, {});
    r.input(0, 2, {});
    EXPECT_TRUE(r.complete().empty());
    r.input(2, 2, {demolish(2, 1)});
    r.input(2, 2, {demolish(2, 2)});  // replaces the first
    const TurnList released = r.complete();
    EXPECT_EQ(turn_numbers(released), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(released[0].second, Commands{demolish(2, 2)});
}

TEST(Relay, InputForAReleasedTurnIsDropped) {
    const std::uint8_t slot0[] = {0};
    Relay r(slot0);
    for (std::uint32_t t = 2; t < 5; ++t)
        r.input(0, t, {});
    ASSERT_EQ(r.complete().size(), 3u);
    ASSERT_EQ(r.next(), 5u);
    // Turn 4 is already out and next() is 5. A late input must not be stored, as no later
    // complete() would ever take it away.
    r.input(0, 4, {demolish(0, 1)});
    EXPECT_TRUE(r.inputs().empty());
}

TEST(Relay, LeavingReleasesTurnsWaitingOnlyForThatSlot) {
    Relay r(SLOTS_0_2);
    for (std::uint32_t t = 2; t < 6; ++t) {
        r.input(0, t, {});
        r.input(2, t, {});
    }
    r.complete();
    r.input(0, 6, {demolish(0, 6)});
    r.input(0, 7, {});
    r.input(2, 7, {demolish(2, 7)});  // sent before leaving
    EXPECT_TRUE(r.complete().empty());
    // Leaving does two things: slot 2 is no longer waited for, which frees turn 6, and its input
    // already stored for turn 7 is thrown away, so that turn comes out empty.
    r.leave(2);
    const TurnList released = r.complete();
    EXPECT_EQ(turn_numbers(released), (std::vector<std::uint32_t>{6, 7}));
    EXPECT_EQ(released[0].second, Commands{demolish(0, 6)});
    EXPECT_TRUE(released[1].second.empty());
}

TEST(Relay, ComingBackIsRequiredFromTwoTurnsOn) {
    Relay r(SLOTS_0_2);
    r.leave(2);
    for (std::uint32_t t = 2; t < 10; ++t)
        r.input(0, t, {});
    r.complete();
    ASSERT_EQ(r.next(), 10u);
    // The next turn is 10, so the slot is required from 10 + 2 = 12 on. Turns 10 and 11 go out
    // without waiting for it, while 12 and 13 hold although slot 0 has reported for both.
    EXPECT_EQ(r.back(2), 12u);
    for (std::uint32_t t = 10; t < 14; ++t)
        r.input(0, t, {});
    r.input(2, 11, {demolish(2, 11)});  // a slot not yet required still contributes
    const TurnList released = r.complete();
    EXPECT_EQ(turn_numbers(released), (std::vector<std::uint32_t>{10, 11}));
    EXPECT_EQ(released[1].second, Commands{demolish(2, 11)});
    r.input(2, 12, {});
    EXPECT_EQ(turn_numbers(r.complete()), (std::vector<std::uint32_t>{12}));
}

// With nobody to wait for, every turn would count as complete and the release would never end. The
// relay must therefore give out nothing, whether it started without slots or the last one left.
TEST(Relay, NothingIsReleasedWhenNoSlotIsInPlay) {
    Relay none(std::span<const std::uint8_t>{});
    EXPECT_TRUE(none.complete().empty());
    EXPECT_EQ(none.next(), 2u);
    const std::uint8_t slot[] = {3};
    Relay left(slot);
    left.leave(3);
    EXPECT_TRUE(left.complete().empty());
}

TEST(Relay, TurnsFromCopiesTheHistory) {
    const std::uint8_t slot0[] = {0};
    Relay r(slot0);
    r.input(0, 2, {demolish(0, 2)});
    r.complete();
    const TurnList all = r.turns_from(0);
    EXPECT_EQ(turn_numbers(all), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(all[0].second.empty());
    EXPECT_EQ(all[2].second, Commands{demolish(0, 2)});
    EXPECT_EQ(turn_numbers(r.turns_from(2)), (std::vector<std::uint32_t>{2}));
    // Turn 3 is the next one and not yet released, so the list is empty. The largest 32-bit number
    // must give the same result.
    EXPECT_TRUE(r.turns_from(3).empty());
    EXPECT_TRUE(r.turns_from(0xFFFFFFFFu).empty());
}

TEST(Relay, PeersSendOnlyInterfaceScriptEventsForThemselves) {
    const std::uint8_t slot1[] = {1};
    Relay r(slot1);
    Commands sent;
    // The counter is an int because an 8-bit one would wrap before reaching 256 and never end the
    // loop.
    for (int e = 0; e < 256; ++e)
        sent.push_back(sim::command::ScriptEvent{0, static_cast<std::uint8_t>(e), {e}});
    const std::size_t refused = r.input(1, 2, sent);
    const TurnList released = r.complete();
    ASSERT_EQ(released.size(), 1u);
    std::vector<int> kept;
    for (const sim::Command& c : released[0].second) {
        const auto& e = std::get<sim::command::ScriptEvent>(c);
        EXPECT_EQ(e.player, 1);
        kept.push_back(e.event);
    }
    // These 13 event numbers pass out of 256; input() returns how many it refused, here 243. The
    // commands were sent with player 0 and arrive with player 1, the sending slot.
    EXPECT_EQ(kept, (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 22}));
    EXPECT_EQ(refused, 256u - kept.size());
}

TEST(Relay, SavePointsKeepMemoryFlat) {
    // About four hours at ten ticks a second, with a save point every 1,000 turns.
    const std::uint8_t slots[] = {0, 1};
    Relay r(slots);
    std::size_t most = 0;
    for (std::uint32_t t = 2; t < 72'000; ++t) {
        r.input(0, t, {demolish(0, t)});
        r.input(1, t, {});
        r.complete();
        if (t % 16 == 15) r.hashes().emplace(t, t);
        if (t % 1000 == 0) r.rebase(t);
        // Between two save points the history grows to about 1,000 turns and the hashes, one every
        // 16 turns, to about 63. The limit of 1,100 holds only if rebase() trims both.
        most = std::max(most, r.history().size() + r.hashes().size());
    }
    EXPECT_LE(most, 1100u);
    EXPECT_EQ(r.base(), 71'000u);
    EXPECT_EQ(r.base() + r.history().size(), r.next());
    // Asking from turn 0 gives only what is kept. The base turn 71,000 itself stays, and the first
    // hash left is 71,007, the first number from there on with remainder 15 when divided by 16.
    const TurnList kept = r.turns_from(0);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front().first, 71'000u);
    EXPECT_EQ(kept.front().second, Commands{demolish(0, 71'000)});
    EXPECT_EQ(r.hashes().begin()->first, 71'007u);
}

}  // namespace
