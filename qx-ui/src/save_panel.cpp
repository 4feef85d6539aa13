// The save panel's list and typed name.
#include "qx/ui/save_panel.hpp"

#include <algorithm>

#include "qx/codec/text.hpp"

namespace qx::ui {

namespace {

// The characters of the text, each byte that starts no character counted as one.
std::size_t count_chars_lenient(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count)
        codec::utf8_next_lenient(text, i);
    return count;
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

}  // namespace

void SavePanel::refresh(std::vector<Row> rows) {
    saves = std::move(rows);
    if (selection && *selection >= saves.size()) selection.reset();
    scroll = std::min(scroll, last_scroll());
}

std::size_t SavePanel::last_scroll() const {
    return saves.size() > ROWS ? saves.size() - ROWS : 0;
}

void SavePanel::type_text(std::string_view text) {
    std::size_t count = count_chars_lenient(save_name);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = codec::utf8_next_lenient(text, i);
        if (is_control(c) || count >= NAME_CHARS) continue;
        // A stray byte reads as U+FFFD too; only a typed replacement character (three bytes) is kept.
        if (c == 0xfffd && i - start != 3) continue;
        save_name.append(text.substr(start, i - start));
        ++count;
    }
}

}  // namespace qx::ui
