// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli record on the portal path: what it says when the portal can't be asked.

#include <filesystem>

#include <gtest/gtest.h>

#include "Platform/Linux/Wayland/ScreenCastPortal.h"
#include "TestDesktop.h"

using namespace travo;
using namespace travo::test;
namespace fs = std::filesystem;

namespace {

// A session bus that can start no service: no portal answers on it.
struct EmptyBus {
    // Declared before daemon, so it is destroyed after it: the socket's directory outlasts the
    // process object that serves it.
    TempDir dir;
    ChildProcess daemon;
    std::string address;
    EmptyBus() {
        // The config's one servicedir is this directory and nothing is written into it, so the
        // daemon has no activation file from which to start a portal.
        fs::create_directories(dir / "services");
        writeText(dir / "bus.conf",
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>unix:path=" +
                      (dir / "bus").string() + "</listen><auth>EXTERNAL</auth><servicedir>" + (dir / "services").string() +
                      "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        daemon = ChildProcess::spawn({"dbus-daemon", "--nofork", "--nopidfile",
                                      "--config-file=" + (dir / "bus.conf").string()});
        address = "unix:path=" + (dir / "bus").string();
        // Waits up to 200 x 0.05 = 10 seconds for the socket. A timeout is not reported here, so
        // the user of this struct has to check that the socket exists.
        for (int i = 0; i < 200 && !fs::exists(dir / "bus"); ++i) sleepSeconds(0.05);
    }
};

struct CliRun {
    int status;
    std::string output;
};

// Runs a one-second recording with its own library and config directories and returns the exit
// status with the combined log. The log is read before work goes out of scope.
CliRun record(const std::map<std::string, std::string>& env, const std::vector<std::string>& extra = {}) {
    TempDir work;
    std::vector<std::string> argv{builtProgram("zentrope-cli").string(), "record", "--duration", "1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // A copy, because env is const. The two assignments below win over any value the caller passed
    // for the same names.
    auto all = env;
    all["TRAVO_LIBRARY"] = (work / "library").string();
    all["XDG_CONFIG_HOME"] = (work / "config").string();
    auto child = ChildProcess::spawn(argv, all, work / "out.log");
    int status = child.wait(60);
    CliRun r{status, readText(work / "out.log")};
    // Nothing is left behind in the library by a recording that never started.
    std::error_code ec;
    // The error_code overloads report failures through ec instead of throwing. A library without a
    // Recordings folder passes too; what fails is a folder with something in it.
    if (fs::exists(work / "library" / "Recordings", ec)) {
        EXPECT_TRUE(fs::is_empty(work / "library" / "Recordings", ec)) << "a folder was left behind";
    }
    return r;
}

}  // namespace

TEST(PortalCli, ClearErrorsWhenThePortalCantBeAsked) {
    EmptyBus bus;
    // The constructor gives up silently after its wait. Without this check, a daemon that failed
    // to start would turn the first two cases into the "no session bus" one.
    ASSERT_TRUE(fs::exists(bus.dir / "bus"));
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string says;
    };
    // The first case asks for the portal by ZENTROPE_CAPTURE, the second sets just
    // WAYLAND_DISPLAY. The third names a socket that nobody creates, and the fourth gives a value
    // outside the two names the message has to list.
    const Case cases[] = {
        {"no portal on the session bus",
         {{"ZENTROPE_CAPTURE", "portal"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address}},
         platform::ScreenCastPortal::missingPortalMessage()},
        {"a Wayland session without a portal",
         {{"WAYLAND_DISPLAY", "wayland-test"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address}},
         "xdg-desktop-portal-gnome"},
        {"no session bus at all",
         {{"ZENTROPE_CAPTURE", "portal"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (bus.dir / "none").string()}},
         "No D-Bus session bus answers"},
        {"an unknown capture path", {{"ZENTROPE_CAPTURE", "wayland"}}, "\"x11\" or \"portal\""},
    };
    for (const auto& c : cases) {
        CliRun r = record(c.env);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
        // A substring is enough: the text around the message may change without breaking the case.
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << "\n" << r.output;
    }
}

TEST(PortalCli, ListSaysThePortalChooses) {
    TempDir work;
    auto child = ChildProcess::spawn({builtProgram("zentrope-cli").string(), "record", "--list"},
                                     {{"WAYLAND_DISPLAY", "wayland-test"}, {"TRAVO_LIBRARY", (work / "l").string()}},
                                     work / "out.log");
    // The log is read after wait() returns, so the search below sees the finished program's
    // output.
    ASSERT_EQ(child.wait(30), 0) << readText(work / "out.log");
    EXPECT_NE(readText(work / "out.log").find("the desktop's own dialog chooses"), std::string::npos)
        << readText(work / "out.log");
}
