/*
 * Builds map files in memory, parses them with MapFile::parse and compares chunks, records and
 * errors. After an optional 6656-byte stub come a checksum word and a version word, then chunks,
 * each a 24-byte enciphered header followed by a compressed payload. Parsing walks the headers
 * only; read() and record readers such as players() unpack a payload when called, so a broken
 * payload shows up there and not in parse. Sweeps at the end run the same calls over cut and
 * changed copies of a full map.
 */
#include "qx/formats/map.hpp"

#include <gtest/gtest.h>

#include "qx/formats/checksum.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/lib_encoder.hpp"
#include "qx/testkit/map_writer.hpp"

using qx::formats::AraKey;
using qx::formats::Chunk;
using qx::formats::ChunkKind;
using qx::formats::ChunkType;
using qx::formats::Error;
using qx::formats::GeneralInfo;
using qx::formats::MapBuilding;
using qx::formats::MapFile;
using qx::formats::MapLayer;
using qx::formats::MapPlayer;
using qx::formats::MapStack;
using qx::formats::MapVesker;
using qx::formats::Result;
using qx::testkit::ByteVec;
using qx::testkit::MapChunk;
using qx::testkit::MapDesc;
using qx::testkit::MapWriter;
using qx::testkit::TEST_MAP_KEY;

