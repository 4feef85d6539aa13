/*
 * Runs a small HTTP server on the loopback interface for tests, on its own thread. The constructor
 * opens the port and starts serve, which takes one connection at a time and passes it to answer.
 * That reads the request head, records it, calls the handler and sends the response with whatever
 * delay, cut or stall it asks for, one request per connection. The request log is shared with
 * callers under mutex_. Serving ends on destruction, at the deadline or at the request limit.
 */
#include "qx/testkit/http_server.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <stdexcept>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qx::testkit {

namespace {

constexpr std::size_t MAX_HEAD = 16 * 1024;
// Upper bound on one wait for a socket, and so on how late the polling loops notice a stop.
constexpr int POLL_MS = 20;

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Gives nothing if the request line lacks two spaces. Header names are lowercased, which
// HttpRequest::header relies on for its lookup; a repeated header keeps its last value, and a line
// without a colon is skipped.
std::optional<HttpRequest> parse_head(std::string_view head) {
    HttpRequest r;
    auto eol = head.find("\r\n");
    const std::string_view line = head.substr(0, eol);
    const auto sp1 = line.find(' ');
    if (sp1 == std::string_view::npos) return std::nullopt;
    const auto sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return std::nullopt;
    r.method = std::string(line.substr(0, sp1));
    r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string_view rest = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
    while (!rest.empty()) {
        eol = rest.find("\r\n");
        const std::string_view h = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
        const auto colon = h.find(':');
        if (colon == std::string_view::npos) continue;
        r.headers[lower(trim(h.substr(0, colon)))] = std::string(trim(h.substr(colon + 1)));
    }
    return r;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    const auto it = headers.find(lower(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

HttpResponse HttpResponse::text(int status, std::string_view body) {
    HttpResponse r;
    r.status = status;
    r.body.assign(body.begin(), body.end());
    return r;
}

HttpResponse HttpResponse::bytes(std::vector<std::uint8_t> body) {
    HttpResponse r;
    r.body = std::move(body);
    return r;
}

// Understands only open-ended ranges such as "bytes=100-". Other forms, such as "bytes=0-99", get
// the whole file.
HttpResponse serve_ranged(const HttpRequest& request, const std::vector<std::uint8_t>& file) {
    const auto range = request.header("range");
    if (range && range->starts_with("bytes=") && range->ends_with("-")) {
        // Drops the six characters of "bytes=" and the final dash: "bytes=100-" has 10 characters,
        // so 3 remain, "100".
        const std::string_view digits = std::string_view(*range).substr(6, range->size() - 7);
        std::uint64_t start = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
        if (ec == std::errc() && end == digits.data() + digits.size()) {
            HttpResponse r;
            // This also catches an empty file, so the size minus one below cannot wrap.
            if (start >= file.size()) {
                r.status = 416;
                r.headers.emplace_back("Content-Range", fmt::format("bytes */{}", file.size()));
                return r;
            }
            r.status = 206;
            // The last position is inclusive: start 900 in a 1000-byte file gives "bytes
            // 900-999/1000" and a body of 100 bytes.
            r.headers.emplace_back("Content-Range",
                                   fmt::format("bytes {}-{}/{}", start, file.size() - 1, file.size()));
            r.body.assign(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
            return r;
        }
    }
    return HttpResponse::bytes(file);
}

HttpHandler routes(std::map<std::string, HttpResponse> table) {
    return [table = std::move(table)](const HttpRequest& request) {
        // Without a query, find returns npos and substr keeps the whole target.
        const std::string path = request.target.substr(0, request.target.find('?'));
        const auto it = table.find(path);
        if (it == table.end()) return HttpResponse::text(404, "not found");
        return it->second;
    };
}

HttpServer::HttpServer(HttpHandler handler) : HttpServer(std::move(handler), Limits{}) {}

HttpServer::HttpServer(HttpHandler handler, Limits limits) : handler_(std::move(handler)), limits_(limits) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("test server: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads back which one it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    deadline_ = std::chrono::steady_clock::now() + limits_.lifetime;
    // Starts last because the thread reads the socket, limits and deadline set above. Clients can
    // connect as soon as the constructor returns, since the socket already listens.
    thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
    stop_ = true;
    // The thread must end before the socket closes, or it could poll a closed or reused
    // descriptor.
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
}

std::string HttpServer::url(std::string_view path) const {
    return fmt::format("http://{}{}", host(), path);
}

std::string HttpServer::host() const {
    return fmt::format("127.0.0.1:{}", port_);
}

std::vector<HttpRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool HttpServer::stopping() const {
    return stop_ || std::chrono::steady_clock::now() >= deadline_;
}

void HttpServer::serve() {
    std::size_t served = 0;
    while (!stopping() && served < limits_.max_requests) {
        pollfd p{listen_fd_, POLLIN, 0};
        // A timeout or an error goes back to the loop condition, so a stop is noticed without a
        // client connecting.
        if (::poll(&p, 1, POLL_MS) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        answer(fd);
        ::close(fd);
        // Counts connections, including those closed without a valid request.
        ++served;
    }
}

// Returning early sends nothing more, and serve then closes the connection. A request body is not
// parsed; bytes after the blank line are ignored.
void HttpServer::answer(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        // The size is tested before each read, so the head can reach 16384 + 4096 = 20480 bytes
        // before it is refused.
        if (stopping() || head.size() > MAX_HEAD) return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, POLL_MS) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        head.append(buf, static_cast<std::size_t>(n));
    }
    auto request = parse_head(std::string_view(head).substr(0, head.find("\r\n\r\n")));
    if (!request) return;
    {
        // Logged before the handler and any delay, so a test sees the request while the response
        // is pending. The lock ends with this block, so the handler itself may call requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
    }
    const HttpResponse r = handler_(*request);

    // Sleeps in short slices so that a long delay or stall does not hold up the destructor.
    auto wait = [this](std::chrono::milliseconds d) {
        const auto until = std::chrono::steady_clock::now() + d;
        while (!stopping() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    auto send_all = [fd](const void* data, std::size_t size) {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            // MSG_NOSIGNAL turns a client that hung up into an error return; otherwise SIGPIPE
            // could end the process. A send may take only part of the data, hence the loop.
            const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };

    wait(r.delay);
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", r.status, reason(r.status));
    for (const auto& [name, value] : r.headers)
        out += fmt::format("{}: {}\r\n", name, value);
    // content_length can announce a size other than the body's. With no length, the closing
    // connection marks the end of the body.
    if (!r.omit_length)
        out += fmt::format("Content-Length: {}\r\n", r.content_length.value_or(r.body.size()));
    out += "Connection: close\r\n\r\n";
    if (!send_all(out.data(), out.size())) return;
    // With a 1000-byte body and cut_after 300, the header still announces 1000 by default but 300
    // bytes are sent; the connection then stays open for the stall before it closes.
    const std::size_t n = std::min(r.body.size(), r.cut_after.value_or(r.body.size()));
    if (!send_all(r.body.data(), n)) return;
    if (r.cut_after) wait(r.stall);
}

}  // namespace qx::testkit
