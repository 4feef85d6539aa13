#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qx/formats/crypt.hpp"
#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

// The header key is not part of the program: its text form is exactly 24 hexadecimal digits (either case),
// the key bytes in file order. Anything else gives none.
std::optional<AraKey> parse_map_key(std::string_view hex);

// Chunk kind numbers (the raw header type maps onto these).
struct ChunkKind {
    static constexpr std::uint8_t GENERAL_INFO = 0;
    static constexpr std::uint8_t PLAYERS = 1;
    static constexpr std::uint8_t PREVIEW = 3;
    static constexpr std::uint8_t OBJECTS = 4;
    static constexpr std::uint8_t VESKERS = 5;
    static constexpr std::uint8_t BUILDINGS = 6;
    static constexpr std::uint8_t STACKS = 7;
    static constexpr std::uint8_t GOAL_TEXT = 8;
    static constexpr std::uint8_t LANDSCAPE = 10;
    // Every raw type without a kind of its own; these are found by raw type.
    static constexpr std::uint8_t OTHER = 11;
};

// Raw header types of interest beyond the kind table.
struct ChunkType {
    static constexpr std::uint16_t END = 5;  // as does 0, ends the chunk list
    static constexpr std::uint16_t GOAL_TEXT_2 = 14;
    static constexpr std::uint16_t SCRIPT = 16;
};

// Raw types 1..13 have a kind of their own; every other raw type is kind 11.
constexpr std::uint8_t chunk_kind_of(std::uint16_t raw_type) {
    constexpr std::array<std::uint8_t, 13> KINDS{0, 1, 2, 3, 11, 4, 5, 6, 7, 11, 8, 9, 10};
    return raw_type >= 1 && raw_type <= 13 ? KINDS[raw_type - 1u] : ChunkKind::OTHER;
}

// Files that begin with "MZ" carry an executable stub of this size before the map header.
inline constexpr std::size_t MAP_EXE_STUB_SIZE = 0x1A00;
inline constexpr std::size_t MAP_CHUNK_HEADER_SIZE = 24;

struct Chunk {
    std::uint8_t kind = 0;
    std::uint16_t raw_type = 0;
    std::uint32_t type_word = 0;
    std::uint16_t type_high = 0;
    std::size_t offset = 0;  // of the payload in the file
    std::uint32_t packed_size = 0;
    std::uint32_t unpacked_size = 0;
    std::array<std::uint32_t, 3> extra{};  // the uninterpreted header words, as read

    bool operator==(const Chunk&) const = default;
};

// The general information: six words, two of which the system reads.
struct GeneralInfo {
    std::uint32_t word0 = 0;
    std::uint32_t player_count = 0;
    std::uint32_t word2 = 0;
    std::uint32_t size = 0;  // side of the square map in cells
    std::uint32_t word4 = 0;
    std::uint32_t word5 = 0;

    bool operator==(const GeneralInfo&) const = default;
};

struct MapPlayer {
    static constexpr std::size_t RECORD_SIZE = 45;
    static constexpr std::size_t NAME_SIZE = 33;

    std::uint32_t tribe = 0;  // race 0..4; anything else means no race given
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::string name;  // UTF-8 of the Latin-1 bytes up to the first zero byte

    bool operator==(const MapPlayer&) const = default;
};

struct MapVesker {
    static constexpr std::size_t RECORD_SIZE = 6;

    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t kind = 0;
    std::uint8_t player = 0;  // slot + 1; 0 means none

    bool operator==(const MapVesker&) const = default;
};

struct MapBuilding {
    static constexpr std::size_t RECORD_SIZE = 20;

    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t kind = 0;
    std::uint8_t player = 0;  // slot + 1; 0 means none
    // Record bytes 6..19, passed on unchanged; bytes 7..12 of the record (garrison[1..6]) count soldiers.
    std::array<std::uint8_t, 14> garrison{};

    bool operator==(const MapBuilding&) const = default;
};

struct MapStack {
    static constexpr std::size_t RECORD_SIZE = 8;

    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t good = 0;
    std::uint8_t amount = 0;
    std::uint8_t extra = 0;  // record byte 6, kept uninterpreted; byte 7 is not read

    bool operator==(const MapStack&) const = default;
};

// The two per-cell layers (landscape, objects): 4 bytes per cell, cells in row order.
struct MapLayer {
    static constexpr std::size_t CELL_SIZE = 4;
    // Landscape (chunk kind 10).
    static constexpr std::size_t HEIGHT = 0;
    static constexpr std::size_t GROUND = 1;
    static constexpr std::size_t LAND_FLAGS = 3;
    // Objects (chunk kind 4).
    static constexpr std::size_t OBJECT = 0;
    static constexpr std::size_t OWNER = 1;
    static constexpr std::size_t RESOURCE = 3;

    // Byte `field` of cell `index` (= y * size + x); cells beyond the end of the payload read as 0.
    static std::uint8_t cell(Bytes layer, std::size_t index, std::size_t field);
};

// A parsed map file: the chunk list over the file's bytes; payloads are unpacked on request.
class MapFile {
  public:
    // Parses with the caller's header key.
    static Result<MapFile> parse(std::vector<std::uint8_t> bytes, const AraKey& key);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const std::vector<Chunk>& chunks() const { return chunks_; }
    std::uint32_t checksum() const { return checksum_; }
    std::uint32_t version() const { return version_; }
    bool exe_stub() const { return exe_stub_; }
    bool checksum_ok() const { return checksum_ok_; }

    // The first chunk of `kind`; for kind 11 its raw type must equal `raw_type` too. Null when there is none.
    const Chunk* chunk(std::uint8_t kind, std::uint16_t raw_type = 0) const;
    // The chunk's unpacked payload.
    Result<std::vector<std::uint8_t>> read(const Chunk& chunk) const;

    Result<GeneralInfo> general_info() const;
    Result<std::vector<MapPlayer>> players() const;
    Result<std::vector<MapVesker>> veskers() const;
    Result<std::vector<MapBuilding>> buildings() const;
    Result<std::vector<MapStack>> stacks() const;

  private:
    template <class T, class Decode>
    Result<std::vector<T>> records(std::uint8_t kind, Decode decode) const;

    std::vector<std::uint8_t> bytes_;
    std::vector<Chunk> chunks_;
    std::uint32_t checksum_ = 0;
    std::uint32_t version_ = 0;
    bool exe_stub_ = false;
    bool checksum_ok_ = false;
};

}  // namespace qx::formats
