/*
 * Writes and reads JSON text. The writer appends to one string and tracks commas and indentation
 * with two flags and a depth, so a key() or element() call has to come before each member's value.
 * The reader walks the text with a single position: peek() skips white space and shows the next
 * byte, and the read functions dispatch on it and consume the value. The first error is stored
 * with its line and column, and false is passed up. The table-driven functions at the end build
 * records and enums from these steps, going through enter() and leave() so that nesting stays
 * limited.
 */
#include "qx/codec/json.hpp"

#include <charconv>
#include <cmath>

namespace qx::codec::json {

std::string Error::to_string() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

// ---- writer ----

void Writer::unsigned_integer(std::uint64_t v) {
    // The longest 64-bit value has 20 characters, so the conversion cannot run out of room and its
    // error code needs no check.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::signed_integer(std::int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::floating(double v) {
    // JSON has no form for NaN or the infinities, so they are written as null and do not read back
    // as numbers.
    if (!std::isfinite(v)) {
        null();
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    out_ += s;
    // Keeps the value a floating-point number when read again: 2.0 is printed as "2" and becomes
    // "2.0", while "1e+300" already shows what it is.
    if (s.find_first_of(".e") == std::string_view::npos) out_ += ".0";
}

// Copies the text in runs and breaks off only at a byte that needs an escape. Bytes from 0x80 up
// pass through unchanged, so the output is valid UTF-8 only if the input was.
void Writer::string(std::string_view v) {
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Unsigned, because a plain char may be signed and would put the bytes of non-ASCII
        // characters below 0x20.
        const auto c = static_cast<unsigned char>(v[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out_.append(v.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\r':
                out_ += "\\r";
                break;
            default:
                out_ += "\\u00";
                out_ += hex[c >> 4];
                out_ += hex[c & 15];
        }
    }
    // The rest after the last escape, or the whole text when there was none.
    out_.append(v.data() + run, v.size() - run);
    out_ += '"';
}

// Comes before each key or array element: a comma unless it is the container's first, then in
// pretty form a new line indented two spaces per open level.
void Writer::separator() {
    if (!first_) out_ += ',';
    if (pretty_) {
        out_ += '\n';
        out_.append(indent_ * 2, ' ');
    }
    first_ = false;
}

void Writer::begin_object() {
    out_ += '{';
    ++indent_;
    // One pair of flags serves all levels. Opening a container overwrites the parent's state,
    // which close() can restore without a stack, since the parent then certainly has a value.
    first_ = true;
    has_value_ = false;
}

void Writer::key(std::string_view name) {
    separator();
    string(name);
    out_ += pretty_ ? ": " : ":";
    has_value_ = true;
}

void Writer::close(char c) {
    --indent_;
    // An empty container stays on one line as {} or [], because `has_value_` is still false from
    // its opening.
    if (pretty_ && has_value_) {
        out_ += '\n';
        out_.append(indent_ * 2, ' ');
    }
    out_ += c;
    // The container just closed is a value of its parent, which therefore has a value and is not empty.
    has_value_ = true;
    first_ = false;
}

void Writer::end_object() {
    close('}');
}

void Writer::begin_array() {
    out_ += '[';
    ++indent_;
    first_ = true;
    has_value_ = false;
}

void Writer::element() {
    separator();
    has_value_ = true;
}

void Writer::end_array() {
    close(']');
}

// ---- reader ----

namespace {
bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
}  // namespace

void Reader::position_of(std::size_t index, Error& e) const {
    index = std::min(index, text_.size());
    std::size_t line = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        if (text_[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    e.line = line;
    e.column = index - start;
}

// For errors noticed after the offending byte was consumed: `pos_` is then just past it, which
// makes the column that byte's number counted from 1. fail_next() is for a byte only looked at.
bool Reader::fail(std::string message) {
    if (!error_) {
        Error e{std::move(message)};
        position_of(pos_, e);
        error_ = std::move(e);
    }
    return false;
}

bool Reader::fail_next(std::string message) {
    if (!error_) {
        Error e{std::move(message)};
        // Counts the unread byte as if it were consumed, so a bad first byte is reported at column
        // 1. At the end of the text there is none to count.
        position_of(std::min(pos_ + 1, text_.size()), e);
        error_ = std::move(e);
    }
    return false;
}

// Skips white space for good but leaves the byte it returns unread. Callers rely on `pos_`
// standing on that byte afterwards. The casts keep bytes in 0 to 255 where char is signed.
int Reader::peek() {
    while (pos_ < text_.size() && is_space(static_cast<unsigned char>(text_[pos_])))
        ++pos_;
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : end;
}

bool Reader::finish() {
    // White space may follow the value, nothing else.
    if (peek() != end) return fail_next("trailing characters");
    return true;
}

bool Reader::enter() {
    // The count is put back before failing, so a refused level is not counted as open. With 3
    // left, two levels can be open and the third is refused.
    if (--depth_left_ == 0) {
        ++depth_left_;
        return fail_next("recursion limit exceeded");
    }
    // Consumes the opening bracket, so the caller must have peeked it and must not skip it again.
    ++pos_;
    return true;
}

bool Reader::read_literal(std::string_view word) {
    // Stops right after the word without looking further: in "nullx" the x is left for the next
    // step to refuse.
    for (char c : word) {
        if (pos_ >= text_.size()) return fail_next("EOF while parsing a value");
        if (text_[pos_] != c) return fail_next("expected ident");
        ++pos_;
    }
    return true;
}

bool Reader::hex4(std::uint16_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
        if (pos_ >= text_.size()) return fail_next("EOF while parsing a string");
        // Consumed before it is tested, which is why a bad digit is reported with fail() and not
        // fail_next().
        const char c = text_[pos_++];
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return fail("invalid escape");
        }
        // Each digit shifts the earlier ones up by four bits, so 00e9 ends as 0xE9; four digits
        // fill the 16 bits exactly.
        out = static_cast<std::uint16_t>(out << 4 | d);
    }
    return true;
}

// Reads the string at '"'. Without escapes the result is a view of the input; with escapes it is built in
// the scratch buffer.
bool Reader::parse_string(std::string_view& out) {
    ++pos_;  // the opening quote
    const std::size_t start = pos_;
    bool escaped = false;
    // The buffer is reused by each string read, so a view returned from it lasts only until the
    // next one. Callers must finish with a key or name before they read the value after it.
    scratch_.clear();
    std::size_t run = pos_;
    for (;;) {
        if (pos_ >= text_.size()) return fail_next("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            const std::string_view raw = text_.substr(run, pos_ - run);
            // Only the bytes since the last escape are checked, the earlier runs having been
            // checked at their escapes. Cutting there is sound because a multi-byte UTF-8 sequence
            // contains no quote or backslash.
            if (!utf8_valid(raw)) {
                pos_ += 1;
                return fail("invalid unicode code point");
            }
            if (escaped) {
                scratch_.append(raw);
                out = scratch_;
            } else {
                out = text_.substr(start, pos_ - start);
            }
            ++pos_;
            return true;
        }
        if (c < 0x20) {
            ++pos_;
            return fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c != '\\') {
            ++pos_;
            continue;
        }
        // An escape: the raw bytes before it are copied (after checking them) and the escape decoded.
        const std::string_view raw = text_.substr(run, pos_ - run);
        if (!utf8_valid(raw)) return fail("invalid unicode code point");
        scratch_.append(raw);
        escaped = true;
        ++pos_;
        if (pos_ >= text_.size()) return fail_next("EOF while parsing a string");
        const char e = text_[pos_++];
        switch (e) {
            case '"':
                scratch_ += '"';
                break;
            case '\\':
                scratch_ += '\\';
                break;
            case '/':
                scratch_ += '/';
                break;
            case 'b':
                scratch_ += '\b';
                break;
            case 'f':
                scratch_ += '\f';
                break;
            case 'n':
                scratch_ += '\n';
                break;
            case 'r':
                scratch_ += '\r';
                break;
            case 't':
                scratch_ += '\t';
                break;
            case 'u': {
                std::uint16_t n1 = 0;
                if (!hex4(n1)) return false;
                std::uint32_t cp = n1;
                // The second half of a surrogate pair cannot stand first. With the checks below,
                // no surrogate reaches utf8_append(), which expects a scalar value.
                if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail("lone leading surrogate in hex escape");
                if (n1 >= 0xD800 && n1 <= 0xDBFF) {
                    if (pos_ >= text_.size()) return fail_next("EOF while parsing a string");
                    if (text_[pos_] != '\\') {
                        ++pos_;
                        return fail("unexpected end of hex escape");
                    }
                    ++pos_;
                    if (pos_ >= text_.size()) return fail_next("EOF while parsing a string");
                    if (text_[pos_] != 'u') {
                        ++pos_;
                        return fail("unexpected end of hex escape");
                    }
                    ++pos_;
                    std::uint16_t n2 = 0;
                    if (!hex4(n2)) return false;
                    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
                    cp = ((static_cast<std::uint32_t>(n1) - 0xD800) << 10 |
                          (static_cast<std::uint32_t>(n2) - 0xDC00)) +
                         0x10000;
                }
                utf8_append(scratch_, static_cast<char32_t>(cp));
                break;
            }
            default:
                return fail("invalid escape");
        }
        // The next raw run starts after the escape, so its source characters are never copied.
        run = pos_;
    }
}

bool Reader::read_string(std::string_view& out) {
    // No white space is skipped and the quote is not tested, so the caller must have peeked '"'.
    // The view may point into the scratch buffer.
    return parse_string(out);
}

bool Reader::read_string_value(std::string& out) {
    if (peek() != '"') return invalid_type("a string");
    std::string_view s;
    if (!parse_string(s)) return false;
    // Copied, so unlike the view from read_string() the result outlives the next string read.
    out.assign(s);
    return true;
}

// Reads a number's text exactly: integers without fraction or exponent become u64 or negative i64 when they
// fit, everything else (and -0) a double.
bool Reader::parse_number_token(Number* out) {
    // The caller has already peeked '-' or a digit; the first access below relies on it.
    const std::size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    if (pos_ >= text_.size()) return fail_next("EOF while parsing a value");
    const auto first = static_cast<unsigned char>(text_[pos_]);
    if (!is_digit(first)) return fail_next("invalid number");
    bool fits = true;
    std::uint64_t mag = 0;
    if (first == '0') {
        ++pos_;
        // A leading zero must stand alone before the fraction or exponent: 0.5 and 0e1 are
        // numbers, 01 is not.
        if (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_])))
            return fail_next("invalid number");
    } else {
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) {
            const auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
            // Tests for overflow before multiplying. With `mag` 1844674407370955161 a further 5
            // still fits, giving exactly UINT64_MAX, and a 6 does not. Once false, `fits` stays
            // false while the remaining digits are only passed over.
            if (mag > (UINT64_MAX - d) / 10) fits = false;
            if (fits) mag = mag * 10 + d;
            ++pos_;
        }
    }
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (pos_ >= text_.size()) return fail_next("EOF while parsing a value");
        // At least one digit must follow the point, so "1." is refused.
        if (!is_digit(static_cast<unsigned char>(text_[pos_]))) return fail_next("invalid number");
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= text_.size()) return fail_next("EOF while parsing a value");
        if (!is_digit(static_cast<unsigned char>(text_[pos_]))) return fail_next("invalid number");
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }
    // Without a destination only the grammar is checked, so a skipped 1e999 passes although
    // reading it would fail.
    if (!out) return true;
    if (!is_float && fits) {
        if (!negative) {
            out->kind = Number::Kind::unsigned_integer;
            out->u = mag;
            return true;
        }
        // The negative range reaches one further than the positive, to 2^63. Zero is left out
        // because an integer cannot hold the sign of -0.
        if (mag != 0 && mag <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            out->kind = Number::Kind::signed_integer;
            // Negated as unsigned, where wrapping is defined: a magnitude of 2^63 becomes
            // INT64_MIN without signed overflow.
            out->i = static_cast<std::int64_t>(0 - mag);
            return true;
        }
    }
    double f = 0;
    // Converts the token from its sign on, independent of the locale. Integers too large for 64
    // bits come here too, so 18446744073709551616 becomes the nearest double.
    const auto r = std::from_chars(text_.data() + start, text_.data() + pos_, f);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is refused. Underflow needs a negative exponent or a zero
        // integer part.
        const std::string_view tok = text_.substr(start, pos_ - start);
        const auto e = tok.find_first_of("eE");
        const bool tiny = e != std::string_view::npos ? (e + 1 < tok.size() && tok[e + 1] == '-')
                                                      : tok.substr(negative ? 1 : 0, 2) == "0.";
        if (!tiny) return fail("number out of range");
        f = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || !std::isfinite(f)) {
        return fail("number out of range");
    }
    out->kind = Number::Kind::floating;
    out->f = f;
    return true;
}

