/*
 * Turns the command line into an Args value. parse_args checks each word for UTF-8, then walks the
 * words, looks each up in the constant OPTIONS table and either raises a bool or hands the next
 * word to the row's setter, which parses it and writes it into Args. The setters share the small
 * parsers for numbers, pairs, cells and points, and the first failure ends the parse with its
 * error. A word that is neither an option nor an option's value is the data folder, and
 * without_data_dir repeats that walk to drop it.
 */
#include "qx/game/options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "qx/codec/text.hpp"
#include "qx/game/platform/process.hpp"
#include "qx/sim/world.hpp"

namespace qx::game {

namespace {

// The text is copied into the error, so a temporary string from fmt::format may be passed.
std::unexpected<Error> fail(std::string_view text) {
    return std::unexpected(Error::msg(std::string(text)));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Folds only A to Z, so the result doesn't depend on the locale.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Reads a whole decimal number or fails; spaces, separators and trailing characters count as
// invalid digits. T may be as narrow as 8 bits, so the range is checked before each step and not
// afterwards.
template <class T>
Result<T> parse_integer(std::string_view text) {
    if (text.empty()) return fail("cannot parse integer from empty string");
    bool negative = false;
    // A minus is taken as a sign for signed types only. For an unsigned T it stays in the text and
    // fails below as an invalid digit, so "-5" is no std::uint8_t.
    if (text.front() == '+' || (std::is_signed_v<T> && text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        if (text.empty()) return fail("invalid digit found in string");
    }
    // Digits are taken from the left, so an overflow before a bad character is reported as the overflow.
    T value = 0;
    for (char c : text) {
        if (!is_digit(c)) return fail("invalid digit found in string");
        const T digit = static_cast<T>(c - '0');
        // A negative number is built downwards from zero, because the minimum has no positive
        // counterpart in T. For std::int8_t, "-128" goes -1, -12, -128 without ever holding +128.
        if (negative) {
            // Tests whether value * 10 - digit would pass the minimum, without computing it. With
            // std::int8_t and value -12, the digit 8 gives a limit of -120 / 10 = -12 and passes,
            // while the digit 9 gives -119 / 10 = -11 and fails.
            if (value < (std::numeric_limits<T>::min() + digit) / 10)
                return fail("number too small to fit in target type");
            value = static_cast<T>(value * 10 - digit);
        } else {
            // The same test upwards. With std::uint8_t and value 25, the digit 5 gives a limit of
            // 250 / 10 = 25 and passes, so 255 is read, while the digit 6 gives 249 / 10 = 24 and
            // 256 is refused.
            if (value > (std::numeric_limits<T>::max() - digit) / 10)
                return fail("number too large to fit in target type");
            value = static_cast<T>(value * 10 + digit);
        }
    }
    return value;
}

// Sign, then "inf", "infinity", "nan" in any case, or digits with an optional fraction (at least one digit
// in all) and an optional exponent.
bool float_syntax(std::string_view t) {
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    if (equals_ascii_nocase(t, "inf") || equals_ascii_nocase(t, "infinity") || equals_ascii_nocase(t, "nan"))
        return true;
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." alone
    // fails.
    std::size_t i = 0, digits = 0;
    while (i < t.size() && is_digit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i]))
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < t.size() && is_digit(t[i]))
            ++i, ++exponent_digits;
        // An exponent mark needs digits after it, so "1e" and "1e+" fail.
        if (exponent_digits == 0) return false;
    }
    // Anything left over, such as the "x" in "1.5x", makes the whole text invalid.
    return i == t.size();
}

Result<float> parse_float(std::string_view text) {
    if (text.empty()) return fail("cannot parse float from empty string");
    // The syntax is checked first because std::from_chars stops at the first character it can't
    // use and still reports success for what came before.
    if (!float_syntax(text)) return fail("invalid float literal");
    const bool negative = text.front() == '-';
    // std::from_chars accepts no leading plus, so the sign is cut off here and a minus is put back
    // on the result. float_syntax has already made sure that there is one sign at most.
    if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes infinity, too small zero, as correctly rounded decimal conversion gives.
        double wide = 0;
        std::from_chars(text.data(), text.data() + text.size(), wide);
        value = std::abs(wide) >= 1 ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (ec != std::errc{} || end != text.data() + text.size()) {
        return fail("invalid float literal");
    }
    return negative ? -value : value;
}

