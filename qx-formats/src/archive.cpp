#include "qx/formats/archive.hpp"

#include "qx/formats/bytes.hpp"

#include <algorithm>

#include "qx/formats/compress.hpp"

namespace qx::formats {

namespace {

constexpr std::size_t HEADER_WORDS = 6;
constexpr std::size_t RECORD_SIZE = 24;
// Only the first 65,536 folder names can be named by a record's u16 index.
constexpr std::size_t MAX_USABLE_DIRS = 65536;
// Every entry costs at least 25 bytes of the file (its record and the zero byte of its name). Folder names
// are copied into every entry that uses them, so a long name shared by many entries could multiply the
// file's size in memory; this bound is far above any archive whose folder paths fit a Windows path.
constexpr std::uint64_t MAX_DIR_BYTES_PER_FILE_BYTE = 16;

// Positions are sums of up to three u32 values from the file: 64-bit arithmetic keeps them exact.
struct Layout {
    std::size_t len;
    std::uint64_t dir_names;   // D + 24
    std::uint64_t file_names;  // D + 24 + A
    std::uint64_t records;     // D + 24 + A + C
    std::uint32_t dir_count;
    std::uint32_t entry_count;
};

// A reader at `at`, or the end-of-file error a read there would give when `at` lies past the end.
Result<Reader> reader_at(Bytes data, std::uint64_t at, std::size_t need) {
    if (at > data.size()) return fail(Error::eof(static_cast<std::size_t>(at), need, data.size()));
    return Reader::new_at(data, static_cast<std::size_t>(at));
}

Result<void> read_record(Reader& r, LibEntry& e) {
    QX_READ(offset, r.u32());
    QX_READ(size, r.u32());
    QX_READ(unpacked, r.u32());
    QX_READ(dir_index, r.u16());
    QX_READ(reserved16, r.u16());
    QX_READ(flags, r.u32());
    QX_READ(reserved32, r.u32());
    e.offset = offset;
    e.size = size;
    e.unpacked_size = unpacked;
    e.dir_index = dir_index;
    e.reserved16 = reserved16;
    e.flags = flags;
    e.reserved32 = reserved32;
    e.compressed = (e.flags & LibEntry::FLAG_PACKED) != 0;
    return {};
}

// Reads `count` zero-terminated names from `at` on, keeping the first `keep` of them. The list grows with
// the names the file really holds, never with the count taken from it.
Result<std::vector<std::string>> read_names(Bytes data, std::uint64_t at, std::uint64_t count,
                                            std::uint64_t keep) {
    std::vector<std::string> out;
    if (count == 0) return out;
    QX_READ(r, reader_at(data, at, 1));
    for (std::uint64_t i = 0; i < count; ++i) {
        QX_READ(name, r.cstr());
        if (i < keep) out.push_back(std::move(name));
    }
    return out;
}

Result<Layout> read_layout(Bytes data) {
    const std::size_t len = data.size();
    if (len < 4) return fail(Error::invalid("lib file too small"));
    const std::uint64_t d = *u32_at(data, len - 4);
    std::uint32_t header[HEADER_WORDS] = {};
    for (std::size_t k = 0; k < HEADER_WORDS; ++k) {
        QX_READ(r, reader_at(data, d + 4 * k, 4));
        QX_READ(v, r.u32());
        header[k] = v;
    }
    const std::uint64_t dir_names = d + 24;
    const std::uint64_t file_names = dir_names + header[2];
    return Layout{len, dir_names, file_names, file_names + header[4], header[3], header[5]};
}

}  // namespace

std::string LibEntry::full_name() const {
    if (dir.empty()) return name;
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out += dir;
    out += '\\';
    out += name;
    return out;
}

Result<LibArchive> LibArchive::parse(std::vector<std::uint8_t> bytes) {
    const Bytes data(bytes);
    QX_READ(l, read_layout(data));
    // Folder names, file names, then records: the first failure met in this order is the one reported.
    QX_READ(dirs, read_names(data, l.dir_names, l.dir_count, MAX_USABLE_DIRS));
    QX_READ(names, read_names(data, l.file_names, l.entry_count, l.entry_count));

    std::vector<LibEntry> entries;
    if (l.entry_count > 0) {
        QX_READ(records, reader_at(data, l.records, 4));
        // Every record read has taken 24 bytes of the file, so the list grows only with real records.
        std::uint64_t dir_bytes = 0;
        for (std::string& name : names) {
            LibEntry& e = entries.emplace_back();
            QX_TRY(read_record(records, e));
            e.name = std::move(name);
            if (e.dir_index < l.dir_count) {
                const std::string& dir = dirs[e.dir_index];
                dir_bytes += dir.size();
                if (dir_bytes > MAX_DIR_BYTES_PER_FILE_BYTE * l.len)
                    return fail(Error::invalid("folder names too long for the archive size"));
                e.dir = dir;
            }
        }
    }

    LibArchive archive;
    archive.bytes_ = std::move(bytes);
    archive.entries_ = std::move(entries);
    return archive;
}

Result<Bytes> LibArchive::raw(const LibEntry& entry) const {
    const std::uint64_t end = std::uint64_t{entry.offset} + entry.size;
    if (end > bytes_.size())
        return fail(Error::invalid(fmt::format("entry {} out of bounds", entry.full_name())));
    return Bytes(bytes_).subspan(entry.offset, entry.size);
}

Result<std::vector<std::uint8_t>> LibArchive::read(const LibEntry& entry) const {
    auto stored = raw(entry);
    if (!stored) return fail(std::move(stored.error()));
    if (entry.flags & LibEntry::FLAG_SCRAMBLED)
        return fail(Error::invalid(fmt::format("entry {} is scrambled (flags {:#x}), not supported",
                                               entry.full_name(), entry.flags)));
    if (entry.compressed) return decompress(*stored, entry.unpacked_size);
    return std::vector<std::uint8_t>(stored->begin(), stored->end());
}

}  // namespace qx::formats
