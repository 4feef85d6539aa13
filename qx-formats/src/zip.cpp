/*
 * Lists and extracts the entries of a ZIP archive held in memory. Parsing searches backwards for
 * the end record, follows it to the central directory and builds the entry list from there.
 * Reading an entry goes back to its local header to find the data, then copies or inflates them.
 * The archive owns its bytes, so entries carry offsets rather than pointers.
 */
#include "qx/formats/zip.hpp"

#include "qx/formats/bytes.hpp"

#include "qx/formats/deflate.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace qx::formats {

namespace {

// Size of the end record without its trailing comment, whose 16-bit length sets the limit below.
constexpr std::size_t END_RECORD = 22;
constexpr std::size_t MAX_COMMENT = 65535;

}  // namespace

Result<ZipArchive> ZipArchive::parse(std::vector<std::uint8_t> data) {
    const Bytes bytes(data);
    const std::size_t len = bytes.size();

    std::optional<std::size_t> end;
    if (len >= END_RECORD) {
        const std::size_t lowest = len > END_RECORD + MAX_COMMENT ? len - END_RECORD - MAX_COMMENT : 0;
        // Starts at the last place where a whole record fits and includes lowest: with 100 bytes,
        // p runs from 78 down to 0. The match nearest the end wins.
        for (std::size_t p = len - END_RECORD + 1; p-- > lowest;) {
            if (*u32_at(bytes, p) == END_SIGNATURE) {
                end = p;
                break;
            }
        }
    }
    if (!end) return fail(Error::invalid("zip: no end of central directory"));

    QX_READ(count, u16_at(bytes, *end + 10));
    // The directory size is not used; the read only has to succeed.
    QX_TRY(u32_at(bytes, *end + 12));
    QX_READ(dir_offset, u32_at(bytes, *end + 16));

    ZipArchive archive;
    // Every header takes at least 46 bytes, so the buffer bounds the reservation as well as the count does.
    archive.entries_.reserve(std::min<std::size_t>(count, len / 46));
    Reader r = Reader::new_at(bytes, dir_offset);
    for (std::uint32_t i = 0; i < count; ++i) {
        QX_READ(signature, r.u32());
        if (signature != CENTRAL_SIGNATURE) return fail(Error::bad_magic(CENTRAL_SIGNATURE, signature));
        ZipEntry e;
        // Skips the two versions and the flags; the next skip passes time, date and CRC-32.
        QX_TRY(r.skip(6));
        QX_READ(method, r.u16());
        QX_TRY(r.skip(8));
        QX_READ(compressed, r.u32());
        QX_READ(size, r.u32());
        QX_READ(name_len, r.u16());
        QX_READ(extra_len, r.u16());
        QX_READ(comment_len, r.u16());
        QX_TRY(r.skip(8));
        QX_READ(offset, r.u32());
        QX_READ(name, r.bytes(name_len));
        // Extra data and comment must be stepped over exactly, because the next header follows
        // directly.
        QX_TRY(r.skip(std::size_t{extra_len} + comment_len));
        e.name = utf8_lossy(name);
        e.compressed_size = compressed;
        e.size = size;
        e.offset = offset;
        e.method = method;
        archive.entries_.push_back(std::move(e));
    }
    // Moved last, since bytes and the reader look into this buffer during the loop.
    archive.data_ = std::move(data);
    return archive;
}

Result<std::vector<std::uint8_t>> ZipArchive::read(const ZipEntry& entry) const {
    const Bytes bytes(data_);
    const std::size_t len = bytes.size();
    QX_READ(signature, u32_at(bytes, entry.offset));
    if (signature != LOCAL_SIGNATURE) return fail(Error::bad_magic(LOCAL_SIGNATURE, signature));
    // The local header has its name and extra lengths at 26 and 28, and its fixed part is 30 bytes
    // long.
    QX_READ(name_len, u16_at(bytes, std::size_t{entry.offset} + 26));
    QX_READ(extra_len, u16_at(bytes, std::size_t{entry.offset} + 28));

    // The local lengths decide where the data start; they may differ from the central directory's.
    const std::size_t start = std::size_t{entry.offset} + 30 + name_len + extra_len;
    if (!Reader::fits(start, entry.compressed_size, len))
        return fail(Error::invalid(fmt::format("zip: {} truncated", entry.name)));
    const Bytes packed = bytes.subspan(start, entry.compressed_size);

    switch (entry.method) {
        case 0:
            // Stored entries are copied by their compressed size; the declared size plays no part.
            return std::vector<std::uint8_t>(packed.begin(), packed.end());
        case 8: {
            // An entry that declares 0 bytes passes 1 to the inflater instead.
            const std::size_t size = std::max<std::size_t>(entry.size, 1);
            auto out = inflate_raw(packed, size, size);
            if (out) return std::move(*out);
            const std::string_view why = out.error() == InflateError::TooLarge
                                             ? "output exceeds the declared size"
                                             : to_string(out.error());
            return fail(Error::decompress(fmt::format("zip: {}: {}", entry.name, why)));
        }
        default:
            return fail(Error::invalid(fmt::format("zip: {} uses method {}", entry.name, entry.method)));
    }
}

}  // namespace qx::formats
