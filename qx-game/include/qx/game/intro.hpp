#pragma once

#include <filesystem>

#include "qx/assets/installation.hpp"
#include "qx/front/intro.hpp"
#include "qx/game/gpu.hpp"
#include "qx/game/options.hpp"

// The intro in the program: made from the game data for a GPU, drawn over the window's first seconds and
// over the menu's screenshot.
namespace qx::game {

// The intro for targets of `format`: the photographs from the game data, the title in the first of the
// window's fonts (those of the HD patch first). `log` takes the intro's own diagnostic lines.
Result<front::Intro> make_intro(render::gpu::Device& device, render::gpu::Format format,
                                const assets::Installation& installation, front::Log log = {});

// `--shot` with `--intro T`: the menu's frame with the intro as it is T seconds after its start drawn
// over it, at the `--size` or 1600 x 1000. Until the menu exists its frame is the empty one.
Result<void> intro_shot(const assets::Installation& installation, const Args& args,
                        const std::filesystem::path& shot);

}  // namespace qx::game