// The text before and after the first `separator`; none without one.
std::optional<std::pair<std::string_view, std::string_view>> split(std::string_view text, char separator) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{text.substr(0, at), text.substr(at + 1)};
}

// The text split at every comma, when it holds exactly `count` parts.
template <std::size_t N>
std::optional<std::array<std::string_view, N>> split_exact(std::string_view text) {
    std::array<std::string_view, N> parts;
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t at = text.find(',');
        // The last part must hold no further comma, otherwise the text has more than N parts.
        if (i + 1 == N) {
            if (at != std::string_view::npos) return std::nullopt;
            parts[i] = text;
        } else {
            if (at == std::string_view::npos) return std::nullopt;
            parts[i] = text.substr(0, at);
            text.remove_prefix(at + 1);
        }
    }
    return parts;
}

// Both coordinates must fit in 16 bits, so "70000,1" gives none. The reason is dropped here, and
// callers answer with their usage text instead.
std::optional<Pos> cell_of(std::string_view text) {
    const auto pair = parse_pair<std::uint16_t>(text, ',');
    if (!pair) return std::nullopt;
    return Pos{pair->first, pair->second};
}

std::optional<Point> point_of(std::string_view text) {
    const auto pair = parse_pair<float>(text, ',');
    if (!pair) return std::nullopt;
    return Point{pair->first, pair->second};
}

// Lets store tell list fields from the others at compile time.
template <class>
inline constexpr bool IS_VECTOR = false;
template <class T>
inline constexpr bool IS_VECTOR<std::vector<T>> = true;

// A list appends every occurrence; any other field takes the last one.
template <class Field, class V>
void store(Field& field, V&& value) {
    if constexpr (IS_VECTOR<Field>)
        field.push_back(std::forward<V>(value));
    else
        field = std::forward<V>(value);
}

// The type to parse for a field: the T inside a std::optional or std::vector, or the field's own
// type. set_number needs it because the number is read before it is stored.
template <class Field>
struct ValueOf {
    using type = Field;
};
template <class T>
struct ValueOf<std::optional<T>> {
    using type = T;
};
template <class T>
struct ValueOf<std::vector<T>> {
    using type = T;
};

using Setter = Result<void> (*)(Args&, std::string_view value, std::string_view usage);

// M is a pointer to an Args member, given as a template argument, so each field gets a plain
// function of its own that fits the Setter pointer in the table. Text is taken as it is, empty
// included, and this setter can't fail.
template <auto M>
Result<void> set_text(Args& a, std::string_view v, std::string_view) {
    store(a.*M, std::string(v));
    return {};
}

// Range and signedness follow from the field's type. The number's own error is passed on, without
// a usage text.
template <auto M>
Result<void> set_number(Args& a, std::string_view v, std::string_view) {
    using T = typename ValueOf<std::remove_reference_t<decltype(a.*M)>>::type;
    auto n = parse_number<T>(v);
    if (!n) return std::unexpected(std::move(n.error()));
    store(a.*M, *n);
    return {};
}

// Any fault in the cell, be it a missing comma, a bad digit or a value over 65535, is reported as
// the usage text.
template <auto M>
Result<void> set_cell(Args& a, std::string_view v, std::string_view usage) {
    const auto cell = cell_of(v);
    if (!cell) return fail(usage);
    store(a.*M, *cell);
    return {};
}

template <auto M>
Result<void> set_point(Args& a, std::string_view v, std::string_view usage) {
    const auto point = point_of(v);
    if (!point) return fail(usage);
    store(a.*M, *point);
    return {};
}

// Assigns directly and not through store, so a repeated option replaces the pair.
template <auto M, char Separator>
Result<void> set_u32_pair(Args& a, std::string_view v, std::string_view usage) {
    const auto pair = parse_pair<std::uint32_t>(v, Separator);
    if (!pair) return fail(usage);
    a.*M = *pair;
    return {};
}

