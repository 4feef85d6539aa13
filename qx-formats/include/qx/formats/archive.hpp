#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

// One file of a LIB archive, as listed by its name table and entry record.
struct LibEntry {
    std::string dir;   // folder name at `dir_index`; empty when the index is past the folder list
    std::string name;  // file name
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t unpacked_size = 0;  // meaningful only when `compressed`
    std::uint32_t flags = 0;
    std::uint16_t dir_index = 0;
    bool compressed = false;  // flags bit 0
    // The record's two uninterpreted values, kept as read.
    std::uint16_t reserved16 = 0;
    std::uint32_t reserved32 = 0;

    static constexpr std::uint32_t FLAG_PACKED = 1;
    static constexpr std::uint32_t FLAG_SCRAMBLED = 2;

    // "dir\name", or just the name when the folder name is empty.
    std::string full_name() const;

    bool operator==(const LibEntry&) const = default;
};

// A parsed LIB archive: owns the archive's bytes and lists its entries in record order. Read-only after
// parsing, so `raw` and `read` may run on several threads at once.
class LibArchive {
  public:
    // Parses the complete archive file. The entries' data ranges and flags are checked only when an entry
    // is read, so an archive with one bad entry still opens.
    static Result<LibArchive> parse(std::vector<std::uint8_t> bytes);

    const std::vector<LibEntry>& entries() const { return entries_; }
    Bytes bytes() const { return bytes_; }

    // The entry's stored bytes, a view into the archive.
    Result<Bytes> raw(const LibEntry& entry) const;
    // The entry's contents, unpacked when the entry is packed; a fresh vector on every call.
    Result<std::vector<std::uint8_t>> read(const LibEntry& entry) const;

  private:
    LibArchive() = default;

    std::vector<std::uint8_t> bytes_;
    std::vector<LibEntry> entries_;
};

}  // namespace qx::formats
