/*
 * Breaks text into lines that fit a width and formats game time as a clock. `wrap` first turns
 * written `\n` pairs into real line breaks, then hands each paragraph to `wrap_paragraph`, which
 * fills lines word by word. The caller's `measure` decides how wide a string is, so the code knows
 * nothing about fonts.
 */
#include "qx/ui/wrap.hpp"

#include <fmt/format.h>

namespace qx::ui {

namespace {

// The length in bytes of the white space starting at `i`, 0 when none starts there.
std::size_t space_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == ' ' || (b >= '\t' && b <= '\r')) return 1;
    // Reads as 0 past the end, so a sequence cut off at the end of the string causes no read
    // outside it.
    const auto next = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
    };
    if (b == 0xC2 && (next(1) == 0x85 || next(1) == 0xA0)) return 2;
    if (b == 0xE1 && next(1) == 0x9A && next(2) == 0x80) return 3;  // U+1680
    if (b == 0xE2 && next(1) == 0x80) {
        const unsigned c = next(2);
        if (c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;  // U+2000..200A, 2028, 2029, 202F
    }
    if (b == 0xE2 && next(1) == 0x81 && next(2) == 0x9F) return 3;  // U+205F
    if (b == 0xE3 && next(1) == 0x80 && next(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Appends at least one line, even for an empty paragraph, so blank lines in the text survive. Runs
// of white space shrink to one space.
void wrap_paragraph(std::string_view p, float width, const std::function<float(std::string_view)>& measure,
                    std::vector<std::string>& out) {
    std::string line;
    std::size_t i = 0;
    while (i < p.size()) {
        if (const std::size_t n = space_at(p, i)) {
            i += n;
            continue;
        }
        std::size_t end = i;
        // Going byte by byte cannot split a character: UTF-8 continuation bytes never equal the
        // first bytes that `space_at` looks for.
        while (end < p.size() && space_at(p, end) == 0)
            ++end;
        const std::string_view word = p.substr(i, end - i);
        i = end;
        // The first word of a paragraph is taken unmeasured. A word wider than the line thus
        // stands alone and sticks out instead of being broken.
        if (line.empty()) {
            line = word;
            continue;
        }
        std::string candidate = line + ' ';
        candidate += word;
        // The whole candidate is measured, not a sum of word widths. A line that fits exactly is
        // kept.
        if (measure(candidate) > width) {
            out.push_back(std::move(line));
            line = word;
        } else {
            line = std::move(candidate);
        }
    }
    out.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> wrap(std::string_view text, float width,
                              const std::function<float(std::string_view)>& measure) {
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has no partner and is copied as it is.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            joined += '\n';
            ++i;
        } else {
            joined += text[i];
        }
    }
    std::vector<std::string> out;
    std::string_view rest = joined;
    for (;;) {
        const std::size_t cut = rest.find('\n');
        wrap_paragraph(rest.substr(0, cut), width, measure, out);
        // A final line break leaves an empty rest, which still goes through once: "a\n" gives "a"
        // and "".
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return out;
}

// One tick is 71 ms: 1000 ticks are 71,000 ms and give "00:01:11". Hours are not wrapped, so from
// 100 on they take more than two digits.
std::string clock_text(std::uint64_t ticks) {
    const std::uint64_t ms = ticks * 71;
    return fmt::format("{:02}:{:02}:{:02}", ms / 3'600'000, (ms / 60'000) % 60, (ms / 1000) % 60);
}

}  // namespace qx::ui
