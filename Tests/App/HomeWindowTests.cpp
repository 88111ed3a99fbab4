// SPDX-License-Identifier: GPL-3.0-or-later
// The home window's rules and live parts (key caps, the level meter, the device menus, the camera
// preview and meter following what can be seen) and the library cards, on a real X server, real
// folders and real videos.

#include <filesystem>

#include <QQuickWindow>
#include <QSignalSpy>

#include "AppFixtures.h"
#include "AppTestMain.h"
#include "Library/Library.h"
#include "LibraryModel.h"
#include "Preferences.h"
#include "AppActions.h"
#include "Windows/DeviceList.h"
#include "Windows/HomeModel.h"
#include "Windows/HomeWindowController.h"
#include "Windows/LibraryCards.h"
#include "Windows/OnboardingModel.h"
#include "Windows/PermissionState.h"
#include "../Capture/PushCamera.h"

using namespace travo;
using namespace travo::app;
namespace fs = std::filesystem;
using Bar = HomeModel::Bar;

namespace {

// Stands for the rest of the app behind the home window. Only open() leaves a trace: it appends
// the folder, so a test can check both which recordings were opened and how many times. The other
// calls do nothing.
struct Actions final : AppActions {
    std::vector<fs::path> opened;
    void recordFromHome() override {}
    void open(const fs::path& folder) override { opened.push_back(folder); }
    void openSettings() override {}
    void relaunch() override {}
};

// Four probes that answer true at once, so what a test sees doesn't depend on the permissions of
// the machine it runs on.
PermissionState::Checks allGranted() {
    return {[] { return true; }, [] { return true; }, [] { return true; }, [] { return true; }};
}

// Builds the device list in the form HomeModel takes: maps with "id" and "name", in the order
// given. The choices test relies on that order.
QVariantList devicesList(std::initializer_list<std::pair<const char*, const char*>> list) {
    QVariantList out;
    for (auto [id, name] : list) out << QVariantMap{{"id", id}, {"name", name}};
    return out;
}

}  // namespace

class HomeWindowTests : public QObject {
    Q_OBJECT

private slots:
    // The wait has to come first: work left on the shared worker by the previous test could
    // otherwise still write below the library root while it is being removed. Clearing the
    // settings also resets the first-run flow, which the tests that need it finished switch off
    // themselves.
    void init() {
        QVERIFY(test::worker().waitForIdle());
        fs::remove_all(Library::root());
        QSettings().clear();
    }

