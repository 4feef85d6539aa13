#include "qx/ui/sound.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

namespace qx::ui::sound {

namespace {

constexpr std::size_t SOUND = 37;
// Element ids of the four switches: effects, music, own music, voice.
constexpr std::array<std::uint16_t, 4> SWITCHES{2117, 2113, 2121, 2123};
// The label text of each switch, and of the microphone's volume.
constexpr std::array<std::uint16_t, 4> SWITCH_TEXTS{921, 920, 922, 923};
constexpr std::uint16_t MIC_TEXT = 919;

}  // namespace

Roles assign(const Screens& screens) {
    Roles out;
    if (screens.size() <= SOUND) return out;
    const auto& els = screens[SOUND].elements;
    // 1. The switches.
    std::array<std::optional<std::size_t>, 4> toggles{};
    for (std::size_t i = 0; i < els.size(); ++i)
        for (std::uint8_t k = 0; k < SWITCHES.size(); ++k)
            if (element_id(els[i]) == SWITCHES[k]) {
                out[i] = Role{RoleKind::Toggle, k, 0};
                if (!toggles[k]) toggles[k] = i;
            }
    // 2. The tracks: each belongs to the nearest switch above it of effects, music and voice; a second
    // track under the voice switch is the microphone's.
    std::vector<std::size_t> tracks;
    for (std::size_t i = 0; i < els.size(); ++i)
        if (els[i].kind == kind::TRACK) tracks.push_back(i);
    std::ranges::stable_sort(tracks, {}, [&](std::size_t i) { return els[i].y; });
    bool voice_taken = false;
    std::vector<std::size_t> mic_tracks;
    for (const std::size_t t : tracks) {
        std::optional<std::uint8_t> owner;
        int best = -1;
        for (const std::uint8_t k : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{3}})
            if (toggles[k] && els[*toggles[k]].y<els[t].y&& int{els[*toggles[k]].y}> best) {
                best = els[*toggles[k]].y;
                owner = k;
            }
        if (!owner) continue;
        std::uint8_t channel = *owner == 0 ? 0 : *owner == 1 ? 1 : 2;
        if (*owner == 3) {
            if (voice_taken) channel = 3;
            voice_taken = true;
        }
        if (channel == 3) mic_tracks.push_back(t);
        out[t] = Role{RoleKind::Volume, channel, 0};
        for (std::size_t i = 0; i < els.size(); ++i)
            if (els[i].kind == kind::VOLUME_KNOB && els[i].x == els[t].x && els[i].y == els[t].y) {
                out[i] = Role{RoleKind::VolumeKnob, channel, 0};
                break;
            }
    }
    // 3. The labels: beside a switch, or just above the microphone's track.
    for (std::size_t i = 0; i < els.size(); ++i) {
        const Element& e = els[i];
        if (e.kind != kind::TEXT) continue;
        std::optional<std::uint16_t> text;
        for (const std::size_t t : mic_tracks) {
            const Element& track = els[t];
            const int gap = int{track.y} - (int{e.y} + int{e.height});
            if (gap >= 0 && gap <= 4 && int{e.x} < int{track.x} + int{track.width} &&
                int{track.x} < int{e.x} + int{e.width})
                text = MIC_TEXT;
        }
        for (std::uint8_t k = 0; k < SWITCHES.size(); ++k) {
            if (!toggles[k]) continue;
            const Element& s = els[*toggles[k]];
            const int right = int{s.x} + int{s.width};
            if (int{e.x} >= right && int{e.x} <= right + 12 && std::abs(int{e.y} - int{s.y}) <= 6) {
                text = SWITCH_TEXTS[k];
                break;
            }
        }
        if (text) out[i] = Role{RoleKind::SoundLabel, 0, *text};
    }
    return out;
}

}  // namespace qx::ui::sound
