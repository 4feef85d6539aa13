// Placeholder for the map input (mouse buttons, keys, the rubber band): the map-input change replaces this
// file with the real handlers. Until then the game screen ignores buttons and keys.
#include "qx/game/app.hpp"

namespace qx::game {

void App::mouse_button(MouseButton, bool) {}

void App::keyboard(const KeyEvent&) {}

void App::select_rect(float, float, float, float, bool) {}

}  // namespace qx::game
