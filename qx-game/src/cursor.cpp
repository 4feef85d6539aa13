/*
 * Picks the mouse pointer's shape for each situation, loads the pictures for those shapes and
 * draws one into an RGBA buffer. TABLE ties each shape to its name, its HD file and its resource
 * number in the game library, and both loaders walk it. The loader for an installation gathers the
 * raw bytes and hands them to the other one, which decodes them. A shape whose picture can't be
 * decoded is missing from the resulting map, so a lookup there must expect that.
 */
#include "qx/game/cursor.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "qx/formats/cursor.hpp"
#include "qx/render/scene.hpp"

namespace qx::game::cursor {

namespace {

struct Row {
    Shape shape;
    std::string_view name;
    std::string_view hd;  // empty: no HD file
    std::uint32_t resource;
};
// name() indexes this table by the enumerator's value, so the rows must stay in the order of
// Shape. The loaders read row.shape instead and don't depend on the order.
constexpr std::array<Row, SHAPES> TABLE{{
    {Shape::Normal, "Normal", "normal", 101},
    {Shape::Move, "Move", "move", 102},
    {Shape::Build, "Build", "build", 110},
    {Shape::WorkArea, "WorkArea", "select_zone", 142},
    {Shape::Walk, "Walk", "only_move", 121},
    {Shape::Attack, "Attack", "attack", 109},
    {Shape::Steal, "Steal", "steal", 139},
    {Shape::Geologist, "Geologist", "", 124},
    {Shape::Pioneer, "Pioneer", "", 132},
    {Shape::Gardener, "Gardener", "", 122},
    {Shape::Saboteur, "Saboteur", "", 125},
}};

Image image_of(formats::Cursor c) {
    return Image{std::move(c.rgba), c.width, c.height, c.hot_x, c.hot_y};
}

}  // namespace

std::string_view name(Shape shape) {
    return TABLE[static_cast<std::size_t>(shape)].name;
}

std::map<Shape, Image> load(std::optional<std::span<const std::uint8_t>> library,
                            const std::map<Shape, std::vector<std::uint8_t>>& hd_files) {
    std::map<Shape, Image> out;
    // An HD file wins when it parses. When it is missing or doesn't parse, the loop falls through
    // to the library's resource for the same shape.
    for (const Row& row : TABLE) {
        // A damaged file of either kind only leaves its shape out.
        if (const auto hd = hd_files.find(row.shape); hd != hd_files.end())
            if (auto c = formats::parse_cur(hd->second)) {
                out.emplace(row.shape, image_of(std::move(*c)));
                continue;
            }
        // Without a library, only shapes with a readable HD file end up in the map.
        if (library)
            if (auto c = formats::pe_cursor(*library, row.resource))
                out.emplace(row.shape, image_of(std::move(*c)));
    }
    return out;
}

std::map<Shape, Image> load(const assets::Installation& installation) {
    const auto library = installation.read("Exe/GfxEngine.dll");
    std::map<Shape, std::vector<std::uint8_t>> hd_files;
    if (render::scene::hd_enabled())
        for (const Row& row : TABLE) {
            if (row.hd.empty()) continue;
            if (auto bytes = installation.read(fmt::format("Plugins/HDPatch/cursor/{}.cur", row.hd)))
                hd_files.emplace(row.shape, std::move(*bytes));
        }
    // The span only borrows the library's bytes. They live in the local above until this call has
    // returned decoded images.
    return load(library ? std::optional<std::span<const std::uint8_t>>(*library) : std::nullopt, hd_files);
}

// The checks run in order of precedence: a drag beats the interface, which beats placing and the
// work area, and only then does the selection count.
Shape shape(const render::scene::MapScene& scene, std::uint8_t local, const Pointer& pointer) {
    if (pointer.dragging) return Shape::Move;
    if (pointer.over_interface) return Shape::Normal;
    if (pointer.placing) return Shape::Build;
    if (pointer.work_area) return Shape::WorkArea;
    const sim::World& world = scene.world;
    std::vector<std::uint8_t> kinds;
    // Ids that no longer resolve and units of other players are skipped, so a selection made up of
    // those alone gives the normal pointer.
    for (const std::uint32_t id : scene.selected)
        if (const sim::Vesker* v = world.vesker(id); v != nullptr && v->player == local)
            kinds.push_back(v->kind);
    if (kinds.empty()) return Shape::Normal;
    if (pointer.walk_key) return Shape::Walk;
    const sim::Rules& rules = *world.rules;
    const bool all_soldiers = std::ranges::all_of(kinds, [&](std::uint8_t k) { return rules.soldier[k]; });
    if (!all_soldiers) {
        // Kinds are compared with their neighbours only. If no neighbouring pair differs, all are
        // equal and kinds[0] stands for the whole selection.
        if (std::ranges::adjacent_find(kinds, std::not_equal_to<>{}) != kinds.end()) return Shape::Walk;
        const std::string_view kind =
            kinds[0] < scene.names.veskers.size() ? std::string_view(scene.names.veskers[kinds[0]]) : "";
        if (kind == "VESKER_THIEF") return Shape::Steal;
        if (kind == "VESKER_GEOLOGIST") return Shape::Geologist;
        if (kind == "VESKER_PIONEER") return Shape::Pioneer;
        if (kind == "VESKER_GARDENER") return Shape::Gardener;
        if (kind == "VESKER_SABOTEUR") return Shape::Saboteur;
        return Shape::Walk;
    }
    // Only a selection made up entirely of soldiers gets here, and it may mix kinds. The pointer
    // turns to Attack over land owned by another player; own land, unowned land and no valid cell
    // all give Walk.
    if (pointer.cell && world.grid.contains(pointer.cell->x, pointer.cell->y)) {
        const std::size_t cell = world.grid.index(*pointer.cell);
        if (cell < world.territory.size()) {
            const std::uint8_t owner = world.territory[cell];
            if (owner != local && owner != sim::NOBODY) return Shape::Attack;
        }
    }
    return Shape::Walk;
}

void blit(const Image& image, std::span<std::uint8_t> buffer, std::uint32_t buffer_width, float x, float y) {
    // A zero width would divide by zero below, and a NaN or infinite position can't be converted
    // to an integer.
    if (buffer_width == 0 || !std::isfinite(x) || !std::isfinite(y)) return;
    const std::int64_t buffer_height = static_cast<std::int64_t>(buffer.size() / 4 / buffer_width);
    // Far-away pointers clamp to a position that draws nothing instead of overflowing.
    constexpr double FAR = 1e12;
    // The hot spot, not the picture's corner, lands on the pointer: x = 100.4 with hot_x = 5 gives
    // left = 95.
    const std::int64_t left =
        static_cast<std::int64_t>(std::clamp(std::round(double{x}), -FAR, FAR)) - image.hot_x;
    const std::int64_t top =
        static_cast<std::int64_t>(std::clamp(std::round(double{y}), -FAR, FAR)) - image.hot_y;
    const std::size_t pixels = image.rgba.size() / 4;
    for (std::int64_t row = 0; row < image.height; ++row) {
        const std::int64_t by = top + row;
        if (by < 0 || by >= buffer_height) continue;
        for (std::int64_t col = 0; col < image.width; ++col) {
            const std::int64_t bx = left + col;
            if (bx < 0 || bx >= buffer_width) continue;
            const std::size_t src = static_cast<std::size_t>(row * image.width + col);
            // A pixel array shorter than width × height ends the drawing at its last full pixel.
            if (src >= pixels) return;
            const std::uint8_t* c = &image.rgba[src * 4];
            std::uint8_t* d = &buffer[static_cast<std::size_t>((by * buffer_width + bx) * 4)];
            const std::uint32_t a = c[3];
            // Plain alpha blending in integers: a source of 200 with alpha 128 over 100 gives (200
            // × 128 + 100 × 127) / 255 = 150. The buffer's own alpha byte stays as it was.
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<std::uint8_t>((c[k] * a + d[k] * (255 - a)) / 255);
        }
    }
}

}  // namespace qx::game::cursor