namespace {

// Headers are deciphered with this key, so it has to be the one MapWriter enciphers with.
Result<MapFile> parse(const ByteVec& bytes) {
    return MapFile::parse(bytes, TEST_MAP_KEY);
}

MapFile parse_ok(const ByteVec& bytes) {
    auto m = parse(bytes);
    if (!m) ADD_FAILURE() << m.error().to_string();
    return std::move(*m);
}

// Lowest byte first: 0x00030001 becomes 01 00 03 00.
ByteVec le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// The left side is taken by value, so a chain of + leaves its named operands unchanged.
ByteVec operator+(ByteVec a, const ByteVec& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A map with something in every chunk the readers know.
MapDesc full_desc(std::uint32_t size = 8) {
    MapDesc d(size);
    // These become words 0, 2, 4 and 5 of the general info. Word 3 is the map size, and word 1
    // comes out as 2, as many as there are players.
    d.info_words = {7, 8, 9, 10};
    d.landscape.fill(MapLayer::GROUND, 3);
    d.landscape.set(1, 2, MapLayer::HEIGHT, 42);
    d.landscape.set(size - 1, size - 1, MapLayer::LAND_FLAGS, 0x81);
    d.objects.emplace(size);
    d.objects->set(3, 1, MapLayer::OBJECT, 17);
    d.objects->set(3, 1, MapLayer::RESOURCE, 5);
    // Names are UTF-8 in memory, while a player record stores one Latin-1 byte per character, so
    // the a-umlaut is converted both ways.
    d.players = {{0, 2, 3, "K\xC3\xA4the"}, {255, 6, 5, "Zweiter"}};
    d.veskers = {{1, 2, 10, 1}, {300, 4, 199, 2}, {5, 5, 200, 0}};
    d.buildings = {{4, 4, 12, 1, {9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}}};
    d.stacks = {{6, 1, 3, 8, 0x77}, {0xFFFF, 2, 1, 255, 0}};
    d.script = "function new_game() end\n";
    d.goal_text = "Erobere die Burg.";
    d.preview = ByteVec(2 * 4 * 4, 0xA5);
    return d;
}

// Every reader and every chunk of a parsed map, for sweeps: values or errors, never a crash.
void exercise(const MapFile& m) {
    (void)m.general_info();
    (void)m.players();
    (void)m.veskers();
    (void)m.buildings();
    (void)m.stacks();
    for (const Chunk& c : m.chunks()) {
        // An error is acceptable here, but a payload that does unpack must have exactly the length
        // its header states.
        auto payload = m.read(c);
        if (payload) {
            EXPECT_EQ(payload->size(), c.unpacked_size);
        }
    }
}

}  // namespace

TEST(MapFile, WrittenMapReadsBack) {
    const MapDesc d = full_desc();
    const MapFile m = parse_ok(qx::testkit::write_map(d));
    EXPECT_FALSE(m.exe_stub());
    EXPECT_TRUE(m.checksum_ok());
    EXPECT_EQ(m.general_info(), (GeneralInfo{7, 2, 8, 8, 9, 10}));
    EXPECT_EQ(*m.players(), d.players);
    EXPECT_EQ(*m.veskers(), d.veskers);
    EXPECT_EQ(*m.buildings(), d.buildings);
    EXPECT_EQ(*m.stacks(), d.stacks);

    const Chunk* land = m.chunk(ChunkKind::LANDSCAPE);
    ASSERT_NE(land, nullptr);
    const ByteVec layer = *m.read(*land);
    EXPECT_EQ(layer, d.landscape.bytes);
    // A cell index is y * size + x, so the cell set at (1, 2) is 2 * 8 + 1 = 17.
    EXPECT_EQ(MapLayer::cell(layer, 2 * 8 + 1, MapLayer::HEIGHT), 42);
    EXPECT_EQ(MapLayer::cell(layer, 2 * 8 + 1, MapLayer::GROUND), 3);
    EXPECT_EQ(MapLayer::cell(layer, 63, MapLayer::LAND_FLAGS), 0x81);

    const ByteVec objects = *m.read(*m.chunk(ChunkKind::OBJECTS));
    EXPECT_EQ(MapLayer::cell(objects, 1 * 8 + 3, MapLayer::OBJECT), 17);
    EXPECT_EQ(MapLayer::cell(objects, 1 * 8 + 3, MapLayer::RESOURCE), 5);

    // Kind OTHER gathers several raw types, so the raw type is needed to pick out the script.
    const Chunk* script = m.chunk(ChunkKind::OTHER, ChunkType::SCRIPT);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(*m.read(*script), qx::testkit::bytes_of(d.script));
    EXPECT_EQ(*m.read(*m.chunk(ChunkKind::GOAL_TEXT)), qx::testkit::bytes_of(d.goal_text));
    EXPECT_EQ(m.read(*m.chunk(ChunkKind::PREVIEW))->size(), 32u);
}

TEST(MapFile, HandBuiltFileWithTheIdentityKey) {
    // The all-zero key leaves headers in the clear, so this file is built without the test kit's writer.
    const ByteVec payload =
        qx::testkit::lib_encode(le32(0) + le32(1) + le32(0) + le32(64) + le32(0) + le32(0));
    // The words are type, packed size, unpacked size and three extras. The low half of the type
    // word is the raw type 1, the high half is 3.
    const ByteVec header = le32(0x00030001) + le32(static_cast<std::uint32_t>(payload.size())) + le32(24) +
                           le32(11) + le32(22) + le32(33);
    // A header of type 5 ends the list. It is filled up to the full 24 bytes, since a shorter rest
    // would count as an ignored tail and not be read as a header.
    const ByteVec body = header + payload + le32(5) + ByteVec(20, 0xEE);
    // The checksum covers the body only, so it is computed before the two header words go in
    // front.
    const ByteVec file =
        le32(qx::formats::map_checksum_word(qx::formats::crc16_arc(body))) + le32(0x1234) + body;

    auto m = MapFile::parse(file, AraKey{});
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_TRUE(m->checksum_ok());
    EXPECT_EQ(m->version(), 0x1234u);
    ASSERT_EQ(m->chunks().size(), 1u);
    const Chunk& c = m->chunks()[0];
    EXPECT_EQ(c.kind, ChunkKind::GENERAL_INFO);
    EXPECT_EQ(c.raw_type, 1);
    EXPECT_EQ(c.type_high, 3);
    EXPECT_EQ(c.type_word, 0x00030001u);
    // The offset is that of the payload: 8 bytes of header words plus the 24-byte chunk header.
    EXPECT_EQ(c.offset, 32u);
    EXPECT_EQ(c.packed_size, payload.size());
    EXPECT_EQ(c.unpacked_size, 24u);
    EXPECT_EQ(c.extra, (std::array<std::uint32_t, 3>{11, 22, 33}));
    EXPECT_EQ(m->general_info()->size, 64u);

    // The same file under another key deciphers to other headers.
    auto other = MapFile::parse(file, TEST_MAP_KEY);
    // Under another key the first header may run past the end, look like an end marker or give
    // some other type. Only the real type word is ruled out.
    EXPECT_TRUE(!other || other->chunks().empty() || other->chunks()[0].type_word != 0x00030001u);
}

TEST(MapFile, ShortFilesFailWithEofAtTheHeaderWords) {
    // 6656 + 7 bytes: the checksum word fits behind the stub, but the version word at 6660 is one
    // byte short.
    ByteVec stub(6663, 0);
    stub[0] = 'M';
    stub[1] = 'Z';
    struct Case {
        ByteVec file;
        Error error;
    };
    // Both letters are needed to select the stub. A lone M is read as a plain file, while MZ moves
    // the first read to 6656 even though only 2 bytes exist.
    const Case cases[] = {
        {{}, Error::eof(0, 4, 0)},
        {{'M'}, Error::eof(0, 4, 1)},
        {{'M', 'Z'}, Error::eof(6656, 4, 2)},
        {le32(0), Error::eof(4, 4, 4)},
        {le32(0) + ByteVec{1, 2, 3}, Error::eof(4, 4, 7)},
        {stub, Error::eof(6660, 4, 6663)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.to_string());
        auto m = parse(c.file);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error(), c.error);
    }
}

