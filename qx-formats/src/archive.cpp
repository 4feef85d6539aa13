#include "qx/formats/archive.hpp"

#include <algorithm>

#include "qx/formats/compress.hpp"

namespace qx::formats {

namespace {

constexpr std::size_t HEADER_WORDS = 6;
constexpr std::size_t RECORD_SIZE = 24;

// Every name takes at least its zero byte, so a count larger than the file cannot be real; reserving by
// it unchecked would let a damaged header ask for gigabytes.
std::size_t capped_reserve(std::uint32_t count, std::size_t file_len, std::size_t min_bytes_each) {
    return std::min<std::size_t>(count, file_len / min_bytes_each);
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
    const std::size_t len = data.size();
    if (len < 4) return fail(Error::invalid("lib file too small"));

    // Offsets are sums of up to three u32 values from the file: 64-bit arithmetic keeps them exact.
    const std::uint64_t d = *u32_at(data, len - 4);
    std::uint32_t header[HEADER_WORDS] = {};
    for (std::size_t k = 0; k < HEADER_WORDS; ++k) {
        const std::uint64_t at = d + 4 * k;
        if (at > len) return fail(Error::eof(static_cast<std::size_t>(at), 4, len));
        auto v = u32_at(data, static_cast<std::size_t>(at));
        if (!v) return fail(std::move(v.error()));
        header[k] = *v;
    }
    const std::uint64_t dir_table_len = header[2];
    const std::uint32_t dir_count = header[3];
    const std::uint64_t name_table_len = header[4];
    const std::uint32_t entry_count = header[5];

    // A position past the end reads as the end itself: the failing read then reports the end.
    const auto clamp = [len](std::uint64_t at) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(at, len));
    };
    const auto eof_at = [len](std::uint64_t at, std::size_t need) {
        return Error::eof(static_cast<std::size_t>(at), need, len);
    };

    std::vector<std::string> dirs;
    dirs.reserve(capped_reserve(dir_count, len, 1));
    {
        const std::uint64_t start = d + 24;
        if (start > len && dir_count > 0) return fail(eof_at(start, 1));
        Reader r = Reader::new_at(data, clamp(start));
        for (std::uint32_t i = 0; i < dir_count; ++i) {
            auto name = r.cstr();
            if (!name) return fail(std::move(name.error()));
            dirs.push_back(std::move(*name));
        }
    }

    std::vector<LibEntry> entries;
    entries.reserve(capped_reserve(entry_count, len, 1 + RECORD_SIZE));
    {
        const std::uint64_t start = d + 24 + dir_table_len;
        if (start > len && entry_count > 0) return fail(eof_at(start, 1));
        Reader r = Reader::new_at(data, clamp(start));
        for (std::uint32_t i = 0; i < entry_count; ++i) {
            auto name = r.cstr();
            if (!name) return fail(std::move(name.error()));
            LibEntry e;
            e.name = std::move(*name);
            entries.push_back(std::move(e));
        }
    }

    const std::uint64_t records = d + 24 + dir_table_len + name_table_len;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t at = records + RECORD_SIZE * i;
        if (at > len) return fail(eof_at(at, 4));
        Reader r = Reader::new_at(data, static_cast<std::size_t>(at));
        LibEntry& e = entries[i];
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
        if (e.dir_index < dirs.size()) e.dir = dirs[e.dir_index];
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
