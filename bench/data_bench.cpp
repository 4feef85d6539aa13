// Game-data loading over a synthetic data folder of realistic size.
#include <benchmark/benchmark.h>

#include <memory>

#include "qx/assets/installation.hpp"
#include "qx/data/game_data.hpp"
#include "qx/data/xml.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/gamedata_writer.hpp"

namespace {

constexpr std::size_t BUILDINGS = 300;
constexpr std::size_t JOBS = 300;

// Members are destroyed in reverse order, so the installation goes before the temporary folder it
// was opened from; keep `dir` declared first.
struct Fixture {
    qx::testkit::TempDir dir;
    std::unique_ptr<qx::assets::Installation> installation;
    std::size_t bytes = 0;      // all game-data files together
    std::string building_info;  // the largest file, for the reader alone
};

// Built once, on the first call, and shared by both benchmarks. A failed opening leaves
// `installation` null, so callers that need it must check.
const Fixture& fixture() {
    static const auto f = [] {
        auto out = std::make_unique<Fixture>();
        const auto writer = qx::testkit::GameDataWriter::sized(BUILDINGS, JOBS);
        for (const auto& [path, text] : writer.files())
            out->bytes += text.size();
        // Kept in memory, so the parser benchmark touches no disk.
        out->building_info = writer.text("gamedata/buildinginfo.xml");
        qx::testkit::DataFolderBuilder folder;
        writer.add_to(folder);
        // The folder must be complete on disk before the installation is opened on it.
        folder.write(out->dir.path());
        auto inst = qx::assets::Installation::open_with_hd(out->dir.path(), qx::assets::HdSource::off());
        if (inst) out->installation = std::make_unique<qx::assets::Installation>(std::move(*inst));
        return out;
    }();
    return *f;
}

void BM_GameDataLoad_5Races_300Buildings_300Jobs(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.installation) {
        state.SkipWithError("installation did not open");
        return;
    }
    for (auto _ : state) {
        // The loaded data is also destroyed within the iteration, so freeing it is part of the
        // time.
        auto data = qx::data::GameData::load(*f.installation);
        if (!data) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    // For each of 5 races, two records per building and two per job: 5 * (600 + 600) = 6,000.
    state.counters["records"] = double(5 * (2 * BUILDINGS + 2 * JOBS));
}

// Needs only the text, so it runs even if the installation did not open. The 1,500 in its name is
// 5 races times 300 buildings.
void BM_XmlParse_BuildingInfo_1500Buildings(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto doc = qx::data::xml::parse(f.building_info);
        if (!doc) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
    }
    // Counts this one file's bytes, whereas the load benchmark counts those of all files.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.building_info.size()));
}

}  // namespace

BENCHMARK(BM_GameDataLoad_5Races_300Buildings_300Jobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlParse_BuildingInfo_1500Buildings)->Unit(benchmark::kMillisecond);