    // Modifier glyphs are split off one by one from the front, and the first other character ends
    // the splitting: what follows is one cap, whatever it holds. So "⌃A⌘" gives "⌃" and "A⌘". An
    // empty label gives no caps, not one empty cap.
    void keyCapsSplitLeadingModifiers_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("caps");
        QTest::newRow("⌘⇧5") << "⌘⇧5" << QStringList{"⌘", "⇧", "5"};
        QTest::newRow("the default hotkey") << "⌥⇧⌘5" << QStringList{"⌥", "⇧", "⌘", "5"};
        QTest::newRow("no modifier glyphs") << "F5" << QStringList{"F5"};
        QTest::newRow("a named key keeps its name") << "⌃Space" << QStringList{"⌃", "Space"};
        QTest::newRow("a glyph after the key stays in the key") << "⌃A⌘" << QStringList{"⌃", "A⌘"};
        QTest::newRow("modifiers only") << "⌃⌥" << QStringList{"⌃", "⌥"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void keyCapsSplitLeadingModifiers() {
        QFETCH(QString, label);
        QFETCH(QStringList, caps);
        QCOMPARE(HomeModel::keyCaps(label), caps);
    }

    // A bar is lit when level × count is above its index. With 16 bars and a level of 0.5 the
    // product is 8, so bar 8 stays dark; at 0.51 it is 8.16 and the bar lights. The colour comes
    // from the bar's place and not from the level, so the colour rows use the full level and vary
    // only the index.
    void levelMeterLightsBarsByLevel_data() {
        QTest::addColumn<int>("i");
        QTest::addColumn<double>("level");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("bar");
        // 16 bars: bar 11 is at 0.6875 (green), 12 at 0.75 (yellow), 14 at 0.875 (yellow), 15 at 0.9375 (red).
        QTest::newRow("silence lights nothing") << 0 << 0.0 << true << int(Bar::off);
        QTest::newRow("the first bar lights above 0") << 0 << 0.01 << true << int(Bar::green);
        QTest::newRow("level × count equal to i is not above it") << 8 << 0.5 << true << int(Bar::off);
        QTest::newRow("just above") << 8 << 0.51 << true << int(Bar::green);
        QTest::newRow("bar 11 is green") << 11 << 1.0 << true << int(Bar::green);
        QTest::newRow("bar 12 is yellow") << 12 << 1.0 << true << int(Bar::yellow);
        QTest::newRow("bar 14 (0.875) is still yellow") << 14 << 1.0 << true << int(Bar::yellow);
        QTest::newRow("bar 15 is red") << 15 << 1.0 << true << int(Bar::red);
        QTest::newRow("an inactive meter lights nothing") << 0 << 1.0 << false << int(Bar::off);
    }
    void levelMeterLightsBarsByLevel() {
        QFETCH(int, i);
        QFETCH(double, level);
        QFETCH(bool, active);
        QFETCH(int, bar);
        // The rows are worked out for a count of 16; with another count both the lighting limit
        // and the colour of an index would move.
        QCOMPARE(int(HomeModel::bar(i, 16, level, active)), bar);
    }

    void deviceMenuLabelsAndChoices() {
        const QVariantList mics = devicesList({{"usb-1", "USB Microphone"}, {"builtin", "Built-in Audio"}});
        // The first argument is the stored choice: an empty string means none and gives the text
        // for "off", "default" gives the name of the system's default device, and anything else is
        // looked up as an id in the list.
        QCOMPARE(HomeModel::deviceLabel("", "No microphone", mics, "Built-in Audio"), "No microphone");
        QCOMPARE(HomeModel::deviceLabel("default", "No microphone", mics, "Built-in Audio"), "Built-in Audio");
        QCOMPARE(HomeModel::deviceLabel("usb-1", "No microphone", mics, "Built-in Audio"), "USB Microphone");
        // Unplugged.
        QCOMPARE(HomeModel::deviceLabel("usb-2", "No microphone", mics, "Built-in Audio"), "Default");

        // The order is fixed: the "off" choice, a divider, the default with its device's name in
        // brackets, then the devices as listed. The default's own device appears again under its
        // id, so a user can pin it.
        auto choices = HomeModel::deviceChoices("No microphone", mics, "Built-in Audio");
        QStringList labels, values;
        for (const auto& c : choices) {
            // A divider is written as a dash here because its value reads as empty, just like that
            // of the "off" choice; the values alone couldn't tell the two apart.
            labels << (c.toMap()["divider"].toBool() ? "—" : c.toMap()["label"].toString());
            values << c.toMap()["value"].toString();
        }
        QCOMPARE(labels,
                 (QStringList{"No microphone", "—", "Default (Built-in Audio)", "USB Microphone", "Built-in Audio"}));
        QCOMPARE(values, (QStringList{"", "", "default", "usb-1", "builtin"}));
        // Without a default device there is no "Default" choice.
        QCOMPARE(HomeModel::deviceChoices("No camera", {}, "").size(), 2);
    }

    // Up to and including 1.0 the number is a share of the work and is cut to whole percent: 0.999
    // gives 99.9 and so "99%". The finished mark has to lie outside that range, or a copy at
    // exactly 1.0 would be announced as ready before it is.
    void cardTexts_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.42") << 0.42 << "Copying 42%";
        QTest::newRow("truncated, not rounded") << 0.999 << "Copying 99%";
        QTest::newRow("start") << 0.0 << "Copying 0%";
        QTest::newRow("exactly 1 is still copying") << 1.0 << "Copying 100%";
        QTest::newRow("the finished mark") << LibraryModel::kDone << "Copied, ready to paste";
        QTest::newRow("2") << 2.0 << "Copied, ready to paste";
    }
    void cardTexts() {
        QFETCH(double, progress);
        QFETCH(QString, text);
        QCOMPARE(LibraryCards::copyText(progress), text);
    }

    // Seconds are rounded to the nearest whole one before they are split, so 59.6 becomes 60 and
    // reads "1:00", not "0:60". Hours show up only when there are some: 754 is 12 × 60 + 34, while
    // 3725 is 3600 + 2 × 60 + 5, and the minutes then get a leading zero.
    void durationTexts() {
        QCOMPARE(LibraryCards::durationText(0.4), "0:00");
        QCOMPARE(LibraryCards::durationText(42.2), "0:42");
        QCOMPARE(LibraryCards::durationText(59.6), "1:00");
        QCOMPARE(LibraryCards::durationText(754), "12:34");
        QCOMPARE(LibraryCards::durationText(3725), "1:02:05");
    }

