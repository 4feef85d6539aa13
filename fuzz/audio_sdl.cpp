#include <cstdlib>
#include <memory>
#include <vector>

#include "input.hpp"
#include "mixer.hpp"

// Voice and music files as the data folder hands them to the audio output on SDL's dummy driver: the
// program's own WAVE check and whatever SDL's decoders make of the rest.
QX_FUZZ_TARGET(in) {
    static const auto output = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        static const auto facility = qx::audio::mixer_facility();
        auto lost = std::make_shared<std::atomic<bool>>(false);
        auto opened = facility->open(std::move(lost));
        return opened ? std::move(*opened) : nullptr;
    }();
    if (!output) return;
    const std::vector<std::uint8_t> bytes(in.begin(), in.end());
    if (auto voice = output->play_voice(bytes, 0.5f); voice) (*voice)->stop();
    const auto music = output->music();
    if (music->queue(bytes, 0)) music->stop();
}
