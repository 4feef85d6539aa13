// Every command variant from one table: its declaration, its forms and the bodies its reader refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "save/command_forms.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/data/rules.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"
#include "qx/testkit/world_builder.hpp"

namespace {

using namespace cmd_forms;

// The field types by the names the saved forms give them.
template <class T>
std::string type_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
    if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    if constexpr (std::is_same_v<T, bool>) return "bool";
    if constexpr (std::is_same_v<T, std::array<std::uint8_t, 4>>) return "[u8; 4]";
    if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) return "list of u8";
    if constexpr (std::is_same_v<T, std::vector<std::uint32_t>>) return std::string(IDS);
    if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) return "list of i32";
    if constexpr (std::is_same_v<T, std::vector<std::pair<std::uint8_t, std::uint8_t>>>)
        return "list of (u8, u8)";
    if constexpr (std::is_same_v<T, grid::Pos>) return "Pos";
    if constexpr (std::is_same_v<T, TrainChange>) return "TrainChange";
    if constexpr (std::is_same_v<T, script::ScriptView>) return "ScriptView";
    return "(undeclared type)";
}

std::string expecting(std::string_view name) {
    return "struct variant Command::" + std::string(name);
}
std::string length_text(std::string_view name, std::size_t n) {
    return fmt::format("{} with {} element{}", expecting(name), n, n == 1 ? "" : "s");
}

// What a variant's declaration gives: its name, its fields as the Parts spell them, random values, and one
// value with each field as the array body holds it. The checks below use only this, so that they are compiled
// once rather than for each variant.
struct VariantSample {
    std::string_view name;
    std::string fields;
    std::vector<Command> randoms;
    Command sample;
    std::vector<Bytes> parts;
};

template <std::size_t I>
VariantSample sample_variant() {
    using A = std::variant_alternative_t<I, qx::codec::VariantBase<Command>>;
    constexpr auto desc = qx::codec::describe_of<A>();
    VariantSample s;
    s.name = desc.name;
    std::apply(
        [&](const auto&... f) {
            ((s.fields += (s.fields.empty() ? "" : ", ") + std::string(f.name) + " " +
                          type_name<typename std::remove_cvref_t<decltype(f)>::Member>()),
             ...);
        },
        desc.fields);
    qx::testkit::TestRng rng(100 + I);
    qx::testkit::RandomLimits limits;
    limits.max_list = 4;
    for (int k = 0; k < 8; ++k)
        s.randoms.emplace_back(qx::testkit::random_value<A>(rng, limits));
    const A sample = qx::testkit::random_value<A>(rng, limits);
    s.sample = Command{sample};
    qx::codec::for_each_field(sample, [&](std::string_view, const auto& member) {
        s.parts.push_back(*mp::to_bytes(member, {.struct_map = false}));
    });
    return s;
}

