/*
 * Assembles Inno Setup installer images in memory, including ones with deliberately inconsistent
 * fields. A Spec is filled by hand or through add_plain, add_multipart and from_folder, which
 * append file records and the data entries they point to by index. build then packs the entries
 * into chunks, serialises a version-dependent header and an entry table, wraps both in checksummed
 * blocks and writes everything after a stub and a small offset table. An optional Layout returns
 * the resulting positions, and stored_payload_at turns a payload position into a file position, so
 * a test can find a given byte.
 */
#include "qx/testkit/inno_writer.hpp"

#include "qx/testkit/le.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include <fmt/format.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <zlib.h>

#include "qx/codec/text.hpp"

namespace qx::testkit::inno {

namespace {

constexpr std::uint8_t MAGIC_A[12] = {0x72, 0x44, 0x6C, 0x50, 0x74, 0x53, 0xCD, 0xE6, 0xD7, 0x7B, 0x0B, 0x2A};
constexpr std::uint8_t MAGIC_B[12] = {0x6E, 0x53, 0x35, 0x57, 0x37, 0x64, 0x54, 0x83, 0xAA, 0x1B, 0x0F, 0x6A};

void put(ByteVec& out, Span b) {
    out.insert(out.end(), b.begin(), b.end());
}
void zeros(ByteVec& out, std::size_t n) {
    out.insert(out.end(), n, 0);
}
void str(ByteVec& out, std::string_view s) {
    put(out, utf16_string(s));
}
// Every third string is empty, so both empty and filled strings occur. The index restarts on each
// call: four strings give "", "skip1", "skip2", "", and a single one is empty.
void dummies(ByteVec& out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        str(out, i % 3 == 0 ? "" : fmt::format("skip{}", i));
}

// Compares lexicographically, so 5.6.1 counts as at least 5.5.7 although its patch number is
// lower.
bool at_least(const WriterVersion& v, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return std::tie(v.major, v.minor, v.patch) >= std::tie(a, b, c);
}

// Gives 46 before 5.5.7, 47 from 5.5.7, 45 from 5.6.1 and 48 for major 6. The caller rounds up to
// whole bytes, so each of these takes 6 bytes.
std::uint32_t flag_count(const WriterVersion& v) {
    if (v.major == 6) return 48;
    if (v.major == 5) return 44 + (at_least(v, 5, 5, 7) ? 1 : 0) + (at_least(v, 5, 6, 1) ? 0 : 2);
    return 46;
}

// Returns the encoded filter properties followed directly by the raw stream, with no container
// around it. nprops must equal the property size of the filter: 5 bytes for LZMA1, 1 for LZMA2.
ByteVec lzma_raw(Span data, lzma_vli id, std::uint32_t dict, std::size_t nprops, std::uint32_t preset) {
    lzma_options_lzma opt;
    if (lzma_lzma_preset(&opt, preset)) throw std::runtime_error("lzma preset");
    // Set after the preset, which fills in a dictionary size of its own.
    opt.dict_size = dict;
    lzma_filter filters[2] = {{id, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    ByteVec out(nprops);
    if (lzma_properties_encode(&filters[0], out.data()) != LZMA_OK) throw std::runtime_error("lzma props");
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
    s.next_in = data.data();
    s.avail_in = data.size();
    std::uint8_t buf[1 << 16];
    // All the input is handed over at once, so LZMA_FINISH applies from the first call and the
    // loop only drains output, up to 64 KiB a round, until the stream end is reported.
    for (;;) {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        const lzma_ret r = lzma_code(&s, LZMA_FINISH);
        out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
        if (r == LZMA_STREAM_END) break;
        if (r != LZMA_OK) throw std::runtime_error("lzma encode");
    }
    lzma_end(&s);
    return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, Span data) {
    std::array<std::uint8_t, N> out{};
    unsigned len = 0;
    // The length check ties the template argument to the algorithm, so a mismatched pair throws
    // instead of returning a padded digest.
    if (!EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) || len != N)
        throw std::runtime_error("digest");
    return out;
}

}  // namespace

std::uint32_t crc32(Span data) {
    // The leading :: is needed to reach the zlib function, because the function being defined
    // hides it inside this namespace.
    return static_cast<std::uint32_t>(::crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

std::array<std::uint8_t, 20> sha1(Span data) {
    return digest<20>(EVP_sha1(), data);
}
std::array<std::uint8_t, 16> md5(Span data) {
    return digest<16>(EVP_md5(), data);
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (auto b : bytes)
        out += fmt::format("{:02x}", b);
    return out;
}

std::string version_text(const WriterVersion& v) {
    return fmt::format("Inno Setup Setup Data ({}.{}.{}){}", v.major, v.minor, v.patch,
                       v.unicode ? " (u)" : "");
}

// The length prefix counts bytes, not characters or code units: "ab" is written as 4 followed by
// four bytes. An empty string is just a zero length.
ByteVec utf16_string(std::string_view s) {
    ByteVec units;
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t cp = codec::utf8_next_lenient(s, i);
        // Code points above the 16-bit range become a surrogate pair. U+1F600 leaves 0xF600 after
        // the subtraction, giving 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put_u16(units, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            put_u16(units, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put_u16(units, static_cast<std::uint16_t>(cp));
        }
    }
    ByteVec out;
    put_u32(out, static_cast<std::uint32_t>(units.size()));
    put(out, units);
    return out;
}

ByteVec zlib(Span data) {
    // compressBound is the worst case, so the buffer cannot be too small; compress2 then lowers
    // len to the real size and the vector is cut to it.
    uLongf len = compressBound(static_cast<uLong>(data.size()));
    ByteVec out(len);
    if (compress2(out.data(), &len, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK)
        throw std::runtime_error("zlib");
    out.resize(len);
    return out;
}

ByteVec lzma1_raw(Span data, std::uint32_t dict, std::uint32_t preset) {
    return lzma_raw(data, LZMA_FILTER_LZMA1, dict, 5, preset);
}
ByteVec lzma2_raw(Span data, std::uint32_t dict, std::uint32_t preset) {
    return lzma_raw(data, LZMA_FILTER_LZMA2, dict, 1, preset);
}

ByteVec pack_chunk(Span data, Method method, std::uint32_t dict, std::uint32_t preset) {
    switch (method) {
        case Method::Stored:
            return ByteVec(data.begin(), data.end());
        case Method::Zlib:
            return zlib(data);
        case Method::Bzip2:
            return ByteVec(data.begin(), data.end());  // never decoded: the reader refuses it
        case Method::Lzma1:
            return lzma1_raw(data, dict, preset);
        case Method::Lzma2:
            return lzma2_raw(data, dict, preset);
    }
    return {};
}

// Splits the body, after any compression, into pieces of at most 4096 bytes, each preceded by its
// CRC. A 9-byte head comes first: a CRC, the 4-byte size and the mode byte.
ByteVec block(Span payload, BlockMode mode, std::uint32_t lzma_dict) {
    const ByteVec body =
        mode == BlockMode::Stored ? ByteVec(payload.begin(), payload.end()) : lzma1_raw(payload, lzma_dict);
    ByteVec pieces;
    for (std::size_t at = 0; at < body.size(); at += 4096) {
        const Span piece = Span(body).subspan(at, std::min<std::size_t>(4096, body.size() - at));
        put_u32(pieces, crc32(piece));
        put(pieces, piece);
    }
    ByteVec out;
    ByteVec head;
    // The size includes the piece checksums: a stored payload of 5000 bytes makes two pieces and
    // gives 5008. The head's CRC covers this size and the mode byte.
    put_u32(head, static_cast<std::uint32_t>(pieces.size()));
    put_u8(head, mode == BlockMode::Stored ? 0 : 1);
    put_u32(out, crc32(head));
    put(out, head);
    put(out, pieces);
    return out;
}

// Rewrites the relative operands of x86 call and jump opcodes (E8, E9) as absolute positions
// within the entry. The length never changes, so offsets and sizes computed from the original
// bytes still hold.
ByteVec call_transform(Span data) {
    ByteVec b(data.begin(), data.end());
    const std::size_t n = b.size();
    std::size_t i = 0;
    while (i < n) {
        // An opcode in the last four bytes of a 64 KiB block is left alone because its operand
        // would cross into the next block. At 65531 the operand still ends exactly on the
        // boundary.
        if (i % 65536 >= 65532 || (b[i] != 0xE8 && b[i] != 0xE9)) {
            ++i;
            continue;
        }
        if (i + 5 > n) break;
        // Only operands whose top byte is 00 or FF are converted, which limits the change to
        // distances that fit in 24 bits plus sign.
        if (b[i + 4] == 0x00 || b[i + 4] == 0xFF) {
            const std::uint32_t rel = b[i + 1] | b[i + 2] << 8 | b[i + 3] << 16;
            // The base is the position after the five-byte instruction. An operand of -16 at 0x100
            // has rel 0xFFFFF0; adding 0x105 and masking gives 0xF5, and the flip below turns the
            // top byte from FF to 00.
            const std::uint32_t abs = (rel + static_cast<std::uint32_t>(i + 5)) & 0xFFFFFF;
            b[i + 1] = static_cast<std::uint8_t>(abs);
            b[i + 2] = static_cast<std::uint8_t>(abs >> 8);
            b[i + 3] = static_cast<std::uint8_t>(abs >> 16);
            if (rel & 0x800000) b[i + 4] = static_cast<std::uint8_t>(~b[i + 4]);
        }
        // The operand is skipped even when it was not converted, so an E8 or E9 byte inside it is
        // not taken for an opcode.
        i += 5;
    }
    return b;
}

// The location is read before the entry is appended, so it is the index of that new entry. Growing
// the chunk list here keeps the chunk index valid for build.
void add_plain(Spec& spec, std::string_view path, ByteVec bytes, std::uint32_t chunk, bool transform) {
    const auto location = static_cast<std::uint32_t>(spec.entries.size());
    Entry e;
    e.bytes = std::move(bytes);
    e.chunk = chunk;
    e.call_transform = transform;
    spec.entries.push_back(std::move(e));
    std::string dest = "{app}\\" + std::string(path);
    std::replace(dest.begin(), dest.end(), '/', '\\');
    Record r;
    r.destination = dest;
    r.location = location;
    spec.records.push_back(std::move(r));
    if (spec.chunks.size() <= chunk) spec.chunks.resize(chunk + 1);
}

// Stores one file as several separately zlib-compressed parts, each with its own record and entry.
// The install hooks carry the target path, and the first record also carries the digest of the
// whole file and the part count.
void add_multipart(Spec& spec, std::string_view path, Span bytes, std::uint32_t parts, std::string languages,
                   std::uint32_t chunk, std::optional<std::string> md5_text) {
    if (spec.chunks.size() <= chunk) spec.chunks.resize(chunk + 1);
    // Rounds up, so 10 bytes in 3 parts split as 4, 4 and 2. With too many parts the later ones
    // are empty, which the clamping below allows; zero parts avoids the division and adds no
    // records.
    const std::size_t per = parts ? (bytes.size() + parts - 1) / parts : bytes.size();
    std::string win_path(path);
    std::replace(win_path.begin(), win_path.end(), '/', '\\');
    for (std::uint32_t k = 0; k < parts; ++k) {
        const std::size_t from = std::min(bytes.size(), k * per);
        const Span part = bytes.subspan(from, std::min(per, bytes.size() - from));
        Record r;
        r.destination = fmt::format("{{tmp}}\\part{}.bin", k);
        r.location = static_cast<std::uint32_t>(spec.entries.size());
        if (k == 0) {
            r.before_install = fmt::format("before_install('{}', '{}', {})",
                                           md5_text.value_or(hex(md5(bytes))), win_path, parts);
            if (!languages.empty()) r.check = fmt::format("check_if_install('{}')", languages);
        }
        // The size given here is that of the uncompressed part, while the entry holds the zlib
        // output.
        r.after_install =
            fmt::format("after_install('{{tmp}}\\part{}.bin', '{}', {})", k, win_path, part.size());
        spec.records.push_back(std::move(r));
        Entry e;
        e.bytes = zlib(part);
        e.chunk = chunk;
        spec.entries.push_back(std::move(e));
    }
}

// Every entry's chunk index must be below the number of chunks. The optional overrides in the spec
// replace only the written fields; the actual data and the number of items written stay the same.
ByteVec build(const Spec& spec, Layout* layout) {
    // The data area first: the data entries need the chunk offsets and sizes.
    struct Placed {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    std::vector<Placed> placed(spec.entries.size());
    std::vector<std::uint64_t> chunk_offset(spec.chunks.size()), chunk_size(spec.chunks.size());
    ByteVec area;
    for (std::size_t c = 0; c < spec.chunks.size(); ++c) {
        ByteVec raw;
        for (std::size_t i = 0; i < spec.entries.size(); ++i) {
            const Entry& e = spec.entries[i];
            if (e.chunk != c) continue;
            // Offsets count within the chunk before compression, so entries sharing a chunk follow
            // each other in entry order.
            placed[i].offset = raw.size();
            const ByteVec stored = e.call_transform ? call_transform(e.bytes) : e.bytes;
            placed[i].size = stored.size();
            put(raw, stored);
        }
        const Method m = spec.chunks[c].compressed ? spec.compression : Method::Stored;
        const ByteVec packed = pack_chunk(raw, m, spec.lzma_dict, spec.lzma_preset);
        // The offset points at the four-byte tag, but the size leaves the tag out: after a first
        // chunk packed to 100 bytes, the second starts at 104.
        chunk_offset[c] = area.size();
        chunk_size[c] = packed.size();
        put(area, bytes_of("zlb\x1a"));
        put(area, packed);
    }

    ByteVec header;
    const WriterVersion& v = spec.version;
    str(header, spec.app_name);
    // From here on the fields have no markers, so their order, widths and version conditions are
    // the format. One wrong count shifts everything after it.
    dummies(header, 26);
    if (at_least(v, 5, 5, 6)) dummies(header, 1);
    if (at_least(v, 5, 6, 1)) dummies(header, 2);
    dummies(header, 4);
    for (auto c : spec.list_counts)
        put_u32(header, c);
    put_u32(header, spec.file_count.value_or(static_cast<std::uint32_t>(spec.records.size())));
    put_u32(header, spec.data_entry_count.value_or(static_cast<std::uint32_t>(spec.entries.size())));
    for (int i = 0; i < 7; ++i)
        put_u32(header, 7);  // icons and the other lists, never read
    zeros(header, 20);
    zeros(header, 8);
    if (!at_least(v, 5, 5, 7)) zeros(header, 4);
    if (at_least(v, 6, 0, 0)) zeros(header, 9);
    if (at_least(v, 5, 5, 7)) zeros(header, 1);
    zeros(header, 28);
    zeros(header, 12);
    zeros(header, 3);
    if (at_least(v, 5, 7, 0)) zeros(header, 1);
    zeros(header, 2);
    put_u8(header, static_cast<std::uint8_t>(spec.compression));
    zeros(header, 2);
    zeros(header, 2);
    zeros(header, 8);
    header.insert(header.end(), (flag_count(v) + 7) / 8, 0xFF);

    // Each item of list l is LIST_STRINGS[l] strings followed by LIST_FIXED[l] bytes of value 0xA0
    // + l. An item of list 0 is 10 strings and 21 bytes of 0xA0; list 2 has strings only.
    static constexpr std::uint32_t LIST_STRINGS[7] = {10, 2, 1, 4, 5, 6, 7};
    static constexpr std::uint32_t LIST_FIXED[7] = {21, 4, 0, 30, 42, 26, 27};
    for (int l = 0; l < 7; ++l) {
        for (std::uint32_t i = 0; i < spec.list_counts[l]; ++i) {
            dummies(header, LIST_STRINGS[l]);
            header.insert(header.end(), LIST_FIXED[l], static_cast<std::uint8_t>(0xA0 + l));
        }
    }

    std::vector<std::uint64_t> record_at;
    for (const Record& r : spec.records) {
        // Positions are relative to the uncompressed header payload, not to the file.
        record_at.push_back(header.size());
        str(header, r.source);
        str(header, r.destination);
        str(header, "");
        str(header, "");
        str(header, "");
        str(header, "");
        str(header, r.languages);
        str(header, r.check);
        str(header, r.after_install);
        str(header, r.before_install);
        zeros(header, 20);
        put_u32(header, r.location);
        zeros(header, 14);
        put_u32(header, 0);
        put_u8(header, 0);
    }
    // The rest of the header block (icons and later lists) is never read; a little filler stands for it.
    put(header, bytes_of("rest of the header block"));

    ByteVec entries;
    for (std::size_t i = 0; i < spec.entries.size(); ++i) {
        const Entry& e = spec.entries[i];
        const bool packed = spec.chunks[e.chunk].compressed;
        // Each entry takes 74 bytes, so entry i starts at 74 * i in the payload of the data block.
        put_u32(entries, e.first_slice);
        put_u32(entries, e.first_slice);
        put_u32(entries, static_cast<std::uint32_t>(chunk_offset[e.chunk]));
        put_u64(entries, e.file_offset.value_or(placed[i].offset));
        put_u64(entries, e.file_size.value_or(placed[i].size));
        put_u64(entries, chunk_size[e.chunk]);
        // The digest covers the original bytes, before call_transform, so it matches only once
        // that transform has been undone.
        put(entries, e.sha1.value_or(sha1(e.bytes)));
        zeros(entries, 16);
        std::uint16_t flags = e.extra_flags;
        // The compressed bit needs both a chunk marked as compressed and a method other than
        // Stored, matching how the chunk was packed above. Flags are only added to extra_flags,
        // never cleared.
        if (packed && spec.compression != Method::Stored) flags |= 1u << 7;
        if (e.call_transform) flags |= 1u << 4;
        put_u16(entries, flags);
    }

    ByteVec out;
    TestRng rng(spec.stub_size);
    put(out, rng.bytes(spec.stub_size));
    const std::uint64_t loader = out.size();
    // Reserves room for the offset table, which is filled in at the end because the header and
    // data positions are not known yet. The 44 bytes equal 12 of magic, 20 zeros and three 32-bit
    // values.
    zeros(out, 44);
    const std::uint64_t header_offset = out.size();
    std::string vtext = spec.version_override.value_or(version_text(spec.version));
    // Pads or cuts the text to exactly 64 bytes, so the header block always starts 64 bytes after
    // header_offset.
    vtext.resize(64, '\0');
    put(out, bytes_of(vtext));
    put(out, block(header, spec.header_block, spec.lzma_dict));
    const std::uint64_t data_block = out.size();
    put(out, block(entries, spec.data_block, spec.lzma_dict));
    const std::uint64_t data = out.size();
    put(out, area);

    ByteVec table;
    put(table, spec.magic_b ? Span(MAGIC_B) : Span(MAGIC_A));
    zeros(table, 20);
    put_u32(table, static_cast<std::uint32_t>(header_offset));
    put_u32(table, static_cast<std::uint32_t>(data));
    // The checksum is computed before it is appended, so it covers the first 40 bytes of the
    // table.
    put_u32(table, crc32(table));
    std::copy(table.begin(), table.end(), out.begin() + static_cast<std::ptrdiff_t>(loader));

    if (layout) {
        layout->loader = loader;
        layout->header = header_offset;
        layout->data_block = data_block;
        layout->data = data;
        layout->chunk_at.clear();
        // Entries store chunk offsets relative to the data area; the layout reports them as
        // absolute file positions.
        for (auto c : chunk_offset)
            layout->chunk_at.push_back(data + c);
        layout->record_at = std::move(record_at);
    }
    return out;
}

// Valid only for a block written in Stored mode. It skips the 9-byte head, 4100 bytes per full
// piece and the current piece's CRC: position 5000 maps to block_at + 5017. For the header block,
// block_at is layout.header + 64.
std::uint64_t stored_payload_at(std::uint64_t block_at, std::uint64_t pos) {
    return block_at + 9 + (pos / 4096) * (4096 + 4) + 4 + pos % 4096;
}

Crafted temporary_names() {
    Crafted c;
    c.spec.compression = Method::Lzma2;
    // The spec gets its copy first; only then are the path and bytes moved into the list of files.
    const auto add = [&](std::string path, ByteVec bytes) {
        add_plain(c.spec, path, bytes);
        c.files.emplace_back(std::move(path), std::move(bytes));
    };
    add("gfx.lib", TestRng(1).compressible(20000));
    add("Gfx/.qx-unpack-2", bytes_of("a game file with a hidden name"));
    add("Gfx/0.gfx", TestRng(2).bytes(4000));
    add("Gfx/.qx-unpack/0", bytes_of("in a folder of that name"));
    add(".qx-unpack-1", bytes_of("not a game file"));
    add(".QX-Unpack-0/keep.txt", bytes_of("nor this one"));
    return c;
}

Spec from_folder(const std::filesystem::path& dir, Method method) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), dir));
    // Directory iteration order is unspecified, so sorting keeps the entry order the same for the
    // same tree.
    std::sort(files.begin(), files.end());
    Spec s;
    s.compression = method;
    for (const auto& f : files)
        add_plain(s, f.generic_string(), read_file(dir / f));
    return s;
}

}  // namespace qx::testkit::inno
