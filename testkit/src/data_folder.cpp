/*
 * Gathers archive entries, loose files and HD files in memory and writes them out as one data
 * folder. Around this builder, helpers make small sprite sets, texts, a GUI and sounds and store
 * them under the paths they have in that folder. add_catalog_set joins these into one sample and
 * returns the values it was made from, so a caller can compare them with what a reader finds. The
 * helpers just fill the builder; the folder appears on disk with write() or write_hd().
 */
#include "qx/testkit/data_folder.hpp"

#include "qx/testkit/exe_builder.hpp"
#include "qx/testkit/gui_writer.hpp"
#include "qx/testkit/sound_writer.hpp"
#include "qx/testkit/sprite_writer.hpp"
#include "qx/testkit/text_writer.hpp"

namespace qx::testkit {

namespace {

// The span points into the text and leaves out a terminating zero, so the text must outlive its
// use; file() and hd_file() copy it at once.
std::span<const std::uint8_t> span_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void write_all(const std::filesystem::path& dir, const std::map<std::string, ByteVec>& files) {
    for (const auto& [rel, data] : files)
        write_file(dir / rel, data);
}

}  // namespace

DataFolderBuilder& DataFolderBuilder::entry(Archive which, std::string_view full_name,
                                            std::span<const std::uint8_t> data, Packing packing) {
    archive(which).add(full_name, data, packing);
    return *this;
}

DataFolderBuilder& DataFolderBuilder::entry(Archive which, std::string_view full_name, std::string_view text,
                                            Packing packing) {
    return entry(which, full_name, span_of(text), packing);
}

// Stores a copy, so the caller's buffer may go away; a second call with the same path replaces the
// earlier content.
DataFolderBuilder& DataFolderBuilder::file(std::string_view rel_path, std::span<const std::uint8_t> data) {
    files_[std::string(rel_path)] = ByteVec(data.begin(), data.end());
    return *this;
}

DataFolderBuilder& DataFolderBuilder::file(std::string_view rel_path, std::string_view text) {
    return file(rel_path, span_of(text));
}

DataFolderBuilder& DataFolderBuilder::hd_file(std::string_view rel_path, std::span<const std::uint8_t> data) {
    hd_files_[std::string(rel_path)] = ByteVec(data.begin(), data.end());
    return *this;
}

DataFolderBuilder& DataFolderBuilder::hd_file(std::string_view rel_path, std::string_view text) {
    return hd_file(rel_path, span_of(text));
}

void DataFolderBuilder::write(const std::filesystem::path& root) const {
    std::filesystem::create_directories(root);
    for (auto folder : LOOSE_FOLDERS)
        std::filesystem::create_directories(root / folder);
    // The archives are written before the loose files, so a file() entry with the same path comes
    // after them. Entries in the game archive reach the disk only when game_lib_ is set.
    write_file(root / "gfx.lib", gfx_.finish());
    if (game_lib_) write_file(root / "game.lib", game_.finish());
    write_all(root, files_);
    if (hd_in_data_folder_ && !hd_files_.empty()) write_hd(root / HD_FOLDER);
}

// Can be called directly to put the HD files outside the data folder; the directory is created
// even when there are none.
void DataFolderBuilder::write_hd(const std::filesystem::path& dir) const {
    std::filesystem::create_directories(dir);
    write_all(dir, hd_files_);
}

}  // namespace qx::testkit

