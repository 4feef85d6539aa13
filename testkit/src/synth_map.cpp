// The legible game's maps: relief with hills, a mountain and a valley, every ground type of the ground table
// in the order of its transitions, a lake with a river and a sea coast, forests, stones, grass and a patch of
// dark land, and two colonies with their people, start goods and a map script that adds vehicles, a
// manakopter and effects. Positions are given for a 128-point side and scaled.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/menu_screens.hpp"
#include "synth_art.hpp"
#include "synth_legible.hpp"

namespace qx::testkit::legible {

namespace {

constexpr std::uint8_t DARK_FLAG = 0x40;
// A warship's full load: the vehicles' "MaxAmmo" in the game data.
constexpr int WARSHIP_SHOTS = 5;

struct Land {
    std::uint32_t n;
    std::vector<float> height;
    std::vector<std::uint8_t> ground;
    std::vector<std::uint8_t> flags;
    std::vector<std::uint8_t> object;

    explicit Land(std::uint32_t side)
        : n(side),
          height(std::size_t{side} * side, 0),
          ground(std::size_t{side} * side, 16),
          flags(std::size_t{side} * side, 0),
          object(std::size_t{side} * side, 0) {}
    std::size_t at(std::uint32_t x, std::uint32_t y) const { return std::size_t{y} * n + x; }
};

// Positions on the 128 map, scaled to the side.
struct Scale {
    float k;
    float operator()(float v) const { return v * k; }
    std::uint16_t cell(float v) const { return static_cast<std::uint16_t>(std::lround(v * k)); }
};

// Distance in map points between two cells, measured on the screen so that circles look round.
float screen_distance(float x0, float y0, float x1, float y1) {
    const float dx = (x1 - y1 / 2) - (x0 - y0 / 2);
    const float dy = y1 - y0;
    return std::sqrt(dx * dx + dy * dy);
}

float wobble(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    // Smooth noise of about -1..1 with an 8-point lattice.
    const float fx = float(x) / 8, fy = float(y) / 8;
    const auto ix = static_cast<std::uint32_t>(fx), iy = static_cast<std::uint32_t>(fy);
    const float tx = fx - float(ix), ty = fy - float(iy);
    const auto v = [&](std::uint32_t a, std::uint32_t b) {
        return float(art::noise(a, b, seed)) / 127.5f - 1;
    };
    const float a = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * tx;
    const float b = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
}

// A round region of grounds by ring, inner first; `edges` are the outer borders of the rings as shares
// of the radius.
void region(Land& land, const Scale& s, float cx, float cy, float r,
            std::initializer_list<std::uint8_t> rings, std::initializer_list<float> edges) {
    for (std::uint32_t y = 0; y < land.n; ++y) {
        for (std::uint32_t x = 0; x < land.n; ++x) {
            const float d =
                screen_distance(s(cx), s(cy), float(x), float(y)) / s(r) + 0.12f * wobble(x, y, 5);
            auto edge = edges.begin();
            for (const std::uint8_t g : rings) {
                if (d < *edge) {
                    land.ground[land.at(x, y)] = g;
                    break;
                }
                ++edge;
            }
        }
    }
}

bool is_water(std::uint8_t g) {
    return g <= 8 || (g >= 96 && g <= 99);
}

void relief(Land& land, const Scale& s) {
    for (std::uint32_t y = 0; y < land.n; ++y) {
        for (std::uint32_t x = 0; x < land.n; ++x) {
            // Rolling hills, the mountain in the north-east, a valley in the middle.
            float h = 14 + 5 * wobble(x, y, 1) + 3 * wobble(x * 2, y * 2, 2);
            const float m = screen_distance(s(100), s(22), float(x), float(y)) / s(22);
            if (m < 1) h += 58 * (1 - m) * (1 - m) * (1 + 0.15f * wobble(x * 3, y * 3, 3));
            const float v = screen_distance(s(66), s(68), float(x), float(y)) / s(16);
            if (v < 1) h -= 9 * (1 - v * v);
            land.height[land.at(x, y)] = h;
        }
    }
}

// Water of a depth that grows with the distance from the shore, the shore itself sand.
void water(Land& land, const std::vector<float>& depth) {
    for (std::size_t i = 0; i < depth.size(); ++i) {
        const float d = depth[i];
        if (d > 0) {
            land.ground[i] = static_cast<std::uint8_t>(std::min(7.0f, std::floor(d / 1.3f)));
            land.height[i] = 6;
        } else if (d > -2.2f) {
            land.ground[i] = 48;
            land.height[i] = std::min(land.height[i], 8.0f - d);
        }
    }
}

void seas(Land& land, const Scale& s) {
    std::vector<float> depth(land.ground.size(), -100);
    for (std::uint32_t y = 0; y < land.n; ++y) {
        for (std::uint32_t x = 0; x < land.n; ++x) {
            const std::size_t i = land.at(x, y);
            // The sea along the south, its coast wavy.
            const float coast = s(106) + s(4) * wobble(x, 7, 9);
            depth[i] = std::max(depth[i], float(y) - coast);
            // The lake in the south-west.
            const float lake =
                s(10) - screen_distance(s(22), s(84), float(x), float(y)) + 1.5f * wobble(x, y, 4);
            depth[i] = std::max(depth[i], lake);
        }
    }
    water(land, depth);
    // A few deeps of ground 8 in the open sea: it has only transitions into 7, no texture of its own.
    for (const float x : {56.0f, 80.0f, 100.0f}) {
        for (std::uint32_t dy = 0; dy < 2; ++dy) {
            for (std::uint32_t dx = 0; dx < 2; ++dx) {
                const std::size_t i = land.at(s.cell(x) + dx, s.cell(122) + dy);
                if (land.ground[i] == 7) land.ground[i] = 8;
            }
        }
    }
    // The river from the lake's east shore down to the sea.
    for (std::uint32_t y = s.cell(84); y < land.n; ++y) {
        const auto x = static_cast<std::uint32_t>(
            std::lround(s(33) + (float(y) - s(84)) * 0.6f + 1.5f * wobble(0, y, 6)));
        for (std::uint32_t dx = 0; dx < 3 && x + dx < land.n; ++dx) {
            const std::size_t i = land.at(x + dx, y);
            if (land.ground[i] <= 8) continue;
            // Four stretches, one of each river ground.
            land.ground[i] = static_cast<std::uint8_t>(
                96 + std::min(3u, (y - s.cell(84)) * 4 / (s.cell(102) - s.cell(84))));
            land.height[i] = 7;
        }
    }
}

void grounds(Land& land, const Scale& s) {
    // Meadows with a flower patch, forest floor under the forests.
    region(land, s, 64, 52, 7, {24, 25}, {0.6f, 1.0f});
    region(land, s, 30, 28, 9, {18}, {1.0f});
    region(land, s, 108, 98, 8, {18}, {1.0f});
    // The mountain: rock, snow at the top, grassy rock at its feet.
    region(land, s, 100, 22, 24, {128, 129, 35, 32, 33, 17}, {0.18f, 0.26f, 0.36f, 0.62f, 0.8f, 0.92f});
    // Desert, red earth and swamp, each with its gradient into the meadow.
    region(land, s, 18, 16, 14, {64, 65, 20}, {0.55f, 0.8f, 1.0f});
    region(land, s, 114, 58, 11, {144, 145, 23}, {0.55f, 0.8f, 1.0f});
    region(land, s, 64, 94, 9, {80, 81, 21}, {0.5f, 0.78f, 1.0f});
    // Worn paths and building dust.
    region(land, s, 50, 34, 3, {28}, {1.0f});
}

// A colony's houses stand in the same cells on every map side: what is measured about it never shrinks
// below them.
float colony_cells(const Scale& s, float v) {
    return std::max(s(v), v);
}

void colony_grounds(Land& land, const Scale& s, float cx, float cy) {
    // The way in front of the castle is worn down; the land about it is levelled.
    const float level = colony_cells(s, 11), way = colony_cells(s, 7);
    for (std::uint32_t y = 0; y < land.n; ++y) {
        for (std::uint32_t x = 0; x < land.n; ++x) {
            const float d = screen_distance(s(cx), s(cy), float(x), float(y));
            const std::size_t i = land.at(x, y);
            if (d < level) land.height[i] = land.height[i] * 0.3f + 14 * 0.7f;
            if (d < level) land.ground[i] = 16;
            if (float(y) >= s(cy) + 2.5f && float(y) < s(cy) + 4.5f && std::fabs(float(x) - s(cx)) < way)
                land.ground[i] = 29;
        }
    }
}

void dark_land(Land& land, const Scale& s) {
    for (std::uint32_t y = 0; y < land.n; ++y) {
        for (std::uint32_t x = 0; x < land.n; ++x) {
            const float d =
                screen_distance(s(60), s(10), float(x), float(y)) / s(8) + 0.15f * wobble(x, y, 8);
            const std::size_t i = land.at(x, y);
            if (d < 1 && land.ground[i] >= 16) land.flags[i] |= DARK_FLAG;
        }
    }
}

bool free_for_object(const Land& land, std::size_t i) {
    return !is_water(land.ground[i]) && land.ground[i] != 48 && land.object[i] == 0;
}

void objects(Land& land, const Scale& s, const std::vector<std::pair<float, float>>& clear) {
    const auto cleared = [&](std::uint32_t x, std::uint32_t y) {
        return std::any_of(clear.begin(), clear.end(), [&](const auto& c) {
            return screen_distance(s(c.first), s(c.second), float(x), float(y)) < colony_cells(s, 13);
        });
    };
    struct Forest {
        float x, y, r;
        std::uint8_t kind;
    };
    const Forest forests[] = {{30, 28, 10, object::TREE}, {108, 98, 9, object::TREE},
                              {84, 40, 8, object::PINE},  {72, 12, 6, object::PINE},
                              {44, 70, 6, object::TREE},  {12, 56, 7, object::PINE},
                              {120, 84, 6, object::TREE}};
    for (std::uint32_t y = 1; y + 1 < land.n; ++y) {
        for (std::uint32_t x = 1; x + 1 < land.n; ++x) {
            const std::size_t i = land.at(x, y);
            if (!free_for_object(land, i) || cleared(x, y)) continue;
            const std::uint32_t roll = art::noise(x, y, 77);
            if ((land.flags[i] & DARK_FLAG) != 0) {
                if (roll < 40) land.object[i] = roll < 14 ? object::MUSHROOM + roll % 2 : object::DARK_BUSH;
                continue;
            }
            bool placed = false;
            for (const Forest& f : forests) {
                const float d = screen_distance(s(f.x), s(f.y), float(x), float(y)) / s(f.r);
                // Trees need a free neighbour row, so the forest stays walkable.
                if (d < 1 && float(roll) < 150 * (1 - d * 0.6f) && (x + y) % 2 == 0) {
                    land.object[i] =
                        (roll & 7) == 0 ? (f.kind == object::TREE ? object::PINE : object::TREE) : f.kind;
                    placed = true;
                    break;
                }
            }
            if (placed) continue;
            const std::uint8_t g = land.ground[i];
            const bool rocky = g == 32 || g == 33 || g == 17 || g == 35;
            if (rocky && roll < 26) {
                land.object[i] = static_cast<std::uint8_t>(object::STONE + roll % 3);
            } else if (g >= 16 && g <= 25 && roll > 243) {
                land.object[i] = static_cast<std::uint8_t>(object::GRASS + roll % 2);
            } else if (g >= 16 && g <= 25 && roll > 238) {
                land.object[i] = object::BUSH;
            } else if (g == 16 && roll < 3) {
                land.object[i] = object::TREE;
            } else if ((g == 64 || g == 65) && roll < 4) {
                land.object[i] = static_cast<std::uint8_t>(object::STONE + roll % 2);
            }
        }
    }
}

// A colony: the castle with its houses, people and start goods in front of it.
void colony(MapDesc& d, const Scale& s, float cx, float cy, std::uint8_t player) {
    const auto at = [&](float dx, float dy) {
        return std::pair{static_cast<std::uint16_t>(std::lround(s(cx) + dx)),
                         static_cast<std::uint16_t>(std::lround(s(cy) + dy))};
    };
    // The forts hold their garrisons from the start, as a mission map's do: swordsmen and bowmen of the
    // first level.
    const auto house = [&](float dx, float dy, std::uint8_t kind, std::uint8_t swordsmen = 0,
                           std::uint8_t bowmen = 0) {
        const auto [x, y] = at(dx, dy);
        formats::MapBuilding b{x, y, kind, player, {}};
        b.garrison[1] = swordsmen;
        b.garrison[4] = bowmen;
        d.buildings.push_back(b);
    };
    house(0, 0, building::CASTLE, 2, 2);
    house(-7, -3, building::WOODCUTTER);
    house(6, -4, building::SAWMILL);
    house(-3, -8, building::RESIDENCE);
    house(8, 4, building::TOWER, 1, 1);
    const auto vesker = [&](float dx, float dy, std::uint8_t kind) {
        const auto [x, y] = at(dx, dy);
        d.veskers.push_back({x, y, kind, player});
    };
    // Carriers, builders, diggers, one of every other kind and soldiers for new towers, in rows before the
    // castle.
    const std::uint8_t kinds[] = {1, 1, 1, 1, 1, 1, 1,  1,  1,  1, 2, 2, 2, 3, 3,
                                  4, 5, 6, 7, 8, 9, 10, 11, 12, 7, 7, 7, 8, 8};
    for (std::size_t k = 0; k < std::size(kinds); ++k)
        vesker(-6 + float(k % 8) * 1.5f, 4 + float(k / 8) * 1.2f, kinds[k]);
    const auto stack = [&](float dx, float dy, std::uint8_t good, std::uint8_t amount) {
        const auto [x, y] = at(dx, dy);
        d.stacks.push_back({x, y, good, amount, 0});
    };
    // Start goods: boards, stone and gold for building, and some of everything else.
    stack(-4, 2, 3, 8);
    stack(-3, 2, 3, 8);
    stack(-2, 3, 3, 8);
    stack(3, 2, 2, 8);
    stack(4, 2, 2, 8);
    stack(4, 3, 2, 6);
    stack(5, 3, 4, 5);
    stack(-5, 3, 1, 8);
    stack(6, 2, 5, 3);
    stack(-6, 2, 6, 6);
    stack(2, 4, 7, 4);
}

// A few large rocks on the castle's land, so that a stonecutter finds stone at home, and a grove beside the
// woodcutter, with a free cell between its trees.
void quarry_and_grove(Land& land, const Scale& s, float cx, float cy) {
    const auto put = [&](int dx, int dy, std::uint8_t kind) {
        const auto x = static_cast<std::uint32_t>(std::lround(s(cx)) + dx);
        const auto y = static_cast<std::uint32_t>(std::lround(s(cy)) + dy);
        if (x < land.n && y < land.n && free_for_object(land, land.at(x, y)))
            land.object[land.at(x, y)] = kind;
    };
    constexpr std::pair<int, int> ROCKS[] = {{-1, -6}, {1, -6}, {3, -6}, {0, -8}, {2, -4}};
    for (const auto& [dx, dy] : ROCKS)
        put(dx, dy, object::STONE + 2);
    for (int dy = -8; dy <= -5; ++dy)
        for (int dx = -12; dx <= -9; ++dx)
            if ((dx + dy) % 2 == 0) put(dx, dy, object::TREE);
}

// A campaign mission's goal, as its briefing gives it: the first player wins once it holds three finished
// towers (the one it starts with and two it builds or takes). The usual rules still hold beside it: a player
// without castle and manned fort has lost, and the last team standing wins.
constexpr const char* TOWERS_GOAL = R"lua(
local function goal()
  Game.DefaultPlayersLostCheck()
  if Buildings.Amount(1, 46, 1) + Buildings.Amount(1, 47, 1) >= 3 then Game.EnemyPlayersLost(1) end
  Game.DefaultGameEndCheck()
end
function register_functions()
  reg_func(goal)
  request_event(goal, Events.VICTORY_CONDITION_CHECK)
end
)lua";

std::string script(const Scale& s, std::pair<float, float> first, std::pair<float, float> second, bool goal) {
    const auto c = [&](float v) { return s.cell(v); };
    // Vehicles (a cart and a catapult beside the colonies), a manakopter over the meadow and a few effects,
    // added when the game starts. The first player's warship lies at the sea's west end: an idle warship
    // hunts any enemy building within 30 cells on its own, and from the middle of the coast it would reach
    // the second colony's houses, which no player could call a start left alone. It comes with a full load
    // of shots, for the map has no harbour to load it: without them it could never fire.
    std::string out = fmt::format(
        "function new_game()\n"
        "  Vehicles.AddVehicle({}, {}, 1, 5, 1, 0)\n"
        "  Vehicles.AddVehicle({}, {}, 2, 4, 3, 0)\n"
        "  Vehicles.AddVehicle({}, {}, 1, 1, 0, {})\n"
        "  Vehicles.AddVehicle({}, {}, 1, 2, 3, 0)\n"
        "  Vehicles.AddVehicle({}, {}, 1, 3, 1, 0)\n"
        "  DarkTribe.AddManakopter({}, {}, 1)\n"
        "  DarkTribe.FlyTo({}, {})\n"
        "  Effects.AddEffect(1, 0, {}, {}, 0)\n"
        "  Effects.AddEffect(2, 0, {}, {}, 0)\n"
        "  Effects.AddEffect(6, 0, {}, {}, 0)\n"
        "end\n",
        c(first.first + 6), c(first.second + 6), c(second.first + 8), c(second.second + 6), c(6), c(120),
        WARSHIP_SHOTS, c(90), c(118), c(20), c(84), c(58), c(44), c(76), c(58), c(52), c(40), c(58), c(64),
        c(70), c(30));
    if (goal) out += TOWERS_GOAL;
    return out;
}

}  // namespace