    // An unsaved recording: "Not saved", its own subtitle, a click shows screen.mov and opens no
    // editor, and no copy is started for it.
    void anUnsavedCardRevealsItsMovie() {
        // A folder with a screen.mov and no meta.json is what makes an item unsaved; nothing else
        // needs to be set up for it.
        const fs::path folder = Library::recordings() / "2025-03-03 10.00.00";
        test::makeVideo(folder / "screen.mov", 1);
        test::HomeModels models(allGranted());
        // The names refer to the members of `models` and aren't copies, so they are good only as
        // long as `models` lives.
        auto& [store, prefs, permissions, library, devices] = models;
        QCOMPARE(library.items().size(), size_t(1));
        LibraryCards cards(library);
        std::vector<fs::path> revealed;
        // Takes the place of the step that shows a path to the user, so the test can read exactly
        // which path was asked for.
        cards.revealer = [&](const fs::path& p) { revealed.push_back(p); };
        Actions actions;
        OnboardingModel onboarding(prefs, permissions);
        HomeModel home(prefs, permissions, devices, cards, onboarding, &actions);

        const QModelIndex card = cards.index(0);
        QVERIFY(cards.data(card, LibraryCards::unsavedRole).toBool());
        QCOMPARE(cards.data(card, LibraryCards::subtitleRole).toString(), "Zentrope stopped before saving");
        QVERIFY(cards.data(card, LibraryCards::helpRole).toString().endsWith("Click to show it in the file manager."));
        // The return value tells the caller whether to go on and open the recording. For an
        // unsaved card it is false, and the click has already been dealt with by revealing the
        // movie; for a saved one it is true and nothing has been revealed.
        QVERIFY(!cards.activate(0));
        QCOMPARE(revealed, std::vector<fs::path>{folder / "screen.mov"});
        QVERIFY(actions.opened.empty());
        cards.reveal(0);
        QCOMPARE(revealed.back(), folder / "screen.mov");
        cards.copy(0);
        // A copy that is accepted is listed at once, before any exporting is done, so an empty
        // list straight after the call shows that it was refused, with no need to wait.
        QVERIFY(library.copying().empty());
        // Opening a row that isn't there does nothing.
        home.open(5);
        QVERIFY(actions.opened.empty());
    }

    // A saved recording whose screen video is gone: the card says so and copies nothing, and it
    // still opens (the editor says the same).
    void aCardWithoutItsScreenVideoSaysWhatIsMissing() {
        const fs::path folder = Library::recordings() / "2025-03-04 10.00.00";
        RecordingMeta m;
        m.created = *parseISODate("2025-03-04T10:00:00Z");
        m.kind = CaptureKind::display;
        m.captureRect = Rect(0, 0, 320, 180);
        m.videoSize = {320, 180};
        m.duration = 3;
        fs::create_directories(folder);
        // Writes the bundle's data with an empty event log and no screen.mov beside it. The item
        // therefore counts as saved, with a problem, which is a different state from the unsaved
        // one above: there the movie is present and the data is missing.
        QVERIFY(bool(Recording(folder, m, EventLog{}).save()));
        test::HomeModels models(allGranted());
        auto& [store, prefs, permissions, library, devices] = models;
        LibraryCards cards(library);
        const QModelIndex card = cards.index(0);
        QCOMPARE(cards.data(card, LibraryCards::problemRole).toString(), "No screen video");
        QVERIFY(cards.data(card, LibraryCards::helpRole).toString().contains("screen.mov"));
        QVERIFY(!cards.data(card, LibraryCards::unsavedRole).toBool());
        QVERIFY(cards.activate(0));
        // Both formats are tried, since both are made from the same screen video and must be
        // refused for the same reason.
        cards.copy(0);
        cards.copyAsGif(0);
        QVERIFY(library.copying().empty());
        // Back again: the card is whole.
        test::makeVideo(folder / "screen.mov", 1);
        // Asks for the reload directly, so the test doesn't have to wait for the folder watcher to
        // notice the new file.
        library.reload();
        // The index is fetched again because a QModelIndex isn't meant to be kept across changes
        // of its model; the one taken before the reload may no longer be valid.
        QCOMPARE(cards.data(cards.index(0), LibraryCards::problemRole).toString(), "");
    }

