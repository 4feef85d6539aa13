/*
 * Builds errors as a chain of texts, outermost context first, which full() joins with ": ", as in
 * "writing a.txt: Permission denied".
 */
#include "qx/install/error.hpp"

namespace qx::install {

Error Error::msg(std::string text) {
    Error e;
    e.chain_.push_back(std::move(text));
    return e;
}

Error Error::io(std::error_code code) {
    Error e;
    e.chain_.push_back(code.message());
    e.code_ = code;
    e.io_ = true;
    return e;
}

Error Error::invalid_data(std::string text) {
    Error e = msg(std::move(text));
    e.io_ = true;
    return e;
}

Error Error::context(std::string text) && {
    chain_.insert(chain_.begin(), std::move(text));
    // Only the io mark is dropped; code_ still holds the system's code under the added context.
    io_ = false;
    return std::move(*this);
}

Error Error::context(std::string text) const& {
    // The copy is a temporary, so this calls the && overload and leaves *this unchanged.
    return Error(*this).context(std::move(text));
}

std::string Error::full() const {
    std::string out;
    for (const auto& t : chain_) {
        if (!out.empty()) out += ": ";
        out += t;
    }
    return out;
}

}  // namespace qx::install
