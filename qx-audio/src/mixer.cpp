#include "mixer.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qx/formats/snd.hpp"

namespace qx::audio {

namespace {

// Channels 0 and 1 are reserved for the voice and the clip; the effects take the rest.
constexpr int VOICE_CHANNEL = 0;
constexpr int CLIP_CHANNEL = 1;
constexpr int RESERVED_CHANNELS = 2;
constexpr int EFFECT_TAG = 1;
constexpr int CHUNK_FRAMES = 1024;

std::string sdl_error(std::string_view fallback) {
    const char* e = SDL_GetError();
    return e != nullptr && *e != '\0' ? std::string(e) : std::string(fallback);
}

// 0..1 to a mixer level 0..max; NaN and negatives are silence.
int level(float volume, int max) {
    if (!(volume > 0.0f)) return 0;
    if (volume >= 1.0f) return max;
    return static_cast<int>(volume * static_cast<float>(max) + 0.5f);
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

void put_le(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A RIFF file whose stated sizes run past its end is damaged (cut, or a lying header).
std::optional<std::string> wave_size_problem(std::span<const std::uint8_t> b) {
    if (b.size() < 12) return fmt::format("WAVE header cut after {} bytes", b.size());
    if (std::uint64_t{le32(b, 4)} + 8 > b.size())
        return fmt::format("RIFF size {} exceeds the file's {} bytes", le32(b, 4), b.size() - 8);
    std::size_t pos = 12;
    while (b.size() - pos >= 8) {
        const std::uint64_t size = le32(b, pos + 4);
        if (pos + 8 + size > b.size())
            return fmt::format("chunk \"{}\" of {} bytes at {} exceeds the file",
                               std::string_view(reinterpret_cast<const char*>(b.data() + pos), 4), size, pos);
        pos += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    return std::nullopt;
}

// What SDL's loaders are given of a file from the data folder. SDL's WAVE loader trusts its header (it asked
// for 3.6 GB for a 207-byte file), so a RIFF file is read by the project's own reader, and SDL gets it as a
// plain 16-bit file made from what was read; other files (MP3) go to the mixer's decoders as they are.
std::expected<std::vector<std::uint8_t>, std::string> for_sdl(std::vector<std::uint8_t> bytes) {
    constexpr std::string_view RIFF = "RIFF";
    if (bytes.size() < RIFF.size() || !std::equal(RIFF.begin(), RIFF.end(), bytes.begin())) return bytes;
    if (auto problem = wave_size_problem(bytes)) return std::unexpected(std::move(*problem));
    auto sound = formats::snd::decode_wav(bytes);
    if (!sound) return std::unexpected(sound.error().to_string());
    const std::uint64_t data = std::uint64_t{sound->samples.size()} * 2;
    if (data == 0) return std::unexpected(std::string("no samples"));
    if (data > INT_MAX - 44) return std::unexpected(std::string("WAVE data too large"));
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(data) + 44);
    const auto id = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    const std::uint32_t block = 2u * sound->channels;
    id("RIFF");
    put_le(out, static_cast<std::uint32_t>(data + 36), 4);
    id("WAVEfmt ");
    put_le(out, 16, 4);
    put_le(out, formats::snd::FORMAT_PCM, 2);
    put_le(out, sound->channels, 2);
    put_le(out, sound->rate, 4);
    put_le(out, sound->rate * block, 4);
    put_le(out, block, 2);
    put_le(out, 16, 2);
    id("data");
    put_le(out, static_cast<std::uint32_t>(data), 4);
    for (const std::int16_t v : sound->samples)
        put_le(out, static_cast<std::uint16_t>(v), 2);
    return out;
}

// The mixer's loaders leave their stream to the caller (freesrc 0): a failing WAVE load of a short file did
// not free it.
class Stream {
  public:
    explicit Stream(std::span<const std::uint8_t> bytes)
        : rw_(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()))) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        if (rw_ != nullptr) SDL_RWclose(rw_);
    }
    SDL_RWops* get() const { return rw_; }

  private:
    SDL_RWops* rw_;
};

// SDL sends device removals only for devices that are open, and the output opens exactly one.
int watch_removal(void* flag, SDL_Event* event) {
    if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0)
        static_cast<std::atomic<bool>*>(flag)->store(true);
    return 1;
}

