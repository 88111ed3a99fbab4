// SPDX-License-Identifier: GPL-3.0-or-later
// The fixtures every capture and input test stands on: if these fail, the rest cannot be trusted.

#include <gtest/gtest.h>

#include "TestDesktop.h"

using namespace travo::test;

TEST(DesktopFixture, XvfbWindowManagerClientAndSound) {
    auto desktop = TestDesktop::start({640, 480, true});
    ASSERT_TRUE(desktop);
    EXPECT_NE(desktop->run("xdpyinfo").out.find("640x480 pixels"), std::string::npos);
    auto term = desktop->launch({"xterm", "-T", "fixture-term", "-geometry", "40x10+20+20"});
    EXPECT_NE(desktop->waitForWindow("fixture-term"), 0ul);

    auto sound = TestSoundServer::start();
    ASSERT_TRUE(sound);
    EXPECT_NE(sound->run("pactl get-default-sink").out.find("zentrope_null"), std::string::npos);
    auto tone = sound->playTone(440, 0.2);
    EXPECT_EQ(tone.wait(10), 0);
}
