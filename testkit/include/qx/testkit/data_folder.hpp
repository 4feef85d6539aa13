#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/lib_archive.hpp"

namespace qx::testkit {

// The two archives of a data folder.
enum class Archive { Gfx, Game };

// Lays out a synthetic game-data folder: "gfx.lib", "game.lib", the six loose folders and, optionally, the
// files of an HD patch. Fixture code adds what its test needs (loose files and archive entries of any
// name and content) and then writes the folder; helpers for particular file kinds are free functions that
// take the builder and add their files through it.
class DataFolderBuilder {
  public:
    static constexpr std::array<std::string_view, 6> LOOSE_FOLDERS{"Gfx",    "Snd",   "Map",
                                                                   "Config", "Video", "Exe"};
    static constexpr std::string_view HD_FOLDER = "Plugins/HDPatch";

    // The writer of one archive, for records with unusual fields.
    LibArchiveWriter& archive(Archive which) { return which == Archive::Gfx ? gfx_ : game_; }

    // An archive entry under its full name ("folder\name"), packed by default as most entries of the
    // classic archives are.
    DataFolderBuilder& entry(Archive which, std::string_view full_name, std::span<const std::uint8_t> data,
                             Packing packing = Packing::Packed);
    DataFolderBuilder& entry(Archive which, std::string_view full_name, std::string_view text,
                             Packing packing = Packing::Packed);

    // A loose file at a '/'-separated path relative to the data folder, spelled exactly as given (so two
    // names that differ only in case are two files). A later file with the same path replaces the earlier.
    DataFolderBuilder& file(std::string_view rel_path, std::span<const std::uint8_t> data);
    DataFolderBuilder& file(std::string_view rel_path, std::string_view text);

    // A file of the HD patch, relative to the HD folder.
    DataFolderBuilder& hd_file(std::string_view rel_path, std::span<const std::uint8_t> data);
    DataFolderBuilder& hd_file(std::string_view rel_path, std::string_view text);

    // Without "game.lib" (it is optional in a data folder).
    DataFolderBuilder& without_game_lib() {
        game_lib_ = false;
        return *this;
    }
    // The HD files go to a folder of their own (`write_hd`) instead of "Plugins/HDPatch" in the data folder.
    DataFolderBuilder& hd_separate() {
        hd_in_data_folder_ = false;
        return *this;
    }

    // Writes the data folder into `root` (created when missing): the archives, the six loose folders (empty
    // unless files were added), the loose files and the HD files unless they are kept separate.
    void write(const std::filesystem::path& root) const;
    // Writes the HD files into `dir`.
    void write_hd(const std::filesystem::path& dir) const;

    const std::map<std::string, ByteVec>& files() const { return files_; }
    const std::map<std::string, ByteVec>& hd_files() const { return hd_files_; }

  private:
    LibArchiveWriter gfx_;
    LibArchiveWriter game_;
    std::map<std::string, ByteVec> files_;
    std::map<std::string, ByteVec> hd_files_;
    bool game_lib_ = true;
    bool hd_in_data_folder_ = true;
};

}  // namespace qx::testkit
