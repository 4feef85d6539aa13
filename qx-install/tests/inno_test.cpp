/*
 * Checks the reading of Inno Setup installers from the bottom up: version text, loader table,
 * checksummed blocks, the cursor over the header, whole installers, and last the path, script and
 * call-transform helpers. Whole installers come from the test kit's writer, whose Layout tells
 * where each part landed, so offsets can be compared and chosen bytes damaged. Blocks with odd
 * sizes or flags are put together by hand instead. Errors are mostly compared by their full text,
 * so a changed message or context breaks tests here.
 */
#include "qx/install/inno.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/inno_writer.hpp"

namespace qx::install {
namespace {

namespace tk = qx::testkit;
namespace iw = qx::testkit::inno;
using tk::ByteVec;
namespace fs = std::filesystem;

// Serves a byte vector as a Stream. A request for more than is left gets what there is, and a read
// at the end returns 0 rather than an error, so the code under test has to notice missing data
// itself.
class MemStream final : public Stream {
  public:
    explicit MemStream(ByteVec b) : b_(std::move(b)) {}
    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        // pos_ grows by n alone and n is capped by the rest, so pos_ stays at or below the size
        // and the subtraction cannot wrap.
        const std::size_t n = std::min(out.size(), b_.size() - pos_);
        std::memcpy(out.data(), b_.data() + pos_, n);
        pos_ += n;
        return n;
    }

