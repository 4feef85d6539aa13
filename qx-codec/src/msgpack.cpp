#include "qx/codec/msgpack.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx::codec::msgpack {

namespace {

Error io_error(bool marker, bool payload) {
    if (marker) {
        return {Error::Kind::marker_read, "IO error while reading marker: failed to fill whole buffer",
                "failed to fill whole buffer"};
    }
    if (payload) {
        return {Error::Kind::data_read, "IO error while reading data: unexpected end of file",
                "unexpected end of file"};
    }
    return {Error::Kind::data_read, "IO error while reading data: failed to fill whole buffer",
            "failed to fill whole buffer"};
}

}  // namespace

std::string marker_name(std::uint8_t m) {
    if (m <= 0x7f) return fmt::format("FixPos({})", m);
    if (m >= 0xe0) return fmt::format("FixNeg({})", static_cast<int>(static_cast<std::int8_t>(m)));
    if (m <= 0x8f) return fmt::format("FixMap({})", m & 0x0f);
    if (m <= 0x9f) return fmt::format("FixArray({})", m & 0x0f);
    if (m <= 0xbf) return fmt::format("FixStr({})", m & 0x1f);
    static constexpr const char* names[] = {
        "Null",     "Reserved", "False", "True",  "Bin8",    "Bin16",   "Bin32",   "Ext8",
        "Ext16",    "Ext32",    "F32",   "F64",   "U8",      "U16",     "U32",     "U64",
        "I8",       "I16",      "I32",   "I64",   "FixExt1", "FixExt2", "FixExt4", "FixExt8",
        "FixExt16", "Str8",     "Str16", "Str32", "Array16", "Array32", "Map16",   "Map32",
    };
    return names[m - 0xc0];
}

Marker::Family Marker::family() const {
    const std::uint8_t m = byte;
    if (m <= 0x7f) return Family::pos_fixint;
    if (m >= 0xe0) return Family::neg_fixint;
    if (m <= 0x8f) return Family::fixmap;
    if (m <= 0x9f) return Family::fixarray;
    if (m <= 0xbf) return Family::fixstr;
    switch (m) {
        case 0xc0:
            return Family::nil;
        case 0xc1:
            return Family::reserved;
        case 0xc2:
        case 0xc3:
            return Family::boolean;
        case 0xc4:
        case 0xc5:
        case 0xc6:
            return Family::bin;
        case 0xc7:
        case 0xc8:
        case 0xc9:
            return Family::ext;
        case 0xca:
            return Family::float32;
        case 0xcb:
            return Family::float64;
        case 0xcc:
        case 0xcd:
        case 0xce:
        case 0xcf:
            return Family::uint;
        case 0xd0:
        case 0xd1:
        case 0xd2:
        case 0xd3:
            return Family::sint;
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        case 0xd8:
            return Family::fixext;
        case 0xd9:
        case 0xda:
        case 0xdb:
            return Family::str;
        case 0xdc:
        case 0xdd:
            return Family::array;
        default:
            return Family::map;
    }
}

// ---- writer ----

bool Writer::fail(Error e) {
    if (!error_) error_ = std::move(e);
    return false;
}

bool Writer::grow(std::size_t n) {
    if (error_) return false;
    const auto out_of_memory = [this] {
        return fail({Error::Kind::write,
                     "invalid value write: error while writing multi-byte MessagePack value",
                     {}});
    };
    const std::size_t limit = options_.max_capacity;
    if (out_.size() > limit || n > limit - out_.size()) return out_of_memory();
    try {
        out_.reserve(
            std::min(limit, std::max(out_.size() + n, std::max<std::size_t>(out_.capacity() * 2, 256))));
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    } catch (const std::length_error&) {
        return out_of_memory();
    }
    return true;
}

// Numbers and names are a few bytes each and the writer emits millions of them: they are appended byte by
// byte once the room is there, rather than through a general copy.
bool Writer::put_be(std::uint8_t marker, std::uint64_t v, int bytes) {
    if (!expect(static_cast<std::size_t>(bytes) + 1)) return false;
    out_.push_back(marker);
    for (int k = bytes - 1; k >= 0; --k)
        out_.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    return true;
}

bool Writer::unsigned_integer(std::uint64_t v) {
    if (v <= 0x7f) return put1(static_cast<std::uint8_t>(v));
    if (v <= 0xff) return put_be(0xcc, v, 1);
    if (v <= 0xffff) return put_be(0xcd, v, 2);
    if (v <= 0xffffffff) return put_be(0xce, v, 4);
    return put_be(0xcf, v, 8);
}

bool Writer::signed_integer(std::int64_t v) {
    if (v >= 0) return unsigned_integer(static_cast<std::uint64_t>(v));
    const auto bits = static_cast<std::uint64_t>(v);
    if (v >= -32) return put1(static_cast<std::uint8_t>(bits));
    if (v >= -128) return put_be(0xd0, bits, 1);
    if (v >= -32768) return put_be(0xd1, bits, 2);
    if (v >= -2147483648LL) return put_be(0xd2, bits, 4);
    return put_be(0xd3, bits, 8);
}

