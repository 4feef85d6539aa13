#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qx/assets/installation.hpp"
#include "qx/render/scene.hpp"

// Mouse-cursor images as the interface shows them and the screenshots draw them.
namespace qx::game::cursor {

struct Image {
    std::vector<std::uint8_t> rgba;  // width × height pixels, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t hot_x = 0;  // the pixel that lies on the pointer
    std::int32_t hot_y = 0;
    bool operator==(const Image&) const = default;
};

// The eleven cursors of the game, in the order of their table.
enum class Shape : std::uint8_t {
    Normal,
    Move,
    Build,
    WorkArea,
    Walk,
    Attack,
    Steal,
    Geologist,
    Pioneer,
    Gardener,
    Saboteur,
};
inline constexpr std::size_t SHAPES = 11;
// "Normal", "Move", ...
std::string_view name(Shape shape);

// The cursor images: from the HD patch's "cursor/<name>.cur" files while HD graphics are on, else (or when
// a file is missing or damaged) the engine library's cursor resources; a shape neither gives is left out.
std::map<Shape, Image> load(const assets::Installation& installation);
// The same from the files' bytes: the library and, by shape, the HD files.
std::map<Shape, Image> load(std::optional<std::span<const std::uint8_t>> library,
                            const std::map<Shape, std::vector<std::uint8_t>>& hd_files);

// What the pointer is doing, for the shape.
struct Pointer {
    std::optional<sim::Pos> cell;  // the map cell under it
    bool dragging = false;         // the view is being dragged
    bool over_interface = false;
    bool placing = false;    // a building is chosen for placing
    bool work_area = false;  // a work area is being chosen
    bool walk_key = false;   // the Option key is held
};

// The cursor for the situation: the drag, the interface, placing and the work area first, then by the
// marked units of the local player: specialists of one kind their tool, soldiers an attack over another
// player's land, else walking.
Shape shape(const render::scene::MapScene& scene, std::uint8_t local, const Pointer& pointer);

// Draws the cursor over an RGBA buffer `buffer_width` pixels wide with its hot spot at (round(x), round(y)):
// colour = (cursor × a + buffer × (255 − a)) / 255 with the cursor pixel's alpha a; the buffer's alpha stays
// and pixels outside the buffer are skipped. An image shorter than its sides says is drawn as far as it goes;
// a buffer of width 0 is refused (nothing is drawn).
void blit(const Image& image, std::span<std::uint8_t> buffer, std::uint32_t buffer_width, float x, float y);

}  // namespace qx::game::cursor
