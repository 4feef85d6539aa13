#pragma once

// The legible synthetic game's own art, drawn procedurally: a palette of shaded colour ramps, a small
// canvas with filled shapes, and painters for every kind of sprite the renderer draws. Test-kit only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qx/formats/gfx.hpp"
#include "qx/testkit/sprite_writer.hpp"

namespace qx::testkit::art {

// Colour ramps, 12 shades each from dark (0) to light (11).
enum class Ramp : std::uint8_t {
    Skin,
    Hair,
    Wood,
    Leaf,
    Pine,
    Stone,
    Roof,
    Slate,
    Plaster,
    Straw,
    Blue,
    Green,
    White,
    Metal,
    Water,
    Fire,
    Smoke,
    Purple,
    Gold,
    Brown,
};
inline constexpr std::size_t RAMP_COUNT = 20;
inline constexpr int SHADES = 12;
// Palette indices 0xC0..0xDF: the player colour, 0xDF brightest, each step below 8 levels darker.
inline constexpr std::uint8_t PLAYER_BRIGHT = 0xDF;

// The palette index of shade `s` (clamped to 0..11) of a ramp.
std::uint8_t shade(Ramp r, int s);
// A player-colour index: 0 darkest used, 11 brightest.
std::uint8_t player_shade(int s);

// The 256 colours (5-6-5) of every legible sprite set: the ramps, then a red stand-in for the player shades.
std::vector<std::uint16_t> palette();

// A picture of palette indices with a hotspot, drawn back to front.
class Canvas {
  public:
    Canvas(int width, int height, int anchor_x, int anchor_y);

    int width() const { return w_; }
    int height() const { return h_; }

    // Coordinates are relative to the hotspot; pixels outside the canvas are dropped.
    void put(int x, int y, std::uint8_t index);
    void shadow(int x, int y);
    void rect(int x0, int y0, int x1, int y1, std::uint8_t index);  // inclusive corners
    // A filled polygon (even-odd rule over pixel centres).
    void polygon(std::span<const std::array<float, 2>> points, std::uint8_t index);
    void ellipse(float cx, float cy, float rx, float ry, std::uint8_t index);
    void shadow_ellipse(float cx, float cy, float rx, float ry);
    void line(int x0, int y0, int x1, int y1, std::uint8_t index);
    // An ellipse shaded from light (upper left) to dark (lower right).
    void ball(float cx, float cy, float rx, float ry, Ramp r, int light, int dark);
    // Replaces every non-transparent pixel of the given index by another.
    bool empty() const;

    SpriteImage image() const;

  private:
    int w_, h_, ax_, ay_;
    std::vector<formats::Pixel> pixels_;
};

// A value of 0..255 from a hash of the arguments: the same everywhere it is asked.
std::uint32_t noise(std::uint32_t a, std::uint32_t b, std::uint32_t c = 0);

// ---- the six walking directions (East, SouthEast, SouthWest, West, NorthWest, NorthEast) ----

// What a figure carries or wears: one look per vesker kind.
enum class Look : std::uint8_t {
    Carrier,
    Builder,
    Digger,
    Woodcutter,
    Stonecutter,
    Forester,
    Swordsman,
    Bowman,
    Priest,
    Pioneer,
    Geologist,
    Donkey,
};

enum class Action : std::uint8_t { Walk, Work, Idle };

// A figure about 24 pixels tall in direction 0..5 at frame `frame` of `frames`, its hotspot at its feet.
// `load` is the palette ramp of a carried good (none: empty-handed); `race` changes the headgear.
Canvas figure(Look look, Action action, int direction, int frame, int frames, int race, int load = -1);

// ---- buildings ----

enum class House : std::uint8_t { Castle, Woodcutter, Sawmill, Stonecutter, Tower, Residence, Farm, Hall };
enum class Stage : std::uint8_t { Build, Standard, FrontWall, Work };
// A building as a shaded isometric block with its roof and door; `frame` animates the work patch.
Canvas building(House house, Stage stage, int frame, int race);

// ---- landscape objects, goods, markers ----

enum class Tree : std::uint8_t { Leafy, Pine };
Canvas tree(Tree kind, int frame);                 // grown, swaying over the frames
Canvas tree_growing(Tree kind, int stage);         // stage 1..3
Canvas tree_cut(Tree kind);                        // a stump
Canvas tree_falling(Tree kind, int frame, int n);  // falls over the frames
Canvas tree_lying(Tree kind, int logs);            // logs 0..3 left to chop
Canvas tree_gone(Tree kind, int frame, int n);     // fading stump
Canvas stone(int size);                            // 1..3
Canvas grass(int variant);
Canvas bush(int variant);
Canvas dark_bush();
Canvas mushroom(int variant);
Canvas shadow_herb(int stage, int frame);  // stage 0 growing, 1 grown, 2 rotting
Canvas peg();
Canvas flag(int colour, int frame, bool stopped);
Canvas standard(int race);
Canvas border_stone(int colour);
Canvas small_flag(int colour);
Canvas wave(int width, int frame);
// `count` pieces of a good stacked up; `good` selects the look.
Canvas goods(int good, int count);
Canvas health_marker(int level);  // 0 full .. 7 nearly dead
Canvas spot_marker(int level);    // 0..6 (build-spot and work-area marks)

// ---- animals, vehicles, fliers, effects ----

enum class Animal : std::uint8_t { Deer, Rabbit, Fish, Nessy };
Canvas animal(Animal a, int direction, int frame, int frames, bool dead);
enum class Vehicle : std::uint8_t { Warship, Ferry, TradeShip, Catapult, Cart };
enum class VehiclePart : std::uint8_t { Body, Build, Full, BowWave, Fire };
Canvas vehicle(Vehicle v, VehiclePart part, int direction, int frame);
enum class Flier : std::uint8_t { Butterfly, Bird, Gull };
Canvas flier(Flier f, int heading, int frame);  // heading 0..15
enum class Effect : std::uint8_t { Smoke, Fire, Dust, Sparkle, Splash, Magic };
Canvas effect(Effect e, int frame, int frames);
enum class KopterPart : std::uint8_t { Body, Shadow, Rotor };
Canvas manakopter(KopterPart part, int heading, int frame);

}  // namespace qx::testkit::art