bool Writer::float64(double v) {
    return put_be(0xcb, std::bit_cast<std::uint64_t>(v), 8);
}

bool Writer::length(std::size_t n, std::uint8_t fix_base, std::size_t fix_max, std::uint8_t m8,
                    std::uint8_t m16, std::uint8_t m32, std::string_view what) {
    // A fix_base of 0 means the form has no one-byte header (bin).
    if (fix_base != 0 && n <= fix_max) return put1(static_cast<std::uint8_t>(fix_base + n));
    if (m8 != 0 && n <= 0xff) return put_be(m8, n, 1);
    if (n <= 0xffff) return put_be(m16, n, 2);
    if (n <= 0xffffffff) return put_be(m32, n, 4);
    // No MessagePack header holds a larger count; refuse rather than write a wrong one.
    return fail({Error::Kind::write,
                 fmt::format("invalid value write: {} of {} does not fit a 32-bit count", what, n),
                 {}});
}

bool Writer::string(std::string_view v) {
    if (!length(v.size(), 0xa0, 31, 0xd9, 0xda, 0xdb, "string length")) return false;
    if (v.size() > 32) return put(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
    if (!expect(v.size())) return false;
    for (const char c : v)
        out_.push_back(static_cast<std::uint8_t>(c));
    return true;
}

bool Writer::binary(std::span<const std::uint8_t> v) {
    if (!length(v.size(), 0, 0, 0xc4, 0xc5, 0xc6, "byte length")) return false;
    return put(v.data(), v.size());
}

bool Writer::byte_list(std::span<const std::uint8_t> v) {
    if (!array_header(v.size()) || !expect(2 * v.size())) return false;
    const std::size_t at = out_.size();
    out_.resize(at + 2 * v.size());
    std::uint8_t* p = out_.data() + at;
    // Without a branch on the form: packed bytes are above and below 127 at random. The marker is always
    // stored and kept only where the value needs it.
    for (const std::uint8_t b : v) {
        *p = 0xcc;
        p += b > 0x7f;
        *p++ = b;
    }
    out_.resize(static_cast<std::size_t>(p - out_.data()));
    return true;
}

bool Writer::bool_list(const std::vector<bool>& v) {
    if (!array_header(v.size()) || !expect(v.size())) return false;
    const std::size_t at = out_.size();
    out_.resize(at + v.size());
    std::uint8_t* p = out_.data() + at;
    for (const bool b : v)
        *p++ = b ? 0xc3 : 0xc2;
    return true;
}

// Each element in the form unsigned_integer gives it, written through a pointer into room made once.
template <class T>
bool Writer::unsigned_elements(std::span<const T> v) {
    if (!array_header(v.size())) return false;
    const std::size_t bound = (1 + sizeof(T)) * v.size();
    const std::size_t limit = options_.max_capacity;
    if (out_.capacity() - out_.size() < bound && (out_.size() > limit || bound > limit - out_.size())) {
        // The widest form of every element would pass the cap: element by element, so that a refused write
        // keeps the elements that fitted, as any list does.
        if (!expect(v.size())) return false;
        for (const T e : v) {
            if (!unsigned_integer(e)) return false;
        }
        return true;
    }
    if (!expect(bound)) return false;
    const std::size_t at = out_.size();
    out_.resize(at + (1 + sizeof(T)) * v.size());
    std::uint8_t* p = out_.data() + at;
    const auto put = [&p](std::uint8_t marker, std::uint64_t x, int bytes) {
        *p++ = marker;
        for (int k = bytes - 1; k >= 0; --k)
            *p++ = static_cast<std::uint8_t>(x >> (8 * k));
    };
    for (const T e : v) {
        const std::uint64_t x = e;
        if (x <= 0x7f)
            *p++ = static_cast<std::uint8_t>(x);
        else if (x <= 0xff)
            put(0xcc, x, 1);
        else if (x <= 0xffff)
            put(0xcd, x, 2);
        else if (x <= 0xffffffff)
            put(0xce, x, 4);
        else
            put(0xcf, x, 8);
    }
    out_.resize(static_cast<std::size_t>(p - out_.data()));
    return true;
}

bool Writer::unsigned_list(std::span<const std::uint16_t> v) {
    return unsigned_elements(v);
}

bool Writer::unsigned_list(std::span<const std::uint32_t> v) {
    return unsigned_elements(v);
}

bool Writer::unsigned_list(std::span<const std::uint64_t> v) {
    return unsigned_elements(v);
}

bool Writer::array_header(std::size_t count) {
    return length(count, 0x90, 15, 0, 0xdc, 0xdd, "array length");
}

bool Writer::map_header(std::size_t count) {
    return length(count, 0x80, 15, 0, 0xde, 0xdf, "map length");
}

// ---- reader ----

bool Reader::fail(Error e) {
    if (!error_) error_ = std::move(e);
    return false;
}

bool Reader::need(std::size_t n, bool payload) {
    if (input_.size() - pos_ >= n) return true;
    return fail(io_error(false, payload));
}

bool Reader::marker(std::uint8_t& m) {
    if (slot_) {
        m = *slot_;
        slot_.reset();
        return true;
    }
    if (pos_ >= input_.size()) return fail(io_error(true, false));
    m = input_[pos_++];
    return true;
}

namespace {
std::uint64_t be(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int k = 0; k < n; ++k)
        v = v << 8 | p[k];
    return v;
}
}  // namespace

