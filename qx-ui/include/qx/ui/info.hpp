#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The images of the worker icon with each of the two marks drawn over it.
inline constexpr std::array<std::uint16_t, 2> WORKER_MARKS{65281, 65282};

// The worker icon with each of the two marks drawn over it, defined in the drawer as `WORKER_MARKS`; false
// unless both could be made.
bool compose_worker_marks(const Screens& screens, Gpu& gpu);

// A texel of a mark as the mask sees it: hue in whole degrees, saturation and value 0 to 255.
struct Hsv {
    int hue = 0;
    int saturation = 0;
    bool opaque = false;
    int value = 0;
    bool operator==(const Hsv&) const = default;
};
Hsv hsv(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// The texels of a mark image that are the mark itself.
std::vector<bool> mark_mask(const FramePixels& mark);

}  // namespace qx::ui::info
