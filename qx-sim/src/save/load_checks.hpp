#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qx::sim {

struct World;
struct Vehicle;

// The cells a loaded world's records hold beyond their positions (job anchors and targets, homes, work
// centres, player starts): each must lie on the map, since the rules index the cell layers with them
// unchecked. The first breach, or none.
std::optional<std::string> cell_breach(const World& w);

// Every list whose length the game keeps to a bound declared with its field (codec::Bound) within it: a
// saved list longer than the game ever keeps it would make each pass over it that much slower.
std::optional<std::string> bound_breach(const World& w);

// The cells of the units' tasks and routes, the computer players' targets and the fliers on the map; the
// unit grid sized for the map; script events with at most three arguments (load_checks_tasks.cpp).
std::optional<std::string> task_breach(const World& w);

// The cells of animals and felled trees on the map, the coast blocks in it, dark temples' cursors on a slot
// and dark houses' states of their kinds' variants (with the rules), ferries no deeper than a save can hold
// (load_checks_records.cpp).
std::optional<std::string> record_breach(const World& w);

// Ferries carried inside ferries nest two levels each (the cargo list and the vehicle's map); past this many
// a save would break the readers' nesting limit of 1024, so the writer refuses it and the load checks too.
inline constexpr std::size_t MAX_CARGO_NESTING = 500;

// Whether some cargo list lies deeper than `left` levels below `vehicles`.
bool cargo_deeper_than(const std::vector<Vehicle>& vehicles, std::size_t left);

}  // namespace qx::sim
