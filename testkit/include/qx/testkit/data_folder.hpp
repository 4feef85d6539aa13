#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Declared in sprite_writer.hpp and sound_writer.hpp, which not every user of the folder builder includes.
struct SpriteSetFiles;
struct SoundBankFiles;
enum class PaletteNames;

// A sprite set as the loose files "Gfx/N.gfx", "Gfx/N.gil", ... (the job and direction index when present).
void add_sprite_set(DataFolderBuilder& folder, std::uint32_t n, const SpriteSetFiles& files,
                    PaletteNames names);
// With the "pa6" / "pil" palette names.
void add_sprite_set(DataFolderBuilder& folder, std::uint32_t n, const SpriteSetFiles& files);
// The sound bank as "Snd/0.snd" and "Snd/0.sil".
void add_sound_bank(DataFolderBuilder& folder, const SoundBankFiles& bank);

// A sprite set with one job per entry of `frames`: the job's first direction holds that many 1 x 1 images,
// its second one image more.
SpriteSetFiles sprite_set_with_jobs(std::span<const std::size_t> frames);
// A sprite set of `jobs` jobs, each of `directions` directions of `frames` 1 x 1 images: the images of
// (job, direction) start at (job x directions + direction) x frames.
SpriteSetFiles uniform_sprite_set(std::size_t jobs, std::size_t directions, std::size_t frames);

// What `add_catalog_set` writes, for the tests that check against it.
struct CatalogSet {
    ByteVec main_exe;                         // "Exe/QX_Main.exe", holding `sample_exe_names()`
    ByteVec gfx_engine;                       // "Exe/GfxEngine.dll"
    std::vector<std::string> texts0, texts1;  // "txt\qx_texts.dat0" and "...dat1" in game.lib
    std::vector<std::size_t> effect_frames;   // set 6
    std::vector<std::size_t> effect2_frames;  // set 37
    std::vector<std::size_t> vesker_frames;   // sets 20 to 24, set 20 + r with r more jobs at the end
};
CatalogSet catalog_set();

// A minimal but complete set of what the catalog names and the classic asset loaders read: the main
// executable and the engine library, text tables 0 and 1, the GUI set "Romans" ("menu\guisetRomans.dat" in
// gfx.lib), sprite sets 6, 9, 20 to 24 and 37, and a sound bank of three slots.
CatalogSet add_catalog_set(DataFolderBuilder& folder);
// Text tables 0 and 1 of the set, the GUI set "Romans", and the GUI sets of the other races with empty
// sprite sets 19, 29 and 39.
void add_texts_and_gui(DataFolderBuilder& folder, const CatalogSet& set);

}  // namespace qx::testkit
