/*
 * Reads the structure of an Inno Setup installer without running it: which files it holds and
 * where their data lies. Installer::open finds the loader table, takes two offsets from it, checks
 * the version text, and decodes two blocks, the header with its file records and then the data
 * entries. Cur moves through a block only forwards, so each field must be read or skipped in order
 * and at its exact width. logical_files then turns the raw records into files, joining those
 * stored in parts. for_english and undo_call_transform stand apart, as helpers for choosing files
 * by language and restoring executable data.
 */
#include "qx/install/inno.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "qx/codec/strings.hpp"
#include "qx/codec/text.hpp"
#include "qx/formats/bytes.hpp"

namespace qx::install {

namespace {

// The loader table is searched for in the first 16 MiB of the file at most; an installer with its
// table further back is reported as none.
constexpr std::size_t LOADER_WINDOW = 16u << 20;
// 40 bytes covered by the checksum plus the 4 bytes of the checksum itself.
constexpr std::size_t LOADER_SIZE = 44;
constexpr std::size_t LOADER_STEP = 64 * 1024;
constexpr std::uint8_t MAGIC_A[12] = {0x72, 0x44, 0x6C, 0x50, 0x74, 0x53, 0xCD, 0xE6, 0xD7, 0x7B, 0x0B, 0x2A};
constexpr std::uint8_t MAGIC_B[12] = {0x6E, 0x53, 0x35, 0x57, 0x37, 0x64, 0x54, 0x83, 0xAA, 0x1B, 0x0F, 0x6A};
constexpr std::string_view VERSION_PREFIX = "Inno Setup Setup Data (";
constexpr std::size_t BLOCK_BUFFER = 8 * 1024;

// Never fails: an unpaired surrogate becomes U+FFFD, and an odd last byte is dropped because only
// whole units are counted.
std::string utf16le_to_utf8(std::span<const std::uint8_t> b) {
    std::string out;
    const std::size_t units = b.size() / 2;
    out.reserve(units);
    auto unit = [&](std::size_t k) { return static_cast<std::uint32_t>(b[2 * k] | b[2 * k + 1] << 8); };
    for (std::size_t k = 0; k < units; ++k) {
        const std::uint32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const std::uint32_t lo = unit(k + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
                // step of k passes over the second half, which would otherwise be taken for an
                // unpaired one.
                codec::utf8_append(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++k;
                continue;
            }
        }
        codec::utf8_append(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
    return out;
}

// The byte length of the Unicode white-space character at s[i], or 0; malformed UTF-8 is no white space.
std::size_t space_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    const codec::Utf8Char c = codec::utf8_decode(s, i);
    const char32_t cp = c.code;
    const bool space = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                       (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                       cp == 0x205F || cp == 0x3000;
    return c.length != 0 && space ? c.length : 0;
}

// Accepts digits with at most one leading "+". T sets the range: 4294967296 is no value for 32
// bits but a valid one for 64 bits.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    T v{};
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Takes exactly 32 hex digits in either case, two per byte, high half first: "0f" gives 15.
// Anything else gives none, and the file entry then simply carries no checksum.
std::optional<std::array<std::uint8_t, 16>> parse_md5(std::string_view s) {
    if (s.size() != 32) return std::nullopt;
    std::array<std::uint8_t, 16> out{};
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = hex(s[2 * i]), lo = hex(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

Error cut_off(Error cause) {
    return std::move(cause).context("setup header cut off");
}

}  // namespace

// Returns the offset of the setup header first and that of the file data second, both as positions
// in the installer file. They are used only after the table's checksum has matched.
Result<std::pair<std::uint64_t, std::uint64_t>> loader_offsets(const File& file) {
    auto size = file.size();
    if (!size) return fail(std::move(size.error()));
    const std::uint64_t window = std::min<std::uint64_t>(*size, LOADER_WINDOW);
    const Error not_found = Error::msg("no Inno Setup installer (loader table not found)");
    // The table sits near the start: read in small steps and stop at the first magic A. Magic B counts only
    // when no magic A lies anywhere in the window, so its first place is remembered meanwhile.
    constexpr std::size_t MAGIC = sizeof MAGIC_A;
    // Room for one step plus the 11 bytes that may be carried over from the step before.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(LOADER_STEP, window)) +
                                  MAGIC - 1);
    std::optional<std::uint64_t> found, first_b;
    std::size_t kept = 0;  // bytes carried over from the previous step, so a magic may span two steps
    for (std::uint64_t at = 0; at < window && !found;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(LOADER_STEP, window - at));
        auto n = file.read_at(at, std::span(buf).subspan(kept, want));
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) break;
        const std::size_t len = kept + *n;
        // The file offset of buf[0]. In the second step at is 65536 and kept is 11, so base is
        // 65525, and a hit at index 5 lies at 65530.
        const std::uint64_t base = at - kept;
        auto find = [&](const std::uint8_t(&magic)[MAGIC]) -> std::optional<std::uint64_t> {
            const auto end = buf.begin() + static_cast<std::ptrdiff_t>(len);
            const auto hit = std::search(buf.begin(), end, std::begin(magic), std::end(magic));
            if (hit == end) return std::nullopt;
            return base + static_cast<std::uint64_t>(hit - buf.begin());
        };
        found = find(MAGIC_A);
        if (!first_b) first_b = find(MAGIC_B);
        // One byte less than a magic is kept, so a magic cut by the step border is found next time
        // while a whole one cannot be found twice.
        kept = std::min(len, MAGIC - 1);
        std::memmove(buf.data(), buf.data() + len - kept, kept);
        // Moves on by what was really read, so a short read leaves no gap.
        at += *n;
    }
    if (!found) found = first_b;
    if (!found) return fail(not_found);
    // found lies below window, so the subtraction cannot wrap. A table that runs past the window
    // is refused too.
    if (window - *found < LOADER_SIZE) return fail("loader table cut off");
    std::uint8_t t[LOADER_SIZE];
    auto n = file.read_at(*found, t);
    if (!n) return fail(std::move(n.error()));
    if (*n < LOADER_SIZE) return fail("loader table cut off");
    // The last four bytes hold the CRC of the 40 before them. This also rejects a chance match of
    // the magic in other data.
    if (crc32(std::span(t, 40)) != formats::load_u32(t + 40)) return fail("loader table checksum");
    return std::pair<std::uint64_t, std::uint64_t>(formats::load_u32(t + 32), formats::load_u32(t + 36));
}

// Reads text such as "Inno Setup Setup Data (5.5.7) (u)", which gives 5, 5, 7 and Unicode. The
// text ends at the first NUL, or fills the whole span if there is none.
std::optional<Version> parse_version(std::span<const std::uint8_t> bytes) {
    const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    const std::string_view s(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<std::size_t>(nul - bytes.begin()));
    if (!codec::utf8_valid(s) || s.size() <= 22 || !s.starts_with(VERSION_PREFIX)) return std::nullopt;
    const std::string_view rest = s.substr(VERSION_PREFIX.size());
    const auto close = rest.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view text = rest.substr(0, close);
    const std::string_view suffix = rest.substr(close + 1);
    std::uint32_t nums[3];
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            const auto dot = text.find('.');
            if (dot == std::string_view::npos) return std::nullopt;
            text.remove_prefix(dot + 1);
        }
        const auto dot = text.find('.');
        // Without a further dot the length is npos, and substr takes the rest of the text.
        auto v = parse_unsigned<std::uint32_t>(codec::trim(text.substr(0, dot)));
        if (!v) return std::nullopt;
        nums[k] = *v;
    }
    const bool unicode =
        suffix.find("(u)") != std::string_view::npos || suffix.find("(U)") != std::string_view::npos;
    return Version{nums[0], nums[1], nums[2], unicode};
}

