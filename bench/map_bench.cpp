// Map files: parsing the chunk list (headers, checksum) and unpacking every chunk of a large map.
#include <benchmark/benchmark.h>

#include "qx/formats/map.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"

namespace {

using qx::formats::MapFile;
using qx::formats::MapLayer;

constexpr std::uint32_t SIDE = 512;

// A 512 x 512 map with rolling terrain, scattered objects, 4 players, 2000 units, 200 buildings and
// 400 stacks.
const qx::testkit::ByteVec& big_map() {
    // Built on the first call and kept, so both benchmarks read the same bytes. They call this
    // before their timed loops, which keeps the building out of the measurement.
    static const auto bytes = [] {
        // All random content comes from this one generator, so adding, removing or reordering a
        // draw changes everything drawn after it, and with it the file being measured.
        qx::testkit::TestRng rng(42);
        qx::testkit::MapDesc d(SIDE);
        d.objects.emplace(SIDE);
        for (std::uint32_t y = 0; y < SIDE; ++y) {
            for (std::uint32_t x = 0; x < SIDE; ++x) {
                // Height rises by one every 16 cells in x and every 24 in y and wraps at 40: the
                // corner (511, 511) gives 31 + 21 = 52, stored as 12.
                d.landscape.set(x, y, MapLayer::HEIGHT, static_cast<std::uint8_t>((x / 16 + y / 24) % 40));
                d.landscape.set(x, y, MapLayer::GROUND, static_cast<std::uint8_t>(((x / 64) ^ (y / 48)) & 7));
                if (rng.below(8) == 0) {
                    d.objects->set(x, y, MapLayer::OBJECT, static_cast<std::uint8_t>(1 + rng.below(40)));
                    d.objects->set(x, y, MapLayer::RESOURCE, static_cast<std::uint8_t>(rng.below(16)));
                }
            }
        }
        for (std::uint32_t p = 0; p < 4; ++p)
            d.players.push_back({p, 64 + p * 96, 64 + p * 96, "Spieler"});
        // The draws sit in braced lists, which are evaluated left to right, so x is drawn before y
        // with any compiler.
        for (int i = 0; i < 2000; ++i)
            d.veskers.push_back(
                {static_cast<std::uint16_t>(rng.below(SIDE)), static_cast<std::uint16_t>(rng.below(SIDE)),
                 static_cast<std::uint8_t>(rng.below(60)), static_cast<std::uint8_t>(1 + rng.below(4))});
        for (int i = 0; i < 200; ++i)
            d.buildings.push_back({static_cast<std::uint16_t>(rng.below(SIDE)),
                                   static_cast<std::uint16_t>(rng.below(SIDE)),
                                   static_cast<std::uint8_t>(rng.below(50)),
                                   static_cast<std::uint8_t>(1 + rng.below(4)),
                                   {}});
        for (int i = 0; i < 400; ++i)
            d.stacks.push_back(
                {static_cast<std::uint16_t>(rng.below(SIDE)), static_cast<std::uint16_t>(rng.below(SIDE)),
                 static_cast<std::uint8_t>(rng.below(30)), static_cast<std::uint8_t>(1 + rng.below(8)), 0});
        // 20,000 equal characters pack very well, while the preview below is 32,768 generated
        // bytes.
        d.script = std::string(20000, ' ');
        d.preview = rng.compressible(2 * 128 * 128);
        return qx::testkit::write_map(d);
    }();
    return bytes;
}

void BM_MapParse_512x512(benchmark::State& state) {
    const auto& file = big_map();
    for (auto _ : state) {
        auto m = MapFile::parse(file, qx::testkit::TEST_MAP_KEY);
        // The checksum test is part of the timed work. It comes second because it may only be
        // asked of a successful parse.
        if (!m || !m->checksum_ok()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void BM_MapParseAndUnpackAll_512x512(benchmark::State& state) {
    const auto& file = big_map();
    std::size_t unpacked = 0;
    for (auto _ : state) {
        auto m = MapFile::parse(file, qx::testkit::TEST_MAP_KEY);
        if (!m) {
            state.SkipWithError("parse failed");
            break;
        }
        // Starts again in each iteration, so after the loop it holds the total of one pass.
        // Without this the product with the iteration count below would count the bytes many times
        // over.
        unpacked = 0;
        for (const auto& c : m->chunks()) {
            auto payload = m->read(c);
            if (!payload) {
                state.SkipWithError("read failed");
                break;
            }
            unpacked += payload->size();
            benchmark::DoNotOptimize(payload);
        }
    }
    // The rate is over unpacked bytes, whereas the parse benchmark counts file bytes, so the two
    // rates can't be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * unpacked));
    state.counters["file_bytes"] = static_cast<double>(file.size());
    state.counters["unpacked_bytes"] = static_cast<double>(unpacked);
}

}  // namespace

BENCHMARK(BM_MapParse_512x512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapParseAndUnpackAll_512x512)->Unit(benchmark::kMillisecond);
