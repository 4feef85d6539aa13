/*
 * Builds a ZIP archive in memory, for tests that need control over the header fields. Calls queue
 * members and optional overrides in the writer and return it for chaining; no archive bytes are
 * laid out until finish() walks the queue. That pass writes the local records in insertion order,
 * then the central directory, the end record and the comment. Overrides change only the numbers or
 * names written in headers, never where the bytes really go.
 */
#include "qx/testkit/zip_writer.hpp"

#include "qx/testkit/le.hpp"

#include <zlib.h>

namespace qx::testkit {

namespace {

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
void append(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}
// The running value starts at 0, zlib's initial CRC, so empty data yields 0.
std::uint32_t crc_of(std::span<const std::uint8_t> data) {
    return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

}  // namespace

// The bytes are copied into the member, so the caller's buffer need not outlive the call. The
// method is left at the member's default.
ZipWriter& ZipWriter::stored(std::string name, std::span<const std::uint8_t> data) {
    ZipMember m;
    m.name = std::move(name);
    m.payload.assign(data.begin(), data.end());
    m.size = static_cast<std::uint32_t>(data.size());
    return member(std::move(m));
}

// Views the characters as bytes without copying; the other overload makes the copy. No terminating
// NUL is added.
ZipWriter& ZipWriter::stored(std::string name, std::string_view text) {
    return stored(std::move(name),
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Method 8 is deflate in the ZIP format. The size field keeps the length before compression, while
// finish() takes the compressed size from the payload unless the member overrides it.
ZipWriter& ZipWriter::deflated(std::string name, std::span<const std::uint8_t> data, int level) {
    ZipMember m;
    m.name = std::move(name);
    m.payload = deflate_raw(data, level);
    m.method = 8;
    m.size = static_cast<std::uint32_t>(data.size());
    return member(std::move(m));
}

// Nothing is checked here: duplicate names are kept, and each member gets its own local and
// central record.
ZipWriter& ZipWriter::member(ZipMember m) {
    members_.push_back(std::move(m));
    return *this;
}
ZipWriter& ZipWriter::prefix(std::vector<std::uint8_t> bytes) {
    prefix_ = std::move(bytes);
    return *this;
}
ZipWriter& ZipWriter::archive_comment(std::vector<std::uint8_t> bytes) {
    comment_ = std::move(bytes);
    return *this;
}
ZipWriter& ZipWriter::declared_count(std::uint16_t count) {
    count_ = count;
    return *this;
}
ZipWriter& ZipWriter::declared_directory_offset(std::uint32_t offset) {
    directory_offset_ = offset;
    return *this;
}

// Changes no state, so it can be called again, or after adding more members. With no prefix,
// overrides, extras or comments, one stored member "a" of 3 bytes takes 30 + 1 + 3 = 34 bytes, so
// the directory starts at 34 and spans 46 + 1 = 47 bytes; the 22-byte end record brings the total
// to 103.
std::vector<std::uint8_t> ZipWriter::finish() const {
    std::vector<std::uint8_t> out = prefix_;
    std::vector<std::uint32_t> offsets;
    for (const auto& m : members_) {
        // Taken before the header is written, and counted from the start of the output, prefix
        // included: a 10-byte prefix puts the first member at 10.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        // Lets the local header carry a different name from the central directory, which uses
        // m.name.
        const std::string& local_name = m.local_name ? *m.local_name : m.name;
        put_u32(out, 0x04034B50);
        put_u16(out, 20);  // version needed
        put_u16(out, 0);   // flags
        put_u16(out, m.method);
        put_u32(out, 0);  // time, date
        put_u32(out, m.method == 0 ? crc_of(m.payload) : 0);
        put_u32(out, m.compressed_size.value_or(static_cast<std::uint32_t>(m.payload.size())));
        put_u32(out, m.size);
        put_u16(out, static_cast<std::uint32_t>(local_name.size()));
        put_u16(out, static_cast<std::uint32_t>(m.local_extra.size()));
        append(out, local_name);
        append(out, m.local_extra);
        append(out, m.payload);
    }
    const auto directory = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < members_.size(); ++i) {
        const auto& m = members_[i];
        put_u32(out, 0x02014B50);
        put_u16(out, 20);  // version made by
        put_u16(out, 20);  // version needed
        put_u16(out, 0);   // flags
        put_u16(out, m.method);
        put_u32(out, 0);  // time, date
        put_u32(out, m.method == 0 ? crc_of(m.payload) : 0);
        put_u32(out, m.compressed_size.value_or(static_cast<std::uint32_t>(m.payload.size())));
        put_u32(out, m.size);
        put_u16(out, static_cast<std::uint32_t>(m.name.size()));
        put_u16(out, static_cast<std::uint32_t>(m.central_extra.size()));
        put_u16(out, static_cast<std::uint32_t>(m.comment.size()));
        put_u16(out, 0);  // disk
        put_u16(out, 0);  // internal attributes
        put_u32(out, 0);  // external attributes
        // offsets[i] matches members_[i] because both loops run in the same order.
        put_u32(out, m.offset.value_or(offsets[i]));
        append(out, m.name);
        append(out, m.central_extra);
        append(out, m.comment);
    }
    // Must be measured before the end record is appended, or that record would count as part of
    // the directory.
    const auto directory_size = static_cast<std::uint32_t>(out.size() - directory);
    append(out, zip_end_record(count_.value_or(static_cast<std::uint16_t>(members_.size())), directory_size,
                               directory_offset_.value_or(directory),
                               static_cast<std::uint16_t>(comment_.size())));
    append(out, comment_);
    return out;
}

std::vector<std::uint8_t> zip_end_record(std::uint16_t count, std::uint32_t directory_size,
                                         std::uint32_t directory_offset, std::uint16_t comment_length) {
    std::vector<std::uint8_t> out;
    put_u32(out, 0x06054B50);
    put_u16(out, 0);  // this disk
    put_u16(out, 0);  // directory disk
    put_u16(out, count);
    // The format holds two counts, entries on this disk and entries in total; they are equal in a
    // single-disk archive.
    put_u16(out, count);
    put_u32(out, directory_size);
    put_u32(out, directory_offset);
    put_u16(out, comment_length);
    return out;
}

}  // namespace qx::testkit
