#include "qx/install/hd.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qx/codec/text.hpp"
#include "qx/install/lib.hpp"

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
constexpr std::size_t CHUNK = 1 << 20;

Error os_error(int code) {
    return Error::io(std::error_code(code, std::generic_category()));
}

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

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// An unsigned decimal header value: visible ASCII, an optional leading "+", digits only.
std::optional<std::uint64_t> parse_length(std::string_view v) {
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return n;
}

// The first byte position of "bytes FIRST-LAST/TOTAL".
std::optional<std::uint64_t> range_start(std::string_view v) {
    v = trim(v);
    if (!v.starts_with("bytes ")) return std::nullopt;
    v.remove_prefix(6);
    const auto dash = v.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    return parse_length(v.substr(0, dash));
}

// ---- one GET request, streamed ----

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using Headers = std::map<std::string, std::string>;

struct Request {
    std::string url;
    std::optional<std::uint64_t> range_from;
    const Service* service = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    // The final head (status below 400); an error ends the request.
    std::function<Result<void>(long status, const Headers&)> on_head;
    std::function<Result<void>(std::span<const char>)> on_data;
};

enum class Stop { none, cancelled, stalled, error_status, callback };

struct Outcome {
    CURLcode code = CURLE_OK;
    bool head_done = false;
    Stop stop = Stop::none;
    long status = 0;
    std::optional<Error> error;  // of a callback
    std::string text;            // the HTTP client's error text
};

struct State {
    Request* request = nullptr;
    Outcome out;
    Headers headers;
    curl_off_t last_count = -1;
    std::chrono::steady_clock::time_point last_move;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<State*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        s->headers.clear();
        s->out.status = 0;
        const auto sp = line.find(' ');
        if (sp != std::string_view::npos)
            std::from_chars(line.data() + sp + 1, line.data() + line.size(), s->out.status);
        return size * count;
    }
    if (line != "\r\n" && line != "\n") {
        const auto colon = line.find(':');
        if (colon != std::string_view::npos)
            s->headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
        return size * count;
    }
    const long status = s->out.status;
    if (status >= 400) {
        s->out.stop = Stop::error_status;
        return 0;
    }
    // Informational answers and followed redirects come before the final head.
    if (status < 200 || (status >= 300 && status != 304 && s->headers.contains("location")))
        return size * count;
    s->out.head_done = true;
    if (s->request->on_head) {
        if (auto ok = s->request->on_head(status, s->headers); !ok) {
            s->out.stop = Stop::callback;
            s->out.error = ok.error();
            return 0;
        }
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<State*>(user);
    const std::size_t n = size * count;
    if (s->request->cancel && s->request->cancel->load()) {
        s->out.stop = Stop::cancelled;
        return 0;
    }
    if (s->request->on_data) {
        if (auto ok = s->request->on_data(std::span<const char>(data, n)); !ok) {
            s->out.stop = Stop::callback;
            s->out.error = ok.error();
            return 0;
        }
    }
    return n;
}

// Ends the transfer on cancel, and when no byte moved for the stall limit: a stalled server must not
// hold the worker for ever, and the cancel flag must not wait for the next byte.
int on_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* s = static_cast<State*>(user);
    if (s->request->cancel && s->request->cancel->load()) {
        s->out.stop = Stop::cancelled;
        return 1;
    }
    const auto clock = std::chrono::steady_clock::now();
    if (now != s->last_count) {
        s->last_count = now;
        s->last_move = clock;
    } else if (clock - s->last_move >= s->request->service->stall) {
        s->out.stop = Stop::stalled;
        return 1;
    }
    return 0;
}

Outcome perform(Request& request) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    State state;
    state.request = &request;
    state.last_move = std::chrono::steady_clock::now();
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        state.out.code = CURLE_FAILED_INIT;
        state.out.text = "cannot create an HTTP request";
        return state.out;
    }
    char errbuf[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListFree> headers;
    if (request.range_from) {
        headers.reset(
            curl_slist_append(nullptr, fmt::format("Range: bytes={}-", *request.range_from).c_str()));
    }
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "qx-hd");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.service->connect.count()));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    state.out.code = curl_easy_perform(c);
    if (state.out.stop == Stop::stalled) {
        state.out.text = fmt::format("no data for {} seconds", request.service->stall.count());
    } else if (state.out.stop == Stop::error_status) {
        state.out.text = fmt::format("HTTP status {}", state.out.status);
    } else {
        state.out.text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(state.out.code));
    }
    return state.out;
}

