#include "qx/codec/strings.hpp"

#include <algorithm>
#include <array>

namespace qx::codec {

namespace {

// The UTF-8 forms of the White_Space characters above ASCII.
constexpr std::array<std::string_view, 19> WIDE_SPACES{
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool ascii_space(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The byte length of the white space that `text` starts with (front) or ends with (back), or 0.
std::size_t space_at(std::string_view text, bool front) {
    if (text.empty()) return 0;
    if (ascii_space(front ? text.front() : text.back())) return 1;
    for (std::string_view s : WIDE_SPACES)
        if (front ? text.starts_with(s) : text.ends_with(s)) return s.size();
    return 0;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view trim(std::string_view text) {
    while (const std::size_t n = space_at(text, true))
        text.remove_prefix(n);
    while (const std::size_t n = space_at(text, false))
        text.remove_suffix(n);
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace qx::codec
