/*
 * Builds sound test data in memory: WAV files from PCM or IMA ADPCM samples, banks that join many
 * sounds with an offset table, and tables of variant records. WavWriter collects chunks in call
 * order and finish puts the RIFF header in front, so fmt has to be called before the data chunk.
 * The ADPCM encoder steps the same state type that the decoder uses. Broken preconditions abort
 * the process with a message instead of returning an error.
 */
#include "qx/testkit/sound_writer.hpp"

#include "qx/testkit/le.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "qx/formats/snd.hpp"
#include "qx/testkit/sprite_writer.hpp"

namespace qx::testkit {

namespace {

// Aborts in every build type, unlike assert, which NDEBUG removes.
void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "sound writer: %s\n", what);
    std::abort();
}

// Picks the code that brings the decoder closest from below, then steps the decoder's own state so both sides
// stay in step.
std::uint8_t encode_sample(formats::snd::ImaState& state, std::int16_t sample) {
    // The difference is taken from the decoded value, not from the previous input sample, so an
    // error made in one step is corrected by the next ones instead of adding up.
    std::int32_t diff = sample - state.predictor;
    std::uint8_t nibble = 0;
    if (diff < 0) {
        nibble = 8;
        diff = -diff;
    }
    // The three bits stand for the step, its half and its quarter. With step 16 and difference 21,
    // 16 fits and leaves 5, 8 does not fit, 4 does, and the code is 4 + 1 = 5. A difference too
    // big for all three gives 7.
    std::int32_t step = formats::snd::IMA_STEPS[state.step_index];
    if (diff >= step) {
        nibble |= 4;
        diff -= step;
    }
    step >>= 1;
    if (diff >= step) {
        nibble |= 2;
        diff -= step;
    }
    step >>= 1;
    if (diff >= step) nibble |= 1;
    state.decode(nibble);
    return nibble;
}

}  // namespace

WavWriter& WavWriter::fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                          std::uint16_t block_align, std::uint16_t bits) {
    ByteVec b;
    put_u16(b, tag);
    put_u16(b, channels);
    put_u32(b, rate);
    // Bytes per second; for 16-bit mono PCM at 22050 Hz this is 22050 * 2 = 44100.
    put_u32(b, rate * block_align);
    put_u16(b, block_align);
    put_u16(b, bits);
    return chunk("fmt ", b);
}

