#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/render/ui.hpp"

// What the menu asks of the GUI renderer: GUI images, texts, the tooltip box and the preview picture, each
// as an image id of its atlas. The program's renderer is `render::ui::UiGpu` (through `UiGpuDrawer`); tests
// use a recording stand-in.
namespace qx::front {

class MenuGpu {
  public:
    virtual ~MenuGpu() = default;

    virtual std::optional<std::uint32_t> frame(std::uint16_t id) = 0;
    virtual std::uint32_t image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) = 0;
    virtual void replace(std::uint32_t image, std::vector<std::uint8_t> pixels) = 0;
    virtual std::optional<render::ui::SizedImage> text(std::string_view text, std::uint32_t size,
                                                       render::Rgb colour) = 0;
    virtual std::optional<float> measure(std::string_view text, std::uint32_t size) const = 0;
    virtual std::uint32_t text_box(std::uint32_t w, std::uint32_t h) = 0;
};

class UiGpuDrawer final : public MenuGpu {
  public:
    explicit UiGpuDrawer(render::ui::UiGpu& gpu) : gpu_(gpu) {}

    std::optional<std::uint32_t> frame(std::uint16_t id) override { return gpu_.frame(id); }
    std::uint32_t image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) override {
        return gpu_.image(w, h, std::move(pixels));
    }
    void replace(std::uint32_t image, std::vector<std::uint8_t> pixels) override {
        gpu_.replace(image, std::move(pixels));
    }
    std::optional<render::ui::SizedImage> text(std::string_view text, std::uint32_t size,
                                               render::Rgb colour) override {
        return gpu_.text(text, size, colour);
    }
    std::optional<float> measure(std::string_view text, std::uint32_t size) const override {
        return gpu_.measure(text, size);
    }
    std::uint32_t text_box(std::uint32_t w, std::uint32_t h) override { return gpu_.text_box(w, h); }

  private:
    render::ui::UiGpu& gpu_;
};

}  // namespace qx::front
