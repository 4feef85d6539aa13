// Every screen of the interface drawn once: `Ui::quads` over a set of interface states that together show
// each of the test kit's 78 screens (the menus' tabs and pages, the message windows with and without help,
// the tutorial windows and marker, the end banner, the clock, the eyecatchers, and each remaining screen as
// the side screen). Texts are cached by the stand-in drawer, as the renderer caches them.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qx/formats/text.hpp"
#include "qx/testkit/hud_gui.hpp"
#include "qx/ui/ui.hpp"
#include "ui_gpu_stub.hpp"

namespace {

namespace ui = qx::ui;

using CachedTextGpu = qx::bench::CountingGpu;

qx::formats::Texts texts() {
    qx::formats::Texts t;
    t.header = 1;
    for (const std::string& s : qx::testkit::hud_texts())
        t.strings.push_back(
            qx::formats::decode_cp1252({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}));
    return t;
}

struct States {
    std::vector<ui::Ui> faces;
    std::size_t screens = 0;  // of the GUI set
    std::size_t shown = 0;    // of them, drawn by some state
};

// States are added while they show a screen no earlier state showed.
States all_screens() {
    const ui::Ui base = ui::Ui::make(qx::testkit::hud_gui().set.screens, texts());
    States out;
    out.screens = base.screens.size();
    std::set<std::size_t> seen;
    const auto keep = [&](ui::Ui face) {
        bool fresh = false;
        for (const ui::Shown& s : face.visible())
            fresh |= seen.insert(s.screen).second;
        if (fresh) out.faces.push_back(std::move(face));
    };
    keep(base);
    for (std::uint8_t menu = 0; menu < 6; ++menu)
        for (std::size_t page = 0; page < 5; ++page) {
            ui::Ui face = base;
            face.open_menu = menu;
            face.page = page;
            keep(std::move(face));
        }
    {
        ui::Ui face = base;
        face.extras.economy_goals = true;
        face.open_menu = 5;
        face.page = 1;
        keep(std::move(face));
    }
    for (const bool help : {false, true})
        for (const float width : {1024.0f, 1920.0f, 3000.0f}) {
            ui::Ui face = base;
            face.log_open = true;
            face.view_size = {width, 768};
            face.help_screen = 67;
            face.options.extended_help = help;
            for (int k = 0; k < 12; ++k)
                face.log.push({"Ein Gebäude ist fertig, und noch eines dazu.", std::nullopt, 0, 0, 0});
            keep(std::move(face));
        }
    for (const float width : {800.0f, 1024.0f, 3000.0f}) {
        ui::Ui face = base;
        face.view_size = {width, 768};
        face.tutorial.emplace();
        face.tutorial->first = "Willkommen";
        face.tutorial->second = "Baue ein Haus";
        face.tutorial->marker = std::pair{400.0f, 300.0f};
        keep(std::move(face));
    }
    {
        ui::Ui face = base;
        face.end_banner = 1;
        face.clock_shown = true;
        face.clock = 50'705;
        face.eyecatchers = true;
        keep(std::move(face));
    }
    // What is left, as the side screen.
    for (std::size_t s = 2; s < base.screens.size(); ++s) {
        if (seen.contains(s)) continue;
        ui::Ui face = base;
        face.selected = ui::Selected{};
        face.selected->screen = s;
        keep(std::move(face));
    }
    out.shown = seen.size();
    return out;
}

void BM_Ui_Quads_AllScreens(benchmark::State& state) {
    States states = all_screens();
    CachedTextGpu gpu;
    std::size_t quads = 0;
    for (ui::Ui& face : states.faces)  // the texts cached
        quads += face.quads(gpu).size();
    for (auto _ : state) {
        for (ui::Ui& face : states.faces) {
            const auto list = face.quads(gpu);
            benchmark::DoNotOptimize(list.data());
        }
    }
    state.counters["states"] = double(states.faces.size());
    state.counters["screens"] = double(states.shown);
    state.counters["of"] = double(states.screens);
    state.counters["quads"] = double(quads);
}
BENCHMARK(BM_Ui_Quads_AllScreens)->Unit(benchmark::kMicrosecond);

}  // namespace