void check_variant(std::size_t index, const VariantRow& row, const VariantSample& s) {
    SCOPED_TRACE(std::string(row.name));
    const std::size_t n = s.parts.size();

    // The declaration matches the Part's table: name, index, fields and their types in order.
    EXPECT_EQ(s.name, row.name);
    EXPECT_EQ(s.fields, row.fields);
    ASSERT_GE(n, 1u);

    // Random values round-trip in both writer modes.
    for (const Command& value : s.randoms) {
        ASSERT_EQ(value.index(), index);
        for (const bool map : {true, false}) {
            const Bytes once = enc(value, map);
            auto back = dec<Command>(once);
            ASSERT_TRUE(back) << back.error().to_string() << " in " << to_hex(once);
            EXPECT_TRUE(*back == value) << to_hex(once);
            EXPECT_EQ(enc(*back, map), once);
        }
    }

    // The array body is the N field values.
    const std::vector<Bytes>& parts = s.parts;
    auto array_body = [&](std::size_t count, std::size_t elements) {
        Bytes b = cat(wrapper(row.name), Bytes{static_cast<std::uint8_t>(0x90 + count)});
        for (std::size_t i = 0; i < elements; ++i)
            b = cat(b, i < n ? parts[i] : Bytes{0x00});
        return b;
    };
    EXPECT_EQ(dec<Command>(array_body(n, n)), s.sample);
    EXPECT_EQ(error_of<Command>(array_body(n - 1, n - 1)),
              fmt::format("invalid length {}, expected {}", n - 1, length_text(row.name, n)));
    EXPECT_EQ(error_of<Command>(array_body(n + 1, n + 1)),
              fmt::format("array had incorrect length, expected {}", n));
    EXPECT_EQ(error_of<Command>(cat(wrapper(row.name), hex("80"))), "missing field `player`");
    // By index too, the body follows the wrapper.
    Bytes by_index = array_body(n, n);
    by_index.erase(by_index.begin() + 1, by_index.begin() + 2 + static_cast<std::ptrdiff_t>(row.name.size()));
    by_index.insert(by_index.begin() + 1, static_cast<std::uint8_t>(index));
    EXPECT_EQ(dec<Command>(by_index), s.sample);

    // Bin bodies of every length from 0 to N + 1, of the bytes 1, 2, 3, ...
    for (std::size_t len = 0; len <= n + 1; ++len) {
        Bytes b = cat(wrapper(row.name), Bytes{0xc4, static_cast<std::uint8_t>(len)});
        for (std::size_t i = 0; i < len; ++i)
            b.push_back(static_cast<std::uint8_t>(i + 1));
        std::string want;
        if (row.fail_at < n && len > row.fail_at) {
            want = fmt::format("invalid type: integer `{}`, expected {}", row.fail_at + 1, row.from_byte);
        } else if (len < n) {
            want = fmt::format("invalid length {}, expected {}", len, length_text(row.name, n));
        }
        auto r = dec<Command>(b);
        if (want.empty()) {
            ASSERT_TRUE(r) << len << ": " << r.error().to_string();
            // Each field took its byte: the array form is the bytes 1 .. N.
            Bytes fields_written = cat(wrapper(row.name), Bytes{static_cast<std::uint8_t>(0x90 + n)});
            for (std::size_t i = 0; i < n; ++i)
                fields_written.push_back(static_cast<std::uint8_t>(i + 1));
            EXPECT_EQ(to_hex(enc(*r, false)), to_hex(fields_written)) << len;
        } else {
            EXPECT_EQ(r ? std::string("(no error)") : r.error().to_string(), want) << "bin of " << len;
        }
    }

    // A body of no body kind: the refusal names what was met and the variant's expecting text.
    struct NotABody {
        std::string_view in;
        std::string_view found;
    };
    static constexpr NotABody NOT_BODIES[] = {
        {"c3", "boolean `true`"},
        {"c2", "boolean `false`"},
        {"05", "integer `5`"},
        {"cf 00 00 00 00 00 00 00 05", "integer `5`"},
        {"ff", "integer `-1`"},
        {"d0 fd", "integer `-3`"},
        {"cb 40 00 00 00 00 00 00 00", "floating point `2.0`"},
        {"ca 3d cc cc cd", "floating point `0.10000000149011612`"},
        {"cb 7f f8 00 00 00 00 00 00", "floating point `NaN`"},
        {"c0", "unit value"},
        {"d4 01 00", "newtype struct"},
        {"c7 02 05 00 00", "newtype struct"},
        {"a3 61 62 63", "string \"abc\""},
    };
    for (const NotABody& c : NOT_BODIES) {
        EXPECT_EQ(error_of<Command>(cat(wrapper(row.name), hex(c.in))),
                  fmt::format("invalid type: {}, expected {}", c.found, expecting(row.name)))
            << c.in;
    }
    EXPECT_EQ(error_of<Command>(cat(wrapper(row.name), hex("a2 c3 28"))),
              "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(error_of<Command>(cat(wrapper(row.name), hex("a1 ff"))),
              "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(error_of<Command>(cat(wrapper(row.name), hex("c1"))), "wrong msgpack marker Reserved");
    // A bare identifier, by name and by index.
    EXPECT_EQ(error_of<Command>(hex(std::string("'") + std::string(row.name))),
              "invalid type: unit variant, expected struct variant");
    EXPECT_EQ(error_of<Command>(Bytes{static_cast<std::uint8_t>(index)}),
              "invalid type: unit variant, expected struct variant");
}

TEST(CommandForms, EveryVariantFromOneTable) {
    ASSERT_EQ(qx::codec::variant_count<Command>(), VARIANTS.size());
    std::vector<VariantSample> samples;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (samples.push_back(sample_variant<I>()), ...);
    }
    (std::make_index_sequence<VARIANTS.size()>{});
    for (std::size_t i = 0; i < VARIANTS.size(); ++i)
        check_variant(i, VARIANTS[i], samples[i]);
    // An i8 from a byte of 128 or more is out of its range.
    EXPECT_EQ(error_of<Command>(hex("81 'ChangeTradeAmount c4 04 01 02 03 c8")),
              "invalid value: integer `200`, expected i8");
    EXPECT_EQ(error_of<Command>(hex("81 'ChangeVehicleOrder c4 04 01 02 03 80")),
              "invalid value: integer `128`, expected i8");
    EXPECT_EQ(error_of<Command>(hex("81 'ChangeSoldierOrder c4 03 01 02 ff")),
              "invalid value: integer `255`, expected i8");
    EXPECT_EQ(dec<Command>(hex("81 'ChangeSoldierOrder c4 03 01 02 7f")),
              (Command{cmd::ChangeSoldierOrder{1, 2, 127}}));
}

}  // namespace
