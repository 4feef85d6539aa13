/*
 * Exercises sound reading from whole banks down to single ADPCM codes. The bank tests pair a data
 * file with its index, list the slots in use and pass a slot's bytes on to the WAVE decoder. The
 * WAVE tests assemble files chunk by chunk and compare samples or the precise error, while the
 * ADPCM tests feed raw blocks and compare decoded values. A separate group searches byte buffers
 * for a table of chained records. Damaged banks are also run through the full path, where an error
 * is acceptable but output out of proportion to the input is not.
 */
#include "qx/formats/snd.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sound_writer.hpp"
#include "qx/testkit/sprite_writer.hpp"

using qx::formats::Error;
using qx::formats::IndexFile;
using qx::formats::snd::decode_ima_adpcm;
using qx::formats::snd::decode_wav;
using qx::formats::snd::Slot;
using qx::formats::snd::variant_table;
using qx::formats::snd::VariantTable;
using qx::testkit::ByteVec;
using qx::testkit::WavWriter;

namespace {

// Writes the low byte first, so 8000 (0x1F40) becomes 40 1F. Only the low 16 bits of a value
// survive; a 32-bit field is passed as two values, low half first.
ByteVec le16(std::initializer_list<int> values) {
    ByteVec out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// Builds the 4-byte header of one channel: predictor low byte first, step index, then a filler
// byte. The filler is deliberately nonzero, so a decoder that gave it meaning would miss the
// expected samples. A predictor of -5 is stored as FB FF.
ByteVec ima_block_header(std::int16_t predictor, std::uint8_t index) {
    return {static_cast<std::uint8_t>(predictor),
            static_cast<std::uint8_t>(static_cast<std::uint16_t>(predictor) >> 8), index, 0xEE};
}

ByteVec cat(ByteVec a, const ByteVec& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Returns interleaved samples, frame by frame. Each channel has its own frequency (steps of 0.05,
// 0.08, 0.11 radians per frame), so swapped channels would show up as wrong values. Frame 0 is
// zero in all channels.
std::vector<std::int16_t> sine(std::size_t frames, std::uint16_t channels) {
    std::vector<std::int16_t> out;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            out.push_back(static_cast<std::int16_t>(12000 * std::sin(double(f) * (0.05 + 0.03 * double(c)))));
    return out;
}

std::vector<std::int16_t> cat2(std::vector<std::int16_t> a, const std::vector<std::int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Dereferences the parse result without a check, so pass only index bytes that are known to parse.
IndexFile index_of(const ByteVec& sil) {
    return *IndexFile::parse(sil);
}

}  // namespace

TEST(SoundBank, ListsUsedSlotsInIndexOrder) {
    qx::testkit::SoundBankWriter w;
    const ByteVec a = qx::testkit::wav_pcm8(ByteVec{1, 2, 3}, 1, 11025);
    const ByteVec b = qx::testkit::wav_pcm8(ByteVec{4}, 1, 22050);
    w.add_empty();
    w.add(a, 0xAABBCCDD);
    w.add_empty();
    w.add(b, 7);
    const auto files = w.finish();
    auto slots = qx::formats::snd::entries(files.snd, index_of(files.sil));
    ASSERT_TRUE(slots);
    ASSERT_EQ(slots->size(), 2u);
    // The offset points at the WAVE bytes, not at the entry. An entry starts with two 4-byte
    // fields, the word and the length, so the first sound at 28 belongs to an entry at 20.
    EXPECT_EQ((*slots)[0], (Slot{1, 28, static_cast<std::uint32_t>(a.size()), 0xAABBCCDD}));
    EXPECT_EQ((*slots)[1].slot, 3u);
    EXPECT_EQ((*slots)[1].word, 7u);
    // The second sound is decoded through its listed offset and length, which proves that the pair
    // frames a complete WAVE file.
    const auto& s = (*slots)[1];
    auto sound = decode_wav(qx::formats::Bytes(files.snd).subspan(s.offset, s.length));
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->rate, 22050u);

    // A bank with nothing but empty slots is valid and yields an empty list, not an error.
    qx::testkit::SoundBankWriter empty;
    empty.add_empty();
    empty.add_empty();
    const auto none = empty.finish();
    EXPECT_TRUE(qx::formats::snd::entries(none.snd, index_of(none.sil))->empty());
}

TEST(SoundBank, SlotsBeyondTheDataFileFail) {
    const ByteVec data(40, 0);
    struct Case {
        std::uint32_t offset;
        std::uint32_t length;  // written at offset + 4 when it fits
        Error want;
    };
    // The checks follow the read order in a 40-byte file. At 37 the word itself does not fit; at
    // 36 it does, but the length at 40 does not. At 20 the sound starts at 28, so a length of 13
    // ends at 41. The length 0xFFFFFFFF would wrap to an end of 27 in 32-bit arithmetic and must
    // still be refused.
    const Case cases[] = {
        {37, 0, Error::eof(37, 4, 40)},
        {36, 0, Error::eof(40, 4, 40)},
        {0xFFFFFFF0, 0, Error::eof(0xFFFFFFF0, 4, 40)},
        {20, 13, Error::invalid("sound slot 1 exceeds file")},
        {20, 0xFFFFFFFF, Error::invalid("sound slot 1 exceeds file")},
    };
    for (const Case& c : cases) {
        ByteVec d = data;
        if (c.offset + 8 <= d.size())
            for (int i = 0; i < 4; ++i)
                d[c.offset + 4 + i] = static_cast<std::uint8_t>(c.length >> (8 * i));
        // The offset under test sits in the second position, which is why the expected message
        // names slot 1.
        const std::uint32_t idx[] = {0, c.offset};
        auto r = qx::formats::snd::entries(d, index_of(qx::testkit::index_file(idx)));
        ASSERT_FALSE(r) << c.offset;
        EXPECT_EQ(r.error(), c.want);
    }
    // Exactly filling the file is fine.
    ByteVec d = data;
    // Sets the low byte of the length field at 20 + 4. The sound then covers 28 to 40, the last
    // byte of the file.
    d[24] = 12;
    const std::uint32_t idx[] = {20};
    EXPECT_TRUE(qx::formats::snd::entries(d, index_of(qx::testkit::index_file(idx))));
    EXPECT_EQ(Error::invalid("sound slot 1 exceeds file").to_string(),
              "invalid data: sound slot 1 exceeds file");
}

TEST(DecodeWav, RefusesBrokenContainers) {
    const ByteVec pcm = qx::testkit::wav_pcm8(ByteVec{0x80}, 1, 8000);
    struct Case {
        const char* name;
        ByteVec bytes;
        Error want;
    };
    const auto prefix = [&](std::size_t n) {
        return ByteVec(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(n));
    };
    ByteVec not_riff = pcm;
    not_riff[0] = 'X';
    ByteVec not_wave = pcm;
    not_wave[11] = 'X';
    // The eof values are the read position, the bytes wanted and the size available. The order of
    // checks matters: the five-byte RIFX file must fail on its tag before the size field is read.
    // At 19 bytes only 7 remain after the 12-byte RIFF header, too few for a chunk header, so the
    // walk ends and fmt counts as missing. The rates 999 and 384001 lie one step outside the
    // accepted range.
    const Case cases[] = {
        {"empty", {}, Error::eof(0, 4, 0)},
        {"3 bytes", prefix(3), Error::eof(0, 4, 3)},
        {"not RIFF", not_riff, Error::invalid("not a RIFF file")},
        {"not RIFF, short", ByteVec{'R', 'I', 'F', 'X', 0}, Error::invalid("not a RIFF file")},
        {"7 bytes", prefix(7), Error::eof(4, 4, 7)},
        {"11 bytes", prefix(11), Error::eof(8, 4, 11)},
        {"not WAVE", not_wave, Error::invalid("not a WAVE file")},
        {"19 bytes", prefix(19), Error::invalid("missing fmt chunk")},
        {"no fmt", WavWriter().chunk("data", ByteVec{1, 2}).finish(), Error::invalid("missing fmt chunk")},
        {"no data", WavWriter().fmt(1, 1, 8000, 1, 8).chunk("LIST", ByteVec{1, 2, 3}).finish(),
         Error::invalid("missing data chunk")},
        {"unsupported", WavWriter().fmt(3, 1, 8000, 4, 32).chunk("data", ByteVec(4)).finish(),
         Error::invalid("unsupported wav format 0x3/32 bit")},
        {"PCM 4 bit", WavWriter().fmt(1, 1, 8000, 1, 4).chunk("data", ByteVec(4)).finish(),
         Error::invalid("unsupported wav format 0x1/4 bit")},
        {"ADPCM 8 bit", WavWriter().fmt(0x11, 1, 8000, 256, 8).chunk("data", ByteVec(4)).finish(),
         Error::invalid("unsupported wav format 0x11/8 bit")},
        {"ADPCM no channels", WavWriter().fmt(0x11, 0, 8000, 256, 4).chunk("data", ByteVec(4)).finish(),
         Error::invalid("unsupported wav channel count 0, expected 1 to 8")},
        {"PCM no channels", WavWriter().fmt(1, 0, 8000, 1, 8).chunk("data", ByteVec(4)).finish(),
         Error::invalid("unsupported wav channel count 0, expected 1 to 8")},
        {"9 channels", WavWriter().fmt(1, 9, 8000, 9, 8).chunk("data", ByteVec(9)).finish(),
         Error::invalid("unsupported wav channel count 9, expected 1 to 8")},
        {"65535 channels", WavWriter().fmt(1, 65535, 8000, 1, 16).chunk("data", ByteVec(4)).finish(),
         Error::invalid("unsupported wav channel count 65535, expected 1 to 8")},
        {"rate 0", WavWriter().fmt(1, 1, 0, 1, 8).chunk("data", ByteVec(4)).finish(),
         Error::invalid("unsupported wav sample rate 0, expected 1000 to 384000")},
        {"rate below", WavWriter().fmt(0x11, 1, 999, 256, 4).chunk("data", ByteVec(4)).finish(),
         Error::invalid("unsupported wav sample rate 999, expected 1000 to 384000")},
        {"rate above", WavWriter().fmt(1, 2, 384001, 4, 16).chunk("data", ByteVec(4)).finish(),
         Error::invalid("unsupported wav sample rate 384001, expected 1000 to 384000")},
    };
    for (const Case& c : cases) {
        auto r = decode_wav(c.bytes);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name << ": " << r.error().to_string();
    }
}

TEST(DecodeWav, ShortFmtBodyFailsAtTheFieldThatDoesNotFit) {
    const ByteVec full = le16({1, 1, 8000, 0, 8000, 0, 1, 8});
    ASSERT_EQ(full.size(), 16u);
    // Offset and width of the fields in a 16-byte fmt body, in reading order. The inner loop
    // depends on this order to find the first field that does not fit.
    const std::pair<std::size_t, std::size_t> fields[] = {{0, 2}, {2, 2}, {4, 4}, {8, 4}, {12, 2}, {14, 2}};
    for (std::size_t len = 0; len < 16; ++len) {
        const ByteVec body(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        // The chunk states its own short size; a data chunk follows, so the walk goes on past it.
        auto r = decode_wav(WavWriter().chunk("fmt ", body).chunk("data", ByteVec{1}).finish());
        ASSERT_FALSE(r) << len;
        // Expected offsets count from the start of the chunk body, not of the file. With 5 bytes
        // the first two fields fit, but the 4-byte rate at offset 4 does not, giving eof(4, 4, 5).
        for (const auto& [off, width] : fields) {
            if (off + width > len) {
                EXPECT_EQ(r.error(), Error::eof(off, width, len)) << len;
                break;
            }
        }
    }
}

TEST(DecodeWav, DecodesPcm) {
    auto eight = decode_wav(qx::testkit::wav_pcm8(ByteVec{0x00, 0x80, 0xFF}, 1, 11025));
    ASSERT_TRUE(eight);
    // Unsigned 8-bit samples become (b - 128) * 256, so 0xFF gives 127 * 256 = 32512 and full
    // positive scale is not reached.
    EXPECT_EQ(eight->samples, (std::vector<std::int16_t>{-32768, 0, 32512}));
    EXPECT_EQ(eight->rate, 11025u);
    EXPECT_EQ(eight->channels, 1);

    const std::vector<std::int16_t> s = {-32768, 32767, 0, -2, 1, 300};
    auto sixteen = decode_wav(qx::testkit::wav_pcm16(s, 2, 44100));
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->samples, s);
    EXPECT_EQ(sixteen->channels, 2);

    // An odd last byte is dropped.
    auto odd = decode_wav(WavWriter().fmt(1, 1, 8000, 2, 16).chunk("data", ByteVec{1, 0, 2, 0, 3}).finish());
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->samples, (std::vector<std::int16_t>{1, 2}));
}

TEST(DecodeWav, SamplesComeInWholeFrames) {
    // A 46-byte 16-bit stereo file whose data chunk is cut after one sample: no frame is complete.
    ByteVec cut = WavWriter().fmt(1, 2, 22050, 4, 16).chunk("data", ByteVec{1, 0, 2, 0}).finish();
    // The headers take 12 + 24 + 8 = 44 bytes, so 2 data bytes remain although the chunk states 4.
    // A stereo frame needs 4 bytes; the result is a success without samples.
    cut.resize(46);
    auto none = decode_wav(cut);
    ASSERT_TRUE(none) << none.error().to_string();
    EXPECT_EQ(none->channels, 2);
    EXPECT_TRUE(none->samples.empty());
    struct Case {
        const char* name;
        ByteVec bytes;
        std::vector<std::int16_t> want;
    };
    // Leftovers are cut to a multiple of the channel count, not just to whole samples. In the
    // first case 7 bytes hold three 16-bit samples, but only one stereo frame; in the second, five
    // samples give one frame of three.
    const Case cases[] = {
        {"16-bit stereo, half a frame over",
         WavWriter().fmt(1, 2, 8000, 4, 16).chunk("data", ByteVec{1, 0, 2, 0, 3, 0, 4}).finish(),
         {1, 2}},
        {"8-bit, three channels, two samples over",
         WavWriter().fmt(1, 3, 8000, 3, 8).chunk("data", ByteVec{128, 129, 130, 131, 132}).finish(),
         {0, 256, 512}},
        {"8 channels, whole", WavWriter().fmt(1, 8, 8000, 8, 8).chunk("data", ByteVec(16, 128)).finish(),
         std::vector<std::int16_t>(16, 0)},
    };
    for (const Case& c : cases) {
        auto r = decode_wav(c.bytes);
        ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
        EXPECT_EQ(r->samples, c.want) << c.name;
    }
}

TEST(DecodeWav, ChunkWalk) {
    const ByteVec fmt8 = WavWriter().fmt(1, 1, 8000, 1, 8).finish();
    struct Case {
        const char* name;
        ByteVec bytes;
        std::vector<std::int16_t> want;
    };
    // Restates the 8-bit conversion so that the cases can list raw bytes: 0x81 becomes 256.
    const auto pcm8 = [](std::initializer_list<int> v) {
        std::vector<std::int16_t> out;
        for (int b : v)
            out.push_back(static_cast<std::int16_t>((b - 128) * 256));
        return out;
    };
    // Several cases fix rules of the walk. A 3-byte chunk occupies 4 bytes, so skipping just 3
    // would misread the next header. The optional last argument of chunk is the stated size, which
    // may exceed the real body. The fact value counts frames and can only shorten the output: 2
    // frames of 2 channels keep 4 of 6 samples, while a huge value leaves the data as it is.
    const Case cases[] = {
        {"odd chunk padded before data",
         WavWriter()
             .chunk("LIST", ByteVec{9, 9, 9})
             .fmt(1, 1, 8000, 1, 8)
             .chunk("data", ByteVec{0x81})
             .finish(),
         pcm8({0x81})},
        {"later data replaces earlier",
         WavWriter().fmt(1, 1, 8000, 1, 8).chunk("data", ByteVec{1, 2}).chunk("data", ByteVec{3}).finish(),
         pcm8({3})},
        {"data size past the end is clamped",
         WavWriter().fmt(1, 1, 8000, 1, 8).chunk("data", ByteVec{5, 6}, 1000).finish(), pcm8({5, 6})},
        {"fact cuts to channels * frames",
         WavWriter().fmt(1, 2, 8000, 2, 8).fact(2).chunk("data", ByteVec{1, 2, 3, 4, 5, 6}).finish(),
         pcm8({1, 2, 3, 4})},
        {"fact longer than the data changes nothing",
         WavWriter().fmt(1, 1, 8000, 1, 8).fact(0xFFFFFFFF).chunk("data", ByteVec{1, 2}).finish(),
         pcm8({1, 2})},
        {"short fact body is ignored",
         WavWriter()
             .fmt(1, 1, 8000, 1, 8)
             .chunk("fact", ByteVec{0, 0, 0})
             .chunk("data", ByteVec{1, 2})
             .finish(),
         pcm8({1, 2})},
    };
    for (const Case& c : cases) {
        auto r = decode_wav(c.bytes);
        ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
        EXPECT_EQ(r->samples, c.want) << c.name;
    }

    // A fact chunk of 10 frames for 2 channels: 20 samples of a longer output.
    auto cut = decode_wav(WavWriter().fmt(1, 2, 8000, 4, 16).fact(10).chunk("data", ByteVec(64, 0)).finish());
    ASSERT_TRUE(cut);
    // Without the limit the 64 data bytes would give 32 samples.
    EXPECT_EQ(cut->samples.size(), 20u);
    // An odd chunk at the very end has no pad byte.
    ByteVec unpadded = WavWriter().fmt(1, 1, 8000, 1, 8).chunk("data", ByteVec{7}).finish();
    unpadded.pop_back();
    EXPECT_EQ(decode_wav(unpadded)->samples, pcm8({7}));
    // A stated fmt size past the end: the body is what is there.
    const ByteVec f = le16({1, 1, 8000, 0, 8000, 0, 1, 8});
    // Here data comes before fmt, so samples can be converted only after the walk has seen both
    // chunks.
    auto tail = WavWriter().chunk("data", ByteVec{0x90}).chunk("fmt ", f, 5000).finish();
    auto r = decode_wav(tail);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->samples, pcm8({0x90}));
}

TEST(ImaAdpcm, DecodesTheStandardCoding) {
    // Mono: header predictor 100, index 0; codes 0 then 7, then zeros.
    const ByteVec mono = cat(ima_block_header(100, 0), {0x70, 0x00, 0x00, 0x00});
    auto m = decode_ima_adpcm(mono, 1, 8);
    ASSERT_TRUE(m);
    // Codes are taken low nibble first, so 0x70 means 0, then 7. At index 0 the step is 7: code 0
    // adds 7 >> 3 = 0, and code 7 adds 0 + 7 + 3 + 1 = 11, giving 111. The index then jumps to 8
    // (step 16), so the next zero adds 2; after that the step shrinks and each zero adds 1.
    EXPECT_EQ(*m, (std::vector<std::int16_t>{100, 100, 111, 113, 114, 115, 116, 117, 118}));

    // Stereo: channel 1 decodes code 0xF (negative) from index 88; samples interleave per frame.
    const ByteVec stereo = cat(cat(ima_block_header(100, 0), ima_block_header(-5, 200)),
                               {0x70, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00});
    // With two channels, both headers come first, followed by 4-byte groups that alternate between
    // the channels. The start index 200 is beyond the step table and has to be limited to 88, the
    // last entry.
    auto s = decode_ima_adpcm(stereo, 2, 16);
    ASSERT_TRUE(s);
    // One header sample and eight codes give 9 frames, times 2 channels.
    ASSERT_EQ(s->size(), 18u);
    EXPECT_EQ((*s)[0], 100);
    EXPECT_EQ((*s)[1], -5);
    EXPECT_EQ((*s)[2], 100);
    // 4095 + 32767 + 16383 + 8191 below -5: clamped.
    EXPECT_EQ((*s)[3], -32768);
    EXPECT_EQ((*s)[4], 111);
    // Index 16 is channel 0 of frame 8, so it must match the last mono sample.
    EXPECT_EQ((*s)[16], 118);

    // The predictor clamps upwards too.
    auto up = decode_ima_adpcm(cat(ima_block_header(32767, 88), {0x77, 0, 0, 0}), 1, 8);
    ASSERT_TRUE(up);
    EXPECT_EQ((*up)[1], 32767);
    EXPECT_EQ((*up)[2], 32767);
}

TEST(ImaAdpcm, BlocksAndTheirRemainders) {
    const ByteVec block = cat(ima_block_header(50, 10), {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    auto one = decode_ima_adpcm(block, 1, 12);
    ASSERT_TRUE(one);
    // The 12-byte block has a 4-byte header and 8 bytes of codes: 1 + 16 = 17 samples.
    ASSERT_EQ(one->size(), 17u);

    struct Case {
        const char* name;
        ByteVec data;
        std::uint16_t align;
        std::vector<std::int16_t> want;
    };
    // Remainders are handled at two levels. With a block size of 15 the three extra bytes belong
    // to the same block and form an incomplete 4-byte group; with 12 they start a new block that
    // cannot hold a header. In the case with 8 extra bytes, a header and one group remain, which
    // yields 1 + 8 = 9 samples.
    const Case cases[] = {
        {"header only gives the predictor", ima_block_header(-1234, 3), 4, {-1234}},
        {"each block restarts from its header", cat(block, block), 12, cat2(*one, *one)},
        {"a trailing part of a group is dropped", cat(block, {1, 2, 3}), 15, *one},
        {"a last block shorter than its header is dropped", cat(block, {1, 2, 3}), 12, *one},
        {"a short last block keeps its whole groups", cat(block, ByteVec(block.begin(), block.begin() + 8)),
         12, cat2(*one, std::vector<std::int16_t>(one->begin(), one->begin() + 9))},
        {"empty data", {}, 4, {}},
    };
    for (const Case& c : cases) {
        auto r = decode_ima_adpcm(c.data, 1, c.align);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(*r, c.want) << c.name;
    }

    // A layout needs at least one channel and room for a 4-byte header per channel; 3 bytes for
    // mono and 7 for stereo each fall one short.
    for (const auto& [channels, align] :
         std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0, 100}, {1, 3}, {2, 7}}) {
        auto r = decode_ima_adpcm(block, channels, align);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), Error::invalid("bad ADPCM block layout"));
    }
}

