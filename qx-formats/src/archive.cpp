#include "qx/formats/archive.hpp"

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

// Steps over `count` zero-terminated names with the errors of `Reader::cstr`, without making texts.
Result<void> skip_names(Bytes data, std::uint64_t at, std::uint64_t count) {
    if (count == 0) return {};
    auto r = reader_at(data, at, 1);
    if (!r) return fail(std::move(r.error()));
    std::size_t pos = r->pos();
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto rest = data.subspan(pos);
        const auto zero = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        if (zero == rest.end()) return fail(Error::eof(pos, data.size() - pos + 1, data.size()));
        pos += static_cast<std::size_t>(zero - rest.begin()) + 1;
    }
    return {};
}

Result<void> read_record(Reader& r, LibEntry& e) {
    auto offset = r.u32();
    if (!offset) return fail(std::move(offset.error()));
    auto size = r.u32();
    if (!size) return fail(std::move(size.error()));
    auto unpacked = r.u32();
    if (!unpacked) return fail(std::move(unpacked.error()));
    auto dir_index = r.u16();
    if (!dir_index) return fail(std::move(dir_index.error()));
    auto reserved16 = r.u16();
    if (!reserved16) return fail(std::move(reserved16.error()));
    auto flags = r.u32();
    if (!flags) return fail(std::move(flags.error()));
    auto reserved32 = r.u32();
    if (!reserved32) return fail(std::move(reserved32.error()));
    e.offset = *offset;
    e.size = *size;
    e.unpacked_size = *unpacked;
    e.dir_index = *dir_index;
    e.reserved16 = *reserved16;
    e.flags = *flags;
    e.reserved32 = *reserved32;
    e.compressed = (e.flags & LibEntry::FLAG_PACKED) != 0;
    return {};
}

Result<Layout> read_layout(Bytes data) {
    const std::size_t len = data.size();
    if (len < 4) return fail(Error::invalid("lib file too small"));
    const std::uint64_t d = *u32_at(data, len - 4);
    std::uint32_t header[HEADER_WORDS] = {};
    for (std::size_t k = 0; k < HEADER_WORDS; ++k) {
        auto r = reader_at(data, d + 4 * k, 4);
        if (!r) return fail(std::move(r.error()));
        auto v = r->u32();
        if (!v) return fail(std::move(v.error()));
        header[k] = *v;
    }
    const std::uint64_t dir_names = d + 24;
    const std::uint64_t file_names = dir_names + header[2];
    return Layout{len, dir_names, file_names, file_names + header[4], header[3], header[5]};
}

// Checks everything whose failure depends on the counts before anything is allocated by them, reporting
// exactly the error that reading name by name and record by record would meet first.
Result<void> check_counts(Bytes data, const Layout& l) {
    if (auto ok = skip_names(data, l.dir_names, l.dir_count); !ok) return ok;
    if (auto ok = skip_names(data, l.file_names, l.entry_count); !ok) return ok;
    if (l.entry_count == 0) return {};
    const std::uint64_t end = l.records + RECORD_SIZE * std::uint64_t{l.entry_count};
    if (end <= l.len) return {};
    // The first record that does not fit whole, read field by field for its error.
    const std::uint64_t first = l.records >= l.len ? 0 : (l.len - l.records) / RECORD_SIZE;
    auto r = reader_at(data, l.records + RECORD_SIZE * first, 4);
    if (!r) return fail(std::move(r.error()));
    LibEntry scratch;
    if (auto ok = read_record(*r, scratch); !ok) return ok;
    return fail(Error::invalid("record table check failed"));  // unreachable: the record did not fit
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
    auto layout = read_layout(data);
    if (!layout) return fail(std::move(layout.error()));
    const Layout& l = *layout;
    if (auto ok = check_counts(data, l); !ok) return fail(std::move(ok.error()));

    // From here on every name and record is known to lie inside the file.
    const std::size_t usable_dirs = std::min<std::size_t>(l.dir_count, MAX_USABLE_DIRS);
    std::vector<std::string> dirs;
    dirs.reserve(usable_dirs);
    if (usable_dirs > 0) {
        Reader r = Reader::new_at(data, static_cast<std::size_t>(l.dir_names));
        for (std::size_t i = 0; i < usable_dirs; ++i) {
            auto name = r.cstr();
            if (!name) return fail(std::move(name.error()));
            dirs.push_back(std::move(*name));
        }
    }

    std::vector<LibEntry> entries(l.entry_count);
    std::uint64_t dir_bytes = 0;
    if (l.entry_count > 0) {
        Reader names = Reader::new_at(data, static_cast<std::size_t>(l.file_names));
        Reader records = Reader::new_at(data, static_cast<std::size_t>(l.records));
        for (LibEntry& e : entries) {
            auto name = names.cstr();
            if (!name) return fail(std::move(name.error()));
            e.name = std::move(*name);
            if (auto ok = read_record(records, e); !ok) return fail(std::move(ok.error()));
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
