// The in-game interface in the program: its construction, what its actions do, the map script's requests
// to it, and its part of each frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "qx/assets/catalog.hpp"
#include "qx/assets/hd.hpp"
#include "qx/front/campaign.hpp"
#include "qx/game/app.hpp"
#include "qx/game/saves.hpp"
#include "qx/render/frames.hpp"

namespace qx::game {

namespace scene = render::scene;

namespace {

// The minimap is drawn anew every this many ticks.
constexpr std::uint64_t MINIMAP_TICKS = 75;
// Shared by `make_ui` and `hud_minimap`, so the first picture and its later redraws are asked for
// at the same height.
constexpr std::uint32_t MINIMAP_HEIGHT = 160;
// Script events of the interface.
constexpr std::uint8_t CHOSEN_EVENT = 8;
// Sent by `script_sync` when the view's zoom differs from the last one reported; the new zoom is
// its value.
constexpr std::uint8_t ZOOM_EVENT = 15;
// Sent by `script_sync` once for each clicked control, with the control's id as its value.
constexpr std::uint8_t BUTTON_EVENT = 16;
// A script's marker lies within this many pixels of the view.
constexpr float MARKER_LIMIT = 1e6f;
// The first line of the notice of a game without its interface; the reason follows.
constexpr std::string_view NO_INTERFACE = "Die Bedienoberfläche kann nicht geladen werden:";

// The first four toggles, in this order, choose what the minimap shows. The picture is made with
// them built in, so a changed toggle shows up only after `hud_minimap` draws it again.
scene::MinimapLayers layers_of(const ui::Ui& face) {
    return {face.toggles[0], face.toggles[1], face.toggles[2], face.toggles[3]};
}

// The images the screens show (their own and the pressed one) that the set holds but cannot decode.
struct Unreadable {
    // Distinct images that have data. `failed` counts a part of these, so `failed == used` with
    // `failed > 0` means that not one image can be read.
    std::size_t used = 0;
    std::size_t failed = 0;
    // The lowest failing id, since the ids are tried in rising order. It and `reason` mean
    // something only while `failed` is above 0.
    std::uint16_t first = 0;
    std::string reason;
};
// Finds damage early by decoding each image the screens refer to and throwing the pixels away. It
// changes nothing in the set and leaves it to `make_ui` to decide whether the damage is fatal.
Unreadable unreadable_images(const formats::GfxFile& gfx, const ui::Screens& screens) {
    std::vector<std::uint16_t> ids;
    for (const formats::Screen& screen : screens)
        for (const formats::Element& e : screen.elements)
            for (const std::uint16_t id : {e.image, e.pressed_image})
                if (id != 0) ids.push_back(id);
    // Many elements can share an image. Sorting puts equal ids side by side, which `std::unique`
    // needs, so each image is decoded and counted once: 7, 3, 7 becomes 3, 7.
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    Unreadable out;
    for (const std::uint16_t id : ids) {
        // An index entry without data is an image the set does not have, not a damaged one.
        if (id >= gfx.image_count() || gfx.images().entries[id] < formats::IndexFile::HEADER) continue;
        ++out.used;
        auto decoded = gfx.rgba(id);
        if (decoded) continue;
        // The old count is compared, so the id and reason are stored at the first failure and
        // later failures only raise the count.
        if (out.failed++ == 0) {
            out.first = id;
            out.reason = decoded.error().to_string();
        }
    }
    return out;
}

// The notice's look: the interface's text size, light on the text box.
constexpr std::uint32_t NOTICE_TEXT = 12;
constexpr render::Rgb NOTICE_COLOUR{255, 232, 170};
constexpr float NOTICE_MARGIN = 8;
constexpr float NOTICE_PADDING = 6;

}  // namespace

// A missing race counts as 0, and any number without a case of its own also gets the Romans' set,
// so a caller always receives a usable name.
std::string_view gui_set_name(std::optional<std::uint8_t> race) {
    switch (race.value_or(0)) {
        case 1:
            return "Vikings";
        case 2:
            return "Mayas";
        case 4:
            return "Trojans";
        default:
            return "Romans";
    }
}

// Turns a cell into a point of the view. Each row lies half a cell further left than the one
// above: cell (10, 4) gives x = (10 - 2) * 24 = 192 and y = 4 * 12 = 48.
void centre_camera(CameraController& camera, float x, float y) {
    camera.center = {(x - y / 2) * 24, y * 12};
}

// Builds the whole interface or returns the error that prevents it. The screens, the image file,
// the GPU part and, when HD is on, the HD images and masks are required. Missing texts, a missing
// font or some unreadable images only make the interface poorer. `install_hud` shows a notice in
// its place on an error.
Result<Hud> make_ui(const assets::Installation& installation, const scene::MapScene& map, std::uint8_t local,
                    render::gpu::Device& device, render::gpu::Format format, const Log& log) {
    const sim::World& world = map.world;
    // A local slot beyond the world's players has no race; `gui_set_name` then picks the Romans.
    const std::optional<std::uint8_t> race =
        local < world.players.size() ? std::optional(world.players[local].race) : std::nullopt;
    // Each fault names its file: the interface's data come from several, and a bare parse error says
    // nothing about which one to look at.
    const std::string_view set_name = gui_set_name(race);
    auto set = assets::catalog::gui_set(installation, set_name);
    if (!set)
        return std::unexpected(
            Error::msg(fmt::format("menu/guiset{}.dat: {}", set_name, set.error().to_string())));
    if (set->first.screens.empty())
        return std::unexpected(Error::msg(fmt::format("menu/guiset{}.dat: holds no screens", set_name)));
    auto gfx = assets::catalog::open_gfx(installation, set->second);
    if (!gfx)
        return std::unexpected(Error::msg(
            fmt::format("gfx/{}.gfx (the interface's images): {}", set->second, gfx.error().to_string())));
    // A readable index says nothing of the images behind it: without them panels and buttons vanish.
    if (const Unreadable bad = unreadable_images(*gfx, set->first.screens); bad.failed > 0) {
        const std::string at = fmt::format("gfx/{}.gfx (the interface's images): image {}: {}", set->second,
                                           bad.first, bad.reason);
        // With every used image unreadable there is nothing to show, so this is an error. With
        // some left, for example 3 failures among 40, the interface is still built and one line in
        // the log tells of the damage.
        if (bad.failed == bad.used) return std::unexpected(Error::msg(at));
        const std::string line =
            fmt::format("Menü: {} ({} of {} images cannot be read)", at, bad.failed, bad.used);
        if (log)
            log(line + "\n");
        else
            fmt::print(stderr, "{}\n", line);
    }
    // `gfx` is moved away here, so the check of its images has to come before this line.
    auto gpu = render::ui::UiGpu::create(device, format, std::move(*gfx));
    if (!gpu) return std::unexpected(Error::msg(fmt::format("{}", gpu.error())));
    if (scene::hd_enabled()) {
        auto hd = assets::hd_ui(installation, set->second);
        if (!hd) return std::unexpected(Error::msg(hd.error().to_string()));
        auto masks = assets::hd_pak(installation, fmt::format("{}-m", set->second));
        if (!masks) return std::unexpected(Error::msg(masks.error().to_string()));
        // The colour list can be shorter than the slot number: `App::load_map` empties it, and
        // slot 0 then takes colour 0. The mask at the use keeps the index within 0 to 7, so 9
        // would become 1.
        const std::uint8_t colour_index = local < map.colors.size() ? map.colors[local] : local;
        gpu->set_hd(std::move(*hd), std::move(*masks), render::PLAYER_COLOURS[colour_index & 7]);
    }
    if (auto font = render::text::pick(render::text::INTERFACE_FONTS, [&](std::string_view name) {
            return assets::hd_font(installation, name);
        }))
        gpu->set_font(std::move(*font));
    auto texts = assets::catalog::texts(installation, 1);
    // Not fatal: the interface is then made without a text table.
    if (!texts) fmt::print(stderr, "Menü: txt/qx_texts.dat1: {}\n", texts.error().to_string());
    // The screens, the texts and `gpu` move into the result here. Everything below must go through
    // `hud`, as the local objects no longer hold their contents.
    Hud hud{
        ui::Ui::make(std::move(set->first.screens), texts ? std::optional(std::move(*texts)) : std::nullopt),
        std::move(*gpu)};
    hud.ui.local = local;
    hud.ui.player_colors = map.colors;
    // Starting values only; `install_hud` replaces them with the options of the program.
    hud.ui.options = default_options(assets::has_hd_patch(installation), scene::hd_enabled());
    ui::RenderGpu drawer(hud.gpu);
    // The marks are switched on only if composing them succeeded.
    if (ui::info::compose_worker_marks(hud.ui.screens, drawer)) hud.ui.worker_marks = ui::info::WORKER_MARKS;
    // Drawn once now, so that the interface has a map before the first redraw falls due in
    // `hud_frame`.
    const scene::Minimap minimap = map.minimap(MINIMAP_HEIGHT, layers_of(hud.ui));
    hud.ui.set_minimap(drawer, minimap.width, minimap.height, minimap.pixels);
    hud.ui.save_editable = true;
    hud.ui.save_panel.refresh(save_rows());
    return hud;
}

// Carries out one request of the map script. Most take effect directly on the interface or the
// camera; a pressed button and the exit from a tutorial can instead give back an action, which the
// caller has to carry out, as `App::ui_action` does for clicks.
std::optional<ui::Action> script_ui(const sim::script::ScriptUi& request, ui::Ui& face,
                                    CameraController& camera, const scene::MapScene& map, std::uint8_t local,
                                    bool clock_option) {
    namespace req = sim::script::ui;
    const sim::World& world = map.world;
    // The tutorial state is created by the first request that needs it, so a script may send these
    // requests in any order.
    const auto tutorial = [&]() -> ui::Tutorial& {
        if (!face.tutorial) face.tutorial.emplace();
        return *face.tutorial;
    };
    return std::visit(
        [&](const auto& r) -> std::optional<ui::Action> {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, req::ScreenPos>) {
                centre_camera(camera, float(r.pos.x), float(r.pos.y));
            } else if constexpr (std::is_same_v<R, req::Clock>) {
                if (r.seconds > 0) {
                    // The clock holds the tick at which it runs out, not the time left. The
                    // product is formed in 64 bits before the division, so large values do not
                    // overflow, and a part of a tick is dropped.
                    face.clock = world.tick + std::uint64_t{r.seconds} * 1000 / sim::TICK_MILLISECONDS;
                    face.clock_shown = true;
                } else {
                    face.clock.reset();
                    // Without a running time the clock goes back to what the player's option says.
                    face.clock_shown = clock_option;
                }
            } else if constexpr (std::is_same_v<R, req::TutorialText>) {
                // A text for which `usable` gives nothing clears the window. Window 0 is the first
                // one, any other number the second.
                const auto text = face.usable(r.text);
                std::optional<std::string> value = text ? std::optional(std::string(*text)) : std::nullopt;
                (r.window != 0 ? tutorial().second : tutorial().first) = std::move(value);
            } else if constexpr (std::is_same_v<R, req::Marker>) {
                // Kept within a sane distance of the view, so no later conversion meets an extreme value.
                if (r.at)
                    tutorial().marker =
                        std::pair{std::clamp(float(r.at->first), -MARKER_LIMIT, MARKER_LIMIT),
                                  std::clamp(float(r.at->second), -MARKER_LIMIT, MARKER_LIMIT)};
                else
                    tutorial().marker.reset();
            } else if constexpr (std::is_same_v<R, req::WorldCursor>) {
                tutorial().world_cursor = r.cell;
            } else if constexpr (std::is_same_v<R, req::PressButton>) {
                // Checked before the casts: a negative dialog would become a huge index, and
                // control 65537 would wrap to 1 and press another button. A request outside the
                // range does nothing.
                if (r.dialog >= 0 && r.control >= 0 && r.control <= 65535)
                    return face.press(static_cast<std::size_t>(r.dialog),
                                      static_cast<std::uint16_t>(r.control), world.grid.size);
            } else if constexpr (std::is_same_v<R, req::DisableExcept>) {
                // Numbers that do not fit 16 bits are left out instead of wrapped. The list is set
                // even if it ends up empty, which is not the same as no list at all, the state
                // that `EnableAll` brings back.
                std::vector<std::uint16_t> allowed;
                for (const std::int32_t c : r.controls)
                    if (c >= 0 && c <= 65535) allowed.push_back(static_cast<std::uint16_t>(c));
                tutorial().allowed = std::move(allowed);
            } else if constexpr (std::is_same_v<R, req::EnableAll>) {
                tutorial().allowed.reset();
            } else if constexpr (std::is_same_v<R, req::SelectNextBuilding>) {
                std::vector<const sim::Building*> candidates;
                for (const sim::Building& b : world.buildings)
                    if (b.player == local && b.kind == r.kind) candidates.push_back(&b);
                // Keeps the selection and the camera as they are, and keeps the modulo below from
                // dividing by zero.
                if (candidates.empty()) return std::nullopt;
                std::size_t next = 0;
                if (face.selected_building) {
                    const auto at = std::ranges::find_if(
                        candidates, [&](const sim::Building* b) { return b->id == *face.selected_building; });
                    // Steps on from the selected building and wraps at the end. With ids 4, 9, 12
                    // and 9 selected, `next` is 2 and picks 12; with 12 selected it is 3, and 3 %
                    // 3 picks 4. A selection of another kind starts at the first.
                    next = at == candidates.end() ? 0 : std::size_t(at - candidates.begin()) + 1;
                }
                const sim::Building& chosen = *candidates[next % candidates.size()];
                face.select(chosen.id);
                centre_camera(camera, float(chosen.pos.x), float(chosen.pos.y));
            } else if constexpr (std::is_same_v<R, req::Zoom>) {
                // The factor counts tenths: 15 means a zoom of 1.5, which is then held within the
                // limits.
                camera.zoom = std::clamp(float(r.factor) / 10, MIN_ZOOM, MAX_ZOOM);
            } else if constexpr (std::is_same_v<R, req::TutorialWon>) {
                face.end_banner = 2255;
            } else if constexpr (std::is_same_v<R, req::TutorialExit>) {
                // `App::ui_action` answers this action by leaving the game with the statistics,
                // whereas `Quit` leaves them out for a tutorial outside a campaign.
                return ui::Action{ui::action::EndGame{}};
            }
            return std::nullopt;
        },
        static_cast<const sim::script::ScriptUi::variant&>(request));
}

