#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qx::testkit {

// One request as the test server received it. Header names are in lower case.
struct HttpRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::map<std::string, std::string> headers;

    std::optional<std::string> header(std::string_view name) const;
};

// One answer. By default the body is sent whole with a matching Content-Length; the other fields bend the
// answer into the broken or slow forms that client tests need.
struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
    // Content-Length to announce; default the body's length. Announcing more than is sent gives a short body.
    std::optional<std::uint64_t> content_length;
    // Send no Content-Length at all: the body ends when the connection closes.
    bool omit_length = false;
    // Send only this many body bytes, then stall for `stall` and close the connection.
    std::optional<std::size_t> cut_after;
    std::chrono::milliseconds stall{0};
    // Wait this long before sending anything (a server that accepted but does not answer).
    std::chrono::milliseconds delay{0};

    static HttpResponse text(int status, std::string_view body);
    static HttpResponse bytes(std::vector<std::uint8_t> body);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A file served with byte ranges: "Range: bytes=N-" gives 206 with "Content-Range: bytes N-L/T" (or 416
// when N is past the end); any other request gets the whole file with 200.
HttpResponse serve_ranged(const HttpRequest& request, const std::vector<std::uint8_t>& file);

// Fixed answers by path (the target up to any "?"); 404 for everything else.
HttpHandler routes(std::map<std::string, HttpResponse> table);

// A plain-HTTP server on 127.0.0.1 and a free port, for tests only. It answers one connection at a time,
// one request per connection ("Connection: close"), and stops by itself after `max_requests` requests or
// `lifetime`, whichever comes first; the destructor stops it at once.
class HttpServer {
  public:
    struct Limits {
        std::size_t max_requests = 64;
        std::chrono::milliseconds lifetime{60'000};
    };

    explicit HttpServer(HttpHandler handler);
    HttpServer(HttpHandler handler, Limits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `path` (which should start with "/").
    std::string url(std::string_view path = "") const;
    // "127.0.0.1:PORT".
    std::string host() const;
    // The requests received so far, in order.
    std::vector<HttpRequest> requests() const;

  private:
    void serve();
    void answer(int fd);
    bool stopping() const;

    HttpHandler handler_;
    Limits limits_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::chrono::steady_clock::time_point deadline_;
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
};

}  // namespace qx::testkit
