// The interface as the list of quads the GUI renderer draws over the map: click marks, the minimap, the
// screens with their elements' images and texts, the tutorial marker, the drag rectangle, the help and
// tooltip boxes.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qx/render/frames.hpp"
#include "qx/ui/drag.hpp"
#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace {

using render::Rgb;

constexpr std::uint32_t TEXT_SIZE = 12;
constexpr Rgb HOVER_TEXT{255, 244, 200};
constexpr Rgb CHAT_TEXT{244, 236, 214};
constexpr Rgb BUILT_TEXT{244, 236, 214};
constexpr Rgb UNFINISHED_TEXT{255, 206, 92};
constexpr Rgb TOOLTIP_TEXT{255, 232, 170};
constexpr Rgb HELP_TEXT{230, 222, 200};
constexpr Rgb TYPING_TEXT{255, 200, 40};
constexpr Rgb DIM_TEXT{140, 132, 116};
constexpr std::array<Rgba, 4> MARK_COLOURS{
    {{140, 255, 110, 255}, {250, 205, 70, 255}, {110, 190, 255, 255}, {210, 130, 255, 255}}};
constexpr Rgba GAUGE{196, 160, 72, 255};
constexpr Rgb RIVAL_TEXT{236, 120, 96};
constexpr const auto& PLAYER_TEXT = render::PLAYER_COLOURS;
constexpr Rgba WHITE{255, 255, 255, 255};

float rounded(float v) {
    return std::round(v);
}

Rgb element_colour(const Element& e) {
    switch (colour_index(e)) {
        case 1:
            return {244, 236, 214};
        case 4:
            return {255, 232, 170};
        case 9:
            return {255, 206, 92};
        default:
            return {230, 230, 230};
    }
}

// The HUD's measure of a text at size 12: the font's, else 6 pixels a byte.
std::function<float(std::string_view)> hud_measure(const Gpu& gpu) {
    return [&gpu](std::string_view s) { return gpu.measure(s, TEXT_SIZE).value_or(6.0f * float(s.size())); };
}

// One line of text placed in the element by its alignment, centred vertically.
void element_text(Gpu& gpu, std::vector<UiQuad>& out, const Element& e, float ox, float oy,
                  std::string_view text, Rgb colour) {
    if (text.empty()) return;
    const auto image = gpu.text(text, TEXT_SIZE, colour);
    if (!image) return;
    float x = ox + 0.5f * (float(e.width) - image->width);
    if ((e.align & 0xFF) == 3) x = ox;
    if ((e.align & 0xFF) == 5) x = ox + float(e.width) - image->width;
    const float y = oy + 0.5f * (float(e.height) - image->height);
    out.push_back({image->image, rounded(x), rounded(y)});
}

// The ring's alpha and size at progress k, none when it is not drawn.
std::optional<std::pair<std::uint8_t, std::uint32_t>> ring_at(float k) {
    if (!(k >= 0 && k < 1)) return std::nullopt;
    const float d = 1 - k;
    int alpha = 255;
    if (k >= 0.66f) {
        const auto a = static_cast<int>(std::round(d / 0.34f * 12) / 12 * 255);
        alpha = std::min(255, a);
    }
    if (alpha <= 0) return std::nullopt;
    const auto size = static_cast<std::uint32_t>(std::max(0.0f, std::round((1 - d * d) * -23 + 28)));
    return std::pair{static_cast<std::uint8_t>(alpha), size};
}

}  // namespace

void Ui::set_minimap(Gpu& gpu, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels) {
    if (minimap_image)
        gpu.replace(*minimap_image, std::move(pixels));
    else
        minimap_image = gpu.image(width, height, std::move(pixels));
}

void Ui::wrapped_quads(Gpu& gpu, std::vector<UiQuad>& out, const Element& e, std::string_view text,
                       Rgb colour, float x, float y) const {
    const float left = rounded(x + float(e.x) + 4);
    float top = y + float(e.y) + 3;
    const float limit = y + float(e.y) + float(e.height) + 2;
    for (const std::string& line : wrap(text, float(e.width) - 8, hud_measure(gpu))) {
        const auto image = line.empty() ? std::optional<SizedImage>{} : gpu.text(line, TEXT_SIZE, colour);
        if (!image) {
            if (line.empty()) continue;
            return;
        }
        if (top + image->height > limit) return;
        out.push_back({image->image, left, rounded(top)});
        top += image->height;
    }
}

