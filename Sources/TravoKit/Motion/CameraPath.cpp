// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraPath.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ZoomPlanner.h"

namespace travo {

namespace {

constexpr double kZoomInSeconds = 1.0;
constexpr double kZoomOutSeconds = 1.1;
// A block starting sooner than this after the previous one ends is entered directly, without
// zooming out in between (0.8 of the zoom-out move).
constexpr double kHandOverSeconds = 0.88;
constexpr double kBlockTailSeconds = 1.1;
constexpr double kActionWindowSeconds = 0.1;
constexpr double kReaimLeadSeconds = 0.4;
constexpr double kSettleSeconds = 0.6;
constexpr double kCursorLookAheadSeconds = 0.3;
constexpr double kCursorVisible = 0.5;
constexpr double kComfortMargin = 0.2;
constexpr double kFocusSigmaSamples = 48;
// Below this change of log-zoom the fixed point of a move is ill-conditioned; the focus then
// moves linearly instead.
constexpr double kFixedPointThreshold = 0.02;
constexpr double kAccelerationPhase = 0.3;

size_t sampleAt(double seconds, size_t n) {
    double r = std::round(seconds * CameraPath::rate);
    if (!(r > 0)) return 0;
    if (r >= double(n - 1)) return n - 1;
    return size_t(r);
}

// Gaussian smoothing in place, with the ends extended by their edge values. A path is smoothed
// one block at a time and a block may span the whole recording, so rather than a second array of
// the same length this keeps only a window of original values: the chunk being written plus the
// kernel's reach on either side.
void gaussianInPlace(double* v, size_t count, double sigma) {
    if (count <= 1 || sigma <= 0.5) return;
    const long r = long(std::floor(3 * sigma));
    std::vector<double> kernel(size_t(2 * r + 1));
    double sum = 0;
    for (long m = -r; m <= r; ++m) sum += kernel[size_t(m + r)] = std::exp(-double(m * m) / (2 * sigma * sigma));
    for (double& k : kernel) k /= sum;
    const double* k = kernel.data() + r;  // k[m] for m in -r ... r; symmetric

    const long n = long(count);
    const long chunk = std::max(4096L, r);
    auto original = [&](long g) { return v[std::clamp(g, 0L, n - 1)]; };  // only at or after the write point
    // window[p] is the original value at index j0 - r + p, edge-extended.
    std::vector<double> window(size_t(chunk + 2 * r));
    for (long p = 0; p < 2 * r; ++p) window[size_t(p)] = original(p - r);
    for (long j0 = 0; j0 < n;) {
        const long len = std::min(chunk, n - j0);
        for (long p = 0; p < len; ++p) window[size_t(2 * r + p)] = original(j0 + r + p);
        for (long i = 0; i < len; ++i) {
            // Mirrored taps share one multiplication; four partial sums keep the adds from
            // waiting on each other. This loop is most of the cost of building a long path.
            const double* c = window.data() + r + i;
            double a0 = k[0] * c[0], a1 = 0, a2 = 0, a3 = 0;
            long m = 1;
            for (; m + 3 <= r; m += 4) {
                a0 += k[m] * (c[-m] + c[m]);
                a1 += k[m + 1] * (c[-m - 1] + c[m + 1]);
                a2 += k[m + 2] * (c[-m - 2] + c[m + 2]);
                a3 += k[m + 3] * (c[-m - 3] + c[m + 3]);
            }
            for (; m <= r; ++m) a0 += k[m] * (c[-m] + c[m]);
            v[j0 + i] = (a0 + a1) + (a2 + a3);
        }
        std::copy(window.begin() + len, window.begin() + len + 2 * r, window.begin());
        j0 += len;
    }
}

// The comfortable middle of a view of size `view` centred on `focus`.
struct Comfort {
    double minX, maxX, minY, maxY;
    Comfort(Point focus, Size view) {
        double hx = view.width / 2 - kComfortMargin * view.width;
        double hy = view.height / 2 - kComfortMargin * view.height;
        minX = focus.x - hx;
        maxX = focus.x + hx;
        minY = focus.y - hy;
        maxY = focus.y + hy;
    }
    bool contains(Point p) const { return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY; }
};

struct Move {
    double start;
    double duration;
    double zoom;
    std::optional<size_t> inBlock;
};

}  // namespace

double CameraPath::zoom(double depth, const Layout& layout) {
    return std::max(depth * layout.fitZoom(), std::min(depth / 2, 1.0) * layout.fillZoom());
}

Point CameraPath::clamp(double z, const Layout& layout, Point p) {
    double hx = layout.canvas.width / z / 2, hy = layout.canvas.height / z / 2;
    auto into = [](double v, double a, double b) { return std::clamp(v, std::min(a, b), std::max(a, b)); };
    const Rect& c = layout.content;
    return {into(p.x, c.minX() + hx, c.maxX() - hx), into(p.y, c.minY() + hy, c.maxY() - hy)};
}

Point CameraPath::centroid(const std::vector<Point>& points) {
    if (points.empty()) return {};
    double x = 0, y = 0;
    for (Point p : points) {
        x += p.x;
        y += p.y;
    }
    return {x / double(points.size()), y / double(points.size())};
}

double CameraPath::ease(double u) {
    if (u <= 0) return 0;
    if (u >= 1) return 1;
    constexpr double a = kAccelerationPhase;
    auto ramp = [](double s) { return (s * s * s - 0.5 * s * s * s * s) * a / (1 - a); };
    if (u < a) return ramp(u / a);
    if (u <= 1 - a) return (u - a / 2) / (1 - a);
    return 1 - ramp((1 - u) / a);
}

std::vector<double> CameraPath::gaussian(const std::vector<double>& values, double sigma) {
    std::vector<double> out = values;
    gaussianInPlace(out.data(), out.size(), sigma);
    return out;
}

CameraPath::CameraPath(const Recording& recording, const CursorTrack& cursor, const Layout& layout, const ZoomPlan& zooms) {
    double duration = CursorTrack::gridDuration(recording.meta.duration);
    size_t n = size_t(std::floor(duration * rate)) + 2;
    plan = zooms.normalised(duration);

    auto acts = ZoomPlanner::actions(recording, duration - 0.5);
    for (auto& a : acts)
        for (Point& p : a.points) p = layout.canvasPoint(p);

    const Point centre{layout.canvas.width / 2, layout.canvas.height / 2};
    std::vector<double> tx(n, centre.x), ty(n, centre.y);

    // Focus targets, block by block. Each block records its raw targets over its sample range and
    // smooths them there, overwriting the tail of an earlier block where the ranges overlap.
    for (const ZoomBlock& block : plan.blocks) {
        double z = zoom(block.depth, layout);
        Size view{layout.canvas.width / z, layout.canvas.height / z};
        size_t s = sampleAt(block.start, n);
        size_t e = sampleAt(block.end + kBlockTailSeconds, n);

        auto first = std::lower_bound(acts.begin(), acts.end(), block.start - kActionWindowSeconds,
                                      [](const ZoomPlanner::Action& a, double t) { return a.t0 < t; });
        auto stop = std::upper_bound(first, acts.end(), block.end,
                                     [](double t, const ZoomPlanner::Action& a) { return t < a.t0; });

        Point target;
        if (first != stop) target = centroid(first->points);
        else target = layout.canvasPoint(cursor.position(std::min(block.end, block.start + 1)));
        target = clamp(z, layout, target);

        auto next = first == stop ? stop : first + 1;
        for (size_t i = s; i <= e; ++i) {
            double tau = double(i) / rate;
            if (tau <= block.end - kSettleSeconds) {
                for (; next != stop && next->t0 - kReaimLeadSeconds <= tau; ++next) {
                    Point c = centroid(next->points);
                    if (!Comfort(target, view).contains(c)) target = clamp(z, layout, c);
                }
                double ahead = tau + kCursorLookAheadSeconds;
                if (cursor.opacity(ahead) > kCursorVisible) {
                    Point p = layout.canvasPoint(cursor.position(ahead));
                    Comfort comfort(target, view);
                    Point moved = target;
                    if (p.x < comfort.minX) moved.x -= comfort.minX - p.x;
                    if (p.x > comfort.maxX) moved.x += p.x - comfort.maxX;
                    if (p.y < comfort.minY) moved.y -= comfort.minY - p.y;
                    if (p.y > comfort.maxY) moved.y += p.y - comfort.maxY;
                    if (!(moved == target)) target = clamp(z, layout, moved);
                }
            }
            tx[i] = target.x;
            ty[i] = target.y;
        }
        gaussianInPlace(tx.data() + s, e - s + 1, kFocusSigmaSamples);
        gaussianInPlace(ty.data() + s, e - s + 1, kFocusSigmaSamples);
    }

    const std::vector<double> seams = recording.meta.pauses.value_or(std::vector<double>{});
    std::vector<Move> moves;
    for (size_t i = 0; i < plan.blocks.size(); ++i) {
        const ZoomBlock& b = plan.blocks[i];
        moves.push_back({b.start, kZoomInSeconds, zoom(b.depth, layout), i});
        bool handOver = i + 1 < plan.blocks.size() && plan.blocks[i + 1].start - b.end < kHandOverSeconds;
        if (!handOver) moves.push_back({b.end, kZoomOutSeconds, 1.0, std::nullopt});
    }

    fx.reserve(n);
    fy.reserve(n);
    lz.reserve(n);
    double Z = 1;
    Point F = centre;
    size_t nextMove = 0;
    const Move* current = nullptr;  // the move in progress
    double z0 = 1;
    Point f0 = centre, goal = centre;
    bool afterBlock = false;
    for (size_t j = 0; j < n; ++j) {
        double tau = double(j) / rate;
        if (nextMove < moves.size() && moves[nextMove].start <= tau) {
            while (nextMove + 1 < moves.size() && moves[nextMove + 1].start <= tau) ++nextMove;
            current = &moves[nextMove++];
            z0 = Z;
            f0 = F;
            if (current->inBlock) {
                size_t g = sampleAt(current->start + current->duration, n);
                goal = {tx[g], ty[g]};
            } else {
                goal = centre;
            }
        }
        if (current) {
            double u = (tau - current->start) / current->duration;
            // A move under way at a pause of the recording is complete on its far side: the
            // camera cuts there rather than glide across it.
            for (double seam : seams)
                if (seam > current->start && seam <= tau) u = std::max(u, 1.0);
            double l = ease(u);
            double zt = current->zoom;
            Z = std::exp(std::log(z0) + (std::log(zt) - std::log(z0)) * l);
            if (std::fabs(std::log(zt / z0)) > kFixedPointThreshold) {
                // The canvas point that stays put on screen while the view goes from (F0, Z0)
                // to (G, Zt); the focus slides so that it stays put at every zoom in between.
                Point p{(goal.x * zt - f0.x * z0) / (zt - z0), (goal.y * zt - f0.y * z0) / (zt - z0)};
                F = {p.x - (p.x - f0.x) * z0 / Z, p.y - (p.y - f0.y) * z0 / Z};
            } else {
                F = {f0.x + (goal.x - f0.x) * l, f0.y + (goal.y - f0.y) * l};
            }
            if (current->inBlock) {
                F.x += l * (tx[j] - goal.x);
                F.y += l * (ty[j] - goal.y);
            }
            if (u >= 1) {
                afterBlock = current->inBlock.has_value();
                current = nullptr;
            }
        } else if (afterBlock) {
            F = {tx[j], ty[j]};
        } else {
            F = centre;
            Z = 1;
        }
        fx.push_back(F.x);
        fy.push_back(F.y);
        lz.push_back(std::log(Z));
    }
}

CameraPath::State CameraPath::state(double t) const {
    double x = t * rate;
    if (!(x > 0)) x = 0;
    size_t top = fx.size() >= 2 ? fx.size() - 2 : 0;
    size_t i = x >= double(top) ? top : size_t(x);
    double f = std::clamp(x - double(i), 0.0, 1.0);
    return {{fx[i] + (fx[i + 1] - fx[i]) * f, fy[i] + (fy[i + 1] - fy[i]) * f}, std::exp(lz[i] + (lz[i + 1] - lz[i]) * f)};
}

}  // namespace travo
