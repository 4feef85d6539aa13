#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "qx/ui/gpu.hpp"
#include "qx/ui/gui.hpp"

// The building information screens 14 to 24: which screen a building gets, the roles of their elements
// and the icon tables they show.
namespace qx::ui::info {

enum class ImageKind : std::uint8_t {
    Emblem,
    SiteSlot,
    FortSlot,
    Slot,
    SideIcon,
    Picture,
    VehicleGauge,
    WorkGauge,
    Placeholder,
};

// What an icon element shows. `row` and `column` are those of `SiteSlot`; `index` that of `FortSlot` and
// `Slot`; `upper` that of `Slot`.
struct Image {
    ImageKind kind = ImageKind::Emblem;
    std::size_t row = 0;
    std::size_t column = 0;
    std::size_t index = 0;
    bool upper = false;
    bool operator==(const Image&) const = default;
};

enum class TextKind : std::uint8_t {
    Heading,
    SiteCaption,
    Caption,
    InfoLine,
    AltLine,
    ResidenceNote,
    TempleNote
};

struct Text {
    TextKind kind = TextKind::Heading;
    std::size_t row = 0;
    std::size_t column = 0;
    std::size_t index = 0;
    bool upper = false;
    auto operator<=>(const Text&) const = default;
};

struct Roles {
    std::map<At, Image> images;
    std::map<At, Text> texts;
};

// The information screen (14 to 24) of a building type.
std::size_t screen_for(std::string_view name, bool finished, std::int32_t work_radius);

// The roles of screens 14 to 24.
Roles assign(const Screens& screens);
// `GOOD_` key → icon image.
std::map<std::string, std::uint16_t> good_icons(const Screens& screens);
// `VESKER_` key → icon image.
std::map<std::string, std::uint16_t> worker_icons(const Screens& screens);
// (bowman, rank) → icon image.
std::map<std::pair<bool, std::uint8_t>, std::uint16_t> soldier_icons(const Screens& screens);
// Element index of screen 50 → `GOOD_` key.
std::map<std::size_t, std::string> storage_goods(const Screens& screens);

// The worker icon with each of the two marks drawn over it, defined in the drawer as images 65281 and
// 65282; false unless both could be made.
bool compose_worker_marks(const Screens& screens, Gpu& gpu);

}  // namespace qx::ui::info