TEST(ImaAdpcm, EncoderRoundTripsThroughTheWaveReader) {
    // The block sizes vary how often the state restarts. A 16-byte mono block holds 1 + 3 * 8 = 25
    // frames, and a 60-byte block with three channels holds 1 + 4 * 8 = 33, so the 1000-frame
    // input spans many blocks.
    for (const auto& [channels, align] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
             {1, 256}, {2, 512}, {1, 4 + 4 * 3}, {3, 12 * 5}}) {
        SCOPED_TRACE(testing::Message() << channels << " channels, align " << align);
        // One frame fits in the header alone, 9 fill the header and exactly one group, and 2 leave
        // most of a group unused.
        for (std::size_t frames : {1u, 2u, 9u, 1000u}) {
            const auto in = sine(frames, channels);
            auto r = decode_wav(qx::testkit::wav_ima_adpcm(in, channels, 22050, align));
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_EQ(r->channels, channels);
            EXPECT_EQ(r->rate, 22050u);
            // Codes come in groups of eight, so 2 frames would decode to 9 if the surplus were not
            // cut off. The exact size also keeps the indexing below within range.
            ASSERT_EQ(r->samples.size(), in.size()) << frames;
            // Close once the step size has adapted from its start at index 0.
            for (std::size_t i = 16 * channels; i < in.size(); ++i)
                ASSERT_NEAR(r->samples[i], in[i], 1200) << i;
            // Every block's first frame is exact.
            const std::size_t per_block = qx::testkit::ima_block_frames(channels, align);
            // The block header stores the first sample of each channel directly as the predictor,
            // so no coding error can reach it. Stepping by per_block visits just these frames.
            for (std::size_t f = 0; f < frames; f += per_block)
                for (std::size_t c = 0; c < channels; ++c)
                    EXPECT_EQ(r->samples[f * channels + c], in[f * channels + c]);
        }
    }
}

