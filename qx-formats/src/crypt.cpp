/*
 * XORs a buffer in place with a key stream from three shift registers loaded from the first 12 key
 * bytes. The registers run on between calls, so data may be passed in consecutive pieces, and
 * undoing it needs a fresh state from the same key.
 */
#include "qx/formats/crypt.hpp"

#include "qx/formats/bytes.hpp"

namespace qx::formats {

AraCrypt AraCrypt::from_key(const AraKey& key) {
    return {load_u32(key.data()), load_u32(key.data() + 4), load_u32(key.data() + 8)};
}

void AraCrypt::apply(std::span<std::uint8_t> bytes) {
    for (std::uint8_t& byte : bytes) {
        // A register may not step at all during a byte; its current low bit then serves as its
        // output.
        std::uint32_t out_b = b & 1u;
        std::uint32_t out_c = c & 1u;
        std::uint32_t mask = 0;
        for (int i = 0; i < 8; ++i) {
            if (a & 1u) {
                a = (a >> 1) ^ 0xC0000031u;
                if (b & 1u) {
                    b = ((b >> 1) & 0x3FFFFFFFu) ^ 0xE0000010u;
                    out_b = 1;
                } else {
                    b = (b >> 1) & 0x3FFFFFFFu;
                    out_b = 0;
                }
            } else {
                a = a >> 1;
                if (c & 1u) {
                    c = ((c >> 1) & 0x0FFFFFFFu) ^ 0xF8000001u;
                    out_c = 1;
                } else {
                    c = (c >> 1) & 0x0FFFFFFFu;
                    out_c = 0;
                }
            }
            // The first bit made ends up highest in the mask.
            mask = ((mask << 1) | (out_b ^ out_c)) & 0xFFu;
        }
        byte = static_cast<std::uint8_t>(byte ^ mask);
    }
}

}  // namespace qx::formats
