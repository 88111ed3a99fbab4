// SPDX-License-Identifier: GPL-3.0-or-later
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Linux/Wayland/CapturePath.h"

using namespace travo;
using namespace travo::platform;

// Feeds chooseCapturePath made-up environments through a lookup callback and checks which capture
// path comes back. A table covers session variables and the override in one loop; a second test
// covers an override value that is rejected with an error.
TEST(CapturePath, ChosenFromTheSessionAndTheOverride) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        CapturePath expected;
    };
    const Case cases[] = {
        {"plain X11 session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, CapturePath::x11},
        {"nothing set", {}, CapturePath::x11},
        {"Wayland display set", {{"WAYLAND_DISPLAY", "wayland-0"}}, CapturePath::portal},
        {"XWayland: DISPLAY and WAYLAND_DISPLAY", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, CapturePath::portal},
        {"session type wayland only", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}}, CapturePath::portal},
        {"empty WAYLAND_DISPLAY names no compositor", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, CapturePath::x11},
        {"override to x11 on Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"ZENTROPE_CAPTURE", "x11"}}, CapturePath::x11},
        {"override to portal on X11", {{"DISPLAY", ":0"}, {"ZENTROPE_CAPTURE", "portal"}}, CapturePath::portal},
        {"empty override is no override", {{"WAYLAND_DISPLAY", "w"}, {"ZENTROPE_CAPTURE", ""}}, CapturePath::portal},
    };
    for (const auto& c : cases) {
        // Like getenv, gives nullptr for an unset variable and "" for one set to empty, so the
        // table can tell the two apart. The pointer stays valid because it points into c.env.
        auto choice = chooseCapturePath([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        // Must stop the test here, since the checks below dereference choice.
        ASSERT_TRUE(choice) << c.name;
        EXPECT_EQ(choice->path, c.expected) << c.name;
        EXPECT_FALSE(choice->reason.empty()) << c.name;
    }
}

TEST(CapturePath, UnknownOverrideIsAnErrorThatNamesTheChoices) {
    auto choice = chooseCapturePath([](const char* name) -> const char* {
        // The std::string wrapper makes this compare text, not pointers.
        return std::string(name) == "ZENTROPE_CAPTURE" ? "wayland" : nullptr;
    });
    ASSERT_FALSE(choice);
    // Matches a substring, so the surrounding wording may change but the quoted choices and their
    // order may not.
    EXPECT_NE(choice.error().message.find("\"x11\" or \"portal\""), std::string::npos) << choice.error().message;
}