Result<Version> accept_version(std::optional<Version> v) {
    if (!v) return fail("no Inno Setup data version");
    if (!v->unicode) return fail(fmt::format("Inno Setup {} without Unicode is not supported", *v));
    // The accepted range is half open: LOWEST_ACCEPTED itself passes, FIRST_REFUSED itself does
    // not, although the message says "up to".
    if (v->below(LOWEST_ACCEPTED) || v->at_least(FIRST_REFUSED))
        return fail(fmt::format("Inno Setup {} is not supported (only {} up to {})", *v, LOWEST_ACCEPTED,
                                FIRST_REFUSED));
    return *v;
}

// A block starts with 9 bytes: a CRC, a 32-bit size and a compression byte, where the CRC covers
// the size and the byte. The size counts the stored bytes, so end is known without decoding:
// offset 1000 and size 500 put the data at 1009 and the end at 1509.
Result<Block> open_block(const File& file, std::uint64_t offset) {
    std::uint8_t head[9];
    auto n = file.read_at(offset, head);
    if (!n) return fail(std::move(n.error()).context("block header"));
    if (*n < sizeof head) return fail(unexpected_eof().context("block header"));
    if (crc32(std::span(head + 4, 5)) != formats::load_u32(head)) return fail("block header checksum");
    const std::uint64_t size = formats::load_u32(head + 4);
    // The stored bytes pass through Pieces first, and the decompressor, if there is one, reads
    // from that.
    auto pieces = std::make_unique<Pieces>(FileStream(file, offset + 9, size, BLOCK_BUFFER));
    Block block{nullptr, offset + 9 + size};
    // Zero means the data is stored as it is; any other value is taken as LZMA1.
    if (head[8] == 0) {
        block.reader = std::move(pieces);
    } else {
        auto lz = lzma_decoder(std::move(pieces), LzmaKind::Lzma1, std::nullopt);
        if (!lz) return fail(std::move(lz.error()));
        block.reader = std::move(*lz);
    }
    return block;
}

