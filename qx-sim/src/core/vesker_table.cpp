#include "qx/sim/core/vesker_table.hpp"

#include <atomic>
#include <stdexcept>

#include <fmt/format.h>

namespace qx::sim {

std::uint64_t TableStamp::new_history() noexcept {
    // Shared by every thread: a table may be copied on one and read on another.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void VeskerTable::catch_up(std::size_t i) const {
    Nap& n = naps_[i];
    // A nap never outlasts its due visit; the bound only guards the counters should a row be missed.
    const std::uint64_t done = std::min(visits(i), due_[i] - 1);
    if (done <= n.since) return;
    const std::uint64_t k = done - n.since;
    n.since = done;
    Vesker& v = units_[i];
    v.anim_ticks = static_cast<std::uint16_t>(std::min<std::uint64_t>(0xFFFF, v.anim_ticks + k));
    switch (n.count) {
        case Count::Ticks:
            break;
        case Count::Wait:
            v.wait = static_cast<std::uint16_t>(v.wait - std::min<std::uint64_t>(v.wait, k));
            break;
        case Count::Progress:
            v.progress = static_cast<std::uint16_t>(std::min<std::uint64_t>(0xFFFF, v.progress + k));
            break;
    }
}

void VeskerTable::settle_napping(std::size_t i) const {
    if (naps_[i].since < visits(i)) catch_up(i);
}

void VeskerTable::wake_napping(std::size_t i) {
    end_nap(i);
    ++wakes_;
}

void VeskerTable::end_nap(std::size_t i) {
    catch_up(i);
    due_[i] = AWAKE;
    --napping_;
}

void VeskerTable::out_of_range(std::size_t i) const {
    throw std::out_of_range(fmt::format("vesker index {} out of range (table of {})", i, units_.size()));
}

void VeskerTable::insert(std::size_t at, Vesker v) {
    stamp_.change();
    // During a row the row's position would name other veskers after the shift: everyone wakes first.
    if (in_row_) wake_all();
    units_.insert(units_.begin() + static_cast<std::ptrdiff_t>(at), std::move(v));
    due_.insert(due_.begin() + static_cast<std::ptrdiff_t>(at), AWAKE);
    naps_.insert(naps_.begin() + static_cast<std::ptrdiff_t>(at), Nap{});
}

void VeskerTable::erase(std::size_t from, std::size_t to) {
    stamp_.change();
    if (in_row_) wake_all();
    for (std::size_t i = from; i < to; ++i)
        if (due_[i] != AWAKE) --napping_;
    units_.erase(units_.begin() + static_cast<std::ptrdiff_t>(from),
                 units_.begin() + static_cast<std::ptrdiff_t>(to));
    due_.erase(due_.begin() + static_cast<std::ptrdiff_t>(from),
               due_.begin() + static_cast<std::ptrdiff_t>(to));
    naps_.erase(naps_.begin() + static_cast<std::ptrdiff_t>(from),
                naps_.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace qx::sim
