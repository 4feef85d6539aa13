#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "qx/formats/archive.hpp"
#include "qx/formats/error.hpp"

namespace qx::assets {

// The error of every asset access through the installation.
struct AssetError {
    // The folder lacks "Gfx" or "gfx.lib".
    struct NotAnInstallation {
        std::filesystem::path folder;
        bool operator==(const NotAnInstallation&) const = default;
    };
    // The path exactly as the caller wrote it, not normalized.
    struct NotFound {
        std::string path;
        bool operator==(const NotFound&) const = default;
    };
    // A format error of the readers, shown unchanged.
    struct Format {
        formats::Error error;
        bool operator==(const Format&) const = default;
    };
    // An operating-system error, shown unchanged.
    struct Io {
        std::error_code code;
        bool operator==(const Io&) const = default;
    };

    using Kind = std::variant<NotAnInstallation, NotFound, Format, Io>;
    Kind kind;

    static AssetError not_an_installation(std::filesystem::path folder) {
        return {NotAnInstallation{std::move(folder)}};
    }
    static AssetError not_found(std::string path) { return {NotFound{std::move(path)}}; }
    static AssetError format(formats::Error error) { return {Format{std::move(error)}}; }
    static AssetError io(std::error_code code) { return {Io{code}}; }

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&kind);
    }

    // The fixed display text.
    std::string to_string() const;
    // The debug form: the variant name with its payload.
    std::string debug() const;

    bool operator==(const AssetError&) const = default;
};

template <class T>
using AssetResult = std::expected<T, AssetError>;

// Where a catalog key lives.
struct Source {
    // A loose file: the scanned folder's path joined with the entry's name.
    struct File {
        std::filesystem::path path;
        bool operator==(const File&) const = default;
    };
    // An archive entry: indexes into the installation's archives and that archive's entry list.
    struct Lib {
        std::size_t archive = 0;
        std::size_t entry = 0;
        bool operator==(const Lib&) const = default;
    };

    std::variant<File, Lib> kind;

    static Source file(std::filesystem::path path) { return {File{std::move(path)}}; }
    static Source lib(std::size_t archive, std::size_t entry) { return {Lib{archive, entry}}; }

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&kind);
    }

    bool operator==(const Source&) const = default;
};

// Where the HD patch comes from. A default-constructed value is `Default`.
struct HdSource {
    // The folder "Plugins/HDPatch" inside the data folder.
    struct Default {
        bool operator==(const Default&) const = default;
    };
    // A folder anywhere on disk.
    struct Dir {
        std::filesystem::path path;
        bool operator==(const Dir&) const = default;
    };
    // No HD patch.
    struct Off {
        bool operator==(const Off&) const = default;
    };

    std::variant<Default, Dir, Off> kind;

    static HdSource by_default() { return {Default{}}; }
    static HdSource dir(std::filesystem::path path) { return {Dir{std::move(path)}}; }
    static HdSource off() { return {Off{}}; }

    bool operator==(const HdSource&) const = default;
};

// The catalog: normalized key to source, ordered by plain byte comparison of the keys.
using Catalog = std::map<std::string, Source, std::less<>>;

// The key under which the HD patch's files are entered.
inline constexpr std::string_view HD_PREFIX = "plugins/hdpatch/";

// The catalog key of a path: backslashes become slashes, leading slashes go, ASCII A-Z become a-z.
// Nothing else changes (doubled slashes, "." and ".." stay).
std::string normalize(std::string_view path);

// A whole file from disk, read to its end; an operating-system failure is `Io`.
AssetResult<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Enters every file below `folder`, recursively, under its path relative to `base`. A folder that cannot be
// listed enters nothing; a failing listing entry is `Io`. Symbolic links are followed, except into a
// folder already on the current walk (a link loop), which is skipped.
AssetResult<void> scan_dir(const std::filesystem::path& base, const std::filesystem::path& folder,
                           Catalog& files);
// As `scan_dir`, with `prefix` put in front of every relative path.
AssetResult<void> scan_dir_as(const std::filesystem::path& base, const std::filesystem::path& folder,
                              std::string_view prefix, Catalog& files);

// The keys of a catalog that begin with a prefix, in catalog order, borrowed from the catalog. Keys with a
// common prefix are contiguous in byte order, so the list is one range of the map.
class KeyList {
  public:
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using reference = std::string_view;
        using pointer = void;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        explicit iterator(Catalog::const_iterator it) : it_(it) {}
        std::string_view operator*() const { return it_->first; }
        iterator& operator++() {
            ++it_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++it_;
            return old;
        }
        bool operator==(const iterator&) const = default;

      private:
        Catalog::const_iterator it_{};
    };

    KeyList(const Catalog& files, std::string prefix);

    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(last_); }
    bool empty() const { return first_ == last_; }
    const std::string& prefix() const { return prefix_; }

    // The keys as owned texts.
    std::vector<std::string> to_vector() const;

  private:
    std::string prefix_;
    Catalog::const_iterator first_;
    Catalog::const_iterator last_;
};

// The opened data folder: one case-insensitive catalog over the LIB archives, the loose folders and the HD
// patch. Immutable after opening; every query may run on several threads at once.
class Installation {
  public:
    // Opens `root` (kept as given) with the HD patch chosen by `hd`.
    static AssetResult<Installation> open_with_hd(std::filesystem::path root, HdSource hd);

    // The file's bytes, read from disk or extracted from an archive afresh on every call.
    AssetResult<std::vector<std::uint8_t>> read(std::string_view path) const;
    // Every key beginning with the normalized prefix, in byte order; an empty prefix yields every key.
    KeyList list(std::string_view prefix) const { return KeyList(files_, normalize(prefix)); }
    bool exists(std::string_view path) const;
    // The file's path on disk for a loose file; nothing for an archive entry or an absent key.
    std::optional<std::filesystem::path> disk_path(std::string_view path) const;

    const std::filesystem::path& root() const { return root_; }
    const std::vector<formats::LibArchive>& archives() const { return archives_; }
    const Catalog& files() const { return files_; }

  private:
    Installation() = default;

    std::filesystem::path root_;
    std::vector<formats::LibArchive> archives_;
    Catalog files_;
};

}  // namespace qx::assets

template <>
struct fmt::formatter<qx::assets::AssetError> : fmt::formatter<std::string_view> {
    auto format(const qx::assets::AssetError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
