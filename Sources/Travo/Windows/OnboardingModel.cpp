// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/OnboardingModel.h"

#include <QSettings>

#include "Permissions.h"
#include "Preferences.h"
#include "Windows/PermissionState.h"

namespace travo::app {

namespace {

// Tracks a first-run flow: which page it is on, whether it is active, and whether the user has put
// off the screen permission. The page is kept in the settings store so that a later run can resume
// there, while the deferral is held in this object alone. After construction, page moves go
// through setStep() and activation through setActive(), which signal real changes only.
constexpr const char* kStepKey = "onboardingStep";

OnboardingModel::Step storedStep(const QSettings& store) {
    const QVariant v = store.value(kStepKey);
    bool ok = false;
    int n = -1;
    // Integers come back as text from the INI store; anything not wholly a number reads as 0.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) n = v.toInt(&ok);
    else if (v.typeId() == QMetaType::QString) n = v.toString().toInt(&ok);
    if (!ok || n < 0 || n >= OnboardingModel::kSteps) return OnboardingModel::Step::welcome;
    return OnboardingModel::Step(n);
}

}  // namespace

OnboardingModel::OnboardingModel(Preferences& prefs, PermissionState& permissions, QObject* parent)
    : QObject(parent), prefs_(prefs), permissions_(permissions) {
    active_ = !prefs_.onboarded() || !permissions_.screen();
    step_ = storedStep(prefs_.store());
    // An onboarded user comes back only for screen access, so the stored page is overridden here,
    // in memory but not in the store.
    if (prefs_.onboarded()) step_ = Step::screen;
}

void OnboardingModel::setActive(bool on) {
    if (on == active_) return;
    active_ = on;
    emit activeChanged();
}

void OnboardingModel::setStep(Step step) {
    // Written even when the page is unchanged, since the constructor may have chosen a page that
    // differs from the stored one.
    prefs_.store().setValue(kStepKey, int(step));
    prefs_.store().sync();
    if (step == step_) return;
    step_ = step;
    emit stepChanged();
}

void OnboardingModel::setStepNumber(int step) {
    if (step < 0 || step >= kSteps) return;
    setStep(Step(step));
}

void OnboardingModel::next() {
    if (step_ <= Step::accessibility) setStep(Step(int(step_) + 1));
}

void OnboardingModel::back() {
    if (step_ >= Step::screen) setStep(Step(int(step_) - 1));
}

void OnboardingModel::notNow() {
    if (!deferred_) {
        deferred_ = true;
        emit deferredChanged();
    }
    if (prefs_.onboarded()) setActive(false);
    else next();
}

void OnboardingModel::requireScreen() {
    if (deferred_) {
        deferred_ = false;
        emit deferredChanged();
    }
    // Reads the permission afresh, so access granted in the meantime returns here without opening
    // the flow.
    permissions_.refresh();
    if (permissions_.screen()) return;
    if (prefs_.onboarded()) setStep(Step::screen);
    setActive(true);
}

void OnboardingModel::finish() {
    // Set before deactivating, so that handlers of activeChanged already find the user onboarded.
    prefs_.setOnboarded(true);
    setActive(false);
}

void OnboardingModel::askForScreen() {
    if (!askedForScreen_) {
        askedForScreen_ = true;
        emit askedForScreenChanged();
    }
    permissions_.refresh();
}

}  // namespace travo::app
