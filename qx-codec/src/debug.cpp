/*
 * Appends pieces of a debug text to the caller's string: separators, optional field names and
 * decimal integers, with `first` remembering whether a comma is due.
 */
#include "qx/codec/debug.hpp"

namespace qx::codec::detail {

void debug_field_start(std::string& out, bool& first, bool named, std::string_view name) {
    if (!first) out += ", ";
    first = false;
    if (named) {
        out += name;
        out += ": ";
    }
}

void debug_unsigned(std::string& out, std::uint64_t v) {
    fmt::format_to(std::back_inserter(out), "{}", v);
}

void debug_signed(std::string& out, std::int64_t v) {
    fmt::format_to(std::back_inserter(out), "{}", v);
}

}  // namespace qx::codec::detail
