#pragma once

// The stack table: the world's goods stacks on the ground, in the order they were made, with what lets the
// caches derived from it (the cells holding a stack, for the walking row and the map scripts' area calls)
// take in only what changed.
//
// Those caches hold where the stacks lie, so the table keeps to one rule and every way to it goes through
// here: a stack never moves and keeps its id. Its goods, their promises and its owner change in place,
// through a `StackRef`, which offers no way to its id or cell. Stacks join only at the end and leave keeping
// the order of the rest. Each removal, and a copy, move or assignment of the whole table, gives it a new
// version; appending does not. A cache built from the first n stacks at one version is therefore good for
// them while the table still shows that version, and takes in the stacks from n on.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/entities.hpp"
#include "qx/sim/core/table_stamp.hpp"

namespace qx::sim {

// A stack as it may change where it lies: its good, amount, promises and owner; its id and cell only read.
class StackRef {
  public:
    explicit StackRef(Stack& s)
        : id(s.id),
          good(s.good),
          amount(s.amount),
          pos(s.pos),
          reserved(s.reserved),
          owner(s.owner),
          stack_(&s) {}

    const std::uint32_t& id;
    std::uint8_t& good;
    std::uint8_t& amount;
    const grid::Pos& pos;
    std::uint8_t& reserved;
    std::uint8_t& owner;

    operator const Stack&() const { return *stack_; }
    bool operator==(const Stack& o) const { return *stack_ == o; }

  private:
    Stack* stack_;
};

class StackTable {
  public:
    using Version = TableStamp::Version;
    using value_type = Stack;
    using size_type = std::size_t;
    using const_iterator = std::vector<Stack>::const_iterator;
    using iterator = const_iterator;

    StackTable() = default;
    StackTable(std::vector<Stack> stacks) : stacks_(std::move(stacks)) {}
    StackTable(std::initializer_list<Stack> stacks) : stacks_(stacks) {}
    StackTable& operator=(std::vector<Stack> stacks) {
        stamp_.change();
        stacks_ = std::move(stacks);
        return *this;
    }
    StackTable& operator=(std::initializer_list<Stack> stacks) { return *this = std::vector<Stack>(stacks); }

    std::size_t size() const { return stacks_.size(); }
    bool empty() const { return stacks_.empty(); }
    Version version() const { return stamp_.version(); }
    void reserve(std::size_t n) { stacks_.reserve(n); }

    // Reading.
    const Stack& operator[](std::size_t i) const { return stacks_[i]; }
    const Stack& at(std::size_t i) const { return stacks_.at(i); }
    const Stack& front() const { return stacks_.front(); }
    const Stack& back() const { return stacks_.back(); }
    const_iterator begin() const { return stacks_.cbegin(); }
    const_iterator end() const { return stacks_.cend(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    operator std::span<const Stack>() const { return stacks_; }
    const std::vector<Stack>& list() const { return stacks_; }

    // Changing a stack where it lies.
    StackRef operator[](std::size_t i) { return StackRef(stacks_[i]); }
    StackRef at(std::size_t i) { return StackRef(stacks_.at(i)); }
    StackRef front() { return StackRef(stacks_.front()); }
    StackRef back() { return StackRef(stacks_.back()); }

    // A new stack, after the others. The reference is for filling in the stack just made (a reader of the
    // table's saved form does so), before anything derived from the table looks at it.
    void push_back(Stack s) { stacks_.push_back(std::move(s)); }
    template <class... Args>
    Stack& emplace_back(Args&&... args) {
        return stacks_.emplace_back(std::forward<Args>(args)...);
    }

    // Removing keeps the order of the rest.
    void erase(std::size_t at) {
        stamp_.change();
        stacks_.erase(stacks_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    void erase(const_iterator at) { erase(static_cast<std::size_t>(at - begin())); }
    void pop_back() { erase(stacks_.size() - 1); }
    // Removes the stacks matching `pred` (called with a const Stack&) and returns how many went.
    template <class Pred>
    std::size_t erase_if(Pred&& pred) {
        const std::size_t gone = std::erase_if(stacks_, [&](const Stack& s) { return pred(s); });
        if (gone != 0) stamp_.change();
        return gone;
    }
    void clear() {
        stamp_.change();
        stacks_.clear();
    }

    bool operator==(const StackTable& o) const { return stacks_ == o.stacks_; }

  private:
    std::vector<Stack> stacks_;
    TableStamp stamp_{};
};

}  // namespace qx::sim

namespace qx::codec {
template <>
struct IsList<sim::StackTable> : std::true_type {};
}  // namespace qx::codec
