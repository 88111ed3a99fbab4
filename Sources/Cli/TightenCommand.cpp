// SPDX-License-Identifier: GPL-3.0-or-later
// zentrope-cli tighten: prints the edits that would tighten a recording's idle stretches, as
// edits.json would hold them. Speech on the microphone is activity; the computer's sound too
// with --computer-sound.

#include <iostream>
#include <optional>

#include "Bundle/Recording.h"
#include "Command.h"
#include "Media/SoundActivity.h"
#include "Timeline/Edits.h"
#include "Timeline/Tightening.h"

namespace cli {
namespace {

// Only prints its suggestion: the JSON goes to standard output and the bundle's edits.json is not
// written. Edits already stored in the bundle are not loaded either, so the result is worked out
// from the recording alone.
int runTighten(const Command& self, const std::vector<std::string>& args) {
    std::optional<std::string> bundle, modeText;
    bool computerSound = false;
    if (auto status = parseBundleArguments(self, args, bundle,
                                           {{{"--mode"}, &modeText},
                                            {.names = {"--computer-sound"}, .flag = &computerSound}}))
        return *status;
    // Speeding up is the default; "speed" is still accepted by name, and any other word except
    // "cut" is a usage error.
    travo::Tightening::Mode mode = travo::Tightening::Mode::speed;
    if (modeText) {
        if (*modeText == "cut") mode = travo::Tightening::Mode::cut;
        else if (*modeText != "speed")
            return usageError(self, "--mode must be speed or cut, not \"" + *modeText + "\"");
    }
    // Catches a wrong path with a plain message before load() would report it in terms of the
    // recording's contents.
    if (!checkBundleFolder(*bundle)) return kExitFailure;
    auto recording = travo::Recording::load(*bundle);
    if (!recording) {
        printError(*bundle + ": " + recording.error().message);
        return kExitFailure;
    }
    // Activity is drawn from the recorded events and from the sound found in the bundle.
    // computerSound decides whether the computer's own audio counts as well, and a recording whose
    // metadata has no pauses passes an empty list.
    const auto edits = travo::Tightening::suggestFor(recording->events, travo::SoundActivity::forRecording(*bundle),
                                                     recording->meta.duration, mode, {},
                                                     {.systemSound = computerSound,
                                                      .pauses = recording->meta.pauses.value_or(std::vector<double>{})});
    // Encoding can fail too; printEncoded turns that into an error message and a failure status.
    return printEncoded(*bundle, travo::Edits::encode(edits));
}

const Registration registration{Command{
    "tighten",
    "tighten BUNDLE [--mode speed|cut] [--computer-sound]",
    "print the edits that speed up (or cut) the recording's idle stretches, as edits.json holds them "
    "(speech on the microphone is never idle; with --computer-sound, neither is the computer's sound)",
    runTighten,
}};

}  // namespace
}  // namespace cli
