/*
 * Checks a CRC-16 routine against fixed values and shows that its result can serve as the starting
 * value for further data. It also runs the routine from several threads at once and expects equal
 * answers. The last test pins the byte layout of a checksum placed in a 32-bit word.
 */
#include "qx/formats/checksum.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qx/testkit/fixtures.hpp"

using qx::formats::crc16_arc;
using qx::formats::map_checksum_word;
using qx::testkit::bytes_of;
using qx::testkit::ByteVec;

TEST(Crc16Arc, PublishedCheckValueAndEmptyInput) {
    EXPECT_EQ(crc16_arc(bytes_of("123456789")), 0xBB3D);
    EXPECT_EQ(crc16_arc(ByteVec{}), 0);
    EXPECT_EQ(crc16_arc(ByteVec{0x01}), 0xC0C1);  // table entry 1 of the reflected 0x8005 polynomial
}

TEST(Crc16Arc, ContinuesAnEarlierRun) {
    const ByteVec data = qx::testkit::TestRng(9).bytes(300);
    const auto whole = crc16_arc(data);
    const auto first = crc16_arc(std::span(data).first(123));
    // The checksum of the first 123 bytes starts the run over the other 177, so the returned value
    // must carry the whole running state.
    EXPECT_EQ(crc16_arc(std::span(data).subspan(123), first), whole);
}

TEST(Crc16Arc, ConcurrentUsesAgree) {
    const ByteVec data = qx::testkit::TestRng(10).bytes(4096);
    const auto expected = crc16_arc(data);
    std::vector<std::uint16_t> got(8);
    std::vector<std::thread> threads;
    // The vector is sized beforehand and each thread writes its own element, so no lock is needed;
    // the joins must precede the reads.
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = crc16_arc(data); });
    for (auto& t : threads)
        t.join();
    for (auto v : got)
        EXPECT_EQ(v, expected);
}

TEST(MapChecksumWord, StoresHighByteFirstThenLowByteThenZeros) {
    const std::uint32_t word = map_checksum_word(0xBB3D);
    EXPECT_EQ(word, 0x3DBBu);
    // Shifting yields the little-endian byte order whatever the host uses.
    const std::uint8_t stored[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                    static_cast<std::uint8_t>(word >> 16),
                                    static_cast<std::uint8_t>(word >> 24)};
    EXPECT_EQ(stored[0], 0xBB);
    EXPECT_EQ(stored[1], 0x3D);
    EXPECT_EQ(stored[2], 0x00);
    EXPECT_EQ(stored[3], 0x00);
    EXPECT_EQ(map_checksum_word(0), 0u);
}