bool Reader::read_number(Number& out) {
    return parse_number_token(&out);
}

namespace {
Unexpected describe_number(const Number& n) {
    switch (n.kind) {
        case Number::Kind::unsigned_integer:
            return Unexpected::unsigned_integer(n.u);
        case Number::Kind::signed_integer:
            return Unexpected::signed_integer(n.i);
        case Number::Kind::floating:
            break;
    }
    return Unexpected::floating_point(n.f);
}
}  // namespace

// Always fails. A scalar is read first, so the message can show its value and a malformed one is
// reported as a syntax error instead. Arrays and objects are not read, only named, with the
// position at their bracket.
bool Reader::invalid_type(std::string_view expected) {
    const int c = peek();
    switch (c) {
        case end:
            return fail_next("EOF while parsing a value");
        case 'n':
            if (!read_literal("null")) return false;
            // The qualified name is needed here, since inside the class the plain one finds this
            // member function.
            return fail(qx::codec::invalid_type(Unexpected::of(Unexpected::Kind::null), expected));
        case 't':
            if (!read_literal("true")) return false;
            return fail(qx::codec::invalid_type(Unexpected::boolean(true), expected));
        case 'f':
            if (!read_literal("false")) return false;
            return fail(qx::codec::invalid_type(Unexpected::boolean(false), expected));
        case '"': {
            std::string_view s;
            if (!parse_string(s)) return false;
            return fail(qx::codec::invalid_type(Unexpected::string(s), expected));
        }
        case '[':
            return fail_next(qx::codec::invalid_type(Unexpected::of(Unexpected::Kind::sequence), expected));
        case '{':
            return fail_next(qx::codec::invalid_type(Unexpected::of(Unexpected::Kind::map), expected));
        default:
            if (c == '-' || is_digit(c)) {
                Number n;
                if (!parse_number_token(&n)) return false;
                return fail(qx::codec::invalid_type(describe_number(n), expected));
            }
            return fail_next("expected value");
    }
}

