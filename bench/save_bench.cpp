// State hash, save state and cloning of the walking 256 x 256 world with 4 players and 2,000 veskers, after
// 500 ticks of walking (so paths, trails and wear are in the state); the save state's MessagePack of a built
// 512 x 512 world with every record filled, 8 players, 10,000 veskers, 10,000 queued commands and 10,000
// outcomes, and its whole save and load with the packing, as a whole save file, and the packing and unpacking
// alone; the MessagePack of the vesker, command and outcome lists alone, of one grid layer read from its
// array and its bin form, and of that world's full statistics history and crowd read from the compact form of
// older saves, and the whole world read from that form, with and without the inflation; hostile saves of
// many empty records refused.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <span>
#include <utility>
#include <vector>

#include "../qx-sim/tests/save/list_budget_fixture.hpp"
#include "qx/codec/compact.hpp"
#include "qx/codec/describe.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/data/rules.hpp"
#include "qx/formats/deflate.hpp"
#include "qx/net/savegame.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/core/rules_bridge.hpp"
#include "qx/sim/core/world_record.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/save/codec_records.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/compact_writer.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"
#include "qx/testkit/world256.hpp"
#include "qx/testkit/world_builder.hpp"
#include "qx/testkit/zeros_stream.hpp"

namespace {

using qx::sim::World;

const World& walked_world() {
    static const World w = [] {
        World world = qx::testkit::world256();
        qx::testkit::TestRng rng(11);
        for (int t = 0; t < 500; ++t) {
            qx::testkit::send_idle_walkers(world, rng);
            world.step();
        }
        return world;
    }();
    return w;
}

void BM_StateHash_Map256_Veskers2000(benchmark::State& state) {
    const World& w = walked_world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.state_hash());
}
BENCHMARK(BM_StateHash_Map256_Veskers2000)->Unit(benchmark::kMicrosecond);

void BM_SaveToBytes_Map256_Veskers2000(benchmark::State& state) {
    const World& w = walked_world();
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = w.to_bytes();
        size = bytes->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveToBytes_Map256_Veskers2000)->Unit(benchmark::kMillisecond);

void BM_SaveFromBytes_Map256_Veskers2000(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = *walked_world().to_bytes();
    const qx::data::rules::Rules tables;
    for (auto _ : state)
        benchmark::DoNotOptimize(World::from_bytes(bytes, tables));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SaveFromBytes_Map256_Veskers2000)->Unit(benchmark::kMillisecond);

