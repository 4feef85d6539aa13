// The frame loop: real time into ticks, what the ticks produced into the audio and the diagnostics, then
// the scene drawn and presented.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qx/codec/debug.hpp"
#include "qx/game/app.hpp"
#include "qx/sim/core/domain_record.hpp"

namespace qx::game {

namespace scene = render::scene;

namespace {

// The message of the save reminder.
constexpr std::uint16_t SAVE_REMINDER_TEXT = 445;

}  // namespace

// Gives the bit of Options::messages that switches a message text on or off. A text without a bit
// cannot be masked, so drain_world keeps it whatever the mask says: 2458 and 2460 yield 18, but
// 2459 between them yields nothing.
std::optional<std::uint8_t> message_category(std::uint16_t text) {
    if (text == 313) return 18;
    if (text == 2448 || text == 2450) return 9;
    if ((text >= 2453 && text <= 2458) || text == 2460) return 18;
    if (text == 2461) return 19;
    if (text == 2526 || text == 2543 || text == 2554) return 17;
    if (text >= 1919 && text <= 1939) return 26;
    return std::nullopt;
}

// Works on default options with just the mask replaced and no interface. The world's queues are
// emptied all the same; the result then holds refusals and a bell count, while lines stays empty
// because it is filled only alongside an interface.
WorldNews drain_world(sim::World& world, std::uint8_t local, std::uint32_t message_mask) {
    Options options;
    options.messages = message_mask;
    return drain_world(world, local, options, nullptr, {});
}

// Empties the world's three queues in a fixed order: command outcomes, messages, game events.
// Whatever is filtered out here is gone, since the queues are not refilled. ui may be null, and
// names is indexed by player.
WorldNews drain_world(sim::World& world, std::uint8_t local, const Options& options, ui::Ui* ui,
                      std::span<const std::string> names) {
    WorldNews news;
    // The exchange leaves the world's queue empty before the loop body runs, so an outcome is
    // reported once and not again on the next frame.
    for (const sim::Outcome& outcome : std::exchange(world.outcomes, {}))
        if (const sim::CommandError* e = outcome.result.error()) {
            std::string line = sim::refusal_line(outcome.command, *e);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            news.refusals.push_back(std::move(line));
        }
    // Reads the newest log entry back, so that a printed line carries the wording the interface
    // holds. It has to be called after the message was added.
    const auto last_text = [&]() -> std::string {
        return ui != nullptr && !ui->log.entries().empty() ? ui->log.entries().back().text : std::string();
    };
    // Game events carry no place of their own here, so their messages point at the local player's
    // start. A local index beyond the player list falls back to a default position.
    const sim::Pos start = local < world.players.size() ? world.players[local].start : sim::Pos{};
    for (const sim::Message& m : std::exchange(world.messages, {})) {
        if (m.player != local) continue;
        // A cleared bit skips the message before the bell is counted, so a masked message is
        // silent as well as unseen. Text 2461, for example, has category 19 and passes only if bit
        // 19 of the mask is set.
        if (const auto bit = message_category(m.text); bit && ((options.messages >> *bit) & 1u) == 0)
            continue;
        if (ui != nullptr) {
            ui->add_message(m.text, m.pos.x, m.pos.y, options.open_messages);
            news.lines.push_back(fmt::format("Meldung bei ({}, {}): {}", m.pos.x, m.pos.y, last_text()));
        }
        ++news.bells;
    }
    const std::uint8_t team = local < world.players.size() ? world.players[local].team : 0;
    for (const sim::GameEvent& event : std::exchange(world.game_events, {})) {
        ++news.bells;
        if (ui == nullptr) continue;
        // 1934 stands for each event the branches below do not give another text, including a win
        // by another team.
        std::uint16_t text = 1934;
        std::optional<std::string> argument;
        std::optional<std::uint16_t> banner;
        if (const auto* lost = std::get_if<sim::game_event::Lost>(&event)) {
            if (lost->player == local) {
                text = 2254;
            } else {
                text = 2257;
                const std::size_t p = lost->player;
                // Players count from 0 inside and from 1 in the text: a nameless player at index 2
                // is reported as "3".
                argument = p < names.size() && !names[p].empty() ? names[p] : std::to_string(p + 1);
            }
        } else if (const auto* won = std::get_if<sim::game_event::Won>(&event)) {
            text = won->team == team ? 2255 : 1934;
            banner = text;
        } else if (std::holds_alternative<sim::game_event::Ended>(event)) {
            banner = 1934;
        } else if (const auto* in = std::get_if<sim::game_event::EndsIn>(&event)) {
            text = 2431;
            argument = std::to_string(in->minutes);
        }
        ui->add_message_text(text, argument, start.x, start.y);
        // Only the end of the game sets a banner. Events without one leave an earlier banner
        // standing, and of several in one drain the last wins.
        if (banner) ui->end_banner = banner;
        news.lines.push_back(fmt::format("Spiel: {} → {}", codec::debug_text(event), last_text()));
    }
    return news;
}

// The flag is cleared before the frame, so a redraw asked for while the frame runs is still
// pending afterwards.
void App::redraw() {
    dirty = false;
    // Without a menu every frame is a game frame.
    game_frame();
}

// Moves the whole request list out of the world first, because ui_action may replace or drop the
// scene while the loop is still walking the list. That is also why the scene and the interface are
// checked again for each request.
void App::script_requests() {
    if (!scene) return;
    const auto requests = std::exchange(scene->map.world.script_ui, {});
    for (const sim::script::ScriptUi& request : requests) {
        if (const auto* sound = std::get_if<sim::script::ui::Sound>(&request)) {
            // The sound comes before the check for an interface, so a sound at the head of the
            // list plays even without one.
            if (audio) audio->play(sound->sound, 1.0f, 0.0f);
            if (!scene || !hud) return;
            continue;
        }
        // Without the game or its interface the rest is dropped.
        if (!scene || !hud) return;
        if (auto action = script_ui(request, hud->ui, camera, scene->map, local, args.clock))
            ui_action(std::move(*action));
    }
}

// Sound cues are collected after each single step, so a frame with several ticks hands frame_audio
// the cues of all of them. Without audio nothing is gathered.
void App::run_ticks(std::uint32_t ticks, std::vector<scene::SoundCue>& cues) {
    for (std::uint32_t i = 0; i < ticks; ++i) {
        scene->map.world.step();
        if (audio) {
            auto more = scene->map.sound_cues();
            cues.insert(cues.end(), more.begin(), more.end());
        }
    }
}

// Cues are placed relative to the camera centre and half the view; one for which spatial gives no
// placement is not played. This part runs on every call, the ambience below it does not.
void App::frame_audio(const std::vector<scene::SoundCue>& cues) {
    if (!audio) return;
    const auto [hw, hh] = half_view();
    for (const scene::SoundCue& cue : cues)
        if (const auto placed = audio::spatial(cue.x, cue.y, camera.center.x, camera.center.y, hw, hh))
            audio->play(cue.sound, placed->gain, placed->pan);
    const Instant t = now();
    // Surroundings and music mode are renewed at most once per AMBIENCE_PERIOD. The cues above
    // have already been played when this returns early.
    if (t - last_ambience < AMBIENCE_PERIOD) return;
    last_ambience = t;
    const auto [water, river, trees] = scene->map.surroundings(camera.center.x, camera.center.y, hw, hh);
    audio->ambient(water, river, trees);
    audio->set_music_mode(music_mode(scene->map.world, view_cell(*this)));
}

void App::game_frame() {
    // 1. The scene shows the work area the interface is moving.
    if (scene && hud) {
        const ui::Ui& face = hud->ui;
        // The building is shown only while its work area is being moved. Comparing with the
        // scene's value first keeps update_marks from running on frames where nothing changed.
        const std::optional<std::uint32_t> shown =
            face.work_area_mode && face.selected_building ? face.selected_building : std::nullopt;
        if (scene->map.selected_building != shown) {
            scene->map.selected_building = shown;
            update_marks();
        }
    }
    // 2. The time step.
    const Instant t = now();
    const float dt = std::chrono::duration<float>(t - last_frame).count();
    last_frame = t;
    // A long stall counts as MAX_FRAME_SECONDS at most and a negative step as zero. Time beyond
    // the limit is dropped for both scrolling and ticks, not caught up later.
    const float dtc = std::min(std::max(dt, 0.0f), MAX_FRAME_SECONDS);

    // 3. Scrolling by the held keys and the window edges.
    int dx = (scroll[1] ? 1 : 0) - (scroll[0] ? 1 : 0);
    // Opposite keys cancel out. The window edge below adds to the keys, so a held key and the
    // matching edge give 2 and scroll twice as fast.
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
        // Scaling by the frame's time keeps the scroll speed the same at any frame rate, up to the
        // clamp above.
        const float v = camera.speed * SCROLL_PIXELS_PER_SECOND * dtc;
        camera.pan_screen(static_cast<float>(dx) * v, static_cast<float>(dy) * v);
    }

