#pragma once

// Shared by the work sources (work.cpp, work_steps.cpp, work_target.cpp): the program list of a worker
// without copies, and the parts of starting a program that the target search owns.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "qx/sim/core/rules.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::work {

// The worker's programs at a workplace, read in place from the shared rules.
struct ProgramList {
    std::span<const Program> list{};
    const Program* own = nullptr;  // the worker kind's own program, used when the building has none

    std::size_t size() const { return own ? 1 : list.size(); }
    const Program* at(std::size_t i) const {
        if (own) return i == 0 ? own : nullptr;
        return i < list.size() ? &list[i] : nullptr;
    }
};

ProgramList program_list(const World& w, const Vesker& worker, const Building& building);

// The running program of a worker, or null.
const Program* running_program(const World& w, std::size_t worker, std::size_t building);

bool is_smith(const World& w, const Building& building);

// The target of program `index` of the workplace before it starts: none = skip the program; a value = start
// with that target (itself none for a workshop program or a mine roll without ore).
std::optional<std::optional<grid::Pos>> find_target(World& w, std::size_t building, std::uint8_t index,
                                                    const Program& program);

// A started program's target is claimed while the program runs, so that no second worker takes it (a mine's
// roll claims nothing); a hunter's prey turns Hunted.
void claim_target(World& w, const Program& program, grid::Pos target);

// The weapon or tool smith's next product; false when it may not work.
bool choose_product(World& w, std::size_t building);

// The number of spiral entries within radius r: the area table where it reaches, else a count.
std::size_t spiral_entries(const World& w, std::uint32_t r);

// The building's door cell: its position plus the rule's door offset, (0, 1) without one; none off the map.
std::optional<grid::Pos> door_cell(const World& w, const Building& b);

// The pause of a worker after a job at the workplace (none: no workplace with that id).
std::uint16_t job_pause(const World& w, const Building* building);

}  // namespace qx::sim::work
