#pragma once

#include <string>
#include <string_view>

// The shaders name the tile size as TILE_W and TILE_H; the source each pipeline compiles has the numbers.
namespace qx::render {

inline std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
        out += text.substr(from, at - from);
        out += with;
        from = at + what.size();
    }
    out += text.substr(from);
    return out;
}

inline std::string with_tile_size(std::string_view source) {
    return replace_all(replace_all(source, "TILE_W", "24.0"), "TILE_H", "12.0");
}

}  // namespace qx::render
