#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/testkit/fixtures.hpp"

namespace qx::testkit {

// Builds a RIFF WAVE file chunk by chunk (odd bodies get their pad byte).
class WavWriter {
  public:
    // A 16-byte "fmt " chunk.
    WavWriter& fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t block_align,
                   std::uint16_t bits);
    // Any chunk; `size` overrides the stated size.
    WavWriter& chunk(std::string_view id, std::span<const std::uint8_t> body,
                     std::optional<std::uint32_t> size = std::nullopt);
    WavWriter& fact(std::uint32_t frames);

    ByteVec finish() const;

  private:
    ByteVec body_;
};

ByteVec wav_pcm8(std::span<const std::uint8_t> samples, std::uint16_t channels, std::uint32_t rate);
ByteVec wav_pcm16(std::span<const std::int16_t> samples, std::uint16_t channels, std::uint32_t rate);

// Encodes interleaved samples as IMA ADPCM blocks of `block_align` bytes (at least 4 per channel, a multiple
// of 4 per channel). The last block is padded with silence to whole groups; a "fact" chunk tells the reader
// how many frames are real.
ByteVec ima_adpcm_encode(std::span<const std::int16_t> samples, std::uint16_t channels,
                         std::uint16_t block_align);
// Frames one block holds.
std::size_t ima_block_frames(std::uint16_t channels, std::uint16_t block_align);
ByteVec wav_ima_adpcm(std::span<const std::int16_t> samples, std::uint16_t channels, std::uint32_t rate,
                      std::uint16_t block_align, bool with_fact = true);

struct SoundBankFiles {
    ByteVec snd;  // data file
    ByteVec sil;  // index file
};

// Writes the bank as "snd/0.snd" and "snd/0.sil" under `root`.
void write_sound_bank(const std::filesystem::path& root, const SoundBankFiles& files);

// Builds a sound bank slot by slot.
class SoundBankWriter {
  public:
    // A slot holding `wav` behind its 8-byte header; returns the slot number.
    std::size_t add(std::span<const std::uint8_t> wav, std::uint32_t word = 0);
    // A slot whose index entry is 0.
    std::size_t add_empty();
    // A slot whose index entry is any value (for damaged banks).
    std::size_t add_entry(std::uint32_t offset);
    std::size_t append(std::span<const std::uint8_t> bytes);

    SoundBankFiles finish() const;

  private:
    ByteVec snd_ = ByteVec(20, 0);
    std::vector<std::uint32_t> sil_;
};

// The variant records (first, count, 0) of the main executable, 12 bytes each.
ByteVec variant_records(std::span<const std::pair<std::uint32_t, std::uint32_t>> table);

}  // namespace qx::testkit
