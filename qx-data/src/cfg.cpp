/*
 * Splits INI-style text into named sections of key and value strings and looks values up in them.
 * The parser works line by line and adds each entry to the section opened last, so order and
 * duplicates survive. Lookups scan in that order and take the first match, and the number lookup
 * builds on the string one.
 */
#include "qx/data/cfg.hpp"

#include <algorithm>

#include "text.hpp"

namespace qx::data::cfg {

std::optional<std::string_view> Section::get(std::string_view key) const {
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
    if (it == entries.end()) return std::nullopt;
    return std::string_view(it->second);
}

std::int32_t Section::int_(std::string_view key) const {
    const auto value = get(key);
    if (!value) return 0;
    // Text that does not parse as a number gives 0, the same as a missing key.
    return text::parse_i32(*value).value_or(0);
}

std::vector<Section> parse(std::string_view input) {
    std::vector<Section> sections;
    while (!input.empty()) {
        const std::size_t lf = input.find('\n');
        std::string_view line = input.substr(0, lf);
        input = lf == std::string_view::npos ? std::string_view{} : input.substr(lf + 1);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

        // A ";" starts a comment wherever it stands.
        line = text::trim(line.substr(0, line.find(';')));
        if (line.starts_with('[')) {
            line.remove_prefix(1);
            sections.push_back(
                Section{.name = std::string(text::trim(line.substr(0, line.find(']')))), .entries = {}});
            continue;
        }
        const std::size_t eq = line.find('=');
        // Entries before the first header are dropped, which also keeps `back()` off an empty
        // vector.
        if (eq == std::string_view::npos || sections.empty()) continue;
        std::string_view value = text::trim(line.substr(eq + 1));
        while (value.starts_with('<'))
            value.remove_prefix(1);
        while (value.ends_with('>'))
            value.remove_suffix(1);
        sections.back().entries.emplace_back(std::string(text::trim(line.substr(0, eq))), std::string(value));
    }
    return sections;
}

}  // namespace qx::data::cfg