bool Reader::item_body(std::uint8_t m, Item& out) {
    out = Item{};
    out.marker = m;
    auto number = [&](int n, std::uint64_t& v) {
        if (!need(static_cast<std::size_t>(n), false)) return false;
        v = be(input_.data() + pos_, n);
        pos_ += static_cast<std::size_t>(n);
        return true;
    };
    auto bytes = [&](std::uint64_t n) {
        if (!need(static_cast<std::size_t>(std::min<std::uint64_t>(n, SIZE_MAX)), true)) return false;
        out.bytes = std::string_view(reinterpret_cast<const char*>(input_.data() + pos_),
                                     static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return true;
    };
    std::uint64_t v = 0;
    switch (Marker{m}.family()) {
        case Marker::Family::pos_fixint:
            out.kind = Item::Kind::uint;
            out.u = m;
            return true;
        case Marker::Family::neg_fixint:
            out.kind = Item::Kind::sint;
            out.i = static_cast<std::int8_t>(m);
            return true;
        case Marker::Family::fixmap:
            out.kind = Item::Kind::map;
            out.count = m & 0x0f;
            return true;
        case Marker::Family::fixarray:
            out.kind = Item::Kind::array;
            out.count = m & 0x0f;
            return true;
        case Marker::Family::fixstr:
            out.kind = Item::Kind::str;
            return bytes(m & 0x1f);
        case Marker::Family::nil:
            out.kind = Item::Kind::nil;
            return true;
        case Marker::Family::reserved:
            out.kind = Item::Kind::reserved;
            return true;
        case Marker::Family::boolean:
            out.kind = Item::Kind::boolean;
            out.b = m == 0xc3;
            return true;
        case Marker::Family::bin:
            out.kind = Item::Kind::bin;
            return number(1 << (m - 0xc4), v) && bytes(v);
        case Marker::Family::ext:
            out.kind = Item::Kind::ext;
            if (!number(1 << (m - 0xc7), v)) return false;
            out.count = v;
            return true;
        case Marker::Family::fixext:
            out.kind = Item::Kind::ext;
            out.count = std::uint64_t{1} << (m - 0xd4);
            return true;
        case Marker::Family::float32:
            out.kind = Item::Kind::floating;
            if (!number(4, v)) return false;
            out.f = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(v)));
            return true;
        case Marker::Family::float64:
            out.kind = Item::Kind::floating;
            if (!number(8, v)) return false;
            out.f = std::bit_cast<double>(v);
            return true;
        case Marker::Family::uint:
            out.kind = Item::Kind::uint;
            return number(1 << (m - 0xcc), out.u);
        case Marker::Family::sint: {
            out.kind = Item::Kind::sint;
            const int n = 1 << (m - 0xd0);
            if (!number(n, v)) return false;
            // Sign-extend from the stored width.
            const int shift = 64 - 8 * n;
            out.i = static_cast<std::int64_t>(v << shift) >> shift;
            return true;
        }
        case Marker::Family::str:
            out.kind = Item::Kind::str;
            return number(1 << (m - 0xd9), v) && bytes(v);
        case Marker::Family::array:
            out.kind = Item::Kind::array;
            return number(m == 0xdc ? 2 : 4, out.count);
        case Marker::Family::map:
            out.kind = Item::Kind::map;
            return number(m == 0xde ? 2 : 4, out.count);
    }
    return false;
}

bool Reader::item(Item& out) {
    // The headers of small records and lists, the most common items by far.
    if (!slot_ && pos_ < input_.size() && (input_[pos_] & 0xe0) == 0x80) {
        const std::uint8_t m = input_[pos_++];
        out = Item{};
        out.marker = m;
        out.kind = m <= 0x8f ? Item::Kind::map : Item::Kind::array;
        out.count = m & 0x0f;
        return true;
    }
    std::uint8_t m = 0;
    return marker(m) && item_body(m, out);
}

bool Reader::enter() {
    if (depth_left_ <= 1) return fail({Error::Kind::depth_limit, "depth limit exceeded", {}});
    --depth_left_;
    return true;
}

bool Reader::mismatch(std::uint8_t m) {
    return fail({Error::Kind::wrong_marker, "wrong msgpack marker " + marker_name(m), {}});
}

bool Reader::utf8_failure(std::string_view bytes) {
    std::string why = utf8_error(bytes);
    return fail({Error::Kind::invalid_utf8, "string found to be invalid utf8: " + why, why});
}

bool Reader::length_mismatch(std::uint64_t n) {
    return fail({Error::Kind::array_length, fmt::format("array had incorrect length, expected {}", n), {}});
}