  private:
    ByteVec b_;
    std::size_t pos_ = 0;
};

// Builds the 64-byte version field. Shorter text is padded with zeros, or with 'x' when nul is
// false so that no terminator exists; longer text is cut at 64.
ByteVec version_bytes(std::string_view text, bool nul = true) {
    ByteVec b(64, nul ? 0 : 'x');
    std::memcpy(b.data(), text.data(), std::min<std::size_t>(64, text.size()));
    return b;
}

// The error of opening the installer below its first link, which must name the installer.
std::string open_error(const ByteVec& bytes) {
    tk::TempDir dir;
    tk::write_file(dir / "setup.exe", bytes);
    auto inst = Installer::open(dir / "setup.exe");
    if (inst) return "ok";
    const auto& chain = inst.error().chain();
    // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
    // value. The outermost context is checked here once and then left out of the result, so
    // callers compare just the links below it.
    EXPECT_EQ(chain.front(), fmt::format("reading the installer {}", (dir / "setup.exe").string()));
    return fmt::format("{}", fmt::join(chain.begin() + 1, chain.end(), ": "));
}

// The common fixture: three logical files stored as five records, one each for the two plain files
// and three for the parts of Snd/0.snd. Tests that announce too many records rely on this count
// when they expect the failure at number 6. The generators have fixed seeds, so the bytes are the
// same on each run.
iw::Spec small_spec() {
    iw::Spec s;
    s.list_counts = {1, 2, 1, 1, 1, 1, 2};
    iw::add_plain(s, "gfx.lib", tk::bytes_of("graphics"));
    iw::add_plain(s, "Gfx/0.gfx", tk::TestRng(3).compressible(5000));
    const ByteVec big = tk::TestRng(4).compressible(9000);
    iw::add_multipart(s, "Snd/0.snd", big, 3, "en");
    return s;
}

TEST(InnoVersion, ParsesTheVersionString) {
    const struct {
        std::string text;
        bool nul;
        std::optional<Version> want;
    } cases[] = {
        {"Inno Setup Setup Data (5.5.7) (u)", true, Version{5, 5, 7, true}},
        {"Inno Setup Setup Data (6.0.2)", true, Version{6, 0, 2, false}},
        {"Inno Setup Setup Data ( 5 . 5 . 7 ) (U)", true, Version{5, 5, 7, true}},
        {"Inno Setup Setup Data (+5.6.1.9)(u)", true, Version{5, 6, 1, true}},
        {"Inno Setup Setup Data (5.5)", true, std::nullopt},
        {"Inno Setup Setup Data (5.5.x) (u)", true, std::nullopt},
        {"Inno Setup Setup Data (5.5.7", true, std::nullopt},
        {"Inno Setup Setup Data (4294967296.0.0) (u)", true, std::nullopt},
        {"Inno Setup Setup Data (5..7) (u)", true, std::nullopt},
        {"Inno Setup Setup Data (", true, std::nullopt},
        {"Some Other Data (5.5.7) (u)", true, std::nullopt},
        {"", true, std::nullopt},
        // No NUL: all 64 bytes are the text; the filler after ")" is the suffix.
        {"Inno Setup Setup Data (5.5.7) (u)", false, Version{5, 5, 7, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_version(version_bytes(c.text, c.nul)), c.want) << c.text;
    // The version itself is well formed here; the stray 0xFF behind it is not valid UTF-8 and
    // makes the whole field unusable, unlike the 'x' filler above.
    auto bad_utf8 = version_bytes("Inno Setup Setup Data (5.5.7) (u) \xff");
    EXPECT_EQ(parse_version(bad_utf8), std::nullopt);
}

// The range is half open: 5.5.0 is in, 6.3.0 is out. The Unicode check comes before the range
// check, which is why 4.0.0 without Unicode is refused for its missing Unicode and not for its
// age.
TEST(InnoVersion, AcceptsOnlyUnicodeFrom550Below630) {
    const struct {
        std::optional<Version> v;
        std::string want;
    } cases[] = {
        {Version{5, 5, 0, true}, ""},
        {Version{6, 2, 9, true}, ""},
        {Version{5, 5, 7, true}, ""},
        {std::nullopt, "no Inno Setup data version"},
        {Version{5, 5, 7, false}, "Inno Setup 5.5.7 without Unicode is not supported"},
        {Version{4, 0, 0, false}, "Inno Setup 4.0.0 without Unicode is not supported"},
        {Version{5, 4, 2, true}, "Inno Setup 5.4.2 is not supported (only 5.5.0 up to 6.3.0)"},
        {Version{6, 3, 0, true}, "Inno Setup 6.3.0 is not supported (only 5.5.0 up to 6.3.0)"},
    };
    for (const auto& c : cases) {
        // Success is mapped to an empty string, so one table can hold accepted and refused
        // versions.
        auto r = accept_version(c.v);
        EXPECT_EQ(r ? std::string() : r.error().message(), c.want);
    }
}

// The cases sit on both sides of each change: 46 becomes 47 at 5.5.7, 47 drops to 45 at 5.6.1, and
// 6.0.0 has 48. The count does not simply grow with the version, so a single threshold would not
// do.
TEST(InnoVersion, HeaderFlagCounts) {
    const std::pair<Version, std::uint32_t> cases[] = {
        {{5, 5, 0}, 46}, {{5, 5, 6}, 46}, {{5, 5, 7}, 47}, {{5, 6, 0}, 47},
        {{5, 6, 1}, 45}, {{5, 7, 0}, 45}, {{6, 0, 0}, 48}, {{6, 2, 9}, 48},
    };
    for (const auto& [v, n] : cases)
        EXPECT_EQ(header_flags(v), n) << fmt::format("{}", v);
}

TEST(InnoLoader, FindsTheTableAndChecksIt) {
    iw::Layout layout;
    const ByteVec good = iw::build(small_spec(), &layout);
    tk::TempDir dir;
    // Rewrites the same file for each variant and returns the header and data offsets, or the
    // error, of the loader search alone, without opening the whole installer.
    auto offsets_of = [&](const ByteVec& bytes) {
        tk::write_file(dir / "x.exe", bytes);
        auto f = File::open(dir / "x.exe");
        EXPECT_TRUE(f.has_value());
        return loader_offsets(*f);
    };
    auto ok = offsets_of(good);
    ASSERT_TRUE(ok.has_value()) << ok.error().full();
    EXPECT_EQ(ok->first, layout.header);
    EXPECT_EQ(ok->second, layout.data);

    ByteVec bad = good;
    // Byte 33 lies behind the 12-byte magic but inside the 44-byte table, so the table is still
    // found and the damage has to be caught by its checksum.
    bad[layout.loader + 33] ^= 1;
    EXPECT_EQ(offsets_of(bad).error().message(), "loader table checksum");

    // Keeps 43 of the table's 44 bytes. The magic is complete, so the error speaks of a table cut
    // off and not of one that was not found.
    EXPECT_EQ(offsets_of(ByteVec(good.begin(), good.begin() + static_cast<long>(layout.loader + 43)))
                  .error()
                  .message(),
              "loader table cut off");
    EXPECT_EQ(offsets_of(tk::bytes_of("short")).error().message(),
              "no Inno Setup installer (loader table not found)");
    EXPECT_EQ(offsets_of(ByteVec(5000, 0x72)).error().message(),
              "no Inno Setup installer (loader table not found)");
}

// The magic is 12 bytes long and the table 44. At STEP - 12 the magic ends exactly with the first
// step, at STEP - 11 its last byte falls into the next one, and at STEP - 1 just its first byte is
// in the first step. WINDOW - 44 is the last place where the whole table fits.
TEST(InnoLoader, FindsTheTableWhereverItLiesInTheWindow) {
    // The search reads in steps: tables across a step's end, far into the file and beyond the window.
    constexpr std::size_t STEP = 64 * 1024;
    constexpr std::size_t WINDOW = 16u << 20;
    const struct {
        std::size_t stub;
        bool found;
    } cases[] = {
        {STEP - 12, true},    {STEP - 11, true},   {STEP - 1, true},     {STEP, true},
        {3 * STEP + 5, true}, {WINDOW - 44, true}, {WINDOW - 43, false}, {WINDOW, false},
    };
    tk::TempDir dir;
    for (const auto& c : cases) {
        iw::Spec s = small_spec();
        s.stub_size = c.stub;
        iw::Layout layout;
        tk::write_file(dir / "x.exe", iw::build(s, &layout));
        auto f = File::open(dir / "x.exe");
        ASSERT_TRUE(f.has_value());
        auto r = loader_offsets(*f);
        if (!c.found) {
            ASSERT_FALSE(r.has_value()) << c.stub;
            // Decides by whether the magic still fits into the window. For WINDOW - 43 it ends at
            // WINDOW - 31, so it is seen but its table is one byte too long; for WINDOW it lies
            // outside and nothing is found.
            EXPECT_EQ(r.error().full(), c.stub + 12 <= WINDOW
                                            ? "loader table cut off"
                                            : "no Inno Setup installer (loader table not found)")
                << c.stub;
            continue;
        }
        ASSERT_TRUE(r.has_value()) << c.stub << ": " << r.error().full();
        EXPECT_EQ(r->first, layout.header) << c.stub;
        EXPECT_EQ(r->second, layout.data) << c.stub;
    }
}

TEST(InnoLoader, MagicAWinsOverAnEarlierMagicB) {
    iw::Spec a = small_spec();
    iw::Layout la;
    ByteVec bytes = iw::build(a, &la);
    // A valid-looking magic B table earlier in the stub that points nowhere.
    iw::Spec b = small_spec();
    b.magic_b = true;
    iw::Layout lb;
    const ByteVec other = iw::build(b, &lb);
    // Copies the complete 44-byte table, magic and checksum included, to offset 100, ahead of the
    // real one.
    std::copy_n(other.begin() + static_cast<long>(lb.loader), 44, bytes.begin() + 100);
    bytes[100 + 32] = 0xEE;  // wrong offsets, but the table is never used
    EXPECT_EQ(open_error(bytes), "ok");
    // Magic B alone is found.
    EXPECT_EQ(open_error(other), "ok");
    // Magic A in a later read step still wins over the earlier magic B.
    iw::Spec far = small_spec();
    // At 300 KiB the real table lies in the fifth 64 KiB step, while the copied one is in the
    // first. A search that stopped at the end of the step with the first hit would pick the wrong
    // table.
    far.stub_size = 300 * 1024;
    iw::Layout lf;
    ByteVec far_bytes = iw::build(far, &lf);
    std::copy_n(other.begin() + static_cast<long>(lb.loader), 44, far_bytes.begin() + 100);
    far_bytes[100 + 32] = 0xEE;
    EXPECT_EQ(open_error(far_bytes), "ok");
}

// Builds a stored block: a little-endian CRC over the next five bytes, then the size s in four
// bytes and a zero flag for "not compressed", then the pieces. The header takes 9 bytes. s is
// written as given and not compared with the pieces, so a test can announce more than it supplies.
ByteVec handmade_block(std::uint32_t s, ByteVec pieces) {
    ByteVec head = {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8),
                    static_cast<std::uint8_t>(s >> 16), static_cast<std::uint8_t>(s >> 24), 0};
    const auto crc = iw::crc32(head);
    ByteVec out = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                   static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), pieces.begin(), pieces.end());
    return out;
}