// Handles the two actions that need both the map and the interface. A target only yields a
// command, since it changes the game itself and must go through `submit`. A search changes the
// selection in `map` at once and yields the place to jump to.
VeskerAction vesker_action(scene::MapScene& map, const ui::Ui& ui, std::uint8_t player,
                           const ui::Action& action) {
    VeskerAction out;
    if (const auto* target = std::get_if<ui::action::Target>(&action)) {
        // The command carries the kind in one byte, so an unknown name or a kind above 255 yields
        // no command.
        if (const auto kind = map.vesker_kind(target->name); kind && *kind <= 255)
            out.command = sim::command::SetTarget{player, static_cast<std::uint8_t>(*kind), target->change};
    }
    // The search needs the cell under the cursor; without one the action has no effect.
    if (const auto* find = std::get_if<ui::action::Find>(&action); find && ui.cursor_cell) {
        const ui::Rect r = ui.view_rect.value_or(ui::Rect{});
        const ui::veskers::Place place{r.x0, r.y0, r.x1, r.y1, *ui.cursor_cell};
        if (auto found = ui::veskers::find(map, player, find->name, find->scope, place, map.selected)) {
            // Replaced only when something was found, so a search without a result keeps the old
            // selection.
            map.selected = std::move(found->ids);
            out.jump = found->focus;
        }
    }
    return out;
}

