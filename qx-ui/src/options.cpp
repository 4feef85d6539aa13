/*
 * Turns the elements of the options screens into roles and lets a role answer for itself against
 * an Options value. assign() scans three screens and stores what role_of() recognises, keyed by
 * screen and element index. A role then tells whether it is enabled, whether it shows as selected,
 * and which options a click would produce. Nothing here alters the options passed in: click()
 * returns a changed copy that the caller has to put into effect.
 */
#include "qx/ui/options.hpp"

#include "ids.hpp"

namespace qx::ui::options {

// Works on a copy and returns it only if something changed, so an empty result covers roles that
// do not react and clicks without effect alike.
std::optional<Options> Role::click(const Options& o) const {
    Options next = o;
    switch (kind) {
        case RoleKind::Resolution:
            next.resolution = index;
            break;
        case RoleKind::Hd:
            // Only the button that turns HD on depends on availability; turning it off works
            // regardless.
            if (on && !o.hd_available) return std::nullopt;
            next.hd = on;
            break;
        case RoleKind::Filter:
            next.filter = !o.filter;
            break;
        case RoleKind::ExtendedHelp:
            next.extended_help = !o.extended_help;
            break;
        case RoleKind::EdgeScroll:
            next.edge_scroll = !o.edge_scroll;
            break;
        case RoleKind::OpenMessages:
            next.open_messages = !o.open_messages;
            break;
        case RoleKind::MessageKind:
            // Flips a single bit: index 9 toggles mask 0x200 and leaves the other kinds alone. The
            // bound matters because shifting a 32-bit value by 32 or more is undefined; such an
            // index leaves the copy unchanged and so yields no result below.
            if (index < 32) next.messages = o.messages ^ (std::uint32_t{1} << index);
            break;
        default:
            return std::nullopt;
    }
    // Clicking the resolution or HD state already in force ends here, so the caller gets no
    // needless change.
    if (next == o) return std::nullopt;
    return next;
}

bool Role::enabled(const Options& o) const {
    switch (kind) {
        case RoleKind::HdLabel:
        case RoleKind::Hd:
            // The label follows the same rule as its button: the "on" side is disabled without HD,
            // the "off" side stays enabled.
            return !(on && !o.hd_available);
        case RoleKind::StaticA:
        case RoleKind::StaticB:
            // These pairs are fixed: the `on` half is enabled and, in selected(), shown as
            // selected, independent of the options. click() has no case for them.
            return on;
        case RoleKind::ScrollSpeed:
        case RoleKind::ScrollKnob:
            // The scroll speed and its knob are enabled only while edge scrolling is on.
            return o.edge_scroll;
        default:
            return true;
    }
}

bool Role::selected(const Options& o) const {
    switch (kind) {
        case RoleKind::Resolution:
            // Resolution and HD buttons act as radio groups: a button is selected when its own
            // value equals the current one, so the HD "off" button is selected while hd is false.
            return o.resolution == index;
        case RoleKind::Hd:
            return o.hd == on;
        case RoleKind::StaticA:
        case RoleKind::StaticB:
            return on;
        case RoleKind::Filter:
            return o.filter;
        case RoleKind::ExtendedHelp:
            return o.extended_help;
        case RoleKind::EdgeScroll:
            return o.edge_scroll;
        case RoleKind::OpenMessages:
            return o.open_messages;
        case RoleKind::MessageKind:
            // The same bound as in click() guards the shift; a larger index counts as not
            // selected.
            return index < 32 && ((o.messages >> index) & 1u) != 0;
        default:
            return false;
    }
}

namespace {

// The role of a control id, none for ids the panel does not know.
std::optional<Role> role_of(std::uint16_t control) {
    // Pairs of control id and the text id its label shows. Two controls may share a text, as 1162
    // and 1159 do with 1724, but a control id must occur once, because the search stops at the
    // first match.
    static constexpr std::pair<std::uint16_t, std::uint16_t> LABELS[] = {
        {1152, 1996}, {1153, 879},  {1154, 877}, {1155, 878},  {1177, 903},  {1161, 898},
        {1162, 1724}, {1163, 2124}, {1158, 900}, {1159, 1724}, {1160, 2124}, {1164, 896},
        {1140, 890},  {1141, 888},  {1147, 894}, {1151, 895},  {1180, 910},  {1181, 915},
        {1182, 913},  {1183, 904},  {1184, 918}, {1185, 909},  {1186, 908},  {1187, 917},
        {1188, 906},  {1189, 911},  {1190, 912}, {1191, 914},  {1192, 916},  {1193, 781}};
    // Pairs of control id and bit number in Options::messages. The bits are neither contiguous nor
    // in control order, so they cannot be computed from the id. A new bit must stay below 32 to
    // have an effect.
    static constexpr std::pair<std::uint16_t, std::uint8_t> MESSAGES[] = {
        {1206, 1},  {1205, 2},  {1204, 9},  {1203, 10}, {1202, 11}, {1201, 12}, {1199, 14},
        {1198, 17}, {1197, 18}, {1196, 19}, {1200, 25}, {1195, 26}, {1194, 27}};
    // Both tables are searched before the switch, so an id listed in them would hide a case for
    // the same id below.
    for (const auto& [id, text] : LABELS)
        if (control == id) return Role{RoleKind::Label, false, text, 0};
    for (const auto& [id, bit] : MESSAGES)
        if (control == id) return Role{RoleKind::MessageKind, false, 0, bit};
    namespace e = element;
    switch (control) {
        case e::HD_LABEL_ON:
            return Role{RoleKind::HdLabel, true, text::HD_LABEL_ON, 0};
        case e::HD_LABEL_OFF:
            return Role{RoleKind::HdLabel, false, text::HD_LABEL_OFF, 0};
        case e::OPTIONS_FIXED_LABEL:
            return Role{RoleKind::FixedLabel, false, 0, 0};
        case e::RESOLUTION_FIRST:
        case e::RESOLUTION_FIRST + 1:
        case e::RESOLUTION_LAST:
            // The offset from RESOLUTION_FIRST becomes the index that click() stores and
            // selected() compares, so the resolution ids must stay consecutive and in the order of
            // the option's values.
            return Role{RoleKind::Resolution, false, 0,
                        static_cast<std::uint8_t>(control - e::RESOLUTION_FIRST)};
        case e::HD_OFF:
        case e::HD_ON:
            // Both buttons of a pair share one kind; `on` records which of the two this is.
            return Role{RoleKind::Hd, control == e::HD_ON, 0, 0};
        case e::STATIC_A_OFF:
        case e::STATIC_A_ON:
            return Role{RoleKind::StaticA, control == e::STATIC_A_ON, 0, 0};
        case e::STATIC_B_OFF:
        case e::STATIC_B_ON:
            return Role{RoleKind::StaticB, control == e::STATIC_B_ON, 0, 0};
        case e::FILTER:
            return Role{RoleKind::Filter, false, 0, 0};
        case e::EXTENDED_HELP:
            return Role{RoleKind::ExtendedHelp, false, 0, 0};
        case e::EDGE_SCROLL:
            return Role{RoleKind::EdgeScroll, false, 0, 0};
        case e::SCROLL_SPEED:
            return Role{RoleKind::ScrollSpeed, false, 0, 0};
        case e::SCROLL_KNOB:
            return Role{RoleKind::ScrollKnob, false, 0, 0};
        case e::OPEN_MESSAGES:
            return Role{RoleKind::OpenMessages, false, 0, 0};
        default:
            return std::nullopt;
    }
}

}  // namespace

Roles assign(const Screens& screens) {
    Roles out;
    // A screen that screen_at() does not find is skipped, and elements with unknown ids get no
    // entry.
    for (const std::size_t screen : {screen::OPTIONS, screen::OPTIONS_SCROLL, screen::OPTIONS_MORE})
        if (const formats::Screen* s = screen_at(screens, screen))
            for (std::size_t i = 0; i < s->elements.size(); ++i)
                if (const auto role = role_of(control_id(s->elements[i]))) out[{screen, i}] = *role;
    return out;
}

}  // namespace qx::ui::options
