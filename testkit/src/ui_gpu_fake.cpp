/*
 * Stands in for the UI's graphics backend: it draws nothing, but hands out image ids and writes
 * down what was asked for. The images map describes what each id stands for, and calls keeps a
 * log, in order, of frame lookups, definitions, uploads, replacements and text. Shapes such as
 * fills and rings get an id without a log line. All ids come from the one counter next_, so a
 * cached image and an uploaded one never share an id.
 */
#include "qx/testkit/ui_gpu_fake.hpp"

#include <cmath>

#include <fmt/format.h>

namespace qx::testkit {

RecordingUiGpu::RecordingUiGpu(std::map<std::uint16_t, std::pair<std::uint16_t, std::uint16_t>> frames,
                               bool font)
    : frames_(std::move(frames)), font_(font) {}

std::uint32_t RecordingUiGpu::id_of(const std::string& what) {
    // The description is the cache key: next_ is stored only if the key is new, and asking again
    // returns the earlier id without using up a number.
    const auto [it, added] = cache_.try_emplace(what, next_);
    if (added) {
        images[next_] = what;
        ++next_;
    }
    return it->second;
}

std::optional<std::uint32_t> RecordingUiGpu::frame(std::uint16_t id) {
    if (!frames_.contains(id) && !defined_.contains(id)) {
        calls.push_back(fmt::format("frame {} -> none", id));
        return std::nullopt;
    }
    // The key holds only the frame's number, so a frame keeps its image id even after define gives
    // it new pixels.
    const std::uint32_t image = id_of(fmt::format("frame {}", id));
    calls.push_back(fmt::format("frame {} -> {}", id, image));
    return image;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> RecordingUiGpu::frame_size(std::uint16_t id) {
    // A defined frame hides the size given to the constructor for the same id.
    if (const auto d = defined_.find(id); d != defined_.end())
        return std::pair{static_cast<std::uint16_t>(d->second.width),
                         static_cast<std::uint16_t>(d->second.height)};
    const auto f = frames_.find(id);
    if (f == frames_.end()) return std::nullopt;
    return f->second;
}

const ui::FramePixels* RecordingUiGpu::pixels(std::uint16_t id) {
    const auto d = defined_.find(id);
    // Frames known only from the constructor have a size but no pixels, so they give null here.
    // The pointer leads into defined_, and a later define of the same id overwrites what it shows.
    return d == defined_.end() ? nullptr : &d->second;
}

void RecordingUiGpu::define(std::uint16_t id, std::uint16_t w, std::uint16_t h, std::uint32_t k,
                            std::vector<std::uint8_t> pixels) {
    calls.push_back(fmt::format("define {} {}x{}x{}", id, w, h, k));
    defined_[id] = ui::FramePixels{std::move(pixels), w, h, k};
}

std::uint32_t RecordingUiGpu::image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> /*pixels*/) {
    // Uploads bypass the cache: two images of the same size get two ids.
    const std::uint32_t id = next_++;
    images[id] = fmt::format("image {}x{}", w, h);
    sizes_[id] = {w, h};
    calls.push_back(fmt::format("image {}x{} -> {}", w, h, id));
    return id;
}

std::uint32_t RecordingUiGpu::image_scaled(std::uint32_t w, std::uint32_t h, std::uint32_t k,
                                           std::vector<std::uint8_t> /*pixels*/) {
    const std::uint32_t id = next_++;
    images[id] = fmt::format("image {}x{}x{}", w, h, k);
    sizes_[id] = {w, h};
    calls.push_back(fmt::format("image {}x{}x{} -> {}", w, h, k, id));
    return id;
}

void RecordingUiGpu::replace(std::uint32_t image, std::vector<std::uint8_t> /*pixels*/) {
    calls.push_back(fmt::format("replace {}", image));
}

std::optional<ui::SizedImage> RecordingUiGpu::text(std::string_view text, std::uint32_t size,
                                                   render::Rgb colour) {
    // Without a font, or with empty text, no id is used up, but the request is still logged.
    if (!font_ || text.empty()) {
        calls.push_back(fmt::format("text \"{}\" {} -> none", text, size));
        return std::nullopt;
    }
    const std::uint32_t id =
        id_of(fmt::format("text {} {} #{:02x}{:02x}{:02x}", text, size, colour[0], colour[1], colour[2]));
    calls.push_back(fmt::format("text \"{}\" {} -> {}", text, size, id));
    // Each byte counts as 6 wide and a line as 14 high at size 12: "abc" at size 24 gives 36 by
    // 28.
    const float k = float(size) / 12.0f;
    return ui::SizedImage{id, std::round(6.0f * k * float(text.size())), std::round(14.0f * k)};
}

std::optional<float> RecordingUiGpu::measure(std::string_view text, std::uint32_t size) const {
    if (!font_) return std::nullopt;
    // Uses the same width per byte as text but does not round, and empty text measures 0 instead
    // of none.
    return 6.0f * float(size) / 12.0f * float(text.size());
}

std::uint32_t RecordingUiGpu::text_box(std::uint32_t w, std::uint32_t h) {
    // Sizes are raised to at least 2 before the key is made, so 0x5 and 2x5 share one image.
    return id_of(fmt::format("text_box {}x{}", std::max(w, 2u), std::max(h, 2u)));
}

std::uint32_t RecordingUiGpu::shade(std::uint32_t w, std::uint32_t h) {
    return id_of(fmt::format("shade {}x{}", std::max(w, 1u), std::max(h, 1u)));
}

std::uint32_t RecordingUiGpu::dot(ui::Rgba c) {
    return id_of(fmt::format("dot {},{},{},{}", c[0], c[1], c[2], c[3]));
}

std::uint32_t RecordingUiGpu::fill(std::uint32_t w, std::uint32_t h, ui::Rgba c) {
    return id_of(
        fmt::format("fill {}x{} {},{},{},{}", std::max(w, 1u), std::max(h, 1u), c[0], c[1], c[2], c[3]));
}

ui::RingImage RecordingUiGpu::ring(std::uint32_t radius, ui::Rgba c) {
    const std::uint32_t id = id_of(fmt::format("ring {} {},{},{},{}", radius, c[0], c[1], c[2], c[3]));
    // The two measures follow from the radius alone: 8 gives 4 and 2.
    return ui::RingImage{id, float(radius) / 2.0f, float(radius) / 4.0f};
}

}  // namespace qx::testkit
