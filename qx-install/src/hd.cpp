/*
 * Fetches and installs the HD patch: asks the API for the archive's address, downloads that ZIP
 * with resume, unpacks it and deletes it. install drives these steps in order and turns their
 * progress callbacks into stage reports. The download grows in a .part file beside a .part.source
 * file that records its address, so a later call can tell whether the bytes may be continued.
 * unpack keeps a marker file in the target directory until the last entry is written. Both long
 * steps watch the same cancel flag, and failures travel up as Result values.
 */
#include "qx/install/hd.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "qx/codec/strings.hpp"
#include "qx/codec/text.hpp"
#include "qx/install/folders.hpp"
#include "qx/install/http.hpp"
#include "qx/install/stream.hpp"

#ifndef QX_HD_API_HOST
#define QX_HD_API_HOST "hd-api.qx.invalid"
#endif
#ifndef QX_HD_SITE_HOST
#define QX_HD_SITE_HOST "hd.qx.invalid"
#endif

namespace qx::install::hd {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t ANSWER_LIMIT = 4096;
// Serves twice: as the least number of new bytes between two download progress reports, and as the
// size of the unpack buffer.
constexpr std::size_t CHUNK = 1 << 20;

// An unsigned decimal header value: visible ASCII, an optional leading "+", digits only.
std::optional<std::uint64_t> parse_length(std::string_view v) {
    // One sign at most is dropped, so "+5" gives 5 while "++5" fails the digit test below.
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    // The digits are already checked, so what can still fail here is the range:
    // 18446744073709551616 is one too large for 64 bits and gives no value.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return n;
}

// The first byte position of "bytes FIRST-LAST/TOTAL".
std::optional<std::uint64_t> range_start(std::string_view v) {
    v = codec::trim(v);
    if (!v.starts_with("bytes ")) return std::nullopt;
    v.remove_prefix(6);
    const auto dash = v.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    return parse_length(v.substr(0, dash));
}

// Sets the connect and stall limits but no total limit, since a large archive may rightly take
// long as long as bytes keep coming.
http::Request request_to(std::string_view url, const Service& service) {
    http::Request r;
    r.url = std::string(url);
    r.user_agent = "qx-hd";
    r.timeouts.connect = service.connect;
    r.timeouts.stall = service.stall;
    return r;
}

// ---- files ----

Result<void> write_small(const fs::path& path, std::string_view text) {
    auto f = File::create(path);
    if (!f) return fail(f.error());
    if (auto ok = f->write(text); !ok) return ok;
    // The result of close is passed on, so an error that shows up only at closing still counts as
    // a failed write.
    return f->close();
}

// Any trouble, including a file over 64 KiB or a short read, gives no value. The caller compares
// the result with an address, and an empty optional equals no string, so an unreadable record
// simply means "do not resume".
std::optional<std::string> read_small(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > 64 * 1024) return std::nullopt;
    auto f = File::open(path);
    if (!f) return std::nullopt;
    std::string out(size, '\0');
    const auto got = f->read_at(0, std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    if (!got || *got != out.size()) return std::nullopt;
    return out;
}

// ---- ZIP reading ----

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

Error archive_error(archive* a) {
    // libarchive returns a null pointer when it has recorded no message, hence the fallback text.
    const char* text = archive_error_string(a);
    return Error::msg(text ? text : "unknown ZIP error");
}

// Callers own the handle through ArchivePtr. On failure the error text is fetched while the handle
// still exists, because it is freed on leaving this function.
Result<ArchivePtr> open_zip(const fs::path& path) {
    ArchivePtr a(archive_read_new());
    if (!a) return fail(Error::msg("out of memory").context("not a zip file"));
    // The seekable reader works from the ZIP's central directory, so entry names and sizes are
    // known without reading the file data first.
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_filename(a.get(), path.c_str(), 8192) != ARCHIVE_OK) {
        return fail(archive_error(a.get()).context("not a zip file"));
    }
    return a;
}

// The entry name as a relative path that stays inside the target, or none.
std::optional<fs::path> safe_path(std::string_view name) {
    // Absolute names are refused, as is an embedded NUL, which would cut the name short once it
    // reaches the system as a C string.
    if (name.empty() || name.find('\0') != std::string_view::npos || name.front() == '/' ||
        name.front() == '\\') {
        return std::nullopt;
    }
    // Refuses names that begin with a drive letter, such as "C:x".
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto slash = name.find('/', start);
        const auto end = slash == std::string_view::npos ? name.size() : slash;
        const std::string_view part = name.substr(start, end - start);
        // A ".." takes back one component and fails when there is none left: "a/../b" becomes "b",
        // but "a/../../b" gives none.
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // The result can be empty without being refused, for example for "./" or "a/..". unpack
    // accepts that for a directory entry and rejects it for a file.
    fs::path out;
    for (auto p : parts)
        out /= fs::path(std::string(p));
    return out;
}

}  // namespace

