#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace qx::ui::detail {

// The unit nearest to a place among those offered; ties go to the lower id, whatever the order of offers.
class Nearest {
  public:
    void offer(std::uint32_t distance, std::uint32_t id) {
        const std::pair candidate{distance, id};
        if (!best_ || candidate < *best_) best_ = candidate;
    }
    std::optional<std::uint32_t> id() const {
        if (!best_) return std::nullopt;
        return best_->second;
    }

  private:
    std::optional<std::pair<std::uint32_t, std::uint32_t>> best_;  // (distance, id)
};

}  // namespace qx::ui::detail
