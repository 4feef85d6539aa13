/*
 * Builds a tar archive in memory, entry by entry, and can compress it with zlib. Each entry adds a
 * 512-byte header block to out_, and a file's bytes follow it, padded with zeros to the next block
 * edge, so every header starts on a multiple of 512. The entry methods return the writer for
 * chaining. Finishing works on a copy of out_, so more entries can be added afterwards and the
 * archive finished again.
 */
#include "qx/testkit/tar_writer.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <zlib.h>

namespace qx::testkit {

namespace {

constexpr std::size_t BLOCK = 512;

// Copies at most width bytes and writes no terminator, so shorter text relies on the block being
// zeroed beforehand.
void put(std::uint8_t* block, std::size_t offset, std::size_t width, std::string_view text) {
    std::memcpy(block + offset, text.data(), std::min(width, text.size()));
}

// Writes width - 1 octal digits and leaves the field's last byte zero: mode 0644 in a field of 8
// becomes "0000644" and a NUL. The value must fit those digits, since put would keep only the
// leading ones.
void put_octal(std::uint8_t* block, std::size_t offset, std::size_t width, std::uint64_t value) {
    put(block, offset, width - 1, fmt::format("{:0{}o}", value, width - 1));
}

// Rounds the size up to whole blocks: 513 bytes grow to 1024, while 512 or 0 stay as they are.
void pad(std::vector<std::uint8_t>& out) {
    out.resize((out.size() + BLOCK - 1) / BLOCK * BLOCK, 0);
}

}  // namespace

void TarWriter::header(const std::string& name, char type, std::uint64_t size, std::uint32_t mode,
                       const std::string& link) {
    // The name field holds 100 bytes. A longer name goes first as the data of an extra 'L' entry,
    // its NUL counted in the size, and the real header then carries the first 100 bytes. The extra
    // entry's own name is short, so the recursion ends after one level.
    if (name.size() > 100) {
        const std::string longname = name + '\0';
        header("././@LongLink", 'L', longname.size(), 0644, "");
        out_.insert(out_.end(), longname.begin(), longname.end());
        pad(out_);
    }
    std::uint8_t block[BLOCK] = {};
    put(block, 0, 100, name);
    put_octal(block, 100, 8, mode);
    put_octal(block, 108, 8, 0);
    put_octal(block, 116, 8, 0);
    put_octal(block, 124, 12, size);
    put_octal(block, 136, 12, 1700000000);
    // The checksum is taken with its own field read as eight spaces, so this must come before the
    // sum.
    std::memset(block + 148, ' ', 8);
    block[156] = static_cast<std::uint8_t>(type);
    put(block, 157, 100, link);
    put(block, 257, 6, "ustar");
    put(block, 263, 2, "00");
    unsigned sum = 0;
    for (auto b : block)
        sum += b;
    // Six digits always suffice, as 512 bytes of 255 add up to octal 377000. A NUL follows them,
    // and the last space from the memset stays.
    put(block, 148, 7, fmt::format("{:06o}", sum));
    block[154] = 0;
    out_.insert(out_.end(), block, block + BLOCK);
}

TarWriter& TarWriter::file(std::string name, std::span<const std::uint8_t> data, std::uint32_t mode) {
    header(name, '0', data.size(), mode, "");
    out_.insert(out_.end(), data.begin(), data.end());
    pad(out_);
    return *this;
}

TarWriter& TarWriter::file(std::string name, std::string_view text, std::uint32_t mode) {
    return file(std::move(name), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                mode);
}

TarWriter& TarWriter::folder(std::string name, std::uint32_t mode) {
    header(name, '5', 0, mode, "");
    return *this;
}

TarWriter& TarWriter::symlink(std::string name, std::string target) {
    header(name, '2', 0, 0777, target);
    return *this;
}

TarWriter& TarWriter::hardlink(std::string name, std::string target) {
    header(name, '1', 0, 0644, target);
    return *this;
}

TarWriter& TarWriter::special(std::string name, char type) {
    header(name, type, 0, 0644, "");
    return *this;
}

std::vector<std::uint8_t> TarWriter::finish() const {
    std::vector<std::uint8_t> out = out_;
    // Two zero blocks mark the end of a tar archive.
    out.resize(out.size() + 2 * BLOCK, 0);
    return out;
}

std::vector<std::uint8_t> TarWriter::finish_gz() const {
    return gzip(finish());
}

std::vector<std::uint8_t> gzip(std::span<const std::uint8_t> data) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("gzip: deflateInit2 failed");
    }
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // Runs before the result is checked, so a failed deflate frees its state too; total_out stays
    // readable in z.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip: deflate failed");
    out.resize(z.total_out);
    return out;
}

}  // namespace qx::testkit
