#pragma once

// Shared checks of the save-state forms: hex with short names, golden rows in the MessagePack writer's two
// modes and the compact form, tables of error texts, random round trips and damaged-input sweeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qx/codec/compact.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/sim/save/codec_records.hpp"
#include "qx/testkit/compact_writer.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"

namespace save_forms {

namespace mp = qx::codec::msgpack;
namespace compact = qx::codec::compact;
using Bytes = std::vector<std::uint8_t>;

// Hex bytes; a token 'name stands for the name as a short string (its header byte and its bytes).
Bytes hex(std::string_view text);
std::string to_hex(std::span<const std::uint8_t> b);
// " 00" n times.
std::string zeros(int n);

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

template <class T>
std::string compact_error_of(const Bytes& in) {
    auto r = compact::from_bytes<T>(in);
    return r ? std::string("(no error)") : r.error().to_string();
}

// The MessagePack writer's map or array mode, both alike, or the compact form of older saves.
enum class Mode { map, array, both, compact };

// What a reader made of some bytes, in terms the checks below need.
struct ReadBack {
    bool ok = false;
    std::string error;          // the reader's text when it failed
    bool end_of_input = false;  // the failure is the input's end
    bool write_error = false;   // the failure is the writer's kind
    bool same = false;          // the value read equals the sample's
    bool rewritten = false;     // the value read could be written again
    Bytes again;                // and these are its bytes, in the mode read
};

// One value of a saved type and what the forms make of it. Only these few calls are compiled per type;
// the checks that use them (with their assertions and messages) are compiled once, in
// save_forms_support.cpp, which keeps the test files that use hundreds of types quick to compile.
class FormSample {
  public:
    virtual ~FormSample() = default;
    // The value's bytes in a form (map, array or compact); an error text when writing fails.
    virtual mp::Result<Bytes> write(Mode m) const = 0;
    virtual ReadBack read(std::span<const std::uint8_t> in, Mode m) const = 0;
};

// The error of a sample asked for the compact form that was not compiled for its type.
mp::Error no_compact_form();

// With `Compact`, the sample has the compact form too. Only the few types older saves hold compile its
// reader and writer; for the rest it would be code no check runs.
template <class T, bool Compact = false>
class FormSampleOf final : public FormSample {
  public:
    explicit FormSampleOf(T value) : value_(std::move(value)) {}

    mp::Result<Bytes> write(Mode m) const override {
        if (m == Mode::compact) {
            if constexpr (Compact)
                return qx::testkit::to_compact(value_);
            else
                return std::unexpected(no_compact_form());
        }
        return mp::to_bytes(value_, {.struct_map = m == Mode::map});
    }

    ReadBack read(std::span<const std::uint8_t> in, Mode m) const override {
        ReadBack out;
        if (m == Mode::compact) {
            if constexpr (!Compact) {
                out.error = no_compact_form().to_string();
                return out;
            }
            auto r = compact::from_bytes<T>(in);
            if (!r) {
                out.error = r.error().to_string();
                out.end_of_input = r.error().kind == compact::Error::Kind::end_of_input;
                return out;
            }
            out.ok = true;
            out.same = *r == value_;
            return out;
        }
        auto r = mp::from_bytes<T>(in);
        if (!r) {
            out.error = r.error().to_string();
            out.end_of_input = r.error().kind == mp::Error::Kind::marker_read ||
                               r.error().kind == mp::Error::Kind::data_read;
            out.write_error = r.error().kind == mp::Error::Kind::write;
            return out;
        }
        out.ok = true;
        out.same = *r == value_;
        auto again = mp::to_bytes(*r, {.struct_map = m == Mode::map});
        out.rewritten = again.has_value();
        if (again) out.again = std::move(*again);
        return out;
    }

  private:
    T value_;
};

using FormSampleMaker = std::unique_ptr<FormSample> (*)(qx::testkit::TestRng& rng,
                                                        const qx::testkit::RandomLimits& limits);

template <class T, bool Compact = false>
std::unique_ptr<FormSample> random_form_sample(qx::testkit::TestRng& rng,
                                               const qx::testkit::RandomLimits& limits) {
    return std::make_unique<FormSampleOf<T, Compact>>(qx::testkit::random_value<T>(rng, limits));
}

// One golden row: the value's bytes in a form, and the value read back from them.
struct Golden {
    std::string what;
    std::shared_ptr<const FormSample> value;
    Mode mode;
    std::string hex;

    // The value's bytes in the form, as hex.
    std::string written(Mode m) const;
};

// A golden row of the MessagePack writer's modes.
template <class T>
Golden golden(std::string what, T value, Mode mode, std::string hex_text) {
    return {std::move(what), std::make_shared<FormSampleOf<T>>(std::move(value)), mode, std::move(hex_text)};
}

// A golden row of the compact form.
template <class T>
Golden compact_golden(std::string what, T value, std::string hex_text) {
    return {std::move(what), std::make_shared<FormSampleOf<T, true>>(std::move(value)), Mode::compact,
            std::move(hex_text)};
}

void check_goldens(const std::vector<Golden>& rows);

// One row of an error table: input hex → the reader's exact text.
struct ErrorCase {
    std::string what;
    std::string (*read)(const Bytes&);
    std::string in;
    std::string text;
};

// Read as MessagePack.
template <class T>
ErrorCase err(std::string what, std::string in, std::string text) {
    return {std::move(what), &error_of<T>, std::move(in), std::move(text)};
}

// Read in the compact form.
template <class T>
ErrorCase compact_err(std::string what, std::string in, std::string text) {
    return {std::move(what), &compact_error_of<T>, std::move(in), std::move(text)};
}

void check_errors(const std::vector<ErrorCase>& cases);

// The second argument of round_trips and damaged_inputs for the types older saves hold.
inline constexpr bool with_compact = true;

// Random values: write → read → equal → write again, byte for byte, in both writer modes; `with_compact`
// also the test kit's compact bytes → read → equal.
void round_trips_of(FormSampleMaker make, std::uint64_t seed, int count, bool compact_too);

template <class T, bool Compact = false>
void round_trips(std::uint64_t seed, int count = 40) {
    round_trips_of(&random_form_sample<T, Compact>, seed, count, Compact);
}

// Every prefix of an encoded value fails with an end-of-input error; every single changed byte gives a
// value or one of the reader's errors, never a crash. Both writer modes; `with_compact` the compact form
// as well.
void damaged_inputs_of(FormSampleMaker make, std::uint64_t seed, bool compact_too);

template <class T, bool Compact = false>
void damaged_inputs(std::uint64_t seed) {
    damaged_inputs_of(&random_form_sample<T, Compact>, seed, Compact);
}

}  // namespace save_forms