TEST(MapFile, HeaderOnlyFileHasNoChunksAndChecksumOfNothing) {
    for (bool stub : {false, true}) {
        SCOPED_TRACE(stub);
        // With no chunks the checksum runs over zero bytes and is 0. The two words alone make 8
        // bytes, or 6656 + 8 = 6664 with the stub.
        const ByteVec zero = MapWriter().exe_stub(stub).version(3).finish();
        EXPECT_EQ(zero.size(), stub ? 6664u : 8u);
        const MapFile m = parse_ok(zero);
        EXPECT_EQ(m.exe_stub(), stub);
        EXPECT_TRUE(m.chunks().empty());
        EXPECT_EQ(m.checksum(), 0u);
        EXPECT_TRUE(m.checksum_ok());
        EXPECT_EQ(m.version(), 3u);

        // A checksum set by hand replaces the computed one. The parse still succeeds, and
        // checksum() gives back the stored word.
        const MapFile wrong = parse_ok(MapWriter().exe_stub(stub).checksum(1).finish());
        EXPECT_FALSE(wrong.checksum_ok());
        EXPECT_EQ(wrong.checksum(), 1u);
    }
}

TEST(MapFile, StubIsSkippedAndKeptOutOfTheChecksum) {
    MapDesc d = full_desc();
    d.exe_stub = true;
    ByteVec file = qx::testkit::write_map(d);
    // The checksum is already written at this point, so one that covered the stub would no longer
    // match.
    file[100] ^= 0xFF;  // inside the stub
    const MapFile m = parse_ok(file);
    EXPECT_TRUE(m.exe_stub());
    EXPECT_TRUE(m.checksum_ok());
    // Offsets count from the start of the file, stub included.
    EXPECT_EQ(m.chunks().front().offset, 6656u + 8 + 24);
    EXPECT_EQ(*m.players(), d.players);
}

TEST(MapFile, ChecksumCoversEverythingAfterTheHeaderWords) {
    const ByteVec good = MapWriter().chunk(1, ByteVec(24, 0)).tail({9, 9, 9}).finish();
    EXPECT_TRUE(parse_ok(good).checksum_ok());
    ByteVec bad = good;
    bad.back() ^= 1;  // in the ignored tail, still checked
    const MapFile m = parse_ok(bad);
    EXPECT_FALSE(m.checksum_ok());
    EXPECT_EQ(m.chunks().size(), 1u);  // a mismatch is recorded, not an error
    ByteVec version = good;
    version[5] ^= 1;  // the version word is not covered
    EXPECT_TRUE(parse_ok(version).checksum_ok());
}

TEST(MapFile, RawTypesMapToKinds) {
    MapWriter w;
    std::vector<std::uint16_t> types;
    for (std::uint16_t t = 1; t <= 20; ++t) {
        // A chunk of this type would end the list and hide the ones after it.
        if (t == ChunkType::END) continue;
        types.push_back(t);
        w.chunk(t, ByteVec{static_cast<std::uint8_t>(t)});
    }
    const MapFile m = parse_ok(w.finish());
    // raw type -> kind, 1..13; 14 and above are kind 11.
    const std::uint8_t table[] = {0, 1, 2, 3, 11, 4, 5, 6, 7, 11, 8, 9, 10};
    ASSERT_EQ(m.chunks().size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE(types[i]);
        EXPECT_EQ(m.chunks()[i].raw_type, types[i]);
        // The table starts at type 1, hence the - 1: type 6 reads table[5], which is kind 4. The
        // entry for type 5 is not used, because that type was left out above.
        EXPECT_EQ(m.chunks()[i].kind, types[i] <= 13 ? table[types[i] - 1] : 11);
        EXPECT_EQ(*m.read(m.chunks()[i]), ByteVec{static_cast<std::uint8_t>(types[i])});
    }
}

