/*
 * Replaces the menu's GPU renderer in tests: it draws nothing, but keeps a readable description
 * for each image id it gives out. Frames, texts and text boxes are cached by that description, so
 * equal requests share one id. Plain images get a new id each time and are logged, as are
 * replacements.
 */
#pragma once

#include <cmath>
#include <map>
#include <string>

#include <fmt/format.h>

#include "qx/front/menu_gpu.hpp"

namespace qx::front::test {

// A GUI renderer that hands out image ids in call order and records what each shows: "frame 400",
// "text Name 12 #f4ecd6", "image 240x160", "text_box 32x18". Texts are 6 pixels a byte wide and 14 high at
// size 12, scaled with the size.
class RecordingGpu final : public MenuGpu {
  public:
    explicit RecordingGpu(std::map<std::uint16_t, bool> frames = {}) : frames_(std::move(frames)) {}

    std::optional<std::uint32_t> frame(std::uint16_t id) override {
        // Only the key counts: an id mapped to false still has a frame, and with the default empty
        // map no frame exists.
        if (!frames_.contains(id)) return std::nullopt;
        return id_of(fmt::format("frame {}", id));
    }
    std::uint32_t image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>) override {
        // Not cached: two images of equal size may differ in their pixels, which the description
        // leaves out.
        const std::uint32_t id = next_++;
        images[id] = fmt::format("image {}x{}", w, h);
        calls.push_back(images[id]);
        return id;
    }
    void replace(std::uint32_t image, std::vector<std::uint8_t>) override {
        calls.push_back(fmt::format("replace {}", image));
    }
    std::optional<render::ui::SizedImage> text(std::string_view text, std::uint32_t size,
                                               render::Rgb c) override {
        if (text.empty()) return std::nullopt;
        const float k = float(size) / 12.0f;
        const std::uint32_t id =
            id_of(fmt::format("text {} {} #{:02x}{:02x}{:02x}", text, size, c[0], c[1], c[2]));
        // Size 18 gives k = 1.5, so three bytes make an image 27 wide and 21 high.
        return render::ui::SizedImage{id, std::round(6.0f * k * float(text.size())), std::round(14.0f * k)};
    }
    std::optional<float> measure(std::string_view text, std::uint32_t size) const override {
        // Not rounded, unlike the image: one byte at size 15 measures 7.5, while its image is 8
        // wide.
        return 6.0f * float(size) / 12.0f * float(text.size());
    }
    std::uint32_t text_box(std::uint32_t w, std::uint32_t h) override {
        return id_of(fmt::format("text_box {}x{}", w, h));
    }

    // Filled by image and replace only; frames, texts and text boxes show up in images alone.
    std::vector<std::string> calls;
    std::map<std::uint32_t, std::string> images;

  private:
    std::uint32_t id_of(const std::string& what) {
        const auto it = cache_.find(what);
        if (it != cache_.end()) return it->second;
        const std::uint32_t id = next_++;
        cache_[what] = id;
        images[id] = what;
        return id;
    }
    std::map<std::uint16_t, bool> frames_;
    std::map<std::string, std::uint32_t> cache_;
    std::uint32_t next_ = 1;
};

}  // namespace qx::front::test