// One piece is the little-endian CRC of its data followed by the data, so it takes n + 4 bytes of
// the block's size.
ByteVec piece(std::size_t n, std::uint8_t fill) {
    ByteVec data(n, fill);
    const auto crc = iw::crc32(data);
    ByteVec out = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                   static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Reads the whole payload of a block stored at offset 3 of a file; "" on success.
std::string read_block(const ByteVec& block, ByteVec* payload, std::uint64_t* end = nullptr) {
    tk::TempDir dir;
    ByteVec file = {1, 2, 3};
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), {9, 9});
    tk::write_file(dir / "b", file);
    auto f = File::open(dir / "b");
    auto b = open_block(*f, 3);
    if (!b) return b.error().full();
    if (end) *end = b->end;
    // 1000 does not divide 4096, so reads end inside pieces and the reader has to carry the rest
    // over to the next call.
    std::uint8_t buf[1000];
    for (;;) {
        auto n = b->reader->read(buf);
        if (!n) return n.error().full();
        if (*n == 0) return "";
        payload->insert(payload->end(), buf, buf + *n);
    }
}

// s counts the checksums too: 4100 is one full piece, 4 + 4096, and 4105 is a full piece plus 4 +
// 1 for a single byte. 4101 leaves one byte behind the full piece, too few for another checksum,
// so reading fails there, yet the 4096 bytes before it have been delivered.
TEST(InnoBlock, PiecesSplitAt4096) {
    const struct {
        std::uint32_t s;
        ByteVec pieces;
        std::size_t want_len;
        std::string want_error;
    } cases[] = {
        {0, {}, 0, ""},
        {4099, piece(4095, 1), 4095, ""},
        {4100, piece(4096, 2), 4096, ""},
        {4101,
         [] {
             auto p = piece(4096, 3);
             p.push_back(0);
             return p;
         }(),
         4096, "block piece cut off"},
        {4105,
         [] {
             auto p = piece(4096, 3);
             auto q = piece(1, 4);
             p.insert(p.end(), q.begin(), q.end());
             return p;
         }(),
         4097, ""},
    };
    for (const auto& c : cases) {
        ByteVec payload;
        std::uint64_t end = 0;
        EXPECT_EQ(read_block(handmade_block(c.s, c.pieces), &payload, &end), c.want_error) << c.s;
        EXPECT_EQ(payload.size(), c.want_len) << c.s;
        if (c.want_error.empty()) {
            // The end is an offset in the file, not in the block: 3 bytes in front, 9 of header
            // and s of pieces, so 4117 for s = 4105.
            EXPECT_EQ(end, 3 + 9 + c.s);
        }
    }
}

// Byte 0 belongs to the header's checksum. Byte 100 is piece data, which starts at 9 + 4 = 13, so
// the header stays valid and the error comes from the piece.
TEST(InnoBlock, ChecksumsAreChecked) {
    ByteVec payload;
    auto block = handmade_block(4100, piece(4096, 7));
    block[0] ^= 1;
    EXPECT_EQ(read_block(block, &payload), "block header checksum");
    block = handmade_block(4100, piece(4096, 7));
    block[100] ^= 1;
    EXPECT_EQ(read_block(block, &payload), "block piece checksum");
    // The block header runs past the end of the file.
    EXPECT_THAT(read_block(ByteVec{1, 2, 3}, &payload), testing::StartsWith("block header: "));
    // Pieces announced but not in the file.
    payload.clear();
    // The header is valid and promises 9000 bytes, but 4100 and the two trailing ones are all
    // there is. This is the file running out, so the text differs from "block piece cut off",
    // where the announced size itself leaves no room for a piece.
    EXPECT_EQ(read_block(handmade_block(9000, piece(4096, 1)), &payload), "unexpected end of file");
}

