// Rule compilation at game start: loading the game data and compiling the rules from it, on data of the
// classic game's size (per race 80 building types with work programs, 250 jobs, 70 vesker types).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>

#include "qx/assets/installation.hpp"
#include "qx/data/game_data.hpp"
#include "qx/data/rules.hpp"
#include "qx/formats/names.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/gamedata_writer.hpp"

namespace {

// Generates game data whose entries refer to one another by name, writes it to a temporary folder
// and times the compiling of rules from it, alone or together with the loading. The writer makes
// the XML entries and the catalog lists their names, so both have to use the same name patterns
// and counts. The fixture holds the folder, the opened installation, the loaded data and the
// catalog, and is built once for both benchmarks. A step that fails leaves its pointer empty,
// which the benchmarks check before they start timing.
constexpr std::size_t BUILDINGS = 80;
constexpr std::size_t JOBS = 250;
constexpr std::size_t VESKERS = 70;
constexpr std::size_t OBJECTS = 250;

using qx::testkit::GameFile;
using qx::testkit::XmlElement;

// The modulus keeps references within the defined jobs. Building 79 asks for jobs 237 and 238, so
// nothing wraps with the present counts, but more buildings would.
std::string job_id(std::size_t i) {
    return fmt::format("JOB_J{:04}", i % JOBS);
}

XmlElement job(std::size_t i) {
    XmlElement j("job");
    j.attr("id", job_id(i));
    const char* tasks[] = {"GO_TO_POS", "GET_GOOD", "WORK", "PUT_GOOD", "GO_HOME", "CHECKIN"};
    // The bound must match the number of tasks. The moduli below keep to the 200 parts and 40
    // goods of the catalog: for job 247, node 4 uses PART_051_WALK and GOOD_G11, while node 2
    // names TRIGGER_T0007.
    for (std::size_t k = 0; k < 6; ++k) {
        j.add(XmlElement("node")
                  .add("task", fmt::format("CEntityTask::{}", tasks[k]))
                  .add("jobPart", fmt::format("PART_{:03}_WALK", (i + k) % 200))
                  .add("x", static_cast<long long>(k))
                  .add("entity", fmt::format("GOOD_G{:02}", (i + k) % 40))
                  .add("trigger",
                       k == 2 ? fmt::format("TRIGGER_T{:04}", i % BUILDINGS) : "TRIGGER_START_SLOT1"));
    }
    return j;
}

qx::testkit::GameDataWriter writer() {
    qx::testkit::GameDataWriter w;
    // Every race gets the same ids, so references resolve within a race's own entries.
    for (std::string_view race : qx::testkit::GameDataWriter::RACE_IDS) {
        for (std::size_t i = 0; i < BUILDINGS; ++i) {
            XmlElement b = qx::testkit::building_xml(fmt::format("BUILDING_B{:04}", i));
            // The element's own animation lists are taken out first, so that it has just the two
            // jobs added next. Building 75 gets VESKER_V0005 as inhabitant, as 75 % 70 = 5.
            b.remove("animLists").set("inhabitant", fmt::format("VESKER_V{:04}", i % VESKERS));
            b.add(XmlElement("animLists").add("animList", job_id(3 * i)).add("animList", job_id(3 * i + 1)));
            w.add(GameFile::Buildings, race, std::move(b));
            // One trigger per building number; the jobs rely on this when they take their number
            // modulo BUILDINGS.
            w.add(GameFile::Triggers, race, qx::testkit::trigger_xml(fmt::format("TRIGGER_T{:04}", i)));
        }
        for (std::size_t i = 0; i < JOBS; ++i)
            w.add(GameFile::Jobs, race, job(i));
        for (std::size_t i = 0; i < VESKERS; ++i) {
            XmlElement v = qx::testkit::vesker_xml(fmt::format("VESKER_V{:04}", i));
            // Vesker 50 gets GOOD_G10 as its tool and jobs 50 and 51.
            v.remove("animLists").set("tool", fmt::format("GOOD_G{:02}", i % 40));
            v.add(XmlElement("animLists").add("animList", job_id(i)).add("animList", job_id(i + 1)));
            w.add(GameFile::Veskers, race, std::move(v));
        }
        w.add(GameFile::Vehicles, race, qx::testkit::vehicle_xml("VEHICLE_CART"));
    }
    // Objects belong to no race and are added once.
    for (std::size_t i = 0; i < OBJECTS; ++i)
        w.add(GameFile::Objects, qx::testkit::object_xml(fmt::format("OBJECT_O{:04}", i)));
    return w;
}

qx::formats::ExeNames catalog() {
    qx::formats::ExeNames n;
    // Two fixed names come first, so PART_000_WALK stands at index 2. In the other generated lists
    // one fixed name leads and number 0 stands at index 1.
    n.dummy_jobs = {"DUMMY_NONE", "C_WALK"};
    for (std::size_t i = 0; i < 200; ++i)
        n.dummy_jobs.push_back(fmt::format("PART_{:03}_WALK", i));
    n.veskers = {"VESKER_NO_VESKER"};
    for (std::size_t i = 0; i < VESKERS; ++i)
        n.veskers.push_back(fmt::format("VESKER_V{:04}", i));
    n.buildings = {"BUILDING_NO_BUILDING"};
    for (std::size_t i = 0; i < BUILDINGS; ++i)
        n.buildings.push_back(fmt::format("BUILDING_B{:04}", i));
    n.building_builds = {"BUILDING_NO_BUILDING_BUILD", "JOB_SAW"};
    n.objects = {"OBJECT_NO_OBJECT"};
    for (std::size_t i = 0; i < OBJECTS; ++i)
        n.objects.push_back(fmt::format("OBJECT_O{:04}", i));
    n.goods = {"GOOD_NO_GOOD"};
    for (std::size_t i = 0; i < 40; ++i)
        n.goods.push_back(fmt::format("GOOD_G{:02}", i));
    n.effects = {"EFFECT_NO_EFFECT", "EFFECT_SMOKE", "EFFECT_DUST"};
    n.sounds = {"SOUND_NO_SOUND", "SOUND_SAW"};
    n.vehicles = {"VEHICLE_NO_VEHICLE", "VEHICLE_CART"};
    return n;
}

struct Fixture {
    // Declared first and so destroyed last: the folder outlives the installation opened from it.
    qx::testkit::TempDir dir;
    std::unique_ptr<qx::assets::Installation> installation;
    std::unique_ptr<qx::data::GameData> data;
    qx::formats::ExeNames names = catalog();
};

const Fixture& fixture() {
    // Built by whichever benchmark runs first, before its timed loop.
    static const auto f = [] {
        auto out = std::make_unique<Fixture>();
        qx::testkit::DataFolderBuilder folder;
        writer().add_to(folder);
        folder.write(out->dir.path());
        auto inst = qx::assets::Installation::open_with_hd(out->dir.path(), qx::assets::HdSource::off());
        // Returned with both pointers empty; if only the loading fails, the installation is kept
        // and data stays empty.
        if (!inst) return out;
        out->installation = std::make_unique<qx::assets::Installation>(std::move(*inst));
        // Loads from the stored installation, since inst has been moved from.
        auto data = qx::data::GameData::load(*out->installation);
        if (data) out->data = std::make_unique<qx::data::GameData>(std::move(*data));
        return out;
    }();
    return *f;
}

void BM_RulesNew_5Races_80Buildings_250Jobs_70Veskers(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.data) {
        state.SkipWithError("game data did not load");
        return;
    }
    for (auto _ : state) {
        // The rules are destroyed at the end of each iteration, so freeing them is part of the
        // time.
        auto rules = qx::data::rules::Rules::new_(*f.data, f.names);
        benchmark::DoNotOptimize(rules);
    }
}

void BM_GameDataLoadAndRulesNew_5Races_80Buildings_250Jobs_70Veskers(benchmark::State& state) {
    const Fixture& f = fixture();
    // Needs the installation alone; the data is loaded afresh in each iteration and checked there.
    if (!f.installation) {
        state.SkipWithError("installation did not open");
        return;
    }
    for (auto _ : state) {
        auto data = qx::data::GameData::load(*f.installation);
        if (!data) {
            state.SkipWithError("load failed");
            return;
        }
        auto rules = qx::data::rules::Rules::new_(*data, f.names);
        benchmark::DoNotOptimize(rules);
    }
}

}  // namespace

BENCHMARK(BM_RulesNew_5Races_80Buildings_250Jobs_70Veskers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameDataLoadAndRulesNew_5Races_80Buildings_250Jobs_70Veskers)->Unit(benchmark::kMillisecond);