TEST(MapFile, ChunkFindsTheFirstOfAKindAndKind11ByRawType) {
    // 0x00020010 has the low half 16 and the high half 2, so it shares raw type 16 with the last
    // chunk, and the earlier of the two must be found.
    const MapFile m = parse_ok(MapWriter()
                                   .chunk(14, ByteVec{14})
                                   .chunk(0x00020010, ByteVec{16})
                                   .chunk(2, ByteVec{2, 1})
                                   .chunk(2, ByteVec{2, 2})
                                   .chunk(16, ByteVec{16, 2})
                                   .finish());
    const Chunk* script = m.chunk(ChunkKind::OTHER, ChunkType::SCRIPT);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(*m.read(*script), ByteVec{16});
    EXPECT_EQ(script->type_high, 2);
    EXPECT_EQ(*m.read(*m.chunk(ChunkKind::OTHER, ChunkType::GOAL_TEXT_2)), ByteVec{14});
    // A miss gives a null pointer and not an error, so a caller has to check before dereferencing.
    EXPECT_EQ(m.chunk(ChunkKind::OTHER, 15), nullptr);
    // Outside kind 11 the raw type is ignored.
    EXPECT_EQ(*m.read(*m.chunk(ChunkKind::PLAYERS, 9999)), (ByteVec{2, 1}));
    EXPECT_EQ(m.chunk(ChunkKind::GENERAL_INFO), nullptr);
}

// Only the low 16 bits decide: 0xFFFF0005 counts as 5 and 0x00010000 as 0, and both end the list.
// The chunk behind the marker is complete but must not be listed, while the checksum still covers
// it.
TEST(MapFile, TerminatingHeadersEndTheList) {
    for (std::uint32_t end : {0x5u, 0x0u, 0xFFFF0005u, 0x00010000u}) {
        SCOPED_TRACE(end);
        const MapFile m = parse_ok(MapWriter()
                                       .chunk(1, ByteVec(24, 1))
                                       .end_marker(end)
                                       .chunk(2, ByteVec(45, 2))
                                       .tail(ByteVec(7, 0xFF))
                                       .finish());
        ASSERT_EQ(m.chunks().size(), 1u);
        EXPECT_EQ(m.chunks()[0].raw_type, 1);
        EXPECT_TRUE(m.checksum_ok());
    }
}

TEST(MapFile, ShortTailAfterTheLastPayloadIsIgnored) {
    // 23 bytes is the longest tail that cannot hold a chunk header; 24 would be deciphered and
    // read as one.
    for (std::size_t tail : {1u, 23u}) {
        const MapFile m = parse_ok(MapWriter().chunk(1, ByteVec(24, 1)).tail(ByteVec(tail, 0xC3)).finish());
        EXPECT_EQ(m.chunks().size(), 1u);
    }
}

TEST(MapFile, PayloadPastTheEndFailsTheParse) {
    const ByteVec payload = qx::testkit::lib_encode(ByteVec(45, 7));
    const auto size = static_cast<std::uint32_t>(payload.size());
    struct Case {
        std::uint32_t type_word;
        std::uint32_t packed_size;
        const char* text;
    };
    // The message gives the place where the bad chunk's header starts, behind the two words and
    // the whole first chunk. Chunk::offset would be 24 more, as it points at the payload.
    const std::string at = std::to_string(8 + 24 + qx::testkit::lib_encode(ByteVec(24, 0)).size());
    // size + 1 is the smallest excess, and 0xFFFFFFFF would wrap a 32-bit sum of offset and size.
    // 65538 is 65536 + 2: the text carries the whole type word, not just its low half.
    const Case cases[] = {
        {2, size + 1, "chunk 2 at {} exceeds file"},
        {0x00010002, size + 1, "chunk 65538 at {} exceeds file"},
        {3, 0xFFFFFFFF, "chunk 3 at {} exceeds file"},
    };
    for (const auto& c : cases) {
        const ByteVec file =
            MapWriter()
                .chunk(1, ByteVec(24, 0))
                .chunk(MapChunk{
                    .type_word = c.type_word, .payload = ByteVec(45, 7), .packed_size = c.packed_size})
                .finish();
        auto m = parse(file);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error(), Error::invalid(fmt::format(fmt::runtime(c.text), at)));
    }
    // Exactly to the end is fine.
    EXPECT_TRUE(parse(MapWriter()
                          .chunk(MapChunk{.type_word = 2, .payload = ByteVec(45, 7), .packed_size = size})
                          .finish()));
}