// ---- files ----

class File {
  public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File& operator=(File&& o) noexcept {
        close();
        fd_ = std::exchange(o.fd_, -1);
        return *this;
    }

    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    Result<void> write(std::span<const char> data) {
        while (!data.empty()) {
            const ssize_t n = ::write(fd_, data.data(), data.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(os_error(errno));
            data = data.subspan(static_cast<std::size_t>(n));
        }
        return {};
    }
    Result<void> finish() {
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0) return fail(os_error(errno));
        return {};
    }

  private:
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

Result<void> write_small(const fs::path& path, std::string_view text) {
    File f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!f.open()) return fail(os_error(errno));
    if (auto ok = f.write(std::span<const char>(text.data(), text.size())); !ok) return ok;
    return f.finish();
}

std::optional<std::string> read_small(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > 64 * 1024) return std::nullopt;
    File f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f.open()) return std::nullopt;
    std::string out(size, '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(f.fd(), out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return out;
}

// ---- ZIP reading ----

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

Error archive_error(archive* a) {
    const char* text = archive_error_string(a);
    return Error::msg(text ? text : "unknown ZIP error");
}

Result<ArchivePtr> open_zip(const fs::path& path) {
    ArchivePtr a(archive_read_new());
    if (!a) return fail(Error::msg("out of memory").context("not a zip file"));
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_filename(a.get(), path.c_str(), 8192) != ARCHIVE_OK) {
        return fail(archive_error(a.get()).context("not a zip file"));
    }
    return a;
}

// The entry name as a relative path that stays inside the target, or none.
std::optional<fs::path> safe_path(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos || name.front() == '/' ||
        name.front() == '\\') {
        return std::nullopt;
    }
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto slash = name.find('/', start);
        const auto end = slash == std::string_view::npos ? name.size() : slash;
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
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
    const fs::path dir = hd_dir.has_filename() ? hd_dir : hd_dir.parent_path();
    return dir.parent_path() / "HDPatch-assets.zip";
}

