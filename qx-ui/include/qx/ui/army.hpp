#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "qx/data/magic.hpp"
#include "qx/render/scene.hpp"

// The army panel (screens 44, 45, 55, 56) of a marked military selection, and the priest that casts.
namespace qx::ui::army {

// A role of the army screens by number (5 spells window, 7 moves window, 8 group, 9 hold, 10 pick, 14
// convert, 15 to 17 the flagged buttons) with its payload (group, kind or flag index).
struct Role {
    std::uint8_t role = 0;
    std::uint8_t value = 0;
    bool operator==(const Role&) const = default;
};

struct View {
    bool second = false;  // screen 44 instead of 45
    bool spells = false;  // the role-5 flag: the selection may cast
    std::array<bool, 24> flags{};
    bool operator==(const View&) const = default;
};

std::optional<Role> role(std::size_t screen, std::uint16_t control);

// The view of the marked units; none when they are no army.
std::optional<View> view(const render::scene::MapScene& scene, std::uint8_t player,
                         std::span<const std::uint32_t> marked);

// The marked visible priest of the player nearest to the target within the spell's range, ties to the
// lower id; none when there is none or the player does not exist.
std::optional<std::uint32_t> caster(const render::scene::MapScene& scene, std::uint8_t player,
                                    std::span<const std::uint32_t> marked, std::uint8_t spell,
                                    std::uint16_t x, std::uint16_t y);

}  // namespace qx::ui::army