namespace qx::testkit {

void add_sprite_set(DataFolderBuilder& folder, std::uint32_t n, const SpriteSetFiles& files,
                    PaletteNames names) {
    const auto path = [&](std::string_view ext) {
        return "Gfx/" + std::to_string(n) + "." + std::string(ext);
    };
    folder.file(path("gfx"), files.gfx);
    folder.file(path("gil"), files.gil);
    // A set without jobs gets no jil and dil files, rather than empty ones.
    if (files.has_jobs()) {
        folder.file(path("jil"), files.jil);
        folder.file(path("dil"), files.dil);
    }
    // The naming scheme changes just the extensions, not the bytes: Pa6 gives pa6 and pil, P26
    // gives p26 and pi2.
    const bool pa6 = names == PaletteNames::Pa6;
    folder.file(path(pa6 ? "pa6" : "p26"), files.palette);
    folder.file(path(pa6 ? "pil" : "pi2"), files.palette_index);
}

void add_sprite_set(DataFolderBuilder& folder, std::uint32_t n, const SpriteSetFiles& files) {
    add_sprite_set(folder, n, files, PaletteNames::Pa6);
}

void add_sound_bank(DataFolderBuilder& folder, const SoundBankFiles& bank) {
    folder.file("Snd/0.snd", bank.snd);
    folder.file("Snd/0.sil", bank.sil);
}

namespace {

// A sprite set of 1 x 1 images in one grey palette; `directions` gives the images of each direction of job j.
template <class Directions>
SpriteSetFiles one_pixel_set(std::size_t jobs, Directions&& directions) {
    SpriteSetWriter w;
    std::vector<std::uint16_t> colours(256);
    // Repeats the index in both bytes, so the entries are all distinct: index 7, used by the pixel
    // below, becomes 0x0707, and 255 becomes 0xFFFF without overflow.
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = static_cast<std::uint16_t>(i * 257);
    const std::size_t first = w.add_colours(colours);
    const std::uint8_t pixel[] = {7};
    const auto image = SpriteImage::from_indices(1, 1, pixel);
    for (std::size_t j = 0; j < jobs; ++j) {
        w.begin_job();
        w.set_palette(j, first);
        for (const std::size_t n : directions(j)) {
            w.begin_direction();
            for (std::size_t i = 0; i < n; ++i)
                w.add_image(image);
        }
    }
    w.with_empty_jobs();
    return w.finish();
}

}  // namespace

// Gives each job two directions of unequal length, so that counting the wrong one shows: frames
// {3, 0, 5} make directions of 3 and 4, 0 and 1, and 5 and 6 images. A frame count of 0 thus still
// leaves one image in the second direction.
SpriteSetFiles sprite_set_with_jobs(std::span<const std::size_t> frames) {
    return one_pixel_set(frames.size(), [&](std::size_t j) {
        return std::vector<std::size_t>{frames[j], frames[j] + 1};
    });
}

SpriteSetFiles uniform_sprite_set(std::size_t jobs, std::size_t directions, std::size_t frames) {
    return one_pixel_set(jobs, [&](std::size_t) { return std::vector<std::size_t>(directions, frames); });
}

CatalogSet catalog_set() {
    CatalogSet set;
    set.main_exe = exe_from_names(sample_exe_names());
    set.gfx_engine = bytes_of("MZ engine library");
    set.texts0 = {"Null", "", "Zwei aus 0", ""};
    set.texts1 = {"", "Eins", "", "", "Vier"};
    set.effect_frames = {3, 0, 5};
    set.effect2_frames = {2, 4};
    set.vesker_frames = {1, 4, 6};
    return set;
}

void add_texts_and_gui(DataFolderBuilder& folder, const CatalogSet& set) {
    folder.entry(Archive::Game, "txt\\qx_texts.dat0", text_table(0, set.texts0));
    folder.entry(Archive::Game, "txt\\qx_texts.dat1", text_table(1, set.texts1));

    formats::GuiSet gui;
    formats::Screen screen;
    screen.id = 1;
    screen.width = 640;
    screen.height = 480;
    formats::Element button;
    button.width = 100;
    button.height = 20;
    button.id = 3;
    screen.elements.push_back(button);
    gui.screens.push_back(screen);
    folder.entry(Archive::Gfx, "menu\\guisetRomans.dat", gui_set(gui));
    // The other races' interfaces, with an empty sprite set each for their images (Romans use set 9).
    const std::size_t no_jobs[] = {0};
    // The first element spells out std::pair so that the list type can be deduced; the braced ones
    // convert to it. Set 9 is written by add_catalog_set, not here.
    for (const auto& [name, set_number] : {std::pair{"Vikings", 19u}, {"Mayas", 29u}, {"Trojans", 39u}}) {
        folder.entry(Archive::Gfx, std::string("menu\\guiset") + name + ".dat", gui_set(gui));
        add_sprite_set(folder, set_number, sprite_set_with_jobs(no_jobs));
    }
}

CatalogSet add_catalog_set(DataFolderBuilder& folder) {
    CatalogSet set = catalog_set();
    folder.file("Exe/QX_Main.exe", set.main_exe);
    folder.file("Exe/GfxEngine.dll", set.gfx_engine);
    add_texts_and_gui(folder, set);

    add_sprite_set(folder, 6, sprite_set_with_jobs(set.effect_frames));
    add_sprite_set(folder, 37, sprite_set_with_jobs(set.effect2_frames), PaletteNames::P26);
    const std::size_t no_jobs[] = {0};
    add_sprite_set(folder, 9, sprite_set_with_jobs(no_jobs));
    for (std::uint32_t r = 0; r < 5; ++r) {
        // Sets 20 to 24 share their first three jobs and set 20 + r adds r more, so their job
        // counts differ: r = 2 gives frames 1, 4, 6, 2, 3.
        std::vector<std::size_t> frames = set.vesker_frames;
        for (std::uint32_t i = 0; i < r; ++i)
            frames.push_back(2 + i);
        add_sprite_set(folder, 20 + r, sprite_set_with_jobs(frames));
    }

    SoundBankWriter bank;
    // Eight-bit WAV samples are unsigned with 0x80 as silence, whereas the 16-bit ones below are
    // signed.
    const std::uint8_t samples[] = {0x80, 0xFF, 0x00, 0x80};
    bank.add(wav_pcm8(samples, 1, 22050), 0x11);
    bank.add_empty();
    const std::int16_t loud[] = {1000, -1000};
    bank.add(wav_pcm16(loud, 1, 44100), 0x22);
    add_sound_bank(folder, bank.finish());
    return set;
}

}  // namespace qx::testkit
