#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "qx/data/magic.hpp"
#include "qx/render/scene.hpp"

// The army panel (screens 44, 45, 55, 56) of a marked military selection, and the priest that casts.
namespace qx::ui::army {

// A role of the army screens by number (0 soldier count, 1 priests, 4 mana, 5 spells window, 7 moves
// window, 8 group, 9 hold, 10 pick, 13 specialist count, 14 convert, 15 spell button, 16 cost, 17 casts)
// with its payload (slot, group or spell).
struct Role {
    std::uint8_t role = 0;
    std::uint8_t value = 0;
    bool operator==(const Role&) const = default;
};

inline constexpr std::size_t SPELLS = 8;
// At most this many casts of one spell in a row are counted.
inline constexpr std::uint32_t MAX_CASTS = 999;

struct View {
    std::uint32_t variant = 0;  // 0 soldiers or priests (screen 45), 1 only specialists (screen 44)
    // Gardener, geologist, saboteur, pioneer, thief; all 0 in variant 0.
    std::array<std::uint32_t, 5> specialists{};
    std::array<bool, SPELLS> usable{};  // the race has the spell's button
    // Swordsmen, bowmen and medics of levels 1 to 3, then squad leaders.
    std::array<std::uint32_t, 10> soldiers{};
    std::uint32_t priests = 0;
    std::uint32_t mana = 0;
    std::array<std::uint32_t, SPELLS> costs{};
    std::array<std::uint32_t, SPELLS> casts{};  // how often in a row the mana pays for the spell
    bool operator==(const View&) const = default;
};

std::optional<Role> role(std::size_t screen, std::uint16_t control);

// The view of the marked units; none when they are no army or the player does not exist.
std::optional<View> view(const render::scene::MapScene& scene, std::uint8_t player,
                         std::span<const std::uint32_t> marked);

// How often in a row a spell of cost `cost` can be cast from `mana` while each cast raises its cost by
// the magic rules' step, up to their cap over the race's base cost `base`.
std::uint32_t casts(const data::Magic& magic, std::uint32_t mana, std::uint32_t cost, std::int32_t base);

// The text of an army field (kind, index) from the view; none where the view has no figure for it.
std::optional<std::uint32_t> figure(const View& view, std::uint16_t kind, std::uint16_t index);

// The marked visible priest of the player nearest to the target within the spell's range, ties to the
// lower id; none when there is none or the player does not exist.
std::optional<std::uint32_t> caster(const render::scene::MapScene& scene, std::uint8_t player,
                                    std::span<const std::uint32_t> marked, std::uint8_t spell,
                                    std::uint16_t x, std::uint16_t y);

}  // namespace qx::ui::army
