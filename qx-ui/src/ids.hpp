#pragma once

// The numbers of the interface data that this code acts on by name: screens of the GUI set, elements and
// element groups within them, and entries of the text table. The data decides what they look like; these
// names say which of them a rule of the interface is about.

#include <cstdint>

namespace qx::ui {

namespace screen {
}  // namespace screen

namespace element {
}  // namespace element

namespace text {
}  // namespace text

}  // namespace qx::ui
