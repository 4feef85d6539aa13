#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qx/formats/crypt.hpp"
#include "qx/formats/map.hpp"

namespace qx::testkit {

using ByteVec = std::vector<std::uint8_t>;

// The key the tests encipher their maps with; it has nothing to do with the classic maps' key.
inline constexpr formats::AraKey TEST_MAP_KEY{0x5D, 0x13, 0xA7, 0x3C, 0xE1, 0x09,
                                              0x6B, 0xF2, 0x84, 0x2E, 0xC5, 0x70};
std::string map_key_hex(const formats::AraKey& key);

// Sets QX_MAP_KEY (or removes it, given none) for the object's lifetime, then restores the old value.
class ScopedMapKey {
  public:
    explicit ScopedMapKey(std::optional<std::string> hex = map_key_hex(TEST_MAP_KEY));
    ~ScopedMapKey();
    ScopedMapKey(const ScopedMapKey&) = delete;
    ScopedMapKey& operator=(const ScopedMapKey&) = delete;

  private:
    std::optional<std::string> saved_;
};

// Record encoders, the inverse of the map readers. Names are UTF-8, written as Latin-1 (other characters
// become '?'), cut to 33 bytes and zero-padded.
ByteVec encode_general_info(const formats::GeneralInfo& info);
ByteVec encode_players(const std::vector<formats::MapPlayer>& players);
ByteVec encode_veskers(const std::vector<formats::MapVesker>& veskers);
ByteVec encode_buildings(const std::vector<formats::MapBuilding>& buildings);
ByteVec encode_stacks(const std::vector<formats::MapStack>& stacks);

// One chunk as written. By default the payload is packed with the LIB encoder and the header states the
// true sizes; the overrides build broken files.
struct MapChunk {
    std::uint32_t type_word = 0;
    ByteVec payload{};                             // unpacked contents
    std::array<std::uint32_t, 3> extra{};          // the uninterpreted header words
    std::optional<ByteVec> packed{};               // stored as is instead of the packed payload
    std::optional<std::uint32_t> packed_size{};    // header value instead of the stored length
    std::optional<std::uint32_t> unpacked_size{};  // header value instead of the payload length
};

// Low-level map-file writer: chunks in order, enciphered headers, the table checksum.
class MapWriter {
  public:
    explicit MapWriter(const formats::AraKey& key = TEST_MAP_KEY) : key_(key) {}

    MapWriter& exe_stub(bool on = true);
    MapWriter& version(std::uint32_t v);
    // A stored checksum word instead of the computed one.
    MapWriter& checksum(std::uint32_t word);
    MapWriter& chunk(std::uint32_t type_word, ByteVec payload);
    MapWriter& chunk(MapChunk c);
    // A header with raw type 5 (or another terminating word) and no payload.
    MapWriter& end_marker(std::uint32_t type_word = formats::ChunkType::END);
    // Bytes appended after everything else (still covered by the checksum).
    MapWriter& tail(ByteVec bytes);

    ByteVec finish() const;

  private:
    formats::AraKey key_;
    bool exe_stub_ = false;
    std::uint32_t version_ = 0;
    std::optional<std::uint32_t> checksum_;
    ByteVec body_;  // everything after the checksum and version words
};

// One cell layer of 4 bytes per cell, row order.
struct CellLayer {
    explicit CellLayer(std::uint32_t side) : size(side), bytes(std::size_t{side} * side * 4) {}
    void set(std::uint32_t x, std::uint32_t y, std::size_t field, std::uint8_t value) {
        bytes[(std::size_t{y} * size + x) * 4 + field] = value;
    }
    void fill(std::size_t field, std::uint8_t value) {
        for (std::size_t i = field; i < bytes.size(); i += 4)
            bytes[i] = value;
    }

    std::uint32_t size;
    ByteVec bytes;
};

// A small map described by its contents; `write_map` turns it into a map file.
struct MapDesc {
    explicit MapDesc(std::uint32_t side = 16) : size(side), landscape(side) {}

    std::uint32_t size;
    std::optional<std::uint32_t> player_count;  // default: the number of players
    std::array<std::uint32_t, 4> info_words{};  // the uninterpreted general-info words 0, 2, 4, 5
    CellLayer landscape;                        // height, ground, -, land flags
    std::optional<CellLayer> objects;           // object, owner, -, resource; none: no object chunk
    std::vector<formats::MapPlayer> players;    // each list: no chunk when empty
    std::vector<formats::MapVesker> veskers;
    std::vector<formats::MapBuilding> buildings;
    std::vector<formats::MapStack> stacks;
    std::string script;     // Lua text; none when empty
    std::string goal_text;  // none when empty
    ByteVec preview;        // 16-bit pixels; none when empty
    bool exe_stub = false;
    std::uint32_t version = 0;

    formats::GeneralInfo general_info() const;
};

// Writes the chunks in raw-type order (general info, players, preview, objects, veskers, buildings, stacks,
// goal text, landscape, script), then an end marker.
ByteVec write_map(const MapDesc& desc, const formats::AraKey& key = TEST_MAP_KEY);

}  // namespace qx::testkit
