#pragma once

// Small text helpers shared by the components that read texts: white-space trimming and ASCII case.

#include <string>
#include <string_view>

namespace qx::codec {

// The text without the Unicode white space (the White_Space property) at either end; malformed UTF-8 is no
// white space.
std::string_view trim(std::string_view text);
// A-Z lowered to a-z; every other byte kept as it is, whatever the locale.
std::string ascii_lower(std::string_view text);
// Equal but for the case of A-Z.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace qx::codec
