#include "qx/formats/crypt.hpp"

#include <gtest/gtest.h>

#include "qx/testkit/fixtures.hpp"

using qx::formats::AraCrypt;
using qx::formats::AraKey;
using qx::testkit::ByteVec;
using qx::testkit::TestRng;

TEST(AraCrypt, KeyBytesLoadTheRegistersLittleEndian) {
    const AraKey key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(AraCrypt::from_key(key), (AraCrypt{0x04030201, 0x08070605, 0x0C0B0A09}));
}

TEST(AraCrypt, MasksWorkedOutByHand) {
    struct Case {
        AraKey key;
        std::uint8_t mask;  // of the first byte
    };
    const Case cases[] = {
        // All registers zero: every output bit is 0, the stream is the identity.
        {AraKey{}, 0x00},
        // A = 1, B = 1: five odd steps of A draw from B (1 then 0s), three even ones from C (0s).
        {AraKey{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 0x80},
        // C = 1: A stays even, C keeps feeding 1 bits through its tap.
        {AraKey{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 0xFF},
        // B = 1 alone: A stays even, so B is never stepped and its low bit (the first OutB) sets every bit.
        {AraKey{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mask " << int(c.mask));
        ByteVec data{0x00, 0x5A};
        auto crypt = AraCrypt::from_key(c.key);
        crypt.apply(std::span(data).first(1));
        EXPECT_EQ(data[0], c.mask);
    }
}

TEST(AraCrypt, ZeroKeyLeavesEveryByteUnchanged) {
    const ByteVec plain = TestRng(3).bytes(64);
    ByteVec data = plain;
    auto crypt = AraCrypt::from_key(AraKey{});
    crypt.apply(data);
    EXPECT_EQ(data, plain);
}

TEST(AraCrypt, ApplyingTwiceFromTheSameStateRestoresTheBytes) {
    TestRng rng(11);
    for (int round = 0; round < 20; ++round) {
        AraKey key{};
        for (auto& b : key)
            b = static_cast<std::uint8_t>(rng.next());
        const ByteVec plain = rng.bytes(1 + rng.below(100));
        ByteVec data = plain;
        auto first = AraCrypt::from_key(key);
        first.apply(data);
        if (key != AraKey{}) {
            EXPECT_NE(data, plain);
        }
        auto second = AraCrypt::from_key(key);
        second.apply(data);
        EXPECT_EQ(data, plain);
        EXPECT_EQ(first, second);  // both advanced alike
    }
}

TEST(AraCrypt, RegistersRunOnAcrossCalls) {
    const AraKey key{0x5D, 0x13, 0xA7, 0x3C, 0xE1, 0x09, 0x6B, 0xF2, 0x84, 0x2E, 0xC5, 0x70};
    const ByteVec plain = TestRng(5).bytes(24);

    ByteVec whole = plain;
    auto one = AraCrypt::from_key(key);
    one.apply(whole);

    ByteVec split = plain;
    auto two = AraCrypt::from_key(key);
    two.apply(std::span(split).first(10));
    two.apply(std::span(split).subspan(10));

    EXPECT_EQ(split, whole);
    EXPECT_EQ(one, two);
    EXPECT_NE(one, AraCrypt::from_key(key));
}
