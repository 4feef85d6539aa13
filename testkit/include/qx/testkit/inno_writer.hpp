#pragma once

// Synthesises installer executables of the kind the installer reader accepts, from a description: the
// loader table, the setup data version, the header blocks split into checksummed pieces, the setup header,
// the entry lists, file records, data entries and the data area with its chunks.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/testkit/fixtures.hpp"

namespace qx::testkit::inno {

using Span = std::span<const std::uint8_t>;

enum class BlockMode { Stored, Lzma1 };

// The setup header's compression method of the data chunks.
enum class Method : std::uint8_t { Stored = 0, Zlib = 1, Bzip2 = 2, Lzma1 = 3, Lzma2 = 4 };

struct WriterVersion {
    std::uint32_t major = 5, minor = 5, patch = 7;
    bool unicode = true;
};

// The setup data version text as it stands in the 64 bytes at the header offset.
std::string version_text(const WriterVersion& v);

// A file record of the header block.
struct Record {
    std::string source = "src\\file";
    std::string destination;
    std::string check;
    std::string after_install;
    std::string before_install;
    std::string languages;
    std::uint32_t location = 0;
};

// One data entry: the bytes that come out of its chunk once the call transform is undone.
struct Entry {
    ByteVec bytes;
    std::uint32_t chunk = 0;
    bool call_transform = false;
    // Overrides for fault fixtures.
    std::optional<std::array<std::uint8_t, 20>> sha1;
    std::optional<std::uint64_t> file_offset;
    std::optional<std::uint64_t> file_size;
    std::uint16_t extra_flags = 0;
    std::uint32_t first_slice = 0;
};

struct Chunk {
    bool compressed = true;  // packed with the installer's method (the lead entry's flag bit 7)
};

struct Spec {
    WriterVersion version;
    std::optional<std::string> version_override;  // raw 64-byte version text instead of `version`
    std::string app_name = "Test Game";
    BlockMode header_block = BlockMode::Stored;
    BlockMode data_block = BlockMode::Stored;
    Method compression = Method::Lzma2;
    // Dummy entries in the lists before the file records: languages, messages, permissions, types,
    // components, tasks, directories.
    std::array<std::uint32_t, 7> list_counts{};
    std::vector<Record> records;
    std::vector<Entry> entries;
    std::vector<Chunk> chunks;
    std::size_t stub_size = 512;  // bytes before the loader table
    bool magic_b = false;
    std::uint32_t lzma_dict = 1u << 16;
    std::uint32_t lzma_preset = 6;  // lower is faster to write, for large fixtures
    // Overrides of the counts written into the setup header.
    std::optional<std::uint32_t> file_count;
    std::optional<std::uint32_t> data_entry_count;
};

// Where things landed in the written installer.
struct Layout {
    std::uint64_t loader = 0;              // offset of the loader table
    std::uint64_t header = 0;              // header offset (version string)
    std::uint64_t data_block = 0;          // offset of the data-entry block
    std::uint64_t data = 0;                // data offset
    std::vector<std::uint64_t> chunk_at;   // absolute offset of each chunk mark
    std::vector<std::uint64_t> record_at;  // offset of each file record in the header block's payload
};

ByteVec build(const Spec& spec, Layout* layout = nullptr);

// The file offset of byte `pos` of the payload of the stored block at `block_at`: past the block header and
// the checksums of the pieces before it.
std::uint64_t stored_payload_at(std::uint64_t block_at, std::uint64_t pos);

// An installer of the game whose files bear the names an unpacker might give its temporaries: beside
// gfx.lib and Gfx/0.gfx, Gfx/.qx-unpack-2 (listed before Gfx/0.gfx, the third file) and a Gfx/.qx-unpack
// folder; and at the top, outside the game's files, a file .qx-unpack-1 and a folder .QX-Unpack-0.
struct Crafted {
    Spec spec;
    std::vector<std::pair<std::string, ByteVec>> files;  // every file with its bytes, in record order
};
Crafted temporary_names();

// An installer that holds every file below `dir` as a plain file, in sorted path order, so that unpacking it
// gives the folder back.
Spec from_folder(const std::filesystem::path& dir, Method method = Method::Stored);

// Adds a plain file: one data entry in `chunk` and one record with destination {app}\path.
void add_plain(Spec& spec, std::string_view path, ByteVec bytes, std::uint32_t chunk = 0,
               bool call_transform = false);

// Adds a multi-part file: its bytes split into `parts` zlib-packed data entries in `chunk`, with the
// start, part and language calls of the script. `md5` overrides the whole-file digest text.
void add_multipart(Spec& spec, std::string_view path, Span bytes, std::uint32_t parts,
                   std::string languages = "", std::uint32_t chunk = 0,
                   std::optional<std::string> md5 = std::nullopt);

// Building blocks, also usable alone.
ByteVec block(Span payload, BlockMode mode, std::uint32_t lzma_dict = 1u << 16);
ByteVec utf16_string(std::string_view utf8);
ByteVec zlib(Span data);
// 5 property bytes, then raw LZMA1 data
ByteVec lzma1_raw(Span data, std::uint32_t dict, std::uint32_t preset = 6);
// 1 property byte, then raw LZMA2 data
ByteVec lzma2_raw(Span data, std::uint32_t dict, std::uint32_t preset = 6);
ByteVec pack_chunk(Span data, Method method, std::uint32_t dict, std::uint32_t preset = 6);
// The installer's transform of x86 CALL and JMP operands (the reader undoes it).
ByteVec call_transform(Span data);
std::array<std::uint8_t, 20> sha1(Span data);
std::array<std::uint8_t, 16> md5(Span data);
std::string hex(std::span<const std::uint8_t> bytes);
std::uint32_t crc32(Span data);

}  // namespace qx::testkit::inno
