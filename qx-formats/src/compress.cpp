/*
 * Expands a bit stream of literals and back-copies from its own output. Each code is a 4-bit group
 * selector plus an offset as wide as that group says; together they index a table that ranks the
 * symbols. The decoder counts symbols as it goes, and a rebuild code re-ranks the table by those
 * counts and then reads new group widths, so the two must change in that order. Table, groups and
 * output carry on past an inner end marker, and success needs exactly the requested number of
 * bytes.
 */
#include "qx/formats/compress.hpp"

#include <algorithm>
#include <cstring>

namespace qx::formats {

// The starting order must match the starting groups. Copy symbols 256..271 take places 0..15 and
// the literals 0, 32, 48 and 255 take places 16..19, so these fall in the three narrowest groups.
// The remaining symbols follow in ascending order, each placed once.
SymbolTable SymbolTable::initial() {
    SymbolTable t;
    std::size_t i = 0;
    for (std::uint16_t s = 256; s < 272; ++s) t.order[i++] = s;
    for (std::uint16_t s : {std::uint16_t{0}, std::uint16_t{32}, std::uint16_t{48}, std::uint16_t{255}}) t.order[i++] = s;
    for (std::uint16_t s = 0; s < SYMBOLS; ++s) {
        if (s >= 256 && s < 272) continue;
        if (s == 0 || s == 32 || s == 48 || s == 255) continue;
        t.order[i++] = s;
    }
    return t;
}

void SymbolTable::regenerate() {
    std::array<std::int64_t, SYMBOLS> keys{};
    for (std::uint16_t s = 0; s < SYMBOLS; ++s) {
        // The count sits above the symbol in the key, so equal counts rank the higher symbol
        // first: with 3 uses each, 65 (0x30041) comes before 5 (0x30005). The product wraps at 32
        // bits, so a count of 32768 gives a negative key and sorts last.
        const auto scaled = static_cast<std::int32_t>(static_cast<std::uint32_t>(counts[s]) * 65536u);
        keys[s] = static_cast<std::int64_t>(scaled) | static_cast<std::int64_t>(s);
    }
    std::sort(keys.begin(), keys.end(), std::greater<>());
    for (std::size_t i = 0; i < SYMBOLS; ++i) order[i] = static_cast<std::uint16_t>(keys[i] & 0xFFFF);
    // Halving after the sort lets old use fade, so later symbols weigh more in the next rebuild.
    for (auto& c : counts) c /= 2;
}

CodeGroups initial_code_groups() {
    static constexpr std::array<std::uint32_t, 16> widths{2, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5};
    CodeGroups g{};
    std::uint64_t base = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        // Each group starts where the one before ends: widths 2, 3, 3, 4 give bases 0, 4, 12, 20.
        g[i] = {widths[i], base};
        base += std::uint64_t{1} << widths[i];
    }
    return g;
}

// Takes 256..271 only. Symbols up to 263 need no extra bits; from 264 on, each has one more than
// the last. The caller adds 4, so 256 means 4 bytes, 264 means 12 or 13, and 271 means 266 to 521.
LengthCode length_code(std::uint16_t symbol) {
    static constexpr std::array<std::uint32_t, 8> bases{8, 10, 14, 22, 38, 70, 134, 262};
    if (symbol < 264) return {0, static_cast<std::uint32_t>(symbol) - 256u};
    return {static_cast<std::uint32_t>(symbol) - 263u, bases[symbol - 264u]};
}

namespace {

// Widest code group the decoder accepts; wider ones occur only in damaged data.
constexpr std::uint32_t MAX_GROUP_WIDTH = 25;
// A copy symbol costs at least 16 bits and yields at most 521 bytes, so no valid stream expands more.
constexpr std::size_t MAX_EXPANSION = 261;

struct BitReader {
    Bytes in;
    std::size_t next = 0;     // the next byte to fetch
    std::uint64_t bits = 0;   // fetched bits not yet consumed, in the low `count` bits
    std::uint32_t count = 0;

    // Reads an n-bit field (n <= 32), most significant bit first.
    bool read(std::uint32_t n, std::uint32_t& value) {
        // A read leaves fewer than 8 bits over, so at most 39 are held even for n = 32. For n = 0
        // nothing is fetched and the value is 0.
        while (count < n) {
            if (next >= in.size()) return false;
            bits = (bits << 8) | in[next++];
            count += 8;
        }
        count -= n;
        value = static_cast<std::uint32_t>((bits >> count) & ((std::uint64_t{1} << n) - 1));
        bits &= (std::uint64_t{1} << count) - 1;
        return true;
    }
    bool exhausted() const { return next >= in.size() && count == 0; }
    std::size_t unfetched() const { return in.size() - next; }
    void drop_partial_byte() {
        bits = 0;
        count = 0;
    }
};

Error fail_text(std::string text) { return Error::decompress(std::move(text)); }

}  // namespace

