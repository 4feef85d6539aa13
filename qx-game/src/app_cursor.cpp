// The window's pointer: the game's cursor images handed to the window, and the shape that fits what the
// pointer does chosen after every event that may change it.
#include "qx/game/app.hpp"

namespace qx::game {

void App::update_cursor(bool reload) {
    if (!surface) return;
    Window& window = *surface->window;
    if (reload || !cursor_shape) {
        window.set_cursors(cursor::load(installation));
        cursor_shape.reset();
    }
    cursor::Shape shape = cursor::Shape::Normal;
    if (scene && !front && !intro) {
        cursor::Pointer p;
        p.cell = pointer ? pick() : std::nullopt;
        p.dragging = panning && dragged;
        p.over_interface = over_ui();
        p.placing = hud && hud->ui.placing;
        p.work_area = hud && hud->ui.work_area_mode;
        p.walk_key = alt;
        shape = cursor::shape(scene->map, local, p);
    }
    if (cursor_shape == shape) return;
    cursor_shape = shape;
    window.show_cursor(shape);
}

}  // namespace qx::game