// A picture needs both sides; the upper bound is the GPU's, checked when the run has its device.
Result<void> set_size(Args& a, std::string_view v, std::string_view usage) {
    const auto pair = parse_pair<std::uint32_t>(v, 'x');
    if (!pair) return fail(usage);
    // Zero is a valid std::uint32_t and gets through parse_pair, so "0x600" is read as the sides 0
    // and 600 and is refused only here.
    if (pair->first == 0 || pair->second == 0) return fail(fmt::format("{}: each side at least 1", usage));
    a.size = *pair;
    return {};
}

// NAME@X,Y is cut at the first '@', so a name can't contain one: in "a@b@1,2" the rest "b@1,2" is
// no cell and the usage is reported. The name itself isn't checked, not even for being empty.
template <auto M>
Result<void> set_named_cell(Args& a, std::string_view v, std::string_view usage) {
    const auto parts = split(v, '@');
    if (!parts) return fail(usage);
    const auto cell = cell_of(parts->second);
    if (!cell) return fail(usage);
    store(a.*M, NamedCell{std::string(parts->first), *cell});
    return {};
}

// X,Y@N: the cell before the first '@', the number after it (a plain number error).
template <class T>
Result<std::pair<Pos, T>> cell_at_number(std::string_view v, std::string_view usage) {
    const auto parts = split(v, '@');
    if (!parts) return fail(usage);
    const auto cell = cell_of(parts->first);
    if (!cell) return fail(usage);
    auto n = parse_number<T>(parts->second);
    if (!n) return std::unexpected(std::move(n.error()));
    return std::pair{*cell, *n};
}

// X,Y[@P]: the slot P - 1 of a u8 P >= 1, slot 0 without one. `usage` ends in "[@P]".
Result<SlotCell> cell_and_slot(std::string_view v, std::string_view usage) {
    // Cuts the four characters of "[@P]", so an error about the slot can show the form with "@P"
    // as required. A table row whose usage lacks that ending would get a garbled message.
    const std::string_view with_slot = usage.substr(0, usage.size() - 4);
    const auto parts = split(v, '@');
    const auto cell = cell_of(parts ? parts->first : v);
    if (!cell) return fail(usage);
    if (!parts) return SlotCell{*cell, 0};
    const auto p = parse_number<std::uint8_t>(parts->second);
    // P counts from 1, so 0 is refused before the subtraction below could wrap it to 255. "5,6@2"
    // gives slot 1, and "5,6" and "5,6@1" both give slot 0.
    if (!p || *p == 0) return fail(fmt::format("{}@P", with_slot));
    return SlotCell{*cell, static_cast<std::uint8_t>(*p - 1)};
}

// The first '@' ends the name and the rest goes to cell_and_slot, which looks for a second one:
// "tank@5,6@2" becomes the name "tank", the cell 5,6 and slot 1.
Result<void> set_vesker(Args& a, std::string_view v, std::string_view usage) {
    const auto parts = split(v, '@');
    if (!parts) return fail(usage);
    auto at = cell_and_slot(parts->second, usage);
    if (!at) return std::unexpected(std::move(at.error()));
    a.vesker.push_back({std::string(parts->first), at->cell, at->slot});
    return {};
}

// Takes the same cell and slot as set_vesker, without a name before them.
Result<void> set_manakopter(Args& a, std::string_view v, std::string_view usage) {
    auto at = cell_and_slot(v, usage);
    if (!at) return std::unexpected(std::move(at.error()));
    a.manakopter.push_back(*at);
    return {};
}

Result<void> set_defeat(Args& a, std::string_view v, std::string_view) {
    const auto p = parse_number<std::uint8_t>(v);
    if (!p) return std::unexpected(p.error());
    // Stored counted from 0: 3 becomes 2. Both 1 and 0 become 0, unlike in cell_and_slot, where 0
    // is an error.
    a.defeat.push_back(*p == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(*p - 1));
    return {};
}

// Appends, so the option may be given several times, and the entries keep their order on the
// command line.
Result<void> set_darken(Args& a, std::string_view v, std::string_view usage) {
    auto r = cell_at_number<std::uint32_t>(v, usage);
    if (!r) return std::unexpected(std::move(r.error()));
    a.darken.push_back({r->first, r->second});
    return {};
}