    void aSavedCardOpensAndShowsItsFolder() {
        const fs::path folder = Library::recordings() / "2025-03-02 10.00.00";
        RecordingMeta m;
        m.created = *parseISODate("2025-03-02T10:00:00Z");
        m.kind = CaptureKind::window;
        m.appName = "Editor";
        m.captureRect = Rect(0, 0, 320, 180);
        m.videoSize = {320, 180};
        // Differs from the one-second movie written below on purpose of the check: the "0:42" on
        // the card can then only come from the stored duration, 42.4 rounded, and not from the
        // file.
        m.duration = 42.4;
        fs::create_directories(folder);
        QVERIFY(bool(Recording(folder, m, EventLog{}).save()));
        test::makeVideo(folder / "screen.mov", 1);
        test::HomeModels models(allGranted());
        auto& [store, prefs, permissions, library, devices] = models;
        LibraryCards cards(library);
        std::vector<fs::path> revealed;
        cards.revealer = [&](const fs::path& p) { revealed.push_back(p); };
        Actions actions;
        OnboardingModel onboarding(prefs, permissions);
        HomeModel home(prefs, permissions, devices, cards, onboarding, &actions);

        const QModelIndex card = cards.index(0);
        QCOMPARE(cards.data(card, LibraryCards::titleRole).toString(), "Editor");
        QCOMPARE(cards.data(card, LibraryCards::durationRole).toString(), "0:42");
        QCOMPARE(cards.data(card, LibraryCards::subtitleRole).toString(), LibraryModel::date(library.items()[0].created));
        QVERIFY(cards.activate(0));
        home.open(0);
        // Exactly one entry: activate() only answers that the card may be opened, and home.open()
        // does the opening.
        QCOMPARE(actions.opened, std::vector<fs::path>{folder});
        cards.reveal(0);
        // For a saved recording the folder itself is shown, where an unsaved one shows the movie
        // inside it. That there is a single entry also proves that activate() revealed nothing.
        QCOMPARE(revealed, std::vector<fs::path>{folder});
        // The thumbnail is made in the background after the library model has listed the folder,
        // so the role turns true some time later.
        QTRY_VERIFY_WITH_TIMEOUT(cards.data(card, LibraryCards::hasThumbnailRole).toBool(), 20000);
    }

    // The meter on a real sound server: it runs while the window shows, reads a tone played into
    // the default device, and stops (reading 0) when the window goes.
    void theMeterReadsTheMicrophoneWhileShowing() {
        auto sound = test::TestSoundServer::start();
        QVERIFY(sound);
        QSettings store;
        Preferences prefs(store);
        // Chosen before the device model is made, so that the only thing still missing for the
        // meter to run is the window showing.
        prefs.setMicrophone("default");
        auto desktop = makeX11DesktopPlatform();  // its sound: the server just started
        DeviceList devices(prefs, Devices::Services{desktop->cameras(), desktop->sound(), {}});
        QVERIFY(devices.microphoneAllowed());
        // A chosen and allowed microphone isn't enough: the meter needs the window to show as
        // well. The end of this test checks the other half, showing without a choice.
        QVERIFY(!devices.meterRunning());
        devices.setShowing(true);
        QVERIFY(devices.meterRunning());
        auto tone = sound->playTone(440, 3, 0.8);
        QTRY_VERIFY_WITH_TIMEOUT(devices.level() > 0.5, 5000);
        // The level is read afresh here and may have dropped since the wait ended. Bar 0 lights
        // for anything above 0, so the check still holds on a quieter reading.
        QVERIFY(HomeModel::bar(0, 16, devices.level(), devices.meterRunning()) == Bar::green);
        devices.setShowing(false);
        QVERIFY(!devices.meterRunning());
        // Compared exactly: stopping sets the level to 0 at once instead of letting the last
        // reading fade or stay on the bars.
        QCOMPARE(devices.level(), 0.0);
        // No meter while nothing is chosen.
        prefs.setMicrophone("");
        devices.setShowing(true);
        QVERIFY(!devices.meterRunning());
    }

