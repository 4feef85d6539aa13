#pragma once

// The version of a world table, for caches derived from it: a cache built at one version is good while the
// table still shows it. A copy, a move (on both sides) or an assignment takes a new history, so that no two
// tables ever show the same version with different records; the table counts its changes within a history.

#include <cstdint>

namespace qx::sim {

class TableStamp {
  public:
    // Which state of the table something was derived from: equal versions, equal records.
    struct Version {
        std::uint64_t history = 0;
        std::uint64_t changes = 0;
        bool operator==(const Version&) const = default;
    };

    TableStamp() : history_(new_history()) {}
    TableStamp(const TableStamp&) : history_(new_history()) {}
    TableStamp(TableStamp&& o) noexcept : history_(new_history()) { o.restart(); }
    TableStamp& operator=(const TableStamp&) {
        restart();
        return *this;
    }
    TableStamp& operator=(TableStamp&& o) noexcept {
        restart();
        o.restart();
        return *this;
    }
    ~TableStamp() = default;

    void change() { ++changes_; }
    Version version() const { return {history_, changes_}; }

  private:
    void restart() {
        history_ = new_history();
        changes_ = 0;
    }
    static std::uint64_t new_history() noexcept;

    std::uint64_t history_;
    std::uint64_t changes_ = 0;
};

}  // namespace qx::sim