TEST(VariantTable, FindsTheFirstAlignedRunOfRecords) {
    // Each pair is a first number and a count, and a record starts where the previous one ended: 1
    // + 3 = 4, then 4 + 64 = 68. In the file a record takes three 4-byte words, the last one zero.
    const VariantTable want = {{0, 1}, {1, 3}, {4, 64}, {68, 1}};
    const ByteVec records = qx::testkit::variant_records(want);
    // Junk that almost matches before the table: a lone (0, 1, 0) record, an unaligned copy.
    ByteVec exe = cat(qx::testkit::variant_records(VariantTable{{0, 1}, {7, 1}}), ByteVec{1, 2});
    exe = cat(exe, records);  // unaligned at 26
    exe = cat(exe, ByteVec{0, 0});
    // The junk takes 24 + 2 bytes and the unaligned copy 48, so two more bytes bring the real
    // table to 76, a multiple of 4.
    const std::size_t aligned = exe.size();
    exe = cat(exe, records);
    exe = cat(exe, ByteVec(8, 0xCC));
    ASSERT_EQ(aligned % 4, 0u);
    auto t = variant_table(exe, want.size());
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, want);
    // Fewer sounds match a prefix of the same table; the first aligned place wins.
    auto two = variant_table(exe, 2);
    // The junk at the start does not qualify for two records either: after (0, 1) the next must
    // start at 1, not 7.
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, (VariantTable{{0, 1}, {1, 3}}));
}

