// The meaning of a click on each screen: the ordered rules of the click dispatch, the state each click
// changes, its sound and the command it builds (with player 0; the application stamps the local player).
#include <algorithm>

#include "qx/codec/strings.hpp"
#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace cmd = sim::command;

namespace {

constexpr std::uint16_t MINIMAP_SWITCHES[4] = {1880, 1886, 1884, 1882};
constexpr std::size_t SAVE_ROWS = 10;
// Told in the message log when a delete button waits for its second click.
constexpr std::string_view DELETE_AGAIN = "Zum Löschen noch einmal klicken";

Action order(sim::Command command) {
    return action::Order{std::move(command)};
}

bool army_screen(std::size_t s) {
    return s == 44 || s == 45 || s == 55 || s == 56;
}

}  // namespace

std::optional<Action> Ui::click_inner(std::uint32_t width, float x, float y, std::optional<At> hit) {
    // 1. The end banner ends the game.
    if (hit && hit->first == 72) return action::EndGame{};
    // 2. No element: the minimap, a covering screen or the map.
    if (!hit) {
        if (width > 0) {
            const float s = 160.0f / float(width);
            const float row = (y - 8) / s;
            const float column = (x - 96) / s + row * 0.5f;
            if (y - 8 >= 0 && y - 8 < 160 && column >= 0 && column < float(width))
                return action::Jump{column, row};
        }
        if (covers(x, y)) return action::Consumed{};
        return std::nullopt;
    }
    const auto [screen, index] = *hit;
    const Element& e = screens[screen].elements[index];
    const std::uint16_t control = control_id(e);
    const std::uint16_t eid = element_id(e);

    // 3. The main bar.
    if (screen == 0) {
        if (e.kind == kind::BUTTON) return menu_button(index);
        if (e.kind == kind::SWITCH)
            for (std::size_t k = 0; k < 4; ++k)
                if (eid == MINIMAP_SWITCHES[k]) {
                    toggles[k] = !toggles[k];
                    toggles_changed = true;
                    pending_sound = SUB;
                    return action::Consumed{};
                }
    }
    // 4. The ferry.
    if (screen == 42 && ferry) {
        pending_sound = SUB;
        if (const auto role = ferry::role(control)) {
            if (role->first == 0 && ferry->next) {
                const cargo::Next next = *ferry->next;
                select_vehicle(next.id);
                return action::Jump{next.x, next.y};
            }
            if (role->first == 1) return order(cmd::UnloadFerry{.player = 0, .ferry = ferry->ferry});
            if (role->first == 2) ferry_pick = true;
        }
        return action::Consumed{};
    }
    // 5. The demolish confirmation.
    if (screen == 43 && demolish) {
        if (control == 1800) {
            demolish.reset();
            pending_sound = SUB;
        } else if (control == 1799) {
            const std::uint32_t building = demolish->first;
            demolish.reset();
            select(std::nullopt);
            pending_sound = SUB;
            return action::Demolish{building};
        }
        return action::Consumed{};
    }
    // 6. The army.
    if (army_screen(screen) && army_shown()) {
        const auto role = army::role(screen, control);
        if (!role) return action::Consumed{};
        switch (role->role) {
            case 5:
                army_spells_open = !army_spells_open;
                army_mode = false;
                if (army_spells_open) army_moves_open = false;
                break;
            case 7:
                army_moves_open = !army_moves_open;
                if (army_moves_open) army_spells_open = army_mode = false;
                break;
            case 8:
                pending_sound = SUB;
                return action::SelectGroup{role->value};
            case 9:
                pending_sound = SUB;
                return order(cmd::Hold{.player = 0, .veskers = units});
            case 10:
                army_pick = !army_pick;
                army_mode = false;
                break;
            case 14:
                pending_sound = SUB;
                return order(cmd::ConvertSpecialists{.player = 0, .veskers = units});
            case 15:
                army_mode = !(army_mode && army_mode_kind == role->value);
                army_mode_kind = role->value;
                army_pick = false;
                break;
            default:
                return action::Consumed{};
        }
        pending_sound = SUB;
        return action::Consumed{};
    }
    // 7. The storage window.
    if (screen == 50 && selected) {
        if (const auto it = selected->storage.find(index); it != selected->storage.end()) {
            pending_sound = SUB;
            return order(cmd::SetStored{.player = 0,
                                        .building = selected->building,
                                        .good = it->second.first,
                                        .stored = !it->second.second});
        }
        return action::Consumed{};
    }
    // 8. The yard window.
    if (screen == 51 && selected && selected->yard_kind <= 1) {
        // Vehicle kinds of the three slots; 0: no slot.
        static constexpr std::uint8_t SLOTS[2][3] = {{1, 3, 2}, {4, 5, 0}};
        const auto& slots = SLOTS[selected->yard_kind];
        const auto role = yard_roles.find(index);
        if (role == yard_roles.end()) return action::Consumed{};
        if (role->second.kind == yard::RoleKind::VehicleRow && role->second.index < 3 &&
            slots[role->second.index] != 0) {
            yard_slot = role->second.index;
            pending_sound = SUB;
        } else if (role->second.kind == yard::RoleKind::OrderStep && yard_slot && *yard_slot < 3 &&
                   slots[*yard_slot] != 0) {
            pending_sound = SUB;
            return order(cmd::ChangeVehicleOrder{.player = 0,
                                                 .building = selected->building,
                                                 .kind = slots[*yard_slot],
                                                 .change = role->second.step});
        }
        return action::Consumed{};
    }
    // 9. The fleet.
    if (screen == 40 && fleet) {
        const auto role = fleet::role(control);
        if (role == 4 && !vehicles.empty()) {
            pending_sound = SUB;
            return order(cmd::LoadVehicles{.player = 0, .vehicles = vehicles});
        }
        if (role == 3 && ferry) {
            pending_sound = SUB;
            return order(cmd::UnloadFerry{.player = 0, .ferry = ferry->ferry});
        }
        return action::Consumed{};
    }
    // 10. The cargo of one vehicle.
    if (screen == 41 && cargo) {
        const auto role = cargo::role(control);
        if (role == 6 && cargo->founder && cargo->can_found) {
            pending_sound = SUB;
            return order(cmd::FoundRudidiment{.player = 0, .cart = cargo->vehicle});
        }
        if (role == 5 && cargo->convertible) {
            pending_sound = SUB;
            return order(cmd::ConvertCart{.player = 0, .cart = cargo->vehicle});
        }
        if (role == 0) {
            pending_sound = SUB;
            if (cargo->next) {
                const cargo::Next next = *cargo->next;
                select_vehicle(next.id);
                return action::Jump{next.x, next.y};
            }
        }
        return action::Consumed{};
    }
    // 11 and 12. The trade windows.
    if ((screen == 53 || screen == 54) && selected && selected->trade) {
        const auto& roles = trade_roles[screen];
        const auto role = roles.find(index);
        if (role == roles.end()) return action::Consumed{};
        const trade::Role& r = role->second;
        const auto group = trade::group_goods(selected->trade->race, trade_group);
        if (r.kind == trade::RoleKind::Group) {
            trade_group = r.index;
            if (screen == 53) trade_pick.reset();
            pending_sound = SUB;
        } else if (r.kind == trade::RoleKind::Slot && screen == 53) {
            if (r.index < group.size() && group[r.index])
                trade_pick = std::string(*group[r.index]);
            else
                trade_pick.reset();
            pending_sound = SUB;
        } else if (r.kind == trade::RoleKind::Change && screen == 53 && trade_pick) {
            if (const auto good = trade_goods.find(*trade_pick); good != trade_goods.end()) {
                pending_sound = SUB;
                return order(cmd::ChangeTradeAmount{
                    .player = 0, .building = selected->building, .good = good->second, .change = r.step});
            }
        } else if (r.kind == trade::RoleKind::Slot && screen == 54 && r.index < group.size() &&
                   group[r.index]) {
            if (const auto good = trade_goods.find(std::string(*group[r.index])); good != trade_goods.end()) {
                pending_sound = SUB;
                return order(
                    cmd::CycleTradeStage{.player = 0, .building = selected->building, .good = good->second});
            }
        } else if (r.kind == trade::RoleKind::Partner && screen == 54 && selected->partners &&
                   r.index < selected->partners->size() && (*selected->partners)[r.index]) {
            pending_sound = SUB;
            return order(cmd::SetTradePartner{
                .player = 0, .partner = r.index, .on = !*(*selected->partners)[r.index]});
        }
        return action::Consumed{};
    }
    // 13. The orders windows.
    if (screen >= 46 && screen <= 48 && selected && selected->orders) {
        const orders::View& view = *selected->orders;
        const auto bar = static_cast<orders::Bar>(screen - 46);
        const auto role = orders_roles.find(*hit);
        if (role == orders_roles.end()) return action::Consumed{};
        const orders::Role& r = role->second;
        const auto offered = [&](const std::string& key) -> std::optional<std::uint8_t> {
            const auto good = view.keys.find(key);
            if (good == view.keys.end()) return std::nullopt;
            const bool listed =
                std::ranges::any_of(view.items, [&](const auto& item) { return item.first == good->second; });
            return listed ? std::optional(good->second) : std::nullopt;
        };
        switch (r.kind) {
            case orders::RoleKind::Product:
                if ((r.item.key && offered(*r.item.key)) || (!r.item.key && r.item.slot <= 9))
                    order_choices[bar] = r.item;
                pending_sound = SUB;
                break;
            case orders::RoleKind::Step: {
                const auto choice = order_choices.find(bar);
                if (choice == order_choices.end()) break;
                pending_sound = SUB;
                if (choice->second.key) {
                    if (const auto good = offered(*choice->second.key))
                        return order(cmd::ChangeProductOrder{
                            .player = 0, .weapons = bar == 0, .good = *good, .change = r.step});
                } else {
                    return order(
                        cmd::ChangeSoldierOrder{.player = 0, .slot = choice->second.slot, .change = r.step});
                }
                break;
            }
            case orders::RoleKind::Auto:
                pending_sound = SUB;
                return order(cmd::SetWeaponAuto{.player = 0, .on = !view.auto_});
            case orders::RoleKind::Ratio:
                dragging = *hit;
                if (auto moved = drag(x)) return moved;
                return action::Consumed{};
            default:
                break;
        }
        return action::Consumed{};
    }
    // 14. The selected building's information screen.
    if (selected && screen == selected->screen) return building_click(index, e);
    // 15. The message bar.
    if (screen == 59) {
        log_open = true;
        pending_sound = SUB;
        return action::Consumed{};
    }
    // 16. The message window.
    if (const auto role = message_roles.find(*hit); role != message_roles.end()) {
        switch (role->second.kind) {
            case messages::RoleKind::Line: {
                const std::size_t row = role->second.row;
                if (row < message_rows.size() && message_rows[row] &&
                    *message_rows[row] < log.entries().size()) {
                    const messages::Entry& entry = log.entries()[*message_rows[row]];
                    if (!entry.colour) return action::Jump{float(entry.x), float(entry.y)};
                }
                return action::Consumed{};
            }
            case messages::RoleKind::Older:
                log.scroll(-1);
                break;
            case messages::RoleKind::Newer:
                log.scroll(1);
                break;
            case messages::RoleKind::Close:
                log_open = false;
                log.chat.reset();
                break;
            default:
                return action::Consumed{};
        }
        pending_sound = SUB;
        return action::Consumed{};
    }
    // 17 and 18. The open menu's screens.
    if (auto answer = panel_click(screen, index, e, x)) return answer;
    // 19. Anything else.
    return action::Consumed{};
}

