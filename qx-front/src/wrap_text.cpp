/*
 * Breaks a text into display lines, with string widths told by the caller's measure function. Line
 * breaks split the text into paragraphs first; each paragraph is then filled word by word, and a
 * run of white space between words shrinks to one space.
 */
#include <string>
#include <vector>

#include "qx/front/frontend.hpp"

namespace qx::front {

namespace {

bool space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void wrap_paragraph(std::string_view p, float width, const std::function<float(std::string_view)>& measure,
                    std::vector<std::string>& out) {
    std::string line;
    std::size_t i = 0;
    while (i < p.size()) {
        if (space(p[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < p.size() && !space(p[end]))
            ++end;
        const std::string_view word = p.substr(i, end - i);
        i = end;
        // A paragraph's first word is taken unmeasured, so one wider than the width overflows
        // instead of being cut.
        if (line.empty()) {
            line = word;
            continue;
        }
        std::string candidate = line + ' ';
        candidate += word;
        if (measure(candidate) > width) {
            out.push_back(std::move(line));
            line = word;
        } else {
            line = std::move(candidate);
        }
    }
    // Also reached when no word was found, so an empty paragraph still gives one empty line.
    out.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, float width,
                                   const std::function<float(std::string_view)>& measure) {
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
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
        // Checked after wrapping, so a text that ends in a break gets a last empty line.
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return out;
}

}  // namespace qx::front
