#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/install/error.hpp"

// HTTP GET over libcurl for the HD-patch download and the self-updater: one request per easy handle, a
// stall limit that ends a transfer in which no byte moves, a cancel flag, byte ranges for resuming, and a
// size cap for answers held in memory.
namespace qx::install::http {

struct Timeouts {
    std::chrono::milliseconds total{0};    // the whole request, body included; 0: none
    std::chrono::milliseconds connect{0};  // establishing the connection; 0: libcurl's own
    std::chrono::seconds stall{0};         // no byte arrived for this long: a stalled transfer; 0: none
};

// Header names in lower case; the value of the last header of a name, trimmed.
using Headers = std::map<std::string, std::string>;

struct Request {
    std::string url;
    std::string user_agent;
    Timeouts timeouts;
    std::optional<std::uint64_t> range_from;  // "Range: bytes=N-"
    const std::atomic<bool>* cancel = nullptr;
    // Called once with the final head (status below 400); an error ends the request.
    std::function<Result<void>(long status, const Headers&)> on_head;
    std::function<Result<void>(std::span<const char>)> on_data;
};

enum class Stop { none, cancelled, stalled, error_status, callback };

struct Outcome {
    bool ok = false;         // the transfer completed
    bool partial = false;    // the connection closed before the announced length
    bool head_done = false;  // the final head arrived: later failures are failures of reading the body
    Stop stop = Stop::none;
    long status = 0;
    std::optional<Error> error;  // of a callback
    std::string text;            // why the transfer failed: "HTTP status 404", "no data for 5 seconds", ...
};

// Runs one GET request, streaming the head and body to the request's callbacks.
Outcome perform(Request& request);

// Why `fetch` failed; its texts are the caller's to choose.
struct FetchError {
    enum class Kind { request, status, over_limit, stalled } kind = Kind::request;
    long status = 0;
    bool head_done = false;
    std::string text;
};

// The body of a GET request, refused as soon as it would exceed `limit` bytes.
std::expected<std::vector<std::uint8_t>, FetchError> fetch(std::string_view url, std::uint64_t limit,
                                                           const Timeouts& timeouts,
                                                           std::string_view user_agent);

}  // namespace qx::install::http
