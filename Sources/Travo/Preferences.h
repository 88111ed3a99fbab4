// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's settings, each written through to the settings store (QSettings, organisation and
// application "Zentrope": $XDG_CONFIG_HOME/Zentrope/Zentrope.conf) the moment it changes.
//
// | field         | key           | stored as              | default                          |
// | hotkey        | "hotkey"      | KeyCombo JSON bytes    | ⌥⌘R (key code 15, mask 2304)     |
// | pauseHotkey   | "pauseHotkey" | KeyCombo JSON bytes    | ⌥⌘P (key code 35, mask 2304)     |
// | countdown     | "countdown"   | boolean                | true                             |
// | systemAudio   | "systemAudio" | boolean                | true                             |
// | microphone    | "microphone"  | string ("", "default", a source name)    | ""             |
// | camera        | "camera"      | string, like microphone                  | ""             |
// | style         | "style"       | Style JSON bytes       | Style()                          |
// | keepDays      | "keepDays"    | integer                | 30                               |
// | keyNames      | "keyNames"    | "words" or "symbols"   | words ("Ctrl A"; symbols "⌃A")   |
// | onboarded     | "onboarded"   | boolean                | false                            |
// | recordMode    | "recordMode"  | RecordMode string      | screen                           |
// | launchAtLogin | none          | the autostart entry's actual state                        |
// "hotkeyLabel" (the hotkey's label) is written on load and whenever the hotkey changes, so the
// command-line tools leave the user's own hotkey out of the shortcut pills.
//
// A value of another type than its field's (a boolean key holding "yes", a list, bytes where
// text belongs), an unknown record mode or undecodable JSON counts as missing: the default is
// used and nothing is written back. A style that decodes keeps its readable fields.
// Values are bounded as well: text or bytes longer than any real value of their key count as
// missing, and a keep period outside 0...Housekeeping::kMaxKeepDays (a hand-edited 200000, or a
// number too large for an integer) reads as 0, "never delete".
//
// Lives on the GUI thread, owned by the app controller; the store is passed in.

#include <functional>

#include <QObject>
#include <QSettings>
#include <QString>

#include "Bundle/KeyNames.h"
#include "Bundle/Style.h"
#include "KeyCombo.h"
#include "RecordMode.h"

namespace travo::app {

// One change of a look: sets the fields it is about and leaves the others alone, so that it can be
// applied to a look that changed meanwhile without bringing back old values of the rest.
using StyleEdit = std::function<void(Style&)>;

// Where a change of the stored look comes from. The settings window's look controls set the
// stored look and the look of every open editor; an editor's change of its recording's look
// becomes the stored look for new recordings and no other recording's.
enum class StyleEditFrom { settings, editor };

class Preferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool countdown READ countdown WRITE setCountdown NOTIFY changed)
    Q_PROPERTY(bool systemAudio READ systemAudio WRITE setSystemAudio NOTIFY changed)
    Q_PROPERTY(QString microphone READ microphone WRITE setMicrophone NOTIFY changed)
    Q_PROPERTY(QString camera READ camera WRITE setCamera NOTIFY changed)
    Q_PROPERTY(int keepDays READ keepDays WRITE setKeepDays NOTIFY changed)
    Q_PROPERTY(bool onboarded READ onboarded WRITE setOnboarded NOTIFY changed)
    Q_PROPERTY(QString hotkeyLabel READ hotkeyLabel NOTIFY changed)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY changed)

public:
    // The longest stored look that is read (a look's JSON is a few hundred bytes), and the longest
    // hotkey, microphone or camera value.
    static constexpr qsizetype kMaxStyleBytes = 1 << 20;
    static constexpr qsizetype kMaxTextBytes = 4096;

    // Reads every field from `store` (which must outlive this object), then writes "hotkeyLabel".
    explicit Preferences(QSettings& store, QObject* parent = nullptr);

    KeyCombo hotkey() const { return hotkey_; }
    // Pauses and resumes a running recording.
    KeyCombo pauseHotkey() const { return pauseHotkey_; }
    bool countdown() const { return countdown_; }
    bool systemAudio() const { return systemAudio_; }
    QString microphone() const { return microphone_; }
    QString camera() const { return camera_; }
    const Style& style() const { return style_; }
    int keepDays() const { return keepDays_; }
    bool onboarded() const { return onboarded_; }
    RecordMode recordMode() const { return recordMode_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    QString hotkeyLabel() const { return hotkeyLabel_; }
    // How keys are shown to people (caps, pills, the hotkey); stored labels never change.
    KeyNames keyNames() const { return keyNames_; }
    // The hotkey as shown: "Alt+Super+R", or "⌥⌘R" with symbols.
    QString hotkeyText() const;
    // The pause hotkey as shown, likewise.
    QString pauseHotkeyText() const;
    // The settings store itself, for the few keys kept outside these fields ("onboardingStep",
    // "bubbleOrigin").
    QSettings& store() const { return store_; }

    void setHotkey(const KeyCombo& combo);
    void setPauseHotkey(const KeyCombo& combo);
    void setCountdown(bool on);
    void setSystemAudio(bool on);
    void setMicrophone(const QString& id);
    void setCamera(const QString& id);
    // Replaces the whole stored look.
    void setStyle(const Style& style);
    // Applies one change to the stored look and writes it, leaving the fields the change is not
    // about as they are stored now; then tells `styleEdited` (also when nothing changed, so that an
    // open editor whose own look differs still takes the settings' value).
    void editStyle(const StyleEdit& edit, StyleEditFrom from);
    void setKeepDays(int days);
    void setOnboarded(bool done);
    void setRecordMode(RecordMode mode);
    void setKeyNames(KeyNames names);
    // Adds or removes the autostart entry; a failure goes to the log as "launch at login: ...".
    // Either way the field then follows the entry's actual state.
    void setLaunchAtLogin(bool on);

signals:
    void changed();
    // After editStyle: the change and where it came from.
    void styleEdited(const travo::app::StyleEdit& edit, travo::app::StyleEditFrom from);

private:
    void writeHotkeyLabel();
    // Sets a field and writes its stored form under `key` at once.
    template <typename T>
    void write(T& field, const T& value, const char* key, const QVariant& stored);

    QSettings& store_;
    KeyCombo hotkey_;
    KeyCombo pauseHotkey_ = KeyCombo::defaultPause();
    bool countdown_ = true;
    bool systemAudio_ = true;
    QString microphone_;
    QString camera_;
    Style style_;
    int keepDays_ = 30;
    bool onboarded_ = false;
    RecordMode recordMode_ = RecordMode::screen;
    bool launchAtLogin_ = false;
    KeyNames keyNames_ = KeyNames::words;
    QString hotkeyLabel_;
};

}  // namespace travo::app
