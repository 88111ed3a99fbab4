// SPDX-License-Identifier: GPL-3.0-or-later
#include "PillTrack.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Image/Drawing.h"

namespace travo {

namespace {

// Eases 0..1 onto 0..1 with a level start and finish: 0.25 becomes 0.15625 and 0.5 stays 0.5. The
// input must already be clamped, because the cubic falls again beyond 1 and rises again below 0.
double smoothstep(double l) { return l * l * (3 - 2 * l); }

}  // namespace

PillTrack::PillTrack(const std::vector<EventLog::Key>& keys, double end, const std::set<std::string>& ignore,
                     double height, KeyNames names, const TimeMap& map)
    : height_(height), names_(names) {
    std::vector<std::pair<double, std::string>> pairs;
    const bool mapped = !map.isIdentity();
    for (const auto& k : keys) {
        // Both limits are tested in recording time, before any mapping; a key exactly at `end` is
        // kept.
        if (!k.shortcut || k.t > end || ignore.count(*k.shortcut)) continue;
        if (!mapped) pairs.emplace_back(k.t, *k.shortcut);
        else if (!map.isCut(k.t)) pairs.emplace_back(map.videoTime(k.t), *k.shortcut);
    }
    // The loop below takes the next entry as the next in time, so the order matters here. The sort
    // is stable so that keys at the same instant keep the order of the events.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto& [t, label] = pairs[i];
        double next = i + 1 < pairs.size() ? pairs[i + 1].first : std::numeric_limits<double>::infinity();
        // A pill holds for 1.4 s unless the next key comes first: keys at 2.0 and 2.5 end the
        // first pill at 2.5.
        double e = std::min(next, t + 1.4);
        // The same label again less than 0.3 s after the last pill's end lengthens that pill, and
        // keeping its start avoids a second pop-in. Equal keys at 1.0 and 2.6 give one pill from
        // 1.0 to 4.0.
        if (!shown_.empty() && shown_.back().label == label && t - shown_.back().end < 0.3) shown_.back().end = e;
        else shown_.push_back({label, t, e});
    }
}

std::optional<PillTrack::Placement> PillTrack::placement(double t) const {
    const Shown* s = nullptr;
    // Starts ascend, so the first hit from the back is the latest pill begun by t. An earlier pill
    // still fading is thereby hidden.
    for (auto it = shown_.rbegin(); it != shown_.rend(); ++it)
        if (it->start <= t) {
            s = &*it;
            break;
        }
    if (!s || t >= s->end + 0.25) return std::nullopt;
    // The pop-in takes 0.12 s and the fade 0.25 s; the smaller ramp sets the opacity. At 0.06 s
    // after the start, a is 0.5, giving opacity 0.5 and scale 0.97.
    double a = (t - s->start) / 0.12;
    double b = t > s->end ? 1 - 4 * (t - s->end) : 1;
    double l = std::clamp(std::min(a, b), 0.0, 1.0);
    double m = smoothstep(l);
    if (m <= 0.01) return std::nullopt;
    double u = 0.94 + 0.06 * smoothstep(std::clamp(a, 0.0, 1.0));
    return Placement{size_t(s - shown_.data()), u, m};
}

std::optional<Image> PillTrack::image(double t, Size canvas) const {
    auto place = placement(t);
    if (!place) return std::nullopt;
    return image(*place, canvas);
}

// The placement must come from this track, since its index is used on shown_ unchecked.
Image PillTrack::image(const Placement& place, Size canvas) const {
    Image p = pill(shown_[place.index].label);
    const double u = place.scale, m = place.opacity;
    Rect e = p.extent();
    // The extent has the shadow margin on both sides and minX is minus that margin, so width + 2 *
    // minX is the body's width, and the body is what gets centred.
    Image placed = p.transformed({u, u, (canvas.width - u * (e.width() + 2 * e.minX())) / 2,
                                  0.07 * std::min(canvas.width, canvas.height)});
    if (std::abs(m - 1) >= 0.000001) placed = placed.alphaMultiplied(m);
    return placed;
}

std::vector<std::string> PillTrack::keys(const std::string& label, KeyNames names) { return keyCaps(label, names); }

Image PillTrack::draw(const std::string& label, double h, KeyNames names) {
    auto caps = keys(label, names);
    size_t n = caps.size();
    double fontSize = 0.36 * h;
    std::vector<double> widths;
    std::vector<TextMetrics> metrics;
    double total = 0;
    for (const auto& c : caps) {
        TextMetrics m = measureText(c, fontSize);
        // A cap is at least as wide as it is high (0.7 h), so a single letter gets a square one.
        double w = std::max(0.7 * h, 0.36 * h + m.width);
        metrics.push_back(m);
        widths.push_back(w);
        total += w;
    }
    double p = 0.15 * h, gap = 0.1 * h, margin = 0.25 * h;
    double B = 2 * p + gap * (n > 0 ? double(n - 1) : 0) + total;
    int W = int(std::ceil(B + 2 * margin)), H = int(std::ceil(h + 2 * margin));
    BitmapContext ctx(W, H);
    if (!ctx.isValid()) return {};
    cairo_t* cr = ctx.cr();
    // Body, in drawing coordinates (top-down): its bottom edge sits `margin` above the bottom.
    Rect body{margin, H - margin - h, B, h};
    auto bodyPath = [&](cairo_t* c) { roundedRectPath(c, body, 0.3 * h); };
    ctx.fillWithShadow(bodyPath, Color::rgb(0.08, 0.08, 0.09, 0.86), 0, 0.06 * h, 0.22 * h, Color::rgb(0, 0, 0, 0.35));
    cairo_new_path(cr);
    bodyPath(cr);
    setSource(cr, Color::rgb(1, 1, 1, 0.12));
    cairo_set_line_width(cr, std::max(0.02 * h, 1.0));
    cairo_stroke(cr);

    double x = margin + p;
    for (size_t i = 0; i < n; ++i) {
        Rect cap{x, H - (margin + h / 2 + 0.35 * h), widths[i], 0.7 * h};
        cairo_new_path(cr);
        roundedRectPath(cr, cap, 0.2 * h);
        setSource(cr, Color::rgb(1, 1, 1, 0.13));
        cairo_fill_preserve(cr);
        setSource(cr, Color::rgb(1, 1, 1, 0.1));
        cairo_set_line_width(cr, std::max(0.015 * h, 1.0));
        cairo_stroke(cr);
        const Rect& ink = metrics[i].ink;
        setSource(cr, Color::rgb(1, 1, 1));
        // Centres the box of the ink rather than the text's origin, so glyphs with uneven bearings
        // still sit in the middle of the cap.
        drawText(cr, caps[i], fontSize, cap.midX() - (ink.minX() + ink.width() / 2),
                 cap.midY() - (ink.minY() + ink.height() / 2));
        x += widths[i] + gap;
    }
    // Moves the body's corner to the origin, which image() relies on when it centres the pill.
    return Image::bitmap(ctx.finish()).translated(-margin, -margin);
}

// The lock is held while drawing, so a second thread asking for the same label waits and then
// finds it in the cache. draw() is static and takes no lock itself.
Image PillTrack::pill(const std::string& label) const {
    std::lock_guard guard(lock_);
    auto it = cache_.find(label);
    if (it != cache_.end()) return it->second;
    Image img = draw(label, height_, names_);
    cache_.emplace(label, img);
    return img;
}

}  // namespace travo
