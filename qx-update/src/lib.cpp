/*
 * Carries an update from the first request to the restarted application. `Updater::start` puts
 * `Updater::run` on a detached thread, which calls `check`, `download` and `install_with` in that
 * order and records each stage in a status shared by all copies of the Updater. Each step works on
 * what the one before has verified: the signed manifest gives the archive's size and hash, and the
 * archive is unpacked beside the bundle and checked before it takes the bundle's place. Failures
 * travel upward as Result values, with context added on the way. `relaunch` then starts the bundle
 * as a new instance.
 */
#include "qx/update/lib.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qx/codec/json.hpp"
#include "qx/codec/text.hpp"
#include "qx/formats/sha256.hpp"
#include "qx/update/process.hpp"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#ifndef QX_UPDATE_HOST
// Has to be a quoted host without scheme or path, as it is pasted between two literals to form
// UPDATE_URL.
#define QX_UPDATE_HOST "update.qx.invalid"
#endif
#ifndef QX_UPDATE_PUBLIC_KEY
#define QX_UPDATE_PUBLIC_KEY ""
#endif

namespace qx::update {

namespace fs = std::filesystem;

const std::string_view UPDATE_URL = "https://" QX_UPDATE_HOST "/update/manifest.json";
const std::string_view PUBLIC_KEY = QX_UPDATE_PUBLIC_KEY;

namespace {

// Strips the six ASCII white-space characters from both ends without consulting the locale. The
// result is a view into the caller's text, and it is empty when the text is all white space.
std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view as_text(Bytes b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `count` hexadecimal digits (after trimming) as count / 2 bytes.
Result<std::vector<std::uint8_t>> decode_hex(std::string_view text, std::size_t count) {
    text = trim(text);
    // Refusing bytes above 0x7f means that the two characters quoted in the error below are whole
    // characters and not half of a UTF-8 sequence. An odd `count` would let text[i + 1] run past
    // the end; the callers use 64 for a key and 128 for a signature.
    if (text.size() != count || std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; })) {
        return fail(fmt::format("expected {} hex digits", count));
    }
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_value(text[i]);
        const int lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return fail(
                Error::msg(fmt::format("invalid digit in \"{}\"", text.substr(i, 2))).context("hex digit"));
        }
        // The first digit is the high half: "1f" gives 1 * 16 + 15 = 31.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

std::string error_line(const Error& e) {
    return e.full();
}

void print_line(const std::string& line) {
    // One write per line keeps it whole among other threads' diagnostics.
    const std::string out = line + "\n";
    // stderr is shared with other threads, so the line break is part of the same fwrite call.
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

// ---- HTTP ----

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// What the callbacks and `fetch` tell each other during one request. The callbacks get its address
// as their user pointer, so it has to stay in place until curl_easy_perform returns. The flags
// record why a callback stopped the transfer, because libcurl itself then reports only a general
// write or abort error.
struct Transfer {
    std::vector<std::uint8_t> body;
    std::uint64_t limit = 0;
    bool over_limit = false;
    long status = 0;
    // Set when a final head with a status of 400 or more was refused.
    bool error_status = false;
    // The final answer's head has arrived: later failures are failures of reading the body.
    bool head_done = false;
    // Stall detection: when the byte count last moved.
    std::chrono::seconds stall_limit{0};
    // No real count is negative, so the first progress call counts as movement and starts the
    // clock.
    curl_off_t last_count = -1;
    std::chrono::steady_clock::time_point last_move;
    bool stalled = false;
};

// Ends a transfer in which no byte arrived for the stall limit. libcurl's own low-speed check averages
// over a window of several seconds, which lets a transfer that stops after a burst run on for longer.
int on_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const auto clock = std::chrono::steady_clock::now();
    // Compared for inequality and not for growth, so a counter that starts again, for example
    // after a redirect, also counts as movement.
    if (now != t->last_count) {
        t->last_count = now;
        t->last_move = clock;
        return 0;
    }
    // With a limit of 30 seconds and a count that last moved at second 10, the first call at or
    // after second 40 ends the transfer. A non-zero return makes libcurl abort.
    if (t->stall_limit.count() > 0 && clock - t->last_move >= t->stall_limit) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// libcurl calls this once for each header line, including the status line and the blank line that
// ends a head. With redirects several heads pass through here, so the state is reset at each
// status line.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t->head_done = false;
        // The status is the number after the first space: "HTTP/1.1 404 Not Found" and "HTTP/2
        // 404" both give 404. Without a readable number it stays 0.
        const auto sp = line.find(' ');
        long status = 0;
        if (sp != std::string_view::npos) {
            std::from_chars(line.data() + sp + 1, line.data() + line.size(), status);
        }
        t->status = status;
    } else if (line == "\r\n" || line == "\n") {
        // Returning fewer bytes than were handed over makes libcurl stop, so the body of an error
        // page is not downloaded. `fetch` recognises the case by error_status.
        if (t->status >= 400) {
            t->error_status = true;
            return 0;
        }
        // Informational and redirect heads are followed by another.
        if (t->status >= 200 && (t->status < 300 || t->status >= 400 || t->status == 304))
            t->head_done = true;
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Body bytes can only follow a head, so from here on a failure is one of reading.
    t->head_done = true;
    // Checked before the copy, so the buffer does not grow past the limit: with a limit of 100 and
    // 90 bytes held, a piece of 16 is refused as a whole. A body of exactly `limit` bytes passes.
    if (t->body.size() + n > t->limit) {
        t->over_limit = true;
        return 0;
    }
    t->body.insert(t->body.end(), reinterpret_cast<const std::uint8_t*>(data),
                   reinterpret_cast<const std::uint8_t*>(data) + n);
    return n;
}

// libcurl's global set-up has to precede its other use, and may not run twice at the same time in
// all builds. call_once also makes a second thread wait until the first has finished.
void curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---- Ed25519 public keys ----

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Whether the 32 bytes encode a point of the curve (RFC 8032, 5.1.3). OpenSSL only finds a bad key when a
// signature is checked, which would report it as a signature mismatch.
bool ed25519_point_valid(std::span<const std::uint8_t, 32> key) {
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
    std::array<std::uint8_t, 32> y_bytes{};
    std::copy(key.begin(), key.end(), y_bytes.begin());
    // The top bit of the last byte is the sign of x and does not belong to y; it is saved and
    // cleared before the bytes are read as a little-endian number.
    const bool sign = (y_bytes[31] & 0x80) != 0;
    y_bytes[31] &= 0x7f;
    Bn p(BN_new()), y(BN_lebin2bn(y_bytes.data(), 32, nullptr)), d(BN_new()), t(BN_new()), u(BN_new()),
        v(BN_new()), x2(BN_new()), e(BN_new()), one(BN_new());
    if (!ctx || !p || !y || !d || !t || !u || !v || !x2 || !e || !one) return false;
    // p = 2^255 - 19; d = -121665 / 121666 mod p.
    BN_set_bit(p.get(), 255);
    BN_sub_word(p.get(), 19);
    // Only the reduced form of y counts as an encoding, so values from p upward are refused.
    if (BN_cmp(y.get(), p.get()) >= 0) return false;
    BN_one(one.get());
    BN_set_word(t.get(), 121666);
    // There is no fraction in modular arithmetic: 1 / 121666 is the inverse, which is then
    // multiplied by 121665 and negated.
    if (!BN_mod_inverse(d.get(), t.get(), p.get(), ctx.get())) return false;
    BN_set_word(t.get(), 121665);
    BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get());
    BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get());
    BN_mod_sqr(t.get(), y.get(), p.get(), ctx.get());             // y^2
    BN_mod_sub(u.get(), t.get(), one.get(), p.get(), ctx.get());  // y^2 - 1
    BN_mod_mul(v.get(), d.get(), t.get(), p.get(), ctx.get());    // d y^2
    BN_mod_add(v.get(), v.get(), one.get(), p.get(), ctx.get());  // d y^2 + 1
    // Solving -x^2 + y^2 = 1 + d x^2 y^2 for x^2 gives u / v with u = y^2 - 1 and v = d y^2 + 1.
    if (!BN_mod_inverse(t.get(), v.get(), p.get(), ctx.get())) return false;
    BN_mod_mul(x2.get(), u.get(), t.get(), p.get(), ctx.get());  // x^2
    // x = 0 has only one sign. With y = 1, u and so x^2 are 0, and the key is valid only when its
    // sign bit is clear.
    if (BN_is_zero(x2.get())) return !sign;
    // p is odd, so halving p - 1 leaves no remainder.
    BN_sub(e.get(), p.get(), one.get());
    BN_rshift1(e.get(), e.get());
    BN_mod_exp(t.get(), x2.get(), e.get(), p.get(), ctx.get());  // Euler's criterion
    // 1 means that x^2 has a root and the point exists; a value without a root gives p - 1.
    return BN_is_one(t.get());
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// ---- archive unpacking ----

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Falls back to a fixed text because archive_error_string returns null when nothing was recorded.
Error archive_error(archive* a) {
    const char* text = archive_error_string(a);
    return Error::msg(text ? text : "unknown archive error");
}

