// Slider dragging: the pointer over a dragged track sets the slider's value and says what the change means.
#include <algorithm>
#include <cmath>

#include "ids.hpp"
#include "qx/ui/drag.hpp"
#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace slider {

namespace {

// The screens with sliders: the goods distribution, the sound panel, the scroll speed and the orders.
constexpr std::size_t GOODS = screen::GOODS_DISTRIBUTION, SOUND = screen::SOUND,
                      SCROLL = screen::OPTIONS_SCROLL;

// The first element of the map whose role passes the test, on the screen.
template <class Map, class Test>
const Element* first_of(const Screens& screens, const Map& roles, std::size_t screen, Test test) {
    // Goes through the map in key order and returns the first match, or null if no role on the
    // screen passes.
    for (const auto& [at, role] : roles)
        if (at.first == screen && test(role)) return element_of(screens, at);
    return nullptr;
}

// The sound roles are keyed by element alone, so `first_of` does not fit and the screen is added
// here.
const Element* sound_element(const Ui& ui, sound::RoleKind kind, std::uint8_t channel) {
    for (const auto& [element, role] : ui.sound_roles)
        if (role.kind == kind && role.index == channel) return element_of(ui.screens, {SOUND, element});
    return nullptr;
}

// Points into `s`, so that `Ui::drag` can write the new volume through it; null for a channel
// above 3.
float* volume(audio::Settings& s, std::uint8_t channel) {
    switch (channel) {
        case 0:
            return &s.sfx_volume;
        case 1:
            return &s.music_volume;
        case 2:
            return &s.voice_volume;
        case 3:
            return &s.mic_volume;
        default:
            return nullptr;
    }
}

// How many pixels the knob stands from the track's left end, the counterpart of `value`. A track
// of 100 with a knob of 20 leaves 80 free, so 0.25 gives 20. A knob wider than its track stays at
// 0.
float shift(const Element* track, const Element& knob, float v) {
    if (track == nullptr) return 0;
    const int free = std::max(0, int{track->width} - int{knob.width});
    return float(free) * std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

// Puts the middle of the knob under the pointer. For a track at x 50, 100 wide, with a knob of 20,
// pointer x 80 gives (80 - 50 - 10) / 80 = 0.25. Without a knob the whole width counts.
float value(float x, const Element& track, const Element* knob) {
    const float k = knob != nullptr ? float(knob->width) : 0.0f;
    // A knob as wide as the track leaves no way to travel; 1 then stands in, which avoids a
    // division by zero or a negative range.
    const float range = k < float(track.width) ? float(track.width) - k : 1.0f;
    const float v = (x - float(track.x) - k * 0.5f) / range;
    // `clamp` would let a NaN through, so it is turned into 0 first.
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// The negated test also catches NaN, which is not greater than 0. The cap keeps the cast to 8 bits
// in range.
std::uint8_t percent(float v) {
    if (!(v > 0)) return 0;
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(v * 100)));
}

// Each branch follows the same path: check that the element is a knob, find the track with the
// same index on the same screen, and hand the current setting, scaled to 0 to 1, to `shift`.
// Everything else gets 0 and so stays where it is.
float knob_shift(const Ui& ui, At at) {
    const Element* knob = element_of(ui.screens, at);
    if (knob == nullptr) return 0;
    const auto [screen, element] = at;
    if (screen == GOODS) {
        const auto role = ui.goods.roles.find(at);
        if (role == ui.goods.roles.end() || role->second.kind != goods::RoleKind::Knob) return 0;
        const std::uint8_t k = role->second.index;
        if (k >= ui.goods.consumers.size()) return 0;
        const Element* track = first_of(ui.screens, ui.goods.roles, GOODS, [&](const goods::Role& r) {
            return r.kind == goods::RoleKind::Slider && r.index == k;
        });
        return shift(track, *knob, float(ui.goods.consumers[k].percent) / 100);
    }
    if (screen::is_orders(screen)) {
        const auto role = ui.orders_roles.find(at);
        if (role == ui.orders_roles.end() || role->second.kind != orders::RoleKind::RatioKnob) return 0;
        const std::uint8_t k = role->second.index;
        // The ratios belong to the selected object, so without a selection that has orders the
        // knob rests at 0.
        if (k >= 4 || !ui.selected || !ui.selected->orders) return 0;
        const Element* track = first_of(ui.screens, ui.orders_roles, screen, [&](const orders::Role& r) {
            return r.kind == orders::RoleKind::Ratio && r.index == k;
        });
        return shift(track, *knob, float(ui.selected->orders->ratio[k]) / 100);
    }
    if (screen == SOUND) {
        const auto role = ui.sound_roles.find(element);
        if (role == ui.sound_roles.end() || role->second.kind != sound::RoleKind::VolumeKnob) return 0;
        // `volume` needs settings it may hand out for writing, while `ui` is const here; the copy
        // serves that and is only read.
        audio::Settings copy = ui.audio;
        const float* v = volume(copy, role->second.index);
        if (v == nullptr) return 0;
        return shift(sound_element(ui, sound::RoleKind::Volume, role->second.index), *knob, *v);
    }
    // Asked for every element drawn: screens without a slider end here, before a role lookup.
    if (screen != screen::OPTIONS && screen != screen::OPTIONS_SCROLL && screen != screen::OPTIONS_MORE)
        return 0;
    const auto role = ui.option_roles.find(at);
    if (role == ui.option_roles.end() || role->second.kind != options::RoleKind::ScrollKnob) return 0;
    const Element* track = first_of(ui.screens, ui.option_roles, screen, [](const options::Role& r) {
        return r.kind == options::RoleKind::ScrollSpeed;
    });
    return shift(track, *knob, ui.options.scroll_speed);
}

}  // namespace slider

