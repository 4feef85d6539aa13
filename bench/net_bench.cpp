// LAN play: one turn of 8 peers with 10 commands each merged and released by the host's relay, and a
// command's JSON round trip (written and read back), the form every command travels in.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qx/codec/json.hpp"
#include "qx/net/codec.hpp"
#include "qx/net/lockstep.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/core/command.hpp"

namespace {

using namespace qx;
namespace cmd = sim::command;

constexpr std::uint8_t PEERS = 8;
constexpr std::size_t COMMANDS = 10;

// Ten commands of a busy player: sends of small groups, building, orders and a view change.
std::vector<sim::Command> turn_input(std::uint8_t slot) {
    return {
        cmd::Send{slot, {101, 102, 103, 104}, {120, 64}, false},
        cmd::Send{slot, {105, 106}, {121, 65}, true},
        cmd::PlaceBuilding{slot, 12, {40, 41}},
        cmd::SetTarget{slot, 5, sim::TrainChange{sim::train_change::Add{1}}},
        cmd::Waypoint{slot, {101, 102}, {7}, {122, 66}},
        cmd::SetStopped{slot, 900, true},
        cmd::ChangeTradeAmount{slot, 901, 3, -1},
        cmd::SetDistribution{slot, 9, {{1, 4}, {2, 0}}},
        cmd::Demolish{slot, 902},
        cmd::ScriptView{slot, sim::script::ScriptView{{{1, 17}}, {}, std::nullopt, 2, std::nullopt}},
    };
}

void BM_Lockstep_Turn_8Peers(benchmark::State& state) {
    std::vector<std::uint8_t> slots;
    std::vector<std::vector<sim::Command>> inputs;
    for (std::uint8_t s = 0; s < PEERS; ++s) {
        slots.push_back(s);
        inputs.push_back(turn_input(s));
    }
    net::Relay relay(slots);
    std::size_t released = 0;
    for (auto _ : state) {
        const std::uint32_t turn = relay.next();
        // Each peer's list as its decoded message hands it over.
        for (std::uint8_t s = 0; s < PEERS; ++s)
            relay.input(s, turn, inputs[s]);
        const net::TurnList out = relay.complete();
        released += out.front().second.size();
        benchmark::DoNotOptimize(out);
        // The host's save points keep the history short.
        if (turn % 1024 == 0) relay.rebase(turn);
    }
    if (released != state.iterations() * PEERS * COMMANDS) state.SkipWithError("turns not released whole");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Lockstep_Turn_8Peers);

void BM_Json_Command_RoundTrip(benchmark::State& state) {
    const sim::Command c = cmd::Send{1, {101, 102, 103, 104}, {120, 64}, false};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = sim::to_json(c);
        auto back = sim::command_from_json(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        bytes += text.size();
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Json_Command_RoundTrip);

// The same command inside the Input message that carries it, framed.
void BM_Json_InputMessage_RoundTrip(benchmark::State& state) {
    const net::Msg m = net::msg::Input{7, {cmd::Send{1, {101, 102, 103, 104}, {120, 64}, false}}};
    for (auto _ : state) {
        const auto f = net::frame(m);
        auto back = net::msg_from_json(std::span(**f).subspan(4));
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_Json_InputMessage_RoundTrip);

}  // namespace
