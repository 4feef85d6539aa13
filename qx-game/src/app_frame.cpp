// The frame loop: real time into ticks, what the ticks produced into the audio and the diagnostics, then
// the scene drawn and presented.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qx/game/app.hpp"

namespace qx::game {

namespace scene = render::scene;

std::optional<std::uint8_t> message_category(std::uint16_t text) {
    if (text == 313) return 18;
    if (text == 2448 || text == 2450) return 9;
    if ((text >= 2453 && text <= 2458) || text == 2460) return 18;
    if (text == 2461) return 19;
    if (text == 2526 || text == 2543 || text == 2554) return 17;
    if (text >= 1919 && text <= 1939) return 26;
    return std::nullopt;
}

WorldNews drain_world(sim::World& world, std::uint8_t local, std::uint32_t message_mask) {
    WorldNews news;
    for (const sim::Outcome& outcome : std::exchange(world.outcomes, {}))
        if (const sim::CommandError* e = outcome.result.error()) {
            std::string line = sim::refusal_line(outcome.command, *e);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            news.refusals.push_back(std::move(line));
        }
    for (const sim::Message& m : std::exchange(world.messages, {})) {
        if (m.player != local) continue;
        if (const auto bit = message_category(m.text); bit && ((message_mask >> *bit) & 1u) == 0) continue;
        // Without an interface the message is not shown; its bell still rings.
        ++news.bells;
    }
    news.bells += static_cast<std::uint32_t>(std::exchange(world.game_events, {}).size());
    return news;
}

void App::redraw() {
    dirty = false;
    // Without a menu every frame is a game frame.
    game_frame();
}

void App::script_requests() {
    if (!scene) return;
    const auto requests = std::exchange(scene->map.world.script_ui, {});
    // Without an interface only a sound at the head of the queue is carried out; the rest is dropped.
    if (requests.empty()) return;
    const sim::script::ScriptUi::variant& head = requests.front();
    if (const auto* sound = std::get_if<sim::script::ui::Sound>(&head); sound && audio)
        audio->play(sound->sound, 1.0f, 0.0f);
}

void App::run_ticks(std::uint32_t ticks, std::vector<scene::SoundCue>& cues) {
    for (std::uint32_t i = 0; i < ticks; ++i) {
        scene->map.world.step();
        if (audio) {
            auto more = scene->map.sound_cues();
            cues.insert(cues.end(), more.begin(), more.end());
        }
    }
}

void App::frame_audio(const std::vector<scene::SoundCue>& cues) {
    if (!audio) return;
    const auto [hw, hh] = half_view();
    for (const scene::SoundCue& cue : cues)
        if (const auto placed = audio::spatial(cue.x, cue.y, camera.center.x, camera.center.y, hw, hh))
            audio->play(cue.sound, placed->gain, placed->pan);
    const Instant t = now();
    if (t - last_ambience < AMBIENCE_PERIOD) return;
    last_ambience = t;
    const auto [water, river, trees] = scene->map.surroundings(camera.center.x, camera.center.y, hw, hh);
    audio->ambient(water, river, trees);
    audio->set_music_mode(music_mode(scene->map.world, view_cell(*this)));
}

void App::game_frame() {
    // 2. The time step.
    const Instant t = now();
    const float dt = std::chrono::duration<float>(t - last_frame).count();
    last_frame = t;
    const float dtc = std::min(std::max(dt, 0.0f), MAX_FRAME_SECONDS);

    // 3. Scrolling by the held keys and the window edges.
    int dx = (scroll[1] ? 1 : 0) - (scroll[0] ? 1 : 0);
    int dy = (scroll[3] ? 1 : 0) - (scroll[2] ? 1 : 0);
    if (camera.edge && focused && pointer) {
        if (pointer->x <= EDGE_STRIP)
            dx -= 1;
        else if (pointer->x >= camera.size.x - EDGE_STRIP)
            dx += 1;
        if (pointer->y <= EDGE_STRIP)
            dy -= 1;
        else if (pointer->y >= camera.size.y - EDGE_STRIP)
            dy += 1;
    }
    if (dx != 0 || dy != 0) {
        const float v = camera.speed * SCROLL_PIXELS_PER_SECOND * dtc;
        camera.pan_screen(static_cast<float>(dx) * v, static_cast<float>(dy) * v);
    }

    // 4. The map script's requests.
    script_requests();

    // 6. Nothing to draw into without a window.
    if (!surface) return;

    // 7. The simulation.
    bool ticked = false;
    if (scene && !paused) {
        const double acc = static_cast<double>(dtc) * TICKS_PER_SECOND + tick_acc;
        const double whole = std::floor(acc);
        tick_acc = acc - whole;
        const auto due = static_cast<std::uint64_t>(whole);
        ticked = due > 0;
        std::vector<scene::SoundCue> cues;
        run_ticks(static_cast<std::uint32_t>(std::min<std::uint64_t>(due, MAX_FRAME_TICKS)), cues);
        scene->map.water_life_step(camera.center.x, camera.center.y);
        sim::World& world = scene->map.world;
        // The save reminder has no interface to show its message in yet.
        if (world.tick >= saved_tick + SAVE_REMINDER_TICKS) saved_tick = world.tick;
        frame_audio(cues);
        const WorldNews news = drain_world(world, local, options.messages);
        for (const std::string& line : news.refusals)
            print(line);
        if (audio)
            for (std::uint32_t i = 0; i < news.bells; ++i)
                audio->play_named(BELL);
        if (ticked) scene->gpu.update(surface->gpu.device(), scene->map);
    }

    // 8. The click marks age; the interface that shows them comes later.
    marks.current();

    // 9. The intro runs for its 8 seconds, then it is gone.
    std::optional<float> intro_at;
    if (intro) {
        const float since = std::chrono::duration<float>(t - intro->start).count();
        if (since < front::intro::LENGTH)
            intro_at = since;
        else
            end_intro(false);
    }

    // 10. Present, the intro drawn over the frame.
    const render::ViewParams view = camera.view();
    const FrameResult result = present_frame(
        surface->gpu, *surface->window, surface->config, [&](const render::gpu::TextureView& target) {
            if (scene) {
                SceneOf<scene::SceneGpu> layer(scene->gpu);
                render(surface->gpu, target, &layer, view, nullptr, ui_scale(camera.size.y));
            } else {
                render(surface->gpu, target, nullptr, view, nullptr, ui_scale(camera.size.y));
            }
            if (intro_at)
                intro->intro.draw(surface->gpu.device(), target, static_cast<float>(surface->config.width),
                                  static_cast<float>(surface->config.height), *intro_at);
        });
    if (result != FrameResult::Presented) return;
    ++frames;
    if (t - fps_since >= std::chrono::seconds(1)) {
        fps_since = t;
        update_title();
        frames = 0;
    }
}

}  // namespace qx::game
