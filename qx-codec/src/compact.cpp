/*
 * Decodes a compact binary form: varints, one-byte flags, eight-byte doubles, length-prefixed
 * UTF-8 text, and records and enums laid out in table order without names. The primitives take
 * their input through byte() and bytes(), which check the end and move one shared position. The
 * first failure is kept, and false travels back up through the callers. Limits run alongside the
 * decoding: string() charges its length to the budget before it copies, and enter() and leave()
 * count nesting.
 */
#include "qx/codec/compact.hpp"

#include <bit>

#include "qx/codec/text.hpp"

namespace qx::codec::compact {

Error Error::of(Kind kind) {
    switch (kind) {
        case Kind::end_of_input:
            return {kind, "Hit the end of buffer, expected more data"};
        case Kind::bad_varint:
            return {kind, "Found a varint that didn't terminate. Is the size of the varint correct?"};
        case Kind::bad_bool:
            return {kind, "Found a bool that wasn't 0 or 1"};
        case Kind::bad_utf8:
            return {kind, "Tried to parse invalid utf-8"};
        case Kind::bad_option:
            return {kind, "Found an Option discriminant that wasn't 0 or 1"};
        case Kind::generic:
            // Shares the fallback below with any value outside the enumeration.
            break;
    }
    return generic("invalid value");
}

Error Error::generic(std::string detail) {
    return {Kind::generic, "deserialization error: " + detail};
}

bool Reader::fail(Error e) {
    // Only the first error is kept, so the cause survives later failures; returning false lets
    // callers write `return fail(...)`.
    if (!error_) error_ = std::move(e);
    return false;
}

bool Reader::byte(std::uint8_t& out) {
    if (pos_ >= input_.size()) return fail(Error::of(Error::Kind::end_of_input));
    out = input_[pos_++];
    return true;
}

bool Reader::bytes(std::size_t n, std::span<const std::uint8_t>& out) {
    if (remaining() < n) return fail(Error::of(Error::Kind::end_of_input));
    out = input_.subspan(pos_, n);
    pos_ += n;
    return true;
}

// Low groups come first, seven bits to a byte, with the top bit set when more follow: AC 02 gives
// 0x2c + (2 << 7) = 300. Padded forms pass, so 80 00 reads as 0.
bool Reader::varint(int max_bytes, std::uint8_t last_max, std::uint64_t& out) {
    out = 0;
    for (int k = 0; k < max_bytes; ++k) {
        std::uint8_t b = 0;
        if (!byte(b)) return false;
        if (k == max_bytes - 1) {
            // The last byte may hold only the bits that still fit the type; a set continuation bit
            // also exceeds `last_max` and is refused here.
            if (b > last_max) return fail(Error::of(Error::Kind::bad_varint));
            out |= static_cast<std::uint64_t>(b) << (7 * k);
            return true;
        }
        out |= static_cast<std::uint64_t>(b & 0x7f) << (7 * k);
        if ((b & 0x80) == 0) return true;
    }
    return fail(Error::of(Error::Kind::bad_varint));
}

bool Reader::u16(std::uint16_t& out) {
    std::uint64_t v = 0;
    // 16 bits are 7 + 7 + 2, so the third byte is at most 0x03; likewise 28 + 4 bits for u32 and
    // 63 + 1 for u64.
    if (!varint(3, 0x03, v)) return false;
    out = static_cast<std::uint16_t>(v);
    return true;
}

bool Reader::u32(std::uint32_t& out) {
    std::uint64_t v = 0;
    if (!varint(5, 0x0f, v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool Reader::u64(std::uint64_t& out) {
    return varint(10, 0x01, out);
}

bool Reader::boolean(bool& out) {
    std::uint8_t b = 0;
    if (!byte(b)) return false;
    if (b > 1) return fail(Error::of(Error::Kind::bad_bool));
    out = b == 1;
    return true;
}

bool Reader::f64(double& out) {
    std::span<const std::uint8_t> raw;
    if (!bytes(8, raw)) return false;
    std::uint64_t v = 0;
    // Little-endian: starting from the last byte leaves byte 0 lowest, whatever the host's byte
    // order.
    for (int k = 7; k >= 0; --k)
        v = v << 8 | raw[static_cast<std::size_t>(k)];
    out = std::bit_cast<double>(v);
    return true;
}

bool Reader::string(std::string& out) {
    std::uint64_t n = 0;
    if (!u64(n)) return false;
    // Compared as 64 bits before the cast below, which could otherwise cut a huge length down
    // where size_t is narrower.
    if (n > remaining()) return fail(Error::of(Error::Kind::end_of_input));
    std::span<const std::uint8_t> raw;
    if (!bytes(static_cast<std::size_t>(n), raw)) return false;
    const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
    if (!utf8_valid(text)) return fail(Error::of(Error::Kind::bad_utf8));
    // Charged before the copy, so a refused text allocates nothing in `out`.
    if (!hold_string(text.size())) return false;
    out.assign(text);
    return true;
}

bool Reader::option_tag(bool& present) {
    std::uint8_t b = 0;
    if (!byte(b)) return false;
    if (b > 1) return fail(Error::of(Error::Kind::bad_option));
    present = b == 1;
    return true;
}

bool Reader::enter() {
    // With 3 left, two levels can be open and the third is refused.
    if (depth_left_ <= 1) return fail(Error::generic("depth limit exceeded"));
    --depth_left_;
    return true;
}

std::size_t Reader::reserve(std::uint64_t count, std::size_t size) {
    // Keeps the division below from dividing by zero.
    if (size == 0) size = 1;
    // Nothing ahead when the input cannot hold the count; otherwise at most the shared allowance.
    if (count > remaining()) return 0;
    // A budget of list bytes has counted the whole length already.
    if (budget_->limited()) return static_cast<std::size_t>(count);
    // The allowance is used up across calls, so nested lists share it: 1000 elements of 24 bytes
    // with 2400 left give 100 and leave nothing.
    std::uint64_t n = std::min<std::uint64_t>(count, reserve_left_ / size);
    reserve_left_ -= static_cast<std::size_t>(n) * size;
    return static_cast<std::size_t>(n);
}

bool Reader::empty_element() {
    // Such elements never run into the end of input, so a count shared by the whole reader bounds
    // them instead.
    if (empty_left_ == 0) return fail(Error::generic("too many list elements that take no input"));
    --empty_left_;
    return true;
}

bool Reader::hold_list(std::uint64_t count, std::size_t size) {
    if (budget_->take(count, size)) return true;
    return fail(Error::generic(
        fmt::format("too large: a list of {} elements of {} bytes passes the {} bytes left for lists", count,
                    size, budget_->left())));
}

bool Reader::hold_string(std::size_t length) {
    if (budget_->take(Budget::string_bytes(length))) return true;
    return fail(Error::generic(
        fmt::format("too large: a string of {} bytes passes the {} bytes left", length, budget_->left())));
}

bool Reader::hold_box(std::size_t size) {
    if (budget_->take(size)) return true;
    return fail(Error::generic(
        fmt::format("too large: a value of {} bytes passes the {} bytes left", size, budget_->left())));
}

bool Reader::bounded_length(std::uint64_t count, Bound b, std::uint64_t& keep) {
    keep = count;
    // A longer list is no error for this kind: with `most` 10 and a count of 25, `keep` is 10 and
    // the call succeeds.
    if (b.kind == Bound::Kind::keeps_first) keep = std::min(count, b.most);
    if (b.kind != Bound::Kind::at_most && b.kind != Bound::Kind::cells) return true;
    const std::uint64_t most = b.kind == Bound::Kind::cells ? cells_ : b.most;
    if (!bound_passed(count, most)) return true;
    return fail(Error::generic(bound_error(count, b.kind == Bound::Kind::cells, most)));
}
namespace detail {

bool read_fields_body(Reader& r, void* record, std::span<const FieldRead> fields) {
    if (!r.enter()) return false;
    // The input carries no field names, so the order of the table is the format; reordering it
    // changes what existing bytes mean.
    for (const FieldRead read : fields) {
        if (!read(r, record)) return false;
    }
    r.leave();
    return true;
}

bool read_enum_body(Reader& r, void* value, std::span<const VariantRead> variants) {
    std::uint32_t index = 0;
    if (!r.u32(index)) return false;
    const std::size_t n = variants.size();
    // Must precede the table access below: with 3 variants, index 3 is already out of range.
    if (index >= n) {
        return r.fail(
            Error::generic(fmt::format("variant index {} out of range, expected below {}", index, n)));
    }
    if (!r.enter()) return false;
    if (!variants[index](r, value)) return false;
    r.leave();
    return true;
}

}  // namespace detail

}  // namespace qx::codec::compact