// ---- the service ----

Service::Service() : api_host(QX_HD_API_HOST), site_host(QX_HD_SITE_HOST) {}

std::string Service::api_url() const {
    return fmt::format("{}://{}/patch/url?asset=assets&branch=main", scheme, api_host);
}

fs::path archive_path(const fs::path& hd_dir) {
    // With a trailing slash the path has no file name, and parent_path would then only strip the
    // slash. For both "/games/hd" and "/games/hd/" the archive therefore becomes
    // "/games/HDPatch-assets.zip", beside the directory and not in it.
    const fs::path dir = hd_dir.has_filename() ? hd_dir : hd_dir.parent_path();
    return dir.parent_path() / "HDPatch-assets.zip";
}

Result<std::string> latest_url(const Service& service) {
    const std::string address = service.api_url();
    const http::Request r = request_to(address, service);
    auto got = http::fetch(address, ANSWER_LIMIT, r.timeouts, r.user_agent);
    if (!got) {
        if (got.error().kind == http::FetchError::Kind::over_limit)
            return fail(fmt::format("the answer is longer than {} bytes", ANSWER_LIMIT));
        return fail(Error::msg(got.error().text).context(fmt::format("GET {}", address)));
    }
    const std::string body(got->begin(), got->end());
    // Checked first because the answer may be quoted in the error message further down.
    if (!codec::utf8_valid(body)) return fail("the answer is not valid UTF-8");
    std::string_view text = codec::trim(body);
    // The answer may be a quoted string, as in JSON; surrounding quotes are removed before the
    // address is checked.
    while (text.starts_with('"'))
        text.remove_prefix(1);
    while (text.ends_with('"'))
        text.remove_suffix(1);
    // The closing slash belongs to the check: without it, a longer host name that merely begins
    // with the expected one would match too.
    const std::string site = fmt::format("{}://{}/", service.scheme, service.site_host);
    const std::string assets = fmt::format("{}://assets.{}/", service.scheme, service.site_host);
    if (!text.ends_with(".zip") || !(text.starts_with(site) || text.starts_with(assets))) {
        return fail(fmt::format("unexpected answer of the HD patch API: {}", codec::trim(body)));
    }
    return std::string(text);
}

// Takes the path piece before the last one if it starts with a digit: ".../4.1.0/assets.zip" gives
// "4.1.0", ".../latest/assets.zip" gives none. A missing version is no error; install hands the
// empty value on.
std::optional<std::string> version_of(std::string_view url) {
    const auto last = url.rfind('/');
    if (last == std::string_view::npos) return std::nullopt;
    const std::string_view head = url.substr(0, last);
    const auto before = head.rfind('/');
    const std::string_view piece = before == std::string_view::npos ? head : head.substr(before + 1);
    if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
    return std::string(piece);
}

