// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the settings window edits: every control writes straight into Preferences (there is no
// apply step); each of the look's controls changes its one field of the stored look, and the
// open editors take that field into their recordings' looks. Also the shortcut recorder's
// state and the four permission rows' actions.
//
// Thread-safety: GUI thread only.

#include <filesystem>
#include <functional>

#include <QObject>
#include <QString>

#include "Bundle/Style.h"
#include "Capture/InputSources.h"

namespace travo::app {

class PermissionState;
class Preferences;
class Worker;

class SettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* permissions READ permissionsObject CONSTANT)
    Q_PROPERTY(QString hotkeyLabel READ hotkeyLabel NOTIFY changed)
    Q_PROPERTY(QString hotkeyText READ hotkeyText NOTIFY changed)
    Q_PROPERTY(bool keySymbols READ keySymbols WRITE setKeySymbols NOTIFY changed)
    Q_PROPERTY(bool hotkeyTaken READ hotkeyTaken NOTIFY changed)
    Q_PROPERTY(QString pauseHotkeyText READ pauseHotkeyText NOTIFY changed)
    Q_PROPERTY(bool pauseHotkeyTaken READ pauseHotkeyTaken NOTIFY changed)
    Q_PROPERTY(bool recordingPause READ recordingPause NOTIFY recordingChanged)
    Q_PROPERTY(bool desktopShortcut READ desktopShortcut CONSTANT)
    Q_PROPERTY(QString toggleCommand READ toggleCommand CONSTANT)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(bool countdown READ countdown WRITE setCountdown NOTIFY changed)
    Q_PROPERTY(double cursorScale READ cursorScale WRITE setCursorScale NOTIFY changed)
    Q_PROPERTY(QString cursorScaleText READ cursorScaleText NOTIFY changed)
    Q_PROPERTY(bool smoothing READ smoothing WRITE setSmoothing NOTIFY changed)
    Q_PROPERTY(bool showShortcuts READ showShortcuts WRITE setShowShortcuts NOTIFY changed)
    Q_PROPERTY(bool clickEffect READ clickEffect WRITE setClickEffect NOTIFY changed)
    Q_PROPERTY(bool motionBlur READ motionBlur WRITE setMotionBlur NOTIFY changed)
    Q_PROPERTY(int keepDays READ keepDays WRITE setKeepDays NOTIFY changed)
    Q_PROPERTY(QString originalsSize READ originalsSize NOTIFY originalsSizeChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY changed)
public:
    // `desktopShortcut`: the desktop lets no app grab a key (Wayland); the form explains how to
    // bind toggleCommand() in the desktop's settings instead of offering a key recorder.
    // `worker` measures the originals' size off the GUI thread.
    SettingsModel(Preferences& prefs, PermissionState& permissions, Worker& worker, bool hotkeyTaken,
                  QObject* parent = nullptr, bool desktopShortcut = false);
    bool desktopShortcut() const { return desktopShortcut_; }
    // The command that starts and stops a recording: "zentrope --toggle-recording".
    static QString toggleCommand();

    QObject* permissionsObject() const;
    QString hotkeyLabel() const;
    // The hotkey as shown, in the chosen key names.
    QString hotkeyText() const;
    // Keys shown as ⌃ ⌥ ⇧ ⌘ rather than Ctrl, Alt, Shift, Super (pills in videos too).
    bool keySymbols() const;
    void setKeySymbols(bool on);
    bool hotkeyTaken() const { return hotkeyTaken_; }
    void setHotkeyTaken(bool taken);
    // The pause hotkey, likewise.
    QString pauseHotkeyText() const;
    bool pauseHotkeyTaken() const { return pauseHotkeyTaken_; }
    void setPauseHotkeyTaken(bool taken);

    // The shortcut recorders: start() waits for the next key press, for the record hotkey or
    // (`pause`) the pause hotkey; stop() stops waiting. recordingPause(): which one waits.
    bool recording() const { return recording_; }
    bool recordingPause() const { return recording_ && recordingPause_; }
    Q_INVOKABLE void start(bool pause = false);
    Q_INVOKABLE void stop();
    // A key press while waiting. Escape only stops; a press of a modifier key alone is not the
    // shortcut and keeps waiting; any other key becomes the hotkey when Super, Alt or Control is
    // held, unless it is the other hotkey's combination (both would fire). Then waiting stops. True when the press was taken. `xKeyCode` is the X key code
    // (QKeyEvent::nativeScanCode), `qtKey` Qt's key and `modifiers` Qt's modifier mask.
    Q_INVOKABLE bool keyPressed(quint32 xKeyCode, int qtKey, int modifiers);
    // The same with a keyboard layout of the caller's (tests).
    bool keyPressed(quint32 xKeyCode, int qtKey, int modifiers, const KeyLayout& layout);

    bool countdown() const;
    void setCountdown(bool on);
    double cursorScale() const;
    void setCursorScale(double scale);
    QString cursorScaleText() const;
    bool smoothing() const;
    // On sets cursorSmoothing to exactly 1.0, off to 0.
    void setSmoothing(bool on);
    bool showShortcuts() const;
    void setShowShortcuts(bool on);
    bool clickEffect() const;
    void setClickEffect(bool on);
    bool motionBlur() const;
    void setMotionBlur(bool on);
    int keepDays() const;
    void setKeepDays(int days);
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool on);

    // The size of all recordings, as a file size ("1.2 MB"); measured in the background.
    QString originalsSize() const { return originalsSize_; }
    Q_INVOKABLE void measureOriginals();
    // "Show in File Manager": creates the recordings folder if needed, opens the library root.
    Q_INVOKABLE void showLibrary();

    // The permission rows' buttons.
    Q_INVOKABLE void allowScreen();
    Q_INVOKABLE void allowAccessibility();
    Q_INVOKABLE void allowMicrophone();
    Q_INVOKABLE void allowCamera();

    // How the file manager is asked to open a folder (tests look instead).
    std::function<void(const std::filesystem::path&)> folderOpener;

signals:
    void changed();
    void recordingChanged();
    void originalsSizeChanged();

private:
    void editStyle(const std::function<void(Style&)>& edit);

    Preferences& prefs_;
    PermissionState& permissions_;
    Worker& worker_;
    bool desktopShortcut_ = false;
    bool hotkeyTaken_ = false;
    bool pauseHotkeyTaken_ = false;
    bool recording_ = false;
    bool recordingPause_ = false;
    QString originalsSize_;
};

}  // namespace travo::app
