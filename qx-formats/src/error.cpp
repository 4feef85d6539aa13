/*
 * Turns an error value into text: to_string words it for a reader, while debug names the
 * alternative and its fields. Both visit the same variant with one lambda per alternative and no
 * catch-all, so an alternative added to it will not compile until both functions handle it.
 */
#include "qx/formats/error.hpp"

#include "qx/codec/overload.hpp"

namespace qx::formats {

std::string Error::to_string() const {
    return std::visit(
        Overload{
            [](const Eof& e) {
                return fmt::format("unexpected end of data at offset {} (need {} bytes, have {})", e.offset, e.need,
                                   e.len);
            },
            [](const BadMagic& e) { return fmt::format("bad magic: expected {:#06x}, found {:#06x}", e.expected, e.found); },
            [](const Invalid& e) { return fmt::format("invalid data: {}", e.text); },
            [](const Decompress& e) { return fmt::format("decompression failed: {}", e.text); },
            [](const Io& e) { return e.code.message(); },
        },
        kind);
}

// The {:?} format quotes and escapes text, so a line break inside a message stays visible as an
// escape. Magic numbers are in decimal here, in hex above.
std::string Error::debug() const {
    return std::visit(
        Overload{
            [](const Eof& e) {
                return fmt::format("Eof {{ offset: {}, need: {}, len: {} }}", e.offset, e.need, e.len);
            },
            [](const BadMagic& e) {
                return fmt::format("BadMagic {{ expected: {}, found: {} }}", e.expected, e.found);
            },
            [](const Invalid& e) { return fmt::format("Invalid({:?})", e.text); },
            [](const Decompress& e) { return fmt::format("Decompress({:?})", e.text); },
            [](const Io& e) { return fmt::format("Io({:?})", e.code.message()); },
        },
        kind);
}

}  // namespace qx::formats
