/*
 * Packs bytes into the LIB compression format: parse turns the input into literals and copies, and
 * LibEncoder writes them as variable-length codes through BitWriter. A symbol's code depends on
 * its place in table_.order and on the sixteen group widths, both of which rebuild replaces
 * midway, so the calls must come in exactly the order in which a reader will meet the codes.
 * lib_encode drives the whole run and closes it with an end marker.
 */
#include "qx/testkit/lib_encoder.hpp"

#include <stdexcept>
#include <unordered_map>

namespace qx::testkit {

using formats::SymbolTable;

// Writes the lowest n bits, highest first. fill_ is the number of bits used in the last byte, and
// 0 makes the next bit open a new byte: bits(5, 3) on an empty writer leaves 0xA0.
void BitWriter::bits(std::uint32_t value, std::uint32_t n) {
    for (std::uint32_t i = n; i-- > 0;) {
        if (fill_ == 0) out_.push_back(0);
        if ((value >> i) & 1u) out_.back() = static_cast<std::uint8_t>(out_.back() | (0x80u >> fill_));
        fill_ = (fill_ + 1) % 8;
    }
}

void BitWriter::pad_to_byte() { fill_ = 0; }

LibEncoder::LibEncoder() {
    for (std::uint16_t i = 0; i < SymbolTable::SYMBOLS; ++i) index_of_[table_.order[i]] = i;
}

void LibEncoder::raw_code(std::uint32_t group, std::uint32_t offset) {
    w_.bits(group, 4);
    w_.bits(offset, widths_[group]);
}

// Finds the group whose index range holds the symbol; group g covers 2^widths_[g] indices after
// those of the groups before it. With widths starting 0, 0, 1, index 3 falls in group 2 with
// offset 1.
void LibEncoder::symbol(std::uint16_t s) {
    const std::uint64_t index = index_of_[s];
    std::uint64_t base = 0;
    for (std::uint32_t g = 0; g < 16; ++g) {
        const std::uint64_t span = std::uint64_t{1} << widths_[g];
        if (index < base + span) {
            raw_code(g, static_cast<std::uint32_t>(index - base));
            table_.counts[s] += 1;
            return;
        }
        base += span;
    }
    throw std::logic_error("code groups do not reach the symbol's index");
}

void LibEncoder::literal(std::uint8_t byte) { symbol(byte); }

void LibEncoder::copy(std::size_t length, std::size_t distance) {
    if (length < 4 || length > 521 || distance > 65535) throw std::invalid_argument("copy out of range");
    if (length <= 11) {
        symbol(static_cast<std::uint16_t>(length + 252));
    } else {
        std::uint16_t s = 264;
        while (s < 271 && length >= formats::length_code(static_cast<std::uint16_t>(s + 1)).base + 4) ++s;
        const auto lc = formats::length_code(s);
        symbol(s);
        w_.bits(static_cast<std::uint32_t>(length - lc.base - 4), lc.extra_bits);
    }
    std::uint32_t cls = 7;
    while (distance < std::size_t{formats::DISTANCE_CLASSES[cls].l} * 512) --cls;
    const auto dc = formats::DISTANCE_CLASSES[cls];
    const std::size_t rest = distance - std::size_t{dc.l} * 512;
    w_.bits(cls, 3);
    // The remainder is split into 8 high bits and dc.m + 1 low bits; if dc.m were 1, a rest of 519
    // would go out as 129 and 3.
    w_.bits(static_cast<std::uint32_t>(rest >> (dc.m + 1)), 8);
    w_.bits(static_cast<std::uint32_t>(rest & ((1u << (dc.m + 1)) - 1)), dc.m + 1);
}

void LibEncoder::rebuild(const Widths& widths) {
    // Written with the old order and widths, since a reader learns of the change only from this
    // symbol; it is also counted before the table is regenerated.
    symbol(SymbolTable::REBUILD);
    table_.regenerate();
    for (std::uint16_t i = 0; i < SymbolTable::SYMBOLS; ++i) index_of_[table_.order[i]] = i;
    std::uint32_t running = 0;
    for (std::uint32_t w : widths) {
        if (w < running) throw std::invalid_argument("code group widths must not decrease");
        // Each 0 raises the running width by one and a 1 accepts it, so widths 0, 0, 1, 1 become 1
        // 1 01 1. The form has no way down, hence the throw.
        for (; running < w; ++running) w_.bits(0, 1);
        w_.bits(1, 1);
    }
    widths_ = widths;
}

void LibEncoder::end_marker() {
    symbol(SymbolTable::END);
    w_.pad_to_byte();
}

std::vector<std::uint8_t> LibEncoder::finish() {
    w_.pad_to_byte();
    return w_.bytes();
}

namespace {

struct Token {
    std::uint32_t length;  // 1: a literal
    std::uint32_t value;   // the literal byte or the copy distance
};

// Greedy search along chains of earlier positions: head holds the newest position for each
// four-byte key and prev links it to the one before, with SIZE_MAX as the end. A max_distance
// above 65535 can yield a copy that LibEncoder::copy rejects.
std::vector<Token> parse(std::span<const std::uint8_t> data, const LibEncodeOptions& o) {
    std::vector<Token> tokens;
    constexpr std::size_t MIN = 4, MAX = 521;
    std::unordered_map<std::uint32_t, std::size_t> head;
    std::vector<std::size_t> prev(data.size(), SIZE_MAX);
    const auto key = [&](std::size_t i) {
        return std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8 | std::uint32_t{data[i + 2]} << 16 |
               std::uint32_t{data[i + 3]} << 24;
    };
    const auto insert = [&](std::size_t i) {
        if (i + MIN > data.size()) return;
        auto [it, fresh] = head.try_emplace(key(i), i);
        if (!fresh) {
            prev[i] = it->second;
            it->second = i;
        }
    };
    for (std::size_t i = 0; i < data.size();) {
        std::size_t best_len = 0, best_dist = 0;
        if (o.copies && i + MIN <= data.size()) {
            auto it = head.find(key(i));
            std::size_t cand = it == head.end() ? SIZE_MAX : it->second;
            // Candidates run from nearest to farthest, so the first one too far away ends the
            // search, and the strict comparison below keeps the nearest of equally long matches.
            for (std::size_t depth = 0; cand != SIZE_MAX && depth < o.chain_depth; ++depth, cand = prev[cand]) {
                const std::size_t dist = i - cand;
                if (dist > o.max_distance) break;
                // The match may run past i into the bytes it is producing: eight equal bytes
                // become one literal and a copy of length 7 at distance 1.
                std::size_t n = 0;
                while (n < MAX && i + n < data.size() && data[cand + n] == data[i + n]) ++n;
                if (n > best_len) best_len = n, best_dist = dist;
            }
        }
        if (best_len >= MIN) {
            tokens.push_back({static_cast<std::uint32_t>(best_len), static_cast<std::uint32_t>(best_dist)});
            for (std::size_t k = 0; k < best_len; ++k) insert(i + k);
            i += best_len;
        } else {
            tokens.push_back({1, data[i]});
            insert(i);
            ++i;
        }
    }
    return tokens;
}

// A row must not decrease, or rebuild throws, and must reach every symbol index that is used; the
// first three rows reach 638, 512 and 752 indices.
constexpr std::array<LibEncoder::Widths, 4> REBUILD_LAYOUTS{{
    {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 8},
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 9},
    LibEncoder::INITIAL_WIDTHS,
}};

}  // namespace

std::vector<std::uint8_t> lib_encode(std::span<const std::uint8_t> data, const LibEncodeOptions& options) {
    const std::vector<Token> tokens = parse(data, options);
    LibEncoder enc;
    std::size_t layout = 0;
    // An extra segment needs enough symbols after it to leave 3 or more bytes behind its end marker.
    constexpr std::size_t SEGMENT_TAIL = 8;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        if (options.rebuild_every && t && t % options.rebuild_every == 0)
            enc.rebuild(REBUILD_LAYOUTS[layout++ % REBUILD_LAYOUTS.size()]);
        if (options.segment_every && t && t % options.segment_every == 0 && tokens.size() - t >= SEGMENT_TAIL)
            enc.end_marker();
        const Token& tok = tokens[t];
        if (tok.length == 1)
            enc.literal(static_cast<std::uint8_t>(tok.value));
        else
            enc.copy(tok.length, tok.value);
    }
    enc.end_marker();
    return enc.finish();
}

}  // namespace qx::testkit