TEST(MapFile, ReadPassesDecompressionFailuresThrough) {
    // The packed sizes agree with the file, so parse accepts all three chunks. The wrong unpacked
    // sizes and the single packed byte come to light only when a reader unpacks them.
    const MapFile m =
        parse_ok(MapWriter()
                     .chunk(MapChunk{.type_word = 1, .payload = ByteVec(24, 0), .unpacked_size = 25})
                     .chunk(MapChunk{.type_word = 2, .payload = ByteVec(45, 0), .unpacked_size = 44})
                     .chunk(MapChunk{.type_word = 7, .payload = {}, .packed = ByteVec{0x6E}})
                     .finish());
    const auto gi = m.general_info();
    ASSERT_FALSE(gi);
    EXPECT_EQ(gi.error(), Error::decompress("stream ended after 24 of 25 bytes"));
    const auto players = m.players();
    ASSERT_FALSE(players);
    // This stream yields more than its header states, 45 bytes against 44, which is an error as
    // well.
    EXPECT_TRUE(players.error().is<Error::Decompress>());
    const auto veskers = m.veskers();
    ASSERT_FALSE(veskers);
    EXPECT_TRUE(veskers.error().is<Error::Decompress>());
}

TEST(MapFile, ReadOfAChunkOutsideTheFileFails) {
    const MapFile m = parse_ok(MapWriter().chunk(1, ByteVec(24, 0)).finish());
    Chunk foreign = m.chunks()[0];
    // A Chunk can be copied and altered after the parse, so read() has to check the range itself.
    // From this offset a single byte is left.
    foreign.offset = m.bytes().size() - 1;
    const auto r = m.read(foreign);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<Error::Eof>());
}

