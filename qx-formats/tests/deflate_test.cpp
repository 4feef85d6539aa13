#include "qx/formats/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>

#include "qx/testkit/fixtures.hpp"

namespace {

using qx::formats::deflate_raw;
using qx::formats::inflate_raw;
using qx::formats::InflateError;
using ByteVec = std::vector<std::uint8_t>;

// zlib's streaming inflater as the independent reference of the format.
ByteVec zlib_inflate(const ByteVec& packed, std::size_t size) {
    ByteVec out(size + 1);  // never empty: zlib refuses a null output pointer
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    s.next_in = const_cast<Bytef*>(packed.data());
    s.avail_in = static_cast<uInt>(packed.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    inflateEnd(&s);
    return out;
}

TEST(Deflate, RoundTripsAtEveryLevelAndZlibReadsIt) {
    qx::testkit::TestRng rng(11);
    const std::vector<ByteVec> inputs = {
        {}, {0x41}, rng.compressible(100'000), rng.bytes(5'000), ByteVec(300'000, 0)};
    for (const auto& data : inputs) {
        for (int level : {0, 1, 6, 12}) {
            const auto packed = deflate_raw(data, level);
            auto back = inflate_raw(packed, data.size());
            ASSERT_TRUE(back) << data.size() << " at " << level;
            EXPECT_EQ(*back, data);
            EXPECT_EQ(zlib_inflate(packed, data.size()), data);
        }
    }
}

TEST(Deflate, LimitIsInclusiveAndLargerOutputIsRefused) {
    const ByteVec data(1'000'000, 7);  // about 1,000 : 1, the shape of a decompression bomb
    const auto packed = deflate_raw(data);
    ASSERT_LT(packed.size(), 5'000u);
    EXPECT_EQ(inflate_raw(packed, data.size())->size(), data.size());
    EXPECT_EQ(inflate_raw(packed, data.size() + 12'345'678)->size(), data.size());
    for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{65'536}, data.size() - 1}) {
        auto r = inflate_raw(packed, limit);
        ASSERT_FALSE(r) << limit;
        EXPECT_EQ(r.error(), InflateError::TooLarge);
    }
    EXPECT_EQ(inflate_raw(deflate_raw({}), 0)->size(), 0u);
}

TEST(Deflate, BrokenStreamsFailCleanly) {
    const auto data = qx::testkit::TestRng(5).compressible(20'000);
    const auto packed = deflate_raw(data);
    EXPECT_EQ(inflate_raw(ByteVec{}, 100).error(), InflateError::Broken);
    EXPECT_EQ(inflate_raw(ByteVec{0xFF, 0xFF, 0xFF, 0xFF}, 100).error(), InflateError::Broken);
    for (std::size_t n = 0; n < packed.size(); ++n) {
        auto r = inflate_raw(std::span(packed).first(n), data.size());
        EXPECT_FALSE(r && *r == data) << "prefix " << n;
        if (r) {
            EXPECT_LE(r->size(), data.size());
        }
    }
    for (std::size_t i = 0; i < packed.size(); i += 7) {
        auto flipped = packed;
        flipped[i] ^= 0x5A;
        auto r = inflate_raw(flipped, data.size());
        if (r) {
            EXPECT_LE(r->size(), data.size());
        }
    }
    // Bytes after the final block are not part of the stream.
    auto padded = packed;
    padded.insert(padded.end(), {1, 2, 3});
    EXPECT_EQ(*inflate_raw(padded, data.size()), data);
    EXPECT_EQ(fmt::format("{}", InflateError::Broken), "invalid or truncated deflate stream");
    EXPECT_EQ(fmt::format("{}", InflateError::TooLarge), "output exceeds the limit");
}

// The packing state is kept per thread between calls: a failed or a refused inflate leaves nothing behind
// for the next call, levels do not mix, and threads packing at once get the bytes one thread gets.
TEST(Deflate, CallsAndThreadsDoNotShareState) {
    qx::testkit::TestRng rng(3);
    const ByteVec data = rng.compressible(50'000);
    const ByteVec small = rng.bytes(300);
    const std::vector<int> levels = {12, 0, 6, 1, 6, 12};
    std::vector<ByteVec> expected;
    for (int level : levels)
        expected.push_back(deflate_raw(level == 0 ? small : data, level));

    auto run = [&](std::vector<ByteVec>& got) {
        for (int round = 0; round < 3; ++round) {
            for (std::size_t i = 0; i < levels.size(); ++i) {
                got.push_back(deflate_raw(levels[i] == 0 ? small : data, levels[i]));
                const ByteVec& source = levels[i] == 0 ? small : data;
                EXPECT_FALSE(inflate_raw(std::span(got.back()).first(got.back().size() / 2), source.size()));
                EXPECT_FALSE(inflate_raw(got.back(), source.size() - 1));
                EXPECT_EQ(inflate_raw(got.back(), source.size()).value_or(ByteVec{}), source);
            }
        }
    };
    std::vector<std::vector<ByteVec>> results(4);
    {
        std::vector<std::jthread> threads;
        for (auto& r : results)
            threads.emplace_back([&run, &r] { run(r); });
    }
    for (const auto& got : results) {
        ASSERT_EQ(got.size(), 3 * levels.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i % levels.size()]) << i;
    }
}

}  // namespace