// The limit is the caller's, so one function serves several widths. With `max` 255, 256 and -1 are
// invalid values, while 1.0 and -0 are an invalid type because both are parsed as floating point.
// `out` is written only on success.
bool Reader::read_unsigned(std::uint64_t max, std::string_view name, std::uint64_t& out) {
    const int c = peek();
    if (c != '-' && !is_digit(c)) return invalid_type(name);
    Number n;
    if (!parse_number_token(&n)) return false;
    switch (n.kind) {
        case Number::Kind::unsigned_integer:
            if (n.u > max) return fail(invalid_value(Unexpected::unsigned_integer(n.u), name));
            out = n.u;
            return true;
        case Number::Kind::signed_integer:
            return fail(invalid_value(Unexpected::signed_integer(n.i), name));
        case Number::Kind::floating:
            break;
    }
    return fail(qx::codec::invalid_type(Unexpected::floating_point(n.f), name));
}

bool Reader::read_signed(std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out) {
    const int c = peek();
    if (c != '-' && !is_digit(c)) return invalid_type(name);
    Number n;
    if (!parse_number_token(&n)) return false;
    switch (n.kind) {
        case Number::Kind::unsigned_integer:
            // Integers without a minus sign arrive as unsigned, so the upper limit is tested here
            // and the lower one below. The cast requires `max` not to be negative. For -128 to
            // 127, 128 fails here and -129 there.
            if (n.u > static_cast<std::uint64_t>(max))
                return fail(invalid_value(Unexpected::unsigned_integer(n.u), name));
            out = static_cast<std::int64_t>(n.u);
            return true;
        case Number::Kind::signed_integer:
            if (n.i < min) return fail(invalid_value(Unexpected::signed_integer(n.i), name));
            out = n.i;
            return true;
        case Number::Kind::floating:
            break;
    }
    return fail(qx::codec::invalid_type(Unexpected::floating_point(n.f), name));
}