ByteVec map_file(std::uint32_t side, bool free_races, bool goal) {
    const Scale s{float(side) / 128.0f};
    Land land(side);
    relief(land, s);
    grounds(land, s);
    // The castles' places on the 128 map; on smaller ones the colonies take opposite corners, as far apart
    // as a mission map's, so that neither colony's towers reach the other's castle.
    const std::array<std::pair<float, float>, 2> castles =
        side >= 128 ? std::array<std::pair<float, float>, 2>{{{40, 50}, {92, 76}}}
                    : std::array<std::pair<float, float>, 2>{{{28, 54}, {100, 82}}};
    for (const auto& [x, y] : castles)
        colony_grounds(land, s, x, y);
    seas(land, s);
    dark_land(land, s);
    objects(land, s, {castles[0], castles[1]});
    for (const auto& [x, y] : castles)
        quarry_and_grove(land, s, x, y);

    MapDesc d(side);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::size_t i = land.at(x, y);
            d.landscape.set(x, y, 0,
                            static_cast<std::uint8_t>(std::clamp(std::lround(land.height[i]), 0L, 120L)));
            d.landscape.set(x, y, 1, land.ground[i]);
            d.landscape.set(x, y, 2, land.flags[i]);
        }
    }
    CellLayer layer(side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            layer.set(x, y, 0, land.object[land.at(x, y)]);
    d.objects = layer;
    d.players = {formats::MapPlayer{free_races ? 255u : 0u, s.cell(castles[0].first),
                                    s.cell(castles[0].second), "Spieler 1"},
                 formats::MapPlayer{free_races ? 255u : 1u, s.cell(castles[1].first),
                                    s.cell(castles[1].second), "Spieler 2"}};
    colony(d, s, castles[0].first, castles[0].second, 1);
    colony(d, s, castles[1].first, castles[1].second, 2);
    d.script = script(s, castles[0], castles[1], goal);
    d.preview = map_preview(side, d.landscape.bytes);
    return write_map(d);
}

}  // namespace qx::testkit::legible