// Built on an empty image file, so it does not depend on the interface data whose failure it
// reports. A missing font is no error here either.
Result<Notice> make_notice(const assets::Installation& installation, render::gpu::Device& device,
                           render::gpu::Format format, std::vector<std::string> lines) {
    // No images: only texts and the generated box.
    auto gpu = render::ui::UiGpu::create(
        device, format,
        formats::GfxFile({}, formats::IndexFile{}, formats::Palette{}, formats::IndexFile{}, {}));
    if (!gpu) return std::unexpected(Error::msg(fmt::format("{}", gpu.error())));
    if (auto font = render::text::pick(render::text::INTERFACE_FONTS, [&](std::string_view name) {
            return assets::hd_font(installation, name);
        }))
        gpu->set_font(std::move(*font));
    return Notice{std::move(lines), std::move(*gpu)};
}

// Both are cleared first, so nothing of an earlier scene stays on. Afterwards there is a `hud`, or
// a `notice` in its place, or neither if the notice fails as well.
void App::install_hud() {
    hud.reset();
    notice.reset();
    if (!scene || !surface) return;
    // The log callback cuts trailing line breaks from the line before it hands it to `print`.
    auto made =
        make_ui(installation, scene->map, local, surface->gpu.device(), render::gpu::Format::Rgba8Unorm,
                [this](std::string_view line) { print(line.substr(0, line.find_last_not_of('\n') + 1)); });
    if (!made) {
        const std::string reason = fmt::format("{}", made.error());
        print(fmt::format("Menü: {}", reason));
        // The player sees why the game has no panels and buttons, not only standard error.
        auto shown = make_notice(installation, surface->gpu.device(), render::gpu::Format::Rgba8Unorm,
                                 {std::string(NO_INTERFACE), reason});
        if (shown)
            notice.emplace(std::move(*shown));
        else
            print(fmt::format("Menü: {}", shown.error()));
        return;
    }
    hud.emplace(std::move(*made));
    const std::string path = map_index < maps.size() ? maps[map_index] : std::string{};
    // Outside a campaign the mission is looked up by the map's path, so a campaign map started on
    // its own gets its mission's extras too.
    std::optional<ui::extras::Mission> on =
        campaign != 0 ? std::optional{ui::extras::Mission{campaign, mission}} : std::nullopt;
    if (!on)
        if (const auto found = front::campaign::Mission::of_map(path))
            on = ui::extras::Mission{found->race, found->index};
    ui::extras::init_extras(installation, hud->ui.extras, path, on, names, net.has_value());
    hud->ui.options = options;
    hud->ui.audio = audio_settings;
    // `make_ui` has just drawn the minimap, so the wait for the next redraw starts now.
    minimap_tick = scene->map.world.tick;
}

