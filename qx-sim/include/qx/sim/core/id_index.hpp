#pragma once

// Where an entity of a table stands, by its id: an open-addressing hash of id -> table index. It is a hint,
// not a truth: callers check the entry at the index they get back, so the table may change under it (an
// entity removed, one added) and the index is rebuilt when a check fails. A table that repeats an id (only
// a damaged one can) gets no hints, so that its look-ups keep the order of the caller's own search.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace qx::sim {

class IdIndex {
  public:
    static constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

    // The index stored for the id, NONE when it has none.
    std::uint32_t find(std::uint32_t id) const {
        if (slots_.empty() || !unique_) return NONE;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = hash(id) & mask;; s = (s + 1) & mask) {
            const Slot& slot = slots_[s];
            if (slot.index == NONE) return NONE;
            if (slot.id == id) return slot.index;
        }
    }

    // Whether a rebuild for a table of `size` entries can give new hints: not when the same table repeated
    // an id at the last rebuild.
    bool worth_rebuilding(std::size_t size) const { return unique_ || size != size_; }

    // Indexes the ids of `table` (anything with an `id`).
    template <class Table>
    void rebuild(const Table& table) {
        unique_ = true;
        size_ = table.size();
        std::size_t capacity = 16;
        while (capacity < 2 * table.size())
            capacity *= 2;
        slots_.assign(capacity, Slot{});
        const std::size_t mask = capacity - 1;
        for (std::size_t i = 0; i < table.size() && i < NONE; ++i) {
            const std::uint32_t id = table[i].id;
            for (std::size_t s = hash(id) & mask;; s = (s + 1) & mask) {
                Slot& slot = slots_[s];
                if (slot.index == NONE) {
                    slot = Slot{id, static_cast<std::uint32_t>(i)};
                    break;
                }
                if (slot.id == id) {
                    unique_ = false;
                    return;
                }
            }
        }
    }

  private:
    struct Slot {
        std::uint32_t id = 0;
        std::uint32_t index = NONE;
    };
    static std::size_t hash(std::uint32_t id) { return (id * 0x9E3779B1u) >> 7; }

    std::vector<Slot> slots_;
    bool unique_ = true;
    std::size_t size_ = 0;
};

}  // namespace qx::sim
