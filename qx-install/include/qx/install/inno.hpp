#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/install/error.hpp"
#include "qx/install/stream.hpp"

namespace qx::install {

// The setup data version of an installer. Versions compare by (major, minor, patch) only.
struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    bool unicode = false;

    constexpr auto triple() const { return std::tuple(major, minor, patch); }
    constexpr bool at_least(const Version& o) const { return triple() >= o.triple(); }
    constexpr bool below(const Version& o) const { return triple() < o.triple(); }
    bool operator==(const Version&) const = default;
};

inline constexpr Version LOWEST_ACCEPTED{5, 5, 0, true};
inline constexpr Version FIRST_REFUSED{6, 3, 0, true};

// Entries of one list beyond this are refused: no real installer comes near it, and it keeps a forged count
// from making the reader allocate or decode without end.
inline constexpr std::uint32_t MAX_ENTRIES = 1u << 20;

// (header offset, data offset) from the loader table.
Result<std::pair<std::uint64_t, std::uint64_t>> loader_offsets(const File& file);

// The version in the 64 bytes at the header offset, or nothing when they hold no setup data version.
std::optional<Version> parse_version(std::span<const std::uint8_t> bytes);

// Refuses a version that is absent, not Unicode, or outside the accepted range.
Result<Version> accept_version(std::optional<Version> v);

// The decoded payload of a block, and the file offset where the block ends.
struct Block {
    std::unique_ptr<Stream> reader;
    std::uint64_t end = 0;
};
Result<Block> open_block(const File& file, std::uint64_t offset);

// Typed reads over a block payload.
class Cur {
  public:
    explicit Cur(Stream& s) : s_(&s) {}

    template <std::size_t N>
    Result<std::array<std::uint8_t, N>> bytes() {
        std::array<std::uint8_t, N> out{};
        if (auto ok = exact(out); !ok) return fail(std::move(ok.error()));
        return out;
    }
    Result<std::uint8_t> u8();
    Result<std::uint16_t> u16();
    Result<std::uint32_t> u32();
    Result<std::uint64_t> u64();
    // A string: u32 byte count, then UTF-16LE code units.
    Result<std::string> text();
    Result<void> skip(std::uint64_t n);
    // A packed set of `count` flags.
    Result<void> skip_flags(std::uint32_t count) { return skip((std::uint64_t(count) + 7) / 8); }
    // Skips a string without decoding it.
    Result<void> skip_string();
    Result<void> skip_strings(std::uint32_t n);

  private:
    Result<void> exact(std::span<std::uint8_t> out);
    Stream* s_;
};

inline constexpr std::uint32_t MAX_STRING = 0x3FFFFFF;

struct SetupHeader {
    std::string app_name;
    std::uint32_t language_count = 0;
    std::uint32_t message_count = 0;
    std::uint32_t permission_count = 0;
    std::uint32_t type_count = 0;
    std::uint32_t component_count = 0;
    std::uint32_t task_count = 0;
    std::uint32_t directory_count = 0;
    std::uint32_t file_count = 0;
    std::uint32_t data_entry_count = 0;
    std::uint8_t compression = 0;  // 0 stored, 1 zlib, 2 bzip2, 3 LZMA1, 4 LZMA2
};

Result<SetupHeader> read_header(Cur& cur, const Version& v);
std::uint32_t header_flags(const Version& v);
Result<void> skip_entries(Cur& cur, const SetupHeader& h);

struct RawFile {
    std::string destination;
    std::string check;
    std::string before_install;
    std::string after_install;
    std::uint32_t location = 0;
    bool operator==(const RawFile&) const = default;
};

struct DataEntry {
    std::uint64_t file_offset = 0;
    std::uint64_t file_size = 0;
    std::uint64_t chunk_size = 0;
    std::uint32_t first_slice = 0;
    std::uint32_t chunk_offset = 0;
    std::array<std::uint8_t, 20> sha1{};
    std::uint16_t flags = 0;
    bool operator==(const DataEntry&) const = default;

    static constexpr std::uint16_t CALL_TRANSFORM = 1u << 4;
    static constexpr std::uint16_t ENCRYPTED = 1u << 6;
    static constexpr std::uint16_t COMPRESSED = 1u << 7;
};

Result<RawFile> read_file(Cur& cur);
Result<DataEntry> read_data(Cur& cur);

struct Part {
    std::uint64_t offset = 0;
    std::uint32_t data = 0;
    bool zlib = false;
    bool operator==(const Part&) const = default;
};

struct FileEntry {
    std::string path;
    std::string languages;
    std::vector<Part> parts;
    std::uint64_t size = 0;
    std::optional<std::array<std::uint8_t, 16>> md5;
    bool operator==(const FileEntry&) const = default;
};

// The arguments of a call of `name` in a script expression, or nothing when it is not such a call.
std::optional<std::vector<std::string>> call_args(std::string_view expr, std::string_view name);

// The path with "\" turned into "/" when it is a relative path of ordinary names only.
std::optional<std::string> safe_path(std::string_view text);

std::vector<FileEntry> logical_files(const std::vector<RawFile>& files, const std::vector<DataEntry>& data);

// Whether a file's "#"-separated language list admits it to an English installation.
bool for_english(std::string_view languages);

using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
using PathFilter = std::function<bool(std::string_view path)>;

struct Installer {
    std::filesystem::path path;
    std::string app_name;
    std::vector<FileEntry> files;
    std::vector<DataEntry> data;
    std::uint64_t header_offset = 0;
    std::uint64_t data_offset = 0;
    Version version;
    std::uint8_t compression = 0;

    static Result<Installer> open(const std::filesystem::path& path);

    // Refuses what extraction of the files `filter` chooses cannot do, as far as the header tells: an
    // encrypted or split installer, bzip2 data, entries that overlap or are too large.
    Result<void> check(const PathFilter& filter) const;

    // Writes the chosen files below `target`; returns (files chosen, total bytes). Each file is written
    // under a temporary name and takes its own once complete and checked; `check`'s refusals come before
    // anything is written.
    Result<std::pair<std::size_t, std::uint64_t>> extract(const std::filesystem::path& target,
                                                          const PathFilter& filter, const Progress& progress,
                                                          const std::atomic<bool>& cancel) const;
};

// Unpacks the classic game's installer into `target` as a game-data folder; returns (files, bytes). Every
// refusal that the installer's header decides comes before anything is written.
Result<std::pair<std::size_t, std::uint64_t>> unpack_installer(const std::filesystem::path& installer,
                                                               const std::filesystem::path& target,
                                                               const Progress& progress,
                                                               const std::atomic<bool>& cancel);

// A data entry's bytes beyond this are refused before any of them is read.
inline constexpr std::uint64_t MAX_ENTRY_SIZE = 1ull << 30;

// Undoes the installer's transform of x86 CALL and JMP operands.
void undo_call_transform(std::span<std::uint8_t> b);
// The same over bytes that continue a data entry from position `base` on; returns how many leading bytes
// are final. The rest (fewer than 5) begin an operand that the next bytes complete; with `last` (the entry
// ends here) every byte is final.
std::size_t undo_call_transform(std::span<std::uint8_t> b, std::uint64_t base, bool last);

}  // namespace qx::install

template <>
struct fmt::formatter<qx::install::Version> : fmt::formatter<std::string_view> {
    auto format(const qx::install::Version& v, fmt::format_context& ctx) const {
        return fmt::format_to(ctx.out(), "{}.{}.{}", v.major, v.minor, v.patch);
    }
};