bool Reader::refuse(const Item& it, std::string_view expected) {
    auto type_error = [&](const Unexpected& u) { return fail_message(invalid_type(u, expected)); };
    switch (it.kind) {
        case Item::Kind::nil:
            return type_error(Unexpected::of(Unexpected::Kind::unit_value));
        case Item::Kind::boolean:
            return type_error(Unexpected::boolean(it.b));
        case Item::Kind::uint:
            return type_error(Unexpected::unsigned_integer(it.u));
        case Item::Kind::sint:
            return type_error(Unexpected::signed_integer(it.i));
        case Item::Kind::floating:
            return type_error(Unexpected::floating_point(it.f));
        case Item::Kind::str:
            if (!utf8_valid(it.bytes)) return utf8_failure(it.bytes);
            return type_error(Unexpected::string(it.bytes));
        case Item::Kind::bin:
            return type_error(Unexpected::of(Unexpected::Kind::byte_array));
        case Item::Kind::array:
            if (!enter()) return false;
            return type_error(Unexpected::of(Unexpected::Kind::sequence));
        case Item::Kind::map:
            if (!enter()) return false;
            return type_error(Unexpected::of(Unexpected::Kind::map));
        case Item::Kind::ext:
            if (!enter()) return false;
            return type_error(Unexpected::of(Unexpected::Kind::newtype_struct));
        case Item::Kind::reserved:
            break;
    }
    return mismatch(it.marker);
}

namespace {
// Scalar readers look at the numbers, nil and booleans only; every other family is a marker mismatch.
bool is_scalar(std::uint8_t m) {
    switch (Marker{m}.family()) {
        case Marker::Family::pos_fixint:
        case Marker::Family::neg_fixint:
        case Marker::Family::nil:
        case Marker::Family::boolean:
        case Marker::Family::float32:
        case Marker::Family::float64:
        case Marker::Family::uint:
        case Marker::Family::sint:
            return true;
        default:
            return false;
    }
}
}  // namespace

// The forms of an unsigned number that fit `max`, straight from the input; false leaves everything else
// (other forms, a value above `max`, a short input, a held marker) to the general reader.
bool Reader::quick_unsigned(std::uint64_t max, std::uint64_t& out) {
    if (slot_) return false;
    const std::size_t left = input_.size() - pos_;
    if (left == 0) return false;
    const std::uint8_t* p = input_.data() + pos_;
    std::uint64_t v = 0;
    std::size_t n = 1;
    if (p[0] <= 0x7f) {
        v = p[0];
    } else if (p[0] == 0xcc && left >= 2) {
        v = p[1];
        n = 2;
    } else if (p[0] == 0xcd && left >= 3) {
        v = be(p + 1, 2);
        n = 3;
    } else if (p[0] == 0xce && left >= 5) {
        v = be(p + 1, 4);
        n = 5;
    } else {
        return false;
    }
    if (v > max) return false;
    out = v;
    pos_ += n;
    return true;
}

bool Reader::read_unsigned(std::uint64_t max, std::string_view name, std::uint64_t& out) {
    if (quick_unsigned(max, out)) return true;
    std::uint8_t m = 0;
    if (!marker(m)) return false;
    if (!is_scalar(m)) return mismatch(m);
    Item it;
    if (!item_body(m, it)) return false;
    if (it.kind == Item::Kind::uint) {
        if (it.u > max) return fail_message(invalid_value(Unexpected::unsigned_integer(it.u), name));
        out = it.u;
        return true;
    }
    if (it.kind == Item::Kind::sint) {
        if (it.i < 0 || static_cast<std::uint64_t>(it.i) > max) {
            return fail_message(invalid_value(Unexpected::signed_integer(it.i), name));
        }
        out = static_cast<std::uint64_t>(it.i);
        return true;
    }
    return refuse(it, name);
}

bool Reader::read_signed(std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out) {
    if (!slot_ && pos_ < input_.size()) {
        // The one-byte forms, the most common by far.
        const auto v = static_cast<std::int64_t>(static_cast<std::int8_t>(input_[pos_]));
        if (v >= -32 && v >= min && v <= max) {
            out = v;
            ++pos_;
            return true;
        }
    }
    std::uint8_t m = 0;
    if (!marker(m)) return false;
    if (!is_scalar(m)) return mismatch(m);
    Item it;
    if (!item_body(m, it)) return false;
    if (it.kind == Item::Kind::uint) {
        if (it.u > static_cast<std::uint64_t>(max)) {
            return fail_message(invalid_value(Unexpected::unsigned_integer(it.u), name));
        }
        out = static_cast<std::int64_t>(it.u);
        return true;
    }
    if (it.kind == Item::Kind::sint) {
        if (it.i < min || it.i > max)
            return fail_message(invalid_value(Unexpected::signed_integer(it.i), name));
        out = it.i;
        return true;
    }
    return refuse(it, name);
}

bool Reader::read_bool(bool& out) {
    if (!slot_ && pos_ < input_.size() && (input_[pos_] & 0xfe) == 0xc2) {
        out = input_[pos_++] == 0xc3;
        return true;
    }
    std::uint8_t m = 0;
    if (!marker(m)) return false;
    if (!is_scalar(m)) return mismatch(m);
    Item it;
    if (!item_body(m, it)) return false;
    if (it.kind == Item::Kind::boolean) {
        out = it.b;
        return true;
    }
    return refuse(it, "a boolean");
}

