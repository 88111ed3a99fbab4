// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test's eyes and hands on the portal's chooser dialog: regions of one colour found on a
// picture of the monitor, and the clicks a user makes to share the monitor.

#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "WaylandSupport.h"

namespace travo::test {

struct Box {
    int minX = 0, minY = 0, maxX = -1, maxY = -1;  // inclusive
    int area = 0;
    bool empty() const { return area == 0; }
    int centerX() const { return (minX + maxX) / 2; }
    int centerY() const { return (minY + maxY) / 2; }
    int width() const { return maxX - minX + 1; }
    int height() const { return maxY - minY + 1; }
};

inline bool near(const std::array<int, 3>& rgb, int r, int g, int b, int tolerance) {
    return std::abs(rgb[0] - r) <= tolerance && std::abs(rgb[1] - g) <= tolerance && std::abs(rgb[2] - b) <= tolerance;
}

// The largest 4-connected region of pixels that `match`.
inline Box largestRegion(const ScreenWatcher::Picture& p, const std::function<bool(const std::array<int, 3>&)>& match) {
    Box best;
    if (p.bgra.empty()) return best;
    std::vector<uint8_t> state(size_t(p.width) * p.height, 0);  // 0 unseen, 1 seen
    std::deque<int> queue;
    for (int start = 0; start < p.width * p.height; ++start) {
        if (state[start]) continue;
        state[start] = 1;
        if (!match(p.rgb(start % p.width, start / p.width))) continue;
        Box box{start % p.width, start / p.width, start % p.width, start / p.width, 0};
        queue.push_back(start);
        while (!queue.empty()) {
            int i = queue.front();
            queue.pop_front();
            int x = i % p.width, y = i / p.width;
            ++box.area;
            box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
            box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= p.width || n[1] >= p.height) continue;
                int j = n[1] * p.width + n[0];
                if (state[j]) continue;
                state[j] = 1;
                if (match(p.rgb(n[0], n[1]))) queue.push_back(j);
            }
        }
        if (box.area > best.area) best = box;
    }
    return best;
}

// Waits until the watcher's picture has a region that `match`es with at least `minArea` pixels.
inline Box waitForRegion(const ScreenWatcher& watcher, double seconds, int minArea,
                         const std::function<bool(const std::array<int, 3>&)>& match) {
    const double end = seconds * 10;
    int seen = -1;
    for (int i = 0; i < end; ++i) {
        if (int count = watcher.count(); count != seen) {  // only a new picture can show it
            seen = count;
            Box b = largestRegion(watcher.latest(), match);
            if (b.area >= minArea) return b;
        }
        sleepSeconds(0.1);
    }
    return {};
}

// Answers the portal's chooser the way a user does: a click on its monitor row (the one pure white
// card on the screen), then on Share once it turns the theme's blue (the largest blue thing on the
// screen: the "Remember this selection" box is the same blue, and much smaller).
inline void answerTheDialog(const ScreenWatcher& watcher, MutterScreenCast& cast, const std::filesystem::path& cliLog) {
    const Box row = waitForRegion(watcher, 30, 5000,
                                  [](const std::array<int, 3>& c) { return near(c, 255, 255, 255, 0); });
    ASSERT_FALSE(row.empty()) << "the portal's dialog never showed\n" << readText(cliLog);
    // A click while the dialog is still settling can miss: click again until the row is chosen.
    Box share;
    for (int attempt = 0; attempt < 4 && share.empty(); ++attempt) {
        sleepSeconds(0.5);
        ASSERT_TRUE(cast.click(row.centerX(), row.centerY()));
        share = waitForRegion(watcher, 4, 1500, [](const std::array<int, 3>& c) { return near(c, 53, 132, 228, 30); });
    }
    ASSERT_FALSE(share.empty()) << "Share never became clickable";
    ASSERT_TRUE(cast.click(share.centerX(), share.centerY()));
}

}  // namespace travo::test