Result<void> Cur::exact(std::span<std::uint8_t> out) {
    // Only an early end is a cut-off header; damage met on the way (a piece checksum, bad LZMA data) says
    // so itself, and the callers' contexts say where.
    std::size_t done = 0;
    // A read may give fewer bytes than asked for, since the stream hands out what it has decoded,
    // so it is repeated until out is full.
    while (done < out.size()) {
        auto n = s_->read(out.subspan(done));
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) return fail(cut_off(unexpected_eof()));
        done += *n;
    }
    return {};
}

Result<std::uint8_t> Cur::u8() {
    auto b = bytes<1>();
    if (!b) return fail(std::move(b.error()));
    return (*b)[0];
}

Result<std::uint16_t> Cur::u16() {
    auto b = bytes<2>();
    if (!b) return fail(std::move(b.error()));
    return static_cast<std::uint16_t>((*b)[0] | (*b)[1] << 8);
}

Result<std::uint32_t> Cur::u32() {
    auto b = bytes<4>();
    if (!b) return fail(std::move(b.error()));
    return formats::load_u32(b->data());
}

// Little-endian like the smaller readers: the low 32 bits come first.
Result<std::uint64_t> Cur::u64() {
    auto b = bytes<8>();
    if (!b) return fail(std::move(b.error()));
    return std::uint64_t(formats::load_u32(b->data())) | std::uint64_t(formats::load_u32(b->data() + 4))
                                                             << 32;
}

// A string is a 32-bit length followed by UTF-16 text. The length counts bytes and not characters,
// and more than MAX_STRING is refused before anything is read.
Result<std::string> Cur::text() {
    auto n = u32();
    if (!n) return fail(std::move(n.error()));
    if (*n > MAX_STRING) return fail("string too long");
    // Grown as the bytes arrive, so a forged length costs no more memory than the data really holds.
    std::vector<std::uint8_t> raw;
    std::size_t done = 0;
    while (done < *n) {
        const std::size_t step = std::min<std::size_t>(*n - done, 64 * 1024);
        raw.resize(done + step);
        if (auto ok = exact(std::span(raw).subspan(done, step)); !ok) return fail(std::move(ok.error()));
        done += step;
    }
    return utf16le_to_utf8(raw);
}