// Holds one value: a later occurrence replaces an earlier one, where set_darken collects them.
Result<void> set_fly(Args& a, std::string_view v, std::string_view usage) {
    auto r = cell_at_number<std::uint64_t>(v, usage);
    if (!r) return std::unexpected(std::move(r.error()));
    a.fly = FlyArg{r->first, r->second};
    return {};
}

// The point must be a pair of floats before the first '@'. The steps after it are a float too, so
// "100,200@-1.5" is valid.
Result<void> set_wheel(Args& a, std::string_view v, std::string_view usage) {
    const auto parts = split(v, '@');
    if (!parts) return fail(usage);
    const auto point = point_of(parts->first);
    if (!point) return fail(usage);
    auto steps = parse_float(parts->second);
    if (!steps) return std::unexpected(std::move(steps.error()));
    a.wheel.push_back({point->x, point->y, *steps});
    return {};
}

// The number comes first, so the text after the first '@' may hold more of them: "12@a@b" gives 12
// and "a@b". The text may be empty.
Result<void> set_chat(Args& a, std::string_view v, std::string_view usage) {
    const auto parts = split(v, '@');
    if (!parts) return fail(usage);
    auto t = parse_number<std::uint64_t>(parts->first);
    if (!t) return std::unexpected(std::move(t.error()));
    a.chat = ChatArg{*t, std::string(parts->second)};
    return {};
}

// The number is read before the cell, so when both are wrong the number's error is the one
// reported.
Result<void> set_cast(Args& a, std::string_view v, std::string_view usage) {
    const auto parts = split(v, '@');
    if (!parts) return fail(usage);
    auto spell = parse_number<std::uint8_t>(parts->first);
    if (!spell) return std::unexpected(std::move(spell.error()));
    const auto cell = cell_of(parts->second);
    if (!cell) return fail(usage);
    a.cast = CastArg{*spell, *cell};
    return {};
}

// Here the cell is checked before the number, and a bad number gets the usage added as context.
Result<void> set_group(Args& a, std::string_view v, std::string_view usage) {
    const auto parts = split(v, '@');
    if (!parts) return fail(usage);
    const auto cell = cell_of(parts->second);
    if (!cell) return fail(usage);
    auto g = parse_number<std::uint8_t>(parts->first);
    if (!g) return std::unexpected(std::move(g.error()).context(std::string(usage)));
    a.group = GroupArg{*g, *cell};
    return {};
}

// Takes exactly four floats. A bad one fails with its own error plus the usage as context, while a
// wrong count of parts gives the usage alone.
Result<void> set_drag(Args& a, std::string_view v, std::string_view usage) {
    const auto parts = split_exact<4>(v);
    if (!parts) return fail(usage);
    std::array<float, 4> f{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto n = parse_float((*parts)[i]);
        if (!n) return std::unexpected(std::move(n.error()).context(std::string(usage)));
        f[i] = *n;
    }
    a.drag = DragArg{f[0], f[1], f[2], f[3]};
    return {};
}

// Six parts: four 16-bit coordinates, a name and a signed 8-bit number. In "1,2,3,4,wood,-5" the
// name is part 4 and the number part 5, so the name can't contain a comma.
Result<void> set_route(Args& a, std::string_view v, std::string_view usage) {
    const auto p = split_exact<6>(v);
    if (!p) return fail(usage);
    std::array<std::uint16_t, 4> xy{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto n = parse_number<std::uint16_t>((*p)[i]);
        if (!n) return std::unexpected(std::move(n.error()));
        xy[i] = *n;
    }
    auto n = parse_number<std::int8_t>((*p)[5]);
    if (!n) return std::unexpected(std::move(n.error()));
    a.route.push_back({std::string((*p)[4]), xy[0], xy[1], xy[2], xy[3], *n});
    return {};
}

// Like set_route with one cell: the name is the third part on the command line but goes first into
// the stored entry.
Result<void> set_order(Args& a, std::string_view v, std::string_view usage) {
    const auto p = split_exact<4>(v);
    if (!p) return fail(usage);
    auto x = parse_number<std::uint16_t>((*p)[0]);
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = parse_number<std::uint16_t>((*p)[1]);
    if (!y) return std::unexpected(std::move(y.error()));
    auto n = parse_number<std::int8_t>((*p)[3]);
    if (!n) return std::unexpected(std::move(n.error()));
    a.order.push_back({std::string((*p)[2]), *x, *y, *n});
    return {};
}