TEST(InnoBlock, Lzma1BlocksDecodeAcrossPieces) {
    for (auto mode : {iw::BlockMode::Stored, iw::BlockMode::Lzma1}) {
        // Random bytes hardly compress, so the LZMA stream stays longer than one 4096-byte piece
        // too and the decoder has to be fed across piece borders. Stored, the data takes five
        // pieces, the last with 3616 bytes.
        const ByteVec data = tk::TestRng(9).bytes(20000);
        ByteVec payload;
        EXPECT_EQ(read_block(iw::block(data, mode), &payload), "");
        EXPECT_EQ(payload, data);
    }
}

TEST(InnoBlock, HugeLzmaDictionaryIsRefused) {
    ByteVec body = iw::lzma1_raw(tk::bytes_of("hello"), 1u << 16);
    // A raw LZMA1 body starts with one properties byte, and the next four hold the dictionary size
    // in little-endian order.
    body[1] = body[2] = body[3] = body[4] = 0xFF;  // dictionary size 4 GiB - 1
    ByteVec pieces = iw::crc32(body) == 0 ? ByteVec{} : ByteVec{};
    const auto crc = iw::crc32(body);
    // The piece checksum is taken after the size was changed, so the piece passes its check and
    // the refusal has to come from the decoder's memory limit.
    pieces = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
              static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
    pieces.insert(pieces.end(), body.begin(), body.end());
    ByteVec block = handmade_block(static_cast<std::uint32_t>(pieces.size()), pieces);
    // handmade_block wrote the flag for a stored block. Byte 8 is the last of the five header
    // bytes under the checksum, so the checksum has to be made again over bytes 4 to 8 and stored
    // in the first four.
    block[8] = 1;
    const auto hcrc = iw::crc32(std::span(block).subspan(4, 5));
    for (int i = 0; i < 4; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(hcrc >> (8 * i));
    ByteVec payload;
    EXPECT_EQ(read_block(block, &payload), "LZMA decoder: Memory usage limit was reached");
}

// Unpaired surrogates turn into U+FFFD, EF BF BD in UTF-8, instead of failing the read. For the
// pair D83D DE00, 0x3D shifted left by 10 is 0xF400; with 0x200 and 0x10000 added that is U+1F600.
TEST(InnoCur, DecodesUtf16Strings) {
    const struct {
        ByteVec raw;
        std::string want;
    } cases[] = {
        {{0x41, 0, 0x42, 0}, "AB"},
        {{0x41, 0, 0x42}, "A"},  // odd length: last byte dropped
        {{0x00, 0xD8, 0x41, 0},
         "\xEF\xBF\xBD"
         "A"},                                           // lone high surrogate
        {{0x00, 0xDC}, "\xEF\xBF\xBD"},                  // lone low surrogate
        {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},  // a pair
        {{0xE4, 0x00}, "\xC3\xA4"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // The length prefix counts bytes, not characters, and is 32 bits in little-endian order.
        // The samples are shorter than 256 bytes, so the lowest byte is enough.
        ByteVec b = {static_cast<std::uint8_t>(c.raw.size()), 0, 0, 0};
        b.insert(b.end(), c.raw.begin(), c.raw.end());
        MemStream s(b);
        Cur cur(s);
        auto t = cur.text();
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(*t, c.want);
    }
}

// The length is judged before any data is fetched: 0x04000000 is refused at once, although the
// stream holds nothing behind the prefix, while 0x03FFFFFF passes and fails on the missing data.
TEST(InnoCur, ReportsCutOffsAndLongStrings) {
    {
        MemStream s({0, 0, 0, 4});  // 0x04000000 bytes
        Cur cur(s);
        EXPECT_EQ(cur.text().error().full(), "string too long");
    }
    {
        MemStream s({0xFF, 0xFF, 0xFF, 0x03});  // exactly the limit: allowed, but the data is missing
        Cur cur(s);
        EXPECT_EQ(cur.text().error().full(), "setup header cut off: unexpected end of file");
    }
    {
        MemStream s({1, 2});
        Cur cur(s);
        EXPECT_EQ(cur.u32().error().full(), "setup header cut off: unexpected end of file");
    }
    {
        // skip reports the cut without an inner cause, while u32 and text add "unexpected end of
        // file". The installer tests below show both endings. Skipping exactly to the end is
        // allowed.
        MemStream s({1, 2});
        Cur cur(s);
        EXPECT_EQ(cur.skip(3).error().full(), "setup header cut off");
        MemStream t({1, 2, 3});
        Cur c2(t);
        EXPECT_TRUE(c2.skip(3).has_value());
    }
}

TEST(InnoHeader, ReadsEveryAcceptedVersionClass) {
    // Takes versions from both sides of each change in the header flag count, plus the lowest
    // accepted one, so each header layout is read in full.
    const iw::WriterVersion versions[] = {{5, 5, 0}, {5, 5, 6}, {5, 5, 7}, {5, 6, 0},
                                          {5, 6, 1}, {5, 7, 0}, {6, 0, 0}, {6, 2, 9}};
    for (const auto& v : versions) {
        for (auto mode : {iw::BlockMode::Stored, iw::BlockMode::Lzma1}) {
            iw::Spec s = small_spec();
            s.version = v;
            s.header_block = mode;
            s.data_block = mode;
            // One letter beyond ASCII and one character beyond the 16-bit range, which is a
            // surrogate pair in the file, so the name goes through the whole UTF-16 decoding.
            s.app_name = "Spiel \xC3\xA4 \xF0\x9F\x98\x80";
            s.compression = iw::Method::Lzma1;
            tk::TempDir dir;
            iw::Layout layout;
            tk::write_file(dir / "setup.exe", iw::build(s, &layout));
            auto inst = Installer::open(dir / "setup.exe");
            ASSERT_TRUE(inst.has_value())
                << fmt::format("{}.{}.{}: ", v.major, v.minor, v.patch) << inst.error().full();
            EXPECT_EQ(inst->header_offset, layout.header);
            EXPECT_EQ(inst->data_offset, layout.data);
            EXPECT_EQ(inst->app_name, s.app_name);
            EXPECT_EQ(inst->version, (Version{v.major, v.minor, v.patch, true}));
            EXPECT_EQ(inst->compression, 3);
            // The five data entries stay separate here, while the three parts of Snd/0.snd are
            // joined into one of the three files.
            EXPECT_EQ(inst->data.size(), s.entries.size());
            ASSERT_EQ(inst->files.size(), 3u);
            EXPECT_EQ(inst->files[0].path, "gfx.lib");
            EXPECT_EQ(inst->files[1].path, "Gfx/0.gfx");
            EXPECT_EQ(inst->files[1].size, 5000u);
            EXPECT_EQ(inst->files[2].path, "Snd/0.snd");
            EXPECT_EQ(inst->files[2].languages, "en");
            EXPECT_EQ(inst->files[2].parts.size(), 3u);
            EXPECT_EQ(inst->files[2].size, 9000u);
            EXPECT_TRUE(inst->files[2].md5.has_value());
        }
    }
}

TEST(InnoHeader, RefusesWhatItCannotRead) {
    const struct {
        std::function<void(iw::Spec&)> change;
        std::string want;
    } cases[] = {
        {[](iw::Spec& s) { s.version.unicode = false; }, "Inno Setup 5.5.7 without Unicode is not supported"},
        {[](iw::Spec& s) {
             s.version = {5, 4, 2};
         },
         "Inno Setup 5.4.2 is not supported (only 5.5.0 up to 6.3.0)"},
        {[](iw::Spec& s) {
             s.version = {6, 3, 0};
         },
         "Inno Setup 6.3.0 is not supported (only 5.5.0 up to 6.3.0)"},
        {[](iw::Spec& s) { s.version_override = "Inno Setup Setup Data (5.5)"; },
         "no Inno Setup data version"},
        {[](iw::Spec& s) { s.compression = static_cast<iw::Method>(5); },
         "header block at {H}: setup header: unknown compression 5"},
        // The sixth record is read from the filler behind the five real ones.
        {[](iw::Spec& s) { s.file_count = 1000; },
         "header block at {H}: file record 6 of 1000: setup header cut off"},
        {[](iw::Spec& s) { s.file_count = MAX_ENTRIES + 1; },
         fmt::format("header block at {{H}}: setup header: too many entries ({})", MAX_ENTRIES + 1)},
        {[](iw::Spec& s) { s.data_entry_count = 0xFFFFFFFF; },
         "header block at {H}: setup header: too many entries (4294967295)"},
        {[](iw::Spec& s) {
             s.data_entry_count = 1000;
             s.data_block = iw::BlockMode::Lzma1;
         },
         "data-entry block at {D}: data entry 6 of 1000: setup header cut off: unexpected end of file"},
    };
    for (const auto& c : cases) {
        // Starts from a fresh spec each time, so one case's change cannot leak into the next.
        iw::Spec s = small_spec();
        c.change(s);
        iw::Layout l;
        const ByteVec bytes = iw::build(s, &l);
        // The wanted texts are format strings themselves, because the offsets are known only after
        // building. The one that is already formatted once writes its placeholder with doubled
        // braces to keep it for this call. The header block starts 64 bytes after the header
        // offset, behind the version field.
        EXPECT_EQ(open_error(bytes), fmt::format(fmt::runtime(c.want), fmt::arg("H", l.header + 64),
                                                 fmt::arg("D", l.data_block)));
    }
    tk::TempDir dir;
    // Does not go through open_error: a file that cannot be opened has "opening" as its outermost
    // context, not "reading the installer".
    auto missing = Installer::open(dir / "none.exe");
    EXPECT_EQ(missing.error().full(),
              fmt::format("opening {}: No such file or directory", (dir / "none.exe").string()));
    // The version bytes lie beyond the end of the file.
    iw::Layout l;
    ByteVec bytes = iw::build(small_spec(), &l);
    // Leaves 10 of the 64 version bytes, so the loader table is still good and the first read at
    // the header offset fails.
    bytes.resize(l.header + 10);
    EXPECT_EQ(open_error(bytes), "setup data version: unexpected end of file");
}

TEST(InnoHeader, ErrorsShowTheirWholeChain) {
    iw::Layout l;
    iw::Spec s = small_spec();
    s.header_block = iw::BlockMode::Lzma1;
    const ByteVec good = iw::build(s, &l);
    // Cut inside the version bytes; a damaged piece of the compressed header block's properties; a cut
    // in the data-entry block.
    ByteVec cut(good.begin(), good.begin() + static_cast<long>(l.header + 10));
    ByteVec damaged = good;
    // Skips the 64 version bytes, the 9-byte block header, the 4-byte piece checksum and the first
    // properties byte, and so hits the dictionary size. The piece checksum notices the change
    // before the decoder sees the value, which is why the error names the checksum under "LZMA
    // properties".
    damaged[l.header + 64 + 9 + 4 + 1] ^= 0x40;
    iw::Spec d = small_spec();
    d.data_entry_count = 1000;
    iw::Layout dl;
    const ByteVec cut_entries = iw::build(d, &dl);
    const struct {
        ByteVec bytes;
        std::string want;
    } cases[] = {
        {cut, "setup data version: unexpected end of file"},
        {damaged, fmt::format("header block at {}: LZMA properties: block piece checksum", l.header + 64)},
        {cut_entries,
         fmt::format(
             "data-entry block at {}: data entry 6 of 1000: setup header cut off: unexpected end of file",
             dl.data_block)},
    };
    for (const auto& c : cases) {
        tk::TempDir dir;
        tk::write_file(dir / "setup.exe", c.bytes);
        auto inst = Installer::open(dir / "setup.exe");
        ASSERT_FALSE(inst.has_value()) << c.want;
        const std::string want =
            fmt::format("reading the installer {}: {}", (dir / "setup.exe").string(), c.want);
        EXPECT_EQ(fmt::format("{}", inst.error()), want);
        EXPECT_EQ(inst.error().to_string(), want);
        // The width applies to the joined text as a whole: "b: a" has four characters, so one
        // blank goes in front.
        EXPECT_EQ(fmt::format("{:>5}", Error::msg("a").context("b")), " b: a");
    }
}

TEST(InnoHeader, SurvivesTruncationAndByteFlips) {
    // Kept as small as possible, with a tiny stub and dictionary, because the sweeps below open
    // one variant for each length and each flipped byte, in both block modes.
    iw::Spec s;
    iw::add_plain(s, "gfx.lib", tk::bytes_of("g"));
    iw::add_multipart(s, "Map/m.map", tk::bytes_of("multi part file"), 2);
    s.list_counts = {0, 1, 0, 0, 0, 0, 1};
    s.stub_size = 16;
    s.lzma_dict = 4096;
    tk::TempDir dir;
    const fs::path exe = dir / "t.exe";
    // Rewrites the one fixture file in place: the sweeps open it many thousand times. It is cut to length
    // after writing, never emptied first: truncating a file to nothing makes the file system flush it.
    auto put = [&](std::span<const std::uint8_t> b) {
        const int fd = ::open(exe.c_str(), O_WRONLY | O_CREAT, 0644);
        // A failed ASSERT in here leaves just the lambda, not the test, so the sweep goes on with
        // whatever the file then holds.
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
        // Without this, a shorter variant would keep the tail of the one before it, and a
        // truncation would not be seen as one.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(b.size())), 0);
        ::close(fd);
    };
    for (auto mode : {iw::BlockMode::Stored, iw::BlockMode::Lzma1}) {
        s.header_block = mode;
        s.data_block = mode;
        iw::Layout layout;
        const ByteVec bytes = iw::build(s, &layout);
        // Every cut before the data area fails cleanly; cuts inside it still open (extraction notices them).
        tk::for_each_truncation(bytes, [&](std::span<const std::uint8_t> b) {
            put(b);
            // layout.data is the exact border: with one byte less, opening has to fail, and from
            // there on it has to succeed, because opening does not look at the file contents.
            EXPECT_EQ(Installer::open(exe).has_value(), b.size() >= layout.data) << b.size();
        });
        tk::for_each_byte_flip(bytes, [&](std::span<const std::uint8_t> b) {
            put(b);
            auto inst = Installer::open(exe);
            // Refusing a flipped installer is a good result. One that still opens, for example
            // because the flip hit the data area, must not hand out a path that safe_path would
            // refuse.
            if (!inst) return;
            for (const auto& f : inst->files)
                EXPECT_TRUE(safe_path(f.path).has_value());
        });
    }
}

// Backslashes become slashes before the checks, so "a\..\b" is refused like "a/../b". Empty and
// absolute paths are refused, and so is ".." as a component anywhere, while "." is refused just at
// the start. Nothing is tidied up: "a//b" and "a/./b" come back as they are, and names such as
// "..." or "..a" are ordinary.
TEST(InnoPaths, SafePath) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Gfx\\x.gfx", "Gfx/x.gfx"},
        {"a/b/c", "a/b/c"},
        {"a//b", "a//b"},
        {"a/./b", "a/./b"},
        {"a/", "a/"},
        {"C:\\x", "C:/x"},  // a plain name on the systems we write to: stays below the target
        {"", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\x", std::nullopt},
        {"..", std::nullopt},
        {"a/../../b", std::nullopt},
        {"a\\..\\b", std::nullopt},
        {"./a", std::nullopt},
        {".", std::nullopt},
        {"/", std::nullopt},
        {"a/..", std::nullopt},
        {"...", "..."},
        {"..a", "..a"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(safe_path(in), want) << in;
}

// The name must match completely and in case, so "before_install" does not match a call of
// before_install_dependency. Arguments are trimmed, and a doubled quote inside quotes stands for
// one, so '''' gives a single quote. Empty parentheses yield one empty argument, not none. Text
// after the closing parenthesis is ignored, but a missing end or two values without a comma give
// no result.
TEST(InnoScript, CallArgs) {
    using V = std::vector<std::string>;
    const struct {
        std::string expr, name;
        std::optional<V> want;
    } cases[] = {
        {"before_install('0123', 'Data\\file.bin', 3)", "before_install", V{"0123", "Data\\file.bin", "3"}},
        {"  f ( a , 'b c' ,c)  trailing", "f", V{"a", "b c", "c"}},
        {"f()", "f", V{""}},
        {"f(,)", "f", V{"", ""}},
        {"f('it''s')", "f", V{"it's"}},
        {"f('''')", "f", V{"'"}},
        {"f('a' 'b')", "f", std::nullopt},
        {"f('abc", "f", std::nullopt},
        {"f(a", "f", std::nullopt},
        {"f(", "f", std::nullopt},
        {"f", "f", std::nullopt},
        {"g(a)", "f", std::nullopt},
        {"F(a)", "f", std::nullopt},
        {"before_install_dependency(a)", "before_install", std::nullopt},
        {"before_install_dependency(a)", "before_install_dependency", V{"a"}},
        {"f(a b)", "f", std::nullopt},
        {"\xC2\xA0"
         "f(\xE2\x80\x83x)",
         "f", V{"x"}},  // Unicode white space
    };
    for (const auto& c : cases)
        EXPECT_EQ(call_args(c.expr, c.name), c.want) << c.expr;
}

// The items between # are alternatives, and one match is enough: "en" or "english" matches, and
// "!" turns an item around, so "!de" matches while "!en" does not. In "de # !en" neither item
// does. Blank text counts as a match, and case matters.
TEST(InnoScript, ForEnglish) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},          {"en", true},     {"en#de", true},  {"english#fr", true}, {"!de", true},
        {" # ", true},       {"en#!de", true}, {"de#fr", false}, {"!en", false},       {"!english", false},
        {"de # !en", false}, {"e", false},     {"EN", false},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(for_english(in), want) << in;
}

RawFile plain(std::string dest, std::uint32_t loc) {
    return RawFile{std::move(dest), "", "", "", loc};
}
// args goes into the call as it stands, so the caller writes the quotes. The {tmp} destination
// keeps the record from counting as a plain file.
RawFile start(std::string args, std::string check = "") {
    return RawFile{"{tmp}\\p", std::move(check), "before_install(" + args + ")", "", 0};
}
// size becomes the unquoted third argument of the after_install call. Filling before as well makes
// one record both the start of a file and its first part.
RawFile part(std::string size, std::uint32_t loc, std::string before = "") {
    return RawFile{"{tmp}\\p", "", std::move(before), "after_install('a', 'b', " + size + ")", loc};
}

// Two of the eight records survive. The others fail on the spelling of {app}, another folder, a
// path that climbs out, an empty name, or data entry 3 where the valid ones are 0 to 2. A plain
// file takes its size from its data entry, so entry 1 gives 20.
TEST(InnoFiles, PlainRecords) {
    std::vector<DataEntry> data(3);
    data[0].file_size = 10;
    data[1].file_size = 20;
    const std::vector<RawFile> raw = {
        plain("{app}\\Gfx\\x.gfx", 1), plain("{APP}\\a", 0), plain("{tmp}\\a", 0), plain("{app}\\..\\x", 0),
        plain("{app}\\", 0),           plain("{app}", 0),    plain("{app}/ok", 0), plain("{app}\\far", 3),
    };
    const auto files = logical_files(raw, data);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], (FileEntry{"Gfx/x.gfx", "", {Part{0, 1, false}}, 20, std::nullopt}));
    EXPECT_EQ(files[1], (FileEntry{"ok", "", {Part{0, 0, false}}, 10, std::nullopt}));
}

