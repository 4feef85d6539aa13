#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/net/savegame.hpp"

namespace qx::ui {

// The in-game save panel's state: the saves listed, the one chosen, the name being typed and the list's
// scroll position. The files themselves are the save module's; this is only what the panel shows of them.
struct SavePanel {
    // Rows the panel shows at once.
    static constexpr std::size_t ROWS = 10;
    // The most characters a typed save name grows to.
    static constexpr std::size_t NAME_CHARS = 16;

    std::optional<std::size_t> selection;
    std::vector<std::pair<std::filesystem::path, std::string>> saves;
    std::string save_name;
    std::size_t scroll = 0;

    // Lists the save folder anew.
    void refresh();
    // Shows these saves; the selection and the scroll stay within the list.
    void refresh(std::vector<net::savegame::Entry> entries);
    // Appends typed text to the name: control characters and stray bytes are dropped, and the name stops
    // at NAME_CHARS characters.
    void type_text(std::string_view text);
    // The scroll position that shows the list's last row at the bottom.
    std::size_t last_scroll() const;
};

}  // namespace qx::ui
