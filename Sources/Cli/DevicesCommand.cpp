// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli devices: the cameras and microphones Zentrope can record, with their ids.

#include <cstdio>
#include <string>
#include <vector>

#include "Capture/TestPatternCamera.h"
#include "Command.h"
#include "Platform/Linux/LinuxCapture.h"

namespace cli {
namespace {

using namespace travo;

// Lists cameras and then microphones on standard output, each row led by the device's id. The two
// sources are asked separately, so a failure in one goes to standard error and into the exit
// status while the other list still appears. A static registration at the end hands the command
// over before main runs.
void printRow(const std::string& id, const std::string& name, bool isDefault) {
    std::printf("  %-40s %s%s\n", id.c_str(), name.c_str(), isDefault ? "  (default)" : "");
}

int run(const Command& self, const std::vector<std::string>& args) {
    if (!args.empty()) return usageError(self, "devices takes no arguments");
    int status = kExitOk;

    auto cameraSource = platform::makeV4L2CameraSource();
    std::printf("cameras:\n");
    auto cameras = cameraSource->cameras();
    if (!cameras) {
        printError(cameras.error().message);
        status = kExitFailure;
    } else {
        // Position alone marks the default here: the first camera gets it, while microphones carry
        // their own flag.
        for (size_t i = 0; i < cameras->size(); ++i) printRow((*cameras)[i].id, (*cameras)[i].name, i == 0);
        // Access is checked only when a camera was found, and a refusal leaves the exit status
        // alone because the ids were still listed.
        if (cameras->empty()) std::printf("  (none connected)\n");
        else if (!cameraSource->accessAllowed())
            printError("this user may not open the cameras; add it to the \"video\" group and log in again");
    }
    // Outside the branches, so this id is offered even when listing the real cameras failed.
    printRow(kTestPatternCameraID, "Test pattern (generated, for trying the camera bubble)", false);

    std::printf("microphones:\n");
    auto microphones = platform::makePulseAudioSource()->microphones();
    if (!microphones) {
        printError(microphones.error().message);
        status = kExitFailure;
    } else {
        for (const auto& m : *microphones) printRow(m.id, m.name, m.isDefault);
        if (microphones->empty()) std::printf("  (none connected)\n");
    }
    return status;
}

Command makeCommand() {
    Command c;
    c.name = "devices";
    c.usage = "devices";
    c.summary = "list the cameras and microphones, with the ids record --camera and --microphone take";
    c.run = run;
    return c;
}

const Registration registration(makeCommand());

}  // namespace
}  // namespace cli