// Reads and throws away, because the decoded stream cannot be positioned. The scratch buffer has a
// fixed size, so n needs no upper limit; a false length ends with the data.
Result<void> Cur::skip(std::uint64_t n) {
    std::uint8_t scratch[8192];
    while (n > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scratch));
        auto got = s_->read(std::span(scratch, want));
        if (!got) return fail(std::move(got.error()));
        if (*got == 0) return fail("setup header cut off");
        n -= *got;
    }
    return {};
}

// The length is not held against MAX_STRING as in text, because nothing is stored.
Result<void> Cur::skip_string() {
    auto n = u32();
    if (!n) return fail(std::move(n.error()));
    return skip(*n);
}

Result<void> Cur::skip_strings(std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i)
        if (auto ok = skip_string(); !ok) return ok;
    return {};
}

// The number of option flags in the header, which depends on the version: 5.5.6 has 44 + 2 = 46,
// 5.5.7 has 44 + 1 + 2 = 47, 5.6.1 has 44 + 1 = 45. A wrong number would shift the entry lists
// that follow.
std::uint32_t header_flags(const Version& v) {
    if (v.major == 6) return 48;
    if (v.major == 5) return 44 + (v.at_least({5, 5, 7}) ? 1u : 0u) + (v.below({5, 6, 1}) ? 2u : 0u);
    return 46;
}

// Keeps only the name, the counts and the compression, but has to pass over the rest at exactly
// the width that version v uses. One byte too many or too few makes every later value wrong, often
// without an error at that point.
Result<SetupHeader> read_header(Cur& cur, const Version& v) {
    SetupHeader h;
    auto name = cur.text();
    if (!name) return fail(std::move(name.error()));
    h.app_name = std::move(*name);
    auto strings = [&](std::uint32_t n) { return cur.skip_strings(n); };
    // The skipped strings add up by version: 30 below 5.5.6, 31 from there on, 33 from 5.6.1.
    QX_TRY(strings(26));
    if (v.at_least({5, 5, 6})) QX_TRY(strings(1));
    if (v.at_least({5, 6, 1})) QX_TRY(strings(2));
    QX_TRY(strings(4));
    // All sixteen are read to move the cursor on, though only the first nine are used.
    std::uint32_t counts[16];
    for (auto& c : counts) {
        auto r = cur.u32();
        if (!r) return fail(std::move(r.error()));
        c = *r;
    }
    h.language_count = counts[0];
    h.message_count = counts[1];
    h.permission_count = counts[2];
    h.type_count = counts[3];
    h.component_count = counts[4];
    h.task_count = counts[5];
    h.directory_count = counts[6];
    h.file_count = counts[7];
    h.data_entry_count = counts[8];
    // Checked before a count drives a loop, so damaged data fails here and does not start reading
    // millions of records.
    for (int i = 0; i < 9; ++i)
        if (counts[i] > MAX_ENTRIES) return fail(fmt::format("too many entries ({})", counts[i]));
    QX_TRY(cur.bytes<20>());
    QX_TRY(cur.skip(8));
    // From here to the compression byte the widths depend on the version: 5.5.6 has 4 extra bytes
    // here, 5.5.7 has 1, and 6.0.0 has 9 + 1. From 5.7.0 one more follows further down.
    if (v.below({5, 5, 7})) QX_TRY(cur.skip(4));
    if (v.at_least({6, 0, 0})) QX_TRY(cur.skip(9));
    if (v.at_least({5, 5, 7})) QX_TRY(cur.skip(1));
    QX_TRY(cur.skip(28));
    QX_TRY(cur.skip(12));
    QX_TRY(cur.skip(3));
    if (v.at_least({5, 7, 0})) QX_TRY(cur.skip(1));
    QX_TRY(cur.skip(2));
    auto method = cur.u8();
    if (!method) return fail(std::move(method.error()));
    // Only the range 0 to 4 is checked here; the number is kept as it stands.
    if (*method > 4) return fail(fmt::format("unknown compression {}", *method));
    h.compression = *method;
    QX_TRY(cur.bytes<2>());
    QX_TRY(cur.bytes<2>());
    QX_TRY(cur.skip(8));
    // The flags close the header, so the cursor now stands at the first entry list.
    QX_TRY(cur.skip_flags(header_flags(v)));
    return h;
}