// Empty pieces from doubled or trailing slashes are left out, so "Foo.app//a/" and "Foo.app/a"
// give the same two components. The returned views are valid only as long as the text behind
// `path`.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) out.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// Writes the entry's data to `target` with `mode`, streamed so that no size from the archive decides an
// allocation.
Result<void> write_entry(archive* a, const fs::path& target, mode_t mode) {
    // The mode 0600 keeps a half-written file to its owner; the final mode follows at the end.
    // O_CLOEXEC keeps the descriptor out of helper programs, and O_NOFOLLOW refuses a link at the
    // last path component.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(Error::io(std::error_code(errno, std::generic_category())));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::vector<char> buf(1 << 16);
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
        // A read error leaves a partial file behind, which goes when install_with removes the
        // staging folder.
        if (n < 0) return fail(archive_error(a).context("archive entry"));
        if (n == 0) break;
        const char* p = buf.data();
        std::size_t left = static_cast<std::size_t>(n);
        while (left > 0) {
            // A short write is normal: if 65536 bytes are offered and 40000 taken, the next round
            // offers the remaining 25536.
            const ssize_t w = ::write(fd, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return fail(Error::io(std::error_code(errno, std::generic_category())));
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
    // Done through the open descriptor, so it applies to the file just written, and the umask has
    // no part in it.
    if (::fchmod(fd, mode) != 0) return fail(Error::io(std::error_code(errno, std::generic_category())));
    return {};
}

// With the error_code overload a missing or unreadable path gives false instead of an exception.
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

// ---- check ----

std::optional<std::string> update_url() {
    // An empty variable or one that is not valid UTF-8 is passed over in favour of the built-in
    // address.
    if (const char* v = std::getenv("QX_UPDATE_URL"); v && *v && codec::utf8_valid(v)) return std::string(v);
    return std::string(UPDATE_URL);
}

// Performs one GET and returns the whole body, or an error whose context says whether the request
// or the reading failed. The body is held in memory, which is why the caller has to give a limit.
Result<std::vector<std::uint8_t>> fetch(std::string_view url, std::uint64_t limit, const Timeouts& timeouts) {
    curl_once();
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    // libcurl wants a NUL-terminated address, which a string_view does not promise.
    const std::string address(url);
    if (!curl) return fail(Error::msg("cannot create an HTTP request").context(fmt::format("GET {}", url)));
    Transfer t;
    t.limit = limit;
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // Keeps libcurl from using signals for its timeouts; they act on the whole process, and this
    // runs on the Updater's own thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "qx-update");
    if (timeouts.total.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()));
    if (timeouts.connect.count() > 0) {
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    }
    if (timeouts.stall.count() > 0) {
        t.stall_limit = timeouts.stall;
        // Starts the clock before the first progress call, so the wait for a connection counts
        // towards the stall limit too.
        t.last_move = std::chrono::steady_clock::now();
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
        // libcurl calls the progress function only when this option is off.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return std::move(t.body);
    // The causes noted by the callbacks are asked first, because `rc` for them says only that a
    // callback ended the transfer.
    if (t.error_status)
        return fail(Error::msg(fmt::format("HTTP status {}", t.status)).context(fmt::format("GET {}", url)));
    if (t.over_limit) {
        return fail(Error::msg(fmt::format("the body exceeds {} bytes", limit))
                        .context(fmt::format("reading {}", url)));
    }
    if (t.stalled) {
        return fail(Error::msg(fmt::format("no data for {} seconds", t.stall_limit.count()))
                        .context(fmt::format("{} {}", t.head_done ? "reading" : "GET", url)));
    }
    // libcurl does not fill the buffer for each error, so the general text for the code stands in
    // when it is empty.
    Error cause = Error::msg(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
    return fail(std::move(cause).context(fmt::format("{} {}", t.head_done ? "reading" : "GET", url)));
}

Result<std::optional<Manifest>> check(std::string_view url, std::string_view current,
                                      const Settings& settings) {
    // A key that does not decode ends the check before a request is made.
    auto key = decode_hex(settings.public_key, 64);
    if (!key) return fail(key.error());
    auto manifest = fetch(url, MANIFEST_LIMIT, settings.manifest);
    if (!manifest) return fail(manifest.error());
    // The suffix goes on the complete address, so a manifest at .../manifest.json needs its
    // signature at .../manifest.json.sig.
    const std::string sig_url = fmt::format("{}.sig", url);
    auto sig = fetch(sig_url, SIGNATURE_LIMIT, settings.manifest);
    if (!sig) return fail(sig.error());
    const std::string sig_text = codec::utf8_lossy(as_text(*sig));
    // The span reads 32 bytes from the vector; decode_hex with 64 digits has made sure they are
    // there.
    auto m = verify_manifest(*manifest, sig_text, std::span<const std::uint8_t, 32>(key->data(), 32));
    if (!m) return fail(m.error());
    if (m->platform != PLATFORM)
        return fail(fmt::format("manifest for {}, this is {}", m->platform, PLATFORM));
    const auto offered = parse_version(m->version);
    const auto running = parse_version(current);
    // Only a strictly newer version is offered. With 1.4.0 running, 1.4.0 and 1.3.9 give an empty
    // optional, and so does a version text that does not parse.
    if (!offered || !running || *offered <= *running) return std::optional<Manifest>();
    return std::optional<Manifest>(std::move(*m));
}

// Checks the key, then the signature's form, then the signature itself, so each kind of failure
// gets its own message. `manifest` has to be the body as received, since the signature is over
// those bytes.
Result<Manifest> verify_manifest(Bytes manifest, std::string_view signature,
                                 std::span<const std::uint8_t, 32> key) {
    if (!ed25519_point_valid(key)) {
        return fail(Error::msg("not a point of the Ed25519 curve").context("public key"));
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey) return fail(Error::msg("not an Ed25519 public key").context("public key"));
    auto sig = decode_hex(signature, 128);
    if (!sig) return fail(sig.error().context("signature"));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // No digest name is given because Ed25519 hashes internally, and it takes the message only in
    // this one-call form. Results other than 1 count as failure, negative ones included.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), manifest.data(), manifest.size()) != 1) {
        return fail(
            Error::msg("signature verification failed").context("the manifest's signature does not match"));
    }
    // The manifest is read as JSON only after its signature has matched.
    auto parsed = codec::json::from_bytes<Manifest>(manifest);
    if (!parsed) return fail(Error::msg(parsed.error().to_string()).context("manifest"));
    return std::move(*parsed);
}

// Takes three decimal numbers separated by dots, after optional white space and leading 'v's:
// "v2.0.15" gives {2, 0, 15}. Too few or too many parts, empty parts and suffixes such as "-rc1"
// give nothing.
std::optional<Version> parse_version(std::string_view text) {
    text = trim(text);
    while (text.starts_with('v'))
        text.remove_prefix(1);
    std::array<std::uint32_t, 3> parts{};
    std::size_t n = 0;
    for (;;) {
        const auto dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        if (n == 3) return std::nullopt;
        if (piece.starts_with('+')) piece.remove_prefix(1);
        if (piece.empty() ||
            !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), parts[n]);
        // The digits are already checked, so what fails here is a number too large for 32 bits.
        if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        ++n;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (n != 3) return std::nullopt;
    return Version{parts[0], parts[1], parts[2]};
}

std::string archive_url(std::string_view manifest_url, std::string_view archive) {
    if (archive.find("://") != std::string_view::npos) return std::string(archive);
    const auto slash = manifest_url.rfind('/');
    if (slash == std::string_view::npos) return std::string(archive);
    return fmt::format("{}/{}", manifest_url.substr(0, slash), archive);
}

std::string sha256_hex(Bytes bytes) {
    return formats::sha256::hex(bytes);
}

std::string to_hex(Bytes bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // The high four bits come first, so 0x0f gives "0f" and each byte keeps two digits.
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}

// ---- download and installation ----

Result<std::vector<std::uint8_t>> download(std::string_view manifest_url, const Manifest& manifest,
                                           const Settings& settings) {
    // The size steers how much fetch may collect, so it is bounded before the request.
    if (manifest.size > MAX_ARCHIVE) return fail(fmt::format("archive too big ({} bytes)", manifest.size));
    // For an announced size of 1000 the limit is 1001: a body of 1001 bytes gets through and
    // verify_archive names both sizes, a longer one is cut off as over the limit.
    auto bytes = fetch(archive_url(manifest_url, manifest.archive), manifest.size + 1, settings.archive);
    if (!bytes) return fail(bytes.error());
    if (auto ok = verify_archive(*bytes, manifest); !ok) return fail(ok.error());
    return std::move(*bytes);
}

// The size is compared first, which costs nothing and gives a clearer message than a differing
// hash.
Result<void> verify_archive(Bytes bytes, const Manifest& manifest) {
    if (bytes.size() != manifest.size) {
        return fail(fmt::format("archive has {} bytes, the manifest says {}", bytes.size(), manifest.size));
    }
    const std::string digest = sha256_hex(bytes);
    // Ignores upper and lower case. With both end iterators given, texts of different length
    // compare as unequal.
    const bool same = std::equal(
        digest.begin(), digest.end(), manifest.sha256.begin(), manifest.sha256.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    if (!same) return fail("archive hash does not match the manifest");
    return {};
}

std::optional<fs::path> current_bundle() {
    std::error_code ec;
#ifdef __APPLE__
    std::uint32_t size = 0;
    // Called with no buffer, this stores the needed length in `size`, NUL included; the call below
    // then copies the path.
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return std::nullopt;
    const fs::path exe(buf.c_str());
#else
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
#endif
    // A link to the program would have the wrong parent folders, so the real path is worked out
    // before bundle_of looks at them.
    const fs::path real = fs::canonical(exe, ec);
    if (ec) return std::nullopt;
    return bundle_of(real);
}

// Looks at names only and does not touch the disk: /Applications/Foo.app/Contents/MacOS/foo gives
// /Applications/Foo.app. install_with checks separately that the folders exist.
std::optional<fs::path> bundle_of(const fs::path& executable) {
    const fs::path macos = executable.parent_path();
    const fs::path contents = macos.parent_path();
    const fs::path bundle = contents.parent_path();
    if (!executable.has_filename() || macos.filename() != "MacOS" || contents.filename() != "Contents" ||
        bundle.filename().extension() != ".app") {
        return std::nullopt;
    }
    return bundle;
}

fs::path sibling(const fs::path& bundle, std::string_view suffix) {
    // "/Applications/Foo.app/" ends in an empty file name; its parent path is the same path
    // without the slash.
    const fs::path b = bundle.has_filename() ? bundle : bundle.parent_path();
    const std::string name = codec::utf8_lossy(b.filename().native());
    // The leading dot hides the folder: "Foo.app" with "update-old" becomes ".Foo.app.update-old".
    return b.parent_path() / fmt::format(".{}.{}", name, suffix);
}

// Runs at program start and again before an installation, and does nothing when no leftovers
// exist.
void clean(const fs::path& bundle) {
    std::error_code ec;
    fs::remove_all(sibling(bundle, "update"), ec);
    // After a failed swap whose way back failed too, the old-bundle folder holds the only copy of the
    // application: it stays until a bundle is in place again.
    if (is_dir(bundle / "Contents/MacOS")) fs::remove_all(sibling(bundle, "update-old"), ec);
}

bool allowed(std::string_view path, std::string_view top) {
    if (path.empty() || path.front() == '/') return false;
    const auto parts = components(path);
    // A leading "./" is refused too, since "." is then the first component and not `top`.
    if (parts.empty() || parts.front() != top) return false;
    return std::none_of(parts.begin(), parts.end(), [](std::string_view p) { return p == "." || p == ".."; });
}

bool run(std::span<const std::string, 4> args, const Settings& settings) {
    const auto outcome = process::run(settings.codesign, args, false);
    return outcome && outcome->success;
}

std::optional<std::string> team_of(const fs::path& bundle, const Settings& settings) {
    // The report with the team line goes to standard error, hence the collecting call below. The
    // exit status is not looked at; without such a line the result is empty.
    const std::string args[] = {"-dv", "--verbose=2", bundle.string()};
    const auto outcome = process::run(settings.codesign, args, true);
    if (!outcome) return std::nullopt;
    const std::string text = codec::utf8_lossy(outcome->err);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.starts_with("TeamIdentifier=")) continue;
        // The prefix is 15 characters long. "TeamIdentifier=ABCDE12345" gives "ABCDE12345"; "not
        // set" is what the tool writes for a signature without a team.
        const std::string_view id = trim(line.substr(15));
        if (id.empty() || id == "not set") return std::nullopt;
        return std::string(id);
    }
    return std::nullopt;
}

Result<Installed> install(const fs::path& bundle, Bytes archive) {
    return install_with(bundle, archive, Settings{});
}

namespace {

// Writes below `staging` and does not clean up after an error; install_with's guard does that. The
// returned path is the top folder inside `staging`, and the count covers files but not folders.
Result<std::pair<fs::path, std::uint64_t>> unpack_bundle(Bytes bytes, const fs::path& staging) {
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a) return fail(Error::msg("out of memory").context("archive"));
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return fail(archive_error(a.get()).context("archive"));
    }
    // A plain tar would open as well; it has just libarchive's pass-through stage and so a count
    // of 1. Index 0 is the filter that feeds the tar reader.
    if (archive_filter_count(a.get()) < 2 || archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP) {
        return fail(Error::msg("not gzip data").context("archive"));
    }
    std::string top;
    std::uint64_t entries = 0;
    std::uint64_t files = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // ARCHIVE_WARN still delivers a usable entry, so only worse results stop the loop.
        if (r < ARCHIVE_WARN) return fail(archive_error(a.get()).context("archive entry"));
        const char* raw = archive_entry_pathname(entry);
        if (!raw) return fail(Error::msg("the entry has no path").context("archive path"));
        const std::string path(raw);
        if (entries == 0) {
            const auto parts = components(path);
            // Taken from the first entry alone; allowed then holds each entry to this one folder.
            top = parts.empty() ? std::string() : codec::utf8_lossy(parts.front());
        }
        ++entries;
        if (!top.ends_with(".app") || !allowed(path, top)) {
            return fail(fmt::format("archive path {} not allowed", path));
        }
        const fs::path target = staging / path;
        std::error_code ec;
        const auto type = archive_entry_filetype(entry);
        // An entry can carry a hard-link target whatever its type says, so this is asked in both
        // branches.
        if (type == AE_IFDIR && !archive_entry_hardlink(entry)) {
            fs::create_directories(target, ec);
            if (ec) return fail(Error::io(ec));
            continue;
        }
        if (type != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
            return fail(fmt::format("archive entry {} is no file", path));
        }
        // Keeps the execute bits the program needs and removes the special bits and foreign write
        // access: 0777 becomes 0755, 0664 becomes 0644.
        const mode_t mode = archive_entry_perm(entry) & 0755;
        // The archive need not list a folder before the files in it.
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(Error::io(ec));
        if (auto ok = write_entry(a.get(), target, mode); !ok) return fail(ok.error());
        ++files;
    }
    if (entries == 0) return fail("empty archive");
    return std::pair(staging / top, files);
}

}  // namespace

