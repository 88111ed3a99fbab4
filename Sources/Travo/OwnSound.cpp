// SPDX-License-Identifier: GPL-3.0-or-later
#include "OwnSound.h"

#include <atomic>
#include <vector>

#include <QApplication>

namespace travo::app {

namespace {

// Keeps one process-wide quiet flag, which the wrapped outputs read at every write and
// alertSound() checks before it beeps, so a change takes effect in the middle of playback.
std::atomic<bool> quiet{false};

class QuietOutput final : public PlayerAudioOutput {
public:
    explicit QuietOutput(std::unique_ptr<PlayerAudioOutput> inner) : inner_(std::move(inner)) {}
    Status write(const float* interleaved, int frames) override {
        if (!quiet.load()) return inner_->write(interleaved, frames);
        // The same number of frames is still written, so the inner output keeps its pace: 480
        // frames become 960 zeros, two samples per frame.
        silence_.assign(size_t(frames) * 2, 0.0f);
        return inner_->write(silence_.data(), frames);
    }
    double latencySeconds() override { return inner_->latencySeconds(); }
    void flush() override { inner_->flush(); }

private:
    std::unique_ptr<PlayerAudioOutput> inner_;
    std::vector<float> silence_;
};

}  // namespace

void setOwnSoundQuiet(bool on) { quiet = on; }
bool ownSoundQuiet() { return quiet.load(); }

void alertSound() {
    if (quiet.load()) return;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

Result<std::unique_ptr<PlayerAudioOutput>> quietWhileRecording(Result<std::unique_ptr<PlayerAudioOutput>> output) {
    // A failed output is handed back with its error, unwrapped.
    if (!output) return output;
    return std::unique_ptr<PlayerAudioOutput>(std::make_unique<QuietOutput>(std::move(*output)));
}

}  // namespace travo::app
