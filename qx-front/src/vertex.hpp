#pragma once

#include <vector>

#include "qx/front/intro.hpp"

namespace qx::front::intro {

// One intro vertex appended to a frame's flat list.
inline void push_vertex(std::vector<float>& out, Point pos, Point uv, const Rgba& colour, Mode mode) {
    out.insert(out.end(), {pos.x, pos.y, uv.x, uv.y, colour[0], colour[1], colour[2], colour[3],
                           static_cast<float>(mode), 0.0f});
}

}  // namespace qx::front::intro
