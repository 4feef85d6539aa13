#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "qx/formats/error.hpp"

namespace qx::formats {

using Bytes = std::span<const std::uint8_t>;

// Appends the character whose code point equals each byte (ISO 8859-1) to `out`, UTF-8 encoded.
void append_latin1(std::string& out, Bytes bytes);
std::string latin1_to_utf8(Bytes bytes);
// Decodes UTF-8, replacing each maximal invalid subpart by U+FFFD.
std::string utf8_lossy(Bytes bytes);

// Little-endian, bounds-checked cursor over a borrowed buffer. A failed read leaves the position as it was.
class Reader {
  public:
    explicit Reader(Bytes data) : data_(data) {}
    static Reader new_at(Bytes data, std::size_t offset) {
        Reader r(data);
        r.pos_ = offset;
        return r;
    }

    std::size_t pos() const { return pos_; }
    std::size_t len() const { return data_.size(); }
    std::size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
    Bytes data() const { return data_; }

    Result<std::uint8_t> u8() { return read_le<std::uint8_t>(); }
    Result<std::uint16_t> u16() { return read_le<std::uint16_t>(); }
    Result<std::uint32_t> u32() { return read_le<std::uint32_t>(); }
    Result<std::uint64_t> u64() { return read_le<std::uint64_t>(); }
    Result<std::int8_t> i8() { return as_signed<std::int8_t>(u8()); }
    Result<std::int16_t> i16() { return as_signed<std::int16_t>(u16()); }
    Result<std::int32_t> i32() { return as_signed<std::int32_t>(u32()); }

    // A view of the next n bytes of the caller's buffer.
    Result<Bytes> bytes(std::size_t n) {
        if (auto e = check(n)) return fail(std::move(*e));
        Bytes out = data_.subspan(pos_, n);
        pos_ += n;
        return out;
    }
    Result<void> skip(std::size_t n) {
        if (auto e = check(n)) return fail(std::move(*e));
        pos_ += n;
        return {};
    }
    // A zero-terminated text, each byte read as the code point of its value.
    Result<std::string> cstr();

    // The bounds rule: a read of n bytes at p fits when p + n does not overflow and p + n <= len.
    static bool fits(std::size_t p, std::size_t n, std::size_t len) { return n <= len && p <= len - n; }

  private:
    std::optional<Error> check(std::size_t n) const {
        if (fits(pos_, n, data_.size())) return std::nullopt;
        return Error::eof(pos_, n, data_.size());
    }

    template <class T>
    Result<T> read_le() {
        if (auto e = check(sizeof(T))) return fail(std::move(*e));
        T v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v = static_cast<T>(v | static_cast<T>(T(data_[pos_ + i]) << (8 * i)));
        pos_ += sizeof(T);
        return v;
    }
    template <class S, class U>
    static Result<S> as_signed(Result<U> r) {
        if (!r) return fail(std::move(r.error()));
        return static_cast<S>(*r);
    }

    Bytes data_;
    std::size_t pos_ = 0;
};

// Absolute-offset reads with the same bounds rule and the same error triple.
Result<std::uint8_t> u8_at(Bytes data, std::size_t offset);
Result<std::uint16_t> u16_at(Bytes data, std::size_t offset);
Result<std::uint32_t> u32_at(Bytes data, std::size_t offset);
Result<Bytes> bytes_at(Bytes data, std::size_t offset, std::size_t n);

}  // namespace qx::formats
