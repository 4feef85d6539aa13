#pragma once

#include <cstdint>
#include <map>

#include "qx/ui/gui.hpp"

// The roles of the sound panel's elements (screen 37): switches, volume sliders and labels.
namespace qx::ui::sound {

enum class RoleKind : std::uint8_t { Toggle, Volume, VolumeKnob, SoundLabel };

// `index` is the switch (0 sfx, 1 music, 2 own music, 3 and above voice) of `Toggle`, the channel (0 sfx,
// 1 music, 2 voice, 3 microphone) of `Volume` and `VolumeKnob`; `text` the text id of `SoundLabel`.
struct Role {
    RoleKind kind = RoleKind::Toggle;
    std::uint8_t index = 0;
    std::uint16_t text = 0;
    bool operator==(const Role&) const = default;
};

// By element index of screen 37.
using Roles = std::map<std::size_t, Role>;

// The roles of screen 37; nothing when the set has fewer than 38 screens.
Roles assign(const Screens& screens);

}  // namespace qx::ui::sound
