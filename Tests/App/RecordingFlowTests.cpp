// SPDX-License-Identifier: GPL-3.0-or-later
// The recording flow on its own, without a tray icon or a home window: a host that writes down
// what the flow asks of the shell, the X11 screen of an Xvfb display, real sessions, real bundles
// on disk. What the flow does at each step: the home window back only for an attempt that asked
// for it, the editor on a saved recording, the alerts, the answer to a quit; a restart that keeps
// the first recording until the second has begun; no folder left by a start that failed.

#include <filesystem>
#include <functional>

#include <QSignalSpy>

#include "AppTestMain.h"
#include "Capture/Devices.h"
#include "Library/Library.h"
#include "LibraryModel.h"
#include "Preferences.h"
#include "Shell/RecordingFlow.h"

using namespace travo;
using travo::app::Choice;
using travo::app::RecordingFlow;
using State = travo::app::RecordingFlow::State;
using Mode = travo::app::RecordingFlow::TargetMode;
namespace fs = std::filesystem;

namespace {

bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
    return QTest::qWaitFor(condition, milliseconds);
}

std::vector<fs::path> bundles() {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(Library::recordings(), ec)) return out;
    for (const auto& entry : fs::directory_iterator(Library::recordings(), ec))
        if (entry.is_directory()) out.push_back(entry.path());
    return out;
}

class NoDeviceSettings final : public DeviceSettings {
public:
    std::string camera() const override { return {}; }
    std::string microphone() const override { return {}; }
    void setCamera(const std::string&) override {}
    void setMicrophone(const std::string&) override {}
};

// What the flow asked of its shell.
struct Calls {
    int homeBack = 0;
    int answerQuit = 0;
    std::vector<fs::path> editors;
    std::vector<std::pair<QString, QString>> alerts;
};

}  // namespace

class RecordingFlowTests : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> sound_;
    std::unique_ptr<QSettings> store_;
    std::unique_ptr<app::Preferences> prefs_;
    std::unique_ptr<app::LibraryModel> library_;
    std::shared_ptr<Devices> devices_;
    std::unique_ptr<RecordingFlow> flow_;
    Calls calls_;

    RecordingFlow& makeFlow(RecordingFlow::Services services = RecordingFlow::Services::of(*test::appPlatform())) {
        store_ = std::make_unique<QSettings>();
        prefs_ = std::make_unique<app::Preferences>(*store_);
        prefs_->setCountdown(false);
        library_ = std::make_unique<app::LibraryModel>(Library::recordings(), *prefs_, test::exports());
        Devices::Services d;
        d.mainExecutor = app::guiExecutor();
        devices_ = Devices::make(std::make_shared<NoDeviceSettings>(), false, d);
        RecordingFlow::Host host;
        host.homeBack = [this] { ++calls_.homeBack; };
        host.openEditor = [this](const Recording& r) { calls_.editors.push_back(r.folder); };
        host.alert = [this](const QString& title, const QString& text) { calls_.alerts.emplace_back(title, text); };
        host.answerQuit = [this] { ++calls_.answerQuit; };
        flow_ = std::make_unique<RecordingFlow>(std::move(host), *store_, *prefs_, *library_, *devices_,
                                                test::appPlatform(), std::move(services), test::worker());
        return *flow_;
    }

    void record(RecordingFlow& flow, bool returnHome = false) {
        flow.chooseTarget(Mode::screen, returnHome);
        QVERIFY(waitFor([&] { return flow.state() == State::recording; }));
    }

