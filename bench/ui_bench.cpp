// The in-game interface's frame: `Ui::update` and `Ui::quads` on a 1024 x 1024 world of 8 players, 20,000
// veskers, 2,000 buildings and 5,000 stacks, the test kit's 78 screens, each menu open in turn, a building
// selected every other frame and the message window open; the drawer is a stand-in that only hands out
// ids, so the interface's own work is measured.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>

#include "qx/render/scene.hpp"
#include "qx/testkit/hud_gui.hpp"
#include "qx/testkit/world_builder.hpp"
#include "qx/ui/ui.hpp"
#include "ui_gpu_stub.hpp"

namespace {

namespace ui = qx::ui;

using CountingGpu = qx::bench::CountingGpu;

struct Fixture {
    qx::render::scene::MapScene scene;
    std::optional<ui::Ui> face;
    CountingGpu gpu;
};

Fixture& fixture() {
    static Fixture f;
    if (f.face) return f;
    qx::testkit::WorldShape shape;
    shape.side = 1024;
    shape.players = 8;
    shape.veskers = 20'000;
    shape.buildings = 2'000;
    shape.stacks = 5'000;
    shape.smooth_layers = true;
    f.scene.world = qx::testkit::random_world(shape, 78);
    // The catalog names every building of the build menu.
    f.scene.names.buildings.emplace_back("BUILDING_NO_BUILDING");
    for (const ui::BuildRow& row : ui::build_menu())
        f.scene.names.buildings.emplace_back(row.name);
    for (qx::sim::Building& b : f.scene.world.buildings)
        b.kind = static_cast<std::uint8_t>(1 + b.id % 60);
    f.face = ui::Ui::make(qx::testkit::hud_gui().set.screens, std::nullopt);
    f.face->cursor_cell = qx::sim::Pos{512, 512};
    f.face->log_open = true;
    for (int k = 0; k < 50; ++k)
        f.face->log.push(
            {"Ein Gebäude ist fertig, und noch eines, und ein drittes dazu.", std::nullopt, 0, 0, 0});
    return f;
}

void BM_Ui_UpdateAndQuads_Veskers20000_Buildings2000_Stacks5000(benchmark::State& state) {
    Fixture& f = fixture();
    ui::Ui& face = *f.face;
    std::uint32_t frame = 0;
    std::optional<std::uint32_t> own;
    for (const qx::sim::Building& b : f.scene.world.buildings)
        if (b.player == 0) own = b.id;
    std::size_t quads = 0;
    for (auto _ : state) {
        face.open_menu = static_cast<std::uint8_t>(frame % 6);
        face.page = (frame / 6) % 3;
        face.select(frame % 2 == 0 ? own : std::nullopt);
        face.update(f.scene);
        const auto list = face.quads(f.gpu);
        quads = list.size();
        benchmark::DoNotOptimize(list.data());
        ++frame;
    }
    state.counters["quads"] = double(quads);
}
BENCHMARK(BM_Ui_UpdateAndQuads_Veskers20000_Buildings2000_Stacks5000)->Unit(benchmark::kMicrosecond);

}  // namespace