Result<std::vector<std::uint8_t>> decompress(Bytes input, std::size_t size) {
    // The check for a missing end marker in the loop runs only after a code, so empty input is
    // answered here.
    if (input.empty()) return fail(fail_text(fmt::format("missing end marker after 0 of {} bytes", size)));

    SymbolTable table = SymbolTable::initial();
    CodeGroups groups = initial_code_groups();
    BitReader br{input};
    // The size comes from the file; never allocate more than the input could possibly produce.
    std::vector<std::uint8_t> out(std::min(size, input.size() * MAX_EXPANSION));
    std::size_t n = 0;  // bytes produced; out[n..] is room
    // Callers first check that `extra` fits in size - n; otherwise the cap at `size` could leave
    // too little room. Growth may move the buffer, so pointers into it are taken afterwards.
    const auto make_room = [&](std::size_t extra) {
        if (extra > out.size() - n) out.resize(std::min(size, std::max(out.size() * 2, n + extra)));
    };

    const auto exhausted = [] { return fail(fail_text("input exhausted")); };
    std::uint32_t v = 0;
    for (;;) {
        // One code: a group selector, then the group's offset bits.
        if (!br.read(4, v)) return exhausted();
        const CodeGroup& group = groups[v];
        // A rebuild can set widths up to 255, while a read takes at most 32 bits. A wide group is
        // refused only when a code selects it.
        if (group.width > MAX_GROUP_WIDTH)
            return fail(fail_text(fmt::format("code group width {} too wide", group.width)));
        if (!br.read(group.width, v)) return exhausted();
        const std::uint64_t index = group.base + v;
        if (index >= SymbolTable::SYMBOLS) return fail(fail_text(fmt::format("code index {:#x} out of range", index)));
        const std::uint16_t symbol = table.order[index];
        // Counted before the symbol is acted on, so a rebuild code is part of the counts it sorts.
        table.counts[symbol] = static_cast<std::int32_t>(static_cast<std::uint32_t>(table.counts[symbol]) + 1u);

        if (symbol < 256) {
            if (n >= size) return fail(fail_text("output overflow (literal)"));
            make_room(1);
            out[n++] = static_cast<std::uint8_t>(symbol);
        } else if (symbol < SymbolTable::REBUILD) {
            const LengthCode lc = length_code(symbol);
            std::uint32_t extra = 0;
            if (!br.read(lc.extra_bits, extra)) return exhausted();
            const std::size_t length = lc.base + extra + 4;
            std::uint32_t cls = 0, high = 0, low = 0;
            if (!br.read(3, cls) || !br.read(8, high)) return exhausted();
            const DistanceClass dc = DISTANCE_CLASSES[cls];
            if (!br.read(dc.m + 1, low)) return exhausted();
            // The high byte comes first in the stream, then m + 1 low bits. With m = 0, high 3 and
            // low 1 add 7 to l * 512.
            const std::size_t distance = std::size_t{dc.l} * 512 + (std::size_t{high} << (dc.m + 1)) + low;
            if (length > size - n) return fail(fail_text("output overflow (copy)"));
            // Keeps the source inside the bytes already produced; room beyond n holds no output
            // yet.
            if (distance > n) return fail(fail_text(fmt::format("distance {} before start of output", distance)));
            if (distance == 0) return fail(fail_text("copy distance 0"));
            make_room(length);
            std::uint8_t* to = out.data() + n;
            const std::uint8_t* from = to - distance;
            // Only a source that ends at or before the target may go through memcpy. Distance 1
            // with length 5 must instead write the last byte five times, each step reading what
            // the previous one wrote.
            if (distance >= length) {
                std::memcpy(to, from, length);
            } else {
                for (std::size_t i = 0; i < length; ++i) to[i] = from[i];  // overlapping: repeats recent bytes
            }
            n += length;
        } else if (symbol == SymbolTable::REBUILD) {
            table.regenerate();
            std::uint32_t width = 0;
            std::uint64_t base = 0;
            for (auto& g : groups) {
                // Widths are coded as steps up from the previous group: each 0 bit adds one and a
                // 1 bit ends the group, so they never fall. The bits 001 1 01 give widths 2, 2, 3
                // and bases 0, 4, 8.
                for (;;) {
                    std::uint32_t bit = 0;
                    if (!br.read(1, bit)) return exhausted();
                    if (bit) break;
                    if (width < 255) ++width;
                }
                // Bases past the symbol range are all alike to the decoder; saturate instead of overflowing.
                g = {width, base};
                constexpr std::uint64_t CAP = std::uint64_t{1} << 32;
                base = std::min(base + (width >= 32 ? CAP : std::uint64_t{1} << width), CAP);
            }
        } else {
            // With at most two unfetched bytes this marker ends the stream. With more, and output
            // still due, the rest of the current byte is dropped and the next code starts on a
            // byte boundary.
            const std::size_t remaining = br.unfetched();
            if (remaining <= 2) {
                if (n != size) return fail(fail_text(fmt::format("stream ended after {} of {} bytes", n, size)));
                out.resize(n);
                return out;
            }
            if (n == size) return fail(fail_text("end marker with trailing input"));
            br.drop_partial_byte();
        }

        if (br.exhausted())
            return fail(fail_text(fmt::format("missing end marker after {} of {} bytes", n, size)));
    }
}

}  // namespace qx::formats
