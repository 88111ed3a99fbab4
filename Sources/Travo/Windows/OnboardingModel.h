// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The first-run flow shown in the home window: five pages (welcome, screen, camera and
// microphone, accessibility, ready). The page reached is kept in the settings under
// "onboardingStep" (0 to 4; anything else reads as welcome), so quitting to grant a permission
// and coming back lands on the same page. Once finished (Preferences::onboarded) the flow comes
// back only at the screen page, while screen capture is missing and the user has not put it off
// in this run, or when a recording is attempted without it (requireScreen).
//
// Thread-safety: GUI thread only.

#include <QObject>

namespace travo::app {

class PermissionState;
class Preferences;

class OnboardingModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int step READ stepNumber WRITE setStepNumber NOTIFY stepChanged)
    Q_PROPERTY(bool askedForScreen READ askedForScreen NOTIFY askedForScreenChanged)
    Q_PROPERTY(bool deferred READ deferred NOTIFY deferredChanged)
public:
    enum class Step { welcome = 0, screen = 1, cameraAndMic = 2, accessibility = 3, ready = 4 };
    Q_ENUM(Step)
    static constexpr int kSteps = 5;

    // Reads the stored step; active when not onboarded yet or screen capture is missing; an
    // onboarded user starts at the screen page.
    OnboardingModel(Preferences& prefs, PermissionState& permissions, QObject* parent = nullptr);

    bool active() const { return active_; }
    void setActive(bool on);
    Step step() const { return step_; }
    int stepNumber() const { return int(step_); }
    // Shows and stores the step.
    void setStep(Step step);
    void setStepNumber(int step);
    bool askedForScreen() const { return askedForScreen_; }
    bool deferred() const { return deferred_; }

    // The following page; nothing after the last one.
    Q_INVOKABLE void next();
    // The previous page; nothing before the first one.
    Q_INVOKABLE void back();
    // "Not now" on the screen page: closes the flow for an onboarded user, else moves on.
    Q_INVOKABLE void notNow();
    // A recording was attempted: brings the flow back at the screen page unless screen capture
    // works.
    Q_INVOKABLE void requireScreen();
    // "Start using Zentrope".
    Q_INVOKABLE void finish();
    // The screen card's action: asks for screen capture (on X11 this checks that it works).
    Q_INVOKABLE void askForScreen();

signals:
    void activeChanged();
    void stepChanged();
    void askedForScreenChanged();
    void deferredChanged();

private:
    Preferences& prefs_;
    PermissionState& permissions_;
    bool active_ = false;
    Step step_ = Step::welcome;
    bool askedForScreen_ = false;
    bool deferred_ = false;
};

}  // namespace travo::app