// Accepts "M" or "M,TAB", the tab being 0 when left out. "3,1" gives menu 3 and tab 1, "x" gives
// no menu and tab 0, and "3,x" fails because the tab must be a number.
Result<void> set_menu(Args& a, std::string_view v, std::string_view) {
    const auto parts = split(v, ',');
    const std::string_view first = parts ? parts->first : v;
    const std::string_view second = parts ? parts->second : std::string_view("0");
    const auto menu = parse_number<std::uint64_t>(first);  // not a number: no menu, and no error
    auto tab = parse_number<std::uint64_t>(second);
    if (!tab) return std::unexpected(std::move(tab.error()));
    a.menu = MenuArg{menu ? std::optional(*menu) : std::nullopt, *tab};
    return {};
}

Result<void> set_rclick(Args& a, std::string_view v, std::string_view usage) {
    const auto point = point_of(v);
    if (!point) return fail(usage);
    // A right click goes into the same list as the left ones, which keeps the order in which they
    // were given, and rclicks marks its index. The index is taken before the push: after one
    // --click, an --rclick records 1 and lands in click[1]. Swapping these two lines would mark
    // the entry after it.
    a.rclicks.push_back(a.click.size());
    a.click.push_back(*point);
    return {};
}

// One row of the table. Exactly one of `flag` and `set` is non-null, and parse_args decides by
// `flag` whether a value follows.
struct Option {
    std::string_view name;
    bool Args::*flag = nullptr;  // a switch without a value
    Setter set = nullptr;
    std::string_view usage = {};
};

// This builder and the next keep to that rule and are constexpr, so the table can be built at
// compile time.
constexpr Option flag(std::string_view name, bool Args::*field) {
    return {name, field, nullptr, {}};
}
constexpr Option value(std::string_view name, Setter set, std::string_view usage = {}) {
    return {name, nullptr, set, usage};
}