std::optional<Action> Ui::menu_button(std::size_t element) {
    const std::vector<std::size_t> buttons = menu_buttons();
    const auto it = std::ranges::find(buttons, element);
    const std::optional<std::uint8_t> j =
        it == buttons.end() ? std::nullopt : std::optional(static_cast<std::uint8_t>(it - buttons.begin()));
    if (open_menu) {
        if (!j)
            open_menu.reset();
        else if (*j != *open_menu)
            open_menu = *j;
        else if (!selected_building && !army_shown())
            open_menu.reset();
    } else if (j) {
        open_menu = *j;
    }
    if (army) {
        army_dismissed = units;
        army_mode = army_moves_open = army_spells_open = false;
    }
    page = 0;
    reset_find();
    select(std::nullopt);
    pending_sound = MAIN;
    return action::Consumed{};
}

std::optional<Action> Ui::building_click(std::size_t index, const Element& e) {
    const Selected& s = *selected;
    const std::uint32_t building = s.building;
    const std::uint16_t eid = element_id(e);
    // 1. The orders button.
    if (s.orders && eid == (s.orders->bar == 2 ? 1348 : 1457)) {
        orders_screen = orders_screen == s.orders->bar ? std::uint8_t{255} : s.orders->bar;
        pending_sound = SUB;
        return action::Consumed{};
    }
    // 2. The yard window.
    if (eid == 2243 && s.yard_kind <= 1) {
        yard_open = !yard_open;
        pending_sound = SUB;
        return action::Consumed{};
    }
    // 3 and 4. Storage, trade and the vehicle in production.
    if (eid == 1511) {
        storage_open = !storage_open;
        pending_sound = SUB;
        return action::Consumed{};
    }
    if (eid == 2235 && s.production) {
        pending_sound = SUB;
        return order(cmd::CancelVehicle{.player = 0, .building = building});
    }
    if (s.trade) {
        if (eid == 1517) {
            trade_latch = true;
            pending_sound = SUB;
            return action::Consumed{};
        }
        if (eid == 1521 || eid == 2332) {
            const bool partners_screen = eid == 1521;
            if (!trade_open) {
                trade_open = true;
                trade_partners = partners_screen;
            } else if (trade_partners != partners_screen) {
                trade_partners = partners_screen;
            } else {
                trade_open = false;
            }
            pending_sound = SUB;
            return action::Consumed{};
        }
    }
    // 5. The buttons every building screen may have.
    static constexpr std::uint16_t SOUNDING[] = {1358, 1422, 1424, 1430, 1437, 1447, 1515, 1527};
    if (std::ranges::find(SOUNDING, eid) != std::end(SOUNDING)) pending_sound = SUB;
    if (eid == 1430 || eid == 1424) return action::Garrison{building, eid == 1430};
    if (const auto image = info_roles.images.find({s.screen, index});
        image != info_roles.images.end() && image->second.kind == info::ImageKind::FortSlot) {
        const std::size_t k = image->second.index;
        const std::size_t soldiers = s.soldiers.size();
        if (k < soldiers) {
            pending_sound = SUB;
            return action::Release{building, s.soldiers[k].first};
        }
        if (k - soldiers < std::size_t{s.garrison.first} + s.garrison.second) {
            pending_sound = SUB;
            return action::ReleasePlace{building, k - soldiers < s.garrison.first};
        }
        return action::Consumed{};
    }
    if (eid == 1358 || eid == 1527) {
        work_area_mode = s.work_area ? !work_area_mode : false;
        return action::Consumed{};
    }
    if (eid == 1422) {
        demolish = std::pair{building, std::ranges::find(critical, building) != critical.end()};
        return action::Consumed{};
    }
    if (eid == 1437 && s.site) return action::Priority{building, !s.priority};
    if (eid == 1447 && s.next) {
        const cargo::Next next = *s.next;
        select(next.id);
        return action::Jump{next.x, next.y};
    }
    if (eid == 1515) return action::Stop{building, !s.stopped};
    return action::Consumed{};
}

