// A map script that keys tables by tables and by functions stays in step across a load: a game saved and
// loaded goes on as the one that never saved, and a guest that returns through the host's save point plays
// on in step with the peers that never left.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "qx/net/lockstep.hpp"
#include "qx/net/savegame.hpp"
#include "qx/script/runtime.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx;
using namespace qx::net;

constexpr std::uint16_t SIDE = 24;
constexpr std::uint8_t PLAYERS = 3;
constexpr std::uint64_t SAVE_TICK = 3'000;
constexpr std::uint64_t END_TICK = 5'000;

// Tables and functions made by the chunk and made anew every tick key tables that `pairs` walks every
// tick; the order is folded into `Vars.Save1` and reaches the world as mana. A new game leaves objects
// that a rebuilt script never makes, and every tick leaves garbage, so that a rebuilt heap is laid out
// unlike the heap of a game that never left. Within a tick a key is taken out and put back after the
// collector may have run.
constexpr std::string_view SOURCE = R"lua(
    local marks, calls = {}, {}
    for i = 1, 12 do
      marks[{}] = i
      calls[function() return i end] = i
    end
    local function fold(h, t)
      for _, v in pairs(t) do h = (h * 31 + v) % 1000003 end
      return h
    end
    function new_game()
      junk = {}
      for i = 1, 40 do junk[i] = {tostring(i)} end
    end
    local function on_tick()
      local fresh, first = {}, nil
      for i = 1, 16 do
        local k = i % 2 == 0 and {} or function() return i end
        first = first or k
        fresh[k] = i
      end
      fresh[first] = nil
      for i = 1, 40 do local _ = {i} end
      fresh[first] = 99
      local named = {}
      for i = 1, 4 do named[tostring({})] = i end
      named[tostring(on_tick)] = 5
      local h = fold(fold(fold(fold(Vars.Save1, marks), calls), fresh), named)
      Vars.Save1 = h
      Magic.IncreaseMana(1, h % 3)
      Magic.DecreaseMana(1, 1)
    end
    function register_functions() reg_func(on_tick); request_event(on_tick, 4) end)lua";

const sim::Rules& rules() {
    static const testkit::SimRules r;
    return r;
}

sim::World base_world() {
    sim::World w = testkit::sim_world(SIDE, PLAYERS);
    w.rules = std::make_shared<testkit::SimRules>();
    w.update_regions();
    return w;
}

script::Script& host_of(std::unique_ptr<script::Script>& made, sim::World& world) {
    script::Script& s = *made;
    world.script = sim::script::ScriptSlot::make(std::move(made));
    return s;
}

// A counter kept as a float in `Vars`, which stays of its kind as it counts: its text ("10.0", not "10")
// reaches the world as mana.
constexpr std::string_view FLOAT_COUNTER = R"lua(
    function new_game() Vars.Save2 = 0.0 end
    local function on_tick()
      Vars.Save2 = Vars.Save2 // 1 + 1
      Magic.IncreaseMana(1, #tostring(Vars.Save2))
      Magic.DecreaseMana(1, 1)
    end
    function register_functions() reg_func(on_tick); request_event(on_tick, 4) end)lua";

// The script started for a new game in `world`.
script::Script& start(sim::World& world, std::string_view source = SOURCE) {
    auto made = script::Script::create({}, "order", {source.begin(), source.end()});
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    {
        const script::runtime::WorldScope scope(&world);
        (*made)->start(true);
    }
    return host_of(*made, world);
}

std::vector<std::uint8_t> save(const sim::World& world) {
    savegame::Header header;
    header.tick = world.tick;
    auto bytes = savegame::encode(header, world);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().to_string());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// The game of a save's bytes with its script rebuilt, as loading a game does.
struct Loaded {
    sim::World world;
    script::Script* script = nullptr;
};
Loaded load(const std::vector<std::uint8_t>& bytes) {
    auto read = savegame::read_data(bytes, rules());
    EXPECT_TRUE(read) << (read ? "" : read.error().to_string());
    if (!read || !read->script) return {};
    Loaded out{std::move(read->world)};
    auto restored = script::Script::restore({}, *read->script, out.world);
    EXPECT_TRUE(restored) << (restored ? "" : restored.error().message);
    if (!restored) return out;
    out.script = &host_of(*restored, out.world);
    return out;
}

void run_to(sim::World& world, std::uint64_t tick) {
    while (world.tick < tick)
        world.step();
}

TEST(ScriptOrder, ALoadedGameEndsAsTheGameThatNeverSaved) {
    sim::World through = base_world();
    script::Script& live = start(through);
    run_to(through, SAVE_TICK);
    const std::vector<std::uint8_t> bytes = save(through);
    run_to(through, END_TICK);

    Loaded loaded = load(bytes);
    ASSERT_NE(loaded.script, nullptr);
    ASSERT_EQ(loaded.world.tick, SAVE_TICK);
    run_to(loaded.world, END_TICK);

    EXPECT_TRUE(live.registry().messages.empty()) << live.registry().messages.front();
    EXPECT_TRUE(loaded.script->registry().messages.empty());
    EXPECT_EQ(loaded.script->vars(), live.vars());
    EXPECT_EQ(loaded.world.players[0].mana, through.players[0].mana);
    EXPECT_EQ(loaded.world.state_hash(), through.state_hash());
}