// Errors up to the first rename leave the installed bundle as it was. An error in the second
// rename is answered by moving the old bundle back.
Result<Installed> install_with(const fs::path& bundle, Bytes archive, const Settings& settings) {
    if (!is_dir(bundle / "Contents/MacOS")) return fail(fmt::format("{} is no app bundle", bundle.string()));
    // Also removes an old "update-old" folder, as the bundle was just found in place; the rename
    // further down needs that name free.
    clean(bundle);
    const fs::path staging = sibling(bundle, "update");
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return fail(Error::io(ec));
    // Whatever happens from here on, the staging folder goes.
    struct Staging {
        fs::path path;
        ~Staging() {
            std::error_code e;
            fs::remove_all(path, e);
        }
    } guard{staging};

    auto unpacked = unpack_bundle(archive, staging);
    if (!unpacked) return fail(unpacked.error());
    const auto& [fresh, files] = *unpacked;
    // Checked before the signature tool runs, so a wrongly packed archive gets a plain message.
    if (!is_dir(fresh / "Contents/MacOS") || !is_file(fresh / "Contents/Info.plist")) {
        return fail("the archive holds no app bundle");
    }
    const std::array<std::string, 4> verify = {"--verify", "--deep", "--strict", fresh.string()};
    if (!run(verify, settings)) return fail("the new app's signature is not valid");
    auto team = team_of(fresh, settings);
    const auto old_team = team_of(bundle, settings);
    // The team must stay the same when the installed app has one; a new app without a team then
    // fails as "nobody". Without an old team the comparison is skipped.
    if (old_team && team != old_team) {
        return fail(
            fmt::format("the new app is signed by {}, not by {}", team.value_or("nobody"), *old_team));
    }

    const fs::path old = sibling(bundle, "update-old");
    fs::rename(bundle, old, ec);
    if (ec) return fail(Error::io(ec).context("moving the old app aside"));
    // Moves the new app out of the staging folder, so the guard's removal at the end no longer
    // reaches it.
    fs::rename(fresh, bundle, ec);
    if (ec) {
        Error e = Error::io(ec).context("moving the new app in place");
        std::error_code back;
        fs::rename(old, bundle, back);
        if (back) {
            // The running application now exists only at `old`; say where it is.
            return fail(std::move(e).context(fmt::format("moving the old app back failed ({}); it is at {}",
                                                         back.message(), old.string())));
        }
        return fail(std::move(e));
    }
    // The update has succeeded at this point, so a failure to delete the old app is not reported;
    // `clean` gets it at the next start.
    fs::remove_all(old, ec);
    return Installed{std::move(team), files};
}

