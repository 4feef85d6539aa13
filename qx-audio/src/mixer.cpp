#include "mixer.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <climits>
#include <map>
#include <string>
#include <utility>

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
        bytes_.clear();
    }
    void set_volume(float volume) override { Mix_VolumeMusic(level(volume, MIX_MAX_VOLUME)); }

    std::expected<void, std::string> queue(std::vector<std::uint8_t> bytes, std::uint32_t fade_ms) override {
        stop();
        if (bytes.size() > INT_MAX) return std::unexpected("track too large");
        // The decoder reads from these bytes while the track plays.
        bytes_ = std::move(bytes);
        SDL_RWops* rw = SDL_RWFromConstMem(bytes_.data(), static_cast<int>(bytes_.size()));
        if (rw != nullptr) music_ = Mix_LoadMUS_RW(rw, 1);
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
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        Mix_Chunk* chunk = rw != nullptr ? Mix_LoadWAV_RW(rw, 1) : nullptr;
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
