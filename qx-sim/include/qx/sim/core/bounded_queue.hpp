#pragma once

// The world's bounded queues (messages, calls, parcels): they drop their oldest entries in one go once they
// grow past the limit.

#include <cstddef>
#include <utility>
#include <vector>

namespace qx::sim {

inline constexpr std::size_t QUEUE_LIMIT = 512;
inline constexpr std::size_t QUEUE_DROP = 256;

template <class T>
void push_bounded(std::vector<T>& queue, T value) {
    queue.push_back(std::move(value));
    if (queue.size() > QUEUE_LIMIT) queue.erase(queue.begin(), queue.begin() + QUEUE_DROP);
}

}  // namespace qx::sim