bool Reader::read_bool(bool& out) {
    const int c = peek();
    if (c == 't') {
        // Set before the word is checked, so `out` means something only when the call succeeds.
        out = true;
        return read_literal("true");
    }
    if (c == 'f') {
        out = false;
        return read_literal("false");
    }
    return invalid_type("a boolean");
}

bool Reader::read_double(double& out) {
    const int c = peek();
    if (c != '-' && !is_digit(c)) return invalid_type("f64");
    Number n;
    if (!parse_number_token(&n)) return false;
    switch (n.kind) {
        case Number::Kind::unsigned_integer:
            // Integers are accepted as doubles; above 2^53 the nearest representable value is
            // taken.
            out = static_cast<double>(n.u);
            break;
        case Number::Kind::signed_integer:
            out = static_cast<double>(n.i);
            break;
        case Number::Kind::floating:
            out = n.f;
    }
    return true;
}

// Steps to the next member of an open object. The caller sets `first` before the first call and
// passes it back each time. With `has` true the position is past the colon, ready for the value;
// with `has` false the closing brace is consumed and the level left, so the caller must not close
// it again.
bool Reader::next_key(bool& first, std::string_view& key, bool& has) {
    int c = peek();
    if (c == '}') {
        ++pos_;
        leave();
        has = false;
        return true;
    }
    if (c == end) return fail_next("EOF while parsing an object");
    if (!first) {
        if (c != ',') return fail_next("expected `,` or `}`");
        ++pos_;
        c = peek();
    }
    first = false;
    // Only reachable after a comma, because a brace without one was handled at the top.
    if (c == '}') return fail_next("trailing comma");
    if (c == end) return fail_next("EOF while parsing a value");
    if (c != '"') return fail_next("key must be a string");
    if (!parse_string(key)) return false;
    c = peek();
    if (c == end) return fail_next("EOF while parsing an object");
    if (c != ':') return fail_next("expected `:`");
    ++pos_;
    has = true;
    return true;
}