std::uint16_t Ui::element_image(std::size_t screen, std::size_t element) const {
    if (hidden(screen, element)) return 0;
    const Element& e = screens[screen].elements[element];
    const bool down = pressed(screen, element);
    if (screen == 0 && e.kind == kind::SWITCH) return down ? e.pressed_image : e.image;
    if (screen == 33 && (e.kind == 19 || e.kind == 20)) return 0;
    std::uint16_t image = down && e.pressed_image != 0 ? e.pressed_image : e.image;
    const std::uint16_t control = control_id(e);
    // The extras: economy goods, player colours and states.
    if (screen == 77 && control >= 663 && control <= 669) return extras.economy_frames[control - 663u];
    if (screen == 58 && control >= 590 && control <= 597) {
        const std::size_t row = control - 590u;
        return row < extras.rows.size()
                   ? static_cast<std::uint16_t>(505 + std::min<int>(7, extras.rows[row].colour))
                   : 0;
    }
    if (screen == 58 && control >= 598 && control <= 605) {
        const std::size_t row = control - 598u;
        if (row >= extras.rows.size()) return 0;
        static constexpr std::uint16_t STATES[4] = {318, 321, 322, 0};
        return STATES[extras.rows[row].state & 3u];
    }
    // The goods menu.
    if (const auto role = goods.roles.find({screen, element}); role != goods.roles.end())
        if (const auto frame = goods.frame(role->second)) return *frame;
    // The statistics window's graph is its own image; toggles of absent players show nothing.
    if (const auto role = statistic.roles.find({screen, element}); role != statistic.roles.end()) {
        if (role->second.kind == statistic::RoleKind::Graph) return 0;
        if (role->second.kind == statistic::RoleKind::Player && role->second.index >= statistic.players)
            return 0;
    }
    const auto order_row = [&](std::optional<std::string_view> key) -> const goods::OrderRow* {
        if (!key) return nullptr;
        for (const goods::OrderRow& r : goods.order_rows)
            if (r.key == *key) return &r;
        return nullptr;
    };
    // The trade windows.
    if (screen == 53 || screen == 54) {
        const trade::Role* found = nullptr;
        if (const auto roles = trade_roles.find(screen); roles != trade_roles.end())
            if (const auto it = roles->second.find(element); it != roles->second.end()) found = &it->second;
        if (found != nullptr) {
            const trade::Role& r = *found;
            const std::optional<trade::View> view = selected ? selected->trade : std::nullopt;
            const std::uint8_t race = view ? view->race : 0;
            const auto slot_good = [&](std::uint8_t k) {
                return k < 9 ? trade::group_goods(race, trade_group)[k] : std::nullopt;
            };
            const auto stage_of = [&](std::string_view key) -> std::uint8_t {
                const auto good = trade_goods.find(std::string(key));
                if (!view || good == trade_goods.end()) return 0;
                const auto stage = view->stages.find(good->second);
                return stage == view->stages.end() ? 0 : stage->second;
            };
            if (r.kind == trade::RoleKind::Slot) {
                const goods::OrderRow* row = order_row(slot_good(r.index));
                if (row == nullptr) return 0;
                return screen == 53 && trade_pick == row->key ? row->lit : row->image;
            }
            if (screen == 54 && r.kind == trade::RoleKind::GroupMark) {
                for (const auto& key : trade::group_goods(race, r.index))
                    if (key && stage_of(*key) != 0) return image;
                return 0;
            }
            if (screen == 54 && r.kind == trade::RoleKind::SlotStage) {
                const auto key = slot_good(r.index);
                const std::uint8_t stage = key ? stage_of(*key) : 0;
                return stage == 4 ? 161 : stage == 8 ? 160 : 0;
            }
        }
        return image;
    }
    // One vehicle's cargo.
    if (screen == 41 && cargo) {
        if (control == 1716) return cargo->picture;
        if (control >= 1734 && control <= 1748) {
            const std::size_t row = control - 1734u;
            if (row >= cargo->rows.size() || row >= cargo_icons.size()) return 0;
            const auto& [first, amount] = cargo->rows[row];
            return amount != 0 || (first != 0 && cargo->needed) ? cargo_icons[row].first : 0;
        }
        if (control == 1750)
            return static_cast<std::uint16_t>(272 + (cargo->convertible ? 0 : 2) + (down ? 1 : 0));
        return image;
    }
    // The vehicle hall's rows show the race's vehicles.
    if (screen == 51) {
        if (const auto role = yard_roles.find(element);
            role != yard_roles.end() && role->second.kind == yard::RoleKind::VehicleRow) {
            if (!selected || selected->yard_kind > 1) return 0;
            if (selected->yard_kind == 0) return image;
            const auto [up_image, down_image] = yard::hall_row(selected->race, role->second.index);
            return down ? down_image : up_image;
        }
    }
    // The selected building's icons.
    if (const auto role = info_roles.images.find({screen, element}); role != info_roles.images.end()) {
        if (!selected || selected->screen != screen) return 0;
        const Selected& s = *selected;
        const info::Image& r = role->second;
        switch (r.kind) {
            case info::ImageKind::Emblem:
                return s.build_button.found ? s.build_button.image : 0;
            case info::ImageKind::SiteSlot:
                return s.site && r.column < 3 && s.site->needed[r.column] != 0 ? material_images[r.column]
                                                                               : 0;
            case info::ImageKind::FortSlot: {
                if (r.index < s.soldiers.size()) {
                    const auto icon = soldier_icons.find(s.soldiers[r.index]);
                    return icon == soldier_icons.end() ? 0 : icon->second;
                }
                const std::size_t d = r.index - s.soldiers.size();
                if (d < s.garrison.first) return 159;
                if (d < std::size_t{s.garrison.first} + s.garrison.second) return 158;
                return 0;
            }
            case info::ImageKind::Slot: {
                const auto& list = r.upper ? s.inputs : s.outputs;
                return r.index < list.size() ? list[r.index].first : 0;
            }
            case info::ImageKind::SideIcon:
                if (s.worker.second == 2) return worker_marks[0];
                if (s.worker.second == 1) return worker_marks[1];
                return s.worker_image;
            case info::ImageKind::Picture:
                return s.production ? s.production_picture.image : 0;
            case info::ImageKind::VehicleGauge:
                return s.production && s.production->second != 0 ? image : 0;
            case info::ImageKind::WorkGauge:
                return s.mine_productivity ? image : 0;
            case info::ImageKind::Placeholder:
                return 0;
        }
    }
    return image;
}

