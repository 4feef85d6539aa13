#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/formats/text.hpp"
#include "qx/testkit/hud_gui.hpp"
#include "qx/ui/ui.hpp"

// The interface built on the test kit's screens 0 to 77 and its text table, and helpers to click its
// elements by what they are.
namespace qx::ui::test {

inline formats::Texts hud_text_table() {
    formats::Texts t;
    t.header = 1;
    for (const std::string& s : testkit::hud_texts())
        t.strings.push_back(
            formats::decode_cp1252({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}));
    return t;
}

struct Hud {
    testkit::HudGui gui = testkit::hud_gui();
    Ui ui = Ui::make(gui.set.screens, hud_text_table());

    // The on-screen centre of an element, from where `visible` shows its screen; fails when not shown.
    std::pair<float, float> centre(At at) const {
        for (const Shown& s : ui.visible())
            if (s.screen == at.first) {
                const Element& e = ui.screens[at.first].elements.at(at.second);
                return {s.x + float(e.x) + float(e.width) / 2, s.y + float(e.y) + float(e.height) / 2};
            }
        ADD_FAILURE() << "screen " << at.first << " is not shown";
        return {-1, -1};
    }
    // The first element of the screen that passes the test.
    template <class Test>
    At find(std::size_t screen, Test test) const {
        const auto& els = ui.screens.at(screen).elements;
        for (std::size_t i = 0; i < els.size(); ++i)
            if (test(els[i])) return {screen, i};
        ADD_FAILURE() << "no such element on screen " << screen;
        return {screen, 0};
    }
    At by_control(std::size_t screen, std::uint16_t control) const {
        return find(screen, [&](const Element& e) { return control_id(e) == control; });
    }
    At by_element_id(std::size_t screen, std::uint16_t id) const {
        return find(screen, [&](const Element& e) { return element_id(e) == id; });
    }
    std::optional<Action> click(At at, std::uint32_t map_width = 64) {
        const auto [x, y] = centre(at);
        return ui.click(map_width, x, y);
    }
    // Main menu button j of screen 0.
    At menu(std::size_t j) const { return {0, ui.menu_buttons().at(j)}; }
};

}  // namespace qx::ui::test
