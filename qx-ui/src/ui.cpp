// The interface record: the build-menu table, the construction of every role table from the screens, and
// the debug text of the actions.
#include "qx/ui/ui.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "qx/sim/save/codec.hpp"

namespace qx::ui {

namespace {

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
static_assert(std::size(BUILD_MENU) == 65);

// The larger of the two gaps between the rectangles' facing edges, each at least 0.
int horizontal_gap(const Element& a, const Element& b) {
    const int left = int{b.x} - (int{a.x} + int{a.width});
    const int right = int{a.x} - (int{b.x} + int{b.width});
    return std::max(std::max(left, 0), std::max(right, 0));
}

// The build page's counts beside each build button and the three cost texts.
void build_page(const Screens& screens, std::size_t index, std::map<At, Field>& fields) {
    const formats::Screen* screen = screen_at(screens, index);
    if (screen == nullptr) return;
    const auto& els = screen->elements;
    std::map<std::size_t, std::vector<std::size_t>> groups;  // button → its texts
    std::vector<std::size_t> costs;
    for (std::size_t t = 0; t < els.size(); ++t) {
        const Element& text = els[t];
        if (text.kind != kind::TEXT) continue;
        std::optional<std::pair<int, std::size_t>> best;  // (gap, button)
        for (std::size_t b = 0; b < els.size(); ++b) {
            const Element& button = els[b];
            if (button.kind != kind::BUILD || !build_name(tooltip_id(button))) continue;
            if (!(int{text.y} + 4 >= int{button.y} && int{text.y} < int{button.y} + int{button.height}))
                continue;
            const int gap = horizontal_gap(text, button);
            if (gap > 6) continue;
            if (!best || std::pair{gap, b} < *best) best = std::pair{gap, b};
        }
        if (best) {
            groups[best->second].push_back(t);
            continue;
        }
        const bool beside_icon = std::ranges::any_of(els, [&](const Element& icon) {
            if (icon.kind != kind::ICON) return false;
            const int right = int{icon.x} + int{icon.width};
            const int bottom = int{icon.y} + int{icon.height};
            return std::abs(int{text.x} - right) <= 4 ||
                   (text.x == icon.x && std::abs(int{text.y} - bottom) <= 4);
        });
        if (beside_icon) costs.push_back(t);
    }
    for (auto& [button, texts] : groups) {
        std::ranges::stable_sort(texts, {}, [&](std::size_t t) { return els[t].y; });
        const std::string name(*build_name(tooltip_id(els[button])));
        if (!texts.empty()) fields[{index, texts[0]}] = field::Built{name};
        if (texts.size() > 1) fields[{index, texts[1]}] = field::Unfinished{name};
    }
    std::ranges::stable_sort(costs, {}, [&](std::size_t t) { return els[t].x; });
    for (std::size_t k = 0; k < costs.size() && k < 3; ++k)
        fields[{index, costs[k]}] = field::Cost{static_cast<std::uint8_t>(k)};
}

// Texts of a screen keyed by control id: each element the table maps becomes the field it makes.
template <class Map>
void control_fields(const Screens& screens, std::size_t index, bool text_only, Map map,
                    std::map<At, Field>& fields) {
    const formats::Screen* screen = screen_at(screens, index);
    if (screen == nullptr) return;
    for (std::size_t i = 0; i < screen->elements.size(); ++i) {
        const Element& e = screen->elements[i];
        if (text_only && e.kind != kind::TEXT) continue;
        if (auto f = map(control_id(e))) fields[{index, i}] = *f;
    }
}

std::optional<Field> army_field(std::size_t screen, std::uint16_t id) {
    const auto at = [](int kind, int index) -> Field {
        return field::Army{static_cast<std::uint16_t>(kind), static_cast<std::uint16_t>(index)};
    };
    if (screen == 45) {
        if (id == 1401) return at(11, 0);
        if (id >= 1412 && id <= 1421) return at(0, id - 1412);
        if (id == 1422) return at(3, 0);
        if (id >= 1427 && id <= 1436) return at(6, 0);
        if (id == 1438) return at(10, 0);
        if (id == 1439) return at(9, 0);
        if (id == 1440) return at(7, 0);
        if (id == 1442) return at(1, 0);
        if (id == 1443) return at(6, 0);
        if (id == 1444) return at(5, 0);
        if (id == 1445) return at(2, 0);
        if (id == 1448) return at(4, 0);
    } else if (screen == 56) {
        if (id >= 932 && id <= 939) return at(15, id - 932);
        if (id >= 940 && id <= 947) return at(17, id - 940);
        if (id >= 948 && id <= 955) return at(16, id - 948);
    } else if (screen == 44) {
        if (id == 1450) return at(12, 0);
        if (id == 1466) return at(7, 16);
        if (id == 1467) return at(14, 17);
        if (id == 1469) return at(6, 19);
        if (id >= 1461 && id <= 1464) return at(6, id - 1461);
        if (id >= 1455 && id <= 1458) return at(13, id - 1455);
        if (id == 1470) return at(13, 4);
    }
    return std::nullopt;
}

std::optional<Field> ferry_field(std::uint16_t id) {
    const auto at = [](int kind, int index) -> Field {
        return field::Ferry{static_cast<std::uint16_t>(kind), static_cast<std::uint16_t>(index)};
    };
    if (id == 715) return at(3, 0);
    if (id >= 731 && id <= 739) return at(4, id - 731);
    if (id == 740) return at(4, 10);
    if (id == 741) return at(4, 11);
    if (id == 743) return at(4, 9);
    return std::nullopt;
}

std::optional<Field> fleet_field(std::uint16_t id) {
    if (id == 1753) return field::Fleet{0, 0};
    if (id >= 1757 && id <= 1759) return field::Fleet{1, static_cast<std::uint16_t>(id - 1757)};
    return std::nullopt;
}

std::optional<Field> cargo_field(std::uint16_t id) {
    if (id == 1714) return field::Cargo{1, 1714};
    if (id >= 1718 && id <= 1732) return field::Cargo{4, static_cast<std::uint16_t>(id - 1718)};
    if (id == 1733) return field::Cargo{7, 1733};
    return std::nullopt;
}

// "3.0" for whole numbers, as the debug texts write floats.
std::string float_text(float v) {
    if (std::isfinite(v) && v == std::trunc(v)) return fmt::format("{:.1f}", v);
    return fmt::format("{}", v);
}

std::string change_text(const sim::TrainChange& change) {
    if (const auto* add = std::get_if<sim::train_change::Add>(&change))
        return fmt::format("Add({})", add->change);
    return "Clear";
}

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

std::span<const BuildRow> build_menu() {
    return BUILD_MENU;
}

std::optional<std::string_view> build_name(std::uint16_t tooltip) {
    for (const BuildRow& row : BUILD_MENU)
        if (row.tooltip == tooltip) return row.name;
    return std::nullopt;
}

std::optional<Placing> placing_for(std::string_view name) {
    for (const BuildRow& row : BUILD_MENU)
        if (row.name == name) return Placing{row.tooltip, std::string(row.name)};
    return std::nullopt;
}

bool Tutorial::locks(std::uint16_t control) const {
    return allowed && std::ranges::find(*allowed, control) == allowed->end();
}

std::string_view Ui::text(std::uint16_t id) const {
    if (!texts || id >= texts->strings.size()) return {};
    return texts->strings[id];
}

Ui Ui::make(Screens screens_in, std::optional<formats::Texts> texts_in) {
    Ui ui;
    ui.screens = std::move(screens_in);
    ui.texts = std::move(texts_in);
    const Screens& screens = ui.screens;
    auto& fields = ui.fields;

    // 1. The build pages.
    for (const std::size_t page : {9u, 10u, 11u, 12u, 13u, 52u})
        build_page(screens, page, fields);

    // 2. The information screens.
    ui.info_roles = info::assign(screens);
    ui.good_icons = info::good_icons(screens);
    if (screens.size() > 50) ui.storage_goods = info::storage_goods(screens);
    ui.soldier_icons = info::soldier_icons(screens);
    ui.worker_icons = info::worker_icons(screens);
    for (const auto& [at, text] : ui.info_roles.texts)
        fields[at] = field::Info{text};

    // 3. Yard and orders texts.
    ui.yard_roles = yard::roles(screens);
    for (const auto& [element, role] : ui.yard_roles)
        if (role.kind == yard::RoleKind::RowCount || role.kind == yard::RoleKind::Cost)
            fields[{51, element}] = field::Yard{role};
    ui.orders_roles = orders::roles(screens);
    for (const auto& [at, role] : ui.orders_roles)
        if (role.kind == orders::RoleKind::Count || role.kind == orders::RoleKind::RatioText ||
            role.kind == orders::RoleKind::Idle)
            fields[at] = field::Orders{role};

    // 4. Army texts.
    for (const std::size_t s : {45u, 56u, 44u})
        control_fields(
            screens, s, true, [s](std::uint16_t id) { return army_field(s, id); }, fields);

    // 5. Ferry, fleet and cargo texts.
    control_fields(screens, 42, false, ferry_field, fields);
    control_fields(screens, 40, false, fleet_field, fields);
    control_fields(screens, 41, false, cargo_field, fields);
    if (const formats::Screen* s = screen_at(screens, 42))
        for (const Element& e : s->elements)
            if (control_id(e) == 717) {
                ui.ferry_picture = tooltip_id(e);
                break;
            }

    // 6. Trade.
    for (const std::size_t s : {53u, 54u})
        ui.trade_roles[s] = trade::roles(screens, s);
    for (const auto& [element, role] : ui.trade_roles[53])
        if (role.kind == trade::RoleKind::SlotAmount) fields[{53, element}] = field::Trade{role.index};

    // 7. The statistics panel and the vesker screens.
    for (const auto& [at, figure] : stats::assign(screens))
        fields[at] = field::Stat{figure};
    veskers::Roles vesker_roles = veskers::assign(screens, ui.good_icons);
    for (const auto& [at, text] : vesker_roles.texts)
        fields[at] = field::Vesker{text};
    ui.vesker_buttons = std::move(vesker_roles.buttons);

    // 8. The goods menu and the statistics window.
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

    // 9. Messages, the help screen, the clock and the end banner.
    ui.message_roles = messages::assign(screens);
    ui.group_icons = messages::group_icons(screens);
    for (std::size_t s = 0; s < screens.size(); ++s)
        if (help_flags(screens[s])) {
            ui.help_screen = s;
            break;
        }
    for (const auto& [screen, made] :
         {std::pair<std::size_t, Field>{74, field::Clock{}}, {72, field::Banner{}}})
        if (const formats::Screen* s = screen_at(screens, screen))
            for (std::size_t i = 0; i < s->elements.size(); ++i)
                if (s->elements[i].kind == kind::TEXT) fields[{screen, i}] = made;

    // 10. Options and sound.
    ui.option_roles = options::assign(screens);
    for (const auto& [at, role] : ui.option_roles)
        if (role.kind == options::RoleKind::Label || role.kind == options::RoleKind::HdLabel ||
            role.kind == options::RoleKind::FixedLabel)
            fields[at] = field::Options{role.kind, role.text};
    ui.sound_roles = sound::assign(screens);
    for (const auto& [element, role] : ui.sound_roles)
        if (role.kind == sound::RoleKind::SoundLabel) fields[{37, element}] = field::Sound{role.text};

    // 11. The vesker screens' first choices.
    for (const std::size_t s : {32u, 30u, 29u}) {
        std::optional<std::tuple<std::uint16_t, std::uint16_t, std::string>> best;  // (y, x, key)
        for (const auto& [at, button] : ui.vesker_buttons) {
            if (at.first != s || button.key.empty()) continue;
            if (button.kind != veskers::ButtonKind::Choose && button.kind != veskers::ButtonKind::ChooseOnly)
                continue;
            const Element* e = element_of(screens, at);
            std::tuple candidate{e->y, e->x, button.key};
            if (!best || candidate < *best) best = std::move(candidate);
        }
        if (!best) continue;
        ui.vesker_choice[s] = std::get<2>(*best);
        if (s == 29) ui.vesker_default = std::get<2>(*best);
    }

    // 12. The construction material images of the build pages.
    if (const formats::Screen* s = screen_at(screens, 9)) {
        std::vector<const Element*> icons;
        for (const Element& e : s->elements)
            if (e.kind == kind::ICON && e.y >= 300) icons.push_back(&e);
        std::ranges::stable_sort(icons, {}, [](const Element* e) { return e->x; });
        for (std::size_t k = 0; k < icons.size() && k < 3; ++k)
            ui.material_images[k] = icons[k]->image;
    }
    return ui;
}

std::string debug_text(const Action& action) {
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
                return fmt::format("Target {{ change: {}, name: \"{}\" }}", change_text(a.change), a.name);
            } else if constexpr (std::is_same_v<A, action::Find>) {
                return fmt::format("Find {{ name: \"{}\", scope: {} }}", a.name, scope_text(a.scope));
            } else if constexpr (std::is_same_v<A, action::SelectGroup>) {
                return fmt::format("SelectGroup({})", a.group);
            } else if constexpr (std::is_same_v<A, action::Sound>) {
                const audio::Settings& s = a.settings;
                return fmt::format(
                    "Sound(Settings {{ sfx: {}, music: {}, sfx_volume: {}, music_volume: {}, own_music: {}, "
                    "voice: {}, voice_volume: {}, mic_volume: {} }})",
                    s.sfx, s.music, float_text(s.sfx_volume), float_text(s.music_volume), s.own_music,
                    s.voice, float_text(s.voice_volume), float_text(s.mic_volume));
            } else if constexpr (std::is_same_v<A, action::Options>) {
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

std::string debug_text(const std::optional<Action>& action) {
    return action ? fmt::format("Some({})", debug_text(*action)) : std::string("None");
}

}  // namespace qx::ui
