/*
 * Runs blocking HTTP transfers on libcurl and records how each one ended. perform sets up one
 * handle per request and shares a State on its own stack with three callbacks: on_header
 * recognises the final response head, on_body passes data on, and on_progress watches the cancel
 * flag and the stall limit. A callback that ends a transfer first notes its reason in State, since
 * libcurl by itself reports only an abort. fetch builds on perform to collect a small body in
 * memory under a size limit.
 */
#include "qx/install/http.hpp"

#include <charconv>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "qx/codec/strings.hpp"

namespace qx::install::http {

namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl's global set-up is not thread-safe: every request of the program comes through here, so two
// workers starting at once cannot run it twice.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// last_count starts at -1 so that the first progress call, even with 0 bytes, differs from it and
// starts the stall clock.
struct State {
    Request* request = nullptr;
    Outcome out;
    Headers headers;
    curl_off_t last_count = -1;
    std::chrono::steady_clock::time_point last_move;
};

bool cancelled(const State& s) {
    return s.request->cancel != nullptr && s.request->cancel->load();
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<State*>(user);
    const std::string_view line(data, size * count);
    // Each response in a redirect chain begins with its own status line, so the headers of the
    // previous one are dropped here. From "HTTP/1.1 206 Partial Content" the number 206 is read up
    // to the next space.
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
        if (colon != std::string_view::npos) {
            // Names are stored in lower case, so callbacks can look up "content-length" however
            // the server writes it. If a header is repeated, the last value wins.
            s->headers[codec::ascii_lower(codec::trim(line.substr(0, colon)))] =
                codec::trim(line.substr(colon + 1));
        }
        return size * count;
    }
    // Reached on the blank line that closes a head, when status and headers are complete.
    const long status = s->out.status;
    if (status >= 400) {
        s->out.stop = Stop::error_status;
        // A return value other than the number of bytes given makes libcurl abort, so the body of
        // an error page never reaches on_data.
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
    s->out.head_done = true;
    if (cancelled(*s)) {
        s->out.stop = Stop::cancelled;
        return 0;
    }
    if (s->request->on_data) {
        if (auto ok = s->request->on_data(std::span<const char>(data, n)); !ok) {
            // The callback's own error is kept in the outcome; the caller finds it there when stop
            // is callback.
            s->out.stop = Stop::callback;
            s->out.error = ok.error();
            return 0;
        }
    }
    return n;
}

// Ends the transfer on cancel, and when no byte moved for the stall limit: a stalled server must not hold a
// worker for ever, and the cancel flag must not wait for the next byte. libcurl's own low-speed check
// averages over a window, which lets a transfer that stops after a burst run on for longer.
int on_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* s = static_cast<State*>(user);
    if (cancelled(*s)) {
        s->out.stop = Stop::cancelled;
        return 1;
    }
    const auto clock = std::chrono::steady_clock::now();
    const auto stall = s->request->timeouts.stall;
    // Compares for inequality, so a count that starts again from a lower value also counts as
    // movement. While no byte has come at all the count stays 0, so the wait for the first byte is
    // limited as well.
    if (now != s->last_count) {
        s->last_count = now;
        s->last_move = clock;
    } else if (stall.count() > 0 && clock - s->last_move >= stall) {
        s->out.stop = Stop::stalled;
        return 1;
    }
    return 0;
}

}  // namespace

Outcome perform(Request& request) {
    global_init();
    State state;
    state.request = &request;
    state.last_move = std::chrono::steady_clock::now();
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        state.out.text = "cannot create an HTTP request";
        return state.out;
    }
    // Zeroed so that an empty text can be told from a message written by libcurl; strerror fills
    // in when it is empty.
    char errbuf[CURL_ERROR_SIZE] = {};
    // libcurl keeps only a pointer to this list, so it must live until the transfer is over.
    std::unique_ptr<curl_slist, ListFree> headers;
    if (request.range_from) {
        // The range is open-ended: 600 becomes "Range: bytes=600-", everything from that offset
        // on.
        headers.reset(
            curl_slist_append(nullptr, fmt::format("Range: bytes={}-", *request.range_from).c_str()));
    }
    const Timeouts& t = request.timeouts;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // Keeps libcurl from using signals for timeouts, which would not work in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    // Zero leaves an option unset, so libcurl's own default applies.
    if (t.total.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(t.total.count()));
    if (t.connect.count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect.count()));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
    // libcurl calls on_progress only with this switched to 0; without it neither the stall limit
    // nor a cancel during silence would work.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(c);
    state.out.ok = code == CURLE_OK;
    // Kept apart from ok so that a caller can treat a connection closed too early differently from
    // other failures; the HD download compares its byte counts then.
    state.out.partial = code == CURLE_PARTIAL_FILE;
    // For these two stops libcurl knows only that a callback gave up, so the text is made here.
    // The last branch also fills text after a success, so test ok and not text.
    if (state.out.stop == Stop::stalled) {
        state.out.text = fmt::format("no data for {} seconds", t.stall.count());
    } else if (state.out.stop == Stop::error_status) {
        state.out.text = fmt::format("HTTP status {}", state.out.status);
    } else {
        state.out.text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    }
    return state.out;
}

std::expected<std::vector<std::uint8_t>, FetchError> fetch(std::string_view url, std::uint64_t limit,
                                                           const Timeouts& timeouts,
                                                           std::string_view user_agent) {
    std::vector<std::uint8_t> body;
    bool over_limit = false;
    Request request;
    request.url = std::string(url);
    request.user_agent = std::string(user_agent);
    request.timeouts = timeouts;
    request.on_data = [&](std::span<const char> data) -> Result<void> {
        // body never exceeds limit, so the subtraction cannot wrap, whereas adding the sizes
        // might. With a limit of 4096 and 4000 bytes held, 96 more fit and 97 fail.
        if (data.size() > limit - body.size()) {
            over_limit = true;
            return fail("over the limit");
        }
        body.insert(body.end(), reinterpret_cast<const std::uint8_t*>(data.data()),
                    reinterpret_cast<const std::uint8_t*>(data.data()) + data.size());
        return {};
    };
    const Outcome out = perform(request);
    if (out.ok) return body;
    FetchError e{FetchError::Kind::request, out.status, out.head_done, out.text};
    // Going over the limit shows in the outcome just as a failed callback, hence the separate
    // flag. Anything not matched here keeps the kind request.
    if (out.stop == Stop::error_status)
        e.kind = FetchError::Kind::status;
    else if (over_limit)
        e.kind = FetchError::Kind::over_limit;
    else if (out.stop == Stop::stalled)
        e.kind = FetchError::Kind::stalled;
    return std::unexpected(std::move(e));
}

}  // namespace qx::install::http
