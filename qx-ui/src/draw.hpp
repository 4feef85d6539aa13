#pragma once

// The pieces behind `Ui::quads`, `Ui::element_image` and `Ui::field_text`: the shared text colours and
// placement, and one function per panel for what that panel draws beyond its elements' own images.
// ui_draw.cpp puts the layers together; draw_image.cpp decides each element's image, draw_field.cpp each
// text field's text, draw_panels.cpp the texts that game-menu and dialog screens draw by control id.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/ui/ui.hpp"

namespace qx::ui::draw {

using render::Rgb;

// A text field's text with its colour; none draws nothing.
using Text = std::optional<std::pair<std::string, Rgb>>;

inline constexpr std::uint32_t TEXT_SIZE = 12;
inline constexpr Rgb HOVER_TEXT{255, 244, 200};
// The chat line and the names of the game menu's lists.
inline constexpr Rgb CHAT_TEXT{244, 236, 214};
inline constexpr Rgb BUILT_TEXT{244, 236, 214};
inline constexpr Rgb UNFINISHED_TEXT{255, 206, 92};
inline constexpr Rgb TOOLTIP_TEXT{255, 232, 170};
inline constexpr Rgb HELP_TEXT{230, 222, 200};
// What is being typed or is chosen: the save name, the chosen save, a marked consumer, a vesker target.
inline constexpr Rgb TYPING_TEXT{255, 200, 40};
inline constexpr Rgb DIM_TEXT{140, 132, 116};
inline constexpr Rgb RIVAL_TEXT{236, 120, 96};

inline float rounded(float v) {
    return std::round(v);
}

// The colour an element's text takes from the element's own colour index.
Rgb element_colour(const Element& e);

// The HUD's measure of a text at the HUD's size: the font's, else 6 pixels a byte.
std::function<float(std::string_view)> hud_measure(const Gpu& gpu);

// One line of text placed in the element by its alignment, centred vertically; (ox, oy) is the element's
// top left corner in the view.
void element_text(Gpu& gpu, std::vector<UiQuad>& out, const Element& e, float ox, float oy,
                  std::string_view text, Rgb colour);

// The roles that the interface's per-element tables give one element, none where a table has no entry.
// `quads` finds them for a whole screen in one ordered walk of each table instead of one search per table
// and element; the public `element_image` and `field_text` search for them.
struct Roles {
    const goods::Role* goods = nullptr;
    const statistic::Role* statistic = nullptr;
    const info::Image* info = nullptr;
    const messages::Role* message = nullptr;
    const Field* field = nullptr;
};
Roles roles_at(const Ui& ui, At at);

// The entries of an ordered table keyed by (screen, element) for one screen, visited in element order.
template <class Map>
class Cursor {
  public:
    // A table's first and last keys are at hand without a search: a screen outside them costs nothing.
    Cursor(const Map& map, std::size_t screen)
        : it_(map.empty() || screen < map.begin()->first.first || screen > map.rbegin()->first.first
                  ? map.end()
                  : map.lower_bound(At{screen, 0})),
          end_(map.end()),
          screen_(screen) {}
    // The entry of `element`; elements are asked for in ascending order.
    const typename Map::mapped_type* at(std::size_t element) {
        while (it_ != end_ && it_->first.first == screen_ && it_->first.second < element)
            ++it_;
        return it_ != end_ && it_->first == At{screen_, element} ? &it_->second : nullptr;
    }

  private:
    typename Map::const_iterator it_, end_;
    std::size_t screen_;
};

// `Ui::element_image` and `Ui::field_text` with the element's roles already found.
std::uint16_t element_image(const Ui& ui, std::size_t screen, std::size_t element, const Roles& roles);
Text field_text(const Ui& ui, std::size_t screen, std::size_t element, const Field& field);

// Where a panel draws something of its own for an element of a shown screen: the screen's index, the
// element's index and record, the screen's top left corner (x, y) and the element's (ox, oy).
struct Spot {
    std::size_t screen = 0;
    std::size_t index = 0;
    const Element& e;
    float x = 0, y = 0;
    float ox = 0, oy = 0;
};

// The texts that the game menu's pages and the demolish confirmation show by control id.
void panel_texts(Ui& ui, Gpu& gpu, std::vector<UiQuad>& out, const Spot& at);

// The message window's elements: a row's text or group icon, the chat line and the scroll and close
// buttons; `rows` holds the log's visible rows of this frame.
void message_element(const Ui& ui, Gpu& gpu, std::vector<UiQuad>& out, const Spot& at,
                     const messages::Role& r, const std::array<std::optional<messages::Log::Row>, 4>& rows);

// The two texts of a tutorial window, wrapped into their elements.
void tutorial_texts(Ui& ui, Gpu& gpu, std::vector<UiQuad>& out, std::size_t screen, float x, float y);

// The fill of a gauge element of the selected building's panel: the mine's productivity or the vehicle's
// production progress.
void gauge(const Ui& ui, Gpu& gpu, std::vector<UiQuad>& out, const Spot& at);

}  // namespace qx::ui::draw
