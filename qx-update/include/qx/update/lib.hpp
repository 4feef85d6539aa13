#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/install/error.hpp"

// The self-update: the signed manifest check, the archive download, the bundle swap and the worker that
// runs them once at start.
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
struct Timeouts {
    std::chrono::milliseconds total{0};    // the whole request, body included
    std::chrono::milliseconds connect{0};  // establishing the connection
    std::chrono::seconds stall{0};         // no byte arrived for this long: a stalled transfer
};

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

// The verified archive, held in memory.
Result<std::vector<std::uint8_t>> download(std::string_view manifest_url, const Manifest& manifest,
                                           const Settings& settings = {});
Result<void> verify_archive(Bytes bytes, const Manifest& manifest);

struct Installed {
    std::optional<std::string> team;
    std::uint64_t files = 0;
    bool operator==(const Installed&) const = default;
};

// Replaces the application bundle `bundle` by the one in the archive (gzip-compressed tar).
Result<Installed> install(const std::filesystem::path& bundle, Bytes archive);
Result<Installed> install_with(const std::filesystem::path& bundle, Bytes archive, const Settings& settings);

std::optional<std::filesystem::path> current_bundle();
// "X.app" for an executable ".../X.app/Contents/MacOS/name".
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);
// The folder ".X.app.<suffix>" beside the bundle "X.app".
std::filesystem::path sibling(const std::filesystem::path& bundle, std::string_view suffix);
// Removes the staging and old-bundle folders beside the bundle; errors are ignored.
void clean(const std::filesystem::path& bundle);
// An archive entry path made of plain names only, below the top folder `top`.
bool allowed(std::string_view path, std::string_view top);
// Runs the code-signature tool with four arguments; true when it exited with status 0.
bool run(std::span<const std::string, 4> args, const Settings& settings = {});
// The team identifier in the bundle's code signature; none when ad hoc or when the tool fails.
std::optional<std::string> team_of(const std::filesystem::path& bundle, const Settings& settings = {});

struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Checking {
    bool operator==(const Checking&) const = default;
};
struct UpToDate {
    bool operator==(const UpToDate&) const = default;
};
struct Downloading {
    std::string version;
    bool operator==(const Downloading&) const = default;
};
struct Installing {
    std::string version;
    bool operator==(const Installing&) const = default;
};
struct Ready {
    std::string version;
    bool operator==(const Ready&) const = default;
};
struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};
using Status = std::variant<Idle, Checking, UpToDate, Downloading, Installing, Ready, Failed>;

// Runs check, download and installation once on a thread of its own when the program runs from a bundle.
// Copies share one status.
class Updater {
  public:
    static Updater start(std::string_view version, Settings settings = {});
    // `start` with the bundle and manifest address given instead of found.
    static Updater start_with(std::optional<std::filesystem::path> bundle, std::optional<std::string> url,
                              std::string_view version, Settings settings = {});

    Status status() const;
    void set(Status status) const;
    // The worker's body.
    Result<void> run(std::string_view url, const std::filesystem::path& bundle,
                     std::string_view version) const;
    // Starts the bundle anew (a new instance); false without a bundle or when it could not be started.
    bool relaunch() const;

    const std::optional<std::filesystem::path>& bundle() const { return bundle_; }

  private:
    struct Shared {
        mutable std::mutex mutex;
        Status status;
    };

    std::optional<std::filesystem::path> bundle_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    Settings settings_;
};

}  // namespace qx::update
