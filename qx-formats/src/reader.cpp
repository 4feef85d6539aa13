/*
 * Supplies text conversion to UTF-8 and bounds-checked reads of binary data. The free functions
 * ending in _at each build a temporary Reader at the given offset, so they leave no position
 * behind, while cstr moves its own Reader forward.
 */
#include "qx/formats/reader.hpp"

#include <algorithm>

#include "qx/codec/text.hpp"

namespace qx::formats {

void append_latin1(std::string& out, Bytes bytes) {
    for (std::uint8_t b : bytes)
        codec::utf8_append(out, char32_t{b});
}

std::string latin1_to_utf8(Bytes bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_latin1(out, bytes);
    return out;
}

std::string utf8_lossy(Bytes bytes) {
    return codec::utf8_lossy({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

Result<std::string> Reader::cstr() {
    const std::size_t len = data_.size();
    if (pos_ < len) {
        auto begin = data_.begin() + static_cast<std::ptrdiff_t>(pos_);
        auto zero = std::find(begin, data_.end(), std::uint8_t{0});
        if (zero != data_.end()) {
            std::string out = latin1_to_utf8(Bytes(begin, zero));
            // The position moves past the terminator only on success; a failed call leaves it
            // where it was.
            pos_ = static_cast<std::size_t>(zero - data_.begin()) + 1;
            return out;
        }
    }
    // Reports one byte more than remains, the missing terminator: at position 3 of 10 bytes that
    // is 8.
    return fail(Error::eof(pos_, len - std::min(pos_, len) + 1, len));
}

Result<std::uint8_t> u8_at(Bytes data, std::size_t offset) {
    return Reader::new_at(data, offset).u8();
}
Result<std::uint16_t> u16_at(Bytes data, std::size_t offset) {
    return Reader::new_at(data, offset).u16();
}
Result<std::uint32_t> u32_at(Bytes data, std::size_t offset) {
    return Reader::new_at(data, offset).u32();
}
Result<Bytes> bytes_at(Bytes data, std::size_t offset, std::size_t n) {
    return Reader::new_at(data, offset).bytes(n);
}

}  // namespace qx::formats
