// The per-frame refresh of everything in the interface that mirrors the world, and the snapshot of the
// selected building.
#include <algorithm>
#include <array>

#include "ids.hpp"
#include "qx/sim/economy/work.hpp"
#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace {

constexpr std::array<std::string_view, 5> CRITICAL_NAMES{"BUILDING_CASTLE", "BUILDING_FORTRESS",
                                                         "BUILDING_DARKTEMPLE", "BUILDING_GUARDTOWERBIG",
                                                         "BUILDING_GUARDTOWERSMALL"};
constexpr std::uint8_t BOWMAN_CLASS = 3;
// The sector `local_sector` gives for a cell the local player does not own.
constexpr std::uint32_t NOT_LOCAL = 0xFFFFFFFFu;
constexpr std::size_t MAX_TRADE_PILES = 15;

// The kinds a building name counts: the kind and its water variants.
std::vector<std::uint8_t> kinds_of(const sim::World& world, std::uint8_t kind) {
    std::vector<std::uint8_t> out{kind};
    if (const auto variants = world.water_variants(kind))
        for (const std::uint8_t v : *variants)
            if (std::ranges::find(out, v) == out.end()) out.push_back(v);
    return out;
}

// Adds an amount to the entry of the image, or a new entry.
void add_amount(std::vector<std::pair<std::uint16_t, std::uint32_t>>& list, std::uint16_t image,
                std::uint32_t amount) {
    const auto it = std::ranges::find(list, image, &std::pair<std::uint16_t, std::uint32_t>::first);
    if (it != list.end())
        it->second += amount;
    else
        list.emplace_back(image, amount);
}

// The third weapon of the barracks' slots by race.
std::string_view third_weapon(std::uint8_t race) {
    switch (race) {
        case 1:
            return "GOOD_BATTLEAXE";
        case 4:
            return "GOOD_BACKPACKCATAPULT";
        default:
            return "GOOD_BLOWGUN";
    }
}

// The first build button, page by page, that builds the named building.
Selected::BuildButton build_button_of(const Screens& screens, const std::string& name) {
    if (name.empty()) return {};
    for (std::size_t build_page = screen::BUILD_FIRST; build_page <= screen::BUILD_LAST; ++build_page)
        if (const formats::Screen* page = screen_at(screens, build_page))
            for (const Element& e : page->elements)
                if (e.kind == kind::BUILD && build_name(tooltip_id(e)) == name)
                    return {true, tooltip_id(e), e.image};
    return {};
}

// The counts of the player's buildings of the kind (with its water variants) and the next one after `b`.
void same_kind(const sim::World& world, const sim::Building& b, Selected& s) {
    const std::vector<std::uint8_t> kinds = kinds_of(world, b.kind);
    std::vector<const sim::Building*> same;
    for (const sim::Building& other : world.buildings)
        if (other.player == b.player && std::ranges::find(kinds, other.kind) != kinds.end())
            same.push_back(&other);
    for (const sim::Building* other : same)
        (other->done ? s.counts.first : s.counts.second) += 1;
    if (const auto at = std::ranges::find(same, &b); at != same.end() && same.size() > 1) {
        const sim::Building* next = *(std::next(at) == same.end() ? same.begin() : std::next(at));
        s.next = cargo::Next{next->id, float(next->pos.x), float(next->pos.y)};
    }
}

// The first list (inputs; the barracks' five weapon slots) and the second (outputs; a trader's trade piles).
void goods_lists(const Scene& scene, const sim::Building& b,
                 const std::map<std::string, std::uint16_t>& icons, Selected& s) {
    const auto icon_of = [&](std::uint8_t good) -> std::uint16_t {
        if (good >= scene.names.goods.size()) return 0;
        const auto it = icons.find(scene.names.goods[good]);
        return it == icons.end() ? 0 : it->second;
    };
    if (s.screen == screen::BARRACKS_INFO) {
        for (const std::string_view key :
             {std::string_view("GOOD_SWORD"), std::string_view("GOOD_BOW"), third_weapon(b.race),
              std::string_view("GOOD_ARMOR"), std::string_view("GOOD_GOLDBAR")}) {
            const auto good = scene.good_index(key);
            std::uint32_t amount = 0;
            if (good)
                for (const sim::Pile& p : b.piles)
                    if (p.input && p.good == *good) amount += p.amount;
            const auto icon = icons.find(std::string(key));
            s.inputs.emplace_back(icon == icons.end() ? std::uint16_t{0} : icon->second, amount);
        }
    } else {
        for (const sim::Pile& p : b.piles)
            if (p.input && (!p.storage || p.amount > 0)) add_amount(s.inputs, icon_of(p.good), p.amount);
    }
    const bool trades = std::ranges::any_of(b.piles, &sim::Pile::trade);
    for (const sim::Pile& p : b.piles) {
        if (trades) {
            if (p.trade && p.amount > 0 && s.outputs.size() < MAX_TRADE_PILES)
                s.outputs.emplace_back(icon_of(p.good), p.amount);
        } else if (!p.input) {
            add_amount(s.outputs, icon_of(p.good), p.amount);
        }
    }
}