TEST(MapKey, ParsedFromExactlyTwentyFourHexDigits) {
    const AraKey expected{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x00, 0xFF, 0x10, 0x0A};
    EXPECT_EQ(qx::formats::parse_map_key("0123456789abcdef00ff100a"), expected);
    EXPECT_EQ(qx::formats::parse_map_key("0123456789ABCDEF00FF100A"), expected);
    // These have 0, 23 or 25 digits, an x, a g or a space among 24 characters, or a newline after
    // 24 good digits. No prefix or whitespace is skipped.
    for (const char* bad :
         {"", "0123456789abcdef00ff100", "0123456789abcdef00ff100a0", "0x23456789abcdef00ff100a",
          "0123456789abcdef00ff100g", " 123456789abcdef00ff100a", "0123456789abcdef00ff100a\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(qx::formats::parse_map_key(bad));
    }
}

TEST(MapRecords, GeneralInfo) {
    auto with_info = [](ByteVec payload) {
        return parse_ok(MapWriter().chunk(1, std::move(payload)).finish());
    };
    // Six words make 24 bytes. Anything beyond them is ignored, while a shorter payload is an
    // error.
    const ByteVec words = le32(1) + le32(2) + le32(3) + le32(4) + le32(5) + le32(6);
    EXPECT_EQ(with_info(words).general_info(), (GeneralInfo{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(with_info(words + ByteVec{0xFF, 0xFF, 0xFF}).general_info(), (GeneralInfo{1, 2, 3, 4, 5, 6}));
    for (std::size_t len : {0u, 3u, 20u, 23u}) {
        SCOPED_TRACE(len);
        const auto gi = with_info(ByteVec(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(len)))
                            .general_info();
        ASSERT_FALSE(gi);
        // len / 4 * 4 rounds down to the start of the first incomplete word: a length of 23 fails
        // at 20, a length of 3 at 0.
        EXPECT_EQ(gi.error(), Error::eof(len / 4 * 4, 4, len));
    }
    const auto none = parse_ok(MapWriter().chunk(2, {}).finish()).general_info();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), Error::invalid("no general info chunk"));
}

// For the lists a missing chunk is a normal result, whereas general_info() reports it as an error.
TEST(MapRecords, MissingListChunksGiveEmptyLists) {
    const MapFile m = parse_ok(MapWriter().chunk(1, ByteVec(24, 0)).finish());
    EXPECT_TRUE(m.players()->empty());
    EXPECT_TRUE(m.veskers()->empty());
    EXPECT_TRUE(m.buildings()->empty());
    EXPECT_TRUE(m.stacks()->empty());
}

TEST(MapRecords, PlayerRecords) {
    auto record = [](std::uint32_t tribe, const ByteVec& name) {
        // The three words take 12 of the 45 bytes and leave 33 for the name; resize pads a shorter
        // name with zeros.
        ByteVec r = le32(tribe) + le32(0x10203) + le32(77) + name;
        r.resize(MapPlayer::RECORD_SIZE, 0);
        return r;
    };
    // This name fills its field without a zero byte, so the end of the field has to stop the
    // reader.
    ByteVec full_name(33, 'x');
    // The second name begins with a zero byte and is therefore empty, whatever follows it; the
    // third ends before the z.
    ByteVec payload = record(2, full_name) + record(255, ByteVec{0, 'h', 'i'}) +
                      record(1, ByteVec{'A', 0xE4, 0x80, 0, 'z'}) +
                      ByteVec(5, 0x33);  // a remainder shorter than a record is ignored
    const MapFile m = parse_ok(MapWriter().chunk(2, payload).finish());
    const auto players = *m.players();
    ASSERT_EQ(players.size(), 3u);
    EXPECT_EQ(players[0], (MapPlayer{2, 0x10203, 77, std::string(33, 'x')}));
    EXPECT_EQ(players[1].tribe, 255u);
    EXPECT_EQ(players[1].name, "");
    EXPECT_EQ(players[2].name, "A\xC3\xA4\xC2\x80");  // Latin-1: 0xE4 is a-umlaut, 0x80 stays U+0080

    const MapFile one = parse_ok(MapWriter().chunk(2, record(0, {}) + ByteVec(5, 1)).finish());
    EXPECT_EQ(one.players()->size(), 1u);  // a 50-byte payload holds one player
}

TEST(MapRecords, VeskerBuildingAndStackRecords) {
    // A record is 6 bytes: two little-endian 16-bit values and two single bytes. 01 02 reads as
    // 0x0201, and the last byte, 0x55, is left over.
    const ByteVec veskers = {0x01, 0x02, 0x03, 0x04, 0xC8, 0x09, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x55};
    // The bytes count up from 0xA0, so each value tells its own position: the garrison starts at
    // byte 6 with 0xA6. The 19 bytes added below are one short of a second building.
    ByteVec building(20);
    for (std::size_t i = 0; i < building.size(); ++i)
        building[i] = static_cast<std::uint8_t>(0xA0 + i);
    const ByteVec stacks = {0x10, 0x00, 0x20, 0x01, 4, 9, 0xEE, 0x00,
                            0x10, 0x00, 0x20, 0x01, 4, 9, 0xEE, 0xFF};
    const MapFile m =
        parse_ok(MapWriter().chunk(7, veskers).chunk(8, building + ByteVec(19, 1)).chunk(9, stacks).finish());

    // 13 bytes give two records.
    EXPECT_EQ(*m.veskers(), (std::vector<MapVesker>{{0x0201, 0x0403, 200, 9}, {0xFFFF, 0, 0, 0}}));

    const auto buildings = *m.buildings();
    ASSERT_EQ(buildings.size(), 1u);
    EXPECT_EQ(buildings[0].x, 0xA1A0);
    EXPECT_EQ(buildings[0].y, 0xA3A2);
    EXPECT_EQ(buildings[0].kind, 0xA4);
    EXPECT_EQ(buildings[0].player, 0xA5);
    for (std::size_t i = 0; i < 14; ++i)
        EXPECT_EQ(buildings[0].garrison[i], 0xA6 + i);

    // The eighth byte of a stack record never reaches the caller.
    const auto s = *m.stacks();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], (MapStack{0x10, 0x120, 4, 9, 0xEE}));
    EXPECT_EQ(s[1], s[0]);
}