std::optional<Action> Ui::game_menu(std::size_t screen, const Element& e) {
    const std::uint16_t control = control_id(e);
    if (screen == 34) {
        if (control == 1071) {
            pending_sound = SUB;
            return action::Quit{};
        }
        if (control == 1072) {
            pending_sound = SUB;
            open_menu.reset();
        }
    } else if (screen == 58) {
        if (control >= 570 && control <= 605 && extras.chat_click(control, local)) pending_sound = SUB;
    }
    return action::Consumed{};
}

std::optional<Action> Ui::save_click(std::uint16_t control) {
    net::savegame::Panel& p = save_panel;
    save_typing = false;
    if (control != 913) delete_armed.reset();
    switch (control) {
        case 912: {
            std::string name = std::string(codec::trim(p.save_name));
            if (!save_editable || name.empty()) return action::Consumed{};
            pending_sound = SUB;
            return action::SaveGame{std::move(name)};
        }
        case 913: {
            pending_sound = SUB;
            if (!p.selection || *p.selection >= p.saves.size()) {
                delete_armed.reset();
                return action::Consumed{};
            }
            const std::string path = p.saves[*p.selection].first.string();
            // A save is gone for good: the first click only asks for a second one.
            if (delete_armed && delete_armed->first == path && now - delete_armed->second >= 0 &&
                now - delete_armed->second <= DELETE_CONFIRM_SECONDS) {
                delete_armed.reset();
                return action::DeleteSave{path};
            }
            delete_armed = std::pair{path, now};
            log.push({std::string(DELETE_AGAIN), std::nullopt, 0, 0, 0});
            log_open = true;
            return action::Consumed{};
        }
        case 914:
            save_typing = true;
            pending_sound = SUB;
            return action::Consumed{};
        case 925:
            if (p.scroll > 0) --p.scroll;
            pending_sound = SUB;
            return action::Consumed{};
        case 926: {
            const std::size_t last = p.saves.size() > SAVE_ROWS ? p.saves.size() - SAVE_ROWS : 0;
            p.scroll = std::min(p.scroll + 1, last);
            pending_sound = SUB;
            return action::Consumed{};
        }
        default:
            break;
    }
    if (control >= 915 && control <= 924) {
        const std::size_t row = p.scroll + (control - 915u);
        if (row < p.saves.size()) {
            p.selection = row;
            p.save_name = p.saves[row].second;
        }
        pending_sound = SUB;
    }
    return action::Consumed{};
}

