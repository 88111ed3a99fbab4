// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window's model on a real settings store, and its shortcut recorder fed real key
// presses (xdotool) through a real X server.

#include <filesystem>
#include <fstream>

#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include "AppTestMain.h"
#include "Library/Library.h"
#include "Platform/Linux/X11/XkbKeyboard.h"
#include "Preferences.h"
#include "Windows/PermissionState.h"
#include "Windows/SettingsModel.h"
#include "Windows/SettingsWindow.h"

using namespace travo;
using namespace travo::app;
namespace fs = std::filesystem;

namespace {

// Constant answers in place of the real checks, so nothing here depends on what the machine
// grants. Two are true and two false.
PermissionState::Checks fixedChecks() {
    return {[] { return true; }, [] { return false; }, [] { return true; }, [] { return false; }};
}

// Dereferences `positions` without checking it, so a caller must first make sure the layout has
// them, as the recorder test does.
uint32_t xKeyAt(const KeyLayout& layout, const char* position) { return layout.positions->at(position); }

// Reads the style back through a second Preferences on a fresh QSettings, so a test sees what
// reached the store and not a value held by the model under test. No sync() is needed first:
// QSettings objects for the same store in one process see each other's changes at once.
Style storedStyle() {
    QSettings store;
    Preferences again(store);
    return again.style();
}

}  // namespace

