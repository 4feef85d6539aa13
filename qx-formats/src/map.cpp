/*
 * Opens a map file and decodes its chunks on request. MapFile::parse skips an optional executable
 * stub, reads checksum and version, then decrypts one chunk header after another to build a
 * directory, and finally takes over the file's bytes. Payloads stay packed until general_info or
 * one of the record lists looks up its chunk and has read decompress it; nothing is cached, so
 * each call unpacks again. The record lists share one template that cuts the payload into
 * fixed-size records and passes each to a small decode function.
 */
#include "qx/formats/map.hpp"

#include "qx/formats/bytes.hpp"

#include <algorithm>

#include "qx/formats/checksum.hpp"
#include "qx/formats/compress.hpp"

namespace qx::formats {

namespace {

int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// The decode functions take exactly one record and do no length checks of their own; records()
// cuts the slices to RECORD_SIZE.
MapPlayer decode_player(Bytes r) {
    MapPlayer p{load_u32(r, 0), load_u32(r, 4), load_u32(r, 8), {}};
    Bytes name = r.subspan(12, MapPlayer::NAME_SIZE);
    std::size_t n = 0;
    // The name ends at the first zero byte or, when there is none, fills the whole field.
    while (n < name.size() && name[n] != 0)
        ++n;
    p.name = latin1_to_utf8(name.first(n));
    return p;
}

MapVesker decode_vesker(Bytes r) {
    return {load_u16(r, 0), load_u16(r, 2), r[4], r[5]};
}

MapBuilding decode_building(Bytes r) {
    MapBuilding b{load_u16(r, 0), load_u16(r, 2), r[4], r[5], {}};
    for (std::size_t i = 0; i < b.garrison.size(); ++i)
        b.garrison[i] = r[6 + i];
    return b;
}

MapStack decode_stack(Bytes r) {
    return {load_u16(r, 0), load_u16(r, 2), r[4], r[5], r[6]};
}

}  // namespace

// Takes exactly two digits per key byte, in either case, high digit first: "3f" gives 3 << 4 | 15
// = 63. A leading "0x" makes the text too long and is refused.
std::optional<AraKey> parse_map_key(std::string_view hex) {
    AraKey key{};
    if (hex.size() != key.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int hi = hex_digit(hex[2 * i]);
        const int lo = hex_digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return key;
}

std::uint8_t MapLayer::cell(Bytes layer, std::size_t index, std::size_t field) {
    // A cell outside the layer reads as 0. This rough bound on the index comes first because a
    // huge index could wrap in the multiplication below and land inside the layer; the exact test
    // is the one on the byte position.
    if (field >= CELL_SIZE || index > (layer.size() + CELL_SIZE) / CELL_SIZE) return 0;
    const std::size_t at = index * CELL_SIZE + field;
    return at < layer.size() ? layer[at] : 0;
}

Result<MapFile> MapFile::parse(std::vector<std::uint8_t> bytes, const AraKey& key) {
    MapFile map;
    const Bytes file(bytes);
    const std::size_t len = file.size();

    map.exe_stub_ = len >= 2 && file[0] == 'M' && file[1] == 'Z';
    // All positions below are counted from s, which is 0 for a file without the stub.
    const std::size_t s = map.exe_stub_ ? MAP_EXE_STUB_SIZE : 0;

    auto checksum = u32_at(file, s);
    if (!checksum) return fail(std::move(checksum.error()));
    auto version = u32_at(file, s + 4);
    if (!version) return fail(std::move(version.error()));
    map.checksum_ = *checksum;
    map.version_ = *version;
    // A wrong checksum does not stop the parse; it is only recorded. The sum covers everything
    // after the checksum and version words, with the chunk headers still encrypted.
    map.checksum_ok_ = map.checksum_ == map_checksum_word(crc16_arc(file.subspan(s + 8)));

    const AraCrypt fresh = AraCrypt::from_key(key);
    std::size_t p = s + 8;
    while (Reader::fits(p, MAP_CHUNK_HEADER_SIZE, len)) {
        std::array<std::uint8_t, MAP_CHUNK_HEADER_SIZE> header;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(p), header.size(), header.begin());
        AraCrypt crypt = fresh;  // every header starts from the key
        crypt.apply(header);

        Chunk c;
        c.type_word = load_u32(header, 0);
        // The type word holds two halves: 0x00030001 gives raw type 1 and high part 3. Only the
        // low half decides the kind and the end of the list.
        c.raw_type = static_cast<std::uint16_t>(c.type_word & 0xFFFFu);
        c.type_high = static_cast<std::uint16_t>(c.type_word >> 16);
        // The end marker is not added to the directory. A file that stops without one is accepted
        // too, once no further header fits.
        if (c.raw_type == 0 || c.raw_type == ChunkType::END) break;
        c.packed_size = load_u32(header, 4);
        c.unpacked_size = load_u32(header, 8);
        c.extra = {load_u32(header, 12), load_u32(header, 16), load_u32(header, 20)};
        c.offset = p + MAP_CHUNK_HEADER_SIZE;
        // Checked before the chunk is stored, so every listed chunk lies inside the file and the
        // next position cannot run past its end.
        if (!Reader::fits(c.offset, c.packed_size, len))
            return fail(Error::invalid(fmt::format("chunk {} at {} exceeds file", c.type_word, p)));
        c.kind = chunk_kind_of(c.raw_type);
        map.chunks_.push_back(c);
        p = c.offset + c.packed_size;
    }

    // Chunks hold offsets, not pointers, so they stay valid for the moved buffer.
    map.bytes_ = std::move(bytes);
    return map;
}

// Returns the first match, so later chunks of the same kind are not reached this way. The raw type
// only counts for kind OTHER, which many types may share. The pointer leads into chunks_ and must
// not outlive the map.
const Chunk* MapFile::chunk(std::uint8_t kind, std::uint16_t raw_type) const {
    for (const Chunk& c : chunks_) {
        if (c.kind == kind && (kind != ChunkKind::OTHER || c.raw_type == raw_type)) return &c;
    }
    return nullptr;
}

Result<std::vector<std::uint8_t>> MapFile::read(const Chunk& chunk) const {
    // A chunk from another file must not lead outside this one.
    auto packed = bytes_at(bytes_, chunk.offset, chunk.packed_size);
    if (!packed) return fail(std::move(packed.error()));
    return decompress(*packed, chunk.unpacked_size);
}

Result<GeneralInfo> MapFile::general_info() const {
    const Chunk* c = chunk(ChunkKind::GENERAL_INFO);
    // Unlike the record lists, where a missing chunk means an empty list, this chunk is required.
    if (c == nullptr) return fail(Error::invalid("no general info chunk"));
    auto payload = read(*c);
    if (!payload) return fail(std::move(payload.error()));
    Reader r(*payload);
    std::array<std::uint32_t, 6> words{};
    for (auto& w : words) {
        auto v = r.u32();
        if (!v) return fail(std::move(v.error()));
        w = *v;
    }
    // The six words follow the field order of GeneralInfo; a longer payload is accepted and its
    // rest ignored.
    return GeneralInfo{words[0], words[1], words[2], words[3], words[4], words[5]};
}

// The body is visible only in this source file, so new record types need their public method here
// as well.
template <class T, class Decode>
Result<std::vector<T>> MapFile::records(std::uint8_t kind, Decode decode) const {
    std::vector<T> out;
    const Chunk* c = chunk(kind);
    if (c == nullptr) return out;
    auto payload = read(*c);
    if (!payload) return fail(std::move(payload.error()));
    const Bytes all(*payload);
    const std::size_t count = all.size() / T::RECORD_SIZE;  // a short remainder is ignored
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(decode(all.subspan(i * T::RECORD_SIZE, T::RECORD_SIZE)));
    return out;
}

Result<std::vector<MapPlayer>> MapFile::players() const {
    return records<MapPlayer>(ChunkKind::PLAYERS, decode_player);
}
Result<std::vector<MapVesker>> MapFile::veskers() const {
    return records<MapVesker>(ChunkKind::VESKERS, decode_vesker);
}
Result<std::vector<MapBuilding>> MapFile::buildings() const {
    return records<MapBuilding>(ChunkKind::BUILDINGS, decode_building);
}
Result<std::vector<MapStack>> MapFile::stacks() const {
    return records<MapStack>(ChunkKind::STACKS, decode_stack);
}

}  // namespace qx::formats
