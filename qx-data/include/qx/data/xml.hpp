#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/data/error.hpp"

namespace qx::data::xml {

// Elements may nest at most this deep (the document root not counted); deeper input is refused so that
// nothing built from it recurses without bound.
inline constexpr std::size_t MAX_DEPTH = 256;

// One element of a document tree; owns everything below it.
struct Node {
    // The element name as written; the document root is "#document".
    std::string name;
    // In document order; values trimmed, entity references in them left as written.
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Node> children;
    // All character data directly inside the element, untrimmed.
    std::string text;

    // The first child of that name, or null.
    const Node* child(std::string_view child_name) const;

    // The first child of that name, its trimmed text read as a 32-bit decimal number.
    // (Named with a trailing underscore because `int` and `bool` are keywords.)
    std::optional<std::int32_t> int_(std::string_view child_name) const;
    // The first child of that name, its trimmed text exactly "1"/"true" or "0"/"false".
    std::optional<bool> bool_(std::string_view child_name) const;
    // The first child of that name, its trimmed text; none when empty.
    std::optional<std::string_view> string(std::string_view child_name) const;
    // The children of that name, in document order. `child_name` must outlive the view.
    auto children_named(std::string_view child_name) const {
        return children | std::views::filter([child_name](const Node& n) { return n.name == child_name; });
    }
    // The value of the first attribute with that key.
    std::optional<std::string_view> attr(std::string_view key) const;

    bool operator==(const Node&) const = default;
};

// Parses a whole (decoded) document into a tree under the root "#document".
DataResult<Node> parse(std::string_view text);

// Builds the childless node of one start tag or empty-element tag, given the tag's content between "<" and
// ">" (without the "/" of an empty-element tag).
DataResult<Node> element(std::string_view tag);

}  // namespace qx::data::xml
