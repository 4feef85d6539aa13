#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qx/update/bundle.hpp"

// The worker that runs the update check, download and installation once at start.
namespace qx::update {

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
