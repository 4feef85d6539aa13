#pragma once

// Shared checks of the save-state forms: hex with short names, golden rows in the MessagePack writer's two
// modes and the compact form, tables of error texts, random round trips and damaged-input sweeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qx/codec/compact.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/testkit/compact_writer.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"

namespace save_forms {

namespace mp = qx::codec::msgpack;
namespace compact = qx::codec::compact;
using Bytes = std::vector<std::uint8_t>;

// Hex bytes; a token 'name stands for the name as a short string (its header byte and its bytes).
inline Bytes hex(std::string_view text) {
    Bytes out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t end = std::min(text.find(' ', i), text.size());
        const std::string_view token = text.substr(i, end - i);
        i = end;
        if (token[0] == '\'') {
            out.push_back(static_cast<std::uint8_t>(0xa0 + token.size() - 1));
            out.insert(out.end(), token.begin() + 1, token.end());
            continue;
        }
        for (std::size_t k = 0; k + 1 < token.size(); k += 2)
            out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(token.substr(k, 2)), nullptr, 16)));
    }
    return out;
}

inline std::string to_hex(std::span<const std::uint8_t> b) {
    std::string out;
    for (const std::uint8_t x : b) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{:02x}", x);
    }
    return out;
}

// " 00" n times.
inline std::string zeros(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += " 00";
    return out;
}

template <class T>
Bytes bytes_of(const T& v, bool map) {
    auto r = mp::to_bytes(v, {.struct_map = map});
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? *r : Bytes{};
}

template <class T>
std::string error_of(const Bytes& in) {
    auto r = mp::from_bytes<T>(in);
    return r ? std::string("(no error)") : r.error().to_string();
}

// The MessagePack writer's map or array mode, both alike, or the compact form of older saves.
enum class Mode { map, array, both, compact };

// One golden row: the value's bytes in a form, and the value read back from them.
struct Golden {
    std::string what;
    std::function<std::string(Mode)> written;
    std::function<bool(const Bytes&, Mode)> reads_back;
    Mode mode;
    std::string hex;
};

template <class T>
Golden golden(std::string what, T value, Mode mode, std::string hex_text) {
    return {std::move(what),
            [value](Mode m) {
                return to_hex(m == Mode::compact ? qx::testkit::to_compact(value)
                                                 : bytes_of(value, m == Mode::map));
            },
            [value](const Bytes& in, Mode m) {
                if (m == Mode::compact) {
                    auto r = compact::from_bytes<T>(in);
                    return r && *r == value;
                }
                auto r = mp::from_bytes<T>(in);
                return r && *r == value;
            },
            mode, std::move(hex_text)};
}

inline void check_goldens(const std::vector<Golden>& rows) {
    for (const Golden& g : rows) {
        const std::vector<Mode> modes =
            g.mode == Mode::both ? std::vector{Mode::map, Mode::array} : std::vector{g.mode};
        for (const Mode m : modes) {
            const Bytes want = hex(g.hex);
            EXPECT_EQ(g.written(m), to_hex(want)) << g.what
                                                  << (m == Mode::map     ? " (map)"
                                                      : m == Mode::array ? " (array)"
                                                                         : " (compact)");
            EXPECT_TRUE(g.reads_back(want, m)) << g.what << ": " << to_hex(want);
        }
    }
}

// One row of an error table: input hex → the reader's exact text.
struct ErrorCase {
    std::string what;
    std::function<std::string(const Bytes&)> read;
    std::string in;
    std::string text;
};

// Read as MessagePack.
template <class T>
ErrorCase err(std::string what, std::string in, std::string text) {
    return {std::move(what), [](const Bytes& b) { return error_of<T>(b); }, std::move(in), std::move(text)};
}

// Read in the compact form.
template <class T>
ErrorCase compact_err(std::string what, std::string in, std::string text) {
    return {std::move(what),
            [](const Bytes& b) {
                auto r = compact::from_bytes<T>(b);
                return r ? std::string("(no error)") : r.error().to_string();
            },
            std::move(in), std::move(text)};
}

inline void check_errors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases)
        EXPECT_EQ(c.read(hex(c.in)), c.text) << c.what << ": " << c.in;
}

// Random values: write → read → equal → write again, byte for byte, in both writer modes; with
// `compact_too`, also the test kit's compact bytes → read → equal.
template <class T>
void round_trips(std::uint64_t seed, int count = 40, bool compact_too = false) {
    qx::testkit::TestRng rng(seed);
    for (int i = 0; i < count; ++i) {
        const T value = qx::testkit::random_value<T>(rng);
        for (const bool map : {true, false}) {
            const Bytes once = bytes_of(value, map);
            auto back = mp::from_bytes<T>(once);
            ASSERT_TRUE(back) << back.error().to_string() << " in " << to_hex(once);
            EXPECT_TRUE(*back == value) << to_hex(once);
            EXPECT_EQ(bytes_of(*back, map), once);
        }
        if (!compact_too) continue;
        const Bytes packed = qx::testkit::to_compact(value);
        auto back = compact::from_bytes<T>(packed);
        ASSERT_TRUE(back) << back.error().to_string() << " in " << to_hex(packed);
        EXPECT_TRUE(*back == value) << to_hex(packed);
    }
}

// Every prefix of an encoded value fails with an end-of-input error; every single changed byte gives a
// value or one of the reader's errors, never a crash. Both writer modes; with `compact_too`, the compact
// form as well.
template <class T>
void damaged_inputs(std::uint64_t seed, bool compact_too = false) {
    qx::testkit::TestRng rng(seed);
    qx::testkit::RandomLimits limits;
    limits.max_list = 3;
    const T value = qx::testkit::random_value<T>(rng, limits);
    for (const bool map : {true, false}) {
        const Bytes whole = bytes_of(value, map);
        qx::testkit::for_each_truncation(whole, [&](std::span<const std::uint8_t> cut) {
            auto r = mp::from_bytes<T>(cut);
            ASSERT_FALSE(r) << to_hex(cut);
            EXPECT_TRUE(r.error().kind == mp::Error::Kind::marker_read ||
                        r.error().kind == mp::Error::Kind::data_read)
                << r.error().to_string();
        });
        qx::testkit::for_each_byte_flip(whole, [&](std::span<const std::uint8_t> flipped) {
            auto r = mp::from_bytes<T>(flipped);
            if (r) {
                EXPECT_TRUE(mp::to_bytes(*r));
            } else {
                EXPECT_FALSE(r.error().text.empty());
                EXPECT_NE(r.error().kind, mp::Error::Kind::write);
            }
        });
    }
    if (!compact_too) return;
    const Bytes packed = qx::testkit::to_compact(value);
    qx::testkit::for_each_truncation(packed, [&](std::span<const std::uint8_t> cut) {
        auto r = compact::from_bytes<T>(cut);
        ASSERT_FALSE(r) << to_hex(cut);
        EXPECT_EQ(r.error().kind, compact::Error::Kind::end_of_input) << r.error().to_string();
    });
    qx::testkit::for_each_byte_flip(packed, [&](std::span<const std::uint8_t> flipped) {
        auto r = compact::from_bytes<T>(flipped);
        if (!r) {
            EXPECT_FALSE(r.error().text.empty());
        }
    });
}

}  // namespace save_forms
