// SPDX-License-Identifier: GPL-3.0-or-later
// Preferences against a real QSettings store in a private config folder, and the engine's reader
// of the same file (what the command-line tools use).

#include <filesystem>

#include "AppTestMain.h"
#include "LaunchAtLogin.h"
#include "Library/Library.h"
#include "Library/SettingsFile.h"
#include "Preferences.h"

using namespace travo;
using travo::app::KeyCombo;
using travo::app::Preferences;
using travo::app::RecordMode;
namespace fs = std::filesystem;

// Values go in through one QSettings or Preferences object and are mostly checked through a second
// one, so a setter that only changed its own memory would fail. The launch-at-login tests check
// the autostart file instead.
class PreferencesTests : public QObject {
    Q_OBJECT

private slots:
    // The autostart entry lives outside the settings store, so clearing the store is not enough.
    // The error code keeps a failed removal from throwing.
    void init() {
        QSettings().clear();
        std::error_code ec;
        fs::remove_all(fs::path(qgetenv("XDG_CONFIG_HOME").constData()) / "autostart", ec);
    }

    void defaultsOfAnEmptyStore() {
        QSettings store;
        // The engine's reader finds the file by its own path rule, so both paths must agree or the
        // tools would read other settings than the app writes.
        QCOMPARE(fs::path(store.fileName().toStdString()), SettingsFile::defaultPath());
        Preferences p(store);
        // Key 15 is R, and 2304 is 2048 for ⌥ plus 256 for ⌘, which gives the label below.
        QCOMPARE(p.hotkey(), (KeyCombo{15, 2304}));
        QCOMPARE(p.hotkeyLabel(), "⌥⌘R");
        QVERIFY(p.countdown());
        QVERIFY(p.systemAudio());
        QCOMPARE(p.microphone(), QString());
        QCOMPARE(p.camera(), QString());
        QVERIFY(p.style() == Style());
        QCOMPARE(p.keepDays(), 30);
        QVERIFY(!p.onboarded());
        QCOMPARE(p.recordMode(), RecordMode::screen);
        QVERIFY(!p.launchAtLogin());
        // Loading wrote the label, and only the label.
        QCOMPARE(store.allKeys(), QStringList{"hotkeyLabel"});
        QCOMPARE(Library::storedHotkeyLabel(), "⌥⌘R");
    }

    // Each value has a type or content its setting does not accept, and each must fall back to its
    // own default without disturbing the others.
    void mistypedValuesCountAsMissing() {
        {
            QSettings store;
            store.setValue("countdown", "yes");
            store.setValue("systemAudio", QVariantList{true});
            store.setValue("keepDays", "many");
            store.setValue("onboarded", 1.5);
            store.setValue("recordMode", "dance");
            store.setValue("microphone", QByteArray("bytes"));
            store.setValue("hotkey", R"({"keyCode":0,"modifiers":256})");  // text, not data
            store.setValue("style", QByteArray("not json"));
        }
        QSettings store;
        Preferences p(store);
        QVERIFY(p.countdown());
        QVERIFY(p.systemAudio());
        QCOMPARE(p.keepDays(), 30);
        QVERIFY(!p.onboarded());
        QCOMPARE(p.recordMode(), RecordMode::screen);
        QCOMPARE(p.microphone(), QString());
        QCOMPARE(p.hotkey(), KeyCombo());
        QVERIFY(p.style() == Style());

        // What an INI store gives back for real booleans and integers is read as such.
        store.setValue("countdown", false);
        store.setValue("keepDays", 7);
        store.setValue("recordMode", "area");
        // One good and one bad field: the look is read field by field, so the bad padding falls
        // back alone.
        store.setValue("style", QByteArray(R"({"zoom":"subtle","padding":"nonsense"})"));
        store.sync();
        QSettings reread;
        Preferences q(reread);
        QVERIFY(!q.countdown());
        QCOMPARE(q.keepDays(), 7);
        QCOMPARE(q.recordMode(), RecordMode::area);
        QCOMPARE(q.style().zoom, Style::Zoom::subtle);  // readable fields kept
        QCOMPARE(q.style().padding, Style().padding);
    }

    // A keep period no one means (or one too large for an integer) keeps originals for ever, as
    // "Never" does; it is never read as the default month.
    void keepPeriodsAreBounded() {
        // 36500 is the largest period kept, and 36501 already becomes 0, meaning for ever. The
        // twenty-digit value overflows a 64-bit integer but is still a number, so it gives 0 too.
        // "12abc" is not a number and counts as missing, hence 30.
        const std::pair<QString, int> cases[] = {
            {"7", 7},      {"30", 30},     {"36500", 36500},    {"36501", 0},
            {"200000", 0}, {"1000000", 0}, {"2147483647", 0},   {"99999999999999999999", 0},
            {"-3", 0},     {"0", 0},       {"-99999999999", 0}, {"12abc", 30},
        };
        for (const auto& [stored, expected] : cases) {
            {
                QSettings store;
                store.setValue("keepDays", stored);
            }
            QSettings store;
            Preferences p(store);
            // The message names the stored text, since a plain comparison would not say which case
            // failed.
            QVERIFY2(p.keepDays() == expected, qPrintable(stored + " read as " + QString::number(p.keepDays())));
        }
    }

