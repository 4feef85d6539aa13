/*
 * Compares SHA-256 results with fixed digests and checks that the binary and hex forms agree.
 * Inputs are either literal text or a generated byte pattern whose content depends only on its
 * length, so a digest in a table can be reproduced from the length alone. The lengths cluster
 * around the 64-byte block, where padding changes shape. The last test reuses the 65-byte digest
 * from the padding table, so a change to the pattern formula invalidates both places.
 */
#include "qx/formats/sha256.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "qx/testkit/fixtures.hpp"

namespace sha256 = qx::formats::sha256;
using qx::testkit::bytes_of;
using qx::testkit::ByteVec;

namespace {

// Each byte depends only on its index, so a shorter pattern is a prefix of a longer one. Values
// start 3, 10, 17 and repeat after 256 bytes.
ByteVec pattern(std::size_t n) {
    ByteVec v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return v;
}

struct Vector {
    std::string name;
    ByteVec data;
    const char* hex;
};

}  // namespace

TEST(Sha256, MatchesPublishedVectors) {
    const std::vector<Vector> cases{
        {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", bytes_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         bytes_of("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
                  "nopqrsmnopq"
                  "rstnopqrstu"),
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"million a", ByteVec(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha256::hex(c.data), c.hex) << c.name;
}

// Lengths around the block size change how many padding blocks follow the data.
TEST(Sha256, PaddingBoundaries) {
    // Padding adds at least 9 bytes: one marker byte and an 8-byte length. So 55 bytes fill one
    // block exactly (55 + 9 = 64) and 56 need a second; likewise 119 bytes end at 128 and 120
    // spill into a third.
    const std::vector<std::pair<std::size_t, const char*>> cases{
        {1, "084fed08b978af4d7d196a7446a86b58009e636b611db16211b65a9aadff29c5"},
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
        {128, "d2742f1f4ac6bb7ca2b239ee18402ba8b3f9f8e652d2a72973c2b9ba11c08cf6"},
        {1000, "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371"},
    };
    for (const auto& [n, hex] : cases)
        EXPECT_EQ(sha256::hex(pattern(n)), hex) << n << " bytes";
}

TEST(Sha256, HexSpellsTheDigestInLowerCase) {
    for (std::size_t n : {0u, 3u, 64u, 200u}) {
        const auto data = pattern(n);
        const auto digest = sha256::digest(data);
        const auto hex = sha256::hex(data);
        // Stops here on a wrong size, since the substr calls below count on two characters for
        // each digest byte.
        ASSERT_EQ(hex.size(), 64u);
        EXPECT_TRUE(std::none_of(hex.begin(), hex.end(),
                                 [](char c) { return std::isupper(static_cast<unsigned char>(c)); }));
        for (std::size_t i = 0; i < digest.size(); ++i)
            EXPECT_EQ(std::stoul(hex.substr(2 * i, 2), nullptr, 16), digest[i]) << "byte " << i;
    }
}

TEST(Sha256, HashesASubspanInPlace) {
    // A view into a larger buffer hashes only its own bytes.
    const auto big = pattern(300);
    // The first 65 bytes equal pattern(65), hence the digest from the 65-byte row above.
    const auto part = qx::formats::Bytes(big).subspan(0, 65);
    EXPECT_EQ(sha256::hex(part), "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e");
}