namespace {

// One attempt; `restart` is set when the server's answer cannot continue the partial file.
Result<void> download_once(std::string_view url, const fs::path& part, const fs::path& source,
                           std::uint64_t resume, const Progress& progress, const std::atomic<bool>& cancel,
                           const Service& service, bool& restart) {
    // Stays empty until on_head has accepted the response and opened the partial file.
    std::optional<File> file;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t reported = 0;
    http::Request request = request_to(url, service);
    // Only the address of the flag is stored, so the flag must outlive the call to perform.
    request.cancel = &cancel;
    // With nothing to resume no Range header is sent, and the server is expected to send the whole
    // archive.
    if (resume > 0) request.range_from = resume;
    request.on_head = [&](long status, const http::Headers& headers) -> Result<void> {
        std::optional<std::uint64_t> length;
        if (const auto it = headers.find("content-length"); it != headers.end())
            length = parse_length(it->second);
        bool append = false;
        if (status == 206) {
            const auto it = headers.find("content-range");
            // Bytes that do not start where the partial file ends cannot be glued to it.
            if (resume == 0 || it == headers.end() || range_start(it->second) != resume) {
                restart = true;
                return fail("the server sent another range");
            }
            append = true;
        }
        // A server may ignore the range and answer 200 with the full archive; counting then starts
        // at zero and the old partial bytes are dropped.
        done = append ? resume : 0;
        // In a 206 answer the content length covers only the rest: resuming at 600 with a length
        // of 400 gives a total of 1000. A total of 0 stands for unknown.
        total = length ? (append ? resume + *length : *length) : 0;
        if (!append) {
            // A new partial file remembers which address it belongs to.
            if (auto ok = write_small(source, url); !ok) return ok;
        }
        auto opened = File::create(part, append);
        if (!opened) return fail(opened.error());
        file = std::move(*opened);
        progress(done, total);
        reported = done;
        return {};
    };
    request.on_data = [&](std::span<const char> data) -> Result<void> {
        // file is set by on_head, so the head must have been accepted before body bytes arrive
        // here.
        if (auto ok = file->write(std::string_view(data.data(), data.size())); !ok) return ok;
        done += data.size();
        // Reports once per MiB at most, so that small network reads do not flood the receiver; the
        // remainder is reported after the transfer.
        if (done - reported >= CHUNK) {
            progress(done, total);
            reported = done;
        }
        return {};
    };
    const http::Outcome out = http::perform(request);
    if (out.stop == http::Stop::cancelled) return fail("cancelled");
    if (restart) return fail("restart");
    if (out.stop == http::Stop::error_status && out.status == 416 && resume > 0) {
        // The partial file is as long as the archive or longer, or stems from another one: start over.
        restart = true;
        return fail("restart");
    }
    // The http callbacks set error together with Stop::callback, so it holds a value here.
    if (out.stop == http::Stop::callback) return fail(*out.error);
    // A connection closed before the announced length is an incomplete download, reported below.
    if (!out.ok && !(out.partial && out.head_done)) {
        if (!out.head_done) return fail(Error::msg(out.text).context(fmt::format("GET {}", url)));
        // This and the other failures leave the .part file on disk, which is what lets the next
        // call continue it.
        return fail(Error::msg(out.text).context("download interrupted"));
    }
    if (done != reported) progress(done, total);
    if (file) {
        if (auto ok = file->close(); !ok) return ok;
    }
    // Catches the early close let through above: with 700 bytes of 1000 the download fails here
    // and is not renamed by the caller.
    if (total != 0 && done != total)
        return fail(fmt::format("download incomplete ({} of {} bytes)", done, total));
    return {};
}

}  // namespace

// Makes at most two attempts, the second one from the start. The data gets its final name only
// after an attempt has succeeded; until then it lives in the .part file, and a failed or cancelled
// call leaves that for the next one.
Result<void> download(std::string_view url, const fs::path& destination, const Progress& progress,
                      const std::atomic<bool>& cancel, const Service& service) {
    fs::path part = destination;
    part += ".part";
    fs::path source = destination;
    source += ".part.source";
    std::error_code ec;
    if (destination.has_parent_path()) {
        fs::create_directories(destination.parent_path(), ec);
        if (ec) return fail(Error::io(ec));
    }
    std::uint64_t resume = 0;
    // A missing partial file sets ec and so leaves resume at 0.
    if (const auto size = fs::file_size(part, ec); !ec) resume = size;
    // A partial file of another address (another patch version) is never continued.
    if (resume > 0 && read_small(source) != std::string(url)) resume = 0;
    bool restart = false;
    auto ok = download_once(url, part, source, resume, progress, cancel, service, restart);
    if (!ok && restart) {
        restart = false;
        // Resume 0 sends no Range header, so a server that still answers with a range cannot be
        // used and the call gives up.
        ok = download_once(url, part, source, 0, progress, cancel, service, restart);
        if (!ok && restart)
            return fail(Error::msg("the server sent another range").context(fmt::format("GET {}", url)));
    }
    if (!ok) return ok;
    // Both names lie in the same directory, so this is a rename within one file system and no
    // copy.
    fs::rename(part, destination, ec);
    if (ec) return fail(Error::io(ec));
    // A failure is ignored: the record is consulted only when a non-empty .part file exists.
    fs::remove(source, ec);
    return {};
}