    // A look of hundreds of megabytes is not a look: it is refused before it is decoded.
    void oversizedLooksAreRefused() {
        {
            QSettings store;
            Style look;
            look.zoom = Style::Zoom::off;
            auto json = look.encode();
            QVERIFY(json.ok());
            std::string padded = *json;
            // Inserted just before the closing brace, so the JSON stays well formed and only its
            // size can be the reason for refusal. The padding alone is kMaxStyleBytes long, so the
            // whole is over the limit.
            padded.insert(padded.size() - 1, ",\"pad\":\"" + std::string(size_t(Preferences::kMaxStyleBytes), 'x') + "\"");
            store.setValue("style", QByteArray::fromStdString(padded));
        }
        QSettings store;
        Preferences p(store);
        QVERIFY(p.style() == Style());
    }

    void changesAreWrittenThroughAndReadByTheTools() {
        QSettings store;
        Preferences p(store);
        // 4096 is ⌃ and 256 is ⌘. Their sum, 4352, is the number expected in the stored JSON
        // below.
        p.setHotkey(KeyCombo{15, 4096 + 256});
        p.setCountdown(false);
        p.setSystemAudio(false);
        p.setMicrophone("default");
        p.setCamera("/dev/video0");
        Style look;
        look.zoom = Style::Zoom::off;
        p.setStyle(look);
        p.setKeepDays(0);
        p.setOnboarded(true);
        p.setRecordMode(RecordMode::window);
        QCOMPARE(p.hotkeyLabel(), "⌃⌘R");

        // QSettings objects on the same file in one process see each other's changes at once, so
        // no sync is needed here.
        QSettings reread;
        QCOMPARE(reread.value("hotkey").toByteArray(), QByteArray(R"({"keyCode":15,"modifiers":4352})"));
        QCOMPARE(reread.value("recordMode").toString(), "window");
        Preferences q(reread);
        QCOMPARE(q.hotkey(), (KeyCombo{15, 4352}));
        QVERIFY(!q.countdown());
        QVERIFY(!q.systemAudio());
        QCOMPARE(q.microphone(), "default");
        QCOMPARE(q.camera(), "/dev/video0");
        QVERIFY(q.style() == look);
        QCOMPARE(q.keepDays(), 0);
        QVERIFY(q.onboarded());
        QCOMPARE(q.recordMode(), RecordMode::window);

        // The engine's reader of the same file: the label and the look, without Qt.
        QCOMPARE(Library::storedHotkeyLabel(), "⌃⌘R");
        QVERIFY(Library::storedStyle() == look);
    }

    void launchAtLoginFollowsTheAutostartEntry() {
        QSettings store;
        Preferences p(store);
        p.setLaunchAtLogin(true);
        QVERIFY(p.launchAtLogin());
        auto text = readText(app::LaunchAtLogin::entryFile());
        // The leading and trailing line breaks make this match a whole line. The path is compared
        // unescaped, so it must hold no character that quoting would change.
        QVERIFY(text.find("\nExec=\"" + QCoreApplication::applicationFilePath().toStdString() + "\" --login-item\n") !=
                std::string::npos);
        p.setLaunchAtLogin(false);
        QVERIFY(!p.launchAtLogin());
        QVERIFY(!fs::exists(app::LaunchAtLogin::entryFile()));

        // An entry that cannot be written leaves the setting off.
        fs::remove_all(app::LaunchAtLogin::entryFile().parent_path());
        // A regular file now has the folder's name, so neither the folder nor the entry in it can
        // be created.
        test::writeText(app::LaunchAtLogin::entryFile().parent_path(), "a file where the folder belongs");
        p.setLaunchAtLogin(true);
        QVERIFY(!p.launchAtLogin());
        // Removes the blocking file so that later tests can create the folder again.
        fs::remove(app::LaunchAtLogin::entryFile().parent_path());
    }

    void execQuotingKeepsAnyPathOneArgument() {
        QVERIFY(app::LaunchAtLogin::setEnabled(true, R"(/opt/my apps/zen"trope$HOME`x`\bin)"));
        auto text = readText(app::LaunchAtLogin::entryFile());
        // Two layers of escaping apply. Quoting puts a backslash before a quote, dollar sign,
        // backtick or backslash, then the desktop file's string rules double every backslash. So a
        // quote ends up behind two backslashes and a single backslash becomes four, while the
        // space needs only the surrounding quotes.
        QVERIFY2(text.find(R"(Exec="/opt/my apps/zen\\"trope\\$HOME\\`x\\`\\\\bin" --login-item)") != std::string::npos,
                 text.c_str());
        QVERIFY(app::LaunchAtLogin::setEnabled(false, {}));
    }

private:
    static std::string readText(const fs::path& p) { return test::readText(p); }
};

ZENTROPE_APP_TEST_MAIN(PreferencesTests)
#include "PreferencesTests.moc"
