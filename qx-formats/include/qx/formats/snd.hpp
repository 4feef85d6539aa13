#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/gfx.hpp"
#include "qx/formats/reader.hpp"

// The sound bank: a data file of small WAVE files behind 8-byte slot headers, addressed by an index file.
namespace qx::formats::snd {

// One used slot of the bank.
struct Slot {
    std::size_t slot = 0;    // number in the index file
    std::size_t offset = 0;  // where the WAVE file starts in the data file
    std::uint32_t length = 0;
    std::uint32_t word = 0;  // the slot header's first word, kept as stored

    bool operator==(const Slot&) const = default;
};

struct Sound {
    std::vector<std::int16_t> samples;  // interleaved frame by frame
    std::uint32_t rate = 0;             // frames per second
    std::uint16_t channels = 0;

    bool operator==(const Sound&) const = default;
};

struct ImaState {
    std::int32_t predictor = 0;   // -32768..32767
    std::int32_t step_index = 0;  // 0..88

    // Decodes one 4-bit code and returns the new sample.
    std::int16_t decode(std::uint8_t nibble);
};

inline constexpr std::uint16_t FORMAT_PCM = 1;
inline constexpr std::uint16_t FORMAT_IMA_ADPCM = 0x11;

// The channel counts and sample rates a decoded sound may have; the mixer plays nothing outside them.
inline constexpr std::uint16_t MAX_CHANNELS = 8;
inline constexpr std::uint32_t MIN_RATE = 1'000;
inline constexpr std::uint32_t MAX_RATE = 384'000;

// The standard IMA ADPCM tables.
extern const std::int16_t IMA_STEPS[89];
extern const std::int8_t IMA_INDEX_ADJUST[8];

// The used slots in slot order; fails as a whole at the first slot that does not fit the data file.
Result<std::vector<Slot>> entries(Bytes data, const IndexFile& index);

// One RIFF WAVE file (PCM 8 or 16 bit, or 4-bit IMA ADPCM) to 16-bit samples, in whole frames.
Result<Sound> decode_wav(Bytes wav);

// The data chunk of an IMA ADPCM WAVE file; a short last block is dropped.
Result<std::vector<std::int16_t>> decode_ima_adpcm(Bytes data, std::uint16_t channels,
                                                   std::uint16_t block_align);

// Per game sound its first bank slot and its number of variants.
using VariantTable = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Finds the table of `sounds` variant records (first, count, 0) in the main executable; none when absent.
std::optional<VariantTable> variant_table(Bytes exe, std::size_t sounds);

}  // namespace qx::formats::snd