// Goes through the ZIP twice, first to check it and add up sizes, then to write. Returns the
// number of files written, without directories and without the "paks-lite/" entries. On failure or
// cancel the files written so far stay, together with the marker.
Result<std::size_t> unpack(const fs::path& archive_file, const fs::path& dir, const Progress& progress,
                           const std::atomic<bool>& cancel) {
    // Without this probe a missing or unreadable file would be reported as "not a zip file".
    if (auto probe = File::open(archive_file); !probe)
        return fail(probe.error().context(fmt::format("opening {}", archive_file.string())));
    // First pass over the directory: names and sizes, before anything is written.
    std::uint64_t total = 0;
    bool has_paks = false;
    {
        auto a = open_zip(archive_file);
        if (!a) return fail(a.error());
        for (;;) {
            archive_entry* entry = nullptr;
            const int r = archive_read_next_header(a->get(), &entry);
            if (r == ARCHIVE_EOF) break;
            // libarchive's codes fall with severity, so a mere warning passes and the entry
            // remains usable.
            if (r < ARCHIVE_WARN) return fail(archive_error(a->get()).context("not a zip file"));
            const std::string_view name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
            if (name.starts_with("paks/")) has_paks = true;
            // Leaves out the same entries that the second pass skips, so that done can reach
            // total. Entries without a recorded size add nothing.
            if (!name.starts_with("paks-lite/") && archive_entry_size_is_set(entry) &&
                archive_entry_size(entry) > 0) {
                total += static_cast<std::uint64_t>(archive_entry_size(entry));
            }
        }
    }
    // Tested before the target directory is touched, so a wrong archive changes nothing there.
    if (!has_paks)
        return fail(fmt::format("{} is not the HD patch's assets.zip (no paks/)", archive_file.string()));

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(Error::io(ec));
    const fs::path marker = dir / INCOMPLETE_MARKER;
    // Has to exist before the first entry is written, so that an unpack broken off at any later
    // point can be recognised.
    if (auto ok = write_small(marker, ""); !ok) return fail(ok.error());

    // The first handle has been read to its end, so the second pass needs a fresh one.
    auto a = open_zip(archive_file);
    if (!a) return fail(a.error());
    std::vector<char> buf(CHUNK);
    std::uint64_t done = 0;
    std::size_t files = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a->get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return fail(archive_error(a->get()));
        const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        if (archive_entry_is_encrypted(entry))
            return fail(fmt::format("{}: encrypted entries are not supported", name));
        if (name.starts_with("paks-lite/")) continue;
        const auto rel = safe_path(name);
        if (!rel) return fail(fmt::format("unsafe path in the zip: {}", name));
        const fs::path target = dir / *rel;
        if (name.ends_with('/') || name.ends_with('\\')) {
            fs::create_directories(target, ec);
            if (ec) return fail(Error::io(ec));
            continue;
        }
        // A file needs a name of its own; "a/.." would resolve to the target directory itself.
        if (rel->empty()) return fail(fmt::format("unsafe path in the zip: {}", name));
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(Error::io(ec));
        auto out = File::create(target, false, false);
        if (!out) return fail(out.error().context(fmt::format("writing {}", target.string())));
        for (;;) {
            // Checked for each block, so a cancel takes effect within one buffer of data even
            // inside a large file.
            if (cancel.load()) return fail("cancelled");
            const la_ssize_t n = archive_read_data(a->get(), buf.data(), buf.size());
            if (n < 0) return fail(archive_error(a->get()));
            if (n == 0) break;
            if (auto ok = out->write(std::string_view(buf.data(), static_cast<std::size_t>(n))); !ok)
                return fail(ok.error());
            done += static_cast<std::uint64_t>(n);
            progress(done, total);
        }
        if (auto ok = out->close(); !ok) return fail(ok.error());
        ++files;
    }
    // Comes last, after each file has been closed without error. If the marker cannot be removed
    // the unpack counts as failed, since the directory would still look incomplete.
    fs::remove(marker, ec);
    if (ec) return fail(Error::io(ec));
    return files;
}

// Reports Lookup, then Download, then Unpack, and stops at the first failure. On success it
// returns the version found in the address, or an empty value if there is none. The archive is
// deleted only after a successful unpack.
Result<std::optional<std::string>> install(const fs::path& dir, const StageFn& stage,
                                           const std::atomic<bool>& cancel, const Service& service) {
    stage(Lookup{});
    auto url = latest_url(service);
    if (!url) return fail(url.error());
    auto version = version_of(*url);
    const fs::path archive_file = archive_path(dir);
    auto got = download(
        *url, archive_file,
        [&](std::uint64_t done, std::uint64_t total) {
            stage(Download{done, total});
        },
        cancel, service);
    if (!got) return fail(got.error());
    auto unpacked = unpack(
        archive_file, dir,
        [&](std::uint64_t done, std::uint64_t total) {
            stage(Unpack{done, total});
        },
        cancel);
    if (!unpacked) return fail(unpacked.error());
    std::error_code ec;
    // The patch is in place by now, so a failure to delete the archive is ignored.
    fs::remove(archive_file, ec);
    return version;
}

}  // namespace qx::install::hd
