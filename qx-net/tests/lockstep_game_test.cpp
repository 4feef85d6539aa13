// Three peers play one game in lockstep over an in-memory transport that carries the real frames: the host
// relays every peer's input, all worlds keep equal state hashes at the end of every turn although each peer
// has its own local player, and a peer that leaves catches up again after it comes back.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "qx/net/channel.hpp"
#include "qx/net/codec.hpp"
#include "qx/net/lockstep.hpp"
#include "qx/net/msg.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/command_mix.hpp"
#include "qx/testkit/economy256.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx;
using namespace qx::net;

constexpr std::uint16_t SIDE = 40;
constexpr std::uint32_t GAME_TICKS = 5'000;
constexpr std::uint8_t PEERS = 3;

// Free units may be sent, like soldiers.
struct LanRules : testkit::EconomyKitRules {
    LanRules() {
        soldier[testkit::ECONOMY256_FREE] = true;
        sendable[testkit::ECONOMY256_FREE] = true;
    }
};

// A small world of three players with carriers and free units and goods on the ground.
sim::World lan_world() {
    sim::World w = testkit::sim_world(SIDE, PEERS);
    w.rules = std::make_shared<LanRules>();
    w.update_regions();
    testkit::TestRng rng(5);
    for (std::uint8_t p = 0; p < PEERS; ++p) {
        const auto x0 = static_cast<std::uint16_t>(4 + 12 * p);
        w.players[p].start = {static_cast<std::uint16_t>(x0 + 4), 20};
        for (std::uint16_t k = 0; k < 12; ++k) {
            w.add_vesker(k % 2 ? testkit::ECONOMY256_FREE : testkit::ECONOMY256_CARRIER, p,
                         static_cast<std::uint16_t>(x0 + k % 6), static_cast<std::uint16_t>(10 + k / 6));
        }
        for (std::uint16_t k = 0; k < 6; ++k) {
            w.add_stack(static_cast<std::uint8_t>(rng.below(testkit::ECONOMY256_GOODS)), 3,
                        {static_cast<std::uint16_t>(x0 + k), 30}, p);
        }
    }
    return w;
}

// One direction of the in-memory transport: whole frames, read back through the message reader.
struct Link {
    Sender<Frame> tx;
    Receiver<Frame> rx;
};
Link link() {
    auto [tx, rx] = channel<Frame>();
    return {std::move(tx), std::move(rx)};
}

void send(Link& l, const Msg& m) {
    ASSERT_TRUE(l.tx.send(*frame(m)));
}

std::optional<Msg> receive(Link& l) {
    auto f = l.rx.try_recv();
    if (!f) return std::nullopt;
    const auto& bytes = **f;
    const std::size_t n =
        std::size_t{bytes[0]} << 24 | std::size_t{bytes[1]} << 16 | std::size_t{bytes[2]} << 8 | bytes[3];
    EXPECT_EQ(n + 4, bytes.size());
    auto m = msg_from_json(std::span(bytes).subspan(4));
    EXPECT_TRUE(m.has_value()) << m.error().to_string();
    return std::move(*m);
}

struct Peer {
    std::uint8_t slot = 0;
    sim::World world;
    Lockstep lockstep;
    std::map<std::uint32_t, std::uint64_t> hashes;  // state at the end of each turn
    std::optional<Link> up;                         // to the host (clients only)
    std::optional<Link> down;                       // from the host
    testkit::TestRng rng{0};
    std::uint32_t ticks = 0;
};

class Game {
  public:
    Game() {
        const sim::World base = lan_world();
        for (std::uint8_t s = 0; s < PEERS; ++s) {
            auto p = std::make_unique<Peer>();
            p->slot = s;
            p->world = base.clone();
            p->world.local_player = s;  // differs per peer; must not reach the state hash
            p->rng = testkit::TestRng(100 + s);
            if (s > 0) connect(*p);
            peers_.push_back(std::move(p));
        }
        const std::uint8_t slots[] = {0, 1, 2};
        relay_.emplace(slots);
        for (std::uint32_t id = 0; id < 60; ++id)
            units_.push_back(base.veskers[id].id);
    }