TEST(VariantTable, RecordsMustChainTheirCounts) {
    struct Case {
        VariantTable table;
        bool found;
    };
    // The table must open with (0, 1), and counts must lie between 1 and 64. Some refused cases
    // chain correctly and fail on one rule alone: a count of 0, a count of 65, a first count of 2,
    // or a start at 1. The case with (2, 1) after (0, 1) leaves a gap.
    const Case cases[] = {
        {{{0, 1}, {1, 5}, {6, 2}}, true},    {{{0, 1}, {1, 0}, {1, 2}}, false},
        {{{0, 1}, {1, 65}, {66, 1}}, false}, {{{0, 2}, {2, 1}, {3, 1}}, false},
        {{{1, 1}, {2, 1}, {3, 1}}, false},   {{{0, 1}, {2, 1}, {3, 1}}, false},
        {{{0, 1}, {1, 64}, {65, 64}}, true},
    };
    for (const Case& c : cases) {
        auto t = variant_table(qx::testkit::variant_records(c.table), 3);
        EXPECT_EQ(t.has_value(), c.found);
    }
    ByteVec third_word = qx::testkit::variant_records(VariantTable{{0, 1}, {1, 1}});
    // Byte 20 is the third word of the second record (12 + 8), which has to be zero.
    third_word[20] = 1;
    EXPECT_FALSE(variant_table(third_word, 2));

    // Asking for zero records succeeds with an empty table, even on empty input.
    EXPECT_EQ(variant_table(ByteVec{}, 0), VariantTable{});
    // Two records need 24 bytes, so this buffer is one short.
    EXPECT_FALSE(variant_table(ByteVec(23), 2));
    EXPECT_FALSE(variant_table(ByteVec(24), 2));  // fits, but zeros are no table
    // The requested count is far beyond the buffer, and its size in bytes does not even fit in
    // size_t; the search must report no table.
    EXPECT_FALSE(variant_table(ByteVec(24), SIZE_MAX));
}