// From window pixels to the units the interface is laid out in. At a scale of 2, (300, 200)
// becomes (150, 100).
Point App::hud_point(Point window) const {
    const float s = ui_scale(camera.size.y);
    return {window.x / s, window.y / s};
}

void App::hud_minimap() {
    if (!hud || !scene) return;
    ui::RenderGpu drawer(hud->gpu);
    const scene::Minimap m = scene->map.minimap(MINIMAP_HEIGHT, layers_of(hud->ui));
    hud->ui.set_minimap(drawer, m.width, m.height, m.pixels);
    // Both reasons for a redraw in `hud_frame` are settled here: the tick restarts the wait, and
    // the flag below is lowered so that a changed toggle causes one redraw, not one per frame.
    minimap_tick = scene->map.world.tick;
    hud->ui.toggles_changed = false;
}

// What changes the game goes out as a command through `submit`, marked with the local player; what
// concerns only this window, such as the camera, sound, options or save files, is done on the
// spot. The action is taken by value so that its contents can be moved out.
void App::ui_action(ui::Action action) {
    namespace act = ui::action;
    namespace cmd = sim::command;
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, act::Jump>) {
                centre_camera(camera, a.x, a.y);
            } else if constexpr (std::is_same_v<A, act::Priority>) {
                submit(cmd::SetSitePriority{local, a.building, a.on});
            } else if constexpr (std::is_same_v<A, act::Demolish>) {
                submit(cmd::Demolish{local, a.building});
            } else if constexpr (std::is_same_v<A, act::Stop>) {
                submit(cmd::SetStopped{local, a.building, a.on});
            } else if constexpr (std::is_same_v<A, act::Garrison>) {
                submit(cmd::SetGarrison{local, a.building, a.full});
            } else if constexpr (std::is_same_v<A, act::Release>) {
                submit(cmd::ReleaseSoldier{local, a.building, a.bowman});
            } else if constexpr (std::is_same_v<A, act::ReleasePlace>) {
                submit(cmd::ReleasePlace{local, a.building, a.coming});
            } else if constexpr (std::is_same_v<A, act::Target> || std::is_same_v<A, act::Find>) {
                // Actions may arrive when no game or interface is there; `vesker_action` needs
                // both.
                if (!scene || !hud) return;
                const VeskerAction done = vesker_action(scene->map, hud->ui, local, action);
                if (done.jump) centre_camera(camera, float(done.jump->x), float(done.jump->y));
                if (done.command) submit(*done.command);
                update_marks();
            } else if constexpr (std::is_same_v<A, act::SelectGroup>) {
                group_key_select(a.group);
            } else if constexpr (std::is_same_v<A, act::Sound>) {
                set_sound(a.settings);
            } else if constexpr (std::is_same_v<A, act::Options>) {
                set_options(a.options);
            } else if constexpr (std::is_same_v<A, act::Order>) {
                // The command is moved out of the action, which is not used again afterwards.
                submit(std::move(a.command));
            } else if constexpr (std::is_same_v<A, act::DeleteSave>) {
                // With an error code a failed removal is printed instead of thrown. A file that is
                // already gone is no error.
                std::error_code ec;
                std::filesystem::remove(a.path, ec);
                if (ec) print(fmt::format("Spielstand {}: {}", a.path, ec.message()));
                if (hud) {
                    // The selection may stand on the deleted save, so it is dropped before the
                    // list is read again.
                    hud->ui.save_panel.selection.reset();
                    hud->ui.save_panel.refresh(save_rows());
                }
            } else if constexpr (std::is_same_v<A, act::EndGame>) {
                leave_game(true);
            } else if constexpr (std::is_same_v<A, act::Quit>) {
                // A tutorial left half way has no statistics worth showing.
                const std::string_view path = map_index < maps.size() ? maps[map_index] : std::string_view{};
                // The argument is worked out before `leave_game` runs, which sets `campaign` to 0.
                // Campaign missions and free maps show the statistics; a tutorial map outside a
                // campaign does not.
                leave_game(campaign != 0 || script::GameKind::of_path(path) != script::GameKind::Tutorial);
            } else if constexpr (std::is_same_v<A, act::SaveGame>) {
                // The panel lists what is in the folder after every attempt, failed or not.
                save_game(a.name);
                if (hud) hud->ui.save_panel.refresh(save_rows());
            }
            // Consumed and Place need nothing here.
        },
        static_cast<ui::Action::variant&>(action));
}