TEST(ScriptOrder, AFloatInVarsIsAFloatAfterALoad) {
    sim::World through = base_world();
    script::Script& live = start(through, FLOAT_COUNTER);
    run_to(through, SAVE_TICK);
    const std::vector<std::uint8_t> bytes = save(through);
    run_to(through, END_TICK);

    Loaded loaded = load(bytes);
    ASSERT_NE(loaded.script, nullptr);
    ASSERT_EQ(loaded.world.tick, SAVE_TICK);
    run_to(loaded.world, END_TICK);

    EXPECT_EQ(loaded.script->vars(), live.vars());
    EXPECT_EQ(loaded.world.players[0].mana, through.players[0].mana);
    EXPECT_EQ(loaded.world.state_hash(), through.state_hash());
}

// Three peers in lockstep, the host relaying turns in memory. The guest in slot 2 leaves, and comes back
// through the save point the host makes at the start of a turn: it loads the save, takes up the turns from
// there, and catches up.
struct Peer {
    sim::World world;
    Lockstep lockstep;
    std::map<std::uint32_t, std::uint64_t> hashes;
    TurnList inbox;  // released turns on their way from the host
    bool away = false;
};

TEST(ScriptOrder, AGuestReturningThroughTheSavePointStaysInStep) {
    const sim::World base = base_world();
    std::array<Peer, PLAYERS> peers;
    for (Peer& p : peers) {
        p.world = base.clone();
        start(p.world);
    }
    const std::uint8_t slots[] = {0, 1, 2};
    Relay relay(slots);
    Peer& guest = peers[2];
    bool returned = false;
    int desyncs = 0;
    std::uint32_t point_turn = 0;
    std::optional<std::vector<std::uint8_t>> point;  // the host's save point

    for (int frame = 0; frame < 100'000; ++frame) {
        if (std::all_of(peers.begin(), peers.end(), [](const Peer& p) { return p.world.tick >= END_TICK; }))
            break;
        for (std::uint8_t s = 0; s < PLAYERS; ++s) {
            Peer& p = peers[s];
            if (p.away) continue;
            for (auto& [turn, commands] : std::exchange(p.inbox, {}))
                p.lockstep.receive(turn, std::move(commands));
            const std::uint32_t budget = s == 2 && returned ? 16 : 4;
            for (std::uint32_t n = 0; n < budget && p.world.tick < END_TICK; ++n) {
                auto commands = p.lockstep.take_tick();
                if (!commands) break;
                for (sim::Command& c : *commands)
                    p.world.submit(std::move(c));
                p.world.step();
                const std::uint32_t turn = p.lockstep.turn();
                for (Outgoing& o : p.lockstep.end_tick([&] { return p.world.state_hash(); })) {
                    if (auto* in = std::get_if<outgoing::Input>(&o)) {
                        relay.input(s, in->turn, std::move(in->commands));
                    } else {
                        const auto& h = std::get<outgoing::Hash>(o);
                        const auto [at, fresh] = relay.hashes().emplace(h.turn, h.hash);
                        if (!fresh && at->second != h.hash) ++desyncs;
                    }
                }
                if (p.lockstep.turn() != turn) p.hashes.emplace(turn, p.world.state_hash());
                if (s == 0 && p.world.tick == SAVE_TICK) {
                    ASSERT_EQ(p.lockstep.ticks(), 0u);
                    point_turn = p.lockstep.turn();
                    point = save(p.world);
                }
            }
            for (auto& released : relay.complete())
                for (Peer& q : peers)
                    if (!q.away) q.inbox.push_back(released);
        }
        // The guest's connection drops a while before the save point...
        if (!guest.away && !returned && guest.world.tick >= 2'500) {
            guest.away = true;
            guest.inbox.clear();
            relay.leave(2);
        }
        // ... and comes back once the host holds a save point at the start of a turn.
        if (guest.away && point) {
            const std::uint32_t from = point_turn;
            Loaded loaded = load(*point);
            ASSERT_NE(loaded.script, nullptr);
            guest.world = std::move(loaded.world);
            guest.lockstep.restart(from);
            guest.hashes.clear();
            relay.back(2);
            guest.inbox = relay.turns_from(from);
            guest.away = false;
            returned = true;
        }
    }
    ASSERT_TRUE(returned);
    EXPECT_EQ(desyncs, 0);
    for (const Peer& p : peers)
        ASSERT_EQ(p.world.tick, END_TICK);
    // From the save point on, every peer saw the same state at the end of every turn.
    const auto first = static_cast<std::uint32_t>(SAVE_TICK / TICKS_PER_TURN);
    std::size_t compared = 0;
    for (const auto& [turn, hash] : peers[0].hashes) {
        if (turn < first) continue;
        for (std::size_t i = 1; i < PLAYERS; ++i) {
            const auto it = peers[i].hashes.find(turn);
            ASSERT_NE(it, peers[i].hashes.end()) << "peer " << i << " turn " << turn;
            ASSERT_EQ(it->second, hash) << "peer " << i << " turn " << turn;
        }
        ++compared;
    }
    EXPECT_EQ(compared, (END_TICK - SAVE_TICK) / TICKS_PER_TURN);
    EXPECT_EQ(guest.world.state_hash(), peers[0].world.state_hash());
}

}  // namespace
