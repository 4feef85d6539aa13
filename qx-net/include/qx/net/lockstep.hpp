#pragma once

// Lockstep turns: every peer gathers its player's commands into turns of two ticks and runs a tick only
// once the host released its turn; the host's relay merges every human slot's input into released turns.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "qx/sim/core/command.hpp"

namespace qx::net {

inline constexpr std::uint32_t TICKS_PER_TURN = 2;
// The commands gathered during turn t are the input for turn t + INPUT_LEAD.
inline constexpr std::uint32_t INPUT_LEAD = 2;
// Turns 0 and 1 exist empty on every peer and are never relayed.
inline constexpr std::uint32_t FIRST_RELAYED_TURN = 2;
// A state hash closes every turn t with t mod HASH_PERIOD = HASH_PERIOD - 1.
inline constexpr std::uint32_t HASH_PERIOD = 16;

using TurnList = std::vector<std::pair<std::uint32_t, std::vector<sim::Command>>>;

namespace outgoing {
struct Input {
    std::uint32_t turn = 0;
    std::vector<sim::Command> commands;
    bool operator==(const Input&) const = default;
};
struct Hash {
    std::uint32_t turn = 0;
    std::uint64_t hash = 0;
    bool operator==(const Hash&) const = default;
};
}  // namespace outgoing

// What a peer sends after a tick.
struct Outgoing : std::variant<outgoing::Input, outgoing::Hash> {
    using variant::variant;
};

// One peer's side: its queued commands and the released turns not yet run.
class Lockstep {
  public:
    Lockstep();

    // A command of the local player, for the next input.
    void give(sim::Command command);
    // A released turn; one the peer has passed already is dropped, a second one for a turn replaces the
    // first.
    void receive(std::uint32_t turn, std::vector<sim::Command> commands);
    // The commands to submit before the next tick: the turn's commands on its first tick (taken out of the
    // buffer), none on its second; std::nullopt when the turn has not arrived and the tick must wait.
    std::optional<std::vector<sim::Command>> take_tick();
    // After every tick; `hash` gives the world's state hash and is called only on hash turns.
    std::vector<Outgoing> end_tick(const std::function<std::uint64_t()>& hash);
    // A peer that takes up the game from a save of the start of `turn`: released turns before it are
    // dropped and its next tick is that turn's first.
    void restart(std::uint32_t turn);

    std::uint32_t turn() const { return turn_; }
    std::uint32_t ticks() const { return ticks_; }
    const std::vector<sim::Command>& queue() const { return queue_; }
    const std::map<std::uint32_t, std::vector<sim::Command>>& turns() const { return turns_; }

  private:
    std::vector<sim::Command> queue_;
    std::map<std::uint32_t, std::vector<sim::Command>> turns_;
    std::uint32_t turn_ = 0;
    std::uint32_t ticks_ = 0;
};

// The host's merge of every human slot's input into released turns, with the turns a returning peer needs.
class Relay {
  public:
    // The human slots in play, each required from turn 0.
    explicit Relay(std::span<const std::uint8_t> slots);

    // One peer's input for a turn. Every command is made the sender's (`player` = slot); script events
    // other than the interface's are dropped. The input is dropped whole when the turn was released already
    // or the slot is not in play; a second input of a slot for a turn replaces the first. Returns the number
    // of commands refused.
    std::size_t input(std::uint8_t slot, std::uint32_t turn, std::vector<sim::Command> commands);
    // Releases every turn that can be released in a row, in turn order.
    TurnList complete();
    // The released turns from `from` on that are still held (none before the base).
    TurnList turns_from(std::uint32_t from) const;

    // The player of a slot left: turns no longer wait for it.
    void leave(std::uint8_t slot);
    // The player of a slot came back: turns from next + 2 on wait for it again. Returns that turn.
    std::uint32_t back(std::uint8_t slot);
    // The host holds a save point at the start of `turn`: released turns and hashes before it are no
    // longer needed by anyone coming back and are dropped.
    void rebase(std::uint32_t turn);

    // The first state hash reported for a turn; kept from the base on.
    std::map<std::uint32_t, std::uint64_t>& hashes() { return hashes_; }
    const std::map<std::uint32_t, std::uint64_t>& hashes() const { return hashes_; }

    // The lowest turn not yet released.
    std::uint32_t next() const { return next_; }
    // The lowest released turn still held.
    std::uint32_t base() const { return base_; }
    // Released turns from the base on, index 0 = turn base.
    const std::deque<std::vector<sim::Command>>& history() const { return history_; }
    // Slot → first turn whose input is required.
    const std::map<std::uint8_t, std::uint32_t>& slots() const { return slots_; }
    // Inputs of turns not yet released: turn → slot → commands.
    const std::map<std::uint32_t, std::map<std::uint8_t, std::vector<sim::Command>>>& inputs() const {
        return inputs_;
    }

  private:
    std::deque<std::vector<sim::Command>> history_;
    std::map<std::uint8_t, std::uint32_t> slots_;
    std::map<std::uint32_t, std::map<std::uint8_t, std::vector<sim::Command>>> inputs_;
    std::map<std::uint32_t, std::uint64_t> hashes_;
    std::uint32_t next_ = FIRST_RELAYED_TURN;
    std::uint32_t base_ = 0;
};

}  // namespace qx::net