TEST(InnoFiles, MultiPartFiles) {
    std::vector<DataEntry> data(5);
    const std::string md5 = "'00112233445566778899AABBCCDDEEff'";
    std::array<std::uint8_t, 16> digest{};
    // 0x11 times i gives 00, 11, 22 up to FF, the same bytes as the text above, whose mixed case
    // shows that both cases of hex digits are read.
    for (std::size_t i = 0; i < 16; ++i)
        digest[i] = static_cast<std::uint8_t>(0x11 * i);
    {
        // Start and first part on one record, then two more parts.
        auto first = part("5", 0, "before_install(" + md5 + ", 'Data\\f.bin', 3)");
        first.check = "check_if_install('en#de')";
        // The sizes come from the after_install calls, and each part starts where the one before
        // it ended: 0, then 5, then 5 + 7 = 12, with 21 as the total. "+9" is read as 9.
        const auto files = logical_files({first, part("7", 1), part("+9", 2)}, data);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(
            files[0],
            (FileEntry{
                "Data/f.bin", "en#de", {Part{0, 0, true}, Part{5, 1, true}, Part{12, 2, true}}, 21, digest}));
    }
    // Part counts 0, 1 and missing expect one part; "+3" expects three.
    for (std::string args : {"'x', 'f', 0", "'x', 'f', 1", "'x', 'f'", "'x', 'f', zz"}) {
        const auto files = logical_files({start(args), part("4", 0), part("4", 1)}, data);
        ASSERT_EQ(files.size(), 1u) << args;
        // The file is complete after its first part, so the second has no file to join and is
        // dropped. 'x' is no MD5 text, which leaves the digest empty but does not cost the file.
        EXPECT_EQ(files[0].parts.size(), 1u);
        EXPECT_EQ(files[0].md5, std::nullopt);
    }
    // A new start while parts are missing outputs the earlier file as it is.
    {
        const auto files =
            logical_files({start("'x', 'a', 3"), part("1", 0), start("'x', 'b', 1"), part("2", 1)}, data);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].path, "a");
        EXPECT_EQ(files[0].size, 1u);
        EXPECT_EQ(files[1].path, "b");
    }
    // A plain record between parts is its own file and leaves the pending one alone.
    {
        const auto files =
            logical_files({start("'x', 'm', 2"), part("1", 0), plain("{app}\\p", 4), part("2", 1)}, data);
        ASSERT_EQ(files.size(), 2u);
        // Files come out in the order in which they are completed: "m" started first but is
        // finished by the last record, after "p".
        EXPECT_EQ(files[0].path, "p");
        EXPECT_EQ(files[1].path, "m");
        EXPECT_EQ(files[1].size, 3u);
    }
    // A bad part size drops the file; later parts are ignored until the next start.
    EXPECT_TRUE(logical_files({start("'x', 'm', 2"), part("12x", 0), part("2", 1)}, data).empty());
    // A part naming a missing data entry drops the file; so does ending early.
    EXPECT_TRUE(logical_files({start("'x', 'm', 2"), part("1", 9), part("2", 1)}, data).empty());
    // The same shortage as for "a" above, but there a new start pushed the incomplete file out; at
    // the end of the records it is dropped.
    EXPECT_TRUE(logical_files({start("'x', 'm', 2"), part("1", 0)}, data).empty());
    // Unsafe or missing paths start nothing.
    EXPECT_TRUE(logical_files({start("'x', '..\\m', 1"), part("1", 0)}, data).empty());
    EXPECT_TRUE(logical_files({start("'x'"), part("1", 0)}, data).empty());
    // A start call without a part call is still a plain record.
    {
        // With an {app} destination and no after_install call, the path comes from the
        // destination, "m2", and the 'm' in the call is not used.
        auto r = start("'x', 'm', 1");
        r.destination = "{app}\\m2";
        const auto files = logical_files({r}, data);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].path, "m2");
    }
    // The dependency variants count too.
    {
        RawFile r{"{tmp}\\p", "", "before_install_dependency('x', 'd', 1)",
                  "after_install_dependency('a', 'b', 4)", 0};
        const auto files = logical_files({r}, data);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].size, 4u);
    }
    // MD5 texts of the wrong length or with non-hex characters are ignored.
    for (const std::string& m : {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "g"}) {
        const auto files = logical_files({start("'" + m + "', 'f', 1"), part("1", 0)}, data);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].md5, std::nullopt) << m;
    }
}