    // 4. The map script's requests, then what the script is told.
    script_requests();
    script_sync();

    // 5. The saves of the last frame's network save ticks.
    write_net_saves();

    // 6. Nothing to draw into without a window.
    if (!surface) return;

    // A network game paused after a desync still hears its peers: chat, and the end of network play.
    if (scene && paused && net) {
        // Zero ticks are due, so the call serves the peers without asking for game time; its sound
        // cues are discarded.
        std::vector<scene::SoundCue> unheard;
        show_notes(net_ticks(0, unheard));
    }

    // 7. The simulation.
    bool ticked = false;
    if (scene && !paused) {
        // Whole ticks are run now and the fraction waits for the next frame: with 0.75 left over
        // and 0.5 new, the sum 1.25 gives one tick and keeps 0.25. A local game runs at most
        // MAX_FRAME_TICKS of them, and the ticks above that are lost, as only the fraction is
        // kept.
        const double acc = static_cast<double>(dtc) * TICKS_PER_SECOND + tick_acc;
        const double whole = std::floor(acc);
        tick_acc = acc - whole;
        const auto due = static_cast<std::uint64_t>(whole);
        ticked = due > 0;
        std::vector<scene::SoundCue> cues;
        std::vector<Note> notes;
        // A network game runs its ticks in the peers' turns; it may replace the scene (a host's save).
        if (net)
            notes = net_ticks(due, cues);
        else
            run_ticks(static_cast<std::uint32_t>(std::min<std::uint64_t>(due, MAX_FRAME_TICKS)), cues);
        scene->map.water_life_step(camera.center.x, camera.center.y);
        // The reference is taken only after the ticks, because net_ticks may have replaced the
        // scene and with it the world.
        sim::World& world = scene->map.world;
        // The mark moves forward even without an interface, so the next reminder is a full
        // SAVE_REMINDER_TICKS away either way.
        if (world.tick >= saved_tick + SAVE_REMINDER_TICKS) {
            saved_tick = world.tick;
            if (hud) {
                const sim::Pos start = local < world.players.size() ? world.players[local].start : sim::Pos{};
                hud->ui.add_message(SAVE_REMINDER_TEXT, start.x, start.y, options.open_messages);
            }
        }
        show_notes(notes);
        frame_audio(cues);
        const WorldNews news = drain_world(world, local, options, hud ? &hud->ui : nullptr, names);
        for (const std::string& line : news.refusals)
            print(line);
        for (const std::string& line : news.lines)
            print(line);
        if (audio)
            for (std::uint32_t i = 0; i < news.bells; ++i)
                audio->play_named(BELL);
        record_win();
        // The GPU copy of the map is refreshed only on frames with a tick due; frames in between
        // draw the state already uploaded.
        if (ticked) scene->gpu.update(surface->gpu.device(), scene->map);
    }

