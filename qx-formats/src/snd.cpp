/*
 * Decodes sounds to interleaved 16-bit samples and locates sound tables in binary data. The WAV
 * decoder first collects the chunks, then validates the format, and only then converts the
 * samples, passing ADPCM data on to the block decoder. That decoder keeps one predictor state per
 * channel and reloads it from each block header. Two separate scanners list the sound slots named
 * by an index and search an executable for the table of sound variants.
 */
#include "qx/formats/snd.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "qx/formats/bytes.hpp"

namespace qx::formats::snd {

// Indexed by step_index, which must stay within 0 to 88.
const std::int16_t IMA_STEPS[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the low three bits of a nibble: small differences shrink the step slowly, large ones
// raise it fast.
const std::int8_t IMA_INDEX_ADJUST[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Updates the state and returns the new predictor, so nibbles must arrive in stream order. From
// predictor 0 and step_index 0, nibble 7 gives 0 + 7 + 3 + 1 = 11, and the index moves to 8, where
// the step is 16.
std::int16_t ImaState::decode(std::uint8_t nibble) {
    const std::int32_t step = IMA_STEPS[step_index];
    // Bits 4, 2 and 1 add the whole, half and quarter step to a base of an eighth; each shift
    // truncates on its own, so the terms must not be merged into one multiplication.
    std::int32_t diff = step >> 3;
    if (nibble & 4) diff += step;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 1) diff += step >> 2;
    // Bit 8 is the sign. Clamping saturates loud passages instead of letting them wrap round.
    predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
    step_index = std::clamp(step_index + IMA_INDEX_ADJUST[nibble & 7], 0, 88);
    return static_cast<std::int16_t>(predictor);
}

Result<std::vector<Slot>> entries(Bytes data, const IndexFile& index) {
    std::vector<Slot> out;
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        const std::size_t o = index.entries[i];
        // Offset 0 means an empty slot. The slot keeps its index i, so positions in the result can
        // differ from slot numbers.
        if (o == 0) continue;
        QX_READ(word, u32_at(data, o));
        QX_READ(n, u32_at(data, o + 4));
        // An 8-byte header, one word and the length, precedes the data; one slot reaching past the
        // end fails the whole list.
        if (!Reader::fits(o + 8, n, data.size()))
            return fail(Error::invalid(fmt::format("sound slot {} exceeds file", i)));
        out.push_back(Slot{i, o + 8, n, word});
    }
    return out;
}

namespace {

struct Format {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
};

// Reads the 16 bytes common to all formats; a longer body is accepted and its extension ignored.
Result<Format> parse_fmt(Bytes body) {
    Reader r(body);
    QX_READ(tag, r.u16());
    QX_READ(channels, r.u16());
    QX_READ(rate, r.u32());
    QX_TRY(r.u32());  // bytes per second: follows from the other fields
    QX_READ(align, r.u16());
    QX_READ(bits, r.u16());
    return Format{tag, channels, rate, align, bits};
}

// The caller must make sure that four bytes exist at the position; the literal's terminating zero
// is not compared.
bool id_is(Bytes bytes, std::size_t at, const char (&id)[5]) {
    return std::memcmp(bytes.data() + at, id, 4) == 0;
}

}  // namespace

Result<Sound> decode_wav(Bytes wav) {
    const std::size_t len = wav.size();
    if (len < 4) return fail(Error::eof(0, 4, len));
    if (!id_is(wav, 0, "RIFF")) return fail(Error::invalid("not a RIFF file"));
    // The length checks follow the header's 4-byte fields in order, so the error names the first
    // field that is cut off. The RIFF size itself is not used.
    if (len < 8) return fail(Error::eof(4, 4, len));
    if (len < 12) return fail(Error::eof(8, 4, len));
    if (!id_is(wav, 8, "WAVE")) return fail(Error::invalid("not a WAVE file"));
    if (len < 20) return fail(Error::invalid("missing fmt chunk"));

    std::optional<Format> format;
    std::optional<Bytes> data;
    std::optional<std::uint32_t> frames;
    std::size_t pos = 12;
    // The subtraction cannot wrap, because pos never passes len: bodies are clipped to the file
    // and padding is skipped only if it exists. Chunks may come in any order, and a repeated one
    // replaces the earlier.
    while (len - pos >= 8) {
        const std::size_t s = load_u32(wav, pos + 4);
        const std::size_t body_at = pos + 8;
        // A chunk claiming more than the file holds is shortened, so a truncated sound still plays
        // up to the cut.
        const Bytes body = wav.subspan(body_at, std::min(s, len - body_at));
        if (id_is(wav, pos, "fmt ")) {
            QX_READ(f, parse_fmt(body));
            format = f;
        } else if (id_is(wav, pos, "data")) {
            data = body;
        } else if (id_is(wav, pos, "fact") && body.size() >= 4) {
            frames = load_u32(body, 0);
        }
        pos = body_at + body.size();
        // Chunks are padded to even length: a 5-byte body at 20 ends at 25, and the next chunk
        // starts at 26.
        if (s % 2 == 1 && pos < len) ++pos;
    }
    if (!format) return fail(Error::invalid("missing fmt chunk"));
    if (!data) return fail(Error::invalid("missing data chunk"));

    const bool pcm = format->tag == FORMAT_PCM && (format->bits == 8 || format->bits == 16);
    if (!pcm && !(format->tag == FORMAT_IMA_ADPCM && format->bits == 4)) {
        return fail(
            Error::invalid(fmt::format("unsupported wav format {:#x}/{} bit", format->tag, format->bits)));
    }
    // Rejecting zero here also protects the remainder by the channel count further down.
    if (format->channels == 0 || format->channels > MAX_CHANNELS) {
        return fail(Error::invalid(fmt::format("unsupported wav channel count {}, expected 1 to {}",
                                               format->channels, MAX_CHANNELS)));
    }
    if (format->rate < MIN_RATE || format->rate > MAX_RATE) {
        return fail(Error::invalid(fmt::format("unsupported wav sample rate {}, expected {} to {}",
                                               format->rate, MIN_RATE, MAX_RATE)));
    }

    // Every output size below follows from the data chunk's length, never from a header field.
    Sound out{{}, format->rate, format->channels};
    if (format->tag == FORMAT_PCM && format->bits == 8) {
        // 8-bit samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and 255
        // becomes 32512.
        out.samples.resize(data->size());
        std::transform(data->begin(), data->end(), out.samples.begin(),
                       [](std::uint8_t b) { return static_cast<std::int16_t>((b - 128) * 256); });
    } else if (format->tag == FORMAT_PCM && format->bits == 16) {
        out.samples.resize(data->size() / 2);
        if constexpr (std::endian::native == std::endian::little) {
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (!out.samples.empty()) std::memcpy(out.samples.data(), data->data(), out.samples.size() * 2);
        } else {
            for (std::size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = static_cast<std::int16_t>((*data)[2 * i] | ((*data)[2 * i + 1] << 8));
        }
    } else {
        QX_READ(samples, decode_ima_adpcm(*data, format->channels, format->block_align));
        out.samples = std::move(samples);
    }
    // Samples are interleaved frame by frame: a cut-off last frame is dropped.
    out.samples.resize(out.samples.size() - out.samples.size() % out.channels);
    // The fact chunk counts frames, not samples, and can only shorten the sound, such as by
    // cutting the filler of a last ADPCM block. With 2 channels and 100 frames, 200 samples stay.
    if (frames) {
        const std::uint64_t keep = std::uint64_t{out.channels} * *frames;
        if (out.samples.size() > keep) out.samples.resize(static_cast<std::size_t>(keep));
    }
    return out;
}

Result<std::vector<std::int16_t>> decode_ima_adpcm(Bytes data, std::uint16_t channels,
                                                   std::uint16_t block_align) {
    const std::size_t ch = channels;
    const std::size_t h = 4 * ch;
    // Since h is at least 4 here, this also refuses a zero block_align, which would divide by zero
    // and stall the loop below.
    if (ch == 0 || block_align < h) return fail(Error::invalid("bad ADPCM block layout"));

    const std::size_t align = block_align;
    // Output of a block of b bytes: one header frame plus 8 frames per whole group of h bytes.
    const auto block_samples = [&](std::size_t b) { return b < h ? 0 : ch * (1 + 8 * ((b - h) / h)); };
    // For mono with 36-byte blocks, 100 bytes make two blocks of 65 samples and a 28-byte tail of
    // 1 + 8 * 6 = 49, in total 179.
    std::size_t total = (data.size() / align) * block_samples(align);
    const std::size_t tail = data.size() % align;
    total += block_samples(tail);

    std::vector<std::int16_t> out;
    out.reserve(total);
    std::vector<ImaState> state(ch);
    for (std::size_t at = 0; at < data.size(); at += align) {
        const Bytes block = data.subspan(at, std::min(align, data.size() - at));
        // Only the last block can be short; without a full header it yields nothing, as in the
        // total above.
        if (block.size() < h) break;
        for (std::size_t c = 0; c < ch; ++c) {
            const std::uint8_t* p = block.data() + 4 * c;
            state[c].predictor = static_cast<std::int16_t>(load_u16(p));
            // The stored index may be any byte, so it is capped to stay inside the step table.
            state[c].step_index = std::min<std::int32_t>(p[2], 88);
            // The header's predictor is itself the first sample of the channel.
            out.push_back(static_cast<std::int16_t>(state[c].predictor));
        }
        for (std::size_t g = h; g + h <= block.size(); g += h) {
            const std::size_t base = out.size();
            // Room for the whole group is made first, because the channels are decoded one after
            // another but their samples are interleaved.
            out.resize(base + 8 * ch);
            for (std::size_t c = 0; c < ch; ++c) {
                const std::uint8_t* p = block.data() + g + 4 * c;
                for (std::size_t k = 0; k < 4; ++k) {
                    // The low nibble comes first in time. In stereo, channel 1 with k = 2 writes
                    // its low nibble to base + 4 * 2 + 1 = base + 9 and its high one to base + 11.
                    out[base + (2 * k) * ch + c] = state[c].decode(p[k] & 0x0F);
                    out[base + (2 * k + 1) * ch + c] = state[c].decode(static_cast<std::uint8_t>(p[k] >> 4));
                }
            }
        }
    }
    return out;
}

// Recognises the table by its structure: 12-byte records of first variant, count and zero, where
// each first equals the sum of the counts before it. Records (0, 1, 0), (1, 3, 0), (4, 2, 0)
// match. The earliest match at a multiple of 4 bytes wins.
std::optional<VariantTable> variant_table(Bytes exe, std::size_t sounds) {
    constexpr std::size_t RECORD = 12;
    // Comparing by division keeps the multiplication below from overflowing.
    if (sounds > exe.size() / RECORD) return std::nullopt;
    if (sounds == 0) return VariantTable{};
    const std::size_t span = RECORD * sounds;
    const auto word = [&](std::size_t at) { return load_u32(exe, at); };
    for (std::size_t p = 0; p + span <= exe.size(); p += 4) {
        std::uint64_t sum = 0;
        bool ok = true;
        for (std::size_t i = 0; i < sounds && ok; ++i) {
            const std::size_t at = p + RECORD * i;
            const std::uint32_t first = word(at);
            const std::uint32_t count = word(at + 4);
            if (word(at + 8) != 0 || first != sum)
                ok = false;
            else if (i == 0 ? count != 1 : (count < 1 || count > 64))
                ok = false;
            sum += count;
        }
        if (!ok) continue;
        VariantTable out;
        out.reserve(sounds);
        for (std::size_t i = 0; i < sounds; ++i)
            out.emplace_back(word(p + RECORD * i), word(p + RECORD * i + 4));
        return out;
    }
    return std::nullopt;
}

}  // namespace qx::formats::snd