// The whole set of options. Names must differ, since find_option returns the first match. A row
// without a usage text needs a setter that doesn't report it, as set_text, set_number, set_defeat
// and set_menu don't; with the others an error would come out empty.
constexpr std::array OPTIONS{
    flag("--setup", &Args::setup),
    flag("--setup-demo", &Args::setup_demo),
    flag("--no-ui", &Args::no_ui),
    flag("--no-fog", &Args::no_fog),
    flag("--clock", &Args::clock),
    flag("--done", &Args::done),
    flag("--area", &Args::area),
    flag("--unload", &Args::unload),
    flag("--rudidi", &Args::rudidi),
    flag("--mute", &Args::mute),
    flag("--no-intro", &Args::no_intro),
    flag("--ai", &Args::ai),
    flag("--ai-all", &Args::ai_all),
    flag("--stats", &Args::stats),
    value("--map", set_text<&Args::map>),
    value("--shot", set_text<&Args::shot>),
    value("--net", set_text<&Args::net>),
    value("--save", set_text<&Args::save>),
    value("--load", set_text<&Args::load>),
    value("--typing", set_text<&Args::typing>),
    value("--update-shown", set_text<&Args::update_shown>),
    value("--say", set_text<&Args::say>),
    value("--front", set_number<&Args::front>),
    value("--drop", set_number<&Args::drop>),
    value("--quit", set_number<&Args::quit>),
    value("--net-save", set_number<&Args::net_save>),
    value("--forge-hash", set_number<&Args::forge_hash>),
    value("--burst", set_number<&Args::burst>),
    value("--computers", set_number<&Args::computers>),
    value("--space", set_number<&Args::space>),
    value("--ticks", set_number<&Args::ticks>),
    value("--after", set_number<&Args::after>),
    value("--final", set_number<&Args::final>),
    value("--mana", set_number<&Args::mana>),
    value("--carriers", set_number<&Args::carriers>),
    value("--race", set_number<&Args::race>),
    value("--difficulty", set_number<&Args::difficulty>),
    value("--defeat", set_defeat),
    value("--zoom", set_number<&Args::zoom>),
    value("--feedback", set_number<&Args::feedback>),
    value("--intro", set_number<&Args::intro>),
    value("--at", set_u32_pair<&Args::at, ','>, "--at X,Y"),
    value("--size", set_size, "--size WxH"),
    value("--film", set_u32_pair<&Args::film, ','>, "--film N,K"),
    value("--select", set_cell<&Args::select>, "--select X,Y"),
    value("--work-area", set_cell<&Args::work_area>, "--work-area X,Y"),
    value("--board", set_cell<&Args::board>, "--board X,Y"),
    value("--supply", set_cell<&Args::supply>, "--supply X,Y"),
    value("--convert", set_cell<&Args::convert>, "--convert X,Y"),
    value("--mark", set_cell<&Args::mark>, "--mark X,Y"),
    value("--double", set_cell<&Args::double_click>, "--double X,Y"),
    value("--lead", set_cell<&Args::lead>, "--lead X,Y"),
    value("--send", set_cell<&Args::send>, "--send X,Y"),
    value("--demolish", set_cell<&Args::demolish>, "--demolish X,Y"),
    value("--build-kopter", set_cell<&Args::build_kopter>, "--build-kopter X,Y"),
    value("--waypoint", set_cell<&Args::waypoint>, "--waypoint X,Y"),
    value("--hover", set_point<&Args::hover>, "--hover X,Y"),
    value("--mouse", set_point<&Args::mouse>, "--mouse X,Y"),
    value("--click", set_point<&Args::click>, "--click X,Y"),
    value("--rclick", set_rclick, "--rclick X,Y"),
    value("--click-after", set_point<&Args::click_after>, "--click-after X,Y"),
    value("--click-message", set_point<&Args::click_message>, "--click-message X,Y"),
    value("--fly", set_fly, "--fly X,Y@T"),
    value("--chat", set_chat, "--chat T@TEXT"),
    value("--cast", set_cast, "--cast SPELL@X,Y"),
    value("--group", set_group, "--group G@X,Y"),
    value("--preview", set_named_cell<&Args::preview>, "--preview NAME@X,Y"),
    value("--place", set_named_cell<&Args::place>, "--place NAME@X,Y"),
    value("--stack", set_named_cell<&Args::stack>, "--stack GOOD@X,Y"),
    value("--vehicle", set_named_cell<&Args::vehicle>, "--vehicle NAME@X,Y"),
    value("--vesker", set_vesker, "--vesker NAME@X,Y[@P]"),
    value("--manakopter", set_manakopter, "--manakopter X,Y[@P]"),
    value("--darken", set_darken, "--darken X,Y@R"),
    value("--wheel", set_wheel, "--wheel X,Y@STEPS"),
    value("--drag", set_drag, "--drag X0,Y0,X1,Y1"),
    value("--route", set_route, "--route X0,Y0,X1,Y1,GOOD,N"),
    value("--order", set_order, "--order X,Y,VEHICLE,N"),
    value("--menu", set_menu),
};
// A row added or removed stops the build until this count is changed with it.
static_assert(OPTIONS.size() == 78);

// The names in table order, computed at compile time from OPTIONS so the two can't drift apart.
constexpr auto NAMES = [] {
    std::array<std::string_view, OPTIONS.size()> names{};
    for (std::size_t i = 0; i < OPTIONS.size(); ++i)
        names[i] = OPTIONS[i].name;
    return names;
}();

// Matches the whole word only: "--map=x" is not found and ends up as an unknown option in
// parse_args. The pointer is into the constant table and stays valid.
const Option* find_option(std::string_view name) {
    for (const Option& o : OPTIONS)
        if (o.name == name) return &o;
    return nullptr;
}

}  // namespace

// Chooses the reader at compile time: floating-point types go to parse_float, the rest to
// parse_integer.
template <class T>
Result<T> parse_number(std::string_view text) {
    if constexpr (std::is_floating_point_v<T>)
        return parse_float(text);
    else
        return parse_integer<T>(text);
}