bool Reader::read_double(double& out) {
    std::uint8_t m = 0;
    if (!marker(m)) return false;
    if (!is_scalar(m)) return mismatch(m);
    Item it;
    if (!item_body(m, it)) return false;
    switch (it.kind) {
        case Item::Kind::floating:
            out = it.f;
            return true;
        case Item::Kind::uint:
            out = static_cast<double>(it.u);
            return true;
        case Item::Kind::sint:
            out = static_cast<double>(it.i);
            return true;
        default:
            return refuse(it, "f64");
    }
}

bool Reader::read_string(std::string& out) {
    Item it;
    if (!item(it)) return false;
    if (it.kind == Item::Kind::str) {
        if (!utf8_valid(it.bytes)) return utf8_failure(it.bytes);
        if (!hold_string(it.bytes.size())) return false;
        out.assign(it.bytes);
        return true;
    }
    if (it.kind == Item::Kind::bin) {
        if (!utf8_valid(it.bytes)) {
            return fail_message(invalid_value(Unexpected::of(Unexpected::Kind::byte_array), "a string"));
        }
        if (!hold_string(it.bytes.size())) return false;
        out.assign(it.bytes);
        return true;
    }
    return refuse(it, "a string");
}

namespace {
// The bytes of a positive fixint (1) and a uint 8 (2) by marker; 0 for every other marker.
constexpr auto BYTE_FORM_WIDTH = [] {
    std::array<std::uint8_t, 256> width{};
    for (int m = 0; m <= 0x7f; ++m)
        width[static_cast<std::size_t>(m)] = 1;
    width[0xcc] = 2;
    return width;
}();
// Bit i set where byte i of the 64 at `in` is `value` (cc) or has its top bit set (high).
void block_masks(const std::uint8_t* in, std::uint64_t& cc, std::uint64_t& high) {
#if defined(__SSE2__)
    cc = 0;
    high = 0;
    const __m128i marker = _mm_set1_epi8(static_cast<char>(0xcc));
    for (unsigned q = 0; q < 4; ++q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * q));
        cc |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, marker)))}
              << (16 * q);
        high |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << (16 * q);
    }
#else
    cc = 0;
    high = 0;
    for (unsigned i = 0; i < 64; ++i) {
        cc |= std::uint64_t{in[i] == 0xcc} << i;
        high |= std::uint64_t{static_cast<std::uint8_t>(in[i] >> 7)} << i;
    }
#endif
}

// The elements of a byte list in the 64 bytes at `in` (and the 65th, the value of a uint 8 whose marker is
// the 64th), when all of them are positive fixints and uint 8s: the elements written to `out` (at most 64),
// with `used` set to the bytes they took; 0 when another form is among them. Without a step from one element
// to the next, whose every byte's meaning depends on the one before: which 0xcc bytes are markers is found
// from bit masks, and the values are copied out past them.
std::size_t byte_block(const std::uint8_t* in, std::uint8_t* out, std::size_t& used) {
    std::uint64_t cc = 0;
    std::uint64_t high = 0;
    block_masks(in, cc, high);
    if (high == 0) {
        // Small values only, as a map's layers mostly hold.
        std::memcpy(out, in, 64);
        used = 64;
        return 64;
    }
    // A 0xcc is a marker unless it follows one (then it is that marker's value).
    std::uint64_t markers = 0;
    for (std::uint64_t rest = cc; rest != 0; rest &= rest - 1) {
        const std::uint64_t bit = rest & (0 - rest);
        if (((markers << 1) & bit) == 0) markers |= bit;
    }
    const std::uint64_t values = markers << 1;
    // Every byte that starts an element is a positive fixint or a uint 8's marker.
    if ((~values & high & ~markers) != 0) return 0;
    std::size_t j = 0;
    for (unsigned i = 0; i < 64; ++i) {
        out[j] = in[i];
        j += static_cast<std::size_t>(((markers >> i) & 1) ^ 1);
    }
    const bool last = (markers >> 63) != 0;
    if (last) out[j++] = in[64];
    used = 64 + static_cast<std::size_t>(last);
    return j;
}

}  // namespace