    void connect(Peer& p) {
        p.up = link();
        p.down = link();
    }

    // The host's side of one frame of the game: the clients' messages, then the released turns.
    void host_poll() {
        for (auto& p : peers_) {
            if (p->slot == 0 || !p->up) continue;
            while (auto m = receive(*p->up)) {
                if (auto* in = std::get_if<msg::Input>(&*m)) {
                    relay_->input(p->slot, in->turn, std::move(in->commands));
                } else if (auto* h = std::get_if<msg::Hash>(&*m)) {
                    hash(h->turn, h->hash);
                } else {
                    ADD_FAILURE() << "unexpected message";
                }
            }
        }
        flush();
    }

    void flush() {
        for (auto& [turn, commands] : relay_->complete()) {
            const Msg m = msg::Turn{turn, commands};
            for (auto& p : peers_) {
                if (p->slot != 0 && p->down) send(*p->down, m);
            }
            peers_[0]->lockstep.receive(turn, std::move(commands));
        }
    }

    void hash(std::uint32_t turn, std::uint64_t value) {
        if (turn >= relay_->next()) return;
        const auto [at, fresh] = relay_->hashes().emplace(turn, value);
        if (!fresh && at->second != value) ++desyncs;
    }

    // One frame of a peer: take the released turns, run the ticks they allow (at most `budget`), send.
    void peer_frame(Peer& p, std::uint32_t budget) {
        if (p.slot != 0) {
            if (!p.down) return;
            while (auto m = receive(*p.down)) {
                auto& t = std::get<msg::Turn>(*m);
                p.lockstep.receive(t.turn, std::move(t.commands));
            }
        }
        std::vector<Outgoing> out;
        for (std::uint32_t n = 0; n < budget && p.ticks < GAME_TICKS; ++n) {
            auto commands = p.lockstep.take_tick();
            if (!commands) break;
            for (sim::Command& c : *commands)
                p.world.submit(std::move(c));
            p.world.step();
            ++p.ticks;
            const std::uint32_t turn = p.lockstep.turn();
            auto produced = p.lockstep.end_tick([&] { return p.world.state_hash(); });
            if (p.lockstep.turn() != turn) p.hashes.emplace(turn, p.world.state_hash());
            out.insert(out.end(), std::make_move_iterator(produced.begin()),
                       std::make_move_iterator(produced.end()));
            give_commands(p);
        }
        for (Outgoing& o : out) {
            if (p.slot == 0) {
                if (auto* in = std::get_if<outgoing::Input>(&o)) {
                    relay_->input(0, in->turn, std::move(in->commands));
                } else {
                    const auto& h = std::get<outgoing::Hash>(o);
                    hash(h.turn, h.hash);
                }
            } else if (auto* in = std::get_if<outgoing::Input>(&o)) {
                send(*p.up, msg::Input{in->turn, std::move(in->commands)});
            } else {
                const auto& h = std::get<outgoing::Hash>(o);
                send(*p.up, msg::Hash{h.turn, h.hash});
            }
        }
        if (p.slot == 0) flush();
    }

    // Now and then a command from the command mix, given as this peer's own; some name another player,
    // which the relay corrects.
    void give_commands(Peer& p) {
        if (p.rng.below(3) != 0) return;
        const std::uint8_t kinds[] = {testkit::ECONOMY256_CARRIER, testkit::ECONOMY256_FREE};
        auto mix = testkit::command_mix(p.world, 1, p.rng.next(), kinds);
        if (p.rng.below(2) == 0) mix[0].set_player(p.slot);
        p.lockstep.give(std::move(mix[0]));
        // A training target, which the state hash holds.
        if (p.rng.below(4) == 0) {
            const auto step = static_cast<std::int32_t>(p.rng.below(5)) - 2;
            p.lockstep.give(sim::command::SetTarget{p.slot, testkit::ECONOMY256_CARRIER,
                                                    sim::TrainChange{sim::train_change::Add{step}}});
        }
        // The player's own interface view, which only that player's world keeps.
        if (p.rng.below(8) == 0) {
            sim::script::ScriptView view;
            view.zoom = static_cast<std::int32_t>(p.rng.below(100));
            view.building = p.slot;
            p.lockstep.give(sim::command::ScriptView{p.slot, view});
        }
        // Units walk, so that movement runs every tick.
        if (p.rng.below(2) == 0) {
            const std::uint32_t unit = units_[p.rng.below(static_cast<std::uint32_t>(units_.size()))];
            const sim::grid::Pos to{static_cast<std::uint16_t>(p.rng.below(SIDE)),
                                    static_cast<std::uint16_t>(p.rng.below(SIDE))};
            p.lockstep.give(sim::command::Send{p.slot, {unit}, to, false});
        }
    }

