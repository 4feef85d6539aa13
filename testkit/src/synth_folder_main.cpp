// qx_synth_folder [--hd] DIR: writes the test kit's synthetic game (its legible form) into DIR and prints the
// key its maps are enciphered with, for runs of the program without classic game data.
// qx_synth_folder --check-png FILE WxH: reads FILE back as a whole PNG and checks its size and that it is not
// blank (status 0 or 1).
// qx_synth_folder --differing-pixels A B: prints how many pixels of two PNGs of one size differ (status 0),
// or why they cannot be compared (status 1).

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <spng.h>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/hud_gui.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"

namespace {

constexpr std::size_t MIN_COLOURS = 64;

bool parse_size(std::string_view text, std::uint32_t& width, std::uint32_t& height) {
    const auto x = text.find('x');
    if (x == std::string_view::npos) return false;
    const auto number = [](std::string_view t, std::uint32_t& out) {
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        return ec == std::errc() && end == t.data() + t.size() && !t.empty();
    };
    return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes every row, so a cut-off file fails as well as a wrong size. None, with the reason on standard
// error, for a file that is not a readable PNG.
std::optional<Picture> read_png(const char* path) {
    const auto bytes = qx::testkit::read_file(path);
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), &spng_ctx_free);
    if (!ctx) return std::nullopt;
    spng_set_image_limits(ctx.get(), 1u << 14, 1u << 14);
    spng_ihdr ihdr{};
    std::size_t out_size = 0;
    int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
    if (rc == 0) rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &out_size);
    Picture picture{ihdr.width, ihdr.height, std::vector<std::uint8_t>(rc == 0 ? out_size : 0)};
    if (rc == 0)
        rc = spng_decode_image(ctx.get(), picture.rgba.data(), picture.rgba.size(), SPNG_FMT_RGBA8, 0);
    if (rc != 0) {
        fmt::print(stderr, "{}: not a readable PNG: {}\n", path, spng_strerror(rc));
        return std::nullopt;
    }
    return picture;
}

int check_png(const char* path, std::string_view size) {
    std::uint32_t width = 0, height = 0;
    if (!parse_size(size, width, height)) {
        fmt::print(stderr, "usage: qx_synth_folder --check-png FILE WIDTHxHEIGHT\n");
        return 2;
    }
    const auto picture = read_png(path);
    if (!picture) return 1;
    if (picture->width != width || picture->height != height) {
        fmt::print(stderr, "{}: {}x{}, expected {}x{}\n", path, picture->width, picture->height, width,
                   height);
        return 1;
    }
    // A picture of a few flat colours is a blank window or a lone backdrop, not the game.
    const std::vector<std::uint8_t>& pixels = picture->rgba;
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < pixels.size() && colours.size() < MIN_COLOURS; i += 4)
        colours.insert(std::uint32_t{pixels[i]} << 16 | std::uint32_t{pixels[i + 1]} << 8 | pixels[i + 2]);
    if (colours.size() < MIN_COLOURS) {
        fmt::print(stderr, "{}: only {} colours, the picture looks blank\n", path, colours.size());
        return 1;
    }
    fmt::print("{}: {}x{} PNG\n", path, width, height);
    return 0;
}

// A pixel differs when any of its four channels does.
int differing_pixels(const char* a_path, const char* b_path) {
    const auto a = read_png(a_path);
    const auto b = read_png(b_path);
    if (!a || !b) return 1;
    if (a->width != b->width || a->height != b->height) {
        fmt::print(stderr, "{} is {}x{}, {} is {}x{}\n", a_path, a->width, a->height, b_path, b->width,
                   b->height);
        return 1;
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 3 < a->rgba.size(); i += 4)
        differing += !std::equal(a->rgba.begin() + static_cast<std::ptrdiff_t>(i),
                                 a->rgba.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                 b->rgba.begin() + static_cast<std::ptrdiff_t>(i));
    fmt::print("{}\n", differing);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string_view(argv[1]) == "--check-png") return check_png(argv[2], argv[3]);
        if (argc == 4 && std::string_view(argv[1]) == "--differing-pixels")
            return differing_pixels(argv[2], argv[3]);
        const bool hd = argc == 3 && std::string_view(argv[1]) == "--hd";
        // A folder name that looks like an option is refused rather than created.
        if ((argc != 2 && !hd) || std::string_view(argv[argc - 1]).starts_with("-")) {
            fmt::print(stderr,
                       "usage: qx_synth_folder [--hd] DIR | --check-png FILE WIDTHxHEIGHT | "
                       "--differing-pixels A B\n");
            return 2;
        }
        qx::testkit::DataFolderBuilder folder;
        const auto game = qx::testkit::add_synthetic_game(folder, {.hd = hd, .legible = true});
        qx::testkit::add_synthetic_hud(folder);
        folder.write(std::filesystem::path(argv[argc - 1]));
        fmt::print("QX_MAP_KEY={}\n", qx::testkit::map_key_hex(game.key));
    } catch (const std::exception& e) {
        fmt::print(stderr, "Error: {}\n", e.what());
        return 1;
    }
    return 0;
}