// The `count` elements of an array of unsigned numbers: the forms that fit T are decoded in place, every
// other form and every error goes through the general reader, so errors and their order stay its own.
template <class T>
bool Reader::unsigned_elements(std::uint64_t count, std::vector<T>& out) {
    constexpr std::uint64_t max = std::numeric_limits<T>::max();
    const auto general = [&](T& e) {
        std::uint64_t x = 0;
        if (!read_unsigned(max, integer_name<T>(), x)) return false;
        e = static_cast<T>(x);
        return true;
    };
    if (count > 0 && slot_) {
        T e{};
        if (!general(e)) return false;
        out.push_back(e);
        --count;
    }
    // Every element takes a byte of input at least: a count beyond the input ends there.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, remaining()));
    const std::uint8_t* const data = input_.data();
    const std::size_t size = input_.size();
    std::size_t p = pos_;
    // In runs: first the room the list reserved ahead, then doubling as appending one by one would, so that
    // a forged count holds no more memory than the elements really read.
    for (std::size_t done = 0; done < n;) {
        const std::size_t at = out.size();
        const std::size_t spare = out.capacity() - at;
        const std::size_t run = std::min(n - done, spare > 0 ? spare : std::max<std::size_t>(at, 64));
        out.resize(at + run);
        T* o = out.data() + at;
        std::size_t next_block = 0;
        for (std::size_t k = 0; k < run; ++k) {
            if constexpr (sizeof(T) == 1) {
                if (k >= next_block && run - k >= 64 && size - p > 64) {
                    std::size_t used = 0;
                    const std::size_t made = byte_block(data + p, o + k, used);
                    if (made > 0) {
                        p += used;
                        k += made - 1;
                        continue;
                    }
                    // Another form among them: one by one for a block's length before trying again.
                    next_block = k + 64;
                }
            }
            const std::size_t left = size - p;
            if (left > 0) {
                const std::uint8_t b = data[p];
                // A positive fixint or a uint 8 without a branch on which (packed bytes are both at random):
                // the value is the byte at the form's end.
                const std::size_t width = BYTE_FORM_WIDTH[b];
                if (width != 0 && width <= left) {
                    o[k] = data[p + width - 1];
                    p += width;
                    continue;
                }
                if constexpr (sizeof(T) >= 2) {
                    if (b == 0xcd && left >= 3) {
                        o[k] = static_cast<T>(be(data + p + 1, 2));
                        p += 3;
                        continue;
                    }
                }
                if constexpr (sizeof(T) >= 4) {
                    if (b == 0xce && left >= 5) {
                        o[k] = static_cast<T>(be(data + p + 1, 4));
                        p += 5;
                        continue;
                    }
                }
                if constexpr (sizeof(T) >= 8) {
                    if (b == 0xcf && left >= 9) {
                        o[k] = static_cast<T>(be(data + p + 1, 8));
                        p += 9;
                        continue;
                    }
                }
            }
            pos_ = p;
            if (!general(o[k])) {
                out.resize(at + k);
                return false;
            }
            p = pos_;
        }
        done += run;
    }
    pos_ = p;
    // A count beyond the input: the next read runs out of it and fails as the general reader does.
    for (std::uint64_t k = n; k < count; ++k) {
        T e{};
        if (!general(e)) return false;
        out.push_back(e);
    }
    return true;
}

bool Reader::read_byte_elements(std::uint64_t count, std::vector<std::uint8_t>& out) {
    return unsigned_elements(count, out);
}

bool Reader::read_unsigned_elements(std::uint64_t count, std::vector<std::uint16_t>& out) {
    return unsigned_elements(count, out);
}

bool Reader::read_unsigned_elements(std::uint64_t count, std::vector<std::uint32_t>& out) {
    return unsigned_elements(count, out);
}

bool Reader::read_unsigned_elements(std::uint64_t count, std::vector<std::uint64_t>& out) {
    return unsigned_elements(count, out);
}

bool Reader::read_bool_elements(std::uint64_t count, std::vector<bool>& out) {
    // The plain forms in runs written through an iterator (appending bit by bit costs a size check and an
    // update each); anything else, and the end of the input, through the general reader.
    for (std::uint64_t k = 0; k < count;) {
        std::size_t run = 0;
        if (!slot_) {
            const std::size_t limit =
                static_cast<std::size_t>(std::min<std::uint64_t>(count - k, remaining()));
            while (run < limit && (input_[pos_ + run] & 0xfe) == 0xc2)
                ++run;
        }
        if (run > 0) {
            const std::size_t at = out.size();
            out.resize(at + run);
            auto it = out.begin() + static_cast<std::ptrdiff_t>(at);
            for (std::size_t j = 0; j < run; ++j, ++it)
                *it = input_[pos_ + j] == 0xc3;
            pos_ += run;
            k += run;
            continue;
        }
        bool b = false;
        if (!read_bool(b)) return false;
        out.push_back(b);
        ++k;
    }
    return true;
}

bool Reader::identifier(std::string_view expected, std::string_view& name, std::uint64_t& index,
                        bool& is_index, bool* from_str) {
    // A short name, as every field key and variant name is written; an enumeration's reader may hold its
    // marker already.
    const bool held = slot_.has_value();
    if (held || pos_ < input_.size()) {
        const std::uint8_t m = held ? *slot_ : input_[pos_];
        const std::size_t start = held ? pos_ : pos_ + 1;
        const std::size_t n = m & 0x1f;
        if ((m & 0xe0) == 0xa0 && input_.size() - start >= n) {
            name = std::string_view(reinterpret_cast<const char*>(input_.data() + start), n);
            slot_.reset();
            pos_ = start + n;
            is_index = false;
            if (from_str) *from_str = true;
            return true;
        }
    }
    Item it;
    if (!item(it)) return false;
    if (from_str) *from_str = it.kind == Item::Kind::str;
    switch (it.kind) {
        case Item::Kind::str:
        case Item::Kind::bin:
            // Compared as bytes, whether or not they are UTF-8.
            name = it.bytes;
            is_index = false;
            return true;
        case Item::Kind::uint:
            index = it.u;
            is_index = true;
            return true;
        case Item::Kind::sint:
            // A signed form is refused whatever its value.
            return fail_message(invalid_type(Unexpected::signed_integer(it.i), expected));
        default:
            return refuse(it, expected);
    }
}

