/*
 * Checks which elements of the options menu carry a role, what a click or drag on them changes,
 * and which action comes back. Settings opens the menu on one page, looks elements up by role and
 * turns a slider value into a pointer position. The panel tests then click or drag and compare the
 * returned action with the settings the interface itself holds, since an accepted change is stored
 * there and also handed out. They also check how buttons, label colours and knobs show the stored
 * state. The last test takes the slider arithmetic alone, without an interface.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "hud_fixture.hpp"
#include "qx/ui/drag.hpp"

namespace qx::ui {
namespace {

using test::Hud;

// The options menu (menu 4) open on a page: 0 window, 1 sound, 2 scrolling, 3 messages.
struct Settings {
    Hud h;
    explicit Settings(std::size_t page) {
        h.ui.open_menu = 4;
        h.ui.page = page;
    }
    // All three properties must match, so a role whose flag is set is found only when the caller
    // passes true. A missing role records a failure but does not stop the test, which goes on with
    // an empty position.
    At option(options::RoleKind kind, std::uint8_t index = 0, bool on = false) const {
        for (const auto& [at, r] : h.ui.option_roles)
            if (r.kind == kind && r.index == index && r.on == on) return at;
        ADD_FAILURE() << "no option role " << int(kind);
        return {};
    }
    // Sound roles are keyed by element alone, as they all lie on screen 37; the screen number is
    // added here to form a full position.
    At sound(sound::RoleKind kind, std::uint8_t index) const {
        for (const auto& [element, r] : h.ui.sound_roles)
            if (r.kind == kind && r.index == index) return {37, element};
        ADD_FAILURE() << "no sound role " << int(kind) << " " << int{index};
        return {37, 0};
    }
    // The pointer's x over a slider's track at the value.
    float x_at(At track, At knob, float value) const {
        const Element& t = h.ui.screens[track.first].elements[track.second];
        const Element& k = h.ui.screens[knob.first].elements[knob.second];
        // The knob's centre travels the track's width less one knob width, starting half a knob
        // in. With a track at 100, 120 wide, and a knob of 20, the value 0.5 gives 100 + 10 + 50 =
        // 160, the inverse of slider::value.
        return float(t.x) + float(k.width) / 2 + float(t.width - k.width) * value;
    }
    // No action and an action of another kind both give nothing, so a comparison fails cleanly
    // instead of std::get throwing.
    std::optional<options::Options> options_of(const std::optional<Action>& a) const {
        if (!a || !a->is<action::Options>()) return std::nullopt;
        return std::get<action::Options>(*a).options;
    }
};

TEST(OptionsRoles, TheControlIdTable) {
    const Hud h;
    // A kind without any role reads as 0 through operator[], so its check fails with a plain
    // count.
    std::map<options::RoleKind, int> counts;
    for (const auto& [at, r] : h.ui.option_roles)
        ++counts[r.kind];
    using K = options::RoleKind;
    EXPECT_EQ(counts[K::Resolution], 3);
    EXPECT_EQ(counts[K::Hd], 2);
    EXPECT_EQ(counts[K::HdLabel], 2);
    EXPECT_EQ(counts[K::MessageKind], 13);
    EXPECT_EQ(counts[K::ScrollSpeed], 1);
    EXPECT_EQ(counts[K::ScrollKnob], 1);
    EXPECT_EQ(counts[K::Label], 23);
    EXPECT_TRUE(options::assign({}).empty());
}

TEST(OptionsPanel, EachSwitchGivesTheEditedOptions) {
    Settings s(0);
    s.h.ui.options = options::Options{};
    struct Case {
        const char* what;
        options::RoleKind kind;
        std::uint8_t index;
        bool on;
        // The edit is applied to a copy of the current options to form the expected result, so
        // each case states only its own difference.
        std::function<void(options::Options&)> change;
    };
    using K = options::RoleKind;
    const Case cases[] = {
        {"resolution 2", K::Resolution, 2, false, [](options::Options& o) { o.resolution = 2; }},
        {"filter", K::Filter, 0, false, [](options::Options& o) { o.filter = true; }},
        {"help", K::ExtendedHelp, 0, false, [](options::Options& o) { o.extended_help = true; }},
        {"edge scrolling", K::EdgeScroll, 0, false, [](options::Options& o) { o.edge_scroll = false; }},
        {"opening messages", K::OpenMessages, 0, false, [](options::Options& o) { o.open_messages = false; }},
        {"message bit 1", K::MessageKind, 1, false, [](options::Options& o) { o.messages &= ~2u; }},
        {"message bit 27", K::MessageKind, 27, false, [](options::Options& o) { o.messages &= ~(1u << 27); }},
    };
    // The screens in page order: a control on screen 38 is found at position 2, so page 2 is
    // opened before the click.
    const std::size_t pages[] = {36, 37, 38, 39};
    for (const Case& c : cases) {
        const At at = s.option(c.kind, c.index, c.on);
        s.h.ui.page = std::size_t(std::ranges::find(pages, at.first) - std::begin(pages));
        // The starting point is whatever the earlier cases left, so the changes add up over the
        // loop. A new case must flip something that still has its old value at that point.
        options::Options want = s.h.ui.options;
        c.change(want);
        // Cleared first, so that the sound checked below can only come from this click.
        s.h.ui.pending_sound.reset();
        EXPECT_EQ(s.options_of(s.h.click(at)), want) << c.what;
        EXPECT_EQ(s.h.ui.options, want) << c.what;
        EXPECT_EQ(s.h.ui.pending_sound, SUB) << c.what;
        // The button's pressed look must agree with the role's own reading of the options after
        // the change.
        EXPECT_EQ(s.h.ui.pressed(at.first, at.second), s.h.ui.option_roles.at(at).selected(s.h.ui.options))
            << c.what;
    }
    // The resolution switch shows the chosen size.
    s.h.ui.page = 0;
    const At r2 = s.option(K::Resolution, 2);
    const At r1 = s.option(K::Resolution, 1);
    EXPECT_TRUE(s.h.ui.pressed(r2.first, r2.second));
    EXPECT_FALSE(s.h.ui.pressed(r1.first, r1.second));
    // A click on the current choice is swallowed and gives no options action, so nothing new is
    // handed out to be stored.
    EXPECT_EQ(s.h.click(r2), Action(action::Consumed{})) << "already chosen";
}

TEST(OptionsPanel, HdNeedsTheGraphicsAndItsTextsAreGreyedWithout) {
    Settings s(0);
    // Without the graphics the click is swallowed and the setting stays off; the same element
    // works once they are available.
    s.h.ui.options.hd_available = false;
    const At on = s.option(options::RoleKind::Hd, 0, true);
    EXPECT_EQ(s.h.click(on), Action(action::Consumed{}));
    EXPECT_FALSE(s.h.ui.options.hd);
    const At label = s.option(options::RoleKind::HdLabel, 0, true);
    const auto greyed = s.h.ui.field_text(label.first, label.second);
    ASSERT_TRUE(greyed);
    // The second half of a field's text is its colour, here the grey of an unavailable choice.
    EXPECT_EQ(greyed->second, (render::Rgb{140, 132, 116}));
    s.h.ui.options.hd_available = true;
    const auto a = s.options_of(s.h.click(on));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->hd);
    EXPECT_NE(s.h.ui.field_text(label.first, label.second)->second, (render::Rgb{140, 132, 116}));
}

TEST(OptionsPanel, TheScrollSpeedSliderOnlyWithEdgeScrolling) {
    Settings s(2);
    ASSERT_EQ(s.h.ui.panel(), 38u);
    const At track = s.option(options::RoleKind::ScrollSpeed);
    const At knob = s.option(options::RoleKind::ScrollKnob);
    s.h.ui.options.scroll_speed = 0.5f;
    s.h.ui.options.edge_scroll = false;
    const float y = s.h.centre(track).second;
    // The value depends on the exact x, so the click is placed by x_at and not at the control's
    // centre. With edge scrolling off it is swallowed: no drag begins and the speed stays 0.5.
    EXPECT_EQ(s.h.ui.click(64, s.x_at(track, knob, 0.25f), y), Action(action::Consumed{}));
    EXPECT_EQ(s.h.ui.dragging, std::nullopt);
    EXPECT_FLOAT_EQ(s.h.ui.options.scroll_speed, 0.5f);
    s.h.ui.options.edge_scroll = true;
    // Pressing the track sets the value at once and starts the drag, which is remembered by the
    // track and not by the knob.
    const auto a = s.options_of(s.h.ui.click(64, s.x_at(track, knob, 0.25f), y));
    ASSERT_TRUE(a);
    EXPECT_FLOAT_EQ(a->scroll_speed, 0.25f);
    EXPECT_EQ(s.h.ui.dragging, track);
    EXPECT_EQ(s.h.ui.drag(s.x_at(track, knob, 0.25f)), std::nullopt)
        << "unchanged: the file is not rewritten";
    // Positions past either end of the track are clamped, so 1000 gives 1 and -50 gives 0.
    const auto right = s.options_of(s.h.ui.drag(1000));
    ASSERT_TRUE(right);
    EXPECT_FLOAT_EQ(right->scroll_speed, 1.0f);
    const Element& t = s.h.ui.screens[38].elements[track.second];
    const Element& k = s.h.ui.screens[38].elements[knob.second];
    // At full value the shift is the whole travel, which puts the knob's right edge on the track's
    // end.
    EXPECT_FLOAT_EQ(slider::knob_shift(s.h.ui, knob), float(t.width - k.width));
    const auto left = s.options_of(s.h.ui.drag(-50));
    ASSERT_TRUE(left);
    EXPECT_FLOAT_EQ(left->scroll_speed, 0.0f);
}

TEST(SoundRoles, SwitchesTracksKnobsAndLabels) {
    const Hud h;
    std::vector<std::pair<sound::RoleKind, std::uint8_t>> volumes, knobs;
    std::vector<std::uint16_t> labels;
    int toggles = 0;
    // The tracks are collected in the order of the roles, and the checks below rely on that order
    // to tell which track belongs to which volume.
    for (const auto& [element, r] : h.ui.sound_roles) {
        if (r.kind == sound::RoleKind::Toggle) ++toggles;
        if (r.kind == sound::RoleKind::Volume) volumes.emplace_back(r.kind, r.index);
        if (r.kind == sound::RoleKind::VolumeKnob) knobs.emplace_back(r.kind, r.index);
        if (r.kind == sound::RoleKind::SoundLabel) labels.push_back(r.text);
    }
    EXPECT_EQ(toggles, 4);
    ASSERT_EQ(volumes.size(), 4u);
    EXPECT_EQ(volumes[0].second, 0);
    EXPECT_EQ(volumes[1].second, 1);
    EXPECT_EQ(volumes[2].second, 2) << "the first track under the voice switch";
    EXPECT_EQ(volumes[3].second, 3) << "the second is the microphone's";
    EXPECT_EQ(knobs.size(), 4u);
    // Sorted so that the check does not depend on where the labels stand on the screen.
    std::ranges::sort(labels);
    EXPECT_EQ(labels, (std::vector<std::uint16_t>{919, 920, 921, 922, 923}));
    // Indices 0 to 36 only, so screen 37, where the sound controls lie, does not exist and no role
    // may be given.
    Screens few(37);
    EXPECT_TRUE(sound::assign(few).empty()) << "a set of fewer than 38 screens";
}

TEST(SoundPanel, SwitchesAndVolumesGiveTheEditedSettings) {
    Settings s(1);
    ASSERT_EQ(s.h.ui.panel(), 37u);
    s.h.ui.audio = audio::Settings{};
    // These point into the interface's live settings, in the order of the toggle roles' indices,
    // so reading one after a click shows the stored change.
    const bool* switches[] = {&s.h.ui.audio.sfx, &s.h.ui.audio.music, &s.h.ui.audio.own_music,
                              &s.h.ui.audio.voice};
    for (std::uint8_t k = 0; k < 4; ++k) {
        const bool before = *switches[k];
        const At at = s.sound(sound::RoleKind::Toggle, k);
        EXPECT_EQ(s.h.ui.pressed(at.first, at.second), before);
        const auto a = s.h.click(at);
        ASSERT_TRUE(a && a->is<action::Sound>()) << int{k};
        EXPECT_EQ(*switches[k], !before);
        // The action carries the complete settings, not just the switch that changed.
        EXPECT_EQ(std::get<action::Sound>(*a).settings, s.h.ui.audio);
        EXPECT_EQ(s.h.ui.pressed(at.first, at.second), !before);
    }
    // Pointers to members, because the value is read from the settings inside the returned action
    // and not from the interface.
    float audio::Settings::*volumes[] = {&audio::Settings::sfx_volume, &audio::Settings::music_volume,
                                         &audio::Settings::voice_volume, &audio::Settings::mic_volume};
    for (std::uint8_t c = 0; c < 4; ++c) {
        const At track = s.sound(sound::RoleKind::Volume, c);
        const At knob = s.sound(sound::RoleKind::VolumeKnob, c);
        const float y = s.h.centre(track).second;
        const auto a = s.h.ui.click(64, s.x_at(track, knob, 0.5f), y);
        ASSERT_TRUE(a && a->is<action::Sound>()) << int{c};
        EXPECT_FLOAT_EQ(std::get<action::Sound>(*a).settings.*volumes[c], 0.5f) << int{c};
        // A drag to the same spot changes nothing and so gives no second action.
        EXPECT_EQ(s.h.ui.drag(s.x_at(track, knob, 0.5f)), std::nullopt) << "unchanged";
        const Element& t = s.h.ui.screens[37].elements[track.second];
        const Element& k = s.h.ui.screens[37].elements[knob.second];
        EXPECT_FLOAT_EQ(slider::knob_shift(s.h.ui, knob), float(t.width - k.width) * 0.5f);
    }
}

TEST(SliderGeometry, ValuesAndPercents) {
    // The track spans 100 to 220. With the 20 wide knob the centre runs from 110 to 210, so 160 is
    // halfway; without a knob the full width counts, and 60 of 120 is again 0.5.
    Element track;
    track.x = 100;
    track.width = 120;
    Element knob;
    knob.width = 20;
    Element wide;
    // Wider than the track, so the travel would be negative; the result must still be 0 at 99 and
    // 1 at 201.
    wide.width = 200;
    struct Case {
        float x;
        const Element* knob;
        float value;
    };
    const Case cases[] = {
        {110, &knob, 0},   {90, &knob, 0},       {210, &knob, 1}, {500, &knob, 1}, {160, &knob, 0.5f},
        {100, nullptr, 0}, {160, nullptr, 0.5f}, {99, &wide, 0},  {201, &wide, 1},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(slider::value(c.x, track, c.knob), c.value) << c.x;
    // Rounded to the nearest percent, so 0.4 gives 0 and 0.6 gives 1; negative values are held at
    // 0.
    const std::pair<float, std::uint8_t> percents[] = {{0, 0},     {0.004f, 0}, {0.006f, 1}, {0.994f, 99},
                                                       {0.5f, 50}, {1, 100},    {-1, 0}};
    for (const auto& [v, p] : percents)
        EXPECT_EQ(slider::percent(v), p) << v;
}

}  // namespace
}  // namespace qx::ui