private slots:
    void initTestCase() {
        sound_ = test::TestSoundServer::start();
        QVERIFY(sound_);
    }

    void init() {
        calls_ = {};
        QSettings().clear();
        std::error_code ec;
        fs::remove_all(Library::root(), ec);
    }

    void cleanup() {
        if (flow_) {
            flow_->discard();
            flow_->abandonStart();
            flow_->cancelPicking();
            waitFor([&] { return flow_->state() == State::idle; }, 10000);
            QTest::qWait(200);
        }
        flow_.reset();
        library_.reset();
        devices_.reset();
        prefs_.reset();
        store_.reset();
    }

    // Every step change is signalled, and the saved recording goes to the editor; the home window
    // comes back only for an attempt that asked for it.
    void aRecordingIsSavedAndHandedToTheEditor_data() {
        QTest::addColumn<bool>("returnHome");
        QTest::newRow("from the home window") << true;
        QTest::newRow("from the tray") << false;
    }
    void aRecordingIsSavedAndHandedToTheEditor() {
        QFETCH(bool, returnHome);
        auto& flow = makeFlow();
        QSignalSpy changes(&flow, &RecordingFlow::stateChanged);
        record(flow, returnHome);
        QCOMPARE(flow.returnHome(), returnHome);
        QCOMPARE(library_->recordingNow(), std::optional<fs::path>(flow.session()->folder()));
        QTest::qWait(600);
        QVERIFY(flow.elapsed() > 0.3);
        flow.stop();
        QCOMPARE(flow.state(), State::stopping);
        QVERIFY(waitFor([&] { return flow.state() == State::idle; }));
        QList<State> seen;
        for (const auto& c : changes) seen << c.at(0).value<State>();
        QCOMPARE(seen, (QList<State>{State::starting, State::recording, State::stopping, State::idle}));
        QCOMPARE(calls_.editors.size(), size_t(1));
        QVERIFY(Recording::load(calls_.editors[0]));
        QCOMPARE(calls_.homeBack, returnHome ? 1 : 0);
        QVERIFY(calls_.alerts.empty());
        QVERIFY(!library_->recordingNow());
        QVERIFY(!flow.holdingCamera());
    }

    // A quit while recording waits for the save and opens no editor; while starting it gives up
    // and answers at once; while idle it answers at once.
    void aQuitIsAnsweredOnceNothingIsLost() {
        auto& flow = makeFlow();
        flow.requestQuit();
        QCOMPARE(calls_.answerQuit, 1);
        record(flow, true);
        const fs::path folder = flow.session()->folder();
        QTest::qWait(500);
        flow.requestQuit();
        QCOMPARE(flow.state(), State::stopping);
        QVERIFY(flow.quitting());
        QCOMPARE(calls_.answerQuit, 1);
        QVERIFY(waitFor([&] { return calls_.answerQuit == 2; }));
        QVERIFY(calls_.editors.empty());
        QCOMPARE(calls_.homeBack, 0);  // the app is going
        QVERIFY(Recording::load(folder));
    }

    // Restart keeps the first recording until the second has begun: given up in its countdown,
    // the first is still there, saved; begun, the first goes.
    void restartLetsTheFirstGoOnlyOnceTheSecondHasBegun() {
        auto& flow = makeFlow();
        record(flow);
        const fs::path first = flow.session()->folder();
        QTest::qWait(1100);  // the next recording's folder name differs (seconds)
        prefs_->setCountdown(true);
        flow.restart();
        QCOMPARE(flow.state(), State::starting);
        flow.countdownEnded(flow.startToken(), false);  // Esc
        QCOMPARE(flow.state(), State::idle);
        QVERIFY(waitFor([&] { return bool(Recording::load(first)); }));
        QTest::qWait(300);
        QVERIFY(fs::exists(first));
        QCOMPARE(bundles(), std::vector<fs::path>{first});
        QCOMPARE(calls_.homeBack, 0);

        prefs_->setCountdown(false);
        record(flow);
        const fs::path second = flow.session()->folder();
        QTest::qWait(1100);
        flow.restart();
        QVERIFY(waitFor([&] { return flow.state() == State::recording; }));
        const fs::path third = flow.session()->folder();
        QVERIFY(third != second);
        // The first is saved before it is removed: slow on a busy machine.
        QVERIFY(waitFor([&] { return !fs::exists(second); }, 60000));
        QVERIFY(fs::exists(first));
        QCOMPARE(*flow.lastChoice(), flow.mainDisplayChoice());
        QVERIFY(calls_.editors.empty());
    }

    // However a start fails, no folder of it is left: a target that is gone, a screen that
    // can't be read at all.
    void aFailedStartLeavesNoFolder_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("the window is gone") << "gone";
        QTest::newRow("no screen to list") << "no screen";
    }
    void aFailedStartLeavesNoFolder() {
        QFETCH(QString, failure);
        RecordingFlow::Services services = RecordingFlow::Services::of(*test::appPlatform());
        if (failure == "no screen") services.screen = nullptr;
        auto& flow = makeFlow(services);
        if (failure == "gone") flow.start(Choice::window(0x7ffffff0u, 0, Rect(0, 0, 100, 100)));
        else flow.start(Choice::display(1, Rect(0, 0, 640, 480)));
        QVERIFY(waitFor([&] { return !calls_.alerts.empty(); }));
        QCOMPARE(calls_.alerts[0].first, QStringLiteral("Couldn't start recording"));
        QCOMPARE(flow.state(), State::idle);
        QVERIFY(waitFor([&] { return bundles().empty(); }));
        QVERIFY(waitFor([&] { return !library_->recordingNow(); }));
    }

    // Picking, given up by Esc (the picker's cancel), lets go of the camera and brings the home
    // window back for an attempt that came from it.
    void pickingGivenUp() {
        auto& flow = makeFlow();
        flow.chooseTarget(Mode::area, true);
        QCOMPARE(flow.state(), State::picking);
        QVERIFY(flow.holdingCamera());
        QVERIFY(!flow.startToken().isNull());
        flow.picker().onCancel();
        QCOMPARE(flow.state(), State::idle);
        QVERIFY(!flow.holdingCamera());
        QCOMPARE(calls_.homeBack, 1);
        // Outside idle a new choice is not taken.
        record(flow);
        flow.chooseTarget(Mode::any, false);
        QCOMPARE(flow.state(), State::recording);
    }
};

ZENTROPE_APP_TEST_MAIN(RecordingFlowTests)
#include "RecordingFlowTests.moc"
