// The channel between threads: order, bounds, and how either end going away is seen by the other.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "qx/net/channel.hpp"

namespace {

using namespace qx::net;
using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndClosesWhenTheLastSenderGoes) {
    auto [tx, rx] = channel<int>();
    Sender<int> second = tx;
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(second.send(2));
    tx.drop();
    EXPECT_EQ(rx.try_recv(), 1);
    // One value is still queued and the second sender lives, so the channel is not closed.
    EXPECT_FALSE(rx.closed());
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    // Empty is not the same as closed: the second sender could still send, though try_recv has
    // nothing to give.
    EXPECT_FALSE(rx.closed());
    second.drop();
    EXPECT_TRUE(rx.closed());
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, BoundedChannelRefusesBeyondItsCapacity) {
    auto [tx, rx] = channel<int>(2);
    EXPECT_EQ(tx.try_send(1), SendStatus::sent);
    EXPECT_EQ(tx.try_send(2), SendStatus::sent);
    EXPECT_EQ(tx.try_send(3), SendStatus::full);
    // Taking one value frees one of the two places, so 4 fits where 3 was refused.
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(tx.try_send(4), SendStatus::sent);
    rx.drop();
    EXPECT_EQ(tx.try_send(5), SendStatus::closed);
}

TEST(Channel, ReceiverWakesForValuesFromOtherThreads) {
    auto [tx, rx] = channel<int>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, sender = tx] mutable {
            for (int i = 0; i < 100; ++i)
                sender.send(t * 1000 + i);
        });
    }
    // The first sender must go too: while it lives the channel stays open, and the loop below
    // would sit out its full 10 s after the last value.
    tx.drop();
    // Starts at -1 so that each thread's first value, 0, counts as greater.
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto v = rx.recv_for(10s)) {
        const int t = *v / 1000;
        EXPECT_GT(*v % 1000, last[static_cast<std::size_t>(t)]);  // each sender's values in order
        last[static_cast<std::size_t>(t)] = *v % 1000;
        ++count;
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(count, 400);
}

}  // namespace
