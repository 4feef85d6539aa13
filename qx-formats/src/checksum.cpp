#include "qx/formats/checksum.hpp"

#include <array>

namespace qx::formats {

namespace {

using CrcTable = std::array<std::uint16_t, 256>;

CrcTable make_table() {
    CrcTable t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        t[i] = static_cast<std::uint16_t>(crc);
    }
    return t;
}

// Built on first use; the function-local static makes concurrent first uses build it exactly once.
const CrcTable& table() {
    static const CrcTable t = make_table();
    return t;
}

}  // namespace

std::uint16_t crc16_arc(Bytes data, std::uint16_t crc) {
    const CrcTable& t = table();
    for (std::uint8_t byte : data)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ t[(crc ^ byte) & 0xFFu]);
    return crc;
}

}  // namespace qx::formats
