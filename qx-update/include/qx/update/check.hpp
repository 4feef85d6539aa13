#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/install/error.hpp"
#include "qx/install/http.hpp"

// The update check: the manifest address, its download and signature check, and release versions.
namespace qx::update {

using install::Error;
using install::fail;
using install::Result;
using Bytes = std::span<const std::uint8_t>;

// The built-in manifest address and Ed25519 public key (64 hexadecimal digits). Both are fixed when the
// program is built (QX_UPDATE_HOST, QX_UPDATE_PUBLIC_KEY); without a configured key every check fails.
extern const std::string_view UPDATE_URL;
extern const std::string_view PUBLIC_KEY;
// The only platform whose releases this program installs.
inline constexpr std::string_view PLATFORM = "macos-arm64";
inline constexpr std::uint64_t MANIFEST_LIMIT = 65536;
inline constexpr std::uint64_t SIGNATURE_LIMIT = 1024;
inline constexpr std::uint64_t MAX_ARCHIVE = 536870912;

// Time limits of one request; zero switches a limit off.
using Timeouts = install::http::Timeouts;

// Manifest and signature are small: one overall limit. The archive may take long on a slow link, so it
// gets connection and stall limits instead.
inline constexpr Timeouts MANIFEST_TIMEOUTS{std::chrono::seconds(60), {}, {}};
inline constexpr Timeouts ARCHIVE_TIMEOUTS{{}, std::chrono::seconds(20), std::chrono::seconds(30)};

// What the deployment fixes; tests replace it with a test key, fake tools and short limits.
struct Settings {
    std::string public_key{PUBLIC_KEY};
    std::filesystem::path codesign = "/usr/bin/codesign";
    std::filesystem::path open = "/usr/bin/open";
    Timeouts manifest = MANIFEST_TIMEOUTS;
    Timeouts archive = ARCHIVE_TIMEOUTS;
};

struct Manifest {
    std::string version;
    std::string platform;
    std::string archive;
    std::string sha256;
    std::uint64_t size = 0;
    std::string notes;

    bool operator==(const Manifest&) const = default;

    static constexpr auto describe() {
        using codec::field;
        return codec::record("Manifest", field("version", &Manifest::version),
                             field("platform", &Manifest::platform), field("archive", &Manifest::archive),
                             field("sha256", &Manifest::sha256), field("size", &Manifest::size),
                             field("notes", &Manifest::notes).defaulted());
    }
};

struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    auto operator<=>(const Version&) const = default;
};

// $QX_UPDATE_URL when set, valid UTF-8 and not empty; else the built-in address.
std::optional<std::string> update_url();
// GET `url`, at most `limit` body bytes.
Result<std::vector<std::uint8_t>> fetch(std::string_view url, std::uint64_t limit,
                                        const Timeouts& timeouts = MANIFEST_TIMEOUTS);
// The manifest of a newer, correctly signed release for this platform; none when there is none.
Result<std::optional<Manifest>> check(std::string_view url, std::string_view current,
                                      const Settings& settings = {});
// Checks the signature over the exact bytes, then parses them.
Result<Manifest> verify_manifest(Bytes manifest, std::string_view signature,
                                 std::span<const std::uint8_t, 32> key);
std::optional<Version> parse_version(std::string_view text);
std::string archive_url(std::string_view manifest_url, std::string_view archive);
std::string sha256_hex(Bytes bytes);
std::string to_hex(Bytes bytes);

}  // namespace qx::update