// The tests share the application's default settings store and the library folder, which is why
// init() empties both. Each test declares store, preferences, permissions and then the model or
// window, so they are destroyed in the reverse order, users before what they were built from.
class SettingsTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and again before every data row, so a hotkey
    // taken by one row is gone when the next expects the default. It deletes the whole of
    // Library::root(), which must therefore be a folder made for the tests.
    void init() {
        QSettings().clear();
        fs::remove_all(Library::root());
    }

    // Rows that must leave the hotkey alone expect "⌥⌘R", the label in force after init() has
    // emptied the store.
    void theRecorderTakesTheNextShortcut_data() {
        QTest::addColumn<QString>("position");  // XKB position name of the key
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("label");  // the hotkey afterwards
        QTest::addColumn<bool>("stillWaiting");
        QTest::newRow("Escape cancels") << "ESC" << int(Qt::Key_Escape) << 0 << "⌥⌘R" << false;
        QTest::newRow("Escape with a modifier cancels too")
            << "ESC" << int(Qt::Key_Escape) << int(Qt::ControlModifier) << "⌥⌘R" << false;
        QTest::newRow("Control and Alt with R")
            << "AD04" << int(Qt::Key_R) << int(Qt::ControlModifier | Qt::AltModifier) << "⌃⌥R" << false;
        // With Shift held, Qt reports the character typed (%), yet the label must name the key
        // itself: position AE05 with Key_Percent gives "⇧⌘5", not "⇧⌘%".
        QTest::newRow("Super and Shift with 5")
            << "AE05" << int(Qt::Key_Percent) << int(Qt::MetaModifier | Qt::ShiftModifier) << "⇧⌘5" << false;
        QTest::newRow("Shift alone is no shortcut, and ends waiting")
            << "AD04" << int(Qt::Key_R) << int(Qt::ShiftModifier) << "⌥⌘R" << false;
        QTest::newRow("no modifier is no shortcut") << "AD04" << int(Qt::Key_R) << 0 << "⌥⌘R" << false;
        // Modifiers go down before the key they belong to, so ending the wait here would make a
        // combination such as Ctrl+Alt+R impossible to record.
        QTest::newRow("a modifier going down keeps waiting")
            << "LCTL" << int(Qt::Key_Control) << int(Qt::ControlModifier) << "⌥⌘R" << true;
    }
    // keyPressed() returns whether the recorder took the key: false before start(), true for any
    // key while waiting, including those that cancel or are refused. Whether it goes on waiting is
    // a separate question, answered by recording().
    void theRecorderTakesTheNextShortcut() {
        QFETCH(QString, position);
        QFETCH(int, qtKey);
        QFETCH(int, modifiers);
        QFETCH(QString, label);
        QFETCH(bool, stillWaiting);
        const KeyLayout layout = x11::currentKeyLayout();
        QVERIFY(layout.positions);
        QSettings store;
        Preferences prefs(store);
        PermissionState permissions(fixedChecks(), test::worker());
        SettingsModel model(prefs, permissions, test::worker(), false);
        QVERIFY(!model.keyPressed(xKeyAt(layout, qPrintable(position)), qtKey, modifiers, layout));  // not waiting
        model.start();
        QVERIFY(model.recording());
        QVERIFY(model.keyPressed(xKeyAt(layout, qPrintable(position)), qtKey, modifiers, layout));
        QCOMPARE(model.recording(), stillWaiting);
        QCOMPARE(model.hotkeyLabel(), label);
        // This holds for the refused rows too: the store was emptied by init(), so the default
        // label must have been written to it by now.
        QCOMPARE(QSettings().value("hotkeyLabel").toString(), label);
    }

    // The switch stands for a number in the style. Any amount above zero, such as 0.37, shows as
    // on; off stores 0.0, and on again stores 1.0 rather than bringing 0.37 back.
    void smoothingOffAndOnIsExactlyOne() {
        QSettings store;
        Preferences prefs(store);
        Style style;
        style.cursorSmoothing = 0.37;
        // Stored before the model is built, so the model meets an amount that its own switch never
        // writes.
        prefs.setStyle(style);
        PermissionState permissions(fixedChecks(), test::worker());
        SettingsModel model(prefs, permissions, test::worker(), false);
        QVERIFY(model.smoothing());
        model.setSmoothing(false);
        QCOMPARE(storedStyle().cursorSmoothing, 0.0);
        QVERIFY(!model.smoothing());
        model.setSmoothing(true);
        QCOMPARE(storedStyle().cursorSmoothing, 1.0);
    }

    void lookControlsWriteTheStyleAtOnce() {
        QSettings store;
        Preferences prefs(store);
        PermissionState permissions(fixedChecks(), test::worker());
        SettingsModel model(prefs, permissions, test::worker(), false);
        QCOMPARE(model.cursorScaleText(), "1.5×");
        // The stored value keeps its precision and only the text is rounded: 2.04 is stored as
        // 2.04 and shown as "2.0×".
        model.setCursorScale(2.04);
        QCOMPARE(storedStyle().cursorScale, 2.04);
        QCOMPARE(model.cursorScaleText(), "2.0×");
        // Values past the upper end are clamped, not refused: 9 becomes 2.5.
        model.setCursorScale(9);
        QCOMPARE(storedStyle().cursorScale, 2.5);
        model.setShowShortcuts(false);
        model.setClickEffect(false);
        model.setMotionBlur(false);
        const Style s = storedStyle();
        QVERIFY(!s.showShortcuts && !s.clickEffect && !s.motionBlur);
        QCOMPARE(s.cursorScale, 2.5);  // the rest of the style is kept
        model.setKeepDays(7);
        QCOMPARE(QSettings().value("keepDays").toInt(), 7);
        model.setCountdown(false);
        // Compared as text because a missing key gives an empty string, whereas toBool() would
        // give false both for a stored false and for a key never written.
        QCOMPARE(QSettings().value("countdown").toString(), "false");
    }

    // The folder created is recordings(), but the one handed to the opener is root().
    void showInFileManagerMakesTheRecordingsFolderFirst() {
        QSettings store;
        Preferences prefs(store);
        PermissionState permissions(fixedChecks(), test::worker());
        SettingsModel model(prefs, permissions, test::worker(), false);
        std::vector<fs::path> opened;
        // Replaces the real opener and checks the folder at the moment of the call, which a check
        // after showLibrary() could not do. A failing QVERIFY returns from the lambda only; the
        // path is then not recorded, so the comparison below fails as well.
        model.folderOpener = [&](const fs::path& p) {
            QVERIFY(fs::is_directory(Library::recordings()));
            opened.push_back(p);
        };
        QVERIFY(!fs::exists(Library::root()));
        model.showLibrary();
        QCOMPARE(opened, std::vector<fs::path>{Library::root()});
    }

    // One file lies directly in the recording and one a folder deeper, so the expected 1200 + 300
    // = 1500 bytes come out only if subfolders are walked.
    void theOriginalsSizeCountsEveryFile() {
        fs::create_directories(Library::recordings() / "a" / "cursors");
        // The temporary streams are closed at the end of their statements, so the bytes are on
        // disk before the measuring starts.
        std::ofstream(Library::recordings() / "a" / "screen.mov") << std::string(1200, 'x');
        std::ofstream(Library::recordings() / "a" / "cursors" / "0.png") << std::string(300, 'x');
        QSettings store;
        Preferences prefs(store);
        PermissionState permissions(fixedChecks(), test::worker());
        SettingsModel model(prefs, permissions, test::worker(), false);
        model.measureOriginals();
        // Polled, since the size need not be ready when measureOriginals() returns.
        QTRY_COMPARE(model.originalsSize(), QLocale().formattedDataSize(1500, 1, QLocale::DataSizeSIFormat));
    }

    // The recorder in the window, fed real key presses: a new shortcut, then Escape.
    void theWindowRecordsRealKeyPresses() {
        QSettings store;
        Preferences prefs(store);
        PermissionState permissions(fixedChecks(), test::worker());
        SettingsWindow window(prefs, permissions, test::worker(), false);
        window.present();
        // xdotool sends its keys to whichever window has the focus, so the window must be active
        // before any are sent.
        QVERIFY(QTest::qWaitForWindowActive(window.window()));
        auto* view = static_cast<QQuickView*>(window.window());
        auto* recorder = view->rootObject()->findChild<QQuickItem*>("shortcutRecorder");
        QVERIFY(recorder);
        QTest::mouseClick(window.window(), Qt::LeftButton, {},
                          recorder->mapToScene(QPointF(recorder->width() / 2, recorder->height() / 2)).toPoint());
        // The click has to have taken effect before the keys are sent, or the combination would
        // arrive while nothing is waiting for it.
        QTRY_VERIFY(window.model().recording());
        QCOMPARE(test::runCommand("xdotool key ctrl+alt+r").status, 0);
        QTRY_VERIFY(!window.model().recording());
        QCOMPARE(prefs.hotkeyLabel(), "⌃⌥R");

        // Return starts it again from the keyboard; Escape leaves the shortcut alone.
        QVERIFY(recorder->hasActiveFocus());
        QCOMPARE(test::runCommand("xdotool key Return").status, 0);
        // This wait matters for the next key: Escape cancels a waiting recorder, but closes the
        // window when none is waiting.
        QTRY_VERIFY(window.model().recording());
        QCOMPARE(test::runCommand("xdotool key Escape").status, 0);
        QTRY_VERIFY(!window.model().recording());
        QCOMPARE(prefs.hotkeyLabel(), "⌃⌥R");
        QCOMPARE(QSettings().value("hotkeyLabel").toString(), "⌃⌥R");

        // The warning under the recorder.
        auto* taken = view->rootObject()->findChild<QQuickItem*>("hotkeyTaken");
        QVERIFY(taken);
        QVERIFY(!taken->isVisible());
        window.setHotkeyTaken(true);
        QVERIFY(taken->isVisible());
    }

    // The pause row's recorder sets the pause hotkey and leaves the record hotkey alone; the record
    // hotkey's own combination is refused (both would fire), and its warning is its own.
    void thePauseRecorderSetsThePauseHotkey() {
        QSettings store;
        Preferences prefs(store);
        QCOMPARE(prefs.pauseHotkey(), KeyCombo::defaultPause());
        QCOMPARE(prefs.pauseHotkeyText(), "Alt+Super+P");
        PermissionState permissions(fixedChecks(), test::worker());
        SettingsWindow window(prefs, permissions, test::worker(), false);
        window.present();
        QVERIFY(QTest::qWaitForWindowActive(window.window()));
        auto* view = static_cast<QQuickView*>(window.window());
        auto* recorder = view->rootObject()->findChild<QQuickItem*>("pauseShortcutRecorder");
        QVERIFY(recorder);
        // Kept to show later that recording a pause shortcut did not touch this one.
        const KeyCombo record = prefs.hotkey();
        auto click = [&] {
            QTest::mouseClick(window.window(), Qt::LeftButton, {},
                              recorder->mapToScene(QPointF(recorder->width() / 2, recorder->height() / 2)).toPoint());
        };
        click();
        QTRY_VERIFY(window.model().recordingPause());
        QCOMPARE(test::runCommand("xdotool key ctrl+shift+p").status, 0);
        QTRY_VERIFY(!window.model().recording());
        QCOMPARE(prefs.pauseHotkey(), (KeyCombo{35, KeyCombo::control | KeyCombo::shift}));
        QCOMPARE(prefs.pauseHotkeyText(), "Ctrl+Shift+P");
        QCOMPARE(prefs.hotkey(), record);
        // A second Preferences on the same store shows that the combination was saved, not just
        // held in `prefs`.
        QCOMPARE(Preferences(store).pauseHotkey(), (KeyCombo{35, KeyCombo::control | KeyCombo::shift}));

        // The record hotkey's combination stays the record hotkey's.
        click();
        QTRY_VERIFY(window.model().recordingPause());
        // The default record hotkey, still in force here. The recorder stops waiting, and the
        // pause hotkey stays at Ctrl+Shift+P from the step before instead of falling back to its
        // default.
        QCOMPARE(test::runCommand("xdotool key super+alt+r").status, 0);
        QTRY_VERIFY(!window.model().recording());
        QCOMPARE(prefs.pauseHotkey(), (KeyCombo{35, KeyCombo::control | KeyCombo::shift}));

        auto* taken = view->rootObject()->findChild<QQuickItem*>("pauseHotkeyTaken");
        auto* recordTaken = view->rootObject()->findChild<QQuickItem*>("hotkeyTaken");
        QVERIFY(taken && recordTaken);
        QVERIFY(!taken->isVisible());
        window.model().setPauseHotkeyTaken(true);
        QVERIFY(taken->isVisible());
        QVERIFY(!recordTaken->isVisible());
    }

    void ctrlWAndEscapeCloseTheWindow_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("Ctrl+W") << "ctrl+w";
        QTest::newRow("Esc") << "Escape";
    }
    // No recorder is started here, so Escape reaches the window as a request to close. The key
    // travels through the X server, hence the polling for the result.
    void ctrlWAndEscapeCloseTheWindow() {
        QFETCH(QString, keys);
        QSettings store;
        Preferences prefs(store);
        PermissionState permissions(fixedChecks(), test::worker());
        SettingsWindow window(prefs, permissions, test::worker(), false);
        window.present();
        QVERIFY(QTest::qWaitForWindowActive(window.window()));
        QCOMPARE(test::runCommand("xdotool key " + keys.toStdString()).status, 0);
        QTRY_VERIFY(!window.isVisible());
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included after the class; Qt Test
// finds the test slots through the meta-object defined there.
ZENTROPE_APP_TEST_MAIN(SettingsTests)
#include "SettingsTests.moc"
