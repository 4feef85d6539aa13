#include "qx/ui/options.hpp"

namespace qx::ui::options {

std::optional<Options> Role::click(const Options& o) const {
    Options next = o;
    switch (kind) {
        case RoleKind::Resolution:
            next.resolution = index;
            break;
        case RoleKind::Hd:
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
            if (index < 32) next.messages = o.messages ^ (std::uint32_t{1} << index);
            break;
        default:
            return std::nullopt;
    }
    if (next == o) return std::nullopt;
    return next;
}

bool Role::enabled(const Options& o) const {
    switch (kind) {
        case RoleKind::HdLabel:
        case RoleKind::Hd:
            return !(on && !o.hd_available);
        case RoleKind::StaticA:
        case RoleKind::StaticB:
            return on;
        case RoleKind::ScrollSpeed:
        case RoleKind::ScrollKnob:
            return o.edge_scroll;
        default:
            return true;
    }
}

bool Role::selected(const Options& o) const {
    switch (kind) {
        case RoleKind::Resolution:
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
            return index < 32 && ((o.messages >> index) & 1u) != 0;
        default:
            return false;
    }
}

// The options panel fills in its element table.
Roles assign(const Screens& /*screens*/) {
    return {};
}

}  // namespace qx::ui::options
