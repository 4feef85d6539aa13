// The base64 text of save files inside messages.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "qx/net/base64.hpp"

namespace {

using qx::net::base64;
using qx::net::unbase64;
using Bytes = std::vector<std::uint8_t>;

TEST(Base64, WritesGroupsWithPadding) {
    EXPECT_EQ(base64(Bytes{}), "");
    EXPECT_EQ(base64(Bytes{0xFF}), "/w==");
    EXPECT_EQ(base64(Bytes{0xFF, 0xEE}), "/+4=");
    EXPECT_EQ(base64(Bytes{'f', 'o', 'o'}), "Zm9v");
    EXPECT_EQ(base64(Bytes{'f', 'o', 'o', 'b', 'a', 'r'}), "Zm9vYmFy");
}

TEST(Base64, ReadsBackEveryLength) {
    Bytes data;
    for (int n = 0; n < 64; ++n) {
        EXPECT_EQ(unbase64(base64(data)), data) << n;
        data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}

TEST(Base64, RefusesInvalidText) {
    struct Case {
        std::string_view text;
        std::optional<Bytes> expected;
    };
    const Case cases[] = {
        {"", Bytes{}},
        {"Zm9", std::nullopt},       // not a multiple of four
        {"Zm=v", std::nullopt},      // alphabet character after "="
        {"Zm9v!A==", std::nullopt},  // outside the alphabet
        {"Zm9v Zm9", std::nullopt},
        {"====", std::nullopt},  // padding is no data
        {"A===", std::nullopt},
        {"/w==Zm9v", std::nullopt},  // padding only at the end
        {"Zm8=Zm9v", std::nullopt},
        {"Zm9vYg==", Bytes{'f', 'o', 'o', 'b'}},
        {"Zm9vYmE=", Bytes{'f', 'o', 'o', 'b', 'a'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unbase64(c.text), c.expected) << c.text;
}

}  // namespace
