// SPDX-License-Identifier: GPL-3.0-or-later
#include "CursorTrack.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace travo {

namespace {

constexpr double kBaseTimeConstantSeconds = 0.07;  // at smoothing 1.0
constexpr double kJumpFraction = 0.25;             // of the video's longer side, in one sample
constexpr int kSnapRadiusSamples = 72;             // 0.3 s either side of a click
constexpr double kSnapWidthSeconds = 0.1;
constexpr double kVisibilityMarginPixels = 4;
// 1 - exp(-(1/240) / 0.04): the cursor fades over about a tenth of a second at the picture's edge.
constexpr double kVisibilityCoefficient = 0.09892489427870943;
constexpr double kPressShrink = 0.18;
constexpr double kPressInSeconds = 0.07;
constexpr double kPressOutSeconds = 0.2;
constexpr double kPressOvershoot = 0.12;

// One-pole low-pass forward, then the same backward over the forward result, in place over
// [begin, end). The backward pass cancels the forward pass's lag.
void forwardBackward(double* v, size_t count, double w) {
    if (count < 2) return;
    double s = v[0];
    for (size_t i = 0; i < count; ++i) {
        s += w * (v[i] - s);
        v[i] = s;
    }
    s = v[count - 1];
    for (size_t i = count; i-- > 0;) {
        s += w * (v[i] - s);
        v[i] = s;
    }
}

// The first pause of the recording in (from, to], or null.
const double* seamIn(const Recording& r, double from, double to) {
    if (!r.meta.pauses) return nullptr;
    for (const double& t : *r.meta.pauses)
        if (t > from && t <= to) return &t;
    return nullptr;
}

// Resamples the logged cursor onto the grid, converting each logged sample to video pixels once,
// when the walk reaches it.
void resample(const Recording& r, size_t n, std::vector<double>& xs, std::vector<double>& ys) {
    const EventLog& ev = r.events;
    size_t m = ev.moveCount();
    if (m == 0) {
        xs.assign(n, r.meta.videoSize.width / 2);
        ys.assign(n, r.meta.videoSize.height / 2);
        return;
    }
    // Filled in order rather than zeroed first: these arrays are the biggest memory the track
    // touches.
    xs.reserve(n);
    ys.reserve(n);
    auto at = [&](size_t i) {
        auto s = ev.move(i);
        return r.videoPoint(s.p, s.t);
    };
    double t0 = ev.moves[0];
    Point first = at(0);
    size_t k = 0;
    Point pk = first;
    std::optional<Point> pNext;
    for (size_t j = 0; j < n; ++j) {
        double tau = double(j) / CursorTrack::rate;
        if (tau <= t0) {
            xs.push_back(first.x);
            ys.push_back(first.y);
            continue;
        }
        while (k + 1 < m && ev.moves[3 * (k + 1)] <= tau) {
            ++k;
            pk = pNext ? *pNext : at(k);
            pNext.reset();
        }
        if (k + 1 < m) {
            if (!pNext) pNext = at(k + 1);
            double tk = ev.moves[3 * k], tn = ev.moves[3 * (k + 1)];
            double f = (tau - tk) / std::max(tn - tk, 0.000001);
            // Across a pause the pointer does not travel: it stays until the pause and is where
            // the recording found it after.
            if (const double* seam = seamIn(r, tk, tn)) f = tau < *seam ? 0 : 1;
            xs.push_back(pk.x + (pNext->x - pk.x) * f);
            ys.push_back(pk.y + (pNext->y - pk.y) * f);
        } else {
            xs.push_back(pk.x);
            ys.push_back(pk.y);
        }
    }
}

// Pulls the smoothed path onto every press: a Gaussian-weighted correction around each press's
// sample. Presses whose windows overlap share their corrections, so they are gathered into
// clusters and corrected together; clusters never touch each other's samples.
void snapToClicks(const Recording& r, std::vector<double>& xs, std::vector<double>& ys) {
    struct Press {
        long c;
        Point error;
    };
    const long last = long(xs.size()) - 1;
    std::vector<Press> presses;
    for (const auto& click : r.events.clicks) {
        if (!click.down) continue;
        long c = std::clamp(long(std::llround(click.t * CursorTrack::rate)), 0L, last);
        Point target = r.videoPoint({click.x, click.y}, click.t);
        presses.push_back({c, {target.x - xs[size_t(c)], target.y - ys[size_t(c)]}});
    }
    std::stable_sort(presses.begin(), presses.end(), [](const Press& a, const Press& b) { return a.c < b.c; });

    std::vector<double> offX, offY, weight;
    for (size_t p = 0; p < presses.size();) {
        size_t q = p + 1;
        long hi = presses[p].c + kSnapRadiusSamples;
        while (q < presses.size() && presses[q].c - kSnapRadiusSamples <= hi) {
            hi = std::max(hi, presses[q].c + kSnapRadiusSamples);
            ++q;
        }
        long lo = std::max(presses[p].c - kSnapRadiusSamples, 0L);
        hi = std::min(hi, last);
        size_t span = size_t(hi - lo + 1);
        offX.assign(span, 0);
        offY.assign(span, 0);
        weight.assign(span, 0);
        for (size_t i = p; i < q; ++i) {
            long c = presses[i].c;
            for (long k = std::max(c - kSnapRadiusSamples, 0L); k <= std::min(c + kSnapRadiusSamples, last); ++k) {
                double d = (double(k - c) / CursorTrack::rate) / kSnapWidthSeconds;
                double w = std::exp(-(d * d));
                offX[size_t(k - lo)] += w * presses[i].error.x;
                offY[size_t(k - lo)] += w * presses[i].error.y;
                weight[size_t(k - lo)] += w;
            }
        }
        for (size_t i = 0; i < span; ++i) {
            if (!(weight[i] > 0)) continue;
            double wsum = std::max(weight[i], 1.0);
            xs[size_t(lo) + i] += offX[i] / wsum;
            ys[size_t(lo) + i] += offY[i] / wsum;
        }
        p = q;
    }
}

void visibility(const Recording& r, const std::vector<double>& rawX, const std::vector<double>& rawY,
                std::vector<double>& alpha) {
    size_t n = rawX.size();
    alpha.reserve(n);
    bool window = r.meta.kind == CaptureKind::window;
    Rect area = Rect({0, 0}, r.meta.videoSize).insetBy(-kVisibilityMarginPixels, -kVisibilityMarginPixels);
    for (size_t j = 0; j < n; ++j) {
        if (window) {
            area = r.contentRect(double(j) / CursorTrack::rate).insetBy(-kVisibilityMarginPixels, -kVisibilityMarginPixels);
        }
        alpha.push_back(area.contains({rawX[j], rawY[j]}) ? 1.0 : 0.0);
    }
    if (n >= 2) forwardBackward(alpha.data(), n, kVisibilityCoefficient);
}

void pressEffect(const EventLog& ev, double duration, std::vector<double>& press) {
    std::vector<EventLog::Click> clicks = ev.clicks;
    std::stable_sort(clicks.begin(), clicks.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
    struct Interval {
        double p, r;
    };
    std::vector<Interval> intervals;
    std::optional<double> pending;
    for (const auto& c : clicks) {
        if (c.down) {
            pending = c.t;
        } else if (pending) {
            intervals.push_back({*pending, c.t});
            pending.reset();
        }
    }
    if (pending) intervals.push_back({*pending, duration});

    const long last = long(press.size()) - 1;
    for (const Interval& iv : intervals) {
        double held = std::max(iv.r, iv.p + kPressInSeconds);
        long from = std::max(long(std::floor(iv.p * CursorTrack::rate)), 0L);
        long to = std::min(last, long(std::floor((held + 0.3) * CursorTrack::rate)));
        for (long k = from; k <= to; ++k) {
            double tau = double(k) / CursorTrack::rate;
            double a;
            if (tau < held) {
                double u = std::clamp((tau - iv.p) / kPressInSeconds, 0.0, 1.0);
                a = u * u * (3 - 2 * u);
            } else {
                double v = std::min((tau - held) / kPressOutSeconds, 1.0);
                double s = v * v * (3 - 2 * v);
                a = 1 - s + (1 - v) * kPressOvershoot * std::sin(-std::numbers::pi * v);
            }
            press[size_t(k)] = std::min(press[size_t(k)], 1 - kPressShrink * a);
        }
    }
}

}  // namespace

CursorTrack::CursorTrack(const Recording& recording, double smoothing, bool clickEffect) {
    double duration = gridDuration(recording.meta.duration);
    size_t n = size_t(std::floor(duration * rate)) + 2;

    resample(recording, n, xs, ys);
    visibility(recording, xs, ys, alpha);

    if (smoothing > 0) {
        double w = 1 - std::exp(-(1 / rate) / (kBaseTimeConstantSeconds * smoothing));
        Size video = recording.meta.videoSize;
        double jump = kJumpFraction * std::max(video.width, video.height);
        // Segment ends are found on the raw path before it is smoothed in place.
        std::vector<size_t> cuts;
        for (size_t j = 1; j < n; ++j)
            if (std::hypot(xs[j] - xs[j - 1], ys[j] - ys[j - 1]) > jump) cuts.push_back(j);
        // A pause is a segment end too: what comes after it was recorded apart.
        if (recording.meta.pauses)
            for (double t : *recording.meta.pauses)
                if (size_t j = size_t(std::ceil(t * rate)); j > 0 && j < n) cuts.push_back(j);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        cuts.push_back(n);
        size_t begin = 0;
        for (size_t end : cuts) {
            forwardBackward(xs.data() + begin, end - begin, w);
            forwardBackward(ys.data() + begin, end - begin, w);
            begin = end;
        }
        snapToClicks(recording, xs, ys);
    }

    press.assign(n, 1.0);
    if (clickEffect) pressEffect(recording.events, duration, press);
    shapes = recording.events.cursors;
}

CursorTrack::Index CursorTrack::index(double t) const {
    double x = t * rate;
    if (!(x > 0)) x = 0;  // also catches a time that is not a number
    size_t top = xs.size() >= 2 ? xs.size() - 2 : 0;
    // Compare in double first so that a huge t never overflows the integer conversion.
    size_t i = x >= double(top) ? top : size_t(x);
    return {i, std::clamp(x - double(i), 0.0, 1.0)};
}

Point CursorTrack::position(double t) const {
    auto [i, f] = index(t);
    return {xs[i] + (xs[i + 1] - xs[i]) * f, ys[i] + (ys[i + 1] - ys[i]) * f};
}

double CursorTrack::opacity(double t) const {
    auto [i, f] = index(t);
    return alpha[i] + (alpha[i + 1] - alpha[i]) * f;
}

double CursorTrack::pressScale(double t) const {
    auto [i, f] = index(t);
    return press[i] + (press[i + 1] - press[i]) * f;
}

const std::string* CursorTrack::shape(double t) const {
    if (shapes.empty()) return nullptr;
    auto it = std::upper_bound(shapes.begin(), shapes.end(), t, [](double time, const auto& c) { return time < c.t; });
    return it == shapes.begin() ? &shapes.front().id : &(it - 1)->id;
}

}  // namespace travo