// Passes over the seven lists that lie between the header and the file records. The table must
// keep the order of the stream; in each record the strings come first and the fixed bytes after.
// Two types, for instance, cost 2 times 4 strings and 30 bytes.
Result<void> skip_entries(Cur& cur, const SetupHeader& h) {
    const struct {
        std::uint32_t count, strings, fixed;
    } lists[] = {
        {h.language_count, 10, 21}, {h.message_count, 2, 4},    {h.permission_count, 1, 0},
        {h.type_count, 4, 30},      {h.component_count, 5, 42}, {h.task_count, 6, 26},
        {h.directory_count, 7, 27},
    };
    for (const auto& l : lists) {
        for (std::uint32_t i = 0; i < l.count; ++i) {
            QX_TRY(cur.skip_strings(l.strings));
            QX_TRY(cur.skip(l.fixed));
        }
    }
    return {};
}

// Reads one file record. The three script expressions are kept as text, for logical_files to take
// apart later.
Result<RawFile> read_file(Cur& cur) {
    RawFile f;
    QX_TRY(cur.skip_string());
    auto text = [&](std::string& into) -> Result<void> {
        auto t = cur.text();
        if (!t) return fail(std::move(t.error()));
        into = std::move(*t);
        return {};
    };
    QX_TRY(text(f.destination));
    QX_TRY(cur.skip_strings(5));
    QX_TRY(text(f.check));
    QX_TRY(text(f.after_install));
    QX_TRY(text(f.before_install));
    QX_TRY(cur.skip(20));
    // An index into the data entries. It cannot be checked yet, since those are in the next block;
    // logical_files does so before using it.
    auto loc = cur.u32();
    if (!loc) return fail(std::move(loc.error()));
    f.location = *loc;
    QX_TRY(cur.skip(14));
    QX_TRY(cur.skip_flags(32));
    QX_TRY(cur.u8());
    return f;
}

// Reads one data entry, 74 bytes of fixed layout without strings.
Result<DataEntry> read_data(Cur& cur) {
    DataEntry d;
    auto get32 = [&](std::uint32_t& into) -> Result<void> {
        auto r = cur.u32();
        if (!r) return fail(std::move(r.error()));
        into = *r;
        return {};
    };
    auto get64 = [&](std::uint64_t& into) -> Result<void> {
        auto r = cur.u64();
        if (!r) return fail(std::move(r.error()));
        into = *r;
        return {};
    };
    // Read only to move the cursor on; the value is not kept.
    std::uint32_t last_slice = 0;
    QX_TRY(get32(d.first_slice));
    QX_TRY(get32(last_slice));
    QX_TRY(get32(d.chunk_offset));
    QX_TRY(get64(d.file_offset));
    QX_TRY(get64(d.file_size));
    QX_TRY(get64(d.chunk_size));
    auto sha = cur.bytes<20>();
    if (!sha) return fail(std::move(sha.error()));
    d.sha1 = *sha;
    QX_TRY(cur.skip(16));
    auto flags = cur.u16();
    if (!flags) return fail(std::move(flags.error()));
    d.flags = *flags;
    return d;
}