std::optional<std::pair<std::string, render::Rgb>> Ui::field_text(std::size_t screen,
                                                                  std::size_t element) const {
    const auto f = fields.find({screen, element});
    if (f == fields.end()) return std::nullopt;
    const Element& e = screens[screen].elements[element];
    const Rgb colour = element_colour(e);
    using Text = std::optional<std::pair<std::string, Rgb>>;
    const auto number = [&](std::uint64_t n, Rgb c = {}) -> Text {
        return std::pair{std::to_string(n), c == Rgb{} ? colour : c};
    };
    const auto text_of = [&](std::uint16_t id) -> Text {
        if (const auto t = usable(id)) return std::pair{std::string(*t), colour};
        return std::nullopt;
    };
    return std::visit(
        [&](const auto& v) -> Text {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, field::Built> || std::is_same_v<V, field::Unfinished>) {
                const auto counts = built_counts.find(v.name);
                if (counts == built_counts.end()) return std::nullopt;
                const bool built = std::is_same_v<V, field::Built>;
                const std::uint32_t n = built ? counts->second.first : counts->second.second;
                if (n == 0) return std::nullopt;
                return number(n, built ? BUILT_TEXT : UNFINISHED_TEXT);
            } else if constexpr (std::is_same_v<V, field::Cost>) {
                std::optional<std::string_view> name;
                if (hovered)
                    if (const Element* h = element_of(screens, *hovered)) name = build_name(tooltip_id(*h));
                if (!name && placing) name = placing->second;
                if (!name || v.index >= 3) return std::nullopt;
                const auto costs = build_costs.find(std::string(*name));
                if (costs == build_costs.end()) return std::nullopt;
                return number(costs->second[v.index]);
            } else if constexpr (std::is_same_v<V, field::Info>) {
                if (!selected || selected->screen != screen) return std::nullopt;
                const Selected& s = *selected;
                const info::Text& t = v.text;
                switch (t.kind) {
                    case info::TextKind::Heading:
                        return s.build_button.found ? text_of(s.build_button.tooltip) : std::nullopt;
                    case info::TextKind::SiteCaption:
                        if (!s.site || t.column >= 3 || s.site->needed[t.column] == 0) return std::nullopt;
                        return number(t.row == 0
                                          ? s.site->delivered[t.column]
                                          : s.site->needed[t.column] - std::min(s.site->needed[t.column],
                                                                                s.site->delivered[t.column]));
                    case info::TextKind::Caption: {
                        const auto& list = t.upper ? s.inputs : s.outputs;
                        if (t.index >= list.size() || list[t.index].first == 0) return std::nullopt;
                        return number(list[t.index].second);
                    }
                    case info::TextKind::InfoLine:
                        return number(s.counts.first);
                    case info::TextKind::AltLine:
                        if (s.counts.second == 0) return std::nullopt;
                        return std::pair{fmt::format("+{}", s.counts.second), colour};
                    case info::TextKind::ResidenceNote:
                    case info::TextKind::TempleNote:
                        return number(s.residents);
                }
                return std::nullopt;
            } else if constexpr (std::is_same_v<V, field::Fleet>) {
                if (!fleet) return std::nullopt;
                if (v.kind == 0) return text_of(887);
                if (v.kind == 1 && v.index < 3) return number((*fleet)[v.index]);
                return std::nullopt;
            } else if constexpr (std::is_same_v<V, field::Ferry>) {
                if (!ferry) return std::nullopt;
                if (v.kind == 3 && ferry_picture) return text_of(*ferry_picture);
                if (v.kind == 4 && v.index < ferry->counts.size()) return number(ferry->counts[v.index]);
                return std::nullopt;
            } else if constexpr (std::is_same_v<V, field::Cargo>) {
                if (!cargo) return std::nullopt;
                if (v.kind == 1) return text_of(cargo->title);
                if (v.kind == 4)
                    if (auto t = cargo->count_text(v.index)) return std::pair{std::move(*t), colour};
                if (v.kind == 7 && cargo->needed)
                    return std::pair{fmt::format("{}/{}", cargo->total, 10), colour};
                return std::nullopt;
            } else if constexpr (std::is_same_v<V, field::Stat>) {
                if (auto t = stats.text(v.figure)) return std::pair{std::move(*t), colour};
                return std::nullopt;
            } else if constexpr (std::is_same_v<V, field::Vesker>) {
                const auto t = vesker_texts.find(v.text);
                if (t == vesker_texts.end()) return std::nullopt;
                return std::pair{t->second, v.text.kind == veskers::TextKind::Target ? TYPING_TEXT : colour};
            } else if constexpr (std::is_same_v<V, field::Sound>) {
                return text_of(v.text);
            } else if constexpr (std::is_same_v<V, field::Clock>) {
                if (clock) {
                    const std::uint64_t ms = (*clock > tick ? *clock - tick : 0) * 71;
                    if (ms < 60'000) return std::pair{std::to_string(ms / 1000), colour};
                    return std::pair{clock_text(ms / 71), colour};
                }
                return std::pair{clock_text(tick), colour};
            } else if constexpr (std::is_same_v<V, field::Banner>) {
                return end_banner ? text_of(*end_banner) : std::nullopt;
            } else if constexpr (std::is_same_v<V, field::Trade>) {
                if (!selected || !selected->trade || v.slot >= 9) return std::nullopt;
                const auto key = trade::group_goods(selected->trade->race, trade_group)[v.slot];
                if (!key) return std::nullopt;
                const auto good = trade_goods.find(std::string(*key));
                if (good == trade_goods.end()) return std::nullopt;
                const auto amount = selected->trade->amounts.find(good->second);
                return std::pair{
                    orders::count_text(amount == selected->trade->amounts.end() ? 0 : amount->second),
                    colour};
            } else if constexpr (std::is_same_v<V, field::Yard>) {
                if (!selected || selected->yard_kind > 1) return std::nullopt;
                static constexpr std::uint8_t KINDS[2][3] = {{1, 3, 2}, {4, 5, 0}};
                const auto& kinds = KINDS[selected->yard_kind];
                if (v.role.kind == yard::RoleKind::RowCount && v.role.index < 3 && kinds[v.role.index] != 0)
                    return std::pair{orders::count_text(selected->vehicle_orders[kinds[v.role.index]]),
                                     colour};
                if (v.role.kind == yard::RoleKind::Cost && v.role.index < 2 && yard_slot && *yard_slot < 3 &&
                    kinds[*yard_slot] != 0)
                    return number(selected->vehicle_costs[kinds[*yard_slot]][v.role.index]);
                return std::nullopt;
            } else if constexpr (std::is_same_v<V, field::Options>) {
                if (v.kind == options::RoleKind::FixedLabel) return text_of(891);
                auto t = text_of(v.text);
                if (t && v.kind == options::RoleKind::HdLabel) {
                    const auto role = option_roles.find({screen, element});
                    if (role != option_roles.end() && role->second.on && !options.hd_available)
                        t->second = DIM_TEXT;
                }
                return t;
            } else if constexpr (std::is_same_v<V, field::Goods>) {
                auto t = goods.text(v.role, texts ? &*texts : nullptr);
                if (!t) return std::nullopt;
                const bool marked = v.role.kind == goods::RoleKind::ConsumerText &&
                                    v.role.index < goods.consumers.size() &&
                                    goods.consumers[v.role.index].marked;
                return std::pair{std::move(*t), marked ? TYPING_TEXT : colour};
            } else if constexpr (std::is_same_v<V, field::Statistic>) {
                auto t = statistic.text(v.role, usable(1185));
                if (!t) return std::nullopt;
                Rgb c = colour;
                if (v.role.kind == statistic::RoleKind::RowName ||
                    v.role.kind == statistic::RoleKind::RowValue) {
                    const std::size_t k = v.role.index;
                    const std::uint8_t index =
                        k < player_colors.size() ? player_colors[k] : static_cast<std::uint8_t>(k);
                    c = PLAYER_TEXT[index & 7];
                }
                return std::pair{std::move(*t), c};
            } else if constexpr (std::is_same_v<V, field::Orders>) {
                if (!selected || !selected->orders) return std::nullopt;
                const orders::View& view = *selected->orders;
                const orders::Role& r = v.role;
                if (r.kind == orders::RoleKind::Idle) return number(view.idle);
                if (r.kind == orders::RoleKind::RatioText) {
                    auto t = view.ratio_text(r.index);
                    return t ? std::optional(std::pair{std::move(*t), colour}) : std::nullopt;
                }
                if (r.kind == orders::RoleKind::Count) {
                    if (!r.item.key) {
                        if (r.item.slot >= view.soldiers.size()) return std::nullopt;
                        return std::pair{orders::count_text(view.soldiers[r.item.slot]), colour};
                    }
                    const auto good = view.keys.find(*r.item.key);
                    if (good == view.keys.end()) return std::nullopt;
                    for (const auto& [g, count] : view.items)
                        if (g == good->second) return std::pair{orders::count_text(count), colour};
                }
                return std::nullopt;
            } else {
                if (!army) return std::nullopt;
                if (v.kind == 2 || v.kind == 3) {
                    if (auto t = stats.text(static_cast<stats::Stat>(v.kind + 6)))
                        return std::pair{*t, colour};
                    return std::nullopt;
                }
                if (v.kind == 11 || v.kind == 12) return text_of(v.kind == 11 ? 885 : 886);
                if (const auto n = army::figure(*army, v.kind, v.index)) return number(*n);
                return std::nullopt;
            }
        },
        f->second);
}

