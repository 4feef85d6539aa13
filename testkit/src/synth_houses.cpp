// Buildings of the legible synthetic game: isometric blocks on the 2:1 map grid, lit from the left.
#include <algorithm>
#include <cmath>

#include "synth_art.hpp"

namespace qx::testkit::art {

namespace {

using Pt = std::array<float, 2>;

// The members are filled by position in spec_of(), so their order matters. Flat houses give a roof
// height of 0, which also keeps the canvas and the scaffold poles from counting a roof.
struct Spec {
    float w;  // half width of the ground diamond; its half depth is w / 2
    float h;  // wall height
    float roof;
    Ramp wall;
    Ramp roof_ramp;
    bool flat = false;  // battlements instead of a roof
    float chimney = 0;  // x of the chimney on the ridge, 0 for none
};

// Race 3 changes only walls that have a choice here: woodcutter, stonecutter and farm look alike
// for each race, and the hall is purple for everyone.
Spec spec_of(House h, int race) {
    // The dark tribe builds in purple stone, the others keep the house's own colours.
    const bool dark = race == 3;
    switch (h) {
        case House::Castle:
            return {38, 26, 0, dark ? Ramp::Purple : Ramp::Stone, Ramp::Slate, true};
        case House::Woodcutter:
            return {17, 13, 11, Ramp::Wood, Ramp::Roof, false, 5};
        case House::Sawmill:
            return {21, 15, 12, dark ? Ramp::Purple : Ramp::Plaster, Ramp::Slate, false, -6};
        case House::Stonecutter:
            return {19, 13, 10, Ramp::Stone, Ramp::Roof, false, 4};
        case House::Tower:
            return {12, 38, 0, dark ? Ramp::Purple : Ramp::Stone, Ramp::Slate, true};
        case House::Residence:
            return {17, 15, 13, dark ? Ramp::Purple : Ramp::Plaster, Ramp::Roof, false, 6};
        case House::Farm:
            return {24, 11, 12, Ramp::Wood, Ramp::Straw, false, 0};
        case House::Hall:
            return {26, 17, 12, Ramp::Purple, Ramp::Slate, false, -8};
    }
    return {16, 12, 10, Ramp::Plaster, Ramp::Roof};
}

// The corners of the block: ground left, front, right, back, then the same at wall height.
struct Box {
    // Screen y grows downwards, so the wall-height corners have the smaller y.
    Pt l, f, r, b, lt, ft, rt, bt;
};

// For the woodcutter, w = 17 and h = 13 put the centre at y = -4.25, the front corner at (0,
// 4.25), the back one at (0, -12.75) and the front top at (0, -8.75). A positive lift moves the
// whole block up the screen.
Box box_of(const Spec& s, float lift = 0) {
    const float cy = -s.w / 4 - lift;  // the diamond's centre sits a little behind the hotspot
    Box x;
    x.l = {-s.w, cy};
    x.f = {0, cy + s.w / 2};
    x.r = {s.w, cy};
    x.b = {0, cy - s.w / 2};
    x.lt = {x.l[0], x.l[1] - s.h};
    x.ft = {x.f[0], x.f[1] - s.h};
    x.rt = {x.r[0], x.r[1] - s.h};
    x.bt = {x.b[0], x.b[1] - s.h};
    return x;
}

Pt mix(Pt a, Pt b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
}

int ri(float v) {
    return static_cast<int>(std::lround(v));
}

// The share upto cuts the walls off part way, which the building site uses. Courses lie at 0.2,
// 0.45, 0.7 and 0.95 of the height; at upto = 0.35 only the first is drawn.
void walls(Canvas& c, const Box& x, Ramp wall, float upto = 1.0f) {
    const Pt lt = mix(x.l, x.lt, upto), ft = mix(x.f, x.ft, upto), rt = mix(x.r, x.rt, upto);
    const Pt left[] = {x.l, x.f, ft, lt};
    const Pt right[] = {x.f, x.r, rt, ft};
    c.polygon(left, shade(wall, 9));
    c.polygon(right, shade(wall, 6));
    c.line(ri(x.f[0]), ri(x.f[1]), ri(ft[0]), ri(ft[1]), shade(wall, 4));
    // Courses of masonry or logs.
    for (float t = 0.2f; t < upto; t += 0.25f) {
        const Pt a = mix(x.l, x.lt, t), b = mix(x.f, x.ft, t), d = mix(x.r, x.rt, t);
        c.line(ri(a[0]), ri(a[1]), ri(b[0]), ri(b[1]), shade(wall, 7));
        c.line(ri(b[0]), ri(b[1]), ri(d[0]), ri(d[1]), shade(wall, 4));
    }
}

// Both foot points lie on the wall's ground edge, so the opening follows the slope of the wall;
// height is in pixels.
void door(Canvas& c, const Box& x, float height) {
    // On the left (lit) wall, in its middle: a dark opening with a lintel.
    const Pt a = mix(x.l, x.f, 0.42f), b = mix(x.l, x.f, 0.62f);
    const Pt poly[] = {a, b, {b[0], b[1] - height}, {a[0], a[1] - height}};
    c.polygon(poly, shade(Ramp::Hair, 1));
    c.line(ri(a[0]), ri(a[1] - height - 1), ri(b[0]), ri(b[1] - height - 1), shade(Ramp::Wood, 5));
    const Pt m = mix(a, b, 0.7f);
    c.put(ri(m[0]), ri(m[1] - height / 2), shade(Ramp::Gold, 9));
}

// The distance up is in pixels above the wall's ground edge at t.
void window(Canvas& c, const Box& x, float t, float up) {
    // On the right wall at share t along it.
    const Pt p = mix(x.f, x.r, t);
    const int px = ri(p[0]), py = ri(p[1] - up);
    c.rect(px - 1, py - 2, px + 1, py + 1, shade(Ramp::Hair, 2));
    c.put(px - 1, py - 2, shade(Ramp::Water, 9));
    c.rect(px - 2, py + 2, px + 2, py + 2, shade(Ramp::Wood, 8));
}

// The ridge runs from above the middle of the back left edge to above the middle of the right
// wall, parallel to the left wall. Far slope, gable and near slope are painted in that order,
// because each later shape covers the edges of the one before.
void gable_roof(Canvas& c, const Box& x, const Spec& s) {
    const float o = 2;  // overhang
    const Pt m1 = {mix(x.lt, x.bt, 0.5f)[0], mix(x.lt, x.bt, 0.5f)[1] - s.roof};
    const Pt m2 = {mix(x.ft, x.rt, 0.5f)[0], mix(x.ft, x.rt, 0.5f)[1] - s.roof};
    // These eave corners are pushed out past the walls; the gable below uses the box's own corners
    // so that it stays flush with the wall.
    const Pt lt = {x.lt[0] - o, x.lt[1] + o / 2}, ft = {x.ft[0], x.ft[1] + o},
             rt = {x.rt[0] + o, x.rt[1] + o / 2};
    const Pt back[] = {x.bt, rt, m2, m1};
    c.polygon(back, shade(s.roof_ramp, 5));
    // The gable end above the right wall.
    const Pt gable[] = {x.ft, x.rt, m2};
    c.polygon(gable, shade(s.wall, 7));
    const Pt front[] = {lt, ft, m2, m1};
    c.polygon(front, shade(s.roof_ramp, 8));
    // Rows of tiles and the ridge.
    for (float t = 0.25f; t < 1.0f; t += 0.25f) {
        const Pt a = mix(lt, m1, t), b = mix(ft, m2, t);
        c.line(ri(a[0]), ri(a[1]), ri(b[0]), ri(b[1]), shade(s.roof_ramp, 6));
    }
    c.line(ri(m1[0]), ri(m1[1]), ri(m2[0]), ri(m2[1]), shade(s.roof_ramp, 10));
    c.line(ri(lt[0]), ri(lt[1]), ri(ft[0]), ri(ft[1]), shade(s.roof_ramp, 4));
    if (s.chimney != 0) {
        // The ridge spans x from -w / 2 to w / 2. The woodcutter's chimney value 5 with w = 17
        // gives the share 0.5 + 5 / 34 = 0.647, which is x = 2.5.
        const Pt base = mix(m1, m2, 0.5f + s.chimney / (2 * s.w));
        c.rect(ri(base[0]) - 2, ri(base[1]) - 7, ri(base[0]) + 1, ri(base[1]) + 1, shade(Ramp::Roof, 4));
        // A narrower, lighter strip over the left part gives the chimney its lit side.
        c.rect(ri(base[0]) - 2, ri(base[1]) - 7, ri(base[0]) - 1, ri(base[1]) + 1, shade(Ramp::Roof, 6));
    }
}

// Repeats the ridge and share of gable_roof(), so a change there has to be made here too or the
// smoke leaves beside the chimney. The point lies one pixel above the chimney's top row.
Pt chimney_top(const Box& x, const Spec& s) {
    const Pt m1 = {mix(x.lt, x.bt, 0.5f)[0], mix(x.lt, x.bt, 0.5f)[1] - s.roof};
    const Pt m2 = {mix(x.ft, x.rt, 0.5f)[0], mix(x.ft, x.rt, 0.5f)[1] - s.roof};
    const Pt base = mix(m1, m2, 0.5f + s.chimney / (2 * s.w));
    return {base[0], base[1] - 8};
}

void battlements(Canvas& c, const Box& x, Ramp wall) {
    const Pt top[] = {x.lt, x.ft, x.rt, x.bt};
    c.polygon(top, shade(wall, 4));
    for (float t = 0; t <= 1.0f; t += 0.2f) {
        for (const auto& [a, b] : {std::pair{x.lt, x.ft}, std::pair{x.ft, x.rt}}) {
            const Pt p = mix(a, b, t);
            // Negative x means the left, lit wall; the front corner at x = 0 takes the darker
            // shade.
            c.rect(ri(p[0]) - 1, ri(p[1]) - 4, ri(p[0]) + 1, ri(p[1]), shade(wall, p[0] < 0 ? 10 : 7));
        }
    }
}

// Two triangles share the axis, and the front point hangs r / 2 below the base so that the rim
// follows the 2:1 view.
void cone(Canvas& c, float cx, float base, float r, float h, Ramp ramp) {
    const Pt left[] = {{cx - r - 1, base}, {cx, base - h}, {cx, base + r / 2}};
    const Pt right[] = {{cx, base + r / 2}, {cx, base - h}, {cx + r + 1, base}};
    c.polygon(left, shade(ramp, 8));
    c.polygon(right, shade(ramp, 5));
}

// The foot ellipse rounds off the straight lower edge of the two wall halves, and the cone comes
// after the walls to cover their flat top. A radius of 6 gives a cone of radius 7 and height 13.2.
void round_tower(Canvas& c, float cx, float cy, float r, float h, Ramp wall, Ramp roof) {
    c.rect(ri(cx - r), ri(cy - h), ri(cx) - 1, ri(cy), shade(wall, 9));
    c.rect(ri(cx), ri(cy - h), ri(cx + r), ri(cy), shade(wall, 6));
    c.ellipse(cx, cy, r + 0.5f, r / 2, shade(wall, 7));
    cone(c, cx, cy - h, r + 1, r * 2.2f, roof);
    c.rect(ri(cx) - 1, ri(cy - h * 0.6f), ri(cx), ri(cy - h * 0.6f) + 2, shade(Ramp::Hair, 1));
}

// The finished picture draws these with frame 0, and the sawmill's work animation calls the same
// code with a running frame, so both blades land on the same spot.
void extras(Canvas& c, House h, const Box& x, const Spec& s, int frame) {
    switch (h) {
        case House::Woodcutter:
            // Logs stacked against the right wall.
            for (int i = 0; i < 5; ++i) {
                // Five logs in two layers: i % 3 picks the place along the wall and i / 3 the
                // layer, so three lie below and two lie 3 pixels higher.
                const Pt p = mix(x.f, x.r, 0.55f + 0.1f * float(i % 3));
                c.ball(p[0] + 3, p[1] - 2 - 3 * float(i / 3), 2, 2, Ramp::Wood, 8, 4);
                c.put(ri(p[0] + 3), ri(p[1] - 2 - 3 * float(i / 3)), shade(Ramp::Straw, 9));
            }
            break;
        case House::Sawmill: {
            // The saw blade on the right wall.
            const Pt p = mix(x.f, x.r, 0.6f);
            c.ellipse(p[0] + 4, p[1] - s.h / 2, 6, 6, shade(Ramp::Metal, 8));
            c.ellipse(p[0] + 4, p[1] - s.h / 2, 2, 2, shade(Ramp::Metal, 4));
            for (int i = 0; i < 8; ++i) {
                // The teeth stand an eighth of a turn (0.785) apart and turn 0.4 per frame. After
                // four frames that is 1.6, close to two tooth steps (1.57), so a loop of four
                // frames runs on without a visible jump.
                const float a = float(i) * 0.785f + float(frame) * 0.4f;
                c.put(ri(p[0] + 4 + std::cos(a) * 6), ri(p[1] - s.h / 2 + std::sin(a) * 6),
                      shade(Ramp::Metal, 11));
            }
            break;
        }
        case House::Stonecutter:
            for (int i = 0; i < 4; ++i) {
                const Pt p = mix(x.f, x.r, 0.6f + 0.12f * float(i % 2));
                c.ball(p[0] + 4, p[1] - 2 - 3 * float(i / 2), 2.5f, 2, Ramp::Stone, 11, 5);
            }
            break;
        case House::Farm:
            c.ball(x.l[0] - 4, x.l[1] - 3, 5, 4, Ramp::Straw, 10, 5);
            break;
        default:
            break;
    }
}

}  // namespace

Canvas building(House house, Stage stage, int frame, int race) {
    const Spec s = spec_of(house, race);
    const int wdt = static_cast<int>(2 * s.w) + 24;
    const int hgt = static_cast<int>(s.h + s.roof + s.w) + 40;
    // Stages share this size and origin, except the single-pixel front wall, so an animation or a
    // front wall lies exactly over the standing house. The woodcutter gets 58 by 81 with its
    // origin at column 29, row 62.
    Canvas c(wdt, hgt, wdt / 2, static_cast<int>(s.h + s.roof + s.w / 2) + 30);
    const Box x = box_of(s);

    if (stage == Stage::Work) {
        // The patch animation: smoke from the chimney, or the working saw.
        if (house == House::Sawmill) {
            // Only the blade and its teeth go on the otherwise empty canvas, because the picture
            // is an overlay.
            extras(c, house, x, s, frame);
        } else if (s.chimney != 0) {
            const Pt top = chimney_top(x, s);
            for (int i = 0; i < 3; ++i) {
                // The three puffs are a quarter of the cycle apart: frame 0 has ages 0, 0.25 and
                // 0.5, frame 3 has 0.75, 0 and 0.25. Older puffs are higher, further right and
                // larger.
                const float age = float((frame + i) % 4) / 4.0f;
                c.ball(top[0] + age * 4, top[1] - 3 - age * 14, 2 + age * 3, 2 + age * 2, Ramp::Smoke, 10, 5);
            }
        } else {
            // Castle, tower and farm have neither chimney nor saw, and get a single pixel at the
            // top of the front corner.
            c.put(0, ri(x.ft[1]), shade(Ramp::Smoke, 8));
        }
        return c;
    }
    if (stage == Stage::FrontWall) {
        // Battlement fronts cover the soldiers standing on top; other houses have nothing in front.
        if (s.flat) {
            // The steps and sizes repeat those of battlements(), since these pieces have to cover
            // the ones in the standing picture.
            for (float t = 0; t <= 1.0f; t += 0.2f) {
                const Pt p = mix(x.lt, x.ft, t), q = mix(x.ft, x.rt, t);
                c.rect(ri(p[0]) - 1, ri(p[1]) - 4, ri(p[0]) + 1, ri(p[1]), shade(s.wall, 10));
                c.rect(ri(q[0]) - 1, ri(q[1]) - 4, ri(q[0]) + 1, ri(q[1]), shade(s.wall, 7));
            }
        } else {
            // One blank pixel keeps a frame in this stage for houses without a front wall.
            return Canvas(1, 1, 0, 0);
        }
        return c;
    }

    // The ground plate.
    const Pt plate[] = {
        {x.l[0] - 4, x.l[1]}, {x.f[0], x.f[1] + 3}, {x.r[0] + 4, x.r[1]}, {x.b[0], x.b[1] - 3}};
    c.polygon(plate, shade(Ramp::Straw, 4));

    if (stage == Stage::Build) {
        // Foundations, low walls and a scaffold of poles with cross beams.
        walls(c, x, Ramp::Stone, 0.35f);
        const Pt corners[] = {x.l, x.f, x.r, x.b};
        for (const Pt& p : corners) {
            const int px = ri(p[0]), py = ri(p[1]);
            // The poles rise to the wall height plus 60 percent of the roof, so the scaffold
            // already hints at the finished size.
            c.rect(px, py - ri(s.h + s.roof * 0.6f), px, py, shade(Ramp::Wood, 8));
        }
        // Steps of 0.33 give three levels of beams, at 0.33, 0.66 and 0.99 of the wall height.
        for (float t = 0.33f; t < 1.0f; t += 0.33f) {
            const Pt a = mix(x.l, x.lt, t), b = mix(x.f, x.ft, t), d = mix(x.r, x.rt, t);
            c.line(ri(a[0]), ri(a[1]), ri(b[0]), ri(b[1]), shade(Ramp::Wood, 9));
            c.line(ri(b[0]), ri(b[1]), ri(d[0]), ri(d[1]), shade(Ramp::Wood, 6));
        }
        c.line(ri(x.l[0]), ri(x.l[1]), ri(x.ft[0]), ri(x.ft[1]), shade(Ramp::Wood, 7));
        return c;
    }

    // The finished building.
    if (house == House::Castle) {
        // For the castle this makes a block of half width 20.9 with 40-pixel walls. Its ridge
        // reaches about 69 pixels above the origin, within the 75 rows the canvas has there.
        const Spec keep_spec{s.w * 0.55f, s.h + 14, 14, s.wall, s.roof_ramp};
        const Box keep = box_of(keep_spec, s.w * 0.12f);
        walls(c, x, s.wall);
        battlements(c, x, s.wall);
        walls(c, keep, s.wall);
        gable_roof(c, keep, keep_spec);
        // The towers come after walls and keep because they stand in front of both; the front one
        // is last as the nearest, and the back corner gets none.
        round_tower(c, x.l[0] + 3, x.l[1], 6, s.h + 10, s.wall, s.roof_ramp);
        round_tower(c, x.r[0] - 3, x.r[1], 6, s.h + 10, s.wall, s.roof_ramp);
        round_tower(c, x.f[0], x.f[1], 7, s.h + 8, s.wall, s.roof_ramp);
        door(c, x, s.h * 0.55f);
        window(c, keep, 0.5f, keep_spec.h * 0.6f);
        return c;
    }
    walls(c, x, s.wall);
    if (s.flat) {
        battlements(c, x, s.wall);
        // x.bt[1] + s.w / 2 is the centre of the top diamond. For the tower that is y = -41, so
        // the cone starts at -45 and its tip is at -61.
        cone(c, 0, x.bt[1] + s.w / 2 - 4, s.w * 0.6f, 16, s.roof_ramp);
        door(c, x, std::min(10.0f, s.h * 0.3f));
        window(c, x, 0.5f, s.h * 0.7f);
        window(c, x, 0.5f, s.h * 0.35f);
        return c;
    }
    // Low walls shorten the door: the farm's 11 pixels give 7.15, while the hall's 17 would give
    // 11.05 and are held at 10.
    door(c, x, std::min(10.0f, s.h * 0.65f));
    window(c, x, 0.5f, s.h * 0.55f);
    // The roof follows the walls so that its overhang falls over their upper edge, and the extras
    // lie in front of everything.
    gable_roof(c, x, s);
    extras(c, house, x, s, 0);
    return c;
}

}  // namespace qx::testkit::art