Result<std::string> latest_url(const Service& service) {
    const std::string address = service.api_url();
    std::string body;
    bool too_long = false;
    Request request;
    request.url = address;
    request.service = &service;
    request.on_data = [&](std::span<const char> data) -> Result<void> {
        if (body.size() + data.size() > ANSWER_LIMIT) {
            too_long = true;
            return fail(fmt::format("the answer is longer than {} bytes", ANSWER_LIMIT));
        }
        body.append(data.data(), data.size());
        return {};
    };
    const Outcome out = perform(request);
    if (too_long) return fail(*out.error);
    if (out.code != CURLE_OK) return fail(Error::msg(out.text).context(fmt::format("GET {}", address)));
    if (!codec::utf8_valid(body)) return fail("the answer is not valid UTF-8");
    std::string_view text = trim(body);
    while (text.starts_with('"'))
        text.remove_prefix(1);
    while (text.ends_with('"'))
        text.remove_suffix(1);
    const std::string site = fmt::format("{}://{}/", service.scheme, service.site_host);
    const std::string assets = fmt::format("{}://assets.{}/", service.scheme, service.site_host);
    if (!text.ends_with(".zip") || !(text.starts_with(site) || text.starts_with(assets))) {
        return fail(fmt::format("unexpected answer of the HD patch API: {}", trim(body)));
    }
    return std::string(text);
}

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
    File file;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t reported = 0;
    Request request;
    request.url = std::string(url);
    request.service = &service;
    request.cancel = &cancel;
    if (resume > 0) request.range_from = resume;
    request.on_head = [&](long status, const Headers& headers) -> Result<void> {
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
        done = append ? resume : 0;
        total = length ? (append ? resume + *length : *length) : 0;
        if (!append) {
            // A new partial file remembers which address it belongs to.
            if (auto ok = write_small(source, url); !ok) return ok;
        }
        file =
            File(::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666));
        if (!file.open()) return fail(os_error(errno));
        progress(done, total);
        reported = done;
        return {};
    };
    request.on_data = [&](std::span<const char> data) -> Result<void> {
        if (auto ok = file.write(data); !ok) return ok;
        done += data.size();
        if (done - reported >= CHUNK) {
            progress(done, total);
            reported = done;
        }
        return {};
    };
    const Outcome out = perform(request);
    if (out.stop == Stop::cancelled) return fail("cancelled");
    if (restart) return fail("restart");
    if (out.stop == Stop::error_status && out.status == 416 && resume > 0) {
        // The partial file is as long as the archive or longer, or stems from another one: start over.
        restart = true;
        return fail("restart");
    }
    if (out.stop == Stop::callback) return fail(*out.error);
    // A connection closed before the announced length is an incomplete download, reported below.
    if (out.code != CURLE_OK && !(out.code == CURLE_PARTIAL_FILE && out.head_done)) {
        if (!out.head_done) return fail(Error::msg(out.text).context(fmt::format("GET {}", url)));
        return fail(Error::msg(out.text).context("download interrupted"));
    }
    if (done != reported) progress(done, total);
    if (auto ok = file.finish(); !ok) return ok;
    if (total != 0 && done != total)
        return fail(fmt::format("download incomplete ({} of {} bytes)", done, total));
    return {};
}

}  // namespace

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
    if (const auto size = fs::file_size(part, ec); !ec) resume = size;
    // A partial file of another address (another patch version) is never continued.
    if (resume > 0 && read_small(source) != std::string(url)) resume = 0;
    bool restart = false;
    auto ok = download_once(url, part, source, resume, progress, cancel, service, restart);
    if (!ok && restart) {
        restart = false;
        ok = download_once(url, part, source, 0, progress, cancel, service, restart);
        if (!ok && restart)
            return fail(Error::msg("the server sent another range").context(fmt::format("GET {}", url)));
    }
    if (!ok) return ok;
    fs::rename(part, destination, ec);
    if (ec) return fail(Error::io(ec));
    fs::remove(source, ec);
    return {};
}

Result<std::size_t> unpack(const fs::path& archive_file, const fs::path& dir, const Progress& progress,
                           const std::atomic<bool>& cancel) {
    {
        File probe(::open(archive_file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!probe.open())
            return fail(os_error(errno).context(fmt::format("opening {}", archive_file.string())));
    }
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
            if (r < ARCHIVE_WARN) return fail(archive_error(a->get()).context("not a zip file"));
            const std::string_view name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
            if (name.starts_with("paks/")) has_paks = true;
            if (!name.starts_with("paks-lite/") && archive_entry_size_is_set(entry) &&
                archive_entry_size(entry) > 0) {
                total += static_cast<std::uint64_t>(archive_entry_size(entry));
            }
        }
    }
    if (!has_paks)
        return fail(fmt::format("{} is not the HD patch's assets.zip (no paks/)", archive_file.string()));

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(Error::io(ec));
    const fs::path marker = dir / INCOMPLETE_MARKER;
    if (auto ok = write_small(marker, ""); !ok) return fail(ok.error());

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
        if (rel->empty()) return fail(fmt::format("unsafe path in the zip: {}", name));
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(Error::io(ec));
        File out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!out.open()) return fail(os_error(errno).context(fmt::format("writing {}", target.string())));
        for (;;) {
            if (cancel.load()) return fail("cancelled");
            const la_ssize_t n = archive_read_data(a->get(), buf.data(), buf.size());
            if (n < 0) return fail(archive_error(a->get()));
            if (n == 0) break;
            if (auto ok = out.write(std::span<const char>(buf.data(), static_cast<std::size_t>(n))); !ok)
                return fail(ok.error());
            done += static_cast<std::uint64_t>(n);
            progress(done, total);
        }
        if (auto ok = out.finish(); !ok) return fail(ok.error());
        ++files;
    }
    fs::remove(marker, ec);
    if (ec) return fail(Error::io(ec));
    return files;
}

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
    fs::remove(archive_file, ec);
    return version;
}

}  // namespace qx::install::hd
