// The photographs' flights: a bending, rippling sheet per photograph, its soft shadow on the backdrop and
// its shading, farthest sheet first.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "qx/front/intro.hpp"
#include "vertex.hpp"

namespace qx::front::intro {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
// uv_of and sheet divide by the literals 24 and 18. These two must equal those numbers for the
// texture to span 0 to 1 and the sheet -1 to 1.
constexpr std::size_t LAST_ROW = SHEET_ROWS - 1;
constexpr std::size_t LAST_COLUMN = SHEET_COLUMNS - 1;
// The unit vector of (−0.35, −0.55, −1): the light falls from the upper left, towards the sheets.
constexpr float LIGHT[3]{-0.29319775f, -0.46073934f, -0.83770788f};

// The offset is a fraction of the scene measure m. It shifts the layer and also widens its
// distance from the sheet.
struct Layer {
    float offset;
    float alpha;
};
// Three faint copies, each farther out, imitate a soft edge. Where all overlap at full strength,
// they cover 1 - 0.84 * 0.89 * 0.93, about 0.30 of the backdrop's light.
constexpr std::array<Layer, 3> SHADOW_LAYERS{Layer{0.0f, 0.16f}, Layer{0.012f, 0.11f}, Layer{0.024f, 0.07f}};

// The total order of floats (negative zero before zero, NaNs at the ends), as an integer key.
std::int32_t total_key(float f) {
    auto bits = std::bit_cast<std::int32_t>(f);
    // For negative numbers this flips every bit but the sign, so that larger magnitudes sort
    // lower: -1 becomes 0xC07FFFFF and -2 becomes 0xBFFFFFFF, the smaller integer. Positive
    // numbers stay as they are.
    bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
    return bits;
}

// The column gives the horizontal and the row the vertical coordinate, so point (12, 9) is the
// image's middle.
Point uv_of(std::size_t i, std::size_t k) {
    return {static_cast<float>(k) / 18.0f, static_cast<float>(i) / 24.0f};
}

// A cell's two triangles: (i, k), (i+1, k), (i, k+1) and (i, k+1), (i+1, k), (i+1, k+1).
constexpr std::array<std::pair<std::size_t, std::size_t>, 6> CORNERS{
    std::pair<std::size_t, std::size_t>{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};

// The cells' triangles, each vertex at its point's device position.
template <class Vertex>
void cells(std::vector<float>& out, std::span<const Point> device, const Vertex& colour_of, Mode mode) {
    // Seen from the front, each triangle runs counterclockwise on the target, OpenGL's default
    // front face. A sheet turned over reverses that, and the fragment shader's gl_FrontFacing then
    // shows the old paper. Changing the corner order would swap print and back.
    for (std::size_t i = 0; i < LAST_ROW; ++i)
        for (std::size_t k = 0; k < LAST_COLUMN; ++k)
            for (const auto& [di, dk] : CORNERS) {
                const std::size_t a = i + di, b = k + dk;
                push_vertex(out, device[a * SHEET_COLUMNS + b], uv_of(a, b), colour_of(a, b), mode);
            }
}

}  // namespace

// Computes where the sheet's centre is at time t and how it is rotated. There is no pose before
// the start or after the end of the flight.
std::optional<Pose> pose(const Flight& flight, float w, float h, float t) {
    const float p = (t - flight.start) / flight.duration;
    // Negated so that NaN is turned away as well, for instance 0 / 0 from a flight of zero
    // duration.
    if (!(p >= 0.0f && p <= 1.0f)) return std::nullopt;
    const float m = std::min(h, 0.9f * w);
    const float phi = flight.phase;
    Pose out;
    out.progress = p;
    // Fast at both ends, calm in the middle of the flight.
    const float g = p + 0.8f * std::sin(2.0f * PI * p) / (2.0f * PI);
    // A bell curve around mid-flight: calm is 1 at p = 0.5, about 0.37 at 0.3 and 0.7, and nearly
    // 0 at both ends. It damps the wobble to a quarter at the middle.
    const float q = (p - 0.5f) / 0.2f;
    out.calm = std::exp(-(q * q));
    const float wobble = 1.0f - 0.75f * out.calm;
    out.spin = 0.22f * std::sin(1.4f * t + phi) + (g - 0.5f) * flight.spin;
    out.tilt = wobble * 0.55f * std::sin(2.0f * t + phi);
    // Only the sign of flip counts. If positive, the sheet turns over late, between p = 0.66 and
    // 0.97; otherwise it starts turned over and comes round to the front between 0.04 and 0.36.
    const float f = flight.flip > 0.0f
                        ? smoothstep(0.0f, 1.0f, std::clamp((p - 0.66f) / 0.31f, 0.0f, 1.0f))
                        : 1.0f - smoothstep(0.0f, 1.0f, std::clamp((p - 0.04f) / 0.32f, 0.0f, 1.0f));
    out.turn = wobble * 0.7f * std::sin(1.6f * t + phi + 1.0f) + PI * f;
    // g runs from 0 to 1 with slope 1.8 at the ends and 0.2 in the middle, carrying the centre
    // from 0.9 window widths left of flight.x to 0.9 right of it. Smaller z is nearer to the
    // viewer.
    out.centre = {w * (1.8f * g + flight.x - 0.9f),
                  h * (flight.y + 0.3f * flight.rise * (0.5f - g) + 0.035f * std::sin(2.3f * t + phi)),
                  m * (0.18f * std::sin(0.9f * t + phi) - 0.08f - 0.06f * out.calm)};
    return out;
}

// Bends a flat grid, rotates it by the pose and returns its points row by row in pixels, y
// downwards, before perspective. The centre's z serves as the depth of the whole sheet.
std::optional<VisibleFlight> sheet(const Flight& flight, float w, float h, float t) {
    const std::optional<Pose> at = pose(flight, w, h, t);
    if (!at) return std::nullopt;
    // Must be the same measure as in pose, so that size and position scale together. At 1600 x
    // 900, m is 900 and r 450: the sheet is 450 high and 337.5 wide, the 3:4 shape the shader's
    // outline assumes.
    const float m = std::min(h, 0.9f * w);
    const float phi = flight.phase;
    const float r = m / 2.0f;
    const float tilt = at->tilt, turn = at->turn, spin = at->spin, calm = at->calm;
    const float cx = at->centre.x, cy = at->centre.y, cz = at->centre.z;

    const float ci = std::cos(tilt), si = std::sin(tilt);
    const float ck = std::cos(turn), sk = std::sin(turn);
    const float cg = std::cos(spin), sg = std::sin(spin);
    const float bend = 0.06f * std::sin(1.3f * t + phi);
    const float ripple = 0.07f * (1.0f - 0.5f * calm);

    // The terms that depend on one index only, each evaluated as the per-point formula has it.
    std::array<float, SHEET_ROWS> along{}, wave{};
    for (std::size_t i = 0; i < SHEET_ROWS; ++i) {
        along[i] = 2.0f * static_cast<float>(i) / 24.0f - 1.0f;
        wave[i] = std::sin(2.7f * t + 3.0f * along[i] + phi);
    }
    std::array<float, SHEET_COLUMNS> across{}, flutter{};
    for (std::size_t k = 0; k < SHEET_COLUMNS; ++k) {
        across[k] = 2.0f * static_cast<float>(k) / 18.0f - 1.0f;
        // u runs from 0 to 1 across the sheet, so the flutter's strength grows from 0.35 at the
        // first column to 1 at the last.
        const float u = 0.5f * across[k] + 0.5f;
        flutter[k] = std::sin(3.4f * t + 2.6f * across[k] + phi) * (0.65f * u * u + 0.35f);
    }

    VisibleFlight out{cz, flight.photo, std::vector<Point3>(SHEET_POINTS)};
    for (std::size_t i = 0; i < SHEET_ROWS; ++i) {
        const float mm = along[i];
        for (std::size_t k = 0; k < SHEET_COLUMNS; ++k) {
            const float pp = across[k];
            const float x = 0.5f * r * mm;
            const float y = 0.375f * r * pp;
            // Three deformations add up: a wave that twists the sheet, a bend along its height and
            // the flutter across it.
            const float z = r * (0.025f * wave[i] * pp + bend * mm * mm + ripple * flutter[k]);
            // Tilt, turn and spin are applied in this order, each working on the previous result.
            // Here x runs along the sheet's height, which is why x1 feeds the screen's y below and
            // y1 its x.
            const float x1 = ci * x - si * z;
            const float z1 = si * x + ci * z;
            const float y1 = ck * y + sk * z1;
            const float z2 = ck * z1 - sk * y;
            out.points[i * SHEET_COLUMNS + k] = {cx + cg * y1 - sg * x1, cy + cg * x1 + sg * y1, cz + z2};
        }
    }
    return out;
}

// Takes the surface normal from the neighbouring points and measures how squarely the light meets
// it. The absolute value lights both sides alike, and the result lies between 0.5 and 1.05.
float shade(std::span<const Point3> points, std::size_t i, std::size_t k) {
    const auto at = [&](std::size_t a, std::size_t b) { return points[a * SHEET_COLUMNS + b]; };
    // At the border the point itself replaces the missing neighbour. Taking the maximum before
    // subtracting keeps the unsigned index from wrapping at 0.
    const Point3 r0 = at(i, std::max<std::size_t>(k, 1) - 1), r1 = at(i, std::min(k + 1, LAST_COLUMN));
    const Point3 d0 = at(std::max<std::size_t>(i, 1) - 1, k), d1 = at(std::min(i + 1, LAST_ROW), k);
    const float ax = r1.x - r0.x, ay = r1.y - r0.y, az = r1.z - r0.z;
    const float bx = d1.x - d0.x, by = d1.y - d0.y, bz = d1.z - d0.z;
    const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    // The lower bound avoids dividing by zero where the points collapse; the brightness is then
    // 0.5.
    const float length = std::max(std::sqrt(nx * nx + ny * ny + nz * nz), 0.000001f);
    const float dot = (nx / length) * LIGHT[0] + (ny / length) * LIGHT[1] + (nz / length) * LIGHT[2];
    return 0.5f + 0.55f * std::abs(dot);
}

void flights(Frame& frame, float w, float h, float t) {
    std::vector<VisibleFlight> visible;
    for (const Flight& flight : FLIGHTS)
        if (auto s = sheet(flight, w, h, t)) visible.push_back(std::move(*s));
    // A larger z is farther away and is drawn first. The integer key keeps the order valid even
    // for NaN, which a plain float comparison would not, and equal depths stay in the order of
    // FLIGHTS.
    std::stable_sort(visible.begin(), visible.end(), [](const VisibleFlight& a, const VisibleFlight& b) {
        return total_key(a.depth) > total_key(b.depth);
    });

    const float m = std::min(h, 0.9f * w);
    // The viewer's distance: points at z = 0 keep their size and nearer ones grow. At 1600 x 900
    // it is 2240, so z = -288 is enlarged by 2240 / 1952, about 1.15.
    const float d = 1.4f * std::max(w, h);
    const float appear = smoothstep(0.0f, 1.0f, Fades::at(t).fin);
    const auto perspective = [&](float x, float y, float z) {
        const float s = d / (d + z);
        return to_device(w / 2.0f + s * (x - w / 2.0f), h / 2.0f + s * (y - h / 2.0f), w, h);
    };
    std::array<Point, SHEET_POINTS> device{};

    // Every shadow before every sheet: shadows fall on the backdrop only, never on the other photograph.
    for (const VisibleFlight& flight : visible) {
        const std::uint32_t first = frame.vertex_count();
        for (const Layer& layer : SHADOW_LAYERS) {
            for (std::size_t n = 0; n < SHEET_POINTS; ++n) {
                const Point3& p = flight.points[n];
                // How far the point floats in front of the backdrop, which lies at depth 0.45 m.
                const float lift = std::max(0.45f * m - p.z, 0.0f) * (1.0f + 6.0f * layer.offset);
                // The shadow moves right and down, away from the light, and farther the higher the
                // point floats. With m = 900 and z = 0, the first layer has a lift of 405 and
                // shifts by 52.65 and 76.95 pixels before perspective.
                device[n] = perspective(p.x + layer.offset * m + 0.13f * lift,
                                        p.y + layer.offset * m + 0.19f * lift, p.z);
            }
            const Rgba colour{0.0f, 0.0f, 0.0f, appear * layer.alpha};
            cells(
                frame.vertices, device, [&](std::size_t, std::size_t) { return colour; }, Mode::Shadow);
        }
        // One draw covers all layers, so SHADOW_VERTICES must equal what the loop above pushed.
        // The photograph is bound, but shadow mode never samples it.
        frame.draws.push_back({flight.photo, first, SHADOW_VERTICES});
    }
    for (const VisibleFlight& flight : visible) {
        const std::uint32_t first = frame.vertex_count();
        // Computed once a point, because cells asks for an inner point's colour six times.
        std::array<float, SHEET_POINTS> light{};
        for (std::size_t n = 0; n < SHEET_POINTS; ++n) {
            const Point3& p = flight.points[n];
            device[n] = perspective(p.x, p.y, p.z);
            light[n] = shade(flight.points, n / SHEET_COLUMNS, n % SHEET_COLUMNS);
        }
        cells(
            frame.vertices, device,
            [&](std::size_t i, std::size_t k) {
                const float s = light[i * SHEET_COLUMNS + k];
                return Rgba{s, 0.98f * s, 0.94f * s, 1.0f};
            },
            Mode::Sheet);
        frame.draws.push_back({flight.photo, first, SHEET_VERTICES});
    }
}

}  // namespace qx::front::intro
