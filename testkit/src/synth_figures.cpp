// Figures, animals, vehicles and the manakopter of the legible synthetic game.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "synth_art.hpp"

namespace qx::testkit::art {

namespace {

using Pt = std::array<float, 2>;
constexpr float PI = std::numbers::pi_v<float>;

// The six directions collapse to these three views. Left and right are not views of their own:
// they come from the sign facing_of returns, by which the drawing code multiplies its x offsets.
enum class View { Side, Front, Back };

// Together with facing_of this gives each of the directions 0 to 5 its own pair: 0 is Side and +1,
// 1 Front and +1, 2 Front and -1, 3 Side and -1, 4 Back and -1, 5 Back and +1. A value outside
// that range falls to the default and is drawn from behind, facing left.
View view_of(int direction) {
    switch (direction) {
        case 0:
        case 3:
            return View::Side;
        case 1:
        case 2:
            return View::Front;
        default:
            return View::Back;
    }
}

// +1 when the figure faces right (East, SouthEast, NorthEast), else -1.
int facing_of(int direction) {
    return direction == 0 || direction == 1 || direction == 5 ? 1 : -1;
}

// Halves round away from zero, so ri(-v) equals -ri(v): 2.5 gives 3 and -2.5 gives -3. Offsets
// multiplied by the facing sign therefore mirror exactly.
int ri(float v) {
    return static_cast<int>(std::lround(v));
}

// style_of fills this by position, so the order of the fields matters. head tests helmet, hood and
// wide_hat in that order and draws a plain cap when none is set; robe is read by figure, where it
// replaces the legs and the split torso.
struct Style {
    Ramp tunic;
    Ramp hat;
    bool helmet = false;
    bool hood = false;
    bool wide_hat = false;
    bool robe = false;
};

// Just Carrier and the fallback at the end wear the hat of their race; the other looks have fixed
// colours whatever the race.
Style style_of(Look look, int race) {
    static constexpr std::array<Ramp, 5> RACE_HATS{Ramp::Brown, Ramp::Metal, Ramp::Gold, Ramp::Purple,
                                                   Ramp::Roof};
    // Races past the table wrap round: race 7 gives index 2, Gold. The race is expected to be 0 or
    // more.
    const Ramp race_hat = RACE_HATS[static_cast<std::size_t>(race % 5)];
    switch (look) {
        case Look::Carrier:
            return {Ramp::Brown, race_hat};
        case Look::Builder:
            return {Ramp::Plaster, Ramp::Gold, true};
        case Look::Digger:
            return {Ramp::Wood, Ramp::Brown};
        case Look::Woodcutter:
            return {Ramp::Green, Ramp::Pine};
        case Look::Stonecutter:
            return {Ramp::Stone, Ramp::Slate};
        case Look::Forester:
            return {Ramp::Leaf, Ramp::Green, false, false, true};
        case Look::Swordsman:
            return {Ramp::Metal, Ramp::Metal, true};
        case Look::Bowman:
            return {Ramp::Pine, Ramp::Pine, false, true};
        case Look::Priest:
            return {Ramp::White, Ramp::White, false, true, false, true};
        case Look::Pioneer:
            return {Ramp::Straw, Ramp::Brown, false, false, true};
        case Look::Geologist:
            return {Ramp::Blue, Ramp::Blue, false, false, true};
        // figure hands a donkey to beast before it asks for a style, so this case exists to
        // complete the switch and shares the fallback below.
        case Look::Donkey:
            break;
    }
    return {Ramp::Brown, race_hat};
}

// The tool a look holds: drawn from the hand (hx, hy) pointing up and to the facing side.
void tool(Canvas& c, Look look, int hx, int hy, int f, float raise) {
    // The tip moves outward and up as the arm rises. Facing right, it lies at (+2, -6) from the
    // hand when raise is 0 and at (+5, -8) when raise is 1.
    const int tx = hx + ri(float(f) * (2.0f + 3.0f * raise));
    const int ty = hy - ri(6.0f + 2.0f * raise);
    const std::uint8_t handle = shade(Ramp::Wood, 7);
    const std::uint8_t metal = shade(Ramp::Metal, 10);
    switch (look) {
        case Look::Builder:
        case Look::Geologist:
            c.line(hx, hy, tx, ty, handle);
            c.rect(tx - 1, ty - 1, tx + 1, ty, metal);
            break;
        case Look::Woodcutter:
            c.line(hx, hy, tx, ty, handle);
            c.rect(tx, ty - 1, tx + f * 2, ty + 1, metal);
            break;
        case Look::Stonecutter:
            c.line(hx, hy, tx, ty, handle);
            c.line(tx - 2, ty + 1, tx + 2, ty - 1, metal);
            break;
        case Look::Digger:
        case Look::Pioneer:
            // Here the metal sits at the lower end of the handle, below the hand, so the handle
            // starts two pixels under the hand instead of at it.
            c.line(hx, hy + 2, tx, ty, handle);
            c.rect(hx - 1, hy + 2, hx + 1, hy + 4, metal);
            break;
        case Look::Forester:
            // Placed from the hand alone and not from the tip, so it stays upright however far the
            // arm is raised.
            c.line(hx, hy, hx, hy - 5, shade(Ramp::Wood, 5));
            c.ball(float(hx), float(hy - 7), 2.5f, 2.5f, Ramp::Leaf, 10, 5);
            break;
        case Look::Swordsman:
            c.line(hx, hy, tx + f, ty - 2, metal);
            c.line(hx - 1, hy - 1, hx + 1, hy - 1, shade(Ramp::Gold, 9));
            break;
        case Look::Bowman: {
            // The integer division bends the bow: rows -1 to 1 stand two pixels out from the hand,
            // rows 2 and 3 on either side one pixel, and rows 4 and 5 none. There the bow meets
            // the string, which spans the same eleven rows.
            for (int y = -5; y <= 5; ++y)
                c.put(hx + f * (2 - std::abs(y) / 2), hy - 3 + y, shade(Ramp::Wood, 6));
            c.line(hx, hy - 8, hx, hy + 2, shade(Ramp::White, 8));
            break;
        }
        case Look::Priest:
            c.line(hx, hy + 6, hx, hy - 10, shade(Ramp::Wood, 6));
            c.ball(float(hx), float(hy - 11), 1.8f, 1.8f, Ramp::Gold, 11, 7);
            break;
        default:
            break;
    }
}

// Paints over what figure has already drawn, so it has to run after the torso and the basket. top
// is the row of the crown and already includes the bob and bend of the current frame.
void head(Canvas& c, const Style& s, View view, int f, int top) {
    // Turned figures show their head a little towards the side they face.
    const int hx = view == View::Side ? 0 : f;
    const float cy = float(top) + 4.0f;
    c.ball(float(hx), cy, 3.6f, 3.9f, Ramp::Skin, 10, 5);
    const std::uint8_t hair = shade(Ramp::Hair, 5);
    if (view == View::Back) {
        // The hair is centred one pixel away from the skin ball beneath it, so a sliver of skin
        // stays uncovered on the side the figure turns to.
        c.ellipse(float(hx - f), cy - 0.3f, 3.6f, 3.7f, hair);
        c.put(hx + f * 3, top + 4, shade(Ramp::Skin, 7));  // an ear on the side it turns to
    } else {
        c.rect(hx - 3, top, hx + 2, top + 1, hair);
        if (view == View::Side) {
            c.rect(-f * 3, top + 1, -f * 2, top + 4, hair);
            c.put(f * 2, top + 4, shade(Ramp::Hair, 1));
            c.put(f * 4, top + 5, shade(Ramp::Skin, 6));
        } else {
            c.rect(hx - f * 3, top + 1, hx - f * 3, top + 3, hair);
            c.put(hx + f * 2, top + 4, shade(Ramp::Hair, 1));
            c.put(hx, top + 4, shade(Ramp::Hair, 1));
            c.put(hx + f, top + 6, shade(Ramp::Roof, 6));
        }
    }
    const std::uint8_t hat = shade(s.hat, 8);
    const std::uint8_t hat_dark = shade(s.hat, 5);
    // The first flag that is set wins, so a style with two of them shows just the earlier one.
    if (s.helmet) {
        c.ellipse(float(hx), float(top) + 1.5f, 4.2f, 2.6f, hat);
        c.rect(hx - 4, top + 2, hx + 4, top + 2, hat_dark);
    } else if (s.hood) {
        // The hood covers most of the face drawn above. In the views that show a face, a smaller
        // patch of skin is painted back into it, shifted towards the facing side.
        c.ellipse(float(hx), float(top) + 2.5f, 4.3f, 3.5f, hat);
        if (view != View::Back) c.ellipse(float(hx + f), float(top) + 4.5f, 2.6f, 2.6f, shade(Ramp::Skin, 8));
    } else if (s.wide_hat) {
        c.rect(hx - 6, top + 1, hx + 5, top + 1, hat_dark);
        c.rect(hx - 3, top - 2, hx + 2, top, hat);
    } else {
        c.rect(hx - 3, top - 1, hx + 2, top, hat);
    }
}

// x is the middle column and top the rim. load is the number of a Ramp, cast back below to colour
// the two heaps that rise over the rim; a negative load leaves the basket empty.
void basket(Canvas& c, int x, int top, int load) {
    c.rect(x - 3, top, x + 3, top + 8, shade(Ramp::Straw, 6));
    for (int y = top + 1; y <= top + 7; y += 2)
        c.rect(x - 3, y, x + 3, y, shade(Ramp::Straw, 4));
    if (load >= 0) {
        const Ramp r = static_cast<Ramp>(load);
        c.ball(float(x - 1), float(top - 1), 2.5f, 2, r, 10, 5);
        c.ball(float(x + 2), float(top - 2), 2.5f, 2, r, 9, 4);
    }
}

// A four-legged animal: body length scaled by the view, the head towards the facing side.
struct Beast {
    Ramp hide;
    float length;  // half length of the body
    float height;  // leg length
    // Half the height of the body. It also scales the head, and together with height it sets how
    // far the body's centre lies above the ground.
    float girth;
    bool antlers = false;
    bool ears = false;
    // Has an effect just in the back view of a living animal.
    bool white_tail = false;
};

// Ground level is y = 0 and up is negative. The living animal is built from the legs up, each part
// painted over the one before: legs, body, load, then neck and head with antlers or ears. A dead
// one takes the early branch and returns without load, antlers or ears.
void beast(Canvas& c, const Beast& b, int direction, int frame, int frames, bool dead, int load) {
    const int f = facing_of(direction);
    const View view = view_of(direction);
    const float len = b.length * (view == View::Side ? 1.0f : 0.7f);
    // Dividing by frames rather than frames - 1 makes the trot loop: the step from the last frame
    // back to frame 0 is as large as the others. The max keeps a frame count of 0 from dividing by
    // zero.
    const float p = 2 * PI * float(frame) / float(std::max(1, frames));
    c.shadow_ellipse(1, 0, len + 3, 2.5f);
    if (dead) {
        // Dividing by frames - 1 lets the fall end exactly at 1 on the last frame: with five
        // frames, frame 2 gives 0.5 and frame 4 gives 1. The min holds the animal down for later
        // frames. As sink grows, the body settles from 1.2 to 0.8 girths above the ground and the
        // raised legs drop flat.
        const float sink = std::min(1.0f, float(frame) / float(std::max(1, frames - 1)));
        c.ball(0, -b.girth * (1.2f - 0.4f * sink), len, b.girth * 0.9f, b.hide, 9, 4);
        for (int i = 0; i < 4; ++i)
            c.line(ri(-len / 2 + float(i) * len / 3), ri(-b.girth), ri(-len / 2 + float(i) * len / 3 + 3),
                   ri(-b.girth - 4 * (1 - sink)), shade(b.hide, 4));
        c.ball(float(f) * (len + 1), -b.girth * 0.8f, b.girth * 0.6f, b.girth * 0.5f, b.hide, 8, 3);
        return;
    }
    // Puts the belly at leg height. For the deer this is -8 - 3.5 = -11.5, and the body reaches
    // 3.5 further down, to -8.
    const float body_y = -b.height - b.girth;
    // Legs, far pair darker; a trot swings them in opposite pairs.
    for (int leg = 0; leg < 4; ++leg) {
        // Legs 0 and 1 are at the front and 2 and 3 at the rear; the odd ones are near. Both far
        // legs share one phase and both near legs run half a cycle later. Each near leg is drawn
        // after its far partner and so lies over it where they cross.
        const float base_x = (leg < 2 ? 1.0f : -1.0f) * len * 0.65f * float(f);
        const float swing =
            std::sin(p + (leg % 2 == 0 ? 0.0f : PI)) * 2.5f * (view == View::Side ? 1.0f : 0.6f);
        const int near = leg % 2;
        c.line(ri(base_x + float(near) - 0.5f), ri(body_y + 1), ri(base_x + swing), 0,
               shade(b.hide, near ? 6 : 3));
    }
    if (b.white_tail && view == View::Back) {
        c.ball(0, body_y, len * 0.9f, b.girth, b.hide, 9, 4);
        c.ellipse(float(-f) * len * 0.3f, body_y - 1, 2, 2, shade(Ramp::White, 10));
    } else {
        c.ball(0, body_y, len, b.girth, b.hide, 9, 4);
    }
    // A negative load means no panniers; any other value is cast to the Ramp that colours the heap
    // on top.
    if (load >= 0) {
        // Panniers on both flanks, filled with the good's colour.
        c.rect(ri(-len * 0.5f), ri(body_y - 1), ri(len * 0.5f), ri(body_y + b.girth), shade(Ramp::Straw, 5));
        c.ball(0, body_y - b.girth, len * 0.5f, 2.5f, static_cast<Ramp>(load), 10, 5);
    }
    // Neck and head: forward and up; towards the viewer lower, away higher.
    const float hx = float(f) * (len + (view == View::Side ? 2.0f : 0.5f));
    const float hy = body_y - b.girth - (view == View::Back ? 4.0f : 2.5f);
    c.line(ri(float(f) * len * 0.7f), ri(body_y - 1), ri(hx), ri(hy + 1), shade(b.hide, 7));
    c.ball(hx + float(f), hy, b.girth * 0.7f, b.girth * 0.55f, b.hide, 9, 4);
    if (view != View::Back) c.put(ri(hx + float(f) * 2), ri(hy - 1), shade(Ramp::Hair, 0));
    if (b.antlers) {
        c.line(ri(hx), ri(hy - 2), ri(hx - float(f) * 2), ri(hy - 7), shade(Ramp::Wood, 9));
        c.line(ri(hx - float(f) * 1), ri(hy - 5), ri(hx + float(f) * 2), ri(hy - 8), shade(Ramp::Wood, 9));
    }
    if (b.ears) {
        c.line(ri(hx), ri(hy - 2), ri(hx - float(f)), ri(hy - 6), shade(b.hide, 6));
        c.line(ri(hx + float(f)), ri(hy - 2), ri(hx + float(f)), ri(hy - 6), shade(b.hide, 8));
    }
}

}  // namespace

// Draws from back to front about an origin at the feet, with y negative upwards. Later parts cover
// earlier ones, so the order of the blocks below decides what is hidden: legs, a basket behind the
// body, far arm, torso, a basket on the back, head, near arm and tool. Moving a block changes the
// picture.
Canvas figure(Look look, Action action, int direction, int frame, int frames, int race, int load) {
    Canvas c(28, 36, 14, 32);
    // Race and action are not passed on, so a donkey's legs swing with the frame whatever the
    // action.
    if (look == Look::Donkey) {
        beast(c, Beast{Ramp::Stone, 6, 6, 3.5f, false, true, false}, direction, frame, frames, false, load);
        return c;
    }
    const Style s = style_of(look, race);
    const View view = view_of(direction);
    const int f = facing_of(direction);
    const float p = 2 * PI * float(frame) / float(std::max(1, frames));
    // Walking swings between -1 and 1 and comes back to its start, while work raises the arm from
    // 0 to 1 and down again. With eight frames raise is 0 at frame 0, 0.5 at frame 2 and 1 at
    // frame 4. For other actions both stay 0 and the figure stands still.
    const float swing = action == Action::Walk ? std::sin(p) : 0.0f;
    const float raise = action == Action::Work ? (1 - std::cos(p)) / 2 : 0.0f;
    // The body lifts by one pixel while the legs pass each other. In a walk of eight frames that
    // is frames 0 and 4, since the swing is already about 0.7 in size in the frames beside them.
    const int bob = action == Action::Walk && std::fabs(swing) < 0.5f ? -1 : 0;
    // Added to the head and, through it, the shoulders, but not to the hip, so the torso shortens
    // by a pixel in the upper half of the stroke.
    const int bend = action == Action::Work ? ri(raise) : 0;

    c.shadow_ellipse(1, 0, 6, 2);
    const int hip = -10 + bob;
    const int top = -27 + bob + bend;  // top of the head

    // Legs in the player's colour, boots dark.
    if (!s.robe) {
        if (view == View::Side) {
            for (int leg = 0; leg < 2; ++leg) {
                const float sign = leg == 0 ? 1.0f : -1.0f;
                // The two feet move in opposite directions: at full swing, facing right, they
                // stand at 3 and -3.
                const int foot = ri(sign * swing * 3.0f * float(f));
                const std::uint8_t colour = player_shade(leg == 0 ? 9 : 6);
                c.line(0, hip, foot, -1, colour);
                c.line(-1, hip, foot - 1, -1, colour);
                c.rect(foot - 1 + (f > 0 ? 0 : -1), 0, foot + (f > 0 ? 1 : 0), 0, shade(Ramp::Hair, 1));
            }
        } else {
            for (int leg = 0; leg < 2; ++leg) {
                const int x = leg == 0 ? -2 : 1;
                // Only the leg whose half of the cycle is positive leaves the ground. At swing 1
                // the first leg lifts by two pixels and the second stays at 0.
                const int lift = ri(std::max(0.0f, (leg == 0 ? swing : -swing) * 2.0f));
                const int step = ri((leg == 0 ? swing : -swing) * float(f));
                c.rect(x + step / 2, hip, x + 1 + step / 2, -1 - lift, player_shade(leg == 0 ? 10 : 7));
                c.rect(x + step / 2 + (f > 0 ? 0 : -1), -lift, x + step / 2 + 1 + (f > 0 ? 1 : 0), -lift,
                       shade(Ramp::Hair, 1));
            }
        }
    }

    const int shoulder = top + 8;
    const int half = view == View::Side ? 3 : 4;
    const bool carries = look == Look::Carrier;
    // What is behind the body: the basket seen from the front or side.
    if (carries && view == View::Side) basket(c, -f * 4, shoulder, load);
    if (carries && view == View::Front) basket(c, -f * 3, shoulder - 4, load);
    // The far arm.
    const int far_hand_x = view == View::Side ? ri(-swing * 3.0f * float(f)) : -f * (half + 1);
    c.line(view == View::Side ? 0 : -f * half, shoulder + 1, far_hand_x, hip - 1, shade(s.tunic, 3));

    // Torso, lit from the left.
    if (s.robe) {
        // The hem sways and the feet show under it in turn.
        const float sway = swing * 1.5f;
        // The feet are drawn before the robe, which covers them down to its hem at -1. They shift
        // in opposite directions with the sway.
        c.rect(-2 + ri(sway), -1, -1 + ri(sway), 0, shade(Ramp::Hair, 1));
        c.rect(1 - ri(sway), -1, 2 - ri(sway), 0, shade(Ramp::Hair, 1));
        // Only the two lower corners take the sway, so the cloth swings from fixed shoulders.
        const Pt robe[] = {{float(-half), float(shoulder)},
                           {float(half), float(shoulder)},
                           {float(half + 2) + sway, -1},
                           {float(-half - 2) + sway, -1}};
        c.polygon(robe, shade(s.tunic, 8));
        c.rect(1, shoulder, half + 1, -1, shade(s.tunic, 6));
        // A robed figure has no legs in the player's colour, so this belt is what carries it.
        c.rect(-half, hip - 1, half, hip - 1, player_shade(9));
    } else if (view == View::Side) {
        c.rect(-half, shoulder, -1, hip, shade(s.tunic, 8));
        c.rect(0, shoulder, half - 1, hip, shade(s.tunic, 6));
        c.rect(-half, hip - 1, half - 1, hip, player_shade(10));
    } else {
        // Turned: the half towards the side faced is the lit one, the other in shade.
        const int lit = view == View::Front ? 9 : 7;
        const int dark = view == View::Front ? 5 : 4;
        // The whole torso is painted dark first, then the half towards the facing side is painted
        // over in the lit shade.
        c.rect(-half, shoulder, half - 1, hip, shade(s.tunic, dark));
        if (f > 0)
            c.rect(0, shoulder, half - 1, hip, shade(s.tunic, lit));
        else
            c.rect(-half, shoulder, -1, hip, shade(s.tunic, lit));
        c.rect(-half, hip - 1, half - 1, hip, player_shade(10));
    }
    // From behind, the basket is nearer to the viewer than the body, so it comes after the torso,
    // unlike in the other two views.
    if (carries && view == View::Back) basket(c, -f, shoulder, load);
    if (look == Look::Swordsman && view != View::Back) {
        // The shield in the player's colour on the far side.
        c.ball(float(-f * (half - 1)), float(shoulder + 5), 3.5f, 4.5f, Ramp::Metal, 8, 4);
        // One pixel smaller in each radius than the ball beneath, which leaves a metal rim
        // showing.
        c.ellipse(float(-f * (half - 1)), float(shoulder + 5), 2.5f, 3.5f, player_shade(10));
    }
    if (look == Look::Bowman && view == View::Back)
        c.rect(-2, shoulder - 3, 1, hip - 2, shade(Ramp::Wood, 5));

    head(c, s, view, f, top);

    // The near arm with its tool; raised at work.
    int hand_x = 0, hand_y = 0;
    if (view == View::Side) {
        // Work carries the hand forward by up to 4 and up by up to 11 pixels. At raise 1, facing
        // right, it reaches (4, -22), above the shoulder at -18.
        hand_x = ri(swing * 3.0f * float(f) + float(f) * 4.0f * raise);
        hand_y = ri(float(hip - 1) - raise * 11.0f);
        c.line(0, shoulder + 1, hand_x, hand_y, shade(s.tunic, 9));
    } else {
        hand_x = f * (half + 1);
        // The swing changes sign between front and back, so the same hand drops in one view in the
        // frame where it rises in the other.
        hand_y = ri(float(hip - 1) + (view == View::Front ? swing : -swing) - raise * 11.0f);
        c.line(f * half, shoulder + 1, hand_x, hand_y, shade(s.tunic, 9));
    }
    c.put(hand_x, hand_y, shade(Ramp::Skin, 8));
    // A lowered tool is left out, as the body hides it. With eight work frames the tool appears in
    // frames 2 to 6, where raise is at least about 0.5; frames 1 and 7 reach just 0.15.
    if (view == View::Back) {
        // Only the tool's top shows over the shoulder.
        if (look != Look::Carrier && raise > 0.3f) tool(c, look, hand_x, hand_y, f, raise);
    } else if (look != Look::Carrier) {
        tool(c, look, hand_x, hand_y, f, raise);
    } else if (load >= 0 && view == View::Side) {
        c.ball(float(hand_x), float(hand_y - 1), 2, 2, static_cast<Ramp>(load), 10, 5);
    }
    return c;
}

// Deer and rabbit share beast and differ in canvas and proportions; the -1 means they carry no
// load. Fish and Nessy draw themselves in a single rise and fall over the frames and pay no heed
// to dead.
Canvas animal(Animal a, int direction, int frame, int frames, bool dead) {
    switch (a) {
        case Animal::Deer: {
            Canvas c(40, 36, 20, 32);
            beast(c, Beast{Ramp::Brown, 7, 8, 3.5f, true, false, true}, direction, frame, frames, dead, -1);
            return c;
        }
        case Animal::Rabbit: {
            Canvas c(24, 20, 12, 17);
            beast(c, Beast{Ramp::Stone, 3, 2, 2.5f, false, true, true}, direction, frame, frames, dead, -1);
            return c;
        }
        case Animal::Fish: {
            // A jump: up out of the water and back in over the frames.
            Canvas c(32, 36, 16, 30);
            // Runs from 0 on the first frame to 1 on the last, so the sine below starts and ends
            // at the water. The leap covers 16 pixels across and peaks at 20 halfway through.
            const float t = float(frame) / float(std::max(1, frames - 1));
            const float x = (t - 0.5f) * 16 * float(facing_of(direction));
            const float y = -std::sin(t * PI) * 20;
            c.ball(x, y - 2, 4, 2, Ramp::Metal, 11, 5);
            c.put(ri(x) - 4 * facing_of(direction), ri(y - 2), shade(Ramp::Metal, 4));
            // The white ring marks leaving and re-entering the water, in the first and last fifth
            // of the jump.
            if (t < 0.2f || t > 0.8f) c.ellipse(x, 0, 5, 1.5f, shade(Ramp::White, 10));
            return c;
        }
        case Animal::Nessy: {
            Canvas c(48, 56, 24, 48);
            const float t = float(frame) / float(std::max(1, frames - 1));
            const float rise = std::sin(t * PI) * 30;
            const int f = direction % 2 == 0 ? -1 : 1;
            c.ellipse(0, 0, 10, 3, shade(Ramp::Water, 9));
            // Stacks one ellipse for each pixel of height, leaning 0.3 pixels further every row,
            // and cycles through three shades to band the neck. At the full rise of 30 the lean
            // comes to 9 pixels, the same offset the head starts from.
            for (int i = 0; i < ri(rise); ++i)
                c.ellipse(float(f) * float(i) * 0.3f, -float(i), 3, 2, shade(Ramp::Green, 5 + (i % 3)));
            if (rise > 6) c.ball(float(f) * rise * 0.3f + float(f) * 3, -rise, 5, 3, Ramp::Green, 9, 4);
            return c;
        }
    }
    // Reached just for a value outside the cases above; the caller still gets a valid canvas of
    // one pixel.
    return Canvas(1, 1, 0, 0);
}

// The branches are tested in a fixed order: the bow wave first, whatever the vehicle, then ships,
// then cart and catapult. Each one returns its own canvas, and all share one size and origin.
Canvas vehicle(Vehicle v, VehiclePart part, int direction, int frame) {
    Canvas c(72, 64, 36, 48);
    const int f = facing_of(direction);
    const View view = view_of(direction);
    const float len = view == View::Side ? 1.0f : 0.7f;
    const bool ship = v == Vehicle::Warship || v == Vehicle::Ferry || v == Vehicle::TradeShip;
    if (part == VehiclePart::BowWave) {
        for (int i = 0; i < 6; ++i) {
            // Frames alternate by a single pixel, so the spray flickers in a loop of two frames.
            const int x = f * (18 + i * 2 + frame % 2);
            c.put(x, -1 + i % 2, shade(Ramp::White, 10));
            c.put(x - f * 6, 2 + i % 2, shade(Ramp::White, 9));
        }
        return c;
    }
    if (ship) {
        const float half = 22 * len;
        const float deck = v == Vehicle::Ferry ? -6.0f : -8.0f;
        // The bottom is narrower than the deck, and its right end moves with the facing. Seen from
        // the side, where half is 22, it lies at 21.6 facing right and at 13.6 facing left.
        const Pt hull[] = {{-half, deck}, {half, deck}, {half * 0.8f + float(f) * 4, 0}, {-half * 0.75f, 0}};
        c.shadow_ellipse(0, 2, half, 3);
        if (part == VehiclePart::Build) {
            // A bare keel with ribs.
            c.rect(ri(-half), -2, ri(half), 0, shade(Ramp::Wood, 6));
            for (int x = ri(-half) + 2; x < ri(half); x += 5)
                c.line(x, -1, x, ri(deck) - 2, shade(Ramp::Wood, 8));
            return c;
        }
        c.polygon(hull, shade(Ramp::Wood, 6));
        c.rect(ri(-half), ri(deck), ri(half), ri(deck) + 1, shade(Ramp::Wood, 9));
        c.rect(ri(-half * 0.6f), ri(deck) + 3, ri(half * 0.6f), ri(deck) + 3, player_shade(9));
        // The ferry ends here, so mast, sail and smoke below belong to the other two ships.
        if (v == Vehicle::Ferry) {
            c.rect(ri(-half * 0.7f), ri(deck) - 5, ri(half * 0.7f), ri(deck) - 1, shade(Ramp::Wood, 8));
            return c;
        }
        const int mast_top = v == Vehicle::Warship ? -44 : -38;
        c.rect(0, mast_top, 1, ri(deck), shade(Ramp::Wood, 4));
        const float sail = (v == Vehicle::Warship ? 13.0f : 10.0f) * (view == View::Side ? 0.55f : 1.0f);
        // A full ship's sail bulges further. The billow moves just the two lower corners of the
        // cloth, towards the facing side.
        const float billow = part == VehiclePart::Full ? 2.0f : 1.0f;
        const Pt cloth[] = {{-sail, float(mast_top + 4)},
                            {sail, float(mast_top + 4)},
                            {sail + billow * float(f), deck - 4.0f},
                            {-sail + billow * float(f), deck - 4.0f}};
        c.polygon(cloth, player_shade(view == View::Back ? 6 : 10));
        if (v == Vehicle::Warship) {
            for (int x = ri(-half * 0.6f); x <= ri(half * 0.6f); x += 7)
                c.rect(x, ri(deck) + 1, x + 1, ri(deck) + 2, shade(Ramp::Hair, 1));
        }
        // The smoke starts at the bow and grows by one pixel in each radius per frame.
        if (part == VehiclePart::Fire)
            c.ball(float(f) * half, deck - 2, 4 + float(frame), 3 + float(frame), Ramp::Smoke, 11, 6);
        return c;
    }
    // Land vehicles: a body on two wheels.
    const float half = 12 * len;
    c.shadow_ellipse(1, 1, half + 4, 3);
    if (part == VehiclePart::Build) {
        c.rect(ri(-half), -6, ri(half), -5, shade(Ramp::Wood, 7));
        c.ellipse(-float(f) * half * 0.5f, -4, 3, 4, shade(Ramp::Wood, 4));
        return c;
    }
    // A quarter turn per frame. The spoke is a line through the hub, so half a turn looks the
    // same, and the wheel switches between a level and an upright spoke.
    const float turn = float(frame % 4) * PI / 2;
    for (int w = 0; w < 2; ++w) {
        const float wx = (w == 0 ? -1.0f : 1.0f) * half * 0.55f;
        c.ellipse(wx, -4, 4, 4.5f, shade(Ramp::Wood, w == 0 ? 3 : 5));
        c.line(ri(wx - std::cos(turn) * 3), ri(-4 - std::sin(turn) * 3), ri(wx + std::cos(turn) * 3),
               ri(-4 + std::sin(turn) * 3), shade(Ramp::Wood, 8));
    }
    if (v == Vehicle::Cart) {
        c.rect(ri(-half), -14, ri(half), -6, shade(Ramp::Wood, 7));
        c.rect(ri(-half), -14, ri(half), -13, shade(Ramp::Wood, 10));
        c.rect(ri(-half) + 2, -11, ri(half) - 2, -10, player_shade(10));
        c.line(ri(float(f) * half), -8, ri(float(f) * (half + 8)), -6, shade(Ramp::Wood, 5));
        if (part == VehiclePart::Full) {
            c.ball(-3, -16, 5, 3, Ramp::Straw, 10, 5);
            c.ball(4, -16, 4, 3, Ramp::Stone, 10, 5);
        }
        return c;
    }
    // The catapult: a frame and a throwing arm; firing swings the arm forward.
    c.rect(ri(-half), -10, ri(half), -7, shade(Ramp::Wood, 6));
    c.rect(-2, -20, 1, -8, shade(Ramp::Wood, 4));
    c.rect(-2, -21, 1, -20, player_shade(10));
    // Negative angles point up. At rest, facing right, -2.4 puts the arm's end at (-10, -19),
    // behind the frame. Firing begins upright at (0, -24) and turns 0.5 radians forward per frame,
    // so frame 3 is nearly level at (14, -11).
    const float angle = part == VehiclePart::Fire ? -PI / 2 + float(frame) * 0.5f : -2.4f;
    const int ax = ri(std::cos(angle) * 14 * float(f)), ay = ri(-10 + std::sin(angle) * 14);
    c.line(0, -10, ax, ay, shade(Ramp::Wood, 9));
    c.ball(float(ax), float(ay - 1), 2.5f, 2.5f, Ramp::Stone, 9, 4);
    return c;
}

// The three parts are separate canvases of one size and origin, so they line up when laid over
// each other: the rotor's hub at -24 sits right on top of the mast, which ends at -23.
Canvas manakopter(KopterPart part, int heading, int frame) {
    Canvas c(64, 48, 32, 40);
    // Sixteen headings make a full circle, starting at the lower left and turning clockwise on the
    // screen: 0 points down and left, 2 straight left, 4 up and left. Halving dy flattens the
    // circle for the slanted view.
    const float angle = (float(heading) * 22.5f + 135.0f) * PI / 180.0f;
    const float dx = std::cos(angle), dy = std::sin(angle) * 0.5f;
    if (part == KopterPart::Shadow) {
        // The shadow is widest when the craft points sideways: its half width goes from 12 to 18
        // as dx grows from 0 to 1.
        c.shadow_ellipse(0, 0, 12 + std::fabs(dx) * 6, 4);
        return c;
    }
    if (part == KopterPart::Rotor) {
        // The blades turn 45 degrees per frame. Two bars at right angles look the same after 90
        // degrees, so the picture repeats every second frame. The heading plays no part here.
        const float a = float(frame) * PI / 4;
        for (int blade = 0; blade < 2; ++blade) {
            const float b = a + float(blade) * PI / 2;
            c.line(ri(-std::cos(b) * 16), ri(-24 - std::sin(b) * 4), ri(std::cos(b) * 16),
                   ri(-24 + std::sin(b) * 4), shade(Ramp::Metal, 10));
        }
        c.ellipse(0, -24, 2, 1.5f, shade(Ramp::Hair, 2));
        return c;
    }
    // A gondola of dark wood pointed along the heading, a purple sail-hood and the rotor mast.
    const Pt hull[] = {{-12 * dx - 6, -6 - 12 * dy},
                       {14 * dx - 2, -6 + 14 * dy},
                       {14 * dx + 2, -10 + 14 * dy},
                       {-12 * dx + 6, -10 - 12 * dy}};
    c.ball(0, -9, 12, 6, Ramp::Wood, 8, 3);
    c.polygon(hull, shade(Ramp::Purple, 6));
    // Set three pixels back against the heading, while the gold pixel below marks the nose at the
    // other end, so the direction can be read from both.
    c.ball(-3 * dx, -15, 6, 4, Ramp::Purple, 10, 5);
    c.rect(0, -23, 1, -14, shade(Ramp::Metal, 6));
    c.put(ri(14 * dx), ri(-10 + 14 * dy), shade(Ramp::Gold, 11));
    return c;
}

}  // namespace qx::testkit::art
