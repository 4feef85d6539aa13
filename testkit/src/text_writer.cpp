/*
 * Builds a table of length-prefixed strings behind a 32-bit header, and turns UTF-8 into one byte
 * per character.
 */
#include "qx/testkit/text_writer.hpp"

#include "qx/codec/text.hpp"
#include "qx/testkit/pe_builder.hpp"

namespace qx::testkit {

ByteVec text_table(std::uint32_t header, std::span<const std::string> entries) {
    LeWriter w;
    w.u32(header);
    for (const auto& e : entries)
        w.u32(static_cast<std::uint32_t>(e.size())).text(e);
    return w.take();
}

std::string latin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t c = codec::utf8_next_lenient(utf8, at);
        // Code points up to 0xFF keep their value as one byte; U+20AC, for example, becomes '?'.
        out += c <= 0xFF ? static_cast<char>(c) : '?';
    }
    return out;
}

}  // namespace qx::testkit
