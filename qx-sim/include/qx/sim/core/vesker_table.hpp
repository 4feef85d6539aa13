#pragma once

// The vesker table: the world's veskers in id order, with what lets the walking row skip the veskers that
// only count ticks.
//
// Most veskers spend most ticks counting down: a wait, a step in progress, an animation's tick count. The
// walking row may let such a vesker nap: it names the visit at which the vesker next has work, and until then
// skips it and leaves the counters in the record behind. Nothing else can see that the counters lag, because
// every way to the records goes through this table:
// - reading a vesker (the const accessors, const iteration, the conversion to the plain list) first brings
//   its counters up to date;
// - any non-const access also wakes the vesker, so the row visits it fully again from the next visit on.
//   Whoever changes a vesker thus ends its nap, whether or not the change matters to it.
// Waking costs speed, never correctness; per-tick code that only reads veskers reads them through a const
// table. A copy carries the naps along; equality compares the records alone.
//
// The same gateway versions the table for caches of derived state (who stands where): every non-const
// access counts as a change, whether or not it changes anything, and a copy, move or assignment begins a
// history of its own. A cache built at one version is good while the table still shows that version. A
// reference taken from a non-const access must not be written through after such a cache was built.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/entities.hpp"
#include "qx/sim/core/table_stamp.hpp"

namespace qx::sim {

// Where a vesker id is, or would be inserted, in the id-ordered vesker table.
struct VeskerSearch {
    std::size_t index = 0;
    bool found = false;
};

class VeskerTable {
  public:
    using Version = TableStamp::Version;

    using value_type = Vesker;
    using size_type = std::size_t;
    using iterator = std::vector<Vesker>::iterator;
    using const_iterator = std::vector<Vesker>::const_iterator;

    // What a napping vesker's skipped visits do beside counting `anim_ticks` up.
    enum class Count : std::uint8_t { Ticks, Wait, Progress };

    VeskerTable() = default;
    VeskerTable(std::vector<Vesker> units)
        : units_(std::move(units)), due_(units_.size(), AWAKE), naps_(units_.size()) {}
    VeskerTable(std::initializer_list<Vesker> units) : VeskerTable(std::vector<Vesker>(units)) {}
    VeskerTable& operator=(std::initializer_list<Vesker> units) { return *this = std::vector<Vesker>(units); }
    VeskerTable& operator=(std::vector<Vesker> units) {
        stamp_.change();
        units_ = std::move(units);
        due_.assign(units_.size(), AWAKE);
        naps_.assign(units_.size(), Nap{});
        napping_ = 0;
        return *this;
    }

    std::size_t size() const { return units_.size(); }
    bool empty() const { return units_.empty(); }
    Version version() const { return stamp_.version(); }

    // What the table holds for each unit: the record and its entries in the side tables.
    static constexpr std::size_t held_per_unit() {
        return sizeof(Vesker) + sizeof(std::uint64_t) + sizeof(Nap);
    }

    void reserve(std::size_t n) {
        units_.reserve(n);
        due_.reserve(n);
        naps_.reserve(n);
    }

