// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/SettingsModel.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

#include "KeyCombo.h"
#include "Library/Library.h"
#include "Permissions.h"
#include "Preferences.h"
#include "Windows/DesktopServices.h"
#include "Windows/PermissionState.h"
#include "Worker.h"

namespace travo::app {

// Passes the form's values between QML and the preferences, keeping only short-lived state itself:
// whether a shortcut is being recorded, whether each hotkey is taken, and the measured size.
// Setters write to the preferences, whose changed signal comes back through this object's and
// makes the bindings read again. A shortcut goes from start() through keyPressed() to stop().
// Fields of the look go through editStyle(), and the permission actions refresh the shared flags.
SettingsModel::SettingsModel(Preferences& prefs, PermissionState& permissions, Worker& worker, bool hotkeyTaken,
                             QObject* parent, bool desktopShortcut)
    : QObject(parent),
      folderOpener(&DesktopServices::openFolder),
      prefs_(prefs),
      permissions_(permissions),
      worker_(worker),
      desktopShortcut_(desktopShortcut),
      hotkeyTaken_(hotkeyTaken && !desktopShortcut) {
    // One signal serves all the properties backed by preferences, so a change made elsewhere
    // reaches the form too.
    connect(&prefs_, &Preferences::changed, this, &SettingsModel::changed);
}

QString SettingsModel::toggleCommand() { return QStringLiteral("zentrope --toggle-recording"); }

QObject* SettingsModel::permissionsObject() const { return &permissions_; }
QString SettingsModel::hotkeyLabel() const { return prefs_.hotkeyLabel(); }
QString SettingsModel::hotkeyText() const { return prefs_.hotkeyText(); }
bool SettingsModel::keySymbols() const { return prefs_.keyNames() == KeyNames::symbols; }
void SettingsModel::setKeySymbols(bool on) { prefs_.setKeyNames(on ? KeyNames::symbols : KeyNames::words); }

void SettingsModel::setHotkeyTaken(bool taken) {
    // When the desktop binds the key, the app has no grab that could fail, so the flag stays false
    // whatever the caller reports.
    taken = taken && !desktopShortcut_;
    if (taken == hotkeyTaken_) return;
    hotkeyTaken_ = taken;
    emit changed();
}

QString SettingsModel::pauseHotkeyText() const { return prefs_.pauseHotkeyText(); }

void SettingsModel::setPauseHotkeyTaken(bool taken) {
    taken = taken && !desktopShortcut_;
    if (taken == pauseHotkeyTaken_) return;
    pauseHotkeyTaken_ = taken;
    emit changed();
}

void SettingsModel::start(bool pause) {
    // Asking again for the same hotkey is silent. Calling start(true) while the record hotkey
    // waits switches to the pause hotkey and does signal, as recordingPause shares this
    // notification.
    if (recording_ && recordingPause_ == pause) return;
    recording_ = true;
    recordingPause_ = pause;
    emit recordingChanged();
}

void SettingsModel::stop() {
    if (!recording_) return;
    recording_ = false;
    emit recordingChanged();
}

bool SettingsModel::keyPressed(quint32 xKeyCode, int qtKey, int modifiers) {
    // Tested before the overload tests it again, so that ordinary typing does not fetch the
    // keyboard layout.
    if (!recording_) return false;
    return keyPressed(xKeyCode, qtKey, modifiers, KeyCombo::currentLayout());
}

bool SettingsModel::keyPressed(quint32 xKeyCode, int qtKey, int modifiers, const KeyLayout& layout) {
    if (!recording_) return false;
    switch (qtKey) {
    // A modifier on its way down is part of the shortcut still to come.
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    // Taken, but still waiting: for Ctrl, Shift, R the first two presses end here, and R then
    // arrives with both in the modifier mask.
    case Qt::Key_NumLock: return true;
    // Ends the wait with both hotkeys as they were, whatever modifiers are held.
    case Qt::Key_Escape: stop(); return true;
    default: break;
    }
    const auto m = Qt::KeyboardModifiers(modifiers);
    // Without a usable combination the result is empty, nothing is stored and the wait still ends
    // below. The flags go in the order Super, Shift, Alt, Control.
    if (auto combo = KeyCombo::fromKeyEvent(xKeyCode, m & Qt::MetaModifier, m & Qt::ShiftModifier, m & Qt::AltModifier,
                                            m & Qt::ControlModifier, layout)) {
        // Each recorder compares with the other hotkey, not its own: if Ctrl+Alt+R records,
        // pressing it for pause leaves the pause hotkey unchanged, while pressing the present
        // pause combination again is accepted.
        if (recordingPause_ && *combo != prefs_.hotkey()) prefs_.setPauseHotkey(*combo);
        else if (!recordingPause_ && *combo != prefs_.pauseHotkey()) prefs_.setHotkey(*combo);
    }
    // Reached by refused combinations as well, so one press of an ordinary key always ends the
    // wait.
    stop();
    return true;
}

void SettingsModel::editStyle(const StyleEdit& edit) {
    // Only the field at hand, onto the stored look as it is now; open editors take it too.
    prefs_.editStyle(edit, StyleEditFrom::settings);
}

bool SettingsModel::countdown() const { return prefs_.countdown(); }
void SettingsModel::setCountdown(bool on) { prefs_.setCountdown(on); }
double SettingsModel::cursorScale() const { return prefs_.style().cursorScale; }
void SettingsModel::setCursorScale(double scale) {
    // Clamped before the comparison: a request for 3.0 becomes 2.5, and if 2.5 is already stored
    // nothing is written and no editor is told.
    scale = std::clamp(scale, 1.0, 2.5);
    if (scale == cursorScale()) return;
    editStyle([scale](Style& s) { s.cursorScale = scale; });
}
QString SettingsModel::cursorScaleText() const { return QString::asprintf("%.1f×", cursorScale()); }
// Any strength above zero reads as on, so a stored 0.4 shows as on, and switching on again
// replaces it with 1.0.
bool SettingsModel::smoothing() const { return prefs_.style().cursorSmoothing > 0; }
void SettingsModel::setSmoothing(bool on) {
    editStyle([on](Style& s) { s.cursorSmoothing = on ? 1.0 : 0.0; });
}
bool SettingsModel::showShortcuts() const { return prefs_.style().showShortcuts; }
void SettingsModel::setShowShortcuts(bool on) {
    editStyle([on](Style& s) { s.showShortcuts = on; });
}
bool SettingsModel::clickEffect() const { return prefs_.style().clickEffect; }
void SettingsModel::setClickEffect(bool on) {
    editStyle([on](Style& s) { s.clickEffect = on; });
}
bool SettingsModel::motionBlur() const { return prefs_.style().motionBlur; }
void SettingsModel::setMotionBlur(bool on) {
    editStyle([on](Style& s) { s.motionBlur = on; });
}
int SettingsModel::keepDays() const { return prefs_.keepDays(); }
void SettingsModel::setKeepDays(int days) { prefs_.setKeepDays(days); }
bool SettingsModel::launchAtLogin() const { return prefs_.launchAtLogin(); }
void SettingsModel::setLaunchAtLogin(bool on) { prefs_.setLaunchAtLogin(on); }

// The text stays as it was until the result arrives, and is empty before the first one.
void SettingsModel::measureOriginals() {
    // A large library takes a while to walk; the GUI does not wait for it.
    worker_.run([] { return Library::sizeOfRecordings(); },
                [this](uint64_t bytes) {
                    // SI units with one decimal, in the user's locale: 1,200,000 bytes reads as
                    // 1.2 MB where the decimal sign is a point. The cast is there because Qt takes
                    // a signed size.
                    originalsSize_ = QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
                    emit originalsSizeChanged();
                },
                this);
}

void SettingsModel::showLibrary() {
    std::error_code ec;
    // The error_code overload reports failure without throwing; the root is then still handed to
    // the opener.
    std::filesystem::create_directories(Library::recordings(), ec);
    if (folderOpener) folderOpener(Library::root());
}

void SettingsModel::allowScreen() {
    // There is no prompt to show on X11: check again, then show the desktop's settings.
    DesktopServices::openPrivacyPane("Privacy_ScreenCapture");
    permissions_.refresh();
}

void SettingsModel::allowAccessibility() {
    // The settings pane is only the fallback for when switching accessibility on from here fails.
    if (!DesktopServices::enableAccessibility()) DesktopServices::openPrivacyPane("Privacy_Accessibility");
    permissions_.refresh();
}

void SettingsModel::allowMicrophone() {
    if (!Permissions::requestMicrophone()) DesktopServices::openPrivacyPane("Privacy_Microphone");
    permissions_.refresh();
}

void SettingsModel::allowCamera() {
    // Refreshed first, unlike in the other actions, because camera() returns the last flag read: a
    // permission granted a moment ago must not open the pane.
    permissions_.refresh();
    if (!permissions_.camera()) DesktopServices::openPrivacyPane("Privacy_Camera");
}

}  // namespace travo::app
