#pragma once

#include <memory>

#include "qx/audio/facility.hpp"

namespace qx::audio {

// The facility on SDL2's audio device with SDL2_mixer. SDL picks the audio driver (SDL_AUDIODRIVER).
std::unique_ptr<Facility> mixer_facility();

}  // namespace qx::audio
