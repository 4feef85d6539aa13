#pragma once

// A stand-in for the GUI renderer that hands out image ids in call order and logs every call, so tests of
// the interface's drawing compare quad lists and calls without a GPU. Test-kit only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/ui/gpu.hpp"

namespace qx::testkit {

class RecordingUiGpu final : public ui::Gpu {
  public:
    // GUI images by id with their logical sizes; others do not exist.
    explicit RecordingUiGpu(std::map<std::uint16_t, std::pair<std::uint16_t, std::uint16_t>> frames = {},
                            bool font = true);

    std::optional<std::uint32_t> frame(std::uint16_t id) override;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> frame_size(std::uint16_t id) override;
    const ui::FramePixels* pixels(std::uint16_t id) override;
    void define(std::uint16_t id, std::uint16_t w, std::uint16_t h, std::uint32_t k,
                std::vector<std::uint8_t> pixels) override;
    std::uint32_t image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) override;
    std::uint32_t image_scaled(std::uint32_t w, std::uint32_t h, std::uint32_t k,
                               std::vector<std::uint8_t> pixels) override;
    void replace(std::uint32_t image, std::vector<std::uint8_t> pixels) override;
    // Texts are 6 pixels a byte wide and 14 high at size 12 (scaled with the size); none without a font.
    std::optional<ui::SizedImage> text(std::string_view text, std::uint32_t size,
                                       render::Rgb colour) override;
    std::optional<float> measure(std::string_view text, std::uint32_t size) const override;
    std::uint32_t text_box(std::uint32_t w, std::uint32_t h) override;
    std::uint32_t shade(std::uint32_t w, std::uint32_t h) override;
    std::uint32_t dot(ui::Rgba colour) override;
    std::uint32_t fill(std::uint32_t w, std::uint32_t h, ui::Rgba colour) override;
    ui::RingImage ring(std::uint32_t radius, ui::Rgba colour) override;

    // Every call in order, e.g. "frame 2001 -> 1", "text \"Bauen\" 12 -> 3".
    std::vector<std::string> calls;
    // What each image id shows, e.g. "frame 2001", "text Bauen", "shade 420x96".
    std::map<std::uint32_t, std::string> images;

  private:
    // The cached id of a picture, made on its first request.
    std::uint32_t id_of(const std::string& what);

    std::map<std::uint16_t, std::pair<std::uint16_t, std::uint16_t>> frames_;
    std::map<std::uint16_t, ui::FramePixels> defined_;
    std::map<std::string, std::uint32_t> cache_;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> sizes_;
    bool font_ = true;
    std::uint32_t next_ = 1;
};

}  // namespace qx::testkit