    // 8. The interface follows the world, the view and the click marks.
    if (hud) {
        hud_frame();
    } else {
        marks.current();
        notice_frame();
    }

    // 9. The intro runs for its 8 seconds, then it is gone.
    std::optional<float> intro_at;
    // Measured with the frame's own t. Once the length is reached intro_at stays empty, and the
    // draw callback below then leaves the intro alone.
    if (intro) {
        const float since = std::chrono::duration<float>(t - intro->start).count();
        if (since < front::intro::LENGTH)
            intro_at = since;
        else
            end_intro(false);
    }

    // The menu's quads, and what its frame poll started.
    if (front && !scene) front_frame();

    // 10. Present, the intro drawn over the frame.
    const render::ViewParams view = camera.view();
    // Counted from the start of this frame, so the time spent working is part of the spacing and
    // does not lengthen it.
    next_frame = t + min_frame;
    const FrameResult result = present_frame(
        surface->gpu, *surface->window, surface->config, [&](const render::gpu::TextureView& target) {
            if (scene) {
                SceneOf<scene::SceneGpu> layer(scene->gpu);
                // The game interface takes precedence over a notice; with neither, the scene is
                // drawn bare.
                render::ui::UiGpu* over = hud ? &hud->gpu : notice ? &notice->gpu : nullptr;
                render(surface->gpu, target, &layer, view, over, ui_scale(camera.size.y));
            } else if (front) {
                render(surface->gpu, target, nullptr, view, &front->gpu,
                       front::menu_scale(static_cast<float>(surface->config.width),
                                         static_cast<float>(surface->config.height)));
            } else {
                render(surface->gpu, target, nullptr, view, nullptr, ui_scale(camera.size.y));
            }
            if (intro_at)
                intro->intro.draw(surface->gpu.device(), target, static_cast<float>(surface->config.width),
                                  static_cast<float>(surface->config.height), *intro_at);
        });
    // A frame that was not presented does not count towards the rate. The counter is reset only
    // after update_title, which can therefore still read it.
    if (result != FrameResult::Presented) return;
    ++frames;
    if (t - fps_since >= std::chrono::seconds(1)) {
        fps_since = t;
        update_title();
        frames = 0;
    }
}

}  // namespace qx::game