// Tells the map script what the player does in the interface. Since this goes through `submit`
// like the player's orders, the script receives it as commands: first clicks, then a newly chosen
// building, then the zoom and the view.
void App::script_sync() {
    if (!scene || !hud) return;
    sim::World& world = scene->map.world;
    // The clicks are taken out even if the world has no script, so they do not pile up.
    std::vector<std::uint16_t> pressed = std::exchange(hud->ui.clicked, {});
    if (!world.script) return;
    std::vector<sim::Command> out;
    for (const std::uint16_t id : pressed)
        out.emplace_back(sim::command::ScriptEvent{local, BUTTON_EVENT, {id}});
    const std::optional<std::size_t> kind =
        hud->ui.placing ? scene->map.building_kind(hud->ui.placing->second) : std::nullopt;
    if (kind && *kind <= 255) {
        const auto k = static_cast<std::uint8_t>(*kind);
        // One event per choice, not one per call while the same building is being placed.
        if (chosen_kind != k) {
            chosen_kind = k;
            out.emplace_back(sim::command::ScriptEvent{local, CHOSEN_EVENT, {k}});
        }
    } else {
        // Forgotten when placing ends, so choosing the same kind again later is reported again.
        chosen_kind.reset();
    }
    sim::script::ScriptView view =
        script_view(scene->map, hud->ui.vehicles, hud->ui.selected_building, camera, local);
    bool changed = view.zoom != last_view.zoom;
    if (changed) out.emplace_back(sim::command::ScriptEvent{local, ZOOM_EVENT, {view.zoom}});
    changed = changed || view.veskers != last_view.veskers || view.vehicles != last_view.vehicles ||
              view.building != last_view.building || view.view != last_view.view;
    // The view is sent only if some part differs from the last one sent. It must be copied to
    // `last_view` before the command takes it by move.
    if (changed) {
        last_view = view;
        out.emplace_back(sim::command::ScriptView{local, std::move(view)});
    }
    for (sim::Command& c : out)
        submit(std::move(c));
}