// The template body is in this source file, so other sources can link only against the types
// instantiated here. A new type used elsewhere needs a line of its own.
template Result<float> parse_number<float>(std::string_view);
template Result<std::uint8_t> parse_number<std::uint8_t>(std::string_view);
template Result<std::int8_t> parse_number<std::int8_t>(std::string_view);
template Result<std::uint16_t> parse_number<std::uint16_t>(std::string_view);
template Result<std::uint32_t> parse_number<std::uint32_t>(std::string_view);
template Result<std::uint64_t> parse_number<std::uint64_t>(std::string_view);
template Result<std::int64_t> parse_number<std::int64_t>(std::string_view);

// Cuts at the first separator and reads both halves in full, so "1,2,3" gives none because "2,3"
// is no number. The errors of the halves are dropped, and the caller chooses the message.
template <class T>
std::optional<std::pair<T, T>> parse_pair(std::string_view text, char separator) {
    const auto parts = split(text, separator);
    if (!parts) return std::nullopt;
    auto first = parse_number<T>(parts->first);
    auto second = parse_number<T>(parts->second);
    if (!first || !second) return std::nullopt;
    return std::pair{*first, *second};
}

// As with parse_number, these are the pair types that other sources can link against.
template std::optional<std::pair<float, float>> parse_pair<float>(std::string_view, char);
template std::optional<std::pair<std::uint16_t, std::uint16_t>> parse_pair<std::uint16_t>(std::string_view,
                                                                                          char);
template std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_pair<std::uint32_t>(std::string_view,
                                                                                          char);

// The span points at static storage, so callers may keep it.
std::span<const std::string_view> option_names() {
    return NAMES;
}

// On success, options given twice have replaced their plain fields and extended their lists. On
// failure nothing of the half-filled Args is returned.
Result<Args> parse_args(std::span<const std::string> args) {
    Args out;
    // A pass of its own before any option is read, so bad UTF-8 in the last word is reported ahead
    // of an unknown option in the first. The message shows a lossy form because the raw bytes are
    // no valid text.
    for (const std::string& arg : args)
        if (!codec::utf8_valid(arg))
            return fail(fmt::format("argument is not valid UTF-8: {}", codec::utf8_lossy(arg)));
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const Option* option = find_option(arg);
        if (option == nullptr) {
            // A single dash doesn't make an option: "-x", "-" and an empty word are all taken as
            // the folder, and the last such word wins. "--" alone fails as an unknown option.
            if (arg.size() < 2 || !arg.starts_with("--")) {
                out.data_dir = arg;
                continue;
            }
            return fail(fmt::format("unknown option {}", arg));
        }
        if (option->flag != nullptr) {
            out.*(option->flag) = true;
            continue;
        }
        if (i + 1 == args.size()) return fail(fmt::format("{} needs a value", option->name));
        // Takes the next word whatever it looks like and steps over it: "--map --mute" sets the
        // map to "--mute" and leaves the sound switch alone.
        const std::string& value = args[++i];
        if (auto r = option->set(out, value, option->usage); !r) return std::unexpected(std::move(r.error()));
    }
    return out;
}

// Reports no errors: unknown options are kept, and so is a last option that lacks its value. The
// order of the kept words doesn't change.
std::vector<std::string> without_data_dir(std::span<const std::string> args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const Option* option = find_option(arg);
        // Read as `parse_args` reads it: what is neither an option nor an option's value is the folder.
        if (option == nullptr && (arg.size() < 2 || !arg.starts_with("--"))) continue;
        out.push_back(arg);
        // The value is copied along with its option; otherwise the next round would take it for
        // the folder. {"--map", "a", "data"} becomes {"--map", "a"}.
        if (option != nullptr && option->flag == nullptr && i + 1 < args.size()) out.push_back(args[++i]);
    }
    return out;
}

void computers_everywhere(sim::World& world) {
    // One above the world's difficulty, capped at 3: difficulty 0 gives 1, while 2 and above give
    // 3.
    const auto level = static_cast<std::uint8_t>(std::min(world.difficulty + 1, 3));
    // Players that already have an AI keep their level, and closed ones are left without.
    for (sim::Player& p : world.players)
        if (!p.ai && !p.closed) p.ai = level;
}

Result<Args> parse_args() {
    // Held in a local because parse_args takes a span, which doesn't own the strings it points to.
    const std::vector<std::string> args = platform::process_arguments();
    return parse_args(args);
}

}  // namespace qx::game
