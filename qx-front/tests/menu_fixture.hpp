/*
 * Writes a small game installation with generated maps into a temporary folder and opens menu
 * front ends over it. The folder object writes its files, opens the installation and collects the
 * map keys; each front end it makes gets those keys together with numbered texts. Clicks go by
 * control id, which is turned into the centre of that element on the current screen.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qx/assets/installation.hpp"
#include "qx/front/frontend.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/menu_screens.hpp"

namespace qx::front::test {

// A map of `side` cells with one player per start and a preview of g x g pixels of one colour.
inline testkit::ByteVec small_map(std::uint32_t side,
                                  std::vector<std::pair<std::uint32_t, std::uint32_t>> starts,
                                  std::uint32_t g = 16, std::uint16_t colour = 0xF800,
                                  bool free_races = false) {
    testkit::MapDesc d(side);
    // Without free_races the tribes go round in the order of the starts: three starts get 0, 1 and
    // 2, a fourth 0 again. With it, each player gets 255 and the counter stays at 0.
    std::uint32_t tribe = 0;
    for (const auto& [x, y] : starts)
        d.players.push_back(formats::MapPlayer{free_races ? 255u : tribe++ % 3, x, y, "P"});
    for (std::uint32_t i = 0; i < g * g; ++i) {
        // Low byte first: 0xF800 goes in as 0x00, 0xF8, and a 16 x 16 preview takes 512 bytes.
        d.preview.push_back(static_cast<std::uint8_t>(colour & 0xFF));
        d.preview.push_back(static_cast<std::uint8_t>(colour >> 8));
    }
    return testkit::write_map(d);
}

// The menu's texts: text id n reads "t<n>".
inline formats::Texts menu_texts() {
    formats::Texts t;
    for (std::uint32_t i = 0; i < 4000; ++i)
        t.strings.push_back("t" + std::to_string(i));
    return t;
}

// An installation with maps in the three categories, campaign and tutorial maps, and one broken map.
struct MenuFolder {
    // The order of the members matters: folder and key exist before the constructor's body writes
    // and opens anything, and inst is destroyed before both.
    testkit::TempDir dir;
    testkit::ScopedMapKey key;
    std::optional<assets::Installation> inst;
    std::vector<std::string> maps;

    explicit MenuFolder(const std::function<void(testkit::DataFolderBuilder&)>& extra = {}) {
        testkit::DataFolderBuilder b;
        b.file("Map/singleplayer/Beta.map", small_map(32, {{4, 4}, {20, 20}, {8, 28}}));
        b.file("Map/singleplayer/alpha.map", small_map(64, {{4, 4}, {40, 40}}, 16, 0xF800, true));
        b.file("Map/singleplayer/Gamma.map", small_map(16, {{4, 4}, {10, 10}}));
        b.file("Map/singleplayer/broken.map", "not a map");
        b.file("Map/multiplayer/xa.map", small_map(16, {{4, 4}}));
        b.file("Map/multiplayer/a.map", small_map(16, {{4, 4}, {8, 8}}));
        b.file("Map/campaign/roman01.map", small_map(16, {{4, 4}}));
        b.file("Map/campaign/dark01.map", small_map(16, {{4, 4}}));
        b.file("Map/tutorial/tutorial1.map", small_map(16, {{4, 4}}));
        // Runs before the write, so files added by a test are on disk when the installation is
        // opened and listed.
        if (extra) extra(b);
        b.write(dir.path());
        auto opened = assets::Installation::open_with_hd(dir.path(), assets::HdSource::off());
        EXPECT_TRUE(opened);
        inst.emplace(std::move(*opened));
        // Keeps the installation's own spelling and order. The filter looks only at the ending, so
        // it does not drop broken.map.
        for (std::string_view k : inst->list("map/"))
            if (k.ends_with(".map")) maps.emplace_back(k);
    }

    Frontend front(const SettingsEntries& settings = {}) const {
        return Frontend(testkit::start_screens(), menu_texts(), maps, settings);
    }
};

// The centre of the element with that control id on the current screen.
inline std::pair<float, float> centre(const Frontend& f, std::uint16_t id) {
    const formats::Element* e = f.element(id);
    EXPECT_NE(e, nullptr) << "no element " << id << " on screen " << f.screen;
    // The failed expectation does not end the test, so return a point here instead of reading
    // through the null pointer.
    if (e == nullptr) return {-1, -1};
    return {float(e->x) + float(e->width) / 2, float(e->y) + float(e->height) / 2};
}

// The id only serves to find the point; click gets nothing but coordinates, as from a mouse.
inline std::optional<FrontAction> press(Frontend& f, const assets::Installation& inst, std::uint16_t id) {
    const auto [x, y] = centre(f, id);
    return f.click(inst, x, y);
}

}  // namespace qx::front::test