// Iterative: the containers still open are a stack of remaining counts, bounded by the nesting budget. The
// stack is the reader's, so that skipping many small values allocates nothing each.
bool Reader::skip_value() {
    std::vector<std::uint64_t>& open = open_;
    const std::size_t base = open.size();
    std::uint64_t todo = 1;
    for (;;) {
        while (todo == 0) {
            if (open.size() == base) return true;
            todo = open.back();
            open.pop_back();
            leave();
        }
        --todo;
        Item it;
        if (!item(it)) return false;
        switch (it.kind) {
            case Item::Kind::reserved:
                return mismatch(it.marker);
            case Item::Kind::array:
            case Item::Kind::map: {
                if (!enter()) return false;
                open.push_back(todo);
                todo = it.kind == Item::Kind::map ? it.count * 2 : it.count;
                break;
            }
            case Item::Kind::ext:
                if (!enter()) return false;
                // The type byte, then the data.
                if (!need(1, false)) return false;
                ++pos_;
                if (!need(static_cast<std::size_t>(std::min<std::uint64_t>(it.count, SIZE_MAX)), true))
                    return false;
                pos_ += static_cast<std::size_t>(it.count);
                leave();
                break;
            default:
                break;
        }
    }
}

bool Reader::skip_values(std::uint64_t n) {
    for (std::uint64_t k = 0; k < n; ++k) {
        if (!skip_value()) return false;
    }
    return true;
}

std::size_t Reader::reserve(std::uint64_t count, std::size_t size) {
    if (size == 0) size = 1;
    // Every element takes at least one byte of input. A budget of list bytes has counted the whole length
    // already; without one, all lists being read share one allowance.
    std::uint64_t n = std::min<std::uint64_t>(count, remaining());
    if (budget_->limited()) return static_cast<std::size_t>(n);
    n = std::min<std::uint64_t>(n, reserve_left_ / size);
    reserve_left_ -= static_cast<std::size_t>(n) * size;
    return static_cast<std::size_t>(n);
}

bool Reader::hold_list(std::uint64_t count, std::size_t size) {
    if (budget_->take(count, size)) return true;
    return fail_message(
        fmt::format("too large: a list of {} elements of {} bytes passes the {} bytes left "
                    "for lists",
                    count, size, budget_->left()));
}

bool Reader::hold_string(std::size_t length) {
    if (budget_->take(Budget::string_bytes(length))) return true;
    return fail_message(
        fmt::format("too large: a string of {} bytes passes the {} bytes left", length, budget_->left()));
}

bool Reader::hold_box(std::size_t size) {
    if (budget_->take(size)) return true;
    return fail_message(
        fmt::format("too large: a value of {} bytes passes the {} bytes left", size, budget_->left()));
}