// ---- the worker ----

Updater Updater::start(std::string_view version, Settings settings) {
    return start_with(current_bundle(), update_url(), version, std::move(settings));
}

// Returns at once; progress is seen through `status`. Without a bundle or an address no thread
// starts and the status stays Idle.
Updater Updater::start_with(std::optional<fs::path> bundle, std::optional<std::string> url,
                            std::string_view version, Settings settings) {
    Updater u;
    u.bundle_ = std::move(bundle);
    u.settings_ = std::move(settings);
    u.shared_->status = Idle{};
    if (!u.bundle_ || !url) return u;
    // Done before the thread exists, so it cannot remove a staging folder the worker has just
    // made.
    clean(*u.bundle_);
    u.set(Checking{});
    try {
        // The worker holds its own copies of address and version, because the caller's text may be
        // gone before it ends. Its Updater copy shares the status and keeps it alive after the
        // caller's copy is destroyed; being detached, the thread is not waited for.
        std::thread([worker = u, url = std::move(*url), version = std::string(version)] {
            auto done = worker.run(url, *worker.bundle_, version);
            // Errors arriving here come from download or installation; `run` deals with a failed
            // check itself.
            if (!done) {
                const std::string message = error_line(done.error());
                print_line("Update: " + message);
                worker.set(Failed{message});
            }
        }).detach();
    } catch (const std::system_error& e) {
        // Without a thread there is no check; the program goes on as after a failed one.
        print_line(fmt::format("Update-Suche: failed to spawn thread: {}", e.what()));
        u.set(Idle{});
    }
    return u;
}

