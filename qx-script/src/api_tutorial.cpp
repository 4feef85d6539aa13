// `install_tutorial`: the `Tutorial` table and the first functions of `Map`. None of them changes the
// simulation: each queues a request for the interface or reads what the interface last reported.

#include <cstdint>
#include <utility>
#include <vector>

#include <lua.h>

#include "qx/script/api.hpp"
#include "qx/sim/world.hpp"

namespace qx::script::api {

namespace {

using sim::World;
namespace ui = sim::script::ui;

ApiResult request(World& w, sim::script::ScriptUi r) {
    w.show_script_ui(std::move(r));
    return std::monostate{};
}

// Far more than the interface has controls; the request queue keeps hundreds of lists, and a save holds them.
constexpr std::size_t MAX_CONTROLS = 1024;

std::int32_t num(const Args& a, int pos) {
    return a.opt(pos).value_or(0);
}

}  // namespace

void install_tutorial(lua_State* L) {
    const int tutorial = table(L, "Tutorial");
    const TextKeys& keys = registry(L).text_keys;

    def(L, tutorial, "ShowText", [&keys](World& w, const Args& a) -> ApiResult {
        const auto text = text_key(keys, a, 1);
        if (!text) return std::monostate{};
        return request(w, ui::TutorialText{static_cast<std::uint8_t>(num(a, 2) > 0 ? 1 : 0), *text});
    });
    // Any coordinates: the interface decides what a marker off the map means.
    def(L, tutorial, "SetMarker", [](World& w, const Args& a) {
        return request(w, ui::Marker{std::pair{num(a, 1), num(a, 2)}});
    });
    def(L, tutorial, "ClearMarker", [](World& w, const Args&) { return request(w, ui::Marker{}); });
    def(L, tutorial, "SetWorldCursor", [](World& w, const Args& a) -> ApiResult {
        const auto c = cell(w, a, 1);
        if (!c) return std::monostate{};
        return request(w, ui::WorldCursor{*c});
    });
    def(L, tutorial, "DeleteWorldCursor",
        [](World& w, const Args&) { return request(w, ui::WorldCursor{}); });
    def(L, tutorial, "PressButton", [](World& w, const Args& a) {
        return request(w, ui::PressButton{num(a, 1), num(a, 2)});
    });
    def(
        L, tutorial, "DisableExcept",
        [](const World& w, const Args& a) {
            return cost::fixed(w, a) + static_cast<std::uint64_t>(a.size());
        },
        [](World& w, const Args& a) {
            std::vector<std::int32_t> controls;
            for (int i = 1; i <= a.size() && controls.size() < MAX_CONTROLS; ++i)
                if (const auto v = a.opt(i)) controls.push_back(*v);
            return request(w, ui::DisableExcept{std::move(controls)});
        });
    const ApiBody enable_all = [](World& w, const Args&) { return request(w, ui::EnableAll{}); };
    def(L, tutorial, "EnableAllControls", enable_all);
    def(L, tutorial, "EnableControls", enable_all);
    def(L, tutorial, "DisableControls",
        [](World& w, const Args&) { return request(w, ui::DisableExcept{}); });
    def(L, tutorial, "SelectNextBuilding", [](World& w, const Args& a) -> ApiResult {
        const auto k = kind(a, 1, Kind::Building);
        if (!k) return std::monostate{};
        return request(w, ui::SelectNextBuilding{*k});
    });
    def(L, tutorial, "SetZoom", [](World& w, const Args& a) { return request(w, ui::Zoom{num(a, 1)}); });
    // The zoom the interface reported, not one requested in the same tick.
    def(L, tutorial, "GetCurrentZoomFactor",
        [](World& w, const Args&) -> ApiResult { return std::int64_t{w.script_selection.zoom}; });
    def(L, tutorial, "Won", [](World& w, const Args&) { return request(w, ui::TutorialWon{}); });
    def(L, tutorial, "Exit", [](World& w, const Args&) { return request(w, ui::TutorialExit{}); });
    stub(L, tutorial, "RWM");

    const int map = table(L, "Map");
    def(L, map, "SetScreenPos", [](World& w, const Args& a) -> ApiResult {
        const auto c = cell(w, a, 1);
        if (!c) return std::monostate{};
        return request(w, ui::ScreenPos{*c});
    });
    def(L, map, "PointIsOnScreen", [](World& w, const Args& a) -> ApiResult {
        return std::int64_t{sim::script::on_screen(w.script_selection, num(a, 1), num(a, 2)) ? 1 : 0};
    });
    lua_pop(L, 2);
}

}  // namespace qx::script::api