std::optional<Action> Ui::panel_click(std::size_t screen, std::size_t index, const Element& e, float x) {
    const std::optional<std::size_t> shown = panel();
    const bool on_panel = shown == screen;
    const At at{screen, index};
    // The game menu and the save panel.
    if (on_panel && (screen == 34 || screen == 35 || screen == 58 || screen == 77))
        return game_menu(screen, e);
    if (on_panel && screen == 33) return save_click(control_id(e));
    // The open menu's tabs.
    if (open_menu && *open_menu + 3u == screen && screen <= 8) {
        const std::vector<std::size_t> tabs = tab_buttons(screen);
        const auto it = std::ranges::find(tabs, index);
        if (it == tabs.end()) return action::Consumed{};
        const auto j = std::size_t(it - tabs.begin());
        if (*open_menu == 5 && j == 1 && !extras.has_goals() && !extras.economy_goals)
            return action::Consumed{};
        page = j;
        reset_find();
        pending_sound = SUB;
        return action::Consumed{};
    }
    if (on_panel) {
        // The vesker screens.
        if (const auto button = vesker_buttons.find(at); button != vesker_buttons.end()) {
            pending_sound = SUB;
            const veskers::Button& b = button->second;
            const auto choice = vesker_choice.find(screen);
            switch (b.kind) {
                case veskers::ButtonKind::Choose:
                case veskers::ButtonKind::ChooseOnly:
                    vesker_choice[screen] = b.key;
                    break;
                case veskers::ButtonKind::Target:
                    if (choice != vesker_choice.end()) return action::Target{choice->second, b.change};
                    break;
                case veskers::ButtonKind::Find:
                    if (choice != vesker_choice.end()) return action::Find{choice->second, b.scope};
                    break;
                case veskers::ButtonKind::Local:
                    vesker_local = !vesker_local;
                    break;
            }
            return action::Consumed{};
        }
        // The sound panel.
        if (screen == 37) {
            const auto role = sound_roles.find(index);
            if (role == sound_roles.end()) return action::Consumed{};
            if (role->second.kind == sound::RoleKind::Toggle) {
                bool* switches[4] = {&audio.sfx, &audio.music, &audio.own_music, &audio.voice};
                bool& on = *switches[std::min<std::size_t>(role->second.index, 3)];
                on = !on;
                pending_sound = SUB;
                return action::Sound{audio};
            }
            if (role->second.kind == sound::RoleKind::Volume) {
                dragging = at;
                if (auto moved = drag(x)) return moved;
                return action::Consumed{};
            }
            return action::Consumed{};
        }
        // The options panel.
        if (const auto role = option_roles.find(at); role != option_roles.end()) {
            if (role->second.kind == options::RoleKind::ScrollSpeed) {
                if (!role->second.enabled(options)) return action::Consumed{};
                dragging = at;
                if (auto moved = drag(x)) return moved;
                return action::Consumed{};
            }
            if (auto changed = role->second.click(options)) {
                options = *changed;
                pending_sound = SUB;
                return action::Options{options};
            }
            return action::Consumed{};
        }
        // The goods menu.
        if (const auto role = goods.roles.find(at); role != goods.roles.end()) {
            const goods::Role r = role->second;
            if (r.kind == goods::RoleKind::Slider) {
                dragging = at;
                if (auto moved = drag(x)) return moved;
                return action::Consumed{};
            }
            if (r.kind == goods::RoleKind::LocalToggle || r.kind == goods::RoleKind::GoodButton ||
                r.kind == goods::RoleKind::Row || r.kind == goods::RoleKind::Move)
                pending_sound = SUB;
            if (auto command = goods.click(r, 0)) return order(std::move(*command));
            return action::Consumed{};
        }
        // The statistics window.
        if (const auto role = statistic.roles.find(at); role != statistic.roles.end()) {
            if (e.kind < 4 || e.kind == 17) pending_sound = SUB;
            statistic.click(screen, role->second);
            return action::Consumed{};
        }
        if (tooltip_id(e) == EYECATCHER_SWITCH) {
            pending_sound = SUB;
            eyecatchers = !eyecatchers;
            return action::Consumed{};
        }
    }
    // 18. The build buttons.
    if (on_panel || screen == 52) {
        const auto name = build_name(tooltip_id(e));
        if (!name) return action::Consumed{};
        pending_sound = BUILD;
        if (placing && placing->first == tooltip_id(e)) {
            placing.reset();
            return action::Consumed{};
        }
        placing = Placing{tooltip_id(e), std::string(*name)};
        return action::Place{std::string(*name)};
    }
    return std::nullopt;
}

}  // namespace qx::ui
