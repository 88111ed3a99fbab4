// SPDX-License-Identifier: GPL-3.0-or-later
// Hotkey labels and combos on a real X server's keyboard layout (Xvfb starts with US).

#include "AppTestMain.h"
#include "KeyCombo.h"
#include "Platform/Linux/X11/XkbKeyboard.h"

using travo::app::KeyCombo;

class KeyComboTests : public QObject {
    Q_OBJECT

private slots:
    // The modifiers are bits: 256 is ⌘, 512 is ⇧, 2048 is ⌥ and 4096 is ⌃. So 2816 = 2048 + 512 +
    // 256 reads "⌥⇧⌘". The glyphs come in the fixed order ⌃⌥⇧⌘, and the key comes last.
    void labels_data() {
        QTest::addColumn<uint>("keyCode");
        QTest::addColumn<uint>("modifiers");
        QTest::addColumn<QString>("label");
        QTest::newRow("three modifiers and a digit") << 23u << 2816u << "⌥⇧⌘5";
        QTest::newRow("the default hotkey") << 15u << 2304u << "⌥⌘R";
        QTest::newRow("control command A") << 0u << uint(4096 + 256) << "⌃⌘A";
        QTest::newRow("all four, in order") << 1u << uint(256 + 512 + 2048 + 4096) << "⌃⌥⇧⌘S";
        QTest::newRow("return") << 36u << 256u << "⌘↩";
        QTest::newRow("tab") << 48u << 0u << "⇥";
        QTest::newRow("space") << 49u << 4096u << "⌃Space";
        QTest::newRow("backspace") << 51u << 0u << "⌫";
        QTest::newRow("escape") << 53u << 0u << "esc";
        QTest::newRow("arrows") << 123u << 0u << "←";
        QTest::newRow("up") << 126u << 0u << "↑";
        QTest::newRow("F1") << 122u << 0u << "F1";
        QTest::newRow("F4") << 118u << 0u << "F4";
        QTest::newRow("F12") << 111u << 0u << "F12";
        QTest::newRow("minus") << 27u << 0u << "-";
        // An unknown key turns into "?" and keeps its modifiers; the label doesn't become empty.
        QTest::newRow("no such key") << 0x12345u << 256u << "⌘?";
    }
    void labels() {
        QFETCH(uint, keyCode);
        QFETCH(uint, modifiers);
        QFETCH(QString, label);
        QCOMPARE(QString::fromStdString(KeyCombo{keyCode, modifiers}.label()), label);
    }

    void keyNamesFollowTheLayout() {
        // This changes the whole X server, not just this test, so the layout must be read after it
        // and "us" set again before other tests use the keyboard.
        QCOMPARE(desktopRun("setxkbmap de"), 0);
        auto layout = travo::x11::currentKeyLayout();
        // The key left of X types Y on a German layout, the one right of T types Z.
        QCOMPARE(QString::fromStdString(KeyCombo::keyName(6, layout)), "Y");
        QCOMPARE(QString::fromStdString(KeyCombo::keyName(16, layout)), "Z");
        QCOMPARE(QString::fromStdString(KeyCombo::keyName(36, layout)), "↩");
        QCOMPARE(desktopRun("setxkbmap us"), 0);
        // Without a layout argument the server's present one counts: the key that gave "Y" above
        // gives "Z" again.
        QCOMPARE(QString::fromStdString(KeyCombo::keyName(6)), "Z");
        QCOMPARE(QString::fromStdString(KeyCombo::keyName(0, travo::KeyLayout{})), "?");
    }

    void combosFromKeyEvents() {
        auto layout = travo::x11::currentKeyLayout();
        // The codes are looked up in the layout, so the events below carry what this server would
        // send for these keys.
        uint32_t space = *KeyCombo{49, 0}.xKeyCode(layout), five = *KeyCombo{23, 0}.xKeyCode(layout);
        QCOMPARE(five, 14u);                                                          // the evdev key code of 5
        // A combo needs a modifier other than Shift; Shift with a key is ordinary typing.
        QVERIFY(!KeyCombo::fromKeyEvent(space, false, true, false, false, layout));   // Shift alone
        QVERIFY(!KeyCombo::fromKeyEvent(space, false, false, false, false, layout));  // nothing held
        auto combo = KeyCombo::fromKeyEvent(space, false, false, false, true, layout);
        QVERIFY(combo);
        QCOMPARE(combo->keyCode, 49u);
        QCOMPARE(combo->modifiers, 4096u);
        QCOMPARE(QString::fromStdString(combo->label(layout)), "⌃Space");
        combo = KeyCombo::fromKeyEvent(five, true, true, true, false, layout);
        QVERIFY(combo);
        QCOMPARE(*combo, (KeyCombo{23, KeyCombo::alt | KeyCombo::shift | KeyCombo::super}));
        QVERIFY(!KeyCombo::fromKeyEvent(255, true, false, false, false, layout));  // no known position
    }

    void storedForm() {
        // The written text is compared byte for byte, while reading takes the fields in either
        // order. 4352 is 4096 + 256, ⌃⌘.
        QCOMPARE(KeyCombo().toJson(), QByteArray(R"({"keyCode":15,"modifiers":2304})"));
        QCOMPARE(KeyCombo::fromJson(R"({"modifiers":4352,"keyCode":0})"), std::optional(KeyCombo{0, 4352}));
        // A missing field, a negative number, a fraction, a string, a wrong outer type and plain
        // text are all refused as a whole; none falls back to a default.
        for (const char* bad : {R"({"keyCode":0})", R"({"keyCode":-1,"modifiers":0})",
                                R"({"keyCode":1.5,"modifiers":0})", R"({"keyCode":"0","modifiers":0})", "[]", "nonsense"})
            QVERIFY2(!KeyCombo::fromJson(bad), bad);
    }

private:
    // Returns 0 only when the command ran and succeeded.
    static int desktopRun(const char* command) { return std::system(command); }
};

ZENTROPE_APP_TEST_MAIN(KeyComboTests)
#include "KeyComboTests.moc"
