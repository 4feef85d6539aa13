// Opening an installation and reading through its catalog: a synthetic data folder with 5,000 packed
// archive entries of 2 KiB (half in gfx.lib, half in game.lib) and 10,000 loose files of 1 KiB.
#include <benchmark/benchmark.h>

#include <optional>

#include <fmt/format.h>

#include "qx/assets/installation.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"

namespace {

using qx::assets::HdSource;
using qx::assets::Installation;

// Writes one data folder to disk on first use and times opening it, reading its keys and listing
// them. The benchmarks share that folder through folder(), and open() turns a failure into a
// skipped benchmark. The sizes here set both what is written and what the rates are computed from,
// so a change to them carries through, except to the benchmark names, which spell the numbers out.
constexpr std::size_t ENTRIES = 5000;
constexpr std::size_t ENTRY_SIZE = 2048;
constexpr std::size_t LOOSE = 10000;
constexpr std::size_t LOOSE_SIZE = 1024;

// The constructor writes the files and keeps the normalized key of each, in the order written, so
// that the read loops need not build or normalize names while timed.
struct Folder {
    qx::testkit::TempDir dir;
    std::vector<std::string> entry_keys;
    std::vector<std::string> loose_keys;

    Folder() {
        qx::testkit::TestRng rng(5);
        qx::testkit::DataFolderBuilder b;
        for (std::size_t i = 0; i < ENTRIES; ++i) {
            const auto which = i % 2 ? qx::testkit::Archive::Game : qx::testkit::Archive::Gfx;
            // Odd i goes to the Game archive and even i to Gfx, 2,500 each; i = 21 gives
            // data1\entry00021.bin in Game.
            const auto name = fmt::format("data{}\\entry{:05}.bin", i % 20, i);
            b.entry(which, name, rng.compressible(ENTRY_SIZE));
            entry_keys.push_back(qx::assets::normalize(name));
        }
        static constexpr const char* FOLDERS[] = {"Gfx", "Snd", "Map", "Config"};
        for (std::size_t i = 0; i < LOOSE; ++i) {
            // A set number covers 100 values of i spread over the four folders, 25 files in each;
            // i = 1234 gives Map/set012/File01234.DAT.
            const auto path = fmt::format("{}/set{:03}/File{:05}.DAT", FOLDERS[i % 4], i / 100, i);
            b.file(path, rng.compressible(LOOSE_SIZE));
            loose_keys.push_back(qx::assets::normalize(path));
        }
        b.write(dir.path());
    }
};

// The static local is built by the first call and kept until the program ends, so whichever
// benchmark runs first pays for the writing.
const Folder& folder() {
    static const Folder f;
    return f;
}

// On failure the state is already marked as skipped when nullopt comes back, so a caller has only
// to return.
std::optional<Installation> open(benchmark::State& state) {
    auto inst = Installation::open_with_hd(folder().dir.path(), HdSource::off());
    if (!inst) {
        state.SkipWithError(inst.error().to_string().c_str());
        return std::nullopt;
    }
    return std::move(*inst);
}

// The installation is opened once, outside the timing, and one iteration reads the whole key list.
// Items and bytes are therefore per pass: 5,000 entries of 2,048 bytes make 10,240,000 bytes.
void read_all(benchmark::State& state, const std::vector<std::string>& keys, std::size_t size) {
    const auto inst = open(state);
    if (!inst) return;
    for (auto _ : state) {
        for (const auto& key : keys) {
            auto bytes = inst->read(key);
            // The byte rate is computed from the expected size and not from what was read, so an
            // entry of another length has to fail the benchmark.
            if (!bytes || bytes->size() != size) state.SkipWithError("read failed");
            benchmark::DoNotOptimize(bytes);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * keys.size() * size));
}

void BM_InstallationOpen_5000Entries_10000Loose(benchmark::State& state) {
    // Has the folder written before the loop starts; otherwise the first timed open would include
    // it.
    folder();
    for (auto _ : state) {
        auto inst = open(state);
        if (!inst) return;
        benchmark::DoNotOptimize(inst);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (ENTRIES + LOOSE)));
}

void BM_InstallationReadEntries_5000Packed_2KiB(benchmark::State& state) {
    read_all(state, folder().entry_keys, ENTRY_SIZE);
}

void BM_InstallationReadLoose_10000Files_1KiB(benchmark::State& state) {
    read_all(state, folder().loose_keys, LOOSE_SIZE);
}

void BM_InstallationListAll_15000Keys(benchmark::State& state) {
    const auto inst = open(state);
    if (!inst) return;
    for (auto _ : state) {
        std::size_t n = 0;
        // Adding up the key lengths makes the loop touch each key and gives DoNotOptimize a result
        // that depends on them.
        for (std::string_view key : inst->list(""))
            n += key.size();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (ENTRIES + LOOSE)));
}

}  // namespace

BENCHMARK(BM_InstallationOpen_5000Entries_10000Loose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallationReadEntries_5000Packed_2KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallationReadLoose_10000Files_1KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallationListAll_15000Keys)->Unit(benchmark::kMillisecond);