// The array counterpart of next_key(), with one difference: the closing bracket is left unread,
// and the caller closes the list with end_list() when `has` comes back false.
bool Reader::next_element(bool& first, bool& has) {
    int c = peek();
    if (c == ']') {
        has = false;
        return true;
    }
    if (c == end) return fail_next("EOF while parsing a list");
    if (!first) {
        if (c != ',') return fail_next("expected `,` or `]`");
        ++pos_;
        c = peek();
        if (c == ']') return fail_next("trailing comma");
    }
    first = false;
    if (c == end) return fail_next("EOF while parsing a value");
    has = true;
    return true;
}

// Closes an array whose expected elements have all been read. For two elements, "[1,2]" passes,
// "[1,2,]" is a trailing comma and "[1,2,3]" has trailing characters.
bool Reader::end_fixed() {
    const int c = peek();
    if (c == ']') {
        ++pos_;
        leave();
        return true;
    }
    if (c == end) return fail_next("EOF while parsing a list");
    if (c == ',') {
        ++pos_;
        if (peek() == ']') return fail_next("trailing comma");
    }
    return fail_next("trailing characters");
}

// Iterative, so deep input cannot exhaust the stack; every level still counts toward the nesting limit.
bool Reader::skip_value() {
    // One bit per open container: set for an object, clear for an array.
    std::array<bool, depth_limit> is_object{};
    // The number of entries in use; the innermost open container is at `open - 1`.
    std::size_t open = 0;
    for (;;) {
        // A value.
        int c = peek();
        switch (c) {
            case end:
                return fail_next("EOF while parsing a value");
            case 'n':
                if (!read_literal("null")) return false;
                break;
            case 't':
                if (!read_literal("true")) return false;
                break;
            case 'f':
                if (!read_literal("false")) return false;
                break;
            case '"': {
                std::string_view s;
                // Skipped text is still checked in full, so bad escapes or broken UTF-8 under an
                // unknown key fail the whole read.
                if (!parse_string(s)) return false;
                break;
            }
            case '[':
            case '{': {
                // Has to come before the entry is stored below, since its nesting limit is the
                // only check made ahead of that write.
                if (!enter()) return false;
                is_object[open++] = c == '{';
                bool first = true;
                bool has = false;
                if (c == '{') {
                    std::string_view key;
                    if (!next_key(first, key, has)) return false;
                } else {
                    if (!next_element(first, has)) return false;
                    if (!has) end_list();
                }
                if (has) continue;  // read the first member's value
                // The container was empty and is already closed, so it counts as a finished value
                // itself.
                --open;
                break;
            }
            default:
                if (c == '-' || is_digit(c)) {
                    if (!parse_number_token(nullptr)) return false;
                    break;
                }
                return fail_next("expected value");
        }
        // After a value: close finished containers or move to the next member.
        for (;;) {
            if (open == 0) return true;
            // A container stays on the stack only once a member of it was found, so a comma is
            // required from here on.
            bool first = false;
            bool has = false;
            if (is_object[open - 1]) {
                std::string_view key;
                if (!next_key(first, key, has)) return false;
            } else {
                if (!next_element(first, has)) return false;
                if (!has) end_list();
            }
            if (has) break;
            // Closing a container finishes a value of its parent, so the loop goes round again. In
            // {"a":[1]} the 1 is followed by closing the array, then the object, and then `open`
            // is 0.
            --open;
        }
    }
}