Status Updater::status() const {
    // Returns a copy made under the lock, so the caller can look at it while the worker goes on.
    std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

// Const because it changes the shared status and not the Updater, which lets the worker's const
// copy call it.
void Updater::set(Status status) const {
    std::lock_guard lock(shared_->mutex);
    shared_->status = std::move(status);
}

// The status goes from Checking to UpToDate, or through Downloading and Installing to Ready. A
// failed download or installation returns the error with the status still at that stage; the
// thread in start_with turns it into Failed.
Result<void> Updater::run(std::string_view url, const fs::path& bundle, std::string_view version) const {
    auto found = check(url, version, settings_);
    if (!found) {
        // A check that fails, for example without a network, is only logged: the status returns to
        // Idle and the caller sees success.
        print_line("Update-Suche: " + error_line(found.error()));
        set(Idle{});
        return {};
    }
    if (!*found) {
        set(UpToDate{});
        return {};
    }
    // The first star opens the Result, the second the optional. `m` refers into `found`, which
    // therefore has to live to the end.
    const Manifest& m = **found;
    set(Downloading{m.version});
    auto bytes = download(url, m, settings_);
    if (!bytes) return fail(bytes.error());
    set(Installing{m.version});
    // When this succeeds, the new app stands at the bundle's path while this process still runs
    // the old program.
    auto installed = install_with(bundle, *bytes, settings_);
    if (!installed) return fail(installed.error());
    print_line(fmt::format("Update {} installiert: {} Dateien, Team {}", m.version, installed->files,
                           installed->team.value_or("ad hoc")));
    set(Ready{m.version});
    return {};
}

// Does not end the running program; that is left to the caller. True means the opener was started,
// not that the application came up, since nothing waits for it.
bool Updater::relaunch() const {
    if (!bundle_) return false;
    // With -n, macOS's open starts another instance; without it, the instance already running
    // would just be brought forward.
    const std::string args[] = {"-n", bundle_->string()};
    return process::start(settings_.open, args);
}

}  // namespace qx::update