// The save list as the menu and the save panel build it, over 100 saves of the 256 x 256 world: only each
// file's header is read, so the time is that of the folder listing and 100 small reads (warm cache).
void BM_SaveList_100Saves_Map256(benchmark::State& state) {
    const qx::testkit::TempDir dir;
    qx::net::savegame::Header header;
    header.engine = "0.1.1";
    header.map = "map/multiplayer/x.map";
    header.map_name = "x";
    header.colors = {0, 1, 2, 3};
    header.names = {"Anna", "Bert", "Cora", "Dieter"};
    header.view = {1200.5f, 800.25f, 1.5f};
    header.name = "Spielstand";
    header.saved = 1'700'000'000;
    const auto bytes = *qx::net::savegame::encode(header, walked_world());
    const std::size_t size = bytes.size();
    for (int i = 0; i < 100; ++i) {
        std::ofstream(dir / fmt::format("s{}.qxsave", i), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    for (auto _ : state) {
        auto listed = qx::net::savegame::list(dir.path());
        if (listed.size() != 100) state.SkipWithError("not every save listed");
        benchmark::DoNotOptimize(listed);
    }
    state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveList_100Saves_Map256)->Unit(benchmark::kMillisecond);

void BM_Clone_Map256_Veskers2000(benchmark::State& state) {
    const World& w = walked_world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.clone());
}
BENCHMARK(BM_Clone_Map256_Veskers2000)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- the save state's own forms on a large built world ----

namespace {

constexpr std::size_t LOGGED = 10000;

// Queued commands and logged outcomes of every variant and result, with short id lists.
qx::testkit::RandomLimits command_limits() {
    qx::testkit::RandomLimits limits;
    limits.max_list = 4;
    return limits;
}

std::vector<std::pair<std::uint64_t, qx::sim::Command>> queued_commands(std::size_t count) {
    qx::testkit::TestRng rng(39);
    std::vector<std::pair<std::uint64_t, qx::sim::Command>> list;
    for (std::size_t i = 0; i < count; ++i)
        list.emplace_back(i / 4, qx::testkit::random_value<qx::sim::Command>(rng, command_limits()));
    return list;
}

std::vector<qx::sim::Outcome> logged_outcomes(std::size_t count) {
    qx::testkit::TestRng rng(40);
    std::vector<qx::sim::Outcome> list;
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(qx::testkit::random_value<qx::sim::Outcome>(rng, command_limits()));
    return list;
}

// Every task variant in turn; every fifth vesker has a job, a home and a route, the others none of them.
void vary_veskers(World& world, qx::testkit::TestRng& rng) {
    const std::size_t variants = qx::codec::variant_count<qx::sim::Task>();
    for (std::size_t i = 0; i < world.veskers.size(); ++i) {
        qx::sim::Vesker& v = world.veskers[i];
        qx::codec::emplace_variant(v.task, i % variants,
                                   [&](auto& alternative) { qx::testkit::random_fill(alternative, rng); });
        if (i % 5 == 0) {
            qx::testkit::random_fill(v.job.emplace(), rng);
            v.home = v.pos;
            qx::testkit::random_fill(v.route.emplace(), rng);
        } else {
            v.job.reset();
            v.home.reset();
            v.route.reset();
        }
    }
}

// A 512 x 512 world with every record of the world filled and every cell layer full, the layers as maps
// have them (hills, patches of ground and owners, sparse trees, trails) rather than noise: 8 players, 10,000
// veskers with paths, tasks of every variant and, every fifth, a job, a home and a route; buildings, stacks,
// animals, vehicles, felled trees, manakopters and queues in proportion, a computer player per player,
// 10,000 queued commands and 10,000 logged outcomes; a full history (3 rings of 16 samples of 8 players with
// 64 goods each), a crowd over every cell, 512 waiting interface requests and the script's settings.
const World& big_world() {
    static const World w = [] {
        World world = qx::testkit::random_world({.side = 512,
                                                 .players = 8,
                                                 .veskers = 10000,
                                                 .buildings = 1500,
                                                 .stacks = 3000,
                                                 .queued = 500,
                                                 .max_path = 24,
                                                 .job_percent = 100,
                                                 .goods = 64,
                                                 .script_ui = 512,
                                                 .every_record = true,
                                                 .smooth_layers = true},
                                                36);
        qx::testkit::TestRng rng(37);
        vary_veskers(world, rng);
        // The random tasks and routes aim at cells the load checks accept.
        qx::testkit::fit_to_map(world, 38);
        world.commands = queued_commands(LOGGED);
        world.outcomes = logged_outcomes(LOGGED);
        return world;
    }();
    return w;
}

void report_bytes(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SaveWorldWrite(benchmark::State& state) {
    const World& w = big_world();
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = qx::sim::to_msgpack(w);
        size = bytes->size();
        benchmark::DoNotOptimize(bytes);
    }
    report_bytes(state, size);
}
BENCHMARK(BM_SaveWorldWrite)
    ->Name("SaveWorld/512x512/players:8/veskers:10000/write")
    ->Unit(benchmark::kMillisecond);

void BM_SaveWorldRead(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = *qx::sim::to_msgpack(big_world());
    for (auto _ : state)
        benchmark::DoNotOptimize(qx::sim::world_from_msgpack(bytes));
    report_bytes(state, bytes.size());
}
BENCHMARK(BM_SaveWorldRead)
    ->Name("SaveWorld/512x512/players:8/veskers:10000/read")
    ->Unit(benchmark::kMillisecond);

// The whole save and load: the MessagePack packed with raw DEFLATE at level 6, and back with the load checks.
void BM_SaveWorldToBytes(benchmark::State& state) {
    const World& w = big_world();
    std::size_t packed = 0;
    for (auto _ : state) {
        auto bytes = w.to_bytes();
        packed = bytes->size();
        benchmark::DoNotOptimize(bytes);
    }
    const std::size_t state_size = qx::sim::to_msgpack(w)->size();
    report_bytes(state, state_size);
    state.counters["packed"] = static_cast<double>(packed);
}
BENCHMARK(BM_SaveWorldToBytes)
    ->Name("SaveWorldToBytes/512x512/players:8/veskers:10000")
    ->Unit(benchmark::kMillisecond);

void BM_SaveWorldFromBytes(benchmark::State& state) {
    const std::vector<std::uint8_t> packed = *big_world().to_bytes();
    const qx::sim::SharedRules rules = qx::sim::bridge_rules(qx::data::rules::Rules{});
    for (auto _ : state) {
        auto world = World::from_bytes(packed, rules);
        if (!world) state.SkipWithError("the save did not load");
        benchmark::DoNotOptimize(world);
    }
    report_bytes(state, qx::sim::to_msgpack(big_world())->size());
    state.counters["packed"] = static_cast<double>(packed.size());
}
BENCHMARK(BM_SaveWorldFromBytes)
    ->Name("SaveWorldFromBytes/512x512/players:8/veskers:10000")
    ->Unit(benchmark::kMillisecond);

// A whole save file of that world as the program writes it (header, MessagePack body, world packed with raw
// DEFLATE; the write to disk and its flush left out), and the whole load from the file's bytes: inflation,
// decoding and the load checks.
qx::net::savegame::Header big_header() {
    qx::net::savegame::Header h;
    h.engine = "0.1.1";
    h.name = "Burg am See";
    h.map = "map/multiplayer/big.map";
    h.map_name = "big";
    h.tick = big_world().tick;
    h.colors = {0, 1, 2, 3, 4, 5, 6, 7};
    h.names = {"A", "B", "C", "D", "E", "F", "G", "H"};
    h.view = {100, 100, 1};
    return h;
}

void BM_Save_Write_512_8p_10k(benchmark::State& state) {
    const World& w = big_world();
    const qx::net::savegame::Header header = big_header();
    std::size_t size = 0;
    for (auto _ : state) {
        auto file = qx::net::savegame::encode(header, w);
        if (!file) state.SkipWithError("the save was not written");
        size = file->size();
        benchmark::DoNotOptimize(file);
    }
    state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Save_Write_512_8p_10k)->Unit(benchmark::kMillisecond);

void BM_Save_Load_512_8p_10k(benchmark::State& state) {
    const std::vector<std::uint8_t> file = *qx::net::savegame::encode(big_header(), big_world());
    const qx::sim::Rules rules;
    for (auto _ : state) {
        auto loaded = qx::net::savegame::read_data(file, rules);
        if (!loaded) state.SkipWithError("the save did not load");
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_Save_Load_512_8p_10k)->Unit(benchmark::kMillisecond);

// A save file of the header and the body given, as the savegame reader takes it.
std::vector<std::uint8_t> save_file(const qx::net::savegame::Header& h,
                                    const std::vector<std::uint8_t>& body) {
    const std::string json = qx::net::savegame::header_json(h);
    std::vector<std::uint8_t> file(qx::net::savegame::MAGIC.begin(), qx::net::savegame::MAGIC.end());
    for (int k = 0; k < 4; ++k)
        file.push_back(static_cast<std::uint8_t>(json.size() >> (8 * k)));
    file.insert(file.end(), json.begin(), json.end());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A hostile save file of about half a megabyte whose world inflates to 500 MiB, refused as a load or a LAN
// start would take it: a grid layer as long as the stream, after the largest side stated at the head (0), a
// layer of the world before the grid (1), the older format with the largest side (2). The refusal must not
// cost more time or memory than an ordinary load (run alone under /usr/bin/time -v for the peak).
std::vector<std::uint8_t> hostile_save(int form) {
    constexpr std::uint32_t N = 500u << 20;
    const std::uint8_t n[4] = {N >> 24, (N >> 16) & 0xff, (N >> 8) & 0xff, N & 0xff};
    std::vector<std::uint8_t> head;
    if (form == 0) {
        head = {0xde, 0x00, 0x02, 0xa4, 'g', 'r', 'i', 'd', 0x82, 0xa4, 's',  'i',  'z',  'e', 0xcd,
                0x08, 0x00, 0xa6, 'h',  'e', 'i', 'g', 'h', 't',  0xdd, n[0], n[1], n[2], n[3]};
    } else if (form == 1) {
        head = {0x82, 0xa9, 't', 'e', 'r', 'r', 'i', 't', 'o', 'r', 'y', 0xdd, n[0], n[1], n[2], n[3]};
    } else {
        head = {0x80, 0x10};  // side 2048, then the height layer's count
        for (std::uint32_t v = N;; v >>= 7) {
            head.push_back(static_cast<std::uint8_t>((v & 0x7f) | (v >= 0x80 ? 0x80 : 0)));
            if (v < 0x80) break;
        }
    }
    // The head in one stored block that is not the last, then the zeros' own blocks.
    std::vector<std::uint8_t> packed = {0x00, static_cast<std::uint8_t>(head.size()), 0x00,
                                        static_cast<std::uint8_t>(~head.size()), 0xff};
    packed.insert(packed.end(), head.begin(), head.end());
    const std::vector<std::uint8_t> zeros = qx::testkit::deflated_zeros(N);
    packed.insert(packed.end(), zeros.begin(), zeros.end());

    qx::net::savegame::Header h = big_header();
    std::vector<std::uint8_t> body;
    if (form < 2) {
        qx::codec::msgpack::Writer out(body);
        out.map_header(1);
        out.string("world");
        out.binary(packed);
    } else {
        h.format = 12;
        for (std::size_t v = packed.size();; v >>= 7) {
            body.push_back(static_cast<std::uint8_t>((v & 0x7f) | (v >= 0x80 ? 0x80 : 0)));
            if (v < 0x80) break;
        }
        body.insert(body.end(), packed.begin(), packed.end());
        body.push_back(0);
    }
    return save_file(h, body);
}

void BM_Save_RefuseHostile_500MiB(benchmark::State& state) {
    const std::vector<std::uint8_t> file = hostile_save(static_cast<int>(state.range(0)));
    const qx::sim::Rules rules;
    for (auto _ : state) {
        auto loaded = qx::net::savegame::read_data(file, rules);
        if (loaded) state.SkipWithError("the hostile save loaded");
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_Save_RefuseHostile_500MiB)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// Hostile save files of a few hundred kilobytes whose state states a million or more empty records, refused
// as a load or a LAN start would take them (the cases of the save tests, by index: vehicles with the largest
// side stated, hidden or in the array form, units with the side stated or hidden). Run one alone under
// /usr/bin/time -v for the peak; the file is built before the timing, its unpacked state freed again.
void BM_Save_RefuseManyRecords(benchmark::State& state) {
    const auto& hostile = qx::sim::testing::HOSTILE_STATES[state.range(0)];
    const std::vector<std::uint8_t> state_bytes = qx::sim::testing::hostile_state(hostile);
    qx::net::savegame::Header h = big_header();
    std::vector<std::uint8_t> body;
    {
        qx::codec::msgpack::Writer out(body);
        out.map_header(1);
        out.string("world");
        out.binary(state_bytes);
    }
    const std::vector<std::uint8_t> file = save_file(h, body);
    const qx::sim::Rules rules;
    for (auto _ : state) {
        auto loaded = qx::net::savegame::read_data(file, rules);
        if (loaded) state.SkipWithError("the hostile save loaded");
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_Save_RefuseManyRecords)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);

// The parts of that save and load apart, for where the time goes: the packing of the world's MessagePack
// alone (the level the save uses), and its unpacking as a load does it. The rest of the whole save and load
// is the MessagePack above, the load checks and the file's body around the packed world.
void BM_Save_Split_Deflate_512_8p_10k(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = *qx::sim::to_msgpack(big_world());
    std::size_t packed = 0;
    for (auto _ : state) {
        auto out = qx::formats::deflate_raw(bytes, 6);
        packed = out.size();
        benchmark::DoNotOptimize(out);
    }
    report_bytes(state, bytes.size());
    state.counters["packed"] = static_cast<double>(packed);
}
BENCHMARK(BM_Save_Split_Deflate_512_8p_10k)->Unit(benchmark::kMillisecond);

void BM_Save_Split_Inflate_512_8p_10k(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = *qx::sim::to_msgpack(big_world());
    const std::vector<std::uint8_t> packed = qx::formats::deflate_raw(bytes, 6);
    for (auto _ : state) {
        auto out =
            qx::formats::inflate_raw_estimated(packed, packed.size() * 16, qx::sim::MAX_SAVE_STATE_SIZE);
        if (!out || out->size() != bytes.size()) state.SkipWithError("the world did not unpack");
        benchmark::DoNotOptimize(out);
    }
    report_bytes(state, bytes.size());
}
BENCHMARK(BM_Save_Split_Inflate_512_8p_10k)->Unit(benchmark::kMillisecond);

// The same world from an older save: its compact bytes (made once by the test kit's writer) read into a
// world, and the whole load with the inflation and the load checks.
void BM_LoadCompactWorld(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = qx::testkit::world_to_compact(big_world());
    for (auto _ : state) {
        auto world = qx::sim::world_from_compact(bytes);
        if (!world) state.SkipWithError("the compact world did not read");
        benchmark::DoNotOptimize(world);
    }
    report_bytes(state, bytes.size());
}
BENCHMARK(BM_LoadCompactWorld)
    ->Name("LoadCompactWorld/512x512/players:8/veskers:10000")
    ->Unit(benchmark::kMillisecond);

void BM_LoadCompactWorldPacked(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = qx::testkit::world_to_compact(big_world());
    const std::vector<std::uint8_t> packed = qx::formats::deflate_raw(bytes, 6);
    const qx::sim::Rules rules;
    for (auto _ : state) {
        auto world = qx::sim::World::from_compact(packed, rules);
        if (!world) state.SkipWithError("the older save did not load");
        benchmark::DoNotOptimize(world);
    }
    report_bytes(state, bytes.size());
    state.counters["packed"] = static_cast<double>(packed.size());
}
BENCHMARK(BM_LoadCompactWorldPacked)
    ->Name("LoadCompactWorld/512x512/players:8/veskers:10000/inflated")
    ->Unit(benchmark::kMillisecond);

template <class List>
void write_list(benchmark::State& state, const List& list) {
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = qx::sim::to_msgpack(list);
        size = bytes->size();
        benchmark::DoNotOptimize(bytes);
    }
    report_bytes(state, size);
}

template <class Read>
void read_list(benchmark::State& state, const std::vector<std::uint8_t>& bytes, Read read) {
    for (auto _ : state)
        benchmark::DoNotOptimize(read(bytes));
    report_bytes(state, bytes.size());
}

void BM_CommandListWrite(benchmark::State& state) {
    write_list(state, queued_commands(LOGGED));
}
BENCHMARK(BM_CommandListWrite)->Name("CommandList/commands:10000/write")->Unit(benchmark::kMicrosecond);

void BM_CommandListRead(benchmark::State& state) {
    read_list(state, *qx::sim::to_msgpack(queued_commands(LOGGED)),
              [](std::span<const std::uint8_t> b) { return qx::sim::commands_from_msgpack(b); });
}
BENCHMARK(BM_CommandListRead)->Name("CommandList/commands:10000/read")->Unit(benchmark::kMicrosecond);

void BM_OutcomeListWrite(benchmark::State& state) {
    write_list(state, logged_outcomes(LOGGED));
}
BENCHMARK(BM_OutcomeListWrite)->Name("OutcomeList/outcomes:10000/write")->Unit(benchmark::kMicrosecond);

void BM_OutcomeListRead(benchmark::State& state) {
    read_list(state, *qx::sim::to_msgpack(logged_outcomes(LOGGED)),
              [](std::span<const std::uint8_t> b) { return qx::sim::outcomes_from_msgpack(b); });
}
BENCHMARK(BM_OutcomeListRead)->Name("OutcomeList/outcomes:10000/read")->Unit(benchmark::kMicrosecond);

void BM_VeskerListWrite(benchmark::State& state) {
    write_list(state, big_world().veskers);
}
BENCHMARK(BM_VeskerListWrite)->Name("VeskerList/veskers:10000/write")->Unit(benchmark::kMicrosecond);

void BM_VeskerListRead(benchmark::State& state) {
    read_list(state, *qx::sim::to_msgpack(big_world().veskers),
              [](std::span<const std::uint8_t> b) { return qx::sim::veskers_from_msgpack(b); });
}
BENCHMARK(BM_VeskerListRead)->Name("VeskerList/veskers:10000/read")->Unit(benchmark::kMicrosecond);

constexpr std::size_t LAYER_CELLS = 262144;

// One layer's bytes as the writer gives them (an array of integers, half of them above 127) or as a bin.
std::vector<std::uint8_t> layer_bytes(bool bin) {
    qx::testkit::TestRng rng(7);
    const std::vector<std::uint8_t> layer = rng.bytes(LAYER_CELLS);
    if (!bin) return *qx::codec::msgpack::to_bytes(layer);
    std::vector<std::uint8_t> out;
    qx::codec::msgpack::Writer w(out);
    w.binary(layer);
    return out;
}

void BM_GridLayer(benchmark::State& state, bool bin) {
    const std::vector<std::uint8_t> bytes = layer_bytes(bin);
    for (auto _ : state)
        benchmark::DoNotOptimize(qx::codec::msgpack::from_bytes<std::vector<std::uint8_t>>(bytes));
    report_bytes(state, bytes.size());
}
BENCHMARK_CAPTURE(BM_GridLayer, array, false)
    ->Name("GridLayer/cells:262144/array")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GridLayer, bin, true)->Name("GridLayer/cells:262144/bin")->Unit(benchmark::kMicrosecond);

template <class T>
void BM_CompactRead(benchmark::State& state, const T& value) {
    const std::vector<std::uint8_t> bytes = qx::testkit::to_compact(value);
    for (auto _ : state)
        benchmark::DoNotOptimize(qx::codec::compact::from_bytes<T>(bytes));
    report_bytes(state, bytes.size());
}

void BM_CompactReadHistory(benchmark::State& state) {
    BM_CompactRead(state, big_world().history);
}
BENCHMARK(BM_CompactReadHistory)->Name("CompactRead/History_full")->Unit(benchmark::kMicrosecond);

void BM_CompactReadCrowd(benchmark::State& state) {
    BM_CompactRead(state, big_world().crowd);
}
BENCHMARK(BM_CompactReadCrowd)->Name("CompactRead/Crowd_512x512")->Unit(benchmark::kMicrosecond);

}  // namespace
