// SPDX-License-Identifier: GPL-3.0-or-later
// The CLI leaves the user's own record hotkey out of the shortcut pills, as the app does: the
// label comes from the app's settings file ("hotkeyLabel").

#include <cmath>

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "TempDir.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 480, kH = 270;

// The exported frame at `t` of the export, scaled to kW × kH grey levels.
std::string frameAt(const fs::path& movie, double t) {
    fs::path raw = movie.string() + ".gray";
    ffmpeg("-ss " + std::to_string(t) + " -i '" + movie.string() + "' -frames:v 1 -vf scale=" + std::to_string(kW) +
           ":" + std::to_string(kH) + " -f rawvideo -pix_fmt gray '" + raw.string() + "'");
    return readText(raw);
}

// Mean absolute difference of the middle of the bottom quarter, where pills sit.
double bottomDifference(const std::string& a, const std::string& b) {
    if (a.size() != size_t(kW * kH) || b.size() != a.size()) return 1e9;
    double sum = 0;
    int n = 0;
    for (int y = kH * 3 / 4; y < kH; ++y)
        for (int x = kW / 3; x < kW * 2 / 3; ++x, ++n)
            sum += std::abs(int(uint8_t(a[y * kW + x])) - int(uint8_t(b[y * kW + x])));
    return sum / n;
}

}  // namespace

TEST(StoredHotkey, TheAppsHotkeyIsLeftOutOfTheExportedPills) {
    TempDir dir;
    Recording rec = makeBundle(dir / "rec", 640, 360, 2.0);
    ffmpeg("-f lavfi -i color=c=0x406080:size=640x360:rate=60 -t 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
           rec.videoURL().string() + "'");
    rec.events.keys = {{0.5, "⌃⌘R"}};
    ASSERT_TRUE(rec.save().ok());
    fs::create_directories(dir / "config");

    auto exportTo = [&](const std::string& name) {
        fs::path out = dir / (name + ".mp4");
        auto r = runCommand("HOME='" + dir.path().string() + "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' '" +
                            builtProgram("zentrope-cli").string() + "' export '" + rec.folder.string() +
                            "' --trim 0.6-0.8 --output '" + out.string() + "' 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return frameAt(out, 0.15);
    };

    std::string withPill = exportTo("default-hotkey");  // ⌥⌘R is left out, ⌃⌘R shows
    writeText(dir / "config/Zentrope/Zentrope.conf", "[General]\nhotkeyLabel=⌃⌘R\n");
    std::string ownHotkey = exportTo("own-hotkey");
    rec.events.keys.clear();
    ASSERT_TRUE(rec.save().ok());
    std::string noKeys = exportTo("no-keys");

    EXPECT_GT(bottomDifference(withPill, noKeys), 3.0) << "the pill shows for another hotkey";
    EXPECT_LT(bottomDifference(ownHotkey, noKeys), 0.5) << "no pill for the stored hotkey";
}