    std::vector<std::unique_ptr<Peer>> peers_;
    std::optional<Relay> relay_;
    std::vector<std::uint32_t> units_;
    int desyncs = 0;
};

TEST(LockstepGame, ThreePeersKeepEqualHashesAndOneLeavesAndReturns) {
    Game g;
    Peer& gone = *g.peers_[2];
    bool left = false;
    bool returned = false;
    std::uint32_t first_required = 0;
    for (int frame = 0; frame < 200'000; ++frame) {
        if (std::all_of(g.peers_.begin(), g.peers_.end(),
                        [](const auto& p) { return p->ticks >= GAME_TICKS; }))
            break;
        g.host_poll();
        for (auto& p : g.peers_)
            g.peer_frame(*p, p.get() == &gone && returned ? 64 : 4);
        // Peer 2 loses its connection a while into the game...
        if (!left && gone.ticks >= 1'600) {
            gone.up.reset();
            gone.down.reset();
            g.relay_->leave(2);
            g.flush();
            left = true;
        }
        // ... and comes back once the others are well ahead, asking for the turns it lacks.
        if (left && !returned && g.peers_[0]->ticks >= 2'600) {
            g.connect(gone);
            first_required = g.relay_->back(2);
            const Msg resume = msg::Resume{5, Lobby{},
                                           [&] {
                                               Turns turns;
                                               for (auto& [t, c] : g.relay_->turns_from(gone.lockstep.turn()))
                                                   turns.emplace_back(t, std::move(c));
                                               return turns;
                                           }(),
                                           std::nullopt};
            // The resume carries the missed turns; the test's link hands them on as turns.
            auto read = msg_from_json(to_json(resume));
            ASSERT_TRUE(read.has_value());
            for (auto& [t, c] : std::get<msg::Resume>(*read).turns)
                send(*gone.down, msg::Turn{t, std::move(c)});
            returned = true;
        }
    }
    ASSERT_TRUE(left && returned);
    EXPECT_GE(first_required, 1'300u);
    for (const auto& p : g.peers_)
        EXPECT_EQ(p->ticks, GAME_TICKS) << "peer " << int(p->slot);
    EXPECT_EQ(g.desyncs, 0);
    // Every peer ran every turn, and all saw the same state at the end of each.
    std::size_t compared = 0;
    for (const auto& [turn, hash] : g.peers_[0]->hashes) {
        for (std::size_t i = 1; i < g.peers_.size(); ++i) {
            const auto it = g.peers_[i]->hashes.find(turn);
            ASSERT_NE(it, g.peers_[i]->hashes.end()) << "peer " << i << " turn " << turn;
            ASSERT_EQ(it->second, hash) << "peer " << i << " turn " << turn;
        }
        ++compared;
    }
    EXPECT_EQ(compared, GAME_TICKS / TICKS_PER_TURN);
    EXPECT_GE(g.relay_->hashes().size(), GAME_TICKS / TICKS_PER_TURN / HASH_PERIOD - 2);
    // The commands changed the world as it went.
    std::set<std::uint64_t> distinct;
    for (const auto& [turn, hash] : g.peers_[0]->hashes)
        distinct.insert(hash);
    EXPECT_GT(distinct.size(), 1'000u);
    // Each peer kept only its own player's interface view, which the hash leaves out.
    EXPECT_NE(g.peers_[0]->world.script_selection, g.peers_[1]->world.script_selection);
    EXPECT_NE(g.peers_[1]->world.script_selection, g.peers_[2]->world.script_selection);
}

}  // namespace
