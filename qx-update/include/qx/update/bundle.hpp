#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/update/check.hpp"

// The update itself: the archive download and check, and the swap of the application bundle.
namespace qx::update {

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

}  // namespace qx::update
