#pragma once

#include <string_view>

namespace qx::front {

// Whether a real HD site host is configured: the build's placeholder ends in the reserved ".invalid", and
// without a host the wizard names none and shows no link.
inline bool hd_site_known(std::string_view host) {
    return !host.empty() && !host.ends_with(".invalid");
}

}  // namespace qx::front