// The vehicle in production with its progress and picture, and the vehicle orders with their costs.
void production(const sim::World& world, const sim::Building& b, const Screens& screens,
                const yard::Roles& yard_roles, Selected& s) {
    if (b.vehicle != 0) {
        const auto v = std::ranges::find(world.vehicles, b.vehicle, &sim::Vehicle::id);
        if (v != world.vehicles.end()) {
            const std::uint32_t total = std::uint32_t{v->cost[0]} + v->cost[1];
            const std::uint32_t left =
                std::min<std::uint32_t>(std::uint32_t{v->needs[0]} + v->needs[1], total);
            s.production = std::pair{v->kind, total == 0 ? 100u : (total - left) * 100 / total};
            s.production_picture =
                yard::picture(screens, yard_roles, b.race, v->kind).value_or(yard::Picture{});
        }
    }
    s.vehicle_orders = b.orders;
    const sim::Rules& rules = *world.rules;
    if (b.race < rules.vehicle_rules.size())
        for (std::size_t k = 0; k < s.vehicle_costs.size() && k < rules.vehicle_rules[b.race].size(); ++k)
            s.vehicle_costs[k] = rules.vehicle_rules[b.race][k].cost;
}

}  // namespace

std::optional<std::uint32_t> Ui::local_sector(const Scene& scene) {
    const sim::World& world = scene.world;
    if (!cursor_cell || !world.grid.contains(cursor_cell->x, cursor_cell->y)) return std::nullopt;
    const std::size_t cell = world.grid.index(*cursor_cell);
    if (cell >= world.territory.size() || world.territory[cell] != local) return NOT_LOCAL;
    const std::vector<std::uint32_t>& sectors = world.sectors_now();
    return cell < sectors.size() ? sectors[cell] : NOT_LOCAL;
}

// The steps run in this order: later ones read what earlier ones set (the selection after the panels, the
// vehicles before the army, the cargo icons last).
void Ui::update(const Scene& scene) {
    const sim::World& world = scene.world;
    // 1. The race.
    const std::uint8_t race = local < world.players.size() ? world.players[local].race : 0;
    // 2. The build pages.
    update_build_counts(scene, race);
    // 3. The last strongholds.
    update_critical(world);
    // 4. A demolish confirmation of a building lost.
    if (demolish) {
        const sim::Building* b = world.building(demolish->first);
        if (b == nullptr || b->player != local) demolish.reset();
    }
    // 5. The statistics panel.
    stats = stats::collect(world, local);
    tick = world.tick;
    map_width = world.grid.size;
    // 6 to 8. The pages of the vesker, goods and statistics menus.
    update_menu_pages(scene);
    // 9. The selected building.
    if (selected_building) {
        const sim::Building* b = world.building(*selected_building);
        if (b != nullptr && b->player == local) {
            rebuild_selected(scene, *b);
        } else {
            selected_building.reset();
            selected.reset();
            work_area_mode = false;
        }
    }
    // 10. The extras panel.
    update_extras(world);
    // 11. The vehicles.
    update_vehicles(scene);
    // 12. The army.
    update_army(scene);
    // 13. A vehicle selection nothing shows.
    if (!cargo && !fleet) {
        vehicles.clear();
        first_vehicle.reset();
        ferry.reset();
    }
    // 14. The cargo rows' icons.
    update_cargo_icons(scene);
}

// Counts by kind in one pass, then per build-menu row with the kind's water variants.
void Ui::update_build_counts(const Scene& scene, std::uint8_t race) {
    const sim::World& world = scene.world;
    const sim::Rules& rules = *world.rules;
    std::array<std::pair<std::uint32_t, std::uint32_t>, 256> by_kind{};
    for (const sim::Building& b : world.buildings)
        if (b.player == local) (b.done ? by_kind[b.kind].first : by_kind[b.kind].second) += 1;
    built_counts.clear();
    for (const BuildRow& row : build_menu()) {
        const auto kind = scene.building_kind(row.name);
        if (!kind || *kind > 255) continue;
        const auto k = static_cast<std::uint8_t>(*kind);
        if (rules.has_building(race, k)) build_costs[std::string(row.name)] = rules.materials(race, k);
        std::pair<std::uint32_t, std::uint32_t> counts{};
        for (const std::uint8_t v : kinds_of(world, k)) {
            counts.first += by_kind[v].first;
            counts.second += by_kind[v].second;
        }
        built_counts[std::string(row.name)] = counts;
    }
}