// ---- generic reading: records and enumerations ----

namespace detail {

namespace {

std::string expected_text(std::string_view kind, std::string_view owner, std::string_view name) {
    // An empty owner gives "struct X", a variant's enum gives "struct variant E::V".
    if (owner.empty()) return fmt::format("{} {}", kind, name);
    return fmt::format("{} {}::{}", kind, owner, name);
}

// The array form; its opening bracket was peeked. Trailing defaulted fields may be left off.
bool read_fields_array(Reader& r, void* record, const RecordRead& what) {
    const std::size_t size = what.fields.size();
    if (!r.enter()) return false;
    bool first = true;
    for (std::size_t i = 0; i < size; ++i) {
        bool has = false;
        if (!r.next_element(first, has)) return false;
        if (!has) {
            // The list ended after `i` elements, which is accepted only if each field left is
            // defaulted; those fields are not touched. With three fields and only the last
            // defaulted, [1,2] passes and [1] fails with length 1.
            for (std::size_t k = i; k < size; ++k) {
                if (!what.fields[k].defaulted) {
                    return r.fail(invalid_length(
                        i, with_elements(expected_text(what.kind, what.owner, what.name), size)));
                }
            }
            r.end_list();
            return true;
        }
        if (!what.fields[i].read(r, record)) return false;
    }
    // All fields are filled, so anything but the closing bracket is an error here, unlike unknown
    // keys in the object form.
    return r.end_fixed();
}

// The object form; its opening brace was peeked. Keys in any order, unknown ones skipped, each at most once.
bool read_fields_object(Reader& r, void* record, const RecordRead& what, bool* seen) {
    const std::size_t size = what.fields.size();
    if (!r.enter()) return false;
    bool first = true;
    for (;;) {
        bool has = false;
        std::string_view key;
        if (!r.next_key(first, key, has)) return false;
        if (!has) break;
        std::size_t i = 0;
        // Compares with each name in turn; `i` ending at `size` means an unknown key.
        while (i < size && what.fields[i].name != key)
            ++i;
        if (i == size) {
            if (!r.skip_value()) return false;
            continue;
        }
        // `seen` needs an entry per field, all false on entry. Testing before the value is read
        // keeps a repeated key from overwriting the first value, and `key` is still intact for the
        // message.
        if (seen[i]) return r.fail(duplicate_field(key));
        seen[i] = true;
        if (!what.fields[i].read(r, record)) return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        // Checked in table order, so the first required field of the table is reported whatever
        // the order of the keys. This form goes by `may_be_absent`, the array form by `defaulted`.
        if (!seen[i] && !what.fields[i].may_be_absent) return r.fail(missing_field(what.fields[i].name));
    }
    return true;
}

// Always fails: a bare name was given for a variant that needs content, and the message names the
// form expected.
bool unit_variant_only(Reader& r, Shape shape) {
    const auto found = Unexpected::of(Unexpected::Kind::unit_variant);
    switch (shape) {
        case Shape::newtype:
            return r.fail(invalid_type(found, "newtype variant"));
        case Shape::tuple:
            return r.fail(invalid_type(found, "tuple variant"));
        default:
            return r.fail(invalid_type(found, "struct variant"));
    }
}

// The index of the variant called `name`, or the count when there is none (failing then).
std::size_t find_variant_named(Reader& r, std::span<const VariantReader> variants, std::string_view name) {
    std::size_t i = 0;
    while (i < variants.size() && variants[i].name != name)
        ++i;
    if (i == variants.size()) {
        // The list of names is collected only for the error message, so a successful lookup
        // allocates nothing.
        std::vector<std::string_view> names;
        names.reserve(variants.size());
        for (const auto& v : variants)
            names.push_back(v.name);
        r.fail(unknown_variant(name, names));
    }
    return i;
}

}  // namespace

bool read_record_body(Reader& r, void* record, const RecordRead& what, bool* seen) {
    // The bracket is only peeked, because the function chosen consumes it through enter().
    const int c = r.peek();
    if (c == '{') return read_fields_object(r, record, what, seen);
    if (c == '[') return read_fields_array(r, record, what);
    return r.invalid_type(expected_text(what.kind, what.owner, what.name));
}

bool read_tuple_body(Reader& r, void* record, const RecordRead& what) {
    // Tuples have no field names to match, so the object form is refused as a wrong type.
    if (r.peek() != '[') return r.invalid_type(expected_text(what.kind, what.owner, what.name));
    return read_fields_array(r, record, what);
}

bool read_unit(Reader& r, std::string_view kind, std::string_view owner, std::string_view name) {
    if (r.peek() == 'n') return r.read_literal("null");
    // Without a name the kind alone is the expected text, as in the "unit" call from
    // read_enum_body().
    if (name.empty()) return r.invalid_type(kind);
    return r.invalid_type(expected_text(kind, owner, name));
}

// Accepts two forms: a bare string "V" for a variant without content, and an object with the
// single key V and the content as its value.
bool read_enum_body(Reader& r, void* value, std::span<const VariantReader> variants) {
    const int c = r.peek();
    if (c == '"') {
        std::string_view name;
        if (!r.read_string(name)) return false;
        const std::size_t i = find_variant_named(r, variants, name);
        if (i == variants.size()) return false;
        if (variants[i].shape != Shape::unit) return unit_variant_only(r, variants[i].shape);
        variants[i].emplace(value);
        return true;
    }
    if (c == '{') {
        if (!r.enter()) return false;
        const int k = r.peek();
        if (k == Reader::end) return r.fail_next("EOF while parsing a value");
        if (k == '}') return r.fail_next("expected value");
        if (k != '"') return r.fail_next("key must be a string");
        std::string_view name;
        if (!r.read_string(name)) return false;
        // Looked up before the content is read, because reading a string there may overwrite the
        // buffer `name` points into.
        const std::size_t i = find_variant_named(r, variants, name);
        if (i == variants.size()) return false;
        const int colon = r.peek();
        if (colon == Reader::end) return r.fail_next("EOF while parsing an object");
        if (colon != ':') return r.fail_next("expected `:`");
        r.bump();
        const VariantReader& variant = variants[i];
        // A variant without a read function has no content; its object form is accepted only with
        // null, as in {"V":null}.
        if (variant.read != nullptr) {
            if (!variant.read(r, value)) return false;
        } else {
            variant.emplace(value);
            if (!read_unit(r, "unit", "", "")) return false;
        }
        const int close = r.peek();
        if (close == Reader::end) return r.fail_next("EOF while parsing an object");
        // Exactly one key is allowed, so a comma before a second one is refused here too.
        if (close != '}') return r.fail_next("expected value");
        r.bump();
        // Gives back the level taken by enter() above; next_key() is not used for this object, so
        // the brace and the level are handled by hand.
        r.leave();
        return true;
    }
    if (c == Reader::end) return r.fail_next("EOF while parsing a value");
    return r.fail_next("expected value");
}

}  // namespace detail

}  // namespace qx::codec::json
