/*
 * Answers drawing requests with constants or the caller's own frame id and drops any pixel data
 * handed in. Only `text` changes state: its map gains one entry per distinct string and is never
 * emptied, so a first pass over new texts costs more than later ones.
 */
#pragma once
// The interface benchmarks' drawer: it hands out ids, cached like the renderer's, and draws nothing, so
// the interface's own work is measured.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/render/scene.hpp"
#include "qx/ui/gpu.hpp"

namespace qx::bench {

class CountingGpu final : public qx::ui::Gpu {
  public:
    std::optional<std::uint32_t> frame(std::uint16_t id) override { return id; }
    std::optional<std::pair<std::uint16_t, std::uint16_t>> frame_size(std::uint16_t) override {
        return std::pair<std::uint16_t, std::uint16_t>{20, 20};
    }
    const qx::ui::FramePixels* pixels(std::uint16_t) override { return nullptr; }
    void define(std::uint16_t, std::uint16_t, std::uint16_t, std::uint32_t,
                std::vector<std::uint8_t>) override {}
    std::uint32_t image(std::uint32_t, std::uint32_t, std::vector<std::uint8_t>) override { return 1; }
    std::uint32_t image_scaled(std::uint32_t, std::uint32_t, std::uint32_t,
                               std::vector<std::uint8_t>) override {
        return 1;
    }
    void replace(std::uint32_t, std::vector<std::uint8_t>) override {}
    // Size and colour are ignored, so one string drawn in two colours shares an id.
    std::optional<qx::ui::SizedImage> text(std::string_view text, std::uint32_t, qx::render::Rgb) override {
        // Looked up without a copy of the text, as the renderer's cache does.
        auto it = texts_.find(text);
        // Only a miss allocates a string and uses up an id.
        if (it == texts_.end()) it = texts_.emplace(std::string(text), next_++).first;
        return qx::ui::SizedImage{it->second, 6.0f * float(text.size()), 14};
    }
    // Must agree with the width `text` reports: 6 per byte, so "Haus" gives 24, and a two-byte
    // UTF-8 letter counts as 12.
    std::optional<float> measure(std::string_view text, std::uint32_t) const override {
        return 6.0f * float(text.size());
    }
    std::uint32_t text_box(std::uint32_t, std::uint32_t) override { return 2; }
    std::uint32_t shade(std::uint32_t, std::uint32_t) override { return 3; }
    std::uint32_t dot(qx::ui::Rgba) override { return 4; }
    std::uint32_t fill(std::uint32_t, std::uint32_t, qx::ui::Rgba) override { return 5; }
    qx::ui::RingImage ring(std::uint32_t, qx::ui::Rgba) override { return {6, 4, 2}; }

  private:
    // `std::less<>` lets `find` take a `string_view` directly.
    std::map<std::string, std::uint32_t, std::less<>> texts_;
    // Starts above every 16-bit frame id (at most 65,535) and the small constants, so text ids
    // never collide with them.
    std::uint32_t next_ = 100'000;
};

}  // namespace qx::bench
