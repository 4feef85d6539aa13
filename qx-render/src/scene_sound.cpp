/*
 * Works out what a map scene should sound like at its current tick. Cues with a flat map position
 * come from veskers whose animation stands on a sound frame, from the sound events the world
 * itself lists, and from building patches that have just entered their sound frame. Separately,
 * the points inside a view rectangle are counted to give the shares of wet, river and forest
 * ground. Nothing is remembered between calls, so asking twice within one tick yields the same
 * cues twice.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "qx/render/scene.hpp"

namespace qx::render::scene {

namespace {

// Each row shifts half a column to the left: x 4, y 2 gives (4 - 1) * 24 = 72 across and 2 * 12 =
// 24 down.
SoundCue cue_at(sim::grid::Pos p, std::uint16_t sound) {
    return {(float(p.x) - float(p.y) / 2) * 24, float(p.y) * 12, sound};
}

// Standing veskers (or stuck at the start of a step) sound when their animation reaches a sound frame.
void vesker_cues(const MapScene& s, std::vector<SoundCue>& out) {
    for (const sim::Vesker& v : s.world.veskers) {
        if (!v.visible || !s.shows_owned(v.player, point_index(s.world, v.pos))) continue;
        if (!v.path.empty() && !(v.stuck != 0 && v.progress == 0)) continue;
        std::optional<JobIndex> job;
        if (v.anim) {
            job = *v.anim;
        } else if (v.task.is<sim::task::Build>()) {
            job = s.build_job;
        }
        if (!job) continue;
        const auto sounds = s.job_sounds.find(*job);
        if (sounds == s.job_sounds.end()) continue;
        const auto anim = s.vesker_anim(v);
        if (!anim) continue;
        // At least 1, since an empty range would make the modulo below divide by zero. With 8
        // frames, tick 19 falls on frame 3.
        const std::size_t count = std::max<std::size_t>(anim->second.end - anim->second.start, 1);
        const std::size_t frame = v.anim_ticks % count;
        for (const auto& [sound, at] : sounds->second)
            if (at == frame) out.push_back(cue_at(v.pos, sound));
    }
}

}  // namespace

// The roll depends on its arguments alone, so the same patch at the same tick gets the same answer
// and no random state is touched. The hash is reduced to 0..99: a chance of 0 never sounds, 100 or
// more always does.
bool patch_sound_roll(std::uint64_t tick, std::uint32_t building, std::uint8_t kind, std::uint16_t chance) {
    std::uint64_t h = tick * 0x9E3779B97F4A7C15ull ^ (std::uint64_t{building} << 8);
    h = h ^ (h >> 29) ^ kind;
    h *= 0xBF58476D1CE4E5B9ull;
    return chance > (h >> 32) % 100;
}

std::vector<SoundCue> MapScene::sound_cues() const {
    std::vector<SoundCue> out;
    if (!job_sounds.empty()) vesker_cues(*this, out);
    for (const auto& [sound, pos] : world.sounds)
        if (pos.x < size && pos.y < size && seen(std::size_t{pos.y} * size + pos.x))
            out.push_back(cue_at(pos, sound));

    const std::uint64_t t = world.tick;
    // Tick 0 has no tick before it, and t - 1 below would wrap around.
    if (t == 0 || direction_frames.empty() || !tables) return out;
    for (const sim::Building& b : world.buildings) {
        if (b.site || b.pos.x >= size || b.pos.y >= size) continue;
        if (!shows_owned(b.player, std::size_t{b.pos.y} * size + b.pos.x)) continue;
        if (b.player >= world.players.size()) continue;
        const std::uint8_t race = world.players[b.player].race;
        if (race >= tables->building_rules.size()) continue;
        const auto& row = tables->building_rules[race];
        if (b.kind >= row.size() || !row[b.kind]) continue;
        const auto& patches = row[b.kind]->patches;
        // Patches of the building and of its rule are paired by position, so only the length they
        // share is walked.
        const std::size_t n = std::min(b.patches.size(), patches.size());
        for (std::size_t i = 0; i < n; ++i) {
            const data::rules::PatchRule& rule = patches[i];
            if (!rule.sound) continue;
            const auto range = direction_frames.find({race, rule.job});
            if (range == direction_frames.end()) continue;
            const std::size_t count = std::max<std::size_t>(range->second.end - range->second.start, 1);
            const auto now = patch_frame(rule, b.patches[i], t, b.id, count);
            const auto before = patch_frame(rule, b.patches[i], t - 1, b.id, count);
            // A cue needs the frame to change into the sound frame on this very tick; a frame held
            // for several ticks therefore sounds once, not on each of them.
            if (now != rule.sound->frame || before == now) continue;
            if (patch_sound_roll(t, b.id, rule.slot, rule.sound->chance))
                out.push_back(cue_at(b.pos, rule.sound->sound));
        }
    }
    return out;
}

std::array<float, 3> MapScene::surroundings(float cx, float cy, float hw, float hh) const {
    // Has to come first, because size - 1 would wrap for an empty map.
    if (size == 0) return {0, 0, 0};
    const float last = float(size - 1);
    // A rectangle beyond the map is pulled to the border, so it still counts the nearest edge
    // points.
    auto clamp = [last](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, last)); };
    // One bit per player. From player 8 on the mask is 0, so under fog no point is known and the
    // result is all zeros.
    const std::uint8_t bit = static_cast<std::uint8_t>(view_player < 8 ? 1u << view_player : 0u);
    const auto& g = world.grid;
    std::uint32_t total = 0, wet = 0, river = 0, forest = 0;
    const std::uint32_t r0 = clamp(std::floor((cy - hh) / 12)), r1 = clamp(std::ceil((cy + hh) / 12));
    for (std::uint32_t r = r0; r <= r1; ++r) {
        // Undoes the half column shift of cue_at row by row: cx 240, hw 48 in row 4 covers columns
        // 192 / 24 + 2 = 10 to 288 / 24 + 2 = 14.
        const std::uint32_t c0 = clamp(std::floor((cx - hw) / 24 + float(r) * 0.5f));
        const std::uint32_t c1 = clamp(std::ceil((cx + hw) / 24 + float(r) * 0.5f));
        for (std::uint32_t c = c0; c <= c1; ++c) {
            const std::size_t i = std::size_t{r} * size + c;
            const bool known = (i < world.seen.size() && (world.seen[i] & bit) != 0) ||
                               (i < world.explored.size() && (world.explored[i] & bit) != 0);
            if (fog && !known) continue;
            ++total;
            const std::uint8_t ground = i < g.ground.size() ? g.ground[i] : 0;
            wet += ground < 9;
            river += ground >= 96 && ground <= 99;
            const std::uint8_t object = i < g.object.size() ? g.object[i] : 0;
            if (object < names.objects.size()) {
                const std::string& name = names.objects[object];
                forest += name.size() >= 11 && name.starts_with("OBJECT_TREE");
            }
        }
    }
    if (total == 0) return {0, 0, 0};
    return {float(wet) / float(total), float(river) / float(total), float(forest) / float(total)};
}

}  // namespace qx::render::scene
