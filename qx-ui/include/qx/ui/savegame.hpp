#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The in-game save panel (screen 33): the list of saves, the selected row and the name being edited.
namespace qx::ui::savegame {

struct Panel {
    std::optional<std::size_t> selected;
    std::vector<std::pair<std::string, std::string>> rows;  // (file path, display name)
    std::string name;
    std::size_t scroll = 0;  // the first shown row
    bool typing = false;
    bool editable = false;
};

}  // namespace qx::ui::savegame
