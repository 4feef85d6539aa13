/*
 * Writes a game map as bytes: the encode functions turn lists into flat chunk payloads, MapWriter
 * stores each payload in packed form behind an enciphered header, and finish sets a checksum and
 * version word in front. write_map runs the whole sequence for a MapDesc, while single MapWriter
 * calls can also store chosen sizes, checksums or raw bytes. ScopedMapKey is separate: it changes
 * the key variable of the process environment for as long as it lives.
 */
#include "qx/testkit/map_writer.hpp"

#include "qx/testkit/le.hpp"

#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "qx/formats/checksum.hpp"
#include "qx/testkit/lib_encoder.hpp"
#include "qx/testkit/text_writer.hpp"

namespace qx::testkit {

namespace {

// The program's setting of the map key (read by the asset layer, which the test kit does not link).
constexpr char MAP_KEY_VARIABLE[] = "QX_MAP_KEY";

// UTF-8 to Latin-1 bytes; code points above 255 (and broken sequences) become '?'.
ByteVec latin1_of(std::string_view utf8) {
    const std::string bytes = latin1(utf8);
    return ByteVec(bytes.begin(), bytes.end());
}

}  // namespace

std::string map_key_hex(const formats::AraKey& key) {
    std::string out;
    for (std::uint8_t b : key)
        out += fmt::format("{:02x}", b);
    return out;
}

ScopedMapKey::ScopedMapKey(std::optional<std::string> hex) {
    // Copied before the change, because setenv and unsetenv may invalidate what getenv returned.
    // If the variable was not set, saved_ stays empty and the destructor removes the variable
    // again. Nested scopes have to end in reverse order, or the wrong value is left behind.
    if (const char* old = std::getenv(MAP_KEY_VARIABLE)) saved_ = old;
    if (hex)
        ::setenv(MAP_KEY_VARIABLE, hex->c_str(), 1);
    else
        ::unsetenv(MAP_KEY_VARIABLE);
}

ScopedMapKey::~ScopedMapKey() {
    if (saved_)
        ::setenv(MAP_KEY_VARIABLE, saved_->c_str(), 1);
    else
        ::unsetenv(MAP_KEY_VARIABLE);
}

ByteVec encode_general_info(const formats::GeneralInfo& info) {
    ByteVec out;
    for (std::uint32_t w : {info.word0, info.player_count, info.word2, info.size, info.word4, info.word5})
        put_u32(out, w);
    return out;
}

ByteVec encode_players(const std::vector<formats::MapPlayer>& players) {
    ByteVec out;
    for (const auto& p : players) {
        put_u32(out, p.tribe);
        put_u32(out, p.x);
        put_u32(out, p.y);
        ByteVec name = latin1_of(p.name);
        // Every name takes exactly NAME_SIZE bytes: a longer one is cut, with no zero at its end,
        // and a shorter one is filled with zeros.
        name.resize(formats::MapPlayer::NAME_SIZE, 0);
        out.insert(out.end(), name.begin(), name.end());
    }
    return out;
}

ByteVec encode_veskers(const std::vector<formats::MapVesker>& veskers) {
    // Six bytes per record and no count, so the number of records follows only from the payload's
    // size.
    ByteVec out;
    for (const auto& v : veskers) {
        put_u16(out, v.x);
        put_u16(out, v.y);
        out.push_back(v.kind);
        out.push_back(v.player);
    }
    return out;
}

ByteVec encode_buildings(const std::vector<formats::MapBuilding>& buildings) {
    ByteVec out;
    for (const auto& b : buildings) {
        put_u16(out, b.x);
        put_u16(out, b.y);
        out.push_back(b.kind);
        out.push_back(b.player);
        out.insert(out.end(), b.garrison.begin(), b.garrison.end());
    }
    return out;
}

ByteVec encode_stacks(const std::vector<formats::MapStack>& stacks) {
    ByteVec out;
    for (const auto& s : stacks) {
        put_u16(out, s.x);
        put_u16(out, s.y);
        out.push_back(s.good);
        out.push_back(s.amount);
        out.push_back(s.extra);
        // The zero fills the record up to eight bytes.
        out.push_back(0);
    }
    return out;
}

MapWriter& MapWriter::exe_stub(bool on) {
    exe_stub_ = on;
    return *this;
}

MapWriter& MapWriter::version(std::uint32_t v) {
    version_ = v;
    return *this;
}

MapWriter& MapWriter::checksum(std::uint32_t word) {
    checksum_ = word;
    return *this;
}

MapWriter& MapWriter::chunk(std::uint32_t type_word, ByteVec payload) {
    return chunk(MapChunk{.type_word = type_word, .payload = std::move(payload)});
}

MapWriter& MapWriter::chunk(MapChunk c) {
    // A ready-made packed form is stored as it is, while the unpacked size still comes from
    // payload unless overridden.
    const ByteVec stored = c.packed ? *c.packed : lib_encode(c.payload);
    ByteVec header;
    put_u32(header, c.type_word);
    put_u32(header, c.packed_size.value_or(static_cast<std::uint32_t>(stored.size())));
    put_u32(header, c.unpacked_size.value_or(static_cast<std::uint32_t>(c.payload.size())));
    for (std::uint32_t w : c.extra)
        put_u32(header, w);
    // A new cipher for each header, so a header can be deciphered without those before it. Only
    // the header is enciphered; the stored data follows as it is.
    auto crypt = formats::AraCrypt::from_key(key_);
    crypt.apply(header);
    body_.insert(body_.end(), header.begin(), header.end());
    body_.insert(body_.end(), stored.begin(), stored.end());
    return *this;
}

MapWriter& MapWriter::end_marker(std::uint32_t type_word) {
    ByteVec header;
    put_u32(header, type_word);
    // An end marker is a header of the usual size with zeros after the type word and no data
    // behind it.
    header.resize(formats::MAP_CHUNK_HEADER_SIZE, 0);
    auto crypt = formats::AraCrypt::from_key(key_);
    crypt.apply(header);
    body_.insert(body_.end(), header.begin(), header.end());
    return *this;
}

MapWriter& MapWriter::tail(ByteVec bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteVec MapWriter::finish() const {
    ByteVec out;
    if (exe_stub_) {
        out.assign(formats::MAP_EXE_STUB_SIZE, 0);
        out[0] = 'M';
        out[1] = 'Z';
    }
    // The checksum covers body_ alone, in its stored form, so neither stub nor version changes it,
    // but bytes added through tail do.
    put_u32(out, checksum_.value_or(formats::map_checksum_word(formats::crc16_arc(body_))));
    put_u32(out, version_);
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

formats::GeneralInfo MapDesc::general_info() const {
    // A set player_count is written in place of the real number, so it may differ from the length
    // of the players chunk.
    return {info_words[0], player_count.value_or(static_cast<std::uint32_t>(players.size())),
            info_words[1], size,
            info_words[2], info_words[3]};
}

ByteVec write_map(const MapDesc& desc, const formats::AraKey& key) {
    if (desc.landscape.size != desc.size || (desc.objects && desc.objects->size != desc.size))
        throw std::invalid_argument("map layers must have the map's size");
    MapWriter w(key);
    w.exe_stub(desc.exe_stub).version(desc.version);
    w.chunk(1, encode_general_info(desc.general_info()));
    // Empty lists leave their chunk out altogether; general info and landscape are the two chunks
    // written for every map.
    if (!desc.players.empty()) w.chunk(2, encode_players(desc.players));
    if (!desc.preview.empty()) w.chunk(4, desc.preview);
    if (desc.objects) w.chunk(6, desc.objects->bytes);
    if (!desc.veskers.empty()) w.chunk(7, encode_veskers(desc.veskers));
    if (!desc.buildings.empty()) w.chunk(8, encode_buildings(desc.buildings));
    if (!desc.stacks.empty()) w.chunk(9, encode_stacks(desc.stacks));
    if (!desc.goal_text.empty()) w.chunk(11, ByteVec(desc.goal_text.begin(), desc.goal_text.end()));
    w.chunk(13, desc.landscape.bytes);
    if (!desc.script.empty())
        w.chunk(formats::ChunkType::SCRIPT, ByteVec(desc.script.begin(), desc.script.end()));
    w.end_marker();
    return w.finish();
}

}  // namespace qx::testkit