// Brings the interface up to date with the game and the window, then builds its picture. The state
// is written into `face` first, because `face.quads` draws from it.
void App::hud_frame() {
    if (!hud || !scene || !surface) return;
    ui::Ui& face = hud->ui;
    const float s = ui_scale(camera.size.y);
    face.cursor_cell = pick();
    face.update(scene->map);
    face.view_size = {camera.size.x / s, camera.size.y / s};
    // Half the visible width and height around the camera's centre: centre (500, 300) with halves
    // (200, 100) gives the corners (300, 200) and (700, 400). `vesker_action` reads this rectangle
    // for its searches.
    const auto [hw, hh] = half_view();
    face.view_rect =
        ui::Rect{camera.center.x - hw, camera.center.y - hh, camera.center.x + hw, camera.center.y + hh};
    // Copied anew each frame, so the program's own settings are the ones that count; a change has
    // to go through `set_options` or `set_sound` to last.
    face.options = options;
    face.audio = audio_settings;
    face.marks.clear();
    for (const feedback::Shown& m : feedback::shown_marks(marks.current(), camera, scene->map.world.grid, s))
        face.marks.push_back({m.x, m.y, m.progress * 0.8f, static_cast<std::uint8_t>(m.kind)});
    face.drag_rect.reset();
    // Small movements still count as a click. The sum of both distances in window pixels must
    // exceed 8: (5, 3) is no drag, (5, 4) is one. The rectangle itself is then given in interface
    // units.
    if (press && pointer && std::abs(press->x - pointer->x) + std::abs(press->y - pointer->y) > 8)
        face.drag_rect = ui::Rect{press->x / s, press->y / s, pointer->x / s, pointer->y / s};
    // A changed toggle is drawn at once, otherwise the wait applies: drawn at tick 1000, the
    // minimap is next drawn at 1075.
    if (face.toggles_changed || scene->map.world.tick >= minimap_tick + MINIMAP_TICKS) hud_minimap();
    // Set before the quads are built, as their texts are made for this scale.
    hud->gpu.set_text_scale(s);
    ui::RenderGpu drawer(hud->gpu);
    const std::vector<render::ui::UiQuad> quads = face.quads(drawer);
    hud->gpu.sync(surface->gpu.device(), quads);
}