// A sound on one reserved channel; the chunk is freed with the player.
class ChannelPlayer final : public Player {
  public:
    ChannelPlayer(int channel, Mix_Chunk* chunk, OutputSamples samples = {})
        : channel_(channel), chunk_(chunk), samples_(std::move(samples)) {}
    ChannelPlayer(const ChannelPlayer&) = delete;
    ChannelPlayer& operator=(const ChannelPlayer&) = delete;
    ~ChannelPlayer() override { stop(); }

    bool playing() const override { return chunk_ != nullptr && Mix_Playing(channel_) != 0; }
    void stop() override {
        if (chunk_ == nullptr) return;
        Mix_HaltChannel(channel_);
        Mix_FreeChunk(chunk_);
        chunk_ = nullptr;
    }

  private:
    int channel_;
    Mix_Chunk* chunk_;
    OutputSamples samples_;  // what a raw chunk points into
};

class MixerMusic final : public MusicPlayer {
  public:
    MixerMusic() = default;
    MixerMusic(const MixerMusic&) = delete;
    MixerMusic& operator=(const MixerMusic&) = delete;
    ~MixerMusic() override { stop(); }

    bool playing() const override { return Mix_PlayingMusic() != 0; }
    void stop() override {
        if (music_ != nullptr) {
            Mix_HaltMusic();
            Mix_FreeMusic(music_);
            music_ = nullptr;
        }
        stream_.reset();
        bytes_.clear();
    }
    void set_volume(float volume) override { Mix_VolumeMusic(level(volume, MIX_MAX_VOLUME)); }

    std::expected<void, std::string> queue(std::vector<std::uint8_t> bytes, std::uint32_t fade_ms) override {
        stop();
        if (bytes.size() > INT_MAX) return std::unexpected("track too large");
        // The decoder reads from these bytes while the track plays.
        auto checked = for_sdl(std::move(bytes));
        if (!checked) return std::unexpected(std::move(checked.error()));
        bytes_ = std::move(*checked);
        // The decoder reads from its stream while the track plays: it is closed with the music.
        stream_ = std::make_unique<Stream>(bytes_);
        if (stream_->get() != nullptr) music_ = Mix_LoadMUS_RW(stream_->get(), 0);
        if (music_ == nullptr) {
            auto error = sdl_error("undecodable track");
            stop();
            return std::unexpected(std::move(error));
        }
        if (Mix_FadeInMusic(music_, 0, static_cast<int>(std::min<std::uint32_t>(fade_ms, INT_MAX))) != 0) {
            auto error = sdl_error("track does not start");
            stop();
            return std::unexpected(std::move(error));
        }
        return {};
    }

  private:
    Mix_Music* music_ = nullptr;
    std::unique_ptr<Stream> stream_;
    std::vector<std::uint8_t> bytes_;
};

class MixerOutput final : public Output {
  public:
    explicit MixerOutput(LostFlag lost) : lost_(std::move(lost)) {
        SDL_AddEventWatch(watch_removal, lost_.get());
    }
    MixerOutput(const MixerOutput&) = delete;
    MixerOutput& operator=(const MixerOutput&) = delete;
    ~MixerOutput() override {
        SDL_DelEventWatch(watch_removal, lost_.get());
        Mix_HaltChannel(-1);
        for (auto& [key, entry] : chunks_)
            Mix_FreeChunk(entry.second);
        Mix_CloseAudio();
    }

    bool play_effect(const std::shared_ptr<const OutputSamples>& sound, float left, float right) override {
        if (!sound || sound->samples.empty()) return false;
        const int channel = Mix_GroupAvailable(EFFECT_TAG);
        if (channel < 0) return false;
        Mix_Chunk* chunk = chunk_of(sound);
        if (chunk == nullptr) return false;
        Mix_Volume(channel, MIX_MAX_VOLUME);
        Mix_SetPanning(channel, static_cast<Uint8>(level(left, 255)), static_cast<Uint8>(level(right, 255)));
        return Mix_PlayChannel(channel, chunk, 0) == channel;
    }

    std::unique_ptr<MusicPlayer> music() override { return std::make_unique<MixerMusic>(); }

