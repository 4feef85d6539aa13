#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qx/formats/compress.hpp"

namespace qx::testkit {

// Writes bits most significant first, the way the LIB decoder reads them.
class BitWriter {
public:
    void bits(std::uint32_t value, std::uint32_t n);
    void pad_to_byte();
    std::size_t bit_count() const { return out_.size() * 8 - (fill_ ? 8 - fill_ : 0); }
    const std::vector<std::uint8_t>& bytes() const { return out_; }

private:
    std::vector<std::uint8_t> out_;
    std::uint32_t fill_ = 0;  // bits used in the last byte, 0 when it is complete
};

// Low-level writer of a LIB-compressed stream. It mirrors the decoder's adaptive tables, so every call
// produces exactly the code the decoder expects; tests use it to build valid and deliberately broken streams.
class LibEncoder {
public:
    using Widths = std::array<std::uint32_t, 16>;
    static constexpr Widths INITIAL_WIDTHS{2, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5};

    LibEncoder();

    void literal(std::uint8_t byte);
    // length 4..521; distance 0..65535 (0 only for streams that must be refused).
    void copy(std::size_t length, std::size_t distance);
    // Symbol 272 followed by the 16 new group widths (non-decreasing).
    void rebuild(const Widths& widths);
    // Symbol 273; the stream then continues at the next byte boundary.
    void end_marker();
    // A raw code: group selector and offset, whatever symbol it stands for (the tables are not updated).
    void raw_code(std::uint32_t group, std::uint32_t offset);
    void raw_bits(std::uint32_t value, std::uint32_t n) { w_.bits(value, n); }

    std::vector<std::uint8_t> finish();
    std::size_t bit_count() const { return w_.bit_count(); }
    const std::vector<std::uint8_t>& bytes() const { return w_.bytes(); }

private:
    void symbol(std::uint16_t s);

    BitWriter w_;
    formats::SymbolTable table_ = formats::SymbolTable::initial();
    std::array<std::uint16_t, formats::SymbolTable::SYMBOLS> index_of_{};
    Widths widths_ = INITIAL_WIDTHS;
};

struct LibEncodeOptions {
    bool copies = true;            // find back-references; otherwise literals only
    std::size_t rebuild_every = 0;  // symbols between table rebuilds (0: never)
    std::size_t segment_every = 0;  // symbols between extra end-marker segments (0: never)
    std::size_t max_distance = 65535;
    std::size_t chain_depth = 32;  // how hard the matcher looks for long copies
};

// Packs `data` as one valid LIB stream; the rebuilds cycle through several code-group layouts.
std::vector<std::uint8_t> lib_encode(std::span<const std::uint8_t> data, const LibEncodeOptions& options = {});

}  // namespace qx::testkit