// With fewer than two military buildings left, the strongholds with soldiers are critical to demolish.
void Ui::update_critical(const sim::World& world) {
    const sim::Rules& rules = *world.rules;
    critical.clear();
    std::uint32_t military = 0;
    for (const sim::Building& b : world.buildings) {
        if (b.player != local || !b.done) continue;
        const sim::BuildingRule* rule = rules.building(b.race, b.kind);
        if (rule != nullptr && rule->military) ++military;
    }
    if (military >= 2) return;
    for (const sim::Building& b : world.buildings) {
        if (b.player != local || !b.done || b.soldiers.empty()) continue;
        const auto name = rules.building_name(b.kind);
        if (name && std::ranges::find(CRITICAL_NAMES, *name) != CRITICAL_NAMES.end())
            critical.push_back(b.id);
    }
}

// The open menu's page, while no building is selected: the vesker counts, the goods and the statistics.
void Ui::update_menu_pages(const Scene& scene) {
    if (selected_building) return;
    // The filter to the sector under the pointer, when the page shows the local sector only.
    const auto sector_filter = [&](bool local_only, std::size_t page_screen) {
        std::optional<veskers::SectorFilter> filter;
        if (local_only && panel() == page_screen)
            if (const auto sector = local_sector(scene))
                filter = veskers::SectorFilter{&scene.world.sectors_now(), *sector};
        return filter;
    };
    if (open_menu == menu::VESKERS) {
        const veskers::Counts counts =
            veskers::collect(scene, local, sector_filter(vesker_local, screen::VESKER_OVERVIEW));
        vesker_texts.clear();
        for (const auto& [at, f] : fields)
            if (const auto* v = std::get_if<field::Vesker>(&f))
                if (auto text = counts.text(v->text, scene)) vesker_texts[v->text] = std::move(*text);
    }
    if (open_menu == menu::GOODS) {
        const auto filter = sector_filter(goods.local_only, screen::GOODS_OVERVIEW);
        std::vector<goods::Candidate> candidates;
        for (std::size_t build_page = screen::BUILD_FIRST; build_page <= screen::BUILD_LAST; ++build_page) {
            const formats::Screen* s = screen_at(screens, build_page);
            if (s == nullptr) continue;
            std::vector<const Element*> buttons;
            for (const Element& e : s->elements)
                if (e.kind == kind::BUILD && build_name(tooltip_id(e))) buttons.push_back(&e);
            std::ranges::stable_sort(buttons, {}, [](const Element* e) { return std::pair{e->y, e->x}; });
            for (const Element* e : buttons)
                candidates.push_back({std::string(*build_name(tooltip_id(*e))), tooltip_id(*e), e->image});
        }
        goods.update(scene, local, filter, candidates);
    }
    if (open_menu == menu::STATISTIC) {
        if (const auto p = panel(); p && screen_at(screens, *p) != nullptr) {
            std::uint32_t width = 0, height = 0;
            for (const auto& [at, role] : statistic.roles)
                if (at.first == *p && role.kind == statistic::RoleKind::Graph) {
                    const Element* e = element_of(screens, at);
                    width = e->width;
                    height = e->height;
                    break;
                }
            statistic.update(scene, *p, local, width, height);
        }
    }
}

// The players' rows; the economy comparison is taken when its screen opens.
void Ui::update_extras(const sim::World& world) {
    extras.economy_goals = world.economy.has_value();
    extras.update_rows(world, local, player_colors);
    const bool extras_open = panel() == std::optional<std::size_t>{screen::ECONOMY};
    if (extras_open && !extras.was_open && world.economy) {
        const std::array<std::uint8_t, 7>& wanted = world.economy->first;
        extras.economy_sums = extras::economy_stock(world, wanted);
        for (std::size_t c = 0; c < wanted.size(); ++c) {
            const std::vector<std::string>* names = world.rules ? &world.rules->good_names : nullptr;
            const auto image =
                names && wanted[c] < names->size() ? goods::good_button((*names)[wanted[c]]) : std::nullopt;
            extras.economy_frames[c] = image.value_or(0);
        }
    }
    extras.was_open = extras_open;
}

// The selected vehicles still the local player's, and their cargo, fleet and ferry views.
void Ui::update_vehicles(const Scene& scene) {
    const sim::World& world = scene.world;
    std::erase_if(vehicles, [&](std::uint32_t id) {
        return std::ranges::none_of(world.vehicles,
                                    [&](const sim::Vehicle& v) { return v.id == id && v.player == local; });
    });
    if (vehicles.empty()) {
        first_vehicle.reset();
        cargo.reset();
        ferry.reset();
        fleet.reset();
        return;
    }
    first_vehicle = vehicles.front();
    cargo = vehicles.size() == 1 ? cargo::view(scene, local, vehicles.front()) : std::nullopt;
    fleet = fleet::view(scene, local, vehicles);
    ferry = vehicles.size() == 1 ? ferry::view(scene, local, vehicles.front()) : std::nullopt;
}