    // Reading: the counters are brought up to date first.
    const Vesker& operator[](std::size_t i) const {
        settle(i);
        return units_[i];
    }
    const Vesker& at(std::size_t i) const {
        if (i >= units_.size()) out_of_range(i);
        settle(i);
        return units_[i];
    }
    const Vesker& front() const { return (*this)[0]; }
    const Vesker& back() const { return (*this)[units_.size() - 1]; }
    const_iterator begin() const {
        settle_all();
        return units_.cbegin();
    }
    const_iterator end() const { return units_.cend(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    operator const std::vector<Vesker>&() const {
        settle_all();
        return units_;
    }
    const std::vector<Vesker>& list() const { return *this; }
    const Vesker* data() const { return list().data(); }
    // Where the vesker with `id` stands, or would stand, in the id order. Ids never lag behind, so nothing is
    // brought up to date.
    std::size_t lower_bound_id(std::uint32_t id) const {
        const auto it = std::lower_bound(units_.begin(), units_.end(), id,
                                         [](const Vesker& v, std::uint32_t key) { return v.id < key; });
        return static_cast<std::size_t>(it - units_.begin());
    }
    std::uint32_t id_at(std::size_t i) const { return units_[i].id; }

    // Changing: the vesker is woken.
    Vesker& operator[](std::size_t i) {
        stamp_.change();
        wake(i);
        return units_[i];
    }
    Vesker& at(std::size_t i) {
        if (i >= units_.size()) out_of_range(i);
        stamp_.change();
        wake(i);
        return units_[i];
    }
    Vesker& front() { return (*this)[0]; }
    Vesker& back() { return (*this)[units_.size() - 1]; }
    // Every vesker, to change any of them: all are woken.
    std::vector<Vesker>& all() {
        stamp_.change();
        wake_all();
        return units_;
    }

    void push_back(Vesker v) {
        stamp_.change();
        units_.push_back(std::move(v));
        due_.push_back(AWAKE);
        naps_.emplace_back();
    }
    template <class... Args>
    Vesker& emplace_back(Args&&... args) {
        stamp_.change();
        units_.emplace_back(std::forward<Args>(args)...);
        due_.push_back(AWAKE);
        naps_.emplace_back();
        return units_.back();
    }
    void insert(std::size_t at, Vesker v);
    void erase(std::size_t at) { erase(at, at + 1); }
    void pop_back() { erase(units_.size() - 1); }
    void erase(std::size_t from, std::size_t to);
    // Removes the veskers matching `pred` (called with a const Vesker&) and returns how many went.
    template <class Pred>
    std::size_t erase_if(Pred&& pred) {
        stamp_.change();
        if (in_row_) wake_all();
        std::size_t kept = 0;
        const std::size_t n = units_.size();
        for (std::size_t i = 0; i < n; ++i) {
            settle(i);
            if (pred(std::as_const(units_[i]))) {
                if (due_[i] != AWAKE) --napping_;
                continue;
            }
            if (kept != i) {
                units_[kept] = std::move(units_[i]);
                due_[kept] = due_[i];
                naps_[kept] = naps_[i];
            }
            ++kept;
        }
        units_.resize(kept);
        due_.resize(kept);
        naps_.resize(kept);
        return n - kept;
    }
    void clear() {
        stamp_.change();
        units_.clear();
        due_.clear();
        naps_.clear();
        napping_ = 0;
    }
    void resize(std::size_t n) {
        stamp_.change();
        // Shrinking goes through `erase`, which keeps the count of napping veskers.
        if (n < units_.size()) return erase(n, units_.size());
        units_.resize(n);
        due_.resize(n, AWAKE);
        naps_.resize(n);
    }

    bool operator==(const VeskerTable& o) const { return list() == o.list(); }

    // ---- the walking row's side ----

    // A walking row begins and ends; `at` names the vesker it visits, in table order.
    void begin_row() {
        ++rows_;
        in_row_ = true;
        cursor_ = 0;
    }
    void row_at(std::size_t i) { cursor_ = i; }
    void end_row() { in_row_ = false; }

    // Whether the row skips vesker `i` this time: it naps, and its next full visit lies in a later row. A
    // vesker whose visit is due is brought up to date and woken.
    bool skip(std::size_t i) {
        const std::uint64_t due = due_[i];
        if (due == AWAKE) return false;
        if (due > rows_) return true;
        end_nap(i);
        return false;
    }
    bool napping(std::size_t i) const { return due_[i] != AWAKE; }
    // The record of vesker `i` as it stands, its counters (`wait`, `progress`, `anim_ticks`) possibly behind:
    // for passes over every vesker that look only at what a nap leaves alone (kind, place, task, ...) and
    // would otherwise bring every napping vesker up to date in passing.
    const Vesker& raw(std::size_t i) const { return units_[i]; }

    // Lets vesker `i`, just visited by the row, nap: the next `skipped` visits only count, the one after is a
    // full visit again. `cell` is kept for the row (where the vesker stands in the crowd).
    void nap(std::size_t i, std::uint64_t skipped, Count count, std::uint32_t cell) {
        // The visit is over: from here on the row has passed `i`.
        cursor_ = std::max(cursor_, i + 1);
        if (!naps_allowed_) return;
        if (due_[i] == AWAKE) ++napping_;
        due_[i] = rows_ + skipped + 1;
        Nap& n = naps_[i];
        n.since = rows_;
        n.count = count;
        n.cell = cell;
    }
    std::uint32_t nap_cell(std::size_t i) const { return naps_[i].cell; }
    std::size_t napping() const { return napping_; }
    // With naps off every row visits every vesker fully, as a check on the naps (they must change nothing).
    void allow_naps(bool on) {
        if (!on) wake_all();
        naps_allowed_ = on;
    }
    // Naps ended by an access before they were due, for measuring.
    std::uint64_t wakes() const { return wakes_; }

  private:
    static constexpr std::uint64_t AWAKE = 0;

    // The rest of a nap; its due row lives apart in `due_`, so that the check every access makes, whether
    // the vesker naps at all, reads a dense array.
    struct Nap {
        // The visits whose counting the record holds.
        std::uint64_t since = 0;
        Count count = Count::Ticks;
        std::uint32_t cell = 0;
    };

    // The visits of vesker `i` made so far.
    std::uint64_t visits(std::size_t i) const { return rows_ - (in_row_ && cursor_ <= i ? 1 : 0); }

    // Awake veskers take the inline test alone; the rest is out of line.
    void settle(std::size_t i) const {
        if (due_[i] != AWAKE) settle_napping(i);
    }
    void wake(std::size_t i) {
        if (due_[i] != AWAKE) wake_napping(i);
    }
    void settle_napping(std::size_t i) const;
    void wake_napping(std::size_t i);
    void end_nap(std::size_t i);
    void settle_all() const {
        if (napping_ == 0) return;
        for (std::size_t i = 0; i < units_.size(); ++i)
            settle(i);
    }
    void wake_all() {
        if (napping_ == 0) return;
        for (std::size_t i = 0; i < units_.size(); ++i)
            wake(i);
    }
    void catch_up(std::size_t i) const;
    [[noreturn]] void out_of_range(std::size_t i) const;

    mutable std::vector<Vesker> units_;
    // Per vesker: the row of its next full visit, AWAKE when every row visits it.
    std::vector<std::uint64_t> due_;
    mutable std::vector<Nap> naps_;
    std::size_t napping_ = 0;
    std::uint64_t wakes_ = 0;
    bool naps_allowed_ = true;
    std::uint64_t rows_ = 0;
    bool in_row_ = false;
    std::size_t cursor_ = 0;
    TableStamp stamp_{};
};

}  // namespace qx::sim

namespace qx::codec {
template <>
struct IsList<sim::VeskerTable> : std::true_type {};
// Read saves count the side tables' entries against their list budget.
template <>
struct ListHeld<sim::VeskerTable> {
    static constexpr std::size_t per_element = sim::VeskerTable::held_per_unit();
};
}  // namespace qx::codec
