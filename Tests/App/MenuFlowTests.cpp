// SPDX-License-Identifier: GPL-3.0-or-later
// The app's flows that go through a menu, driven as a user drives them: the tray icon in a real
// tray (trayer) and the items of its menus clicked with xdotool where they are drawn, the menu
// bar's File > Record…, a library card's menu. An item's action may end the very menu it sits in
// (the recording starts and the menu's window goes), so the suite also runs under valgrind's
// memcheck (App.MenuFlowTests.memcheck, label `memcheck`): the freeing and the writing are both
// in Qt, where a sanitizer build sees nothing.

#include <filesystem>
#include <functional>

#include <QApplication>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>

#include "AppTestMain.h"
#include "EditorFixtures.h"
#include "Library/Library.h"
#include "LibraryModel.h"
#include "Shell/AppController.h"
#include "Shell/TrayIcon.h"
#include "Windows/HomeWindowController.h"

using namespace travo;
using travo::app::AppController;
using State = travo::app::AppController::State;
namespace fs = std::filesystem;

namespace {

// Under memcheck everything takes many times longer.
int patience(int milliseconds) {
    return qEnvironmentVariableIsSet("ZENTROPE_MEMCHECK") ? milliseconds * 8 : milliseconds;
}

bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
    return QTest::qWaitFor(condition, patience(milliseconds));
}

void xdotool(const std::string& arguments) {
    const auto r = test::runCommand("xdotool " + arguments);
    QVERIFY2(r.status == 0, arguments.c_str());
}

// A click of `button` (1 left, 3 right) at a point of the screen, as the X server delivers one.
void clickAt(QPoint global, int button = 1) {
    xdotool("mousemove --sync " + std::to_string(global.x()) + " " + std::to_string(global.y()));
    QTest::qWait(patience(150));
    xdotool("click " + std::to_string(button));
}

std::vector<fs::path> bundles() {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(Library::recordings(), ec)) return out;
    for (const auto& entry : fs::directory_iterator(Library::recordings(), ec))
        if (entry.is_directory()) out.push_back(entry.path());
    return out;
}

// Every item below `item`, depth first.
void eachItem(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
    if (!item) return;
    visit(item);
    for (QQuickItem* child : item->childItems()) eachItem(child, visit);
}

// The visible item of `window` of type `typeName` whose text is `text`.
QQuickItem* findItem(QQuickWindow* window, const char* typeName, const QString& text) {
    QQuickItem* found = nullptr;
    eachItem(window ? window->contentItem() : nullptr, [&](QQuickItem* item) {
        if (!found && item->inherits(typeName) && item->isVisible() && item->width() > 0 &&
            item->property("text").toString() == text)
            found = item;
    });
    return found;
}

QPoint centreOf(QQuickItem* item) {
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

}  // namespace

class MenuFlowTests : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> sound_;
    test::ChildProcess tray_;
    std::unique_ptr<QSettings> store_;
    std::unique_ptr<AppController> app_;
    int terminated_ = 0;

    AppController& launchApp() {
        store_ = std::make_unique<QSettings>();
        app_ = std::make_unique<AppController>(QStringList{"zentrope"}, *store_, test::appPlatform(), test::exports());
        app_->terminate = [this] { ++terminated_; };
        app_->prefs().setOnboarded(true);
        // The countdown is what the first start runs inside the item's click.
        app_->prefs().setCountdown(true);
        [&] { QVERIFY(app_->launch()); }();
        return *app_;
    }

    // The tray icon, once the tray has taken it in: the middle of the tray's window, which is
    // as wide as the one icon it holds.
    QPoint trayIcon(AppController& app) {
        waitFor([&] { return app.trayIcon()->isVisible(); }, 15000);
        QPoint centre;
        waitFor(
            [&] {
                const auto r = test::runCommand("xdotool search --onlyvisible --class trayer getwindowgeometry --shell");
                QRegularExpressionMatch m = QRegularExpression("X=(\\d+)\\s+Y=(\\d+)\\s+WIDTH=(\\d+)\\s+HEIGHT=(\\d+)")
                                                .match(QString::fromStdString(r.out));
                if (r.status != 0 || !m.hasMatch() || m.captured(3).toInt() < 8) return false;
                centre = QPoint(m.captured(1).toInt() + m.captured(3).toInt() / 2,
                                m.captured(2).toInt() + m.captured(4).toInt() / 2);
                return true;
            },
            15000);
        return centre;
    }

    QMenu* openTrayMenu(AppController& app, int button) {
        clickAt(trayIcon(app), button);
        QMenu* menu = nullptr;
        waitFor(
            [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->isVisible();
            },
            10000);
        return menu;
    }

    // Clicks the item `text` of `menu` where it is drawn.
    void clickItem(QMenu* menu, const QString& text) {
        QVERIFY(menu);
        QAction* action = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == text) action = a;
        QVERIFY2(action, qPrintable(text));
        clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()));
    }

    void trayItem(AppController& app, int button, const QString& text) {
        QMenu* menu = openTrayMenu(app, button);
        QVERIFY2(menu, "no menu opened");
        clickItem(menu, text);
    }