// The army view of the marked units; a new marking undoes the dismissal, and the windows close with the army.
void Ui::update_army(const Scene& scene) {
    army = army::view(scene, local, scene.selected);
    if (scene.selected != units) {
        units = scene.selected;
        army_dismissed.reset();
        if (!army) army_pick = army_mode = army_moves_open = army_spells_open = false;
    } else if (army_dismissed || !army) {
        army_pick = army_mode = army_moves_open = army_spells_open = false;
    }
    if (army && army->priests == 0) army_spells_open = army_mode = false;
}

void Ui::update_cargo_icons(const Scene& scene) {
    cargo_icons.clear();
    if (!cargo) return;
    for (const auto& [good, amount] : cargo->rows) {
        std::uint16_t image = 0;
        std::optional<std::uint16_t> name;
        if (good < scene.names.goods.size()) {
            const std::string& key = scene.names.goods[good];
            if (const auto it = good_icons.find(key); it != good_icons.end()) image = it->second;
            // The good's name as the goods overview shows it.
            if (const auto it = goods.name_texts.find(key); it != goods.name_texts.end()) name = it->second;
        }
        cargo_icons.emplace_back(image, name);
    }
}

// The snapshot of the selected building that the information screen and its windows show.
void Ui::rebuild_selected(const Scene& scene, const sim::Building& b) {
    const sim::World& world = scene.world;
    const sim::Rules& rules = *world.rules;
    Selected s;
    s.building = b.id;
    s.race = b.race;

    // 1. The rule and the name.
    const sim::BuildingRule* rule = rules.building(b.race, b.kind);
    const std::string name(rules.building_name(b.kind).value_or(""));
    const auto row = placing_for(name);

    // 2. The build button that shows the building.
    s.build_button = build_button_of(screens, name);

    // 3. The buildings of the same kind.
    same_kind(world, b, s);

    // 4. The trade goods of the race, once.
    if (trade_goods.empty())
        for (std::uint8_t group = 0; group < 4; ++group)
            for (const auto& key : trade::group_goods(b.race, group))
                if (key)
                    if (const auto index = scene.good_index(*key); index && *index <= 255)
                        trade_goods.emplace(std::string(*key), static_cast<std::uint8_t>(*index));

    // 5. The information screen.
    s.screen = info::screen_for(row ? std::string_view(row->second) : std::string_view(name), b.done,
                                rule != nullptr ? rule->work_radius : 0);

    // 6. The goods lists.
    goods_lists(scene, b, good_icons, s);

    // 7. The soldiers, the storage switches, the orders and the trade.
    for (const std::uint32_t id : b.soldiers)
        if (const sim::Vesker* v = world.vesker(id))
            s.soldiers.emplace_back(rules.vesker_class[v->kind] == BOWMAN_CLASS, rules.unit_level[v->kind]);
    for (const auto& [element, key] : storage_goods)
        if (const auto good = scene.good_index(key); good && *good <= 255) {
            const auto g = static_cast<std::uint8_t>(*good);
            const bool stored =
                std::ranges::any_of(b.piles, [&](const sim::Pile& p) { return p.storage && p.good == g; });
            s.storage[element] = {g, stored};
        }
    s.orders = orders::view(scene, b);
    if (rule != nullptr && rule->trade_kind != 2) {
        s.trade = trade::view(scene, b);
        s.partners = trade::partners(world, b.player);
    }

    // 8. The work, the state and the vehicles it makes.
    s.work_area = world.work_area(b);
    s.worker = world.worker_state(b);
    if (rule != nullptr && rule->worker && *rule->worker < scene.names.veskers.size())
        if (const auto it = worker_icons.find(scene.names.veskers[*rule->worker]); it != worker_icons.end())
            s.worker_image = it->second;
    s.garrison = world.garrison_requests(b.id);
    s.site = b.site;
    s.priority = b.priority;
    s.stopped = b.stopped;
    production(world, b, screens, yard_roles, s);
    if (b.done && rule != nullptr && rule->vehicle_yard) s.yard_kind = name == "BUILDING_VEHICLEHALL" ? 1 : 0;
    if (b.done && rule != nullptr && rule->mountain)
        s.mine_productivity =
            static_cast<std::uint8_t>(std::min<std::uint16_t>(sim::work::mine_productivity(b), 100));
    s.residents = world.residents_of(b);
    selected = std::move(s);
}

}  // namespace qx::ui
