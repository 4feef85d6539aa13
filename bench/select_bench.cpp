// The unit gestures of the map and the army panel on a 256 x 256 world of 20,000 veskers of four players
// (soldiers, priests, specialists and workers mixed): a rectangle over a 1024 x 768 view (`select_in`), a
// double click on a soldier (`soldiers_in_view`), the vesker search of every soldier kind on the screen
// (`veskers::find`) and the army panel's view of 100 marked ids (`army::view`).
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "qx/render/scene.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/ui/army.hpp"
#include "qx/ui/units.hpp"
#include "qx/ui/veskers.hpp"

namespace {

namespace ui = qx::ui;

constexpr std::uint8_t CARRIER = 1, SWORDSMAN = 2, BOWMAN = 3, PRIEST = 4, GEOLOGIST = 5, PIONEER = 6,
                       DARK = 7;

struct Fixture {
    qx::render::scene::MapScene scene;
    std::vector<std::uint32_t> marked;
    std::uint32_t soldier = 0;
};

Fixture& fixture() {
    static Fixture f;
    if (!f.marked.empty()) return f;
    auto rules = std::make_shared<qx::testkit::SimRules>();
    rules->soldier[SWORDSMAN] = rules->soldier[BOWMAN] = true;
    rules->priest_kind = PRIEST;
    rules->dark_gardener_kind = DARK;
    rules->specialist_kinds = {20, GEOLOGIST, 21, PIONEER, 22};
    rules->carrier_kind = CARRIER;
    rules->vesker_class[SWORDSMAN] = 1;
    rules->vesker_class[BOWMAN] = 2;
    qx::sim::World& w = f.scene.world;
    w = qx::testkit::sim_world(256, 4);
    w.rules = rules;
    w.grid.height.assign(w.grid.cells(), 0);
    f.scene.names.veskers = {"VESKER_NO_VESKER", "VESKER_CARRIER",     "VESKER_SWORDSMAN_01",
                             "VESKER_BOWMAN_02", "VESKER_PRIEST",      "VESKER_GEOLOGIST",
                             "VESKER_PIONEER",   "VESKER_DARKGARDENER"};
    constexpr std::array<std::uint8_t, 8> KINDS{SWORDSMAN, BOWMAN, CARRIER, SWORDSMAN,
                                                GEOLOGIST, PRIEST, PIONEER, CARRIER};
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (std::size_t i = 0; i < 20'000; ++i) {
        qx::sim::Vesker v;
        v.id = w.new_id();
        v.kind = KINDS[next() % KINDS.size()];
        v.player = static_cast<std::uint8_t>(next() % 4);
        v.pos = {static_cast<std::uint16_t>(next() % 256), static_cast<std::uint16_t>(next() % 256)};
        w.grid.height[w.grid.index(v.pos)] = static_cast<std::uint8_t>(next() % 40);
        w.veskers.push_back(v);
    }
    w.players[0].mana = 5000;
    // The 100 marked: the player's first soldiers and priests from the middle of the table.
    for (std::size_t i = w.veskers.size() / 2; i < w.veskers.size() && f.marked.size() < 100; ++i) {
        const qx::sim::Vesker& v = w.veskers[i];
        if (v.player == 0 && (rules->soldier[v.kind] || v.kind == PRIEST)) f.marked.push_back(v.id);
    }
    f.soldier = f.marked.front();
    f.scene.selected = f.marked;
    return f;
}

// The view over the middle of the map: about 40 x 64 cells.
constexpr ui::units::Rect VIEW{1024, 1024, 2048, 1792};
constexpr float HEIGHT_PX = 0.9411765f;

void BM_Ui_Select_20k(benchmark::State& state) {
    Fixture& f = fixture();
    const auto which = state.range(0);
    std::size_t found = 0;
    for (auto _ : state) {
        switch (which) {
            case 0: {
                const auto got = ui::units::select_in(f.scene, 0, VIEW, HEIGHT_PX);
                found = got.veskers.size() + got.vehicles.size();
                break;
            }
            case 1: {
                const auto got = ui::units::soldiers_in_view(f.scene, 0, f.soldier, VIEW, HEIGHT_PX);
                found = got ? got->size() : 0;
                break;
            }
            case 2: {
                const auto got =
                    ui::veskers::find(f.scene, 0, "VESKER_SWORDSMAN_01", ui::veskers::Scope::Screen,
                                      {VIEW.x0, VIEW.y0, VIEW.x1, VIEW.y1, {128, 100}}, f.marked);
                found = got ? got->ids.size() : 0;
                break;
            }
            default: {
                const auto got = ui::army::view(f.scene, 0, f.marked);
                found = got ? got->soldiers[0] + got->soldiers[4] + got->priests : 0;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    constexpr std::array<const char*, 4> LABELS{"units::select_in", "units::soldiers_in_view",
                                                "veskers::find(Screen)", "army::view"};
    state.SetLabel(LABELS[static_cast<std::size_t>(which)]);
    state.counters["ids"] = double(found);
}
BENCHMARK(BM_Ui_Select_20k)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
