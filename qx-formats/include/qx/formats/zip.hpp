#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

struct ZipEntry {
    std::string name;  // from the central directory, lossy UTF-8
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;    // uncompressed
    std::uint32_t offset = 0;  // of the local header
    std::uint16_t method = 0;

    bool operator==(const ZipEntry&) const = default;
};

// A ZIP archive held in memory: the central directory is listed once, entries are read on request.
// Stored and deflated entries only; no ZIP64, no encryption, no data descriptors.
class ZipArchive {
  public:
    static constexpr std::uint32_t END_SIGNATURE = 0x06054B50;
    static constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014B50;
    static constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034B50;

    static Result<ZipArchive> parse(std::vector<std::uint8_t> data);

    // The entry's uncompressed bytes. A deflated entry may produce at most max(size, 1) bytes.
    Result<std::vector<std::uint8_t>> read(const ZipEntry& entry) const;

    // Central-directory order; duplicate names stay.
    const std::vector<ZipEntry>& entries() const { return entries_; }
    Bytes data() const { return data_; }

  private:
    std::vector<std::uint8_t> data_;
    std::vector<ZipEntry> entries_;
};

}  // namespace qx::formats