    std::expected<std::unique_ptr<Player>, std::string> play_voice(std::vector<std::uint8_t> bytes,
                                                                   float volume) override {
        if (bytes.size() > INT_MAX) return std::unexpected("voice too large");
        auto checked = for_sdl(std::move(bytes));
        if (!checked) return std::unexpected(std::move(checked.error()));
        Mix_Chunk* chunk = nullptr;
        {
            const Stream stream(*checked);
            if (stream.get() != nullptr) chunk = Mix_LoadWAV_RW(stream.get(), 0);
        }
        if (chunk == nullptr) return std::unexpected(sdl_error("undecodable voice"));
        auto player = std::make_unique<ChannelPlayer>(VOICE_CHANNEL, chunk);
        Mix_Volume(VOICE_CHANNEL, level(volume, MIX_MAX_VOLUME));
        if (Mix_PlayChannel(VOICE_CHANNEL, chunk, 0) != VOICE_CHANNEL)
            return std::unexpected(sdl_error("voice"));
        return player;
    }

    std::unique_ptr<Player> play_clip(OutputSamples samples, float volume) override {
        const std::size_t bytes = samples.samples.size() * sizeof(float);
        if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
        Mix_Chunk* chunk =
            Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(samples.samples.data()), static_cast<Uint32>(bytes));
        if (chunk == nullptr) return nullptr;
        // The vector's buffer moves with it, so the chunk's pointer stays good.
        auto player = std::make_unique<ChannelPlayer>(CLIP_CHANNEL, chunk, std::move(samples));
        Mix_Volume(CLIP_CHANNEL, level(volume, MIX_MAX_VOLUME));
        if (Mix_PlayChannel(CLIP_CHANNEL, chunk, 0) != CLIP_CHANNEL) return nullptr;
        return player;
    }

  private:
    // One chunk per decoded sound, made on its first play and kept with the sound until the output closes.
    Mix_Chunk* chunk_of(const std::shared_ptr<const OutputSamples>& sound) {
        const auto found = chunks_.find(sound.get());
        if (found != chunks_.end()) return found->second.second;
        const std::size_t bytes = sound->samples.size() * sizeof(float);
        if (bytes > UINT32_MAX) return nullptr;
        // The mixer only reads the samples.
        Mix_Chunk* chunk = Mix_QuickLoad_RAW(
            reinterpret_cast<Uint8*>(const_cast<float*>(sound->samples.data())), static_cast<Uint32>(bytes));
        if (chunk != nullptr) chunks_.emplace(sound.get(), std::pair{sound, chunk});
        return chunk;
    }

    LostFlag lost_;
    std::map<const OutputSamples*, std::pair<std::shared_ptr<const OutputSamples>, Mix_Chunk*>> chunks_;
};

class MixerFacility final : public Facility {
  public:
    MixerFacility() {
        ready_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!ready_) {
            init_error_ = sdl_error("no audio");
            return;
        }
        Mix_Init(MIX_INIT_MP3);
    }
    MixerFacility(const MixerFacility&) = delete;
    MixerFacility& operator=(const MixerFacility&) = delete;
    ~MixerFacility() override {
        if (!ready_) return;
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::optional<Device> default_device() override {
        if (!ready_) return std::nullopt;
#if SDL_VERSION_ATLEAST(2, 24, 0)
        char* name = nullptr;
        SDL_AudioSpec spec{};
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
            Device device;
            if (name != nullptr) device.id = std::string(name);
            SDL_free(name);
            return device;
        }
#endif
        // Drivers without a default-device query (the dummy driver among them): the first output device.
        const int count = SDL_GetNumAudioDevices(0);
        if (count == 0) return std::nullopt;
        Device device;
        if (count > 0) {
            if (const char* first = SDL_GetAudioDeviceName(0, 0)) device.id = std::string(first);
        }
        return device;
    }

    std::expected<std::unique_ptr<Output>, std::string> open(LostFlag lost) override {
        if (!ready_) return std::unexpected(init_error_);
        if (Mix_OpenAudioDevice(static_cast<int>(OUTPUT_RATE), AUDIO_F32SYS, OUTPUT_CHANNELS, CHUNK_FRAMES,
                                nullptr, 0) != 0)
            return std::unexpected(sdl_error("the output does not open"));
        Mix_AllocateChannels(static_cast<int>(EFFECT_CHANNELS) + RESERVED_CHANNELS);
        Mix_ReserveChannels(RESERVED_CHANNELS);
        Mix_GroupChannels(RESERVED_CHANNELS, static_cast<int>(EFFECT_CHANNELS) + RESERVED_CHANNELS - 1,
                          EFFECT_TAG);
        return std::make_unique<MixerOutput>(std::move(lost));
    }

  private:
    bool ready_ = false;
    std::string init_error_;
};

}  // namespace

std::unique_ptr<Facility> mixer_facility() {
    return std::make_unique<MixerFacility>();
}

}  // namespace qx::audio
