/*
 * Turns hex text into bytes and back, and runs the golden, error, round-trip and damage checks on
 * saved values. The checks reach a value through FormSample's virtual write and read, so they need
 * no knowledge of its type. A read compares the result with the sample's own value and reports
 * through ReadBack, whose flags the checks then test. Bytes are mostly compared or printed as hex,
 * so that a mismatch shows in readable form.
 */
#include "save/save_forms_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qx/testkit/fixtures.hpp"

namespace save_forms {

// Example: "'x 03" gives a1 78 03. A name ends at the next space and must stay within 31 bytes,
// the most that the one-byte header a0 to bf can hold.
Bytes hex(std::string_view text) {
    Bytes out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // For the last token find gives npos, which min turns into the end of the text.
        const std::size_t end = std::min(text.find(' ', i), text.size());
        const std::string_view token = text.substr(i, end - i);
        i = end;
        if (token[0] == '\'') {
            // The quote counts in the token's size but not in the name: 'West has size 5, so its
            // header is a4.
            out.push_back(static_cast<std::uint8_t>(0xa0 + token.size() - 1));
            out.insert(out.end(), token.begin() + 1, token.end());
            continue;
        }
        // Digits are taken in pairs, so "0102" without a space gives two bytes; a single leftover
        // digit adds nothing.
        for (std::size_t k = 0; k + 1 < token.size(); k += 2)
            out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(token.substr(k, 2)), nullptr, 16)));
    }
    return out;
}

std::string to_hex(std::span<const std::uint8_t> b) {
    std::string out;
    for (const std::uint8_t x : b) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{:02x}", x);
    }
    return out;
}

std::string zeros(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += " 00";
    return out;
}

mp::Error no_compact_form() {
    return {mp::Error::Kind::write,
            "no compact form compiled for this type: use compact_golden or with_compact",
            {}};
}

namespace {

// `both` has no suffix because check_goldens splits it into map and array before asking for a
// name.
const char* mode_name(Mode m) {
    switch (m) {
        case Mode::map:
            return " (map)";
        case Mode::array:
            return " (array)";
        case Mode::compact:
            return " (compact)";
        case Mode::both:
            break;
    }
    return "";
}

// The sample's bytes in a writer mode; a failed write fails the test and gives no bytes.
Bytes written_bytes(const FormSample& s, Mode m) {
    // The message is evaluated only when the expectation fails, so error() is not called on a
    // successful result.
    auto r = s.write(m);
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? *r : Bytes{};
}

}  // namespace

std::string Golden::written(Mode m) const {
    return to_hex(written_bytes(*value, m));
}

void check_goldens(const std::vector<Golden>& rows) {
    for (const Golden& g : rows) {
        const std::vector<Mode> modes =
            g.mode == Mode::both ? std::vector{Mode::map, Mode::array} : std::vector{g.mode};
        for (const Mode m : modes) {
            // Going through bytes and back expands names and evens out spacing, so a row may write
            // 'x where the writer's output shows a1 78.
            const Bytes want = hex(g.hex);
            EXPECT_EQ(g.written(m), to_hex(want)) << g.what << mode_name(m);
            // The reader gets the golden bytes, not the ones just written, so a wrong writer
            // cannot hide a wrong reader.
            const ReadBack back = g.value->read(want, m);
            EXPECT_TRUE(back.ok && back.same) << g.what << ": " << to_hex(want);
        }
    }
}

void check_errors(const std::vector<ErrorCase>& cases) {
    // Accepted input reads as "(no error)", so a row whose input no longer fails shows up as a
    // text mismatch.
    for (const ErrorCase& c : cases)
        EXPECT_EQ(c.read(hex(c.in)), c.text) << c.what << ": " << c.in;
}

void round_trips_of(FormSampleMaker make, std::uint64_t seed, int count, bool compact_too) {
    qx::testkit::TestRng rng(seed);
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<FormSample> value = make(rng, {});
        for (const Mode m : {Mode::map, Mode::array}) {
            const Bytes once = written_bytes(*value, m);
            const ReadBack back = value->read(once, m);
            // A failed read leaves `same` and `again` at their defaults, so the function stops
            // here instead of reporting misleading mismatches.
            ASSERT_TRUE(back.ok) << back.error << " in " << to_hex(once);
            EXPECT_TRUE(back.same) << to_hex(once);
            EXPECT_EQ(back.again, once);
        }
        if (!compact_too) continue;
        const Bytes packed = written_bytes(*value, Mode::compact);
        // A compact read does not fill `again`, so equality is the whole check in this form.
        const ReadBack back = value->read(packed, Mode::compact);
        ASSERT_TRUE(back.ok) << back.error << " in " << to_hex(packed);
        EXPECT_TRUE(back.same) << to_hex(packed);
    }
}

void damaged_inputs_of(FormSampleMaker make, std::uint64_t seed, bool compact_too) {
    qx::testkit::TestRng rng(seed);
    qx::testkit::RandomLimits limits;
    limits.max_list = 3;
    const std::unique_ptr<FormSample> value = make(rng, limits);
    for (const Mode m : {Mode::map, Mode::array}) {
        const Bytes whole = written_bytes(*value, m);
        qx::testkit::for_each_truncation(whole, [&](std::span<const std::uint8_t> cut) {
            const ReadBack r = value->read(cut, m);
            // Inside the lambda this returns from the current cut only, and the sweep goes on to
            // the next.
            ASSERT_FALSE(r.ok) << to_hex(cut);
            EXPECT_TRUE(r.end_of_input) << r.error;
        });
        qx::testkit::for_each_byte_flip(whole, [&](std::span<const std::uint8_t> flipped) {
            const ReadBack r = value->read(flipped, m);
            if (r.ok) {
                // A changed byte may still decode to another value, so equality with the sample is
                // not asked, only that the result can be written.
                EXPECT_TRUE(r.rewritten);
            } else {
                EXPECT_FALSE(r.error.empty());
                EXPECT_FALSE(r.write_error);
            }
        });
    }
    if (!compact_too) return;
    const Bytes packed = written_bytes(*value, Mode::compact);
    qx::testkit::for_each_truncation(packed, [&](std::span<const std::uint8_t> cut) {
        const ReadBack r = value->read(cut, Mode::compact);
        ASSERT_FALSE(r.ok) << to_hex(cut);
        EXPECT_TRUE(r.end_of_input) << r.error;
    });
    qx::testkit::for_each_byte_flip(packed, [&](std::span<const std::uint8_t> flipped) {
        const ReadBack r = value->read(flipped, Mode::compact);
        // Success needs no check here, since `rewritten` stays false for compact reads.
        if (!r.ok) {
            EXPECT_FALSE(r.error.empty());
        }
    });
}

}  // namespace save_forms
