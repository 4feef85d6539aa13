/*
 * Decodes the input as WAV and traps unless the samples divide evenly among the channels.
 */
#include "input.hpp"
#include "qx/formats/snd.hpp"

QX_FUZZ_TARGET(in) {
    auto sound = qx::formats::snd::decode_wav(in);
    if (sound && sound->samples.size() % sound->channels != 0) __builtin_trap();
}
