#pragma once

// What the regions' upkeep costs while a caller watches: a script call that changes the map's blocking pays
// for the cells the upkeep visited on its behalf. Accounting only: no rule of the game reads it, and the
// count is the same on every machine, as the upkeep is.

#include <cstdint>

namespace qx::sim::reach {

// While one lives, the cells that `World::set_blocked`'s searches and `World::update_regions`' renumbering
// visit on this thread are counted into it; a meter made within another's life hands its count on to the
// other when it ends.
class WorkMeter {
  public:
    WorkMeter();
    ~WorkMeter();
    WorkMeter(const WorkMeter&) = delete;
    WorkMeter& operator=(const WorkMeter&) = delete;

    std::uint64_t cells() const { return cells_; }

  private:
    WorkMeter* outer_;
    std::uint64_t cells_ = 0;
    friend void count_work(std::uint64_t cells);
};

// Counts cells visited into the meter in force, if any.
void count_work(std::uint64_t cells);

}  // namespace qx::sim::reach
