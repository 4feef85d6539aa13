#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/render/scene.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/ui/gui.hpp"

// The vesker menu (screens 31, 32, 30, 29): counts by profession, targets and the vesker search.
namespace qx::ui::veskers {

enum class Scope : std::uint8_t { One, Screen, Sector };

enum class ButtonKind : std::uint8_t { Choose, Target, ChooseOnly, Find, Local };

// `key` is the vesker key of the choose buttons; `change` that of `Target`; `scope` that of `Find`.
struct Button {
    ButtonKind kind = ButtonKind::Choose;
    std::string key;
    sim::TrainChange change{};
    Scope scope = Scope::One;
    bool operator==(const Button&) const = default;
};

enum class TextKind : std::uint8_t {
    Count,
    Target,
    CarrierSum,
    Carriers,
    Nothing,
    Kindless,
    Beds,
    BedShares,
    Good
};

struct Text {
    TextKind kind = TextKind::Count;
    std::string key;  // of `Count`, `Target` and `Good`
    auto operator<=>(const Text&) const = default;
};

struct Roles {
    std::map<At, Button> buttons;
    std::map<At, Text> texts;
};

Roles assign(const Screens& screens, const std::map<std::string, std::uint16_t>& good_icons);

// The player's counts, optionally within one sector.
struct Counts {
    std::map<std::uint8_t, std::uint32_t> veskers;
    std::map<std::uint8_t, std::uint32_t> goods;
    std::map<std::uint8_t, std::uint32_t> targets;
    std::uint32_t carriers = 0;
    std::uint32_t kindless = 0;
    std::uint32_t beds = 0;
    std::uint32_t start_beds = 0;

    std::optional<std::string> text(const Text& role, const render::scene::MapScene& scene) const;
};

struct SectorFilter {
    const std::vector<std::uint32_t>* sectors = nullptr;
    std::uint32_t sector = 0;
};

Counts collect(const render::scene::MapScene& scene, std::uint8_t player, std::optional<SectorFilter> filter);

// The vesker kinds a key names: the kind of that name and, for a key without level, all its levels;
// sorted by (name, kind).
std::vector<std::uint8_t> kinds_of(const render::scene::MapScene& scene, std::string_view key);

// The player's visible veskers of the kind outside garrisons, newest first.
std::vector<const sim::Vesker*> listed(const sim::World& world, std::uint8_t player, std::uint8_t kind);

// Where a search looks from: the visible map rectangle in map screen coordinates and the pointer's cell.
struct Place {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    sim::Pos cell{};
};

struct Found {
    std::vector<std::uint32_t> ids;  // the new marked list
    std::optional<sim::Pos> focus;   // where the view moves
    bool operator==(const Found&) const = default;
};

// The veskers of the key that a find button gives; none when a search for one vesker finds nothing (the
// marked list then stays).
std::optional<Found> find(const render::scene::MapScene& scene, std::uint8_t player, std::string_view key,
                          Scope scope, const Place& place, std::span<const std::uint32_t> marked);

}  // namespace qx::ui::veskers