bool Reader::bounded_length(std::uint64_t count, Bound b, std::uint64_t& keep) {
    keep = count;
    if (b.kind == Bound::Kind::keeps_first) keep = std::min(count, b.most);
    if (b.kind != Bound::Kind::at_most && b.kind != Bound::Kind::cells) return true;
    const std::uint64_t most = b.kind == Bound::Kind::cells ? options_.cells : b.most;
    if (!bound_passed(count, most)) return true;
    return fail_message(bound_error(count, b.kind == Bound::Kind::cells, most));
}
namespace detail {

namespace {

// Field and variant names are a few bytes long and compared millions of times in a large load: compared
// inline, eight bytes at a time, rather than through a library call each.
bool same_name(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return false;
    }
    for (; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Fields in order from an array of `count` values or from the bytes of a bin. When the values run out
// before a field without a default, the invalid-length error carries that field's index: the count of
// values present, unless a defaulted field was passed over first.
bool read_positional(Reader& r, void* record, const RecordRead& what, const Item& it) {
    const std::size_t size = what.fields.size();
    const bool from_bin = it.kind == Item::Kind::bin;
    const std::uint64_t count = from_bin ? it.bytes.size() : it.count;
    if (!from_bin && !r.enter()) return false;
    for (std::size_t i = 0; i < size; ++i) {
        if (i >= count) {
            for (std::size_t k = i; k < size; ++k) {
                if (!what.fields[k].defaulted) {
                    return r.fail_message(invalid_length(
                        k, with_elements(expected_text(what.kind, what.owner, what.name), size)));
                }
            }
            break;
        }
        const FieldReader& f = what.fields[i];
        const bool ok =
            from_bin ? f.read_byte(r, static_cast<std::uint8_t>(it.bytes[i]), record) : f.read(r, record);
        if (!ok) return false;
    }
    if (from_bin) return true;
    if (count > size) return r.length_mismatch(size);
    r.leave();
    return true;
}

bool read_map_fields(Reader& r, void* record, std::span<const FieldReader> fields, std::uint64_t entries,
                     bool* seen) {
    const std::size_t size = fields.size();
    if (!r.enter()) return false;
    std::fill(seen, seen + size, false);
    for (std::uint64_t e = 0; e < entries; ++e) {
        std::string_view name;
        std::uint64_t index = 0;
        bool is_index = false;
        if (!r.identifier("field identifier", name, index, is_index)) return false;
        std::size_t i = size;
        if (is_index) {
            if (index < size) i = static_cast<std::size_t>(index);
        } else if (e < size && same_name(fields[e].name, name)) {
            // Written in field order: the key is nearly always the field at its own place.
            i = static_cast<std::size_t>(e);
        } else {
            for (std::size_t k = 0; k < size; ++k) {
                if (same_name(fields[k].name, name)) {
                    i = k;
                    break;
                }
            }
        }
        if (i == size) {
            if (!r.skip_value()) return false;
            continue;
        }
        if (seen[i]) return r.fail_message(duplicate_field(fields[i].name));
        seen[i] = true;
        if (!fields[i].read(r, record)) return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (!seen[i] && !fields[i].may_be_absent) return r.fail_message(missing_field(fields[i].name));
    }
    r.leave();
    return true;
}

// The variant named by the next value (a name or an index).
bool read_variant_index(Reader& r, const EnumRead& what, std::size_t& index) {
    std::string_view name;
    std::uint64_t number = 0;
    bool is_index = false;
    bool from_str = false;
    if (!r.identifier(what.identifier, name, number, is_index, &from_str)) return false;
    const std::size_t n = what.variants.size();
    const bool names_expected = what.rules.identifier_expects_names;
    if (is_index) {
        if (number >= n) {
            return r.fail_message(invalid_value(
                Unexpected::unsigned_integer(number),
                names_expected ? std::string(what.identifier) : fmt::format("variant index 0 <= i < {}", n)));
        }
        index = static_cast<std::size_t>(number);
        return true;
    }
    for (index = 0; index < n; ++index) {
        if (same_name(what.variants[index].name, name)) return true;
    }
    if (what.rules.bad_utf8_name_is_utf8_error && from_str && !utf8_valid(name)) return r.utf8_failure(name);
    if (names_expected && !from_str && !utf8_valid(name)) {
        return r.fail_message(invalid_value(Unexpected::of(Unexpected::Kind::byte_array), what.identifier));
    }
    std::vector<std::string_view> names;
    names.reserve(n);
    for (const VariantReader& v : what.variants)
        names.push_back(v.name);
    return r.fail_message(unknown_variant(utf8_lossy(name), names));
}

}  // namespace

bool read_record_body(Reader& r, void* record, const RecordRead& what, bool* seen) {
    Item it;
    if (!r.item(it)) return false;
    switch (it.kind) {
        case Item::Kind::map:
            return read_map_fields(r, record, what.fields, it.count, seen);
        case Item::Kind::array:
        case Item::Kind::bin:
            return read_positional(r, record, what, it);
        default:
            return r.refuse(it, expected_text(what.kind, what.owner, what.name));
    }
}

bool read_tuple_body(Reader& r, void* record, const RecordRead& what) {
    Item it;
    if (!r.item(it)) return false;
    if (it.kind != Item::Kind::array && it.kind != Item::Kind::bin) {
        return r.refuse(it, expected_text(what.kind, what.owner, what.name));
    }
    return read_positional(r, record, what, it);
}

bool read_enum_body(Reader& r, void* value, const EnumRead& what) {
    std::uint8_t m = 0;
    if (!r.marker(m)) return false;
    const auto family = Marker{m}.family();
    if (family == Marker::Family::fixmap || family == Marker::Family::map) {
        Item it;
        if (!r.item_body(m, it)) return false;
        if (it.count != 1) return r.length_mismatch(what.rules.count_error_expects_one ? 1 : it.count);
        const bool counted = what.rules.map_takes_depth;
        if (counted && !r.enter()) return false;
        std::size_t i = 0;
        if (!read_variant_index(r, what, i)) return false;
        const VariantReader& v = what.variants[i];
        if (v.read) {
            if (!v.read(r, value)) return false;
        } else {
            // A plain enumeration's variant carries nil.
            v.emplace(value);
            std::uint8_t p = 0;
            if (!r.marker(p)) return false;
            if (p != 0xc0) return r.mismatch(p);
        }
        if (counted) r.leave();
        return true;
    }
    r.put_back(m);
    std::size_t i = 0;
    if (!read_variant_index(r, what, i)) return false;
    const auto unit_for = [&](std::string_view expected) {
        return r.fail_message(invalid_type(Unexpected::of(Unexpected::Kind::unit_variant), expected));
    };
    switch (what.variants[i].shape) {
        case Shape::unit:
            what.variants[i].emplace(value);
            return true;
        case Shape::newtype:
            return unit_for("newtype variant");
        case Shape::tuple:
            return unit_for("tuple variant");
        default:
            return unit_for("struct variant");
    }
}

}  // namespace detail

}  // namespace qx::codec::msgpack