TEST(InnoTransform, UndoesTheCallTransform) {
    tk::TestRng rng(5);
    ByteVec data = rng.bytes(200000);
    // Plants call opcodes at a fixed distance. The fifth byte is 00 or FF because other values
    // there are not treated as calls, and random data alone would give few of them.
    for (std::size_t i = 0; i + 5 < data.size(); i += 97) {
        data[i] = 0xE8;
        data[i + 4] = (i & 1) ? 0xFF : 0x00;
    }
    ByteVec b = iw::call_transform(data);
    // Without this check, a transform that changes nothing would pass the round trip as well.
    EXPECT_NE(b, data);
    undo_call_transform(b);
    EXPECT_EQ(b, data);

    // Known value: a call at 0 to relative 0x000010 is stored as absolute 0x000015.
    ByteVec one = {0xE8, 0x15, 0x00, 0x00, 0x00, 0x90};
    undo_call_transform(one);
    EXPECT_EQ(one, (ByteVec{0xE8, 0x10, 0x00, 0x00, 0x00, 0x90}));
    // A negative result flips the top byte.
    ByteVec neg = {0xE8, 0x00, 0x00, 0x00, 0x00};
    undo_call_transform(neg);
    EXPECT_EQ(neg, (ByteVec{0xE8, 0xFB, 0xFF, 0xFF, 0xFF}));
    // At 65532 or later in a 64 KiB block the byte is left alone; near the end the transform stops.
    ByteVec edge(65540, 0x90);
    // An instruction here would end at 65537, past the 65536-byte block; one at 65531 would just
    // fit.
    edge[65532] = 0xE8;
    // Three bytes follow the opcode where an operand needs four, so it has to stay as it is.
    ByteVec tail = {0x90, 0xE8, 0x01, 0x00, 0x00};
    const ByteVec edge0 = edge, tail0 = tail;
    undo_call_transform(edge);
    undo_call_transform(tail);
    EXPECT_EQ(edge, edge0);
    EXPECT_EQ(tail, tail0);
}

