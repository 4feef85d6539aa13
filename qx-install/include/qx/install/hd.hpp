#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qx/install/error.hpp"
#include "qx/install/inno.hpp"

// The HD patch: finding the current archive, downloading it resumably and unpacking it into an HD folder.
namespace qx::install::hd {

// Asking the HD-patch service for the current archive address.
struct Lookup {
    bool operator==(const Lookup&) const = default;
};
// Downloading; total 0 means unknown.
struct Download {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const Download&) const = default;
};
// Unpacking: bytes of file contents written and to be written.
struct Unpack {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const Unpack&) const = default;
};
using Stage = std::variant<Lookup, Download, Unpack>;
using StageFn = std::function<void(const Stage&)>;

// Where the service and the archives live, and the limits of each request. The defaults are the
// deployment's; tests point them at a loopback server.
struct Service {
    std::string scheme = "https";
    std::string api_host;   // the HD-patch service
    std::string site_host;  // where the archives it names must lie
    std::chrono::milliseconds connect{20'000};
    // No byte for this long (the answer's head included) ends a request; there is no overall limit.
    std::chrono::seconds stall{30};

    Service();
    // The service's address of the current archive.
    std::string api_url() const;
};

// The file the archive is downloaded to: "HDPatch-assets.zip" beside the HD folder.
std::filesystem::path archive_path(const std::filesystem::path& hd_dir);

// The current archive address as the service publishes it.
Result<std::string> latest_url(const Service& service = {});
// The version label of an archive address: its folder above the file name, when it starts with a digit.
std::optional<std::string> version_of(std::string_view url);
// Downloads `url` to `destination` through "<destination>.part", resuming a partial file of the same address.
Result<void> download(std::string_view url, const std::filesystem::path& destination,
                      const Progress& progress, const std::atomic<bool>& cancel, const Service& service = {});
// Unpacks the HD patch's ZIP archive into `dir`; returns the number of files written.
Result<std::size_t> unpack(const std::filesystem::path& archive, const std::filesystem::path& dir,
                           const Progress& progress, const std::atomic<bool>& cancel);
// Looks up, downloads and unpacks the current patch into `dir`; returns its version label.
Result<std::optional<std::string>> install(const std::filesystem::path& dir, const StageFn& stage,
                                           const std::atomic<bool>& cancel, const Service& service = {});

}  // namespace qx::install::hd