std::optional<std::string_view> Ui::help_text(std::size_t screen, std::size_t element) const {
    const Element* e = element_of(screens, {screen, element});
    if (e == nullptr) return std::nullopt;
    if (order_row(screen, element)) {
        const auto name = order_row_text(screen, element);
        return name ? usable(*name) : std::nullopt;
    }
    // The vehicle's description follows its name in the text table.
    if (const auto name = production_text(screen, element))
        return *name == 0xFFFF ? std::nullopt : usable(static_cast<std::uint16_t>(*name + 1));
    const std::uint16_t id = element_id(*e);
    return id == 0 ? std::nullopt : usable(id);
}

std::vector<UiQuad> Ui::quads(Gpu& gpu) {
    std::vector<UiQuad> out;
    const auto measure = hud_measure(gpu);
    statistic.upload(gpu);

    // 1. Click marks: two shrinking rings each.
    for (const Mark& m : marks) {
        for (const float k : {m.age / 0.78f, (m.age - 0.22f) / 0.78f}) {
            const auto ring = ring_at(k);
            if (!ring) continue;
            Rgba colour = MARK_COLOURS[m.kind & 3];
            colour[3] = ring->first;
            const RingImage r = gpu.ring(ring->second, colour);
            out.push_back({r.image, rounded(m.x - r.half_width), rounded(m.y - r.half_height)});
        }
    }

    // 2. The minimap with the outline of the view.
    if (minimap_image) {
        out.push_back({*minimap_image, 16, 8});
        if (map_width != 0 && view_rect) {
            const float s = 160.0f / float(map_width);
            const auto a = static_cast<int>(std::round(s * view_rect->x0 / 24 + 80));
            const auto b = static_cast<int>(std::round(s * view_rect->y0 / 12));
            const int c = std::max(static_cast<int>(std::round(s * view_rect->x1 / 24 + 80)), a + 1);
            const int e = std::max(static_cast<int>(std::round(s * view_rect->y1 / 12)), b + 1);
            const std::uint32_t dot = gpu.dot(WHITE);
            for (int i = std::max(a, 0); i <= std::min(c, 239); ++i) {
                if (b >= 0 && b < 160) out.push_back({dot, float(16 + i), float(8 + b)});
                if (e >= 0 && e < 160) out.push_back({dot, float(16 + i), float(8 + e)});
            }
            for (int j = std::max(b + 1, 0); j < std::min(e, 160); ++j) {
                if (a >= 0 && a < 240) out.push_back({dot, float(16 + a), float(8 + j)});
                if (c >= 0 && c < 240) out.push_back({dot, float(16 + c), float(8 + j)});
            }
        }
    }

    // 3. The message rows.
    std::array<std::optional<messages::Log::Row>, 4> rows{};
    message_rows = {};
    if (log_open) {
        const formats::Screen* help = help_screen ? screen_at(screens, *help_screen) : nullptr;
        const bool with_help = options.extended_help && help != nullptr;
        const std::array<std::size_t, 3> candidates =
            with_help ? std::array<std::size_t, 3>{60, 62, 64} : std::array<std::size_t, 3>{61, 63, 65};
        const float base = with_help ? float(help->width) : 0.0f;
        std::size_t window = candidates[0];
        for (const std::size_t k : {2u, 1u}) {
            const formats::Screen* s = screen_at(screens, candidates[k]);
            if (s != nullptr && base + float(s->width) + 209 <= view_size.first) {
                window = candidates[k];
                break;
            }
        }
        float width = 200;
        for (const auto& [at, role] : message_roles)
            if (at.first == window && role.kind == messages::RoleKind::Line && role.row == 0) {
                width = float(screens[at.first].elements[at.second].width);
                break;
            }
        rows = log.rows(width, measure);
        for (std::size_t k = 0; k < 4; ++k)
            if (rows[k]) message_rows[k] = rows[k]->entry;
    }

    // 4. The screens with their elements.
    for (const Shown& shown : visible()) {
        const std::size_t si = shown.screen;
        const formats::Screen& screen = screens[si];
        const float x = shown.x, y = shown.y;
        const bool message_window = si >= 60 && si <= 65;
        const bool tutorial_window = si == 66 || si == 68 || si == 70;
        if (message_window || tutorial_window) out.push_back({gpu.shade(screen.width, screen.height), x, y});
        if (!message_window && screen.background != 0)
            if (const auto image = gpu.frame(screen.background)) out.push_back({*image, x, y});
        if (tutorial_window) {
            if (!tutorial) continue;
            for (std::size_t i = 0; i < screen.elements.size(); ++i) {
                const Element& e = screen.elements[i];
                const auto& text = control_id(e) == 1711   ? tutorial->first
                                   : control_id(e) == 1712 ? tutorial->second
                                                           : std::optional<std::string>{};
                if (!text) continue;
                const Rgb colour = hovered == At{si, i} ? HOVER_TEXT : element_colour(e);
                wrapped_quads(gpu, out, e, *text, colour, x, y);
            }
            continue;
        }
        for (std::size_t i = 0; i < screen.elements.size(); ++i) {
            const Element& e = screen.elements[i];
            const float ox = x + float(e.x), oy = y + float(e.y);
            // 1. The statistics graph.
            if (const auto role = statistic.roles.find({si, i});
                role != statistic.roles.end() && role->second.kind == statistic::RoleKind::Graph &&
                statistic.image)
                out.push_back({*statistic.image, ox, oy});
            // 2. The message window's rows, icons and buttons.
            if (const auto role = message_roles.find({si, i}); role != message_roles.end()) {
                const messages::Role& r = role->second;
                if (r.kind == messages::RoleKind::Line && r.row < 4 && rows[r.row]) {
                    const messages::Entry& entry = log.entries()[rows[r.row]->entry];
                    Rgb colour = element_colour(e);
                    if (entry.colour) colour = *entry.colour;
                    if (hovered == At{si, i}) colour = HOVER_TEXT;
                    element_text(gpu, out, e, ox, oy, rows[r.row]->line, colour);
                } else if (r.kind == messages::RoleKind::Icon && r.row < 4 && rows[r.row] &&
                           rows[r.row]->first) {
                    const std::uint8_t category = log.entries()[rows[r.row]->entry].category;
                    const std::uint16_t icon = group_icons[(category / 8u) % 4u];
                    if (category != 0 && icon != 0)
                        if (const auto image = gpu.frame(icon)) out.push_back({*image, ox, oy});
                } else if (r.kind == messages::RoleKind::ChatField && log.chat) {
                    element_text(gpu, out, e, ox, oy, fmt::format("> {}_", *log.chat), CHAT_TEXT);
                } else if (r.kind == messages::RoleKind::Older || r.kind == messages::RoleKind::Newer ||
                           r.kind == messages::RoleKind::Close) {
                    const std::uint16_t id =
                        pressed(si, i) && e.pressed_image != 0 ? e.pressed_image : e.image;
                    if (id != 0)
                        if (const auto image = gpu.frame(id)) out.push_back({*image, ox, oy});
                }
                continue;
            }
            // 3. to 7. The image, the texts, the gauges.
            const std::uint16_t image = element_image(si, i);
            // The transport rows are buttons that carry their good's name.
            if (e.kind == kind::TEXT || order_row(si, i))
                if (const auto text = field_text(si, i))
                    element_text(gpu, out, e, ox, oy, text->first, text->second);
            if (si == 33) {
                const std::uint16_t control = control_id(e);
                const SavePanel& p = save_panel;
                if (control == 914) {
                    element_text(gpu, out, e, ox, oy, save_typing ? p.save_name + "_" : p.save_name,
                                 save_typing ? TYPING_TEXT : CHAT_TEXT);
                } else if (control >= 915 && control <= 924) {
                    const std::size_t row = p.scroll + (control - 915u);
                    if (row < p.saves.size())
                        element_text(gpu, out, e, ox, oy, p.saves[row].second,
                                     p.selection == row ? TYPING_TEXT : CHAT_TEXT);
                }
            } else if (si == 34 && control_id(e) == 1070) {
                if (const auto t = usable(1983)) wrapped_quads(gpu, out, e, *t, element_colour(e), x, y);
            } else if (si == 35 && control_id(e) == 369) {
                if (const auto t = usable(880)) element_text(gpu, out, e, ox, oy, *t, element_colour(e));
            } else if (si == 35 && control_id(e) == 370 && extras.goal) {
                wrapped_quads(gpu, out, e, *extras.goal, element_colour(e), x, y);
            } else if (si == 58 && control_id(e) >= 570 && control_id(e) <= 577) {
                const std::size_t row = control_id(e) - 570u;
                if (row < extras.rows.size())
                    element_text(gpu, out, e, ox, oy, extras.rows[row].name,
                                 extras.rows[row].rival ? RIVAL_TEXT : CHAT_TEXT);
            } else if (si == 77) {
                const std::uint16_t c = control_id(e);
                if (c == 646) {
                    if (const auto t = usable(2042)) element_text(gpu, out, e, ox, oy, *t, element_colour(e));
                } else if (c == 670 || c == 671) {
                    element_text(gpu, out, e, ox, oy, c == 670 ? "I" : "II", element_colour(e));
                } else if (c >= 649 && c <= 662) {
                    const bool first = c <= 655;
                    const auto& [one, two] = extras.economy_sums[first ? c - 649u : c - 656u];
                    const std::uint32_t mine = first ? one : two, other = first ? two : one;
                    element_text(gpu, out, e, ox, oy, std::to_string(mine),
                                 mine > other ? CHAT_TEXT : DIM_TEXT);
                }
            } else if (si == 43 && demolish && control_id(e) == 1796) {
                if (const auto t = usable(1421)) element_text(gpu, out, e, ox, oy, *t, element_colour(e));
            } else if (si == 43 && demolish && control_id(e) == 1798) {
                if (const auto t = usable(demolish->second ? 2550 : 1971))
                    wrapped_quads(gpu, out, e, *t, element_colour(e), x, y);
            }
            if ((image != 0 || (si == 0 && e.kind == kind::SWITCH)) && selected && selected->screen == si) {
                if (const auto role = info_roles.images.find({si, i}); role != info_roles.images.end()) {
                    std::optional<std::uint32_t> value;
                    if (role->second.kind == info::ImageKind::WorkGauge && selected->mine_productivity)
                        value = *selected->mine_productivity;
                    if (role->second.kind == info::ImageKind::VehicleGauge && selected->production)
                        value = selected->production->second;
                    if (value) {
                        const std::uint32_t p = std::min<std::uint32_t>(*value, 100);
                        const std::uint32_t h = e.height >= 2 ? e.height - 2u : 0u;
                        if (e.width >= 3 && p * h >= 100)
                            out.push_back({gpu.fill(e.width - 2u, p * h / 100, GAUGE), ox + 1,
                                           oy + 1 + float(h) - float(p * h / 100)});
                    }
                }
            }
            if (image == 0) continue;
            const auto frame = gpu.frame(image);
            if (!frame) continue;
            float shift = 0;
            if (const auto role = info_roles.images.find({si, i});
                role != info_roles.images.end() && role->second.kind == info::ImageKind::SideIcon)
                if (const auto size = gpu.frame_size(image))
                    shift += std::round(0.5f * float(int{e.width} - size->first));
            shift += slider::knob_shift(*this, {si, i});
            out.push_back({*frame, rounded(ox + shift), oy});
        }
    }

    // 5. The tutorial marker.
    if (tutorial && tutorial->marker)
        if (const formats::Screen* s = screen_at(screens, 57); s != nullptr && s->background != 0)
            if (const auto image = gpu.frame(s->background))
                out.push_back({*image, rounded(tutorial->marker->first), rounded(tutorial->marker->second)});

    // 6. The drag rectangle.
    if (drag_rect) {
        const float left = rounded(std::min(drag_rect->x0, drag_rect->x1));
        const float right = rounded(std::max(drag_rect->x0, drag_rect->x1));
        const float top = rounded(std::min(drag_rect->y0, drag_rect->y1));
        const float bottom = rounded(std::max(drag_rect->y0, drag_rect->y1));
        const std::uint32_t across = gpu.text_box(4, 2);
        const std::uint32_t down = gpu.text_box(2, 4);
        if (left < right)
            for (float u = left; u < right; u += 4) {
                const float p = std::max(std::min(u, right - 4), left);
                out.push_back({across, p, top - 1});
                out.push_back({across, p, bottom - 1});
            }
        if (top < bottom)
            for (float v = top; v < bottom; v += 4) {
                const float q = std::max(std::min(v, bottom - 4), top);
                out.push_back({down, left - 1, q});
                out.push_back({down, right - 1, q});
            }
    }

    // 7. The extended-help box in the bottom right corner.
    if (help_screen && tooltip && options.extended_help) {
        const std::optional<std::string_view> text = help_text(tooltip->first, tooltip->second);
        if (text && *text != "xxx") {
            const formats::Screen& help = screens[*help_screen];
            const auto lines = wrap(*text, float(help.width) - 12, [&](std::string_view s) {
                return gpu.measure(s, TEXT_SIZE).value_or(0);
            });
            std::vector<std::optional<SizedImage>> images;
            float line_height = 0;
            for (const std::string& line : lines) {
                images.push_back(line.empty() ? std::nullopt : gpu.text(line, TEXT_SIZE, HELP_TEXT));
                if (images.back()) line_height = std::max(line_height, images.back()->height);
            }
            const float w = float(help.width);
            const float h = std::max(std::ceil(line_height * float(lines.size()) + 12), float(help.height));
            out.push_back({gpu.shade(help.width, static_cast<std::uint32_t>(h)), view_size.first - w,
                           view_size.second - h});
            for (std::size_t k = 0; k < images.size(); ++k)
                if (images[k])
                    out.push_back({images[k]->image, view_size.first - w + 6,
                                   rounded(view_size.second - h + 6 + line_height * float(k))});
        }
    }

    // 8. The tooltip box beside the pointer, kept inside the view.
    if (tooltip && pointer) {
        if (const auto text = tooltip_at(tooltip->first, tooltip->second))
            if (const auto image = gpu.text(*text, TEXT_SIZE, TOOLTIP_TEXT)) {
                const float w = std::ceil(image->width + 8);
                const float h = std::ceil(image->height + 4);
                const auto [px, py] = *pointer;
                const float x = px + 14 + w <= view_size.first ? px + 14 : std::max(px - w - 4, 0.0f);
                const float y = std::max(std::min(py + 18, view_size.second - h), 0.0f);
                out.push_back(
                    {gpu.text_box(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)), x, y});
                out.push_back({image->image, x + 4, rounded(y + 2)});
            }
    }
    return out;
}

}  // namespace qx::ui