    // "Copy Video" from a card: the badge counts up, then says it is ready.
    void aCopyShowsItsProgressOnTheCard() {
        QSettings store;
        Preferences prefs(store);
        const fs::path folder = Library::recordings() / "2025-03-02 10.00.00";
        RecordingMeta m;
        m.created = *parseISODate("2025-03-02T10:00:00Z");
        m.kind = CaptureKind::display;
        m.captureRect = Rect(0, 0, 320, 180);
        m.videoSize = {320, 180};
        m.duration = 2;
        fs::create_directories(folder);
        QVERIFY(bool(Recording(folder, m, EventLog{}).save()));
        test::makeVideo(folder / "screen.mov", 2);
        // The model lists the folder while it is being constructed, so the bundle and its movie
        // have to be on disk before this line.
        LibraryModel library(Library::recordings(), prefs, test::exports());
        LibraryCards cards(library);
        QStringList texts;
        // Connected before copy() so that the first text isn't missed. The signal may also come
        // for changes that leave the badge as it is, such as a new thumbnail, so empty texts and
        // repeats are dropped and the list holds only the steps a user would see.
        connect(&cards, &LibraryCards::dataChanged, this, [&] {
            const QString t = cards.data(cards.index(0), LibraryCards::copyTextRole).toString();
            if (!t.isEmpty() && (texts.isEmpty() || texts.back() != t)) texts << t;
        });
        cards.copy(0);
        QVERIFY(cards.data(cards.index(0), LibraryCards::copyingRole).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(texts.contains("Copied, ready to paste"), 60000);
        // The first text must be a percentage, which shows that the badge didn't jump straight to
        // the finished text.
        QVERIFY(texts.front().startsWith("Copying "));
        QVERIFY(cards.data(cards.index(0), LibraryCards::copyDoneRole).toBool());
        // The badge goes away a little later.
        QTRY_VERIFY_WITH_TIMEOUT(!cards.data(cards.index(0), LibraryCards::copyingRole).toBool(), 5000);
    }

    // The live camera preview and the meter run only while the window can be seen: shown, and not
    // wholly covered by another window.
    void coveringTheWindowStopsThePreview() {
        QSettings store;
        Preferences prefs(store);
        // With the first-run flow still active the preview would stay off outside its device page,
        // and showing the window would start nothing.
        prefs.setOnboarded(true);
        prefs.setCamera("default");
        // Gives a frame only when the test pushes one, so the test decides when the preview has
        // something to show. The null beside it in the services means there is no sound, and so no
        // meter here.
        auto camera = std::make_shared<test::PushCamera>();
        DeviceList devices(prefs, Devices::Services{camera, nullptr, {}});
        LibraryModel library(Library::recordings(), prefs, test::exports());
        Actions actions;
        PermissionState permissions(allGranted(), test::worker());
        HomeWindowController home(travo::test::appPlatform(), prefs, permissions, library, actions, devices);
        QVERIFY(!devices.showing());
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(home.window()));
        // `showing` follows events from the window system, which arrive after show() has returned,
        // so it is polled. The camera and the permission polling are tied to it and can be checked
        // directly afterwards.
        QTRY_VERIFY(devices.showing());
        QVERIFY(devices.cameraRunning());
        QVERIFY(permissions.polling());

        // Frames reach the preview.
        QSignalSpy preview(&devices, &DeviceList::previewChanged);
        camera->push(1.0);
        QTRY_VERIFY(!devices.preview().isNull());
        QCOMPARE(devices.preview().size(), QSize(320, 240));

        // A window on top that covers it all.
        QWindow cover;
        // Without a frame and kept on top, the window has neither a title bar nor another window
        // that could leave part of the home window in view. A strip left uncovered would count as
        // seen and keep the camera on.
        cover.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // The whole screen and not just its available area, so the home window is covered wherever
        // it was placed.
        cover.setGeometry(home.window()->screen()->geometry());
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        // The wait before this only tells that the cover is up. The home window learns that it is
        // hidden through an event of its own, which may come later.
        QTRY_VERIFY_WITH_TIMEOUT(!devices.showing(), 5000);
        QVERIFY(!devices.cameraRunning());
        // The last frame is dropped along with the camera, so a window that comes back doesn't
        // first show an old picture.
        QVERIFY(devices.preview().isNull());
        QVERIFY(!permissions.polling());

        cover.hide();
        QTRY_VERIFY_WITH_TIMEOUT(devices.showing(), 5000);
        QVERIFY(devices.cameraRunning());

        // Closing hides it; the preview stops once it has left the screen.
        home.window()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!devices.showing(), 5000);
        QVERIFY(!home.isVisible());
        // Closing only hides the window: the same controller can show it again, and the camera
        // starts anew.
        home.show();
        QTRY_VERIFY_WITH_TIMEOUT(devices.showing(), 5000);
        home.hide();
        QTRY_VERIFY(!devices.showing());
    }

    // The window opens centred the first time, then where the user left it, in the size they
    // gave it; a kept frame that is no longer on any screen (or is not a frame) opens centred.
    void theWindowComesBackWhereItWasLeft() {
        QSettings store;
        // Removing a group in QSettings also removes the keys below it, here "windowFrame/Home",
        // so the first window finds no kept frame.
        store.remove("windowFrame");
        Preferences prefs(store);
        prefs.setOnboarded(true);
        DeviceList devices(prefs, Devices::Services{});
        LibraryModel library(Library::recordings(), prefs, test::exports());
        Actions actions;
        PermissionState permissions(allGranted(), test::worker());
        // Centred; on a screen too low for that with a title bar above (this one is 720 high),
        // as high as leaves the title bar on it.
        auto centred = [](QWindow* w) {
            // One pixel of slack is needed because whole-number halves differ: in an area 1280
            // wide starting at 0, QRect::center() gives 639, while a window 900 wide at 190 has
            // its middle at 190 + 450 = 640.
            const QRect area = w->screen()->availableGeometry();
            return std::abs(w->x() + w->width() / 2 - area.center().x()) <= 1 &&
                   (std::abs(w->y() + w->height() / 2 - area.center().y()) <= 1 ||
                    w->y() == area.top() + HomeWindowController::kTitleRoom);
        };
        {
            // The controller lives in a block of its own. Its end is the end of one run of the
            // app, and the next block has to find the frame in the settings, as after a restart.
            HomeWindowController home(travo::test::appPlatform(), prefs, permissions, library, actions, devices);
            home.show();
            QVERIFY(QTest::qWaitForWindowExposed(home.window()));
            const QRect area = home.window()->screen()->availableGeometry();
            QCOMPARE(home.window()->size(), QSize(HomeWindowController::kWidth, HomeWindowController::kHeight)
                                                .boundedTo(area.size() - QSize(0, HomeWindowController::kTitleRoom)));
            QVERIFY(area.contains(home.window()->geometry()));
            QVERIFY(centred(home.window()));
            home.window()->setGeometry(QRect(120, 50, 900, 660));
            // Moving a window is a request that the window manager carries out later. Closing
            // before it has done so could keep the old frame.
            QTRY_COMPARE(home.window()->geometry(), QRect(120, 50, 900, 660));
            home.window()->close();
            QTRY_VERIFY(!home.isVisible());
        }
        QCOMPARE(store.value("windowFrame/Home").toRect(), QRect(120, 50, 900, 660));
        {
            HomeWindowController home(travo::test::appPlatform(), prefs, permissions, library, actions, devices);
            home.show();
            QVERIFY(QTest::qWaitForWindowExposed(home.window()));
            QTRY_COMPARE(home.window()->geometry(), QRect(120, 50, 900, 660));
            // Moved again: kept as soon as the desktop has moved it, so a quit with the window
            // open finds it kept.
            home.window()->setGeometry(QRect(200, 40, 1000, 670));
            QTRY_COMPARE(store.value("windowFrame/Home").toRect(), QRect(200, 40, 1000, 670));
        }
        // Checked again after the controller is gone: taking down a window that is still open must
        // not overwrite the kept frame.
        QCOMPARE(store.value("windowFrame/Home").toRect(), QRect(200, 40, 1000, 670));
        for (const QVariant& kept :
             {QVariant(QRect(9000, 9000, 900, 680)), QVariant(QString("here")), QVariant(QRect(100, 100, 10, 10))}) {
            // Has to be stored before the controller is made and shown, since that is when the
            // frame is taken up.
            store.setValue("windowFrame/Home", kept);
            HomeWindowController home(travo::test::appPlatform(), prefs, permissions, library, actions, devices);
            home.show();
            QVERIFY(QTest::qWaitForWindowExposed(home.window()));
            // The 10 × 10 frame lies on the screen, so its place still counts and only its size is
            // mended. The other two values give no usable place at all, and those windows must
            // open centred.
            if (kept.typeId() == QMetaType::QRect && kept.toRect().width() == 10) {
                // Too small a kept size grows to the minimum, where it was as far as the screen
                // (1280 x 720, a title bar's room kept above) lets it stay.
                QTRY_COMPARE(home.window()->geometry(),
                             QRect(100, 720 - HomeWindowController::kMinimumHeight, HomeWindowController::kMinimumWidth,
                                   HomeWindowController::kMinimumHeight));
            } else {
                QTRY_VERIFY2(centred(home.window()), qPrintable(kept.toString()));
            }
        }
    }

    // On the app controller's device model: the window drives its `showing`, and a camera held for
    // a recording is the very one the preview shows.
    void theWindowSharesTheControllersDevices() {
        QSettings store;
        Preferences prefs(store);
        prefs.setOnboarded(true);
        prefs.setCamera("default");
        auto camera = std::make_shared<test::PushCamera>();
        // Lets the device engine, which knows only std::string choices, work on the same
        // Preferences as the window. Nothing is cached here: reads and writes go straight through.
        // It keeps a reference, so the Preferences must outlive the engine.
        struct Settings final : DeviceSettings {
            Preferences& prefs;
            explicit Settings(Preferences& p) : prefs(p) {}
            std::string camera() const override { return prefs.camera().toStdString(); }
            std::string microphone() const override { return prefs.microphone().toStdString(); }
            void setCamera(const std::string& v) override { prefs.setCamera(QString::fromStdString(v)); }
            void setMicrophone(const std::string& v) override { prefs.setMicrophone(QString::fromStdString(v)); }
        };
        auto engine = Devices::make(std::make_shared<Settings>(prefs), true, Devices::Services{camera, nullptr, {}});
        LibraryModel library(Library::recordings(), prefs, test::exports());
        Actions actions;
        PermissionState permissions(allGranted(), test::worker());
        HomeWindowController home(travo::test::appPlatform(), prefs, permissions, library, actions, *engine);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(home.window()));
        QTRY_VERIFY(engine->showing);
        QVERIFY(engine->camera());
        // Kept for the comparison below, which asks for the very same pipeline and not just for
        // some running camera.
        const auto shown = engine->camera();
        engine->hold();
        // Applies the rules again with both claims in force, the window and the hold. The running
        // pipeline has to be kept; opening a second one would raise `opened` to 2.
        engine->refresh();
        QCOMPARE(engine->camera(), shown);  // one pipeline
        QCOMPARE(camera->opened.load(), 1);
        home.hide();
        QTRY_VERIFY(!engine->showing);
        QVERIFY(engine->camera());  // still held
        // With the window hidden, the hold was the last thing that needed the camera, so after
        // this and a refresh it must be gone.
        engine->release();
        engine->refresh();
        QVERIFY(!engine->camera());
    }

    // During the first-run flow the preview and the meter run only on the camera-and-microphone page.
    void theFlowRunsThePreviewOnlyOnItsDevicePage() {
        QSettings store;
        Preferences prefs(store);
        prefs.setCamera("default");
        auto camera = std::make_shared<test::PushCamera>();
        DeviceList devices(prefs, Devices::Services{camera, nullptr, {}});
        LibraryModel library(Library::recordings(), prefs, test::exports());
        Actions actions;
        PermissionState permissions(allGranted(), test::worker());
        HomeWindowController home(travo::test::appPlatform(), prefs, permissions, library, actions, devices);
        // The settings were cleared before the test and nothing marks the flow as done, so it
        // starts by itself.
        QVERIFY(home.onboarding().active());
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(home.window()));
        // A wrong start of the preview would come late, with the window's events. Checking without
        // this pause could pass simply because it looked too early.
        QTest::qWait(100);
        QVERIFY(!devices.showing());
        home.onboarding().next();
        home.onboarding().next();
        QCOMPARE(home.onboarding().step(), OnboardingModel::Step::cameraAndMic);
        QTRY_VERIFY(devices.showing());
        QVERIFY(devices.cameraRunning());
        // The window is as visible as before, so it is the change of page alone that stops the
        // preview.
        home.onboarding().next();
        QTRY_VERIFY(!devices.showing());
        home.onboarding().setStep(OnboardingModel::Step::ready);
        // Ending the flow brings up the home page, which has a preview of its own, so the camera
        // comes back without the window being shown anew.
        home.onboarding().finish();
        QTRY_VERIFY(devices.showing());
        home.hide();
    }
};

ZENTROPE_APP_TEST_MAIN(HomeWindowTests)
#include "HomeWindowTests.moc"