TEST(SoundBank, TruncatedAndFlippedFilesFailCleanly) {
    qx::testkit::SoundBankWriter w;
    w.add(qx::testkit::wav_pcm16(sine(40, 2), 2, 22050), 1);
    w.add_empty();
    w.add(qx::testkit::wav_ima_adpcm(sine(70, 1), 1, 11025, 36), 2);
    w.add(qx::testkit::wav_pcm8(ByteVec{1, 2, 3}, 1, 8000), 3);
    const auto files = w.finish();

    // Runs the whole path and returns quietly at the first stage that reports an error, since
    // damaged input may fail anywhere. The ASSERT macros need a void return type and leave only
    // this lambda, not the test.
    const auto decode_all = [](std::span<const std::uint8_t> snd, std::span<const std::uint8_t> sil) {
        auto index = IndexFile::parse(sil);
        if (!index) return;
        auto slots = qx::formats::snd::entries(snd, *index);
        if (!slots) return;
        for (const auto& s : *slots) {
            ASSERT_LE(s.offset + s.length, snd.size());
            auto sound = decode_wav(snd.subspan(s.offset, s.length));
            // Output sizes follow from the data chunk, never from a stated count.
            if (sound) {
                // The densest coding packs two samples into a byte, and a 4-byte block header
                // yields just one, so twice the byte count is an upper bound. The product is
                // formed in size_t because doubling a 32-bit length could wrap.
                ASSERT_LE(sound->samples.size(), 2 * std::size_t{s.length});
            }
        }
    };
    decode_all(files.snd, files.sil);
    // One file is damaged while the other stays whole, so that damage to the index meets intact
    // data and the reverse.
    qx::testkit::for_each_truncation(files.snd, [&](auto cut) { decode_all(cut, files.sil); });
    qx::testkit::for_each_truncation(files.sil, [&](auto cut) { decode_all(files.snd, cut); });
    qx::testkit::for_each_byte_flip(files.snd, [&](auto flipped) { decode_all(flipped, files.sil); });
    qx::testkit::for_each_byte_flip(files.sil, [&](auto flipped) { decode_all(files.snd, flipped); });

    // Each WAVE file alone: every prefix either decodes or fails, and the full file decodes.
    for (const ByteVec& wav : {qx::testkit::wav_pcm16(sine(10, 1), 1, 8000),
                               qx::testkit::wav_ima_adpcm(sine(30, 2), 2, 8000, 24)}) {
        // The intact file must decode first; otherwise the loop below would pass even if each
        // prefix were refused.
        ASSERT_TRUE(decode_wav(wav));
        qx::testkit::for_each_truncation(wav, [&](auto cut) {
            auto r = decode_wav(cut);
            if (r) {
                // The bound uses the size of the prefix, so headers that still state the full
                // length must not inflate the output.
                EXPECT_LE(r->samples.size(), 2 * cut.size());
            }
        });
    }
}
