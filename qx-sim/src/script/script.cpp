/*
 * Runs a world's map script through a shared handle, answers a script's questions about its view,
 * and queues what the world has to tell the script. Each host call on a ScriptSlot copies the
 * shared pointer, then takes the mutex and only then enters the host, so threads sharing a slot
 * enter it one at a time. An exception leaving the host sets the poisoned flag; from then on
 * saving, restarting and resuming are skipped, while ticks and victory checks still reach the
 * host.
 */
#include "qx/sim/script/script.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "qx/sim/core/bounded_queue.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace script {

namespace {

std::uint32_t count_kind(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& entries,
                         std::uint8_t kind) {
    // Entries that repeat a kind are added together, and a kind that is not listed gives 0.
    std::uint32_t sum = 0;
    for (const auto& [k, n] : entries)
        if (k == kind) sum += n;
    return sum;
}

// Marks the slot poisoned when the host call it guards is left by an exception.
class PoisonOnUnwind {
  public:
    explicit PoisonOnUnwind(std::atomic<bool>& flag) : flag_(flag) {}
    PoisonOnUnwind(const PoisonOnUnwind&) = delete;
    PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;
    ~PoisonOnUnwind() {
        // Compared with the count at construction, not with zero: a guard made while another
        // exception is already unwinding marks the slot only when its own host call throws.
        if (std::uncaught_exceptions() > pending_) flag_ = true;
    }

  private:
    std::atomic<bool>& flag_;
    int pending_ = std::uncaught_exceptions();
};

}  // namespace

std::uint32_t veskers(const ScriptView& view, std::uint8_t kind) {
    return count_kind(view.veskers, kind);
}

std::uint32_t vehicles(const ScriptView& view, std::uint8_t kind) {
    return count_kind(view.vehicles, kind);
}

bool building_selected(const ScriptView& view, std::int64_t kind) {
    // The range test keeps a script that asks for kind 0 from matching a view whose building is 0.
    return kind >= 1 && kind <= 82 && view.building == kind;
}

bool on_screen(const ScriptView& view, std::int64_t x, std::int64_t y) {
    if (!view.view) return false;
    const auto [x0, y0, x1, y1] = *view.view;
    return x0 <= x && x <= x1 && y0 <= y && y <= y1;
}

ScriptSlot ScriptSlot::make(std::unique_ptr<ScriptHost> host) {
    // The slot's methods use the host without a null check, so a missing one has to stop here.
    if (!host) std::abort();
    auto shared = std::make_shared<Shared>();
    shared->host = std::move(host);
    return ScriptSlot(std::move(shared));
}

// Each call keeps its own reference: the host may replace the world's slot, and with it this handle, while
// it runs.
void ScriptSlot::tick(World& world) const {
    const std::shared_ptr<Shared> keep = shared_;
    const std::lock_guard lock(keep->mutex);
    // Declared after the lock, so it is destroyed first: the flag is set while the mutex is still
    // held, and a call waiting for the mutex finds it set.
    const PoisonOnUnwind guard(keep->poisoned);
    keep->host->tick(world);
}

bool ScriptSlot::victory_check(World& world) const {
    const std::shared_ptr<Shared> keep = shared_;
    const std::lock_guard lock(keep->mutex);
    const PoisonOnUnwind guard(keep->poisoned);
    return keep->host->victory_check(world);
}

std::optional<SavedScript> ScriptSlot::saved() const {
    const std::shared_ptr<Shared> keep = shared_;
    const std::lock_guard lock(keep->mutex);
    if (keep->poisoned) return std::nullopt;
    const PoisonOnUnwind guard(keep->poisoned);
    return keep->host->saved();
}

// A poisoned host has no saved state to start from (`saved` gives none), so it runs on as it is.
void ScriptSlot::restart(World& world) const {
    const std::shared_ptr<Shared> keep = shared_;
    const std::lock_guard lock(keep->mutex);
    if (keep->poisoned) return;
    const PoisonOnUnwind guard(keep->poisoned);
    keep->host->restart(world);
}

void ScriptSlot::resume() const {
    const std::shared_ptr<Shared> keep = shared_;
    const std::lock_guard lock(keep->mutex);
    if (keep->poisoned) return;
    const PoisonOnUnwind guard(keep->poisoned);
    keep->host->resume();
}

bool ScriptSlot::poisoned() const {
    return shared_->poisoned;
}

}  // namespace script

void World::script_event(std::uint8_t event, std::span<const std::int32_t> args) {
    if (!script) return;
    script::ScriptEvent e;
    e.event = event;
    // Arguments beyond the event's fixed array are dropped, and argc holds the number kept.
    const std::size_t n = std::min<std::size_t>(args.size(), e.args.size());
    std::copy_n(args.begin(), n, e.args.begin());
    e.argc = static_cast<std::uint8_t>(n);
    script_events.push_back(e);
}

void World::good_arrived(std::uint32_t building_id, std::uint8_t good) {
    if (!script) return;
    const Building* b = building(building_id);
    if (!b) return;
    const std::array<std::int32_t, 3> args{b->kind, good, 1};
    script_event(script::EVENT_GOODARRIVE, args);
}

std::uint32_t World::script_random(std::uint32_t n) {
    // A range outside 1 to 10000 returns before the state advances, so such a call leaves later
    // draws unchanged.
    if (n < 1 || n > 10000) return 0;
    // The high half of the state scales n down to 0 to n - 1: with n = 100 and a high half of
    // 32768, 3276800 >> 16 gives 50.
    script_rng = script_rng * 1812433253u + 1u;
    // n < 2^14 and the shifted state < 2^16: the product stays within 32 bits.
    return (n * (script_rng >> 16)) >> 16;
}

void World::script_message(std::uint16_t text, std::optional<grid::Pos> at) {
    grid::Pos cell{};
    if (at) {
        cell = *at;
    } else if (local_player < players.size()) {
        cell = players[local_player].start;
    }
    message(local_player, text, cell);
}

void World::show_script_ui(script::ScriptUi request) {
    push_bounded(script_ui, std::move(request));
}

}  // namespace qx::sim