TEST(InnoTransform, PiecewiseUndoingMatchesTheWhole) {
    // Operands split across reads of every size, a tail that ends inside an operand included.
    tk::TestRng rng(6);
    ByteVec data = rng.bytes(140000);
    for (std::size_t i = 0; i + 5 < data.size(); i += 11) {
        data[i] = (i & 2) ? 0xE8 : 0xE9;
        data[i + 4] = (i & 4) ? 0xFF : 0x00;
    }
    // Puts an opcode with just two bytes behind it at the very end, so the last round has to
    // release an operand that is never completed.
    data[data.size() - 3] = 0xE8;
    const ByteVec packed = iw::call_transform(data);
    for (const std::size_t step : {1u, 2u, 4u, 5u, 7u, 4096u, 65533u, 200000u}) {
        ByteVec out, buf;
        std::size_t fed = 0;
        std::uint64_t base = 0;
        while (fed < packed.size() || !buf.empty()) {
            const std::size_t n = std::min(step, packed.size() - fed);
            buf.insert(buf.end(), packed.begin() + static_cast<long>(fed),
                       packed.begin() + static_cast<long>(fed + n));
            fed += n;
            // Returns how many bytes at the front of buf are final; the rest waits for more input.
            // base is the position of buf[0] in the whole stream, which the address sums and the
            // 64 KiB borders depend on. The last argument says that nothing more will come, so a
            // held-back tail is released.
            const std::size_t ready = undo_call_transform(buf, base, fed == packed.size());
            // Up to four bytes may be held back, an opcode with an incomplete operand. With five
            // or more in the buffer there has to be progress, or the loop would not end.
            ASSERT_TRUE(ready > 0 || buf.size() < 5) << step;
            out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(ready));
            buf.erase(buf.begin(), buf.begin() + static_cast<long>(ready));
            base += ready;
        }
        EXPECT_EQ(out, data) << step;
    }
}

}  // namespace
}  // namespace qx::install
