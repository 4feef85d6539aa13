#pragma once

#include <cstdint>

#include "qx/formats/reader.hpp"

namespace qx::formats {

// CRC-16/ARC: polynomial 0x8005 reflected, initial value 0, no final XOR. `crc` continues an earlier run.
std::uint16_t crc16_arc(Bytes data, std::uint16_t crc = 0);

// A map file stores its CRC byte-swapped in a 32-bit word: high byte first, low byte second, two zero bytes.
constexpr std::uint32_t map_checksum_word(std::uint16_t crc) {
    return (std::uint32_t{crc} & 0xFFu) << 8 | std::uint32_t{crc} >> 8;
}

}  // namespace qx::formats
