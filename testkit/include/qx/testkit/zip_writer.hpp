#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/formats/deflate.hpp"

namespace qx::testkit {

// One member of a ZIP archive as the writer lays it out. The defaults give an ordinary entry; every field
// can be bent to build the odd or broken archives that reader tests need.
struct ZipMember {
    std::string name;                   // name bytes, written in both headers unless local_name is set
    std::vector<std::uint8_t> payload;  // the bytes after the local header, already packed
    std::uint16_t method = 0;
    std::uint32_t size = 0;                        // declared uncompressed size
    std::optional<std::uint32_t> compressed_size;  // declared; default payload.size()
    std::optional<std::string> local_name;
    std::vector<std::uint8_t> local_extra;
    std::vector<std::uint8_t> central_extra;
    std::vector<std::uint8_t> comment;    // per-entry comment in the central directory
    std::optional<std::uint32_t> offset;  // declared local header offset; default the real one
};

// Raw DEFLATE (no zlib header): the program's own packer.
using formats::deflate_raw;

class ZipWriter {
  public:
    ZipWriter& stored(std::string name, std::span<const std::uint8_t> data);
    ZipWriter& stored(std::string name, std::string_view text);
    ZipWriter& deflated(std::string name, std::span<const std::uint8_t> data, int level = 6);
    ZipWriter& member(ZipMember m);

    // Optional prefix before the first local header (a self-extractor stub, say).
    ZipWriter& prefix(std::vector<std::uint8_t> bytes);
    ZipWriter& archive_comment(std::vector<std::uint8_t> bytes);
    // Overrides of the end record's fields.
    ZipWriter& declared_count(std::uint16_t count);
    ZipWriter& declared_directory_offset(std::uint32_t offset);

    std::vector<std::uint8_t> finish() const;

  private:
    std::vector<ZipMember> members_;
    std::vector<std::uint8_t> prefix_;
    std::vector<std::uint8_t> comment_;
    std::optional<std::uint16_t> count_;
    std::optional<std::uint32_t> directory_offset_;
};

// The 22-byte end-of-central-directory record alone.
std::vector<std::uint8_t> zip_end_record(std::uint16_t count, std::uint32_t directory_size,
                                         std::uint32_t directory_offset, std::uint16_t comment_length = 0);

}  // namespace qx::testkit