// Takes the arguments out of a call: for the name "f", the text "f('a', 'it''s', 3)" gives a, it's
// and 3. Returns none if the text is no such call or breaks off early. Whatever follows the
// closing bracket is ignored.
std::optional<std::vector<std::string>> call_args(std::string_view expr, std::string_view name) {
    std::string_view s = codec::trim(expr);
    if (!s.starts_with(name)) return std::nullopt;
    std::size_t i = name.size();
    auto skip_space = [&] {
        while (std::size_t n = space_at(s, i))
            i += n;
    };
    skip_space();
    // The bracket must follow the name directly or after white space. So "before_install" does not
    // match a call of "before_install_dependency", and callers ask for each name separately.
    if (i >= s.size() || s[i] != '(') return std::nullopt;
    ++i;
    std::vector<std::string> args;
    for (;;) {
        skip_space();
        if (i >= s.size()) return std::nullopt;
        // Stays empty when a comma or bracket comes at once, so "f()" gives one empty argument and
        // not an empty list.
        std::string arg;
        if (s[i] == '\'') {
            ++i;
            for (;;) {
                if (i >= s.size()) return std::nullopt;
                if (s[i] == '\'') {
                    // Inside quotes two quote marks stand for one; a single one ends the argument.
                    if (i + 1 < s.size() && s[i + 1] == '\'') {
                        arg += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                arg += s[i++];
            }
        } else {
            // An unquoted argument ends at white space. If neither a comma nor a bracket comes
            // next, as in "f(a b)", the whole call is refused.
            while (i < s.size() && s[i] != ',' && s[i] != ')' && space_at(s, i) == 0)
                arg += s[i++];
        }
        args.push_back(std::move(arg));
        skip_space();
        if (i >= s.size()) return std::nullopt;
        if (s[i] == ',') {
            ++i;
            continue;
        }
        if (s[i] == ')') return args;
        return std::nullopt;
    }
}

// Turns backslashes into slashes and otherwise returns the text unchanged, so "a\.\b" becomes
// "a/./b". Any ".." is refused, even where it would stay inside, and so are a leading "." and a
// leading slash.
std::optional<std::string> safe_path(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    if (out.front() == '/') return std::nullopt;
    std::size_t start = 0;
    bool first = true;
    bool any = false;
    while (start <= out.size()) {
        const auto slash = out.find('/', start);
        const std::string_view comp = std::string_view(out).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!comp.empty()) {
            if (comp == "..") return std::nullopt;
            if (comp == ".") {
                if (first) return std::nullopt;
            } else {
                any = true;
            }
            first = false;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (!any) return std::nullopt;
    return out;
}

// Relies on the order of the records. A record whose before_install expression names a path opens
// a file, and the records after it add its parts through after_install until the announced number
// is reached. Records without such a call are whole files and are taken only if they go below
// "{app}".
std::vector<FileEntry> logical_files(const std::vector<RawFile>& files, const std::vector<DataEntry>& data) {
    std::vector<FileEntry> out;
    std::optional<FileEntry> pending;
    std::uint64_t expected = 0;
    for (const RawFile& f : files) {
        auto start = call_args(f.before_install, "before_install");
        if (!start) start = call_args(f.before_install, "before_install_dependency");
        if (start) {
            if (pending) out.push_back(std::move(*pending));
            pending.reset();
            // The arguments are the MD5 as hex, the path and, optionally, the number of parts.
            const auto& a = *start;
            if (a.size() >= 2) {
                auto path = safe_path(a[1]);
                // A missing, unreadable or zero count is taken as one part, so expected is at
                // least 1 for an open file.
                std::uint64_t parts = 1;
                if (a.size() >= 3)
                    if (auto n = parse_unsigned<std::uint64_t>(a[2])) parts = *n;
                if (parts == 0) parts = 1;
                std::string languages;
                if (auto c = call_args(f.check, "check_if_install"); c && !c->empty()) languages = (*c)[0];
                // For a refused path nothing is opened, and its parts are passed over further
                // down.
                if (path) {
                    pending = FileEntry{std::move(*path), std::move(languages), {}, 0, parse_md5(a[0])};
                    expected = parts;
                }
            }
        }
        // Tested after the opening above, so one record can both open a file and supply its first
        // part.
        auto part = call_args(f.after_install, "after_install");
        if (!part) part = call_args(f.after_install, "after_install_dependency");
        if (!part) {
            std::string dest = f.destination;
            std::replace(dest.begin(), dest.end(), '\\', '/');
            // The location is checked here because it indexes data below. "{app}\bin\x.dll"
            // becomes "bin/x.dll" once the six characters of the prefix are cut off.
            if (dest.size() >= 6 && dest.starts_with("{app}/") && f.location < data.size()) {
                if (auto path = safe_path(std::string_view(dest).substr(6)))
                    out.push_back(FileEntry{std::move(*path),
                                            {},
                                            {Part{0, f.location, false}},
                                            data[f.location].file_size,
                                            std::nullopt});
            }
        } else if (pending) {
            std::optional<std::uint64_t> n;
            if (part->size() >= 3) n = parse_unsigned<std::uint64_t>((*part)[2]);
            if (n && f.location < data.size() && expected > 0) {
                // The size so far is the offset of the new part: parts of 100 and 50 bytes lie at
                // 0 and 100 and make a file of 150.
                pending->parts.push_back(Part{pending->size, f.location, true});
                pending->size += *n;
                if (--expected == 0) {
                    out.push_back(std::move(*pending));
                    pending.reset();
                }
            } else {
                // A part without a usable size or location drops the whole file, since the offsets
                // of later parts would be wrong. Those parts are then ignored until another file
                // is opened.
                pending.reset();
            }
        }
    }
    return out;
}

namespace {

// Everything of `Installer::open` after the file is open. Its errors say which block, and which record in
// it, was being read; the caller adds the installer's name.
Result<Installer> read_installer(const File& file, const std::filesystem::path& path) {
    auto offsets = loader_offsets(file);
    if (!offsets) return fail(std::move(offsets.error()));
    const auto [header_offset, data_offset] = *offsets;
    std::uint8_t vbytes[64];
    auto n = file.read_at(header_offset, vbytes);
    if (!n) return fail(std::move(n.error()).context("setup data version"));
    if (*n < sizeof vbytes) return fail(unexpected_eof().context("setup data version"));
    auto version = accept_version(parse_version(vbytes));
    if (!version) return fail(std::move(version.error()));

    Installer inst;
    inst.path = path;
    inst.header_offset = header_offset;
    inst.data_offset = data_offset;
    inst.version = *version;
    std::vector<RawFile> raw;
    std::uint64_t data_block = 0;
    std::uint32_t data_count = 0;
    {
        // The version text fills 64 bytes, and the first block follows directly.
        const std::uint64_t at = header_offset + 64;
        const auto in_block = [at](Error e) {
            return std::unexpected(std::move(e).context(fmt::format("header block at {}", at)));
        };
        auto block = open_block(file, at);
        if (!block) return in_block(std::move(block.error()));
        // Cur reads through the block's reader, so the block must outlive it.
        Cur cur(*block->reader);
        auto header = read_header(cur, *version);
        if (!header) return in_block(std::move(header.error()).context("setup header"));
        if (auto ok = skip_entries(cur, *header); !ok)
            return in_block(std::move(ok.error()).context("entry lists"));
        // The file records come right after the skipped lists in the same block, so skip_entries
        // must have run first.
        for (std::uint32_t i = 0; i < header->file_count; ++i) {
            auto f = read_file(cur);
            if (!f)
                return in_block(std::move(f.error()).context(
                    fmt::format("file record {} of {}", i + 1, header->file_count)));
            raw.push_back(std::move(*f));
        }
        inst.app_name = std::move(header->app_name);
        inst.compression = header->compression;
        // Taken from the block's size field, so the next block is found even if part of this one
        // was left unread.
        data_block = block->end;
        data_count = header->data_entry_count;
    }
    const auto in_block = [data_block](Error e) {
        return std::unexpected(std::move(e).context(fmt::format("data-entry block at {}", data_block)));
    };
    auto block = open_block(file, data_block);
    if (!block) return in_block(std::move(block.error()));
    Cur cur(*block->reader);
    for (std::uint32_t i = 0; i < data_count; ++i) {
        auto d = read_data(cur);
        if (!d)
            return in_block(
                std::move(d.error()).context(fmt::format("data entry {} of {}", i + 1, data_count)));
        inst.data.push_back(*d);
    }
    // Needs the complete data list, for checking locations and for the sizes of whole files.
    inst.files = logical_files(raw, inst.data);
    return inst;
}

}  // namespace

Result<Installer> Installer::open(const std::filesystem::path& path) {
    auto file = File::open(path);
    if (!file) return fail(std::move(file.error()).context(fmt::format("opening {}", path.string())));
    auto inst = read_installer(*file, path);
    if (!inst)
        return fail(std::move(inst.error()).context(fmt::format("reading the installer {}", path.string())));
    return inst;
}

// Decides by a list of language codes separated by "#". "en#de" and "!de" are true, "de" is false,
// and an empty list is true because it sets no limit. Only the beginning is compared, so "en-US"
// counts as English.
bool for_english(std::string_view languages) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto hash = languages.find('#', start);
        auto piece = codec::trim(
            languages.substr(start, hash == std::string_view::npos ? std::string_view::npos : hash - start));
        if (!piece.empty()) pieces.push_back(piece);
        if (hash == std::string_view::npos) break;
        start = hash + 1;
    }
    if (pieces.empty()) return true;
    bool positive = false, english = false;
    for (auto p : pieces) {
        // An exclusion of English wins wherever it stands, so "en#!en" is false.
        if (p.size() >= 3 && p.starts_with("!en")) return false;
        if (!p.starts_with("!")) {
            positive = true;
            if (p.starts_with("en")) english = true;
        }
    }
    // False only if languages are named and English is not among them; a list of nothing but
    // exclusions lets English through.
    return !(positive && !english);
}

// For a buffer that holds the whole data: it starts at position 0 and nothing follows.
void undo_call_transform(std::span<std::uint8_t> b) {
    undo_call_transform(b, 0, true);
}

// Turns the absolute targets of x86 CALL and JMP instructions (E8, E9) back into relative ones, in
// place. Returns how many bytes are finished. If that is less than the size, the caller must pass
// the remaining bytes again in front of the next data, with base raised by the returned number,
// because the result depends on each byte's position.
std::size_t undo_call_transform(std::span<std::uint8_t> b, std::uint64_t base, bool last) {
    const std::size_t n = b.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint64_t at = base + i;
        // An instruction takes five bytes, so one starting in the last four positions of a 64 KiB
        // block would run into the next; such bytes are left alone. Position 65531 is the last
        // that still fits.
        if (at % 65536 >= 65532 || (b[i] != 0xE8 && b[i] != 0xE9)) {
            ++i;
            continue;
        }
        // The operand is not complete. With more data to come the instruction is left for the next
        // call; at the very end it stays as it is and counts as finished.
        if (i + 5 > n) return last ? n : i;
        // Only operands with a top byte of 00 or FF are converted.
        if (b[i + 4] == 0x00 || b[i + 4] == 0xFF) {
            const std::uint32_t r = b[i + 1] | b[i + 2] << 8 | b[i + 3] << 16;
            // The address after the instruction is subtracted, in 24 bits. At position 0x100 the
            // operand 0x205 becomes 0x205 - 0x105 = 0x100.
            const std::uint32_t rel = (r - static_cast<std::uint32_t>(at + 5)) & 0xFFFFFF;
            b[i + 1] = static_cast<std::uint8_t>(rel);
            b[i + 2] = static_cast<std::uint8_t>(rel >> 8);
            b[i + 3] = static_cast<std::uint8_t>(rel >> 16);
            // Bit 23 is the sign of the result, and the top byte is inverted when it is set. At
            // position 0x100 the operand 5 gives 0xFFFF00, and a top byte of 00 becomes FF, which
            // makes -0x100.
            if (rel & 0x800000) b[i + 4] = static_cast<std::uint8_t>(~b[i + 4]);
        }
        // The operand is passed over even if it was not converted, so that an E8 or E9 within it
        // is not taken for another instruction.
        i += 5;
    }
    return n;
}

}  // namespace qx::install
