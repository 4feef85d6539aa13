#include "qx/formats/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <thread>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/zeros_stream.hpp"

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

// A stated size sizes the one buffer: exact and generous statements read the stream, a stream larger than
// the statement (or than the limit that caps it) is refused, and a broken one stays broken.
TEST(Deflate, StatedSizeReadsOnceAndRefusesLargerStreams) {
    const ByteVec data = qx::testkit::TestRng(9).compressible(200'000);
    const auto packed = deflate_raw(data);
    struct Case {
        std::size_t stated, limit;
        bool reads;
    };
    const std::size_t n = data.size();
    for (const Case c :
         {Case{n, n, true}, Case{n, n * 4, true}, Case{n + 1000, n + 1000, true}, Case{n - 1, n * 4, false},
          Case{n * 4, n - 1, false}, Case{0, n, false}, Case{1, 1, false}}) {
        auto r = inflate_raw(packed, c.stated, c.limit);
        ASSERT_EQ(r.has_value(), c.reads) << c.stated << " / " << c.limit;
        if (r) {
            EXPECT_EQ(*r, data);
        } else {
            EXPECT_EQ(r.error(), InflateError::TooLarge);
        }
    }
    EXPECT_EQ(inflate_raw(deflate_raw({}), 0, 0)->size(), 0u);
    // A stated size far beyond what the stream could hold still reads it.
    EXPECT_EQ(inflate_raw(packed, SIZE_MAX, SIZE_MAX).value_or(ByteVec{}), data);
    const ByteVec zeros(3'000'000, 0);  // near DEFLATE's largest ratio
    EXPECT_EQ(inflate_raw(deflate_raw(zeros, 12), SIZE_MAX, SIZE_MAX).value_or(ByteVec{}), zeros);
    EXPECT_EQ(inflate_raw(ByteVec{0xFF, 0xFF, 0xFF, 0xFF}, n, n).error(), InflateError::Broken);
    EXPECT_EQ(inflate_raw(std::span(packed).first(packed.size() / 2), n, n).error(), InflateError::Broken);
}

// An estimate sizes the first buffer only: streams larger than it are read all the same (the buffer grows),
// up to the limit and no further, and a broken stream stays broken whatever the estimate.
TEST(Deflate, EstimatedSizeReadsStreamsOfAnySizeUpToTheLimit) {
    const ByteVec data = qx::testkit::TestRng(13).compressible(1'500'000);
    const auto packed = deflate_raw(data);
    struct Case {
        std::size_t estimate, limit;
        bool reads;
    };
    const std::size_t n = data.size();
    for (const Case c : {Case{0, n, true}, Case{1000, n * 4, true}, Case{n / 5, n, true}, Case{n, n, true},
                         Case{n * 16, SIZE_MAX, true}, Case{SIZE_MAX, n, true}, Case{n, n - 1, false},
                         Case{0, 300'000, false}, Case{SIZE_MAX, 0, false}}) {
        auto r = qx::formats::inflate_raw_estimated(packed, c.estimate, c.limit);
        ASSERT_EQ(r.has_value(), c.reads) << c.estimate << " / " << c.limit;
        if (r) {
            EXPECT_TRUE(std::ranges::equal(*r, data)) << c.estimate << " / " << c.limit;
        } else {
            EXPECT_EQ(r.error(), InflateError::TooLarge);
        }
    }
    EXPECT_EQ(qx::formats::inflate_raw_estimated(deflate_raw({}), 0, 0)->size(), 0u);
    EXPECT_EQ(qx::formats::inflate_raw_estimated(ByteVec{0xFF, 0xFF, 0xFF, 0xFF}, 10, n).error(),
              InflateError::Broken);
    EXPECT_EQ(qx::formats::inflate_raw_estimated(std::span(packed).first(packed.size() / 2), n, n).error(),
              InflateError::Broken);
}

// A stream's size is found without its output: exact within the limit, TooLarge as soon as it passes it (a
// stream of 300 MiB of zeros past a limit of a megabyte), Broken when damaged or cut short.
TEST(Deflate, InflatedSizeMeasuresWithoutKeepingTheOutput) {
    const ByteVec data = qx::testkit::TestRng(17).compressible(700'000);
    const auto packed = deflate_raw(data);
    const std::size_t n = data.size();
    const ByteVec zeros = qx::testkit::deflated_zeros(std::size_t{300} << 20);
    struct Case {
        const char* name;
        ByteVec input;
        std::size_t limit;
        std::expected<std::size_t, InflateError> size;
    };
    const Case cases[] = {
        {"within", packed, SIZE_MAX, n},
        {"at the limit", packed, n, n},
        {"one past", packed, n - 1, std::unexpected(InflateError::TooLarge)},
        {"empty stream", deflate_raw({}), 0, 0},
        {"zeros past a megabyte", zeros, std::size_t{1} << 20, std::unexpected(InflateError::TooLarge)},
        {"cut short",
         ByteVec(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2)), SIZE_MAX,
         std::unexpected(InflateError::Broken)},
        {"not deflate", ByteVec{0xFF, 0xFF, 0xFF, 0xFF}, SIZE_MAX, std::unexpected(InflateError::Broken)},
        {"nothing", ByteVec{}, SIZE_MAX, std::unexpected(InflateError::Broken)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qx::formats::inflated_size(c.input, c.limit), c.size) << c.name;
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