TEST(MapLayers, CellsBeyondThePayloadReadAsZero) {
    MapDesc d(4);
    d.landscape.fill(MapLayer::HEIGHT, 9);
    // A cell has 4 bytes, one per layer, so this keeps five whole cells and half of the sixth: 22
    // bytes, where the 4 by 4 map has 64.
    ByteVec shortened(d.landscape.bytes.begin(), d.landscape.bytes.begin() + 4 * 5 + 2);
    const MapFile m = parse_ok(MapWriter().chunk(13, shortened).finish());
    const ByteVec layer = *m.read(*m.chunk(ChunkKind::LANDSCAPE));
    EXPECT_EQ(MapLayer::cell(layer, 4, MapLayer::HEIGHT), 9);
    EXPECT_EQ(MapLayer::cell(layer, 5, MapLayer::HEIGHT), 9);  // the partial sixth cell still has its height
    EXPECT_EQ(MapLayer::cell(layer, 5, MapLayer::LAND_FLAGS), 0);
    EXPECT_EQ(MapLayer::cell(layer, 6, MapLayer::HEIGHT), 0);
    EXPECT_EQ(MapLayer::cell(layer, 15, MapLayer::HEIGHT), 0);
    // The largest index must not wrap back into the payload when it is scaled by the cell size.
    EXPECT_EQ(MapLayer::cell(layer, SIZE_MAX, MapLayer::HEIGHT), 0);
    EXPECT_EQ(MapLayer::cell(layer, 0, 4), 0);  // not a field
    EXPECT_EQ(m.chunk(ChunkKind::OBJECTS), nullptr);
}

TEST(MapSweeps, EveryTruncationFailsCleanlyOrKeepsAPrefixOfTheChunks) {
    const ByteVec file = qx::testkit::write_map(full_desc(4));
    const MapFile whole = parse_ok(file);
    qx::testkit::for_each_truncation(file, [&](std::span<const std::uint8_t> prefix) {
        auto m = parse(ByteVec(prefix.begin(), prefix.end()));
        if (prefix.size() < 8) {
            ASSERT_FALSE(m);
            EXPECT_TRUE(m.error().is<Error::Eof>());
            return;
        }
        // A cut inside a payload makes its header point past the end, which is refused. A cut
        // inside a header leaves fewer than 24 bytes, which pass as a tail, so the parse succeeds
        // with fewer chunks.
        if (!m) {
            ASSERT_TRUE(m.error().is<Error::Invalid>()) << m.error().to_string();
            EXPECT_EQ(m.error().get<Error::Invalid>()->text.find("chunk "), 0u) << m.error().to_string();
            return;
        }
        ASSERT_LE(m->chunks().size(), whole.chunks().size());
        for (std::size_t i = 0; i < m->chunks().size(); ++i)
            EXPECT_EQ(m->chunks()[i], whole.chunks()[i]);
        // When a shortened file still parses, the checksum is what shows the loss.
        EXPECT_FALSE(m->checksum_ok());
        exercise(*m);
    });
}

TEST(MapSweeps, EveryByteFlipIsRefusedOrSeenByTheChecksum) {
    const ByteVec file = qx::testkit::write_map(full_desc(4));
    qx::testkit::for_each_byte_flip(file, [&](std::span<const std::uint8_t> flipped) {
        // Finds the position of the change; the loop needs no bound because one byte does differ.
        std::size_t at = 0;
        while (file[at] == flipped[at])
            ++at;
        auto m = parse(ByteVec(flipped.begin(), flipped.end()));
        // The length is unchanged and both header words can still be read, so a refusal comes from
        // a damaged chunk header and is Invalid, not Eof.
        if (!m) {
            EXPECT_TRUE(m.error().is<Error::Invalid>()) << at << ": " << m.error().to_string();
            return;
        }
        // A single changed byte always changes a CRC-16; only the version word lies outside it.
        EXPECT_EQ(m->checksum_ok(), at >= 4 && at < 8) << at;
        // A failed checksum does not block reading, so the readers have to cope with damaged
        // payloads.
        exercise(*m);
    });
}