private slots:
    void initTestCase() {
        sound_ = test::TestSoundServer::start();
        QVERIFY(sound_);
        tray_ = test::ChildProcess::spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                           "--height", "32", "--SetDockType", "true"});
        QVERIFY(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    }

    void init() {
        terminated_ = 0;
        QSettings().clear();
        std::error_code ec;
        fs::remove_all(Library::root(), ec);
    }

    void cleanup() {
        if (app_) {
            if (app_->state() == State::recording) app_->discard();
            if (app_->state() == State::starting) app_->abandonStart();
            waitFor([&] { return app_->state() == State::idle; }, 10000);
            QTest::qWait(300);
        }
        app_.reset();
        store_.reset();
    }

    // With a recording in the library: "Record Whole Screen" from the tray starts a recording
    // inside the item's click; "Restart" starts again on the same display and lets the first go
    // only once the second has begun; "Discard" ends it.
    void trayRecordRestartDiscard() {
        test::EditorBundle b;
        b.durationSeconds = 2;
        const fs::path kept = Library::recordings() / "2025-01-02 10.00.00";
        test::makeEditorBundle(kept, b);
        auto& app = launchApp();
        app.home()->hide();

        trayItem(app, 1, "Record Whole Screen");
        QVERIFY(waitFor([&] { return app.state() == State::recording; }, 30000));
        const fs::path first = app.session()->folder();
        QTest::qWait(1100);  // the next recording gets a folder name of its own (seconds)

        trayItem(app, 3, "Restart");
        QVERIFY(waitFor([&] { return app.state() == State::starting; }, 10000));
        QVERIFY(waitFor([&] { return app.state() == State::recording; }, 30000));
        QVERIFY(app.session()->folder() != first);
        QVERIFY(waitFor([&] { return !fs::exists(first); }, 60000));  // saved, then removed

        trayItem(app, 3, "Discard");
        QVERIFY(waitFor([&] { return app.state() == State::idle; }, 10000));
        QVERIFY(waitFor([&] { return bundles() == std::vector<fs::path>{kept}; }, 10000));
    }

    // "Record…" from the tray opens the picker; the menu bar's File > Record…, with the home
    // window showing, records as its record button does (here: an area, picked).
    void trayAndMenuBarRecordOpenThePicker() {
        auto& app = launchApp();
        QVERIFY(waitFor([&] { return app.home()->isVisible(); }, 10000));
        app.home()->hide();
        trayItem(app, 1, "Record…");
        QVERIFY(waitFor([&] { return app.state() == State::picking; }, 10000));
        xdotool("key Escape");
        QVERIFY(waitFor([&] { return app.state() == State::idle; }, 10000));

        app.prefs().setRecordMode(app::RecordMode::area);
        app.home()->show();
        QQuickWindow* window = app.home()->window();
        QVERIFY(waitFor([&] { return window && window->isExposed(); }, 10000));
        QQuickItem* file = nullptr;
        QVERIFY(waitFor([&] { return (file = findItem(window, "QQuickMenuBarItem", "File")) != nullptr; }, 10000));
        clickAt(centreOf(file));
        QQuickItem* record = nullptr;
        QVERIFY(waitFor([&] { return (record = findItem(window, "QQuickMenuItem", "Record…")) != nullptr; }, 10000));
        QTest::qWait(patience(300));  // the menu's opening transition
        clickAt(centreOf(record));
        QVERIFY(waitFor([&] { return app.state() == State::picking; }, 10000));
        xdotool("key Escape");
        QVERIFY(waitFor([&] { return app.state() == State::idle; }, 10000));
    }

    // A card's "Move to Bin" takes the card, and its menu, away.
    void cardMenuMovesARecordingToTheBin() {
        test::EditorBundle b;
        b.durationSeconds = 2;
        const fs::path folder = Library::recordings() / "2025-01-02 10.00.00";
        test::makeEditorBundle(folder, b);
        auto& app = launchApp();
        QQuickWindow* window = nullptr;
        QVERIFY(waitFor([&] { return (window = app.home()->window()) && window->isExposed(); }, 10000));
        QQuickItem* card = nullptr;
        QVERIFY(waitFor(
            [&] {
                card = nullptr;
                eachItem(window->contentItem(), [&](QQuickItem* item) {
                    if (!card && item->objectName() == "libraryCard" && item->isVisible()) card = item;
                });
                return card != nullptr;
            },
            10000));
        clickAt(centreOf(card), 3);
        QQuickItem* bin = nullptr;
        QVERIFY(waitFor([&] { return (bin = findItem(window, "QQuickMenuItem", "Move to Bin")) != nullptr; }, 10000));
        QTest::qWait(patience(300));
        clickAt(centreOf(bin));
        QVERIFY(waitFor([&] { return !fs::exists(folder); }, 10000));
        QVERIFY(waitFor([&] { return app.library().items().empty(); }, 10000));
    }

    // While recording, the tray's recording menu has "Quit Zentrope": the recording is saved,
    // then the app quits.
    void quitFromTheRecordingMenuSavesFirst() {
        auto& app = launchApp();
        app.home()->hide();
        app.menuRecordScreen();
        QVERIFY(waitFor([&] { return app.state() == State::recording; }, 30000));
        const fs::path folder = app.session()->folder();
        QTest::qWait(800);
        trayItem(app, 3, "Quit Zentrope");
        QVERIFY(waitFor([&] { return terminated_ > 0; }, 30000));
        QVERIFY(app.editors().empty());
        auto saved = Recording::load(folder);
        QVERIFY2(saved, saved ? "" : saved.error().message.c_str());
    }
};

ZENTROPE_APP_TEST_MAIN(MenuFlowTests)
#include "MenuFlowTests.moc"
