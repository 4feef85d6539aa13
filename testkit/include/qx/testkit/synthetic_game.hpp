#pragma once

// One complete, consistent game that the test kit writes: the executable's name lists, the engine library
// with its ground-colour table, game data that agrees with the names, a landscape strip, every sprite set the
// map renderer opens, the text tables, a GUI set, a sound bank and its maps.
//
// The plain form (the default) is for probing pixels: every frame is a solid colour that tells its set and
// job apart, the strip has uniform bands of known colours, and it holds two maps. The legible form is for
// people looking at pictures: drawn figures, buildings, trees and landscape, and a 128-point map that lives.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/formats/crypt.hpp"
#include "qx/formats/names.hpp"
#include "qx/testkit/data_folder.hpp"

namespace qx::testkit {

// The size and hotspot of every synthetic frame: the header's offsets place the hotspot `SYNTH_LEFT` pixels
// right of and `SYNTH_TOP` pixels below the image's top-left corner, at its bottom centre. The last row is
// the player-colour region, the rows above it the job's colour.
inline constexpr std::uint16_t SYNTH_FRAME_W = 6;
inline constexpr std::uint16_t SYNTH_FRAME_H = 5;
inline constexpr std::int16_t SYNTH_LEFT = 3;
inline constexpr std::int16_t SYNTH_TOP = 5;
// Palette indices of the two regions; 0xDF is the brightest player shade.
inline constexpr std::uint8_t SYNTH_BODY_INDEX = 2;
inline constexpr std::uint8_t SYNTH_PLAYER_INDEX = 0xDF;

// The sprite sets the synthetic game holds.
inline constexpr std::array<std::uint32_t, 23> SYNTH_SETS{1,  3,  5,  6,  7,  8,  10, 11, 12, 13, 14, 20,
                                                          21, 22, 23, 24, 30, 31, 32, 33, 34, 37, 9};

// Strip rows per uniform band; band b covers rows 64 b .. 64 b + 63, the dark rows lie DARK_ROWS further
// down.
inline constexpr std::uint32_t SYNTH_BAND_ROWS = 64;
inline constexpr std::uint32_t SYNTH_DARK_ROWS = 5632;
inline constexpr std::uint32_t SYNTH_STRIP_ROWS = 2 * SYNTH_DARK_ROWS;

struct SyntheticOptions {
    // The HD patch: sheets and masks of sprite set 5 (frames 0 to 3, each at twice the classic size and in
    // one colour), the "Orig" landscape (two 512-pixel textures of one colour, together the whole strip at
    // twice its size), the GUI pak "9#Orig" and the font "Lucida".
    bool hd = false;
    // The legible form: drawn art and the one map "synth128.map", whose colonies have start goods, workers
    // and people to build with. With `hd` its HD landscape covers the ground table at twice the size.
    bool legible = false;
};

// The colour of the HD landscape's texture rows and of the HD sheet of set 5.
inline constexpr std::array<std::uint8_t, 4> SYNTH_HD_LANDSCAPE{10, 200, 30, 255};
inline constexpr std::array<std::uint8_t, 4> SYNTH_HD_SHEET{250, 5, 100, 255};

// What `add_synthetic_game` wrote, for the tests that probe against it.
struct SyntheticGame {
    formats::ExeNames names;
    formats::AraKey key{};
    // The plain form's maps, and the legible form's.
    std::string map64 = "map/multiplayer/synth64.map";
    std::string map16 = "map/multiplayer/synth16.map";
    std::string map128;
    // The legible form's campaign missions and tutorials, as the menu lists them.
    std::vector<std::string> missions;
    // The frames per direction and the directions per job of each set, by set number.
    std::vector<std::pair<std::uint32_t, std::vector<std::vector<std::size_t>>>> layouts;
    // The ground-colour table's colour of each ground type 0..31.
    std::vector<std::array<std::uint8_t, 3>> ground_colours;

    // The frames of (set, job, direction) as (start, end), or none.
    std::optional<std::pair<std::size_t, std::size_t>> frames(std::uint32_t set, std::size_t job,
                                                              std::size_t direction) const;
    // The stored colour of frame `frame` of a set: its job's `synthetic_colour`; none for no such frame.
    std::optional<std::uint16_t> frame_colour(std::uint32_t set, std::size_t frame) const;
};

// The stored 5-6-5 colour of every frame of a job of a set: unique per set and job.
std::uint16_t synthetic_colour(std::uint32_t set, std::size_t job);
// The stored 5-6-5 colour of strip row y: one per band of normal rows, each channel halved in the dark rows.
std::uint16_t synthetic_strip_colour(std::uint32_t y);

SyntheticGame add_synthetic_game(DataFolderBuilder& folder, const SyntheticOptions& options = {});

}  // namespace qx::testkit
