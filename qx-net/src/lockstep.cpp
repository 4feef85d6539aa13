/*
 * Keeps simulations in step by having them run the same commands in the same turn. Lockstep is the
 * player's side: it queues local commands, sends them off at the end of a turn for a later one,
 * and stalls while the current turn's list is missing. Relay collects the inputs by slot, merges a
 * turn once no slot is awaited for it, and keeps finished turns for replay until rebase() drops
 * them.
 */
#include "qx/net/lockstep.hpp"

#include <algorithm>
#include <limits>

#include "qx/sim/script/interface_events.hpp"

namespace qx::net {

Lockstep::Lockstep() {
    // These turns run empty without waiting for a delivery.
    turns_.emplace(0, std::vector<sim::Command>{});
    turns_.emplace(1, std::vector<sim::Command>{});
}

void Lockstep::give(sim::Command command) {
    queue_.push_back(std::move(command));
}

void Lockstep::receive(std::uint32_t turn, std::vector<sim::Command> commands) {
    if (turn < turn_) return;
    turns_.insert_or_assign(turn, std::move(commands));
}

// No value means the turn's commands have not arrived and the tick must wait; an empty list means
// run it without commands. The list is removed when taken, so each successful take on a turn's
// first tick needs its end_tick() before the next.
std::optional<std::vector<sim::Command>> Lockstep::take_tick() {
    if (ticks_ != 0) return std::vector<sim::Command>{};
    const auto it = turns_.find(turn_);
    if (it == turns_.end()) return std::nullopt;
    std::vector<sim::Command> out = std::move(it->second);
    turns_.erase(it);
    return out;
}

std::vector<Outgoing> Lockstep::end_tick(const std::function<std::uint64_t()>& hash) {
    std::vector<Outgoing> out;
    if (++ticks_ != TICKS_PER_TURN) return out;
    const std::uint32_t t = turn_;
    // Sent even when the queue is empty, since the relay holds a turn back until it has an entry
    // from each awaited slot.
    out.emplace_back(outgoing::Input{t + INPUT_LEAD, std::move(queue_)});
    queue_.clear();
    if (t % HASH_PERIOD == HASH_PERIOD - 1) out.emplace_back(outgoing::Hash{t, hash()});
    turn_ = t + 1;
    ticks_ = 0;
    return out;
}

void Lockstep::restart(std::uint32_t turn) {
    turns_.erase(turns_.begin(), turns_.lower_bound(turn));
    turn_ = turn;
    ticks_ = 0;
}

Relay::Relay(std::span<const std::uint8_t> slots) : history_(FIRST_RELAYED_TURN) {
    for (const std::uint8_t s : slots)
        slots_.emplace(s, 0);
}

std::size_t Relay::input(std::uint8_t slot, std::uint32_t turn, std::vector<sim::Command> commands) {
    const std::size_t before = commands.size();
    std::erase_if(commands, [](const sim::Command& c) {
        const auto* e = std::get_if<sim::command::ScriptEvent>(&static_cast<const sim::Command::variant&>(c));
        return e != nullptr && !sim::script::interface_event(e->event);
    });
    const std::size_t refused = before - commands.size();
    // Stamps the sender's slot on the commands, whatever player they named.
    for (sim::Command& c : commands)
        c.set_player(slot);
    if (turn < next_ || !slots_.contains(slot)) return refused;
    inputs_[turn].insert_or_assign(slot, std::move(commands));
    return refused;
}

TurnList Relay::complete() {
    TurnList out;
    // Without any slot in play every turn would count as complete.
    if (slots_.empty()) return out;
    while (next_ < std::numeric_limits<std::uint32_t>::max()) {
        const std::uint32_t t = next_;
        const auto found = inputs_.find(t);
        const bool ready = std::all_of(slots_.begin(), slots_.end(), [&](const auto& entry) {
            const auto& [slot, from] = entry;
            // A slot that came back is not awaited before its first turn: with next_ at 50 and a
            // lead of 2, turns 50 and 51 complete without it.
            return from > t || (found != inputs_.end() && found->second.contains(slot));
        });
        if (!ready) break;
        std::vector<sim::Command> merged;
        if (found != inputs_.end()) {
            for (auto& [slot, commands] : found->second) {
                // Input from a slot that has since left is dropped.
                if (!slots_.contains(slot)) continue;
                merged.insert(merged.end(), std::make_move_iterator(commands.begin()),
                              std::make_move_iterator(commands.end()));
            }
            inputs_.erase(found);
        }
        // Copied into the history before the move below empties it.
        history_.push_back(merged);
        out.emplace_back(t, std::move(merged));
        next_ = t + 1;
    }
    return out;
}

TurnList Relay::turns_from(std::uint32_t from) const {
    TurnList out;
    for (std::uint32_t t = std::max(from, base_); t < next_; ++t)
        out.emplace_back(t, history_[t - base_]);
    return out;
}

// Nothing is sent here; a turn that waited only for this slot comes out of the next complete().
void Relay::leave(std::uint8_t slot) {
    slots_.erase(slot);
}

std::uint32_t Relay::back(std::uint8_t slot) {
    const std::uint32_t first = next_ + INPUT_LEAD;
    slots_.insert_or_assign(slot, first);
    return first;
}

void Relay::rebase(std::uint32_t turn) {
    // Unfinished turns have no history entry, so the base may not pass next_.
    turn = std::min(turn, next_);
    while (base_ < turn) {
        history_.pop_front();
        ++base_;
    }
    hashes_.erase(hashes_.begin(), hashes_.lower_bound(turn));
}

}  // namespace qx::net