// Turns the pointer's x into the new setting of the dragged slider and returns the action that
// reports it. None when nothing is dragged, when the element is not a slider known here, or when
// the setting stays the same. The sections run in order, each returning for its own slider, so
// only the scroll speed screen reaches the last one.
std::optional<Action> Ui::drag(float x) {
    if (!dragging) return std::nullopt;
    const auto [s, e] = *dragging;
    const Element* track = element_of(screens, *dragging);
    if (track == nullptr) return std::nullopt;
    // 1. A goods distribution slider.
    if (s == slider::GOODS) {
        const auto role = goods.roles.find(*dragging);
        if (role == goods.roles.end() || role->second.kind != goods::RoleKind::Slider) return std::nullopt;
        const std::uint8_t k = role->second.index;
        const Element* knob = slider::first_of(screens, goods.roles, s, [&](const goods::Role& r) {
            return r.kind == goods::RoleKind::Knob && r.index == k;
        });
        // `set_weight` decides whether there is an order to send; without a command the drag
        // reports nothing.
        if (auto command = goods.set_weight(0, k, slider::percent(slider::value(x, *track, knob))))
            return action::Order{std::move(*command)};
        return std::nullopt;
    }
    // 2. A weapon ratio: its own ratio only, the others stay as they are.
    if (const auto role = orders_roles.find(*dragging);
        role != orders_roles.end() && role->second.kind == orders::RoleKind::Ratio) {
        const std::uint8_t k = role->second.index;
        if (k >= 4 || !selected || !selected->orders) return std::nullopt;
        const Element* knob = slider::first_of(screens, orders_roles, s, [&](const orders::Role& r) {
            return r.kind == orders::RoleKind::RatioKnob && r.index == k;
        });
        std::array<std::uint8_t, 4> ratio = selected->orders->ratio;
        // Only here is the pointer moved left by `COLUMN` before it is measured against the track.
        ratio[k] = slider::percent(slider::value(x - COLUMN, *track, knob));
        // Compared after rounding to whole percents, so pointer moves within the same percent send
        // no further order.
        if (ratio == selected->orders->ratio) return std::nullopt;
        // `knob_shift` reads this ratio, so storing it at once lets the knob follow the pointer.
        selected->orders->ratio = ratio;
        return action::Order{sim::command::SetWeaponRatio{.player = 0, .ratio = ratio}};
    }
    // 3. A volume.
    if (s != slider::SCROLL) {
        const auto role = sound_roles.find(e);
        // `sound_roles` knows only element numbers, and the same number may occur on another
        // screen, so the screen must be checked as well.
        if (s != slider::SOUND || role == sound_roles.end() || role->second.kind != sound::RoleKind::Volume)
            return std::nullopt;
        const Element* knob = slider::sound_element(*this, sound::RoleKind::VolumeKnob, role->second.index);
        float* v = slider::volume(audio, role->second.index);
        if (v == nullptr) return std::nullopt;
        const float next = slider::value(x, *track, knob);
        // An exact comparison is enough: the stored value comes from the same calculation, and a
        // pointer moving on past the track's end keeps giving the same clamped 0 or 1.
        if (next == *v) return std::nullopt;
        *v = next;
        return action::Sound{audio};
    }
    // 4. The scroll speed.
    const Element* knob = slider::first_of(screens, option_roles, s, [](const options::Role& r) {
        return r.kind == options::RoleKind::ScrollKnob;
    });
    // The knob's width enters the calculation, which is why the knob was looked up; if none was
    // found, `value` takes its width as 0.
    const float next = slider::value(x, *track, knob);
    if (next == options.scroll_speed) return std::nullopt;
    options.scroll_speed = next;
    return action::Options{options};
}

}  // namespace qx::ui
