#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::ui {

// The in-game save panel's state: the saves listed, the one chosen, the name being typed and the list's
// scroll position. The files themselves are the save module's; this is only what the panel shows of them.
struct SavePanel {
    // Rows the panel shows at once.
    static constexpr std::size_t ROWS = 10;
    // The most characters a typed save name grows to.
    static constexpr std::size_t NAME_CHARS = 16;

    // A save as the panel lists it: its file and the name it was saved under.
    using Row = std::pair<std::filesystem::path, std::string>;

    std::optional<std::size_t> selection;
    std::vector<Row> saves;
    std::string save_name;
    std::size_t scroll = 0;

    // Shows these saves; the selection and the scroll stay within the list.
    void refresh(std::vector<Row> rows);
    // Appends typed text to the name: control characters and stray bytes are dropped, and the name stops
    // at NAME_CHARS characters.
    void type_text(std::string_view text);
    // The scroll position that shows the list's last row at the bottom.
    std::size_t last_scroll() const;
};

}  // namespace qx::ui
