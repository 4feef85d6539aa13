#pragma once

// The one channel type of the LAN code: a queue between threads with any number of senders and one
// receiver, bounded or not. Threads meet only through it. Dropping every sender closes it for the receiver
// once it is empty; dropping the receiver makes every later send fail.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qx::net {

enum class SendStatus { sent, full, closed };

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t capacity = 0;
    std::size_t senders = 1;
    bool receiver = true;
};

}  // namespace detail

template <class T>
class Sender {
  public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Sender(const Sender& o) : s_(o.s_) {
        if (s_) {
            std::lock_guard lock(s_->mutex);
            ++s_->senders;
        }
    }
    Sender& operator=(const Sender& o) {
        Sender copy(o);
        std::swap(s_, copy.s_);
        return *this;
    }
    Sender(Sender&& o) noexcept = default;
    Sender& operator=(Sender&& o) noexcept {
        if (this != &o) {
            drop();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    ~Sender() { drop(); }

    // Puts the value in without waiting: `full` when a bounded channel holds its capacity, `closed` when the
    // receiver is gone. The value is dropped unless sent.
    SendStatus try_send(T value) {
        if (!s_) return SendStatus::closed;
        {
            std::lock_guard lock(s_->mutex);
            if (!s_->receiver) return SendStatus::closed;
            if (s_->items.size() >= s_->capacity) return SendStatus::full;
            s_->items.push_back(std::move(value));
        }
        s_->ready.notify_one();
        return SendStatus::sent;
    }
    // For an unbounded channel: false only when the receiver is gone.
    bool send(T value) { return try_send(std::move(value)) == SendStatus::sent; }

    // Closes this end early.
    void drop() {
        if (!s_) return;
        {
            std::lock_guard lock(s_->mutex);
            --s_->senders;
        }
        s_->ready.notify_all();
        s_.reset();
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
  public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            drop();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    ~Receiver() { drop(); }

    // Waits for the next value; none once the channel is empty and every sender is gone.
    std::optional<T> recv() {
        std::unique_lock lock(s_->mutex);
        s_->ready.wait(lock, [&] { return !s_->items.empty() || s_->senders == 0; });
        return take();
    }
    // Waits at most `timeout`.
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(s_->mutex);
        s_->ready.wait_for(lock, timeout, [&] { return !s_->items.empty() || s_->senders == 0; });
        return take();
    }
    // The next value if one waits.
    std::optional<T> try_recv() {
        std::lock_guard lock(s_->mutex);
        return take();
    }
    // Every sender is gone and nothing waits.
    bool closed() const {
        std::lock_guard lock(s_->mutex);
        return s_->items.empty() && s_->senders == 0;
    }

    void drop() {
        if (!s_) return;
        std::deque<T> rest;
        {
            std::lock_guard lock(s_->mutex);
            s_->receiver = false;
            rest.swap(s_->items);
        }
        s_.reset();
    }

  private:
    std::optional<T> take() {
        if (s_->items.empty()) return std::nullopt;
        std::optional<T> v(std::move(s_->items.front()));
        s_->items.pop_front();
        return v;
    }

    std::shared_ptr<detail::ChannelState<T>> s_;
};

inline constexpr std::size_t UNBOUNDED = std::numeric_limits<std::size_t>::max();

template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity = UNBOUNDED) {
    auto s = std::make_shared<detail::ChannelState<T>>();
    s->capacity = capacity;
    return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace qx::net
