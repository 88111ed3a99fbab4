// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shell/GlobalHotkey.h"

namespace travo::app {

GlobalHotkey::GlobalHotkey(std::shared_ptr<DesktopPlatform> platform, std::function<void()> action)
    : platform_(std::move(platform)), action_(std::move(action)) {}

GlobalHotkey::~GlobalHotkey() = default;

void GlobalHotkey::unregister() { grab_.reset(); }

bool GlobalHotkey::registerCombo(const KeyCombo& combo) {
    // Assignment alone would drop the old grab only after the new one was made, leaving both held
    // for a moment.
    unregister();
    // With no platform, grab_ stays null from the release above, so the result is false.
    if (platform_) grab_ = platform_->grabKey(combo, action_);
    return grab_ != nullptr;
}

}  // namespace travo::app
