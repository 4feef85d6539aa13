#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "input.hpp"
#include "qx/assets/hd.hpp"
#include "qx/formats/texpack.hpp"

// An HD sprite sheet: its frame list (first part) over its picture (second part), every frame cut out.
QX_FUZZ_TARGET(in) {
    static const std::filesystem::path picture =
        std::filesystem::temp_directory_path() / ("qx_fuzz_sheet_" + std::to_string(::getpid()) + ".png");
    const auto files = qx::fuzz::parts(in, 2);
    auto sheet = qx::formats::Sheet::parse(files[0]);
    if (!sheet) return;
    std::ofstream(picture, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(files[1].data()), static_cast<std::streamsize>(files[1].size()));
    qx::assets::HdSprites sprites({std::move(*sheet)}, {picture});
    std::vector<std::size_t> frames;
    for (const auto& [k, at] : sprites.index())
        frames.push_back(k);
    for (const std::size_t k : frames)
        (void)sprites.frame(k);
}
