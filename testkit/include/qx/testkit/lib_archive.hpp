#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/lib_encoder.hpp"

namespace qx::testkit {

enum class Packing { Stored, Packed };

// One entry record of a LIB archive as it will be written. Names are written byte for byte (the reader
// takes each byte as its Latin-1 code point: write "\xE4" for ä).
struct LibRecord {
    std::string name;
    // Nothing: one past the folder table as it finally stands, so the folder name reads as empty.
    std::optional<std::uint16_t> dir_index;
    std::uint32_t flags = 0;
    ByteVec stored;  // the bytes placed in the data area
    std::uint32_t unpacked_size = 0;
    std::uint16_t reserved16 = 0;
    std::uint32_t reserved32 = 0;
    // Written instead of the real position or length, for entries that point outside their data.
    std::optional<std::uint32_t> offset_override;
    std::optional<std::uint32_t> size_override;
};

// Builds a LIB archive: the data area first, then the directory header, the folder-name table, the
// file-name table and the records, and finally the directory offset in the last four bytes. The public
// fields can be changed between adding entries and `finish` to build damaged or unusual variants.
class LibArchiveWriter {
  public:
    // The index of a folder name, added at the end of the folder table when it is new.
    std::uint16_t dir(std::string_view name);

    // Adds a file under its full name: the part before the last backslash is the folder (none when there is
    // no backslash).
    LibRecord& add(std::string_view full_name, std::span<const std::uint8_t> data,
                   Packing packing = Packing::Stored, const LibEncodeOptions& options = {});
    LibRecord& add(std::string_view full_name, std::string_view text, Packing packing = Packing::Stored);
    // Adds a record as it is.
    LibRecord& add_record(LibRecord record);

    // The archive file.
    ByteVec finish() const;

    std::vector<std::string> dirs;
    std::vector<LibRecord> records;
    // The two header words that readers do not interpret.
    std::uint32_t header0 = 0x4C49420A;
    std::uint32_t header4 = 1;
    // Zero bytes appended to the folder-name and file-name tables (counted in their byte lengths).
    std::size_t dir_table_padding = 0;
    std::size_t name_table_padding = 0;
    // Bytes placed before the first entry's data.
    std::size_t data_padding = 0;
    // Written instead of the real folder count, file-name table length or entry count.
    std::optional<std::uint32_t> dir_count_override;
    std::optional<std::uint32_t> name_table_len_override;
    std::optional<std::uint32_t> entry_count_override;
};

}  // namespace qx::testkit
