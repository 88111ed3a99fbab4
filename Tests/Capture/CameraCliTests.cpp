// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli with a camera: record the test-pattern camera beside an Xvfb display, then render
// the finished frame with and without the bubble to see where it lands; list the devices.

#include <gtest/gtest.h>

#include "Bundle/Recording.h"
#include "CaptureSupport.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

// The pixels are packed as three bytes each, row after row without padding, as ffmpeg's rawvideo
// output delivers them.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
};

Picture readPng(const fs::path& file) {
    Picture p;
    // ffprobe prints "width,height". If it fails, nothing is parsed and both stay 0, which the
    // caller checks before comparing pixels.
    auto size = runCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + file.string() + "'");
    std::sscanf(size.out.c_str(), "%d,%d", &p.width, &p.height);
    p.rgb = runCommand("ffmpeg -v error -i '" + file.string() + "' -f rawvideo -pix_fmt rgb24 -").out;
    return p;
}

TEST(RecordCommand, TestPatternCameraLandsInTheChosenCorner) {
    auto desktop = TestDesktop::start({640, 480, false});
    ASSERT_TRUE(desktop);
    TempDir library, out;
    const std::string cli = builtProgram("zentrope-cli").string();
    // The variables hold for one command only, so recordings go to the temporary library and the
    // capture sees the test display, with this process's own environment unchanged.
    const std::string env = "env TRAVO_LIBRARY=" + library.path().string() + " DISPLAY=" + desktop->display() + " ";
    auto r = runCommand(env + cli +
                        " record --camera test-pattern --camera-corner topRight --duration 2 --fps 30 2>/dev/null");
    ASSERT_EQ(r.status, 0);
    // The command prints the bundle's path, and the trailing newline has to go before it can serve
    // as a path. With empty output, npos + 1 wraps to 0 and the path is empty, which load() then
    // has to refuse.
    fs::path bundle = r.out.substr(0, r.out.find_last_not_of('\n') + 1);
    auto recording = Recording::load(bundle);
    ASSERT_TRUE(recording) << recording.error().message;
    EXPECT_EQ(recording->meta.hasCamera, std::optional<bool>(true));
    EXPECT_EQ(recording->meta.cameraCorner, std::optional(CameraStyle::Corner::topRight));

    // camera.mov covers the screen's whole time line.
    auto times = videoFrameTimes(bundle / "camera.mov");
    // Two seconds at 30 frames per second would be 60; half of that leaves room for a slow
    // machine.
    ASSERT_GE(times.size(), 30u);
    EXPECT_EQ(times.front(), 0);
    EXPECT_NEAR(times.back(), recording->meta.duration, 1.0 / 30);
    EXPECT_EQ(probe(bundle / "camera.mov", "v:0", "width"), "1280");

    // The look's corner is "auto": the bubble sits where the recording says, top right. The
    // pixels that change when the bubble is hidden all lie in the top-right quarter.
    writeText(out / "shown.json", R"({"camera":{"visible":true,"corner":"auto"}})");
    writeText(out / "hidden.json", R"({"camera":{"visible":false}})");
    // Both stills show the same moment of the same recording and differ only in the camera's
    // visibility, so a difference in the pixels comes from the bubble.
    for (const char* look : {"shown", "hidden"}) {
        auto still = runCommand(env + cli + " still '" + bundle.string() + "' --at 1 --output " +
                                (out / (std::string(look) + ".png")).string() + " --style " +
                                (out / (std::string(look) + ".json")).string() + " >/dev/null");
        ASSERT_EQ(still.status, 0) << look;
    }
    Picture shown = readPng(out / "shown.png"), hidden = readPng(out / "hidden.png");
    ASSERT_GT(shown.width, 0);
    ASSERT_EQ(shown.rgb.size(), hidden.rgb.size());
    // The box starts inside out, so the first changed pixel sets all four sides. If maxX is still
    // -1 afterwards, no pixel changed.
    int minX = shown.width, maxX = -1, minY = shown.height, maxY = -1;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            size_t i = (size_t(y) * shown.width + x) * 3;
            int d = 0;
            // The cast to uint8_t matters where char is signed: a byte of 200 would otherwise be
            // read as -56 and distort the difference.
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(int(uint8_t(shown.rgb[i + c])) - int(uint8_t(hidden.rgb[i + c]))));
            // The largest difference among the three colour channels must exceed 24 of 255, so
            // slight deviations between the two renderings don't widen the box.
            if (d > 24) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
    ASSERT_GE(maxX, 0) << "no bubble drawn";
    EXPECT_GT(minX, shown.width / 2);
    EXPECT_LT(maxY, shown.height / 2);
}

TEST(DevicesCommand, ListsCamerasAndMicrophonesWithTheDefaultMarked) {
    auto sound = TestSoundServer::start();
    ASSERT_TRUE(sound);
    // The null source stands in for a microphone, so no sound hardware is needed. Making it the
    // default gives the list something definite to mark.
    sound->run("pactl load-module module-null-source source_name=desk_mic >/dev/null; pactl set-default-source desk_mic");
    const std::string cli = builtProgram("zentrope-cli").string();
    auto r = runCommand("env PULSE_SERVER=" + sound->serverAddress() + " " + cli + " devices");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("cameras:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("test-pattern"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("microphones:\n"), std::string::npos) << r.out;
    // The spaces on both sides make this match the whole name in its list entry, not a longer name
    // that merely contains it.
    const auto mic = r.out.find("  desk_mic ");
    ASSERT_NE(mic, std::string::npos) << r.out;
    // The search begins at the microphone's entry, so a default mark on a camera listed earlier
    // can't satisfy it.
    EXPECT_NE(r.out.find("(default)", mic), std::string::npos) << r.out;
    // Monitors of outputs are no microphones.
    EXPECT_EQ(r.out.find(".monitor"), std::string::npos) << r.out;

    // A socket path in a fresh, empty directory can't have a server behind it. The error output is
    // merged in so that the message can be found.
    TempDir nowhere;
    r = runCommand("env PULSE_SERVER=unix:" + (nowhere / "none").string() + " " + cli + " devices 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Couldn't connect to the sound server"), std::string::npos) << r.out;
}

}  // namespace
