// The interface record: the build-menu table, the construction of every role table from the screens, and
// the debug text of the actions.
#include "qx/ui/ui.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "ids.hpp"
#include "qx/sim/save/codec.hpp"

namespace qx::ui {

namespace {

// Pairs the tooltip id of a build button with the name of the building it places. The ids are
// unique, but a name may appear more than once: BUILDING_ANIMALRANCH stands under 237, 1028, 1056
// and 1066. Lookups by id are therefore exact, while a lookup by name takes the first row, so the
// order of the rows matters for repeated names.
constexpr BuildRow BUILD_MENU[] = {
    {211, "BUILDING_AMMOMAKERHUT"},
    {237, "BUILDING_ANIMALRANCH"},
    {239, "BUILDING_SUNFLOWEROILMAKERHUT"},
    {241, "BUILDING_SUNFLOWERFARMERHUT"},
    {295, "BUILDING_SULFURMINE"},
    {930, "BUILDING_AGAVEFARMERHUT"},
    {932, "BUILDING_AMMOMAKERHUT"},
    {934, "BUILDING_BAKERY"},
    {936, "BUILDING_BARRACKS"},
    {938, "BUILDING_BEEKEEPERHUT"},
    {940, "BUILDING_SLAUGHTERHOUSE"},
    {942, "BUILDING_CASTLE"},
    {944, "BUILDING_CHARCOALMAKER"},
    {946, "BUILDING_COALMINE"},
    {948, "BUILDING_DONKEYRANCH"},
    {1024, "BUILDING_FISHERHUT"},
    {1026, "BUILDING_FORESTERHUT"},
    {1028, "BUILDING_ANIMALRANCH"},
    {1030, "BUILDING_GOLDMINE"},
    {1032, "BUILDING_SMELTGOLD"},
    {1034, "BUILDING_GRAINFARM"},
    {1036, "BUILDING_GUNPOWDERMAKERHUT"},
    {1038, "BUILDING_PORTA"},
    {1040, "BUILDING_HEALERHUT"},
    {1042, "BUILDING_HUNTERHUT"},
    {1044, "BUILDING_IRONMINE"},
    {1046, "BUILDING_SMELTIRON"},
    {1052, "BUILDING_MARKETPLACE"},
    {1054, "BUILDING_MEADMAKERHUT"},
    {1056, "BUILDING_ANIMALRANCH"},
    {1058, "BUILDING_RESIDENCEBIG"},
    {1060, "BUILDING_RESIDENCEMEDIUM"},
    {1062, "BUILDING_RESIDENCESMALL"},
    {1064, "BUILDING_SAWMILL"},
    {1066, "BUILDING_ANIMALRANCH"},
    {1068, "BUILDING_SHIPYARDA"},
    {1070, "BUILDING_STONECUTTERHUT"},
    {1072, "BUILDING_STONEMINE"},
    {1074, "BUILDING_STORAGEAREA"},
    {1076, "BUILDING_SULFURMINE"},
    {1078, "BUILDING_BIGTEMPLE"},
    {1080, "BUILDING_SMALLTEMPLE"},
    {1082, "BUILDING_TEQUILAMAKERHUT"},
    {1084, "BUILDING_TOOLSMITH"},
    {1086, "BUILDING_GUARDTOWERBIG"},
    {1088, "BUILDING_LOOKOUTTOWER"},
    {1090, "BUILDING_GUARDTOWERSMALL"},
    {1092, "BUILDING_VEHICLEHALL"},
    {1094, "BUILDING_WATERWORKHUT"},
    {1096, "BUILDING_WEAPONSMITH"},
    {1098, "BUILDING_MILL"},
    {1100, "BUILDING_VINYARD"},
    {1102, "BUILDING_WOODCUTTERHUT"},
    {976, "BUILDING_EYECATCHER01"},
    {978, "BUILDING_EYECATCHER02"},
    {980, "BUILDING_EYECATCHER03"},
    {982, "BUILDING_EYECATCHER04"},
    {984, "BUILDING_EYECATCHER05"},
    {986, "BUILDING_EYECATCHER06"},
    {988, "BUILDING_EYECATCHER07"},
    {990, "BUILDING_EYECATCHER08"},
    {992, "BUILDING_EYECATCHER09"},
    {994, "BUILDING_EYECATCHER10"},
    {996, "BUILDING_EYECATCHER11"},
    {998, "BUILDING_EYECATCHER12"},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(std::size(BUILD_MENU) == 65);

// The larger of the two gaps between the rectangles' facing edges, each at least 0.
int horizontal_gap(const Element& a, const Element& b) {
    // The coordinates are widened to int so that the difference can go negative. With a at x 10,
    // width 20 and b at x 34, left is 34 - 30 = 4 and right is negative, so the gap is 4.
    // Rectangles that overlap horizontally give two negative values and a gap of 0.
    const int left = int{b.x} - (int{a.x} + int{a.width});
    const int right = int{a.x} - (int{b.x} + int{b.width});
    return std::max(std::max(left, 0), std::max(right, 0));
}

// The build page's counts beside each build button and the three cost texts.
void build_page(const Screens& screens, std::size_t index, std::map<At, Field>& fields) {
    // A page that is not there adds no fields, so the caller can run through a fixed range of
    // pages.
    const formats::Screen* screen = screen_at(screens, index);
    if (screen == nullptr) return;
    const auto& els = screen->elements;
    // Holds element indices, not pointers or names. A text goes either to one button here, to the
    // costs below, or nowhere.
    std::map<std::size_t, std::vector<std::size_t>> groups;  // button → its texts
    std::vector<std::size_t> costs;
    for (std::size_t t = 0; t < els.size(); ++t) {
        const Element& text = els[t];
        if (text.kind != kind::TEXT) continue;
        // Pairs compare by gap first and by element index second, so of two equally near buttons
        // the one that comes earlier in the screen wins.
        std::optional<std::pair<int, std::size_t>> best;  // (gap, button)
        for (std::size_t b = 0; b < els.size(); ++b) {
            const Element& button = els[b];
            // Only buttons whose tooltip is in the build table count, which also guarantees that
            // the name looked up again for the grouped buttons further down exists.
            if (button.kind != kind::BUILD || !build_name(tooltip_id(button))) continue;
            // The text must start in the button's own row: from 4 pixels above its top edge to
            // just above its bottom edge. For a button at y 100 with height 30, text tops from 96
            // to 129 pass.
            if (!(int{text.y} + 4 >= int{button.y} && int{text.y} < int{button.y} + int{button.height}))
                continue;
            const int gap = horizontal_gap(text, button);
            // A text more than 6 pixels to the side of a button does not belong to it, even when
            // it is in the same row.
            if (gap > 6) continue;
            if (!best || std::pair{gap, b} < *best) best = std::pair{gap, b};
        }
        // A text claimed by a button is never considered as a cost, even if it also lies beside an
        // icon.
        if (best) {
            groups[best->second].push_back(t);
            continue;
        }
        // A cost text either starts within 4 pixels of an icon's right edge, or has the icon's x
        // and starts within 4 pixels of its bottom edge. The first test ignores the vertical
        // position, so an icon in another row can satisfy it too.
        const bool beside_icon = std::ranges::any_of(els, [&](const Element& icon) {
            if (icon.kind != kind::ICON) return false;
            const int right = int{icon.x} + int{icon.width};
            const int bottom = int{icon.y} + int{icon.height};
            return std::abs(int{text.x} - right) <= 4 ||
                   (text.x == icon.x && std::abs(int{text.y} - bottom) <= 4);
        });
        if (beside_icon) costs.push_back(t);
    }
    // The upper text of a button becomes the Built count and the next one down the Unfinished
    // count. Texts at the same height keep their order in the screen, and a third or later one
    // gets no field.
    for (auto& [button, texts] : groups) {
        std::ranges::stable_sort(texts, {}, [&](std::size_t t) { return els[t].y; });
        const std::string name(*build_name(tooltip_id(els[button])));
        if (!texts.empty()) fields[{index, texts[0]}] = field::Built{name};
        if (texts.size() > 1) fields[{index, texts[1]}] = field::Unfinished{name};
    }
    // Costs are numbered 0, 1 and 2 from left to right, whatever their order in the screen.
    // Further candidates are dropped.
    std::ranges::stable_sort(costs, {}, [&](std::size_t t) { return els[t].x; });
    for (std::size_t k = 0; k < costs.size() && k < 3; ++k)
        fields[{index, costs[k]}] = field::Cost{static_cast<std::uint8_t>(k)};
}

// The text fields that a vehicle or army screen keys by control id: the ids first..last make fields of one
// kind; a counted range numbers its fields from `index` on, else each has `index`.
struct TextIds {
    // Both ends of the range are inclusive, so a single control has first equal to last.
    std::uint16_t first = 0, last = 0;
    std::uint16_t kind = 0, index = 0;
    bool counted = false;
};

// The counted range 1412 to 1421 gives kind 0 with indices 0 to 9, so control 1415 becomes index
// 3. The range 1427 to 1436 is not counted: its ten controls share kind 6 and index 0, and so does
// 1443.
constexpr TextIds ARMY_TEXTS[] = {
    {1401, 1401, 11, 0}, {1412, 1421, 0, 0, true}, {1422, 1422, 3, 0}, {1427, 1436, 6, 0},
    {1438, 1438, 10, 0}, {1439, 1439, 9, 0},       {1440, 1440, 7, 0}, {1442, 1442, 1, 0},
    {1443, 1443, 6, 0},  {1444, 1444, 5, 0},       {1445, 1445, 2, 0}, {1448, 1448, 4, 0},
};
// Three runs of eight controls, each numbered 0 to 7, so controls 934, 942 and 950 share index 2
// and differ only in kind.
constexpr TextIds SPELL_TEXTS[] = {
    {932, 939, 15, 0, true},
    {940, 947, 17, 0, true},
    {948, 955, 16, 0, true},
};
// Kind 13 is spread over two rows: 1455 to 1458 take the indices 0 to 3 and 1470 continues with 4.
// A change to either row must keep these indices apart.
constexpr TextIds SPECIALIST_TEXTS[] = {
    {1450, 1450, 12, 0},      {1466, 1466, 7, 16},       {1467, 1467, 14, 17}, {1469, 1469, 6, 19},
    {1461, 1464, 6, 0, true}, {1455, 1458, 13, 0, true}, {1470, 1470, 13, 4},
};
// Kind 4 takes the indices 0 to 8 from controls 731 to 739, then 9 from 743, 10 from 740 and 11
// from 741. The control ids do not follow the index order here.
constexpr TextIds FERRY_TEXTS[] = {
    {715, 715, 3, 0}, {731, 739, 4, 0, true}, {740, 740, 4, 10}, {741, 741, 4, 11}, {743, 743, 4, 9},
};
constexpr TextIds FLEET_TEXTS[] = {{1753, 1753, 0, 0}, {1757, 1759, 1, 0, true}};
// The two single rows carry their own control id as index, while 1718 to 1732 count from 0 to 14.
constexpr TextIds CARGO_TEXTS[] = {{1714, 1714, 1, 1714}, {1718, 1732, 4, 0, true}, {1733, 1733, 7, 1733}};

// Every element of the screen whose control id one of the table's ranges holds gets the field it makes;
// `text_only` limits this to text elements.
template <class F>
void table_fields(const Screens& screens, std::size_t index, bool text_only, std::span<const TextIds> table,
                  std::map<At, Field>& fields) {
    // F is the field type to build, made from a kind and an index. A missing screen adds nothing,
    // and an element that already has a field gets the new one instead.
    const formats::Screen* screen = screen_at(screens, index);
    if (screen == nullptr) return;
    for (std::size_t i = 0; i < screen->elements.size(); ++i) {
        const Element& e = screen->elements[i];
        if (text_only && e.kind != kind::TEXT) continue;
        const std::uint16_t id = control_id(e);
        for (const TextIds& r : table)
            if (id >= r.first && id <= r.last) {
                // A counted range adds the distance from its first id: control 735 in the range
                // from 731 with index 0 gives 4.
                fields[{index, i}] =
                    F{r.kind, static_cast<std::uint16_t>(r.counted ? r.index + (id - r.first) : r.index)};
                // The first range that holds the id decides, so if ranges ever overlap, the
                // earlier row wins. The search then goes on with the next element.
                break;
            }
    }
}

// "3.0" for whole numbers, as the debug texts write floats.
std::string float_text(float v) {
    // The default format would write 3.0 as "3", so whole numbers are forced to one decimal. Other
    // values, such as 2.5, keep the default format, which writes the shortest digits that read
    // back as the same float.
    if (std::isfinite(v) && v == std::trunc(v)) return fmt::format("{:.1f}", v);
    return fmt::format("{}", v);
}

// Every alternative other than Add is written as "Clear", so a further kind of change needs its
// own branch here.
std::string change_text(const sim::TrainChange& change) {
    if (const auto* add = std::get_if<sim::train_change::Add>(&change))
        return fmt::format("Add({})", add->change);
    return "Clear";
}

// The switch has no default, which lets a compiler warn about a scope without a case. The return
// after it serves a value outside the listed ones.
std::string_view scope_text(veskers::Scope scope) {
    switch (scope) {
        case veskers::Scope::One:
            return "One";
        case veskers::Scope::Screen:
            return "Screen";
        case veskers::Scope::Sector:
            return "Sector";
    }
    return "One";
}

}  // namespace

// The span refers to the constant table, which lives as long as the program, so callers may keep
// it.
std::span<const BuildRow> build_menu() {
    return BUILD_MENU;
}

// An empty result means that the tooltip belongs to no build button. The page scan uses that to
// tell build buttons with a known building from other elements.
std::optional<std::string_view> build_name(std::uint16_t tooltip) {
    for (const BuildRow& row : BUILD_MENU)
        if (row.tooltip == tooltip) return row.name;
    return std::nullopt;
}

// The first row with the name supplies the tooltip, so for BUILDING_AMMOMAKERHUT the result has
// 211 and not 932. The name is copied into the result.
std::optional<Placing> placing_for(std::string_view name) {
    for (const BuildRow& row : BUILD_MENU)
        if (row.name == name) return Placing{row.tooltip, std::string(row.name)};
    return std::nullopt;
}

// Without a list of allowed controls nothing is locked. With one, each control missing from it is
// locked, so an empty list locks them all.
bool Tutorial::locks(std::uint16_t control) const {
    return allowed && std::ranges::find(*allowed, control) == allowed->end();
}

// A missing text table and an id past its end both give an empty view, so callers need no range
// check. The view points into the table and is valid only as long as that stays unchanged.
std::string_view Ui::text(std::uint16_t id) const {
    if (!texts || id >= texts->strings.size()) return {};
    return texts->strings[id];
}

namespace {

// The roles of the selected building's screens: information, yard, orders and trade, with their texts.
void building_roles(Ui& ui) {
    const Screens& screens = ui.screens;
    auto& fields = ui.fields;
    // These role tables come straight from the screens. The good icons found here are read again
    // by the vesker and goods menus, so this step has to run before those are made.
    ui.info_roles = info::assign(screens);
    ui.good_icons = info::good_icons(screens);
    // The storage goods are looked up only when the list of screens reaches that far; otherwise
    // they keep their initial value.
    if (screens.size() > screen::STORAGE) ui.storage_goods = info::storage_goods(screens);
    ui.soldier_icons = info::soldier_icons(screens);
    ui.worker_icons = info::worker_icons(screens);
    for (const auto& [at, text] : ui.info_roles.texts)
        fields[at] = field::Info{text};
    ui.yard_roles = yard::roles(screens);
    // Only roles that show a changing text become fields; the others stay in the role table, where
    // clicks and drawing find them. The yard roles are keyed by element alone, so the screen is
    // added here.
    for (const auto& [element, role] : ui.yard_roles)
        if (role.kind == yard::RoleKind::RowCount || role.kind == yard::RoleKind::Cost)
            fields[{screen::YARD, element}] = field::Yard{role};
    ui.orders_roles = orders::roles(screens);
    for (const auto& [at, role] : ui.orders_roles)
        if (role.kind == orders::RoleKind::Count || role.kind == orders::RoleKind::RatioText ||
            role.kind == orders::RoleKind::Idle)
            fields[at] = field::Orders{role};
    // Both trade screens get role tables, but only the slot amounts of the first become text
    // fields.
    for (const std::size_t s : {screen::TRADE_AMOUNTS, screen::TRADE_STAGES})
        ui.trade_roles[s] = trade::roles(screens, s);
    for (const auto& [element, role] : ui.trade_roles[screen::TRADE_AMOUNTS])
        if (role.kind == trade::RoleKind::SlotAmount)
            fields[{screen::TRADE_AMOUNTS, element}] = field::Trade{role.index};
}

// The army's and the vehicles' texts, and the ferry's picture.
void unit_fields(Ui& ui) {
    const Screens& screens = ui.screens;
    auto& fields = ui.fields;
    // The army screens accept text elements only, so another element with a listed control id is
    // left alone. The vehicle screens below take any kind of element.
    table_fields<field::Army>(screens, screen::ARMY, true, ARMY_TEXTS, fields);
    table_fields<field::Army>(screens, screen::ARMY_SPELLS, true, SPELL_TEXTS, fields);
    table_fields<field::Army>(screens, screen::ARMY_SPECIALISTS, true, SPECIALIST_TEXTS, fields);
    table_fields<field::Ferry>(screens, screen::FERRY, false, FERRY_TEXTS, fields);
    table_fields<field::Fleet>(screens, screen::FLEET, false, FLEET_TEXTS, fields);
    table_fields<field::Cargo>(screens, screen::CARGO, false, CARGO_TEXTS, fields);
    // The picture is remembered by its tooltip id, taken from the first element with the picture's
    // control id. If there is none, the field keeps its initial value.
    if (const formats::Screen* s = screen_at(screens, screen::FERRY))
        for (const Element& e : s->elements)
            if (control_id(e) == element::FERRY_PICTURE) {
                ui.ferry_picture = tooltip_id(e);
                break;
            }
}

// The statistics panel, the vesker screens, the goods menu and the statistics window.
void figure_roles(Ui& ui) {
    const Screens& screens = ui.screens;
    auto& fields = ui.fields;
    for (const auto& [at, figure] : stats::assign(screens))
        fields[at] = field::Stat{figure};
    // The result is kept in a local variable because its two parts go different ways: the texts
    // are copied into the field map, then the buttons are moved into the interface.
    veskers::Roles vesker_roles = veskers::assign(screens, ui.good_icons);
    for (const auto& [at, text] : vesker_roles.texts)
        fields[at] = field::Vesker{text};
    ui.vesker_buttons = std::move(vesker_roles.buttons);
    // The menu keeps all its roles; only amounts, consumer texts and rows are entered as fields as
    // well. The statistics window below is treated the same way.
    ui.goods = goods::Menu::make(screens, ui.good_icons);
    for (const auto& [at, role] : ui.goods.roles)
        if (role.kind == goods::RoleKind::Amount || role.kind == goods::RoleKind::ConsumerText ||
            role.kind == goods::RoleKind::Row)
            fields[at] = field::Goods{role};
    ui.statistic = statistic::Menu::make(screens);
    for (const auto& [at, role] : ui.statistic.roles)
        if (role.kind == statistic::RoleKind::RowName || role.kind == statistic::RoleKind::RowValue ||
            role.kind == statistic::RoleKind::LocalValue || role.kind == statistic::RoleKind::AxisValue ||
            role.kind == statistic::RoleKind::AxisTime)
            fields[at] = field::Statistic{role};
}

// Messages, the help screen, the clock, the end banner, the options and the sound panel.
void window_roles(Ui& ui) {
    const Screens& screens = ui.screens;
    auto& fields = ui.fields;
    ui.message_roles = messages::assign(screens);
    ui.group_icons = messages::group_icons(screens);
    // The first screen with help flags is taken as the help screen. If no screen has them,
    // help_screen stays unset, and the help box and the message layout go without it.
    for (std::size_t s = 0; s < screens.size(); ++s)
        if (help_flags(screens[s])) {
            ui.help_screen = s;
            break;
        }
    // Each text element of these two screens shows the same thing, so one ready-made field per
    // screen is copied to all of them.
    for (const auto& [index, made] : {std::pair<std::size_t, Field>{screen::CLOCK, field::Clock{}},
                                      {screen::END_BANNER, field::Banner{}}})
        if (const formats::Screen* s = screen_at(screens, index))
            for (std::size_t i = 0; i < s->elements.size(); ++i)
                if (s->elements[i].kind == kind::TEXT) fields[{index, i}] = made;
    ui.option_roles = options::assign(screens);
    // The label's text travels with the field, so drawing it needs no second look into the role
    // table.
    for (const auto& [at, role] : ui.option_roles)
        if (role.kind == options::RoleKind::Label || role.kind == options::RoleKind::HdLabel ||
            role.kind == options::RoleKind::FixedLabel)
            fields[at] = field::Options{role.kind, role.text};
    ui.sound_roles = sound::assign(screens);
    for (const auto& [element, role] : ui.sound_roles)
        if (role.kind == sound::RoleKind::SoundLabel)
            fields[{screen::SOUND, element}] = field::Sound{role.text};
}

// The vesker screens' first choices: the topmost, then leftmost choice button of each; the find screen's
// is also the choice it returns to.
void first_vesker_choices(Ui& ui) {
    for (const std::size_t s : {screen::VESKER_TARGETS, screen::VESKER_GROUPS, screen::VESKER_FIND}) {
        // Tuples compare by y, then x, then key: a button at y 40, x 200 comes before one at y 60,
        // x 10. The key decides only between buttons at the same place.
        std::optional<std::tuple<std::uint16_t, std::uint16_t, std::string>> best;  // (y, x, key)
        for (const auto& [at, button] : ui.vesker_buttons) {
            // Buttons of other screens and buttons without a key cannot be a first choice.
            if (at.first != s || button.key.empty()) continue;
            if (button.kind != veskers::ButtonKind::Choose && button.kind != veskers::ButtonKind::ChooseOnly)
                continue;
            const Element* e = element_of(ui.screens, at);
            std::tuple candidate{e->y, e->x, button.key};
            if (!best || candidate < *best) best = std::move(candidate);
        }
        // A screen without a usable choice button gets no entry at all, not an empty one.
        if (!best) continue;
        ui.vesker_choice[s] = std::get<2>(*best);
        if (s == screen::VESKER_FIND) ui.vesker_default = std::get<2>(*best);
    }
}

// The construction material images: the first three icons low on the first build page, left to right.
void take_material_images(Ui& ui) {
    const formats::Screen* s = screen_at(ui.screens, screen::BUILD_FIRST);
    if (s == nullptr) return;
    // Pointers into the screen's own elements are enough, because the screens are not changed
    // while the list is in use.
    std::vector<const Element*> icons;
    for (const Element& e : s->elements)
        if (e.kind == kind::ICON && e.y >= 300) icons.push_back(&e);
    std::ranges::stable_sort(icons, {}, [](const Element* e) { return e->x; });
    // With fewer than three icons, the remaining images keep their initial value.
    for (std::size_t k = 0; k < icons.size() && k < 3; ++k)
        ui.material_images[k] = icons[k]->image;
}

}  // namespace

Ui Ui::make(Screens screens_in, std::optional<formats::Texts> texts_in) {
    // The screens are moved in first because every later step reads them from the interface. The
    // order of the steps also matters: the figures need the good icons from the building roles,
    // and the first vesker choices need the buttons from the figures. Where two steps name the
    // same element, the later one replaces the field.
    Ui ui;
    ui.screens = std::move(screens_in);
    ui.texts = std::move(texts_in);
    for (std::size_t page = screen::BUILD_FIRST; page <= screen::BUILD_LAST; ++page)
        build_page(ui.screens, page, ui.fields);
    build_page(ui.screens, screen::EYECATCHERS, ui.fields);
    building_roles(ui);
    unit_fields(ui);
    figure_roles(ui);
    window_roles(ui);
    first_vesker_choices(ui);
    take_material_images(ui);
    return ui;
}

std::string debug_text(const Action& action) {
    // The branches are chosen at compile time by the exact type of the alternative. An action
    // without a branch of its own falls to the last one and reads "Quit", so a new action has to
    // be added above it.
    return std::visit(
        [](const auto& a) -> std::string {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, action::Consumed>) {
                return "Consumed";
            } else if constexpr (std::is_same_v<A, action::EndGame>) {
                return "EndGame";
            } else if constexpr (std::is_same_v<A, action::Place>) {
                return fmt::format("Place(\"{}\")", a.building);
            } else if constexpr (std::is_same_v<A, action::Jump>) {
                return fmt::format("Jump({}, {})", float_text(a.x), float_text(a.y));
            } else if constexpr (std::is_same_v<A, action::Priority>) {
                return fmt::format("Priority({}, {})", a.building, a.on);
            } else if constexpr (std::is_same_v<A, action::Demolish>) {
                return fmt::format("Demolish({})", a.building);
            } else if constexpr (std::is_same_v<A, action::Stop>) {
                return fmt::format("Stop({}, {})", a.building, a.on);
            } else if constexpr (std::is_same_v<A, action::Garrison>) {
                return fmt::format("Garrison({}, {})", a.building, a.full);
            } else if constexpr (std::is_same_v<A, action::Release>) {
                return fmt::format("Release({}, {})", a.building, a.bowman);
            } else if constexpr (std::is_same_v<A, action::ReleasePlace>) {
                return fmt::format("ReleasePlace({}, {})", a.building, a.coming);
            } else if constexpr (std::is_same_v<A, action::Target>) {
                // Doubled braces print as single ones: an Add of 5 for a name N gives Target {
                // change: Add(5), name: "N" }.
                return fmt::format("Target {{ change: {}, name: \"{}\" }}", change_text(a.change), a.name);
            } else if constexpr (std::is_same_v<A, action::Find>) {
                return fmt::format("Find {{ name: \"{}\", scope: {} }}", a.name, scope_text(a.scope));
            } else if constexpr (std::is_same_v<A, action::SelectGroup>) {
                return fmt::format("SelectGroup({})", a.group);
            } else if constexpr (std::is_same_v<A, action::Sound>) {
                const audio::Settings& s = a.settings;
                // The volumes go through float_text, so a full 1 is written as "1.0" and not "1".
                return fmt::format(
                    "Sound(Settings {{ sfx: {}, music: {}, sfx_volume: {}, music_volume: {}, own_music: {}, "
                    "voice: {}, voice_volume: {}, mic_volume: {} }})",
                    s.sfx, s.music, float_text(s.sfx_volume), float_text(s.music_volume), s.own_music,
                    s.voice, float_text(s.voice_volume), float_text(s.mic_volume));
            } else if constexpr (std::is_same_v<A, action::Options>) {
                // The optional resolution is written as "Some(2)" when it holds 2 and as "None"
                // when it is empty.
                const options::Options& o = a.options;
                return fmt::format(
                    "Options(Options {{ resolution: {}, hd: {}, hd_available: {}, filter: {}, extended_help: "
                    "{}, "
                    "edge_scroll: {}, scroll_speed: {}, open_messages: {}, messages: {} }})",
                    o.resolution ? fmt::format("Some({})", *o.resolution) : std::string("None"), o.hd,
                    o.hd_available, o.filter, o.extended_help, o.edge_scroll, float_text(o.scroll_speed),
                    o.open_messages, o.messages);
            } else if constexpr (std::is_same_v<A, action::Order>) {
                return fmt::format("Order({})", sim::debug_text(a.command));
            } else if constexpr (std::is_same_v<A, action::SaveGame>) {
                return fmt::format("SaveGame(\"{}\")", a.name);
            } else if constexpr (std::is_same_v<A, action::DeleteSave>) {
                return fmt::format("DeleteSave(\"{}\")", a.path);
            } else {
                return "Quit";
            }
        },
        static_cast<const Action::variant&>(action));
}

// Wraps the plain text of the action, so a click without an answer can be told from one that was
// consumed: "None" against "Some(Consumed)".
std::string debug_text(const std::optional<Action>& action) {
    return action ? fmt::format("Some({})", debug_text(*action)) : std::string("None");
}

}  // namespace qx::ui
