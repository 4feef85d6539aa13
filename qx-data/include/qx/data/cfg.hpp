#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::data::cfg {

// One "[NAME]" section of a cfg file with its key/value lines in file order, duplicates included.
struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;

    // The value of the first entry with exactly that key.
    std::optional<std::string_view> get(std::string_view key) const;
    // The first entry with that key read as a 32-bit decimal number; 0 when it is missing or not a number.
    // (Named with a trailing underscore because `int` is a keyword.)
    std::int32_t int_(std::string_view key) const;
    Section clone() const { return *this; }

    bool operator==(const Section&) const = default;
};

// Parses a whole (decoded) cfg text into its sections, in file order. Never fails: lines it does not
// understand are skipped.
std::vector<Section> parse(std::string_view text);

}  // namespace qx::data::cfg
