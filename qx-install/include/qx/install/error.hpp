#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace qx::install {

// An error with a chain of context texts over its cause, outermost first ("opening x" over "No such file").
// The innermost entry may be an operating-system error, whose code is kept for callers that test it.
class Error {
  public:
    static Error msg(std::string text);
    // An operating-system error, shown as the system's own text.
    static Error io(std::error_code code);
    // An I/O error of the invalid-data kind: bad bytes met while streaming.
    static Error invalid_data(std::string text);

    // This error placed under a new outer context text.
    Error context(std::string text) &&;
    Error context(std::string text) const&;

    // The outermost text.
    const std::string& message() const { return chain_.front(); }
    // All texts, outermost first.
    const std::vector<std::string>& chain() const { return chain_; }
    // The chain joined with ": ".
    std::string full() const;
    // The display text: the whole chain, as the program's error report shows it.
    std::string to_string() const { return full(); }

    // The operating-system error at the bottom of the chain, if any.
    std::optional<std::error_code> os_error() const { return code_; }
    // True for errors made by `io` or `invalid_data` (I/O errors met while reading).
    bool is_io() const { return io_; }

    bool operator==(const Error&) const = default;

  private:
    std::vector<std::string> chain_;
    std::optional<std::error_code> code_;
    bool io_ = false;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) {
    return std::unexpected(std::move(e));
}
inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected(Error::msg(std::move(text)));
}

}  // namespace qx::install

template <>
struct fmt::formatter<qx::install::Error> : fmt::formatter<std::string_view> {
    auto format(const qx::install::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.full(), ctx);
    }
};