// A given size is written as it stands, even if it disagrees with the body, so a caller can build
// a file with a false chunk size.
WavWriter& WavWriter::chunk(std::string_view id, std::span<const std::uint8_t> body,
                            std::optional<std::uint32_t> size) {
    require(id.size() == 4, "chunk ids have four characters");
    body_.insert(body_.end(), id.begin(), id.end());
    put_u32(body_, size.value_or(static_cast<std::uint32_t>(body.size())));
    body_.insert(body_.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets. The padding follows the real body length and is not
    // counted in the size field: a 5-byte body takes 6 bytes but says 5.
    if (body.size() % 2 == 1) body_.push_back(0);
    return *this;
}

WavWriter& WavWriter::fact(std::uint32_t frames) {
    ByteVec b;
    put_u32(b, frames);
    return chunk("fact", b);
}

ByteVec WavWriter::finish() const {
    ByteVec out = bytes_of("RIFF");
    // Counts the WAVE tag and all chunks but not the first 8 bytes. Three 8-bit samples give 4 +
    // 24 + 12 = 40 in a file of 48 bytes.
    put_u32(out, static_cast<std::uint32_t>(4 + body_.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

ByteVec wav_pcm8(std::span<const std::uint8_t> samples, std::uint16_t channels, std::uint32_t rate) {
    return WavWriter()
        .fmt(formats::snd::FORMAT_PCM, channels, rate, channels, 8)
        .chunk("data", samples)
        .finish();
}

ByteVec wav_pcm16(std::span<const std::int16_t> samples, std::uint16_t channels, std::uint32_t rate) {
    ByteVec data;
    data.reserve(samples.size() * 2);
    for (std::int16_t s : samples)
        put_u16(data, static_cast<std::uint16_t>(s));
    return WavWriter()
        .fmt(formats::snd::FORMAT_PCM, channels, rate, static_cast<std::uint16_t>(2 * channels), 16)
        .chunk("data", data)
        .finish();
}

// Each channel has a 4-byte header holding one sample, then every 4 bytes per channel carry 8
// more. Mono with 256-byte blocks gives 1 + 8 * 63 = 505 frames. Needs at least one channel and a
// block no smaller than its headers, or the subtraction wraps.
std::size_t ima_block_frames(std::uint16_t channels, std::uint16_t block_align) {
    const std::size_t h = 4 * std::size_t{channels};
    return 1 + 8 * ((block_align - h) / h);
}

ByteVec ima_adpcm_encode(std::span<const std::int16_t> samples, std::uint16_t channels,
                         std::uint16_t block_align) {
    const std::size_t ch = channels;
    const std::size_t h = 4 * ch;
    require(ch > 0 && block_align >= h && block_align % h == 0,
            "block align must be a multiple of 4 * channels");
    require(samples.size() % ch == 0, "samples must be whole frames");
    const std::size_t frames = samples.size() / ch;
    const std::size_t per_block = ima_block_frames(channels, block_align);
    const auto at = [&](std::size_t frame, std::size_t c) -> std::int16_t {
        // Frames past the end read as silence, which fills up the last group of eight.
        return frame < frames ? samples[frame * ch + c] : 0;
    };

    ByteVec out;
    std::vector<formats::snd::ImaState> state(ch);
    for (std::size_t f0 = 0; f0 < frames; f0 += per_block) {
        // The first frame sits in the header, and the rest is rounded up to groups of eight. With
        // 505 frames per block, 600 frames leave 95 for the second block: 12 groups, so that block
        // is shorter than block_align. A single leftover frame gives a header and no groups.
        const std::size_t groups = (std::min(per_block, frames - f0) - 1 + 7) / 8;
        for (std::size_t c = 0; c < ch; ++c) {
            // The predictor restarts from the exact sample, while the step index carries over from
            // the previous block and is stored in the header.
            state[c].predictor = at(f0, c);
            put_u16(out, static_cast<std::uint16_t>(at(f0, c)));
            out.push_back(static_cast<std::uint8_t>(state[c].step_index));
            out.push_back(0);
        }
        for (std::size_t g = 0; g < groups; ++g) {
            const std::size_t first = f0 + 1 + 8 * g;
            for (std::size_t c = 0; c < ch; ++c) {
                // Channels alternate every 4 bytes, not every sample, and the earlier sample goes
                // into the low half of each byte.
                for (std::size_t k = 0; k < 8; k += 2) {
                    const std::uint8_t lo = encode_sample(state[c], at(first + k, c));
                    const std::uint8_t hi = encode_sample(state[c], at(first + k + 1, c));
                    out.push_back(static_cast<std::uint8_t>(lo | (hi << 4)));
                }
            }
        }
    }
    return out;
}

ByteVec wav_ima_adpcm(std::span<const std::int16_t> samples, std::uint16_t channels, std::uint32_t rate,
                      std::uint16_t block_align, bool with_fact) {
    WavWriter w;
    w.fmt(formats::snd::FORMAT_IMA_ADPCM, channels, rate, block_align, 4);
    // Holds the real frame count, since the encoded data may end with padding frames: 600 frames
    // in 256-byte mono blocks decode to 602.
    if (with_fact) w.fact(static_cast<std::uint32_t>(samples.size() / channels));
    return w.chunk("data", ima_adpcm_encode(samples, channels, block_align)).finish();
}

// Stores the caller's word, the length and the WAV bytes back to back, and returns the index of
// the new table entry, not the byte offset.
std::size_t SoundBankWriter::add(std::span<const std::uint8_t> wav, std::uint32_t word) {
    ByteVec slot;
    put_u32(slot, word);
    put_u32(slot, static_cast<std::uint32_t>(wav.size()));
    slot.insert(slot.end(), wav.begin(), wav.end());
    return add_entry(static_cast<std::uint32_t>(append(slot)));
}

std::size_t SoundBankWriter::add_empty() {
    return add_entry(0);
}

std::size_t SoundBankWriter::add_entry(std::uint32_t offset) {
    sil_.push_back(offset);
    return sil_.size() - 1;
}

// Adds bytes without a table entry; the returned offset can be passed to add_entry to point at
// hand-made data.
std::size_t SoundBankWriter::append(std::span<const std::uint8_t> bytes) {
    const std::size_t at = snd_.size();
    snd_.insert(snd_.end(), bytes.begin(), bytes.end());
    return at;
}

SoundBankFiles SoundBankWriter::finish() const {
    return {snd_, index_file(sil_)};
}

// Each record takes 12 bytes: the pair, then a zero word.
ByteVec variant_records(std::span<const std::pair<std::uint32_t, std::uint32_t>> table) {
    ByteVec out;
    out.reserve(12 * table.size());
    for (const auto& [first, count] : table) {
        put_u32(out, first);
        put_u32(out, count);
        put_u32(out, 0);
    }
    return out;
}

}  // namespace qx::testkit
