/*
 * Puts an abstract drawing interface between the panels and the renderer, so that panel code
 * depends on virtual calls and not on a concrete atlas. Two number spaces meet here: 16-bit GUI
 * ids name images on the interface's side, and 32-bit image ids name what the renderer holds. A
 * lookup such as frame() leads from the first to the second, while image() and the generators hand
 * out image ids directly. The forwarding class adds no state or checks of its own, so results and
 * failures are those of the renderer behind it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/render/ui.hpp"

// What the interface asks of the GUI renderer: images by GUI id, texts, and generated boxes and rings,
// each as an image id of its atlas. The program's renderer is `render::ui::UiGpu` (through `RenderGpu`);
// tests use a recording stand-in.
namespace qx::ui {

using render::ui::FramePixels;
using render::ui::Rgba;
using render::ui::RingImage;
using render::ui::SizedImage;
using render::ui::UiQuad;

class Gpu {
  public:
    // Virtual so that an implementation can be destroyed through a pointer to this base.
    virtual ~Gpu() = default;

    virtual std::optional<std::uint32_t> frame(std::uint16_t id) = 0;
    virtual std::optional<std::pair<std::uint16_t, std::uint16_t>> frame_size(std::uint16_t id) = 0;
    virtual const FramePixels* pixels(std::uint16_t id) = 0;
    // Takes a GUI id chosen by the caller, unlike image(), which returns an image id. The composed
    // worker marks use this with ids 65281 and 65282.
    virtual void define(std::uint16_t id, std::uint16_t w, std::uint16_t h, std::uint32_t k,
                        std::vector<std::uint8_t> pixels) = 0;
    virtual std::uint32_t image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) = 0;
    // w x h shown, (w x k) by (h x k) texels.
    virtual std::uint32_t image_scaled(std::uint32_t w, std::uint32_t h, std::uint32_t k,
                                       std::vector<std::uint8_t> pixels) = 0;
    // Expects an image id, not a GUI id, and passes no size along with the new pixels.
    virtual void replace(std::uint32_t image, std::vector<std::uint8_t> pixels) = 0;
    virtual std::optional<SizedImage> text(std::string_view text, std::uint32_t size, render::Rgb colour) = 0;
    // The width may be absent, so a caller that wraps lines needs a fallback for that case.
    virtual std::optional<float> measure(std::string_view text, std::uint32_t size) const = 0;
    virtual std::uint32_t text_box(std::uint32_t w, std::uint32_t h) = 0;
    virtual std::uint32_t shade(std::uint32_t w, std::uint32_t h) = 0;
    virtual std::uint32_t dot(Rgba colour) = 0;
    virtual std::uint32_t fill(std::uint32_t w, std::uint32_t h, Rgba colour) = 0;
    virtual RingImage ring(std::uint32_t radius, Rgba colour) = 0;
};

// The program's GUI renderer behind the interface.
class RenderGpu final : public Gpu {
  public:
    explicit RenderGpu(render::ui::UiGpu& gpu) : gpu_(gpu) {}

    std::optional<std::uint32_t> frame(std::uint16_t id) override { return gpu_.frame(id); }
    std::optional<std::pair<std::uint16_t, std::uint16_t>> frame_size(std::uint16_t id) override {
        return gpu_.frame_size(id);
    }
    const FramePixels* pixels(std::uint16_t id) override { return gpu_.pixels(id); }
    void define(std::uint16_t id, std::uint16_t w, std::uint16_t h, std::uint32_t k,
                std::vector<std::uint8_t> pixels) override {
        // The buffer is taken by value and moved on, which spares a second copy of the texels
        // here.
        gpu_.define(id, w, h, k, std::move(pixels));
    }
    std::uint32_t image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) override {
        return gpu_.image(w, h, std::move(pixels));
    }
    std::uint32_t image_scaled(std::uint32_t w, std::uint32_t h, std::uint32_t k,
                               std::vector<std::uint8_t> pixels) override {
        return gpu_.image_scaled(w, h, k, std::move(pixels));
    }
    void replace(std::uint32_t image, std::vector<std::uint8_t> pixels) override {
        gpu_.replace(image, std::move(pixels));
    }
    std::optional<SizedImage> text(std::string_view text, std::uint32_t size, render::Rgb colour) override {
        return gpu_.text(text, size, colour);
    }
    std::optional<float> measure(std::string_view text, std::uint32_t size) const override {
        return gpu_.measure(text, size);
    }
    std::uint32_t text_box(std::uint32_t w, std::uint32_t h) override { return gpu_.text_box(w, h); }
    std::uint32_t shade(std::uint32_t w, std::uint32_t h) override { return gpu_.shade(w, h); }
    std::uint32_t dot(Rgba colour) override { return gpu_.dot(colour); }
    std::uint32_t fill(std::uint32_t w, std::uint32_t h, Rgba colour) override {
        return gpu_.fill(w, h, colour);
    }
    RingImage ring(std::uint32_t radius, Rgba colour) override { return gpu_.ring(radius, colour); }

  private:
    // Borrowed, not owned: the renderer must outlive this object. The reference also rules out
    // assigning one RenderGpu to another.
    render::ui::UiGpu& gpu_;
};

}  // namespace qx::ui