// Draws the notice in the upper left corner. The lines are measured first, because the box takes
// the width of the widest and the height of all together: lines of 200 x 15 and 120 x 15 need a
// box of 212 x 42 with the padding.
void App::notice_frame() {
    if (!notice || !scene || !surface) return;
    render::ui::UiGpu& gpu = notice->gpu;
    gpu.set_text_scale(ui_scale(camera.size.y));
    std::vector<render::ui::SizedImage> texts;
    float width = 0, height = 0;
    for (const std::string& line : notice->lines)
        if (const auto image = gpu.text(line, NOTICE_TEXT, NOTICE_COLOUR)) {
            texts.push_back(*image);
            width = std::max(width, image->width);
            height += image->height;
        }
    std::vector<render::ui::UiQuad> quads;
    // The box comes first in the list, ahead of the lines that lie on it.
    quads.push_back({gpu.text_box(static_cast<std::uint32_t>(std::ceil(width + 2 * NOTICE_PADDING)),
                                  static_cast<std::uint32_t>(std::ceil(height + 2 * NOTICE_PADDING))),
                     NOTICE_MARGIN, NOTICE_MARGIN});
    float y = NOTICE_MARGIN + NOTICE_PADDING;
    for (const render::ui::SizedImage& text : texts) {
        quads.push_back({text.image, NOTICE_MARGIN + NOTICE_PADDING, std::round(y)});
        y += text.height;
    }
    gpu.sync(surface->gpu.device(), quads);
}

}  // namespace qx::game
