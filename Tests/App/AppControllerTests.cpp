// SPDX-License-Identifier: GPL-3.0-or-later
// The app controller's recording state machine with the real controller: the X11 screen of an
// Xvfb display, a real PulseAudio server, the X input recorder, real bundles on disk. A screen
// source that holds each stream's start until the test opens its gate decides which of the
// countdown and the preparation ends first.

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>

#include <xcb/xcb.h>

#include "AppTestMain.h"
#include "Editor/EditorModel.h"
#include "Editor/EditorWindowController.h"
#include "EditorFixtures.h"
#include "Media/AudioReader.h"
#include "OwnSound.h"
#include "Library/Library.h"
#include "LibraryModel.h"
#include "Overlays/Countdown.h"
#include "Platform/Linux/DesktopInputSources.h"
#include "Platform/Linux/LinuxCapture.h"
#include "Platform/Linux/X11/XkbKeyboard.h"
#include "Shell/AppController.h"
#include "Shell/GlobalHotkey.h"
#include "Shell/TrayIcon.h"
#include "SmallDisk.h"
#include "Windows/HomeModel.h"
#include "Windows/HomeWindowController.h"
#include "Windows/SettingsModel.h"
#include "Windows/SettingsWindow.h"

using namespace travo;
using travo::app::AppController;
using travo::app::Choice;
using State = travo::app::AppController::State;
namespace fs = std::filesystem;

namespace {

// Holds every stream's start() until open() is called (or the gate is dropped).
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
};

class GatedStream final : public ScreenStream {
public:
    GatedStream(std::unique_ptr<ScreenStream> inner, std::shared_ptr<Gate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate)) {}
    Status start() override {
        gate_->wait();
        return inner_->start();
    }
    void stop() override { inner_->stop(); }

private:
    std::unique_ptr<ScreenStream> inner_;
    std::shared_ptr<Gate> gate_;
};

class GatedScreen final : public ScreenSource {
public:
    GatedScreen(std::shared_ptr<ScreenSource> inner, std::shared_ptr<Gate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate)) {}
    Result<CapturableContent> capturableContent() override { return inner_->capturableContent(); }
    Result<std::unique_ptr<ScreenStream>> openStream(const CaptureFilter& filter, const StreamConfiguration& config,
                                                     ScreenStreamCallbacks callbacks) override {
        auto stream = inner_->openStream(filter, config, std::move(callbacks));
        if (!stream) return stream.error();
        return std::unique_ptr<ScreenStream>(new GatedStream(std::move(*stream), gate_));
    }

private:
    std::shared_ptr<ScreenSource> inner_;
    std::shared_ptr<Gate> gate_;
};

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

QStringList texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

}  // namespace

class AppControllerTests : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> sound_;
    std::shared_ptr<Gate> gate_;
    std::unique_ptr<QSettings> store_;
    std::unique_ptr<AppController> app_;
    std::vector<std::pair<QString, QString>> alerts_;
    int terminated_ = 0;

    AppController& makeApp(QStringList arguments = {"zentrope"}) {
        store_ = std::make_unique<QSettings>();
        AppController::Services services = AppController::Services::of(*test::appPlatform());
        services.screen = std::make_shared<GatedScreen>(services.screen, gate_);
        app_ = std::make_unique<AppController>(arguments, *store_, test::appPlatform(), test::exports(), services);
        app_->terminate = [this] { ++terminated_; };
        connect(app_.get(), &AppController::alertShown, this,
                [this](const QString& title, const QString& text) { alerts_.emplace_back(title, text); });
        return *app_;
    }

    // Starts recording the main display and waits until it records.
    void record(AppController& app) {
        app.start(app.mainDisplayChoice());
        QVERIFY(waitFor([&] { return app.state() == State::recording; }));
    }

    // Lets any capture-control work finish.
    void settle(AppController& app) {
        waitFor([&] { return app.state() == State::idle || app.state() == State::recording; });
        QTest::qWait(300);
    }

private slots:
    void initTestCase() {
        sound_ = test::TestSoundServer::start();
        QVERIFY(sound_);
    }

    void init() {
        gate_ = std::make_shared<Gate>();
        alerts_.clear();
        terminated_ = 0;
        QSettings().clear();
        std::error_code ec;
        fs::remove_all(Library::root(), ec);
    }

    void cleanup() {
        if (gate_) gate_->open();
        if (app_) {
            if (app_->state() == State::recording) app_->discard();
            if (app_->state() == State::starting) app_->abandonStart();
            QTest::qWait(200);
        }
        app_.reset();
        store_.reset();
    }

    void elapsedTimeIsTruncated_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0 << "0:00";
        QTest::newRow("59.9 s is still 0:59") << 59.9 << "0:59";
        QTest::newRow("60.0 s") << 60.0 << "1:00";
        QTest::newRow("just under an hour") << 3599.99 << "59:59";
        QTest::newRow("an hour") << 3600.0 << "60:00";
        QTest::newRow("a clock step back") << -0.5 << "0:00";
    }
    void elapsedTimeIsTruncated() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(app::TrayIcon::elapsedText(seconds), text);
    }

    void hotkeyTwiceWhileIdleOpensThenClosesThePicker() {
        auto& app = makeApp();
        app.hotkeyPressed();
        QCOMPARE(app.state(), State::picking);
        QVERIFY(app.holdingCamera());
        app.hotkeyPressed();
        QCOMPARE(app.state(), State::idle);
        QVERIFY(!app.holdingCamera());
        QVERIFY(!app.returnHome());
        QVERIFY(bundles().empty());
    }

    void theHomeWindowComesBackAfterPickingIsCancelled() {
        auto& app = makeApp();
        QVERIFY(app.launch());
        QVERIFY(waitFor([&] { return app.home()->isVisible(); }, 5000));
        app.hotkeyPressed();
        QCOMPARE(app.state(), State::picking);
        QVERIFY(!app.home()->isVisible());
        QVERIFY(app.returnHome());
        app.hotkeyPressed();
        QCOMPARE(app.state(), State::idle);
        QVERIFY(waitFor([&] { return app.home()->isVisible(); }, 5000));
        QVERIFY(!app.returnHome());
    }

    void recordFromHomeRecordsItsDisplayAndReturnsToIt() {
        auto& app = makeApp();
        app.prefs().setRecordMode(app::RecordMode::screen);
        QVERIFY(app.launch());
        QVERIFY(waitFor([&] { return app.home()->isVisible(); }, 5000));
        app.recordFromHome();
        QCOMPARE(app.state(), State::starting);
        QCOMPARE(app.lastChoice()->kind, Choice::Kind::display);
        QVERIFY(!app.home()->isVisible());
        QVERIFY(waitFor([&] { return app.state() == State::recording; }));
        // Outside idle the home button, the whole-screen item and the menu bar's record do nothing.
        app.recordFromHome();
        app.menuRecordScreen();
        app.recordFromMenuBar();
        QCOMPARE(app.state(), State::recording);
        QTest::qWait(500);
        app.stop();
        QVERIFY(waitFor([&] { return app.state() == State::idle; }));
        QVERIFY(waitFor([&] { return app.home()->isVisible(); }, 5000));
        QCOMPARE(app.editors().size(), size_t(1));
    }

    void recordingBeginsOnlyWhenCountdownAndPreparationAreBothDone() {
        auto& app = makeApp();
        gate_->close();
        app.start(app.mainDisplayChoice());
        QCOMPARE(app.state(), State::starting);
        const QUuid token = app.startToken();
        // The countdown ends while the screen stream is still held back.
        app.countdownEnded(token, true);
        QTest::qWait(400);
        QCOMPARE(app.state(), State::starting);
        QVERIFY(app.session());
        gate_->open();
        QVERIFY(waitFor([&] { return app.state() == State::recording; }));
        QCOMPARE(app.trayIcon() ? app.trayIcon()->title().left(2) : QStringLiteral("● "), QStringLiteral("● "));
    }

    void preparedBeforeTheCountdownWaitsForIt() {
        auto& app = makeApp();
        app.prefs().setCountdown(true);
        app.start(app.mainDisplayChoice());
        if (!app.countdown().isRunning()) {
            // A countdown that ends at once leaves nothing to wait for; the order is then the
            // other one, covered above.
            QVERIFY(waitFor([&] { return app.state() == State::recording; }));
            QSKIP("the countdown ended at once");
        }
        QTest::qWait(300);
        QCOMPARE(app.state(), State::starting);
        QVERIFY(waitFor([&] { return app.state() == State::recording; }));
    }

    // The countdown's last number is gone from the screen before frame 0 is grabbed: frame 0
    // shows the counter's place as a later frame does.
    void frameZeroShowsNoCountdown_data() {
        QTest::addColumn<bool>("area");
        QTest::newRow("display") << false;
        QTest::newRow("area") << true;
    }
    void frameZeroShowsNoCountdown() {
        QFETCH(bool, area);
        auto& app = makeApp();
        app.prefs().setCountdown(true);
        Choice choice = app.mainDisplayChoice();
        if (area)
            choice = Choice::area(choice.displayID, Rect(std::round(choice.rect.midX() - 200),
                                                         std::round(choice.rect.midY() - 150), 400, 300));
        QSignalSpy opened(&app, &AppController::previewOpened);
        app.start(choice);
        QVERIFY(waitFor([&] { return app.state() == State::recording; }));
        QTest::qWait(1200);
        app.stop();
        QVERIFY(waitFor([&] { return app.state() == State::idle; }));
        QCOMPARE(opened.count(), 1);
        const fs::path movie = opened.at(0).at(0).value<fs::path>() / "screen.mov";
        test::TempDir dir;
        // The first frame, and the last (a still screen writes few frames: every one is read,
        // each written over the last).
        auto frame = [&](const char* options, const char* name) {
            const fs::path png = dir / name;
            auto r = test::runCommand("ffmpeg -hide_banner -loglevel error -y -i '" + movie.string() + "' " + options +
                                      " '" + png.string() + "'");
            return r.status == 0 ? QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32)
                                 : QImage();
        };
        const QImage first = frame("-frames:v 1", "first.png"), later = frame("-update 1", "later.png");
        QVERIFY(!first.isNull() && first.size() == later.size());
        // The counter's place: 220 points centred on the target, at the video's scale.
        const double scale = first.width() / choice.rect.width();
        const int side = int(app::Countdown::kSize * scale);
        const QRect place(first.width() / 2 - side / 2, first.height() / 2 - side / 2, side, side);
        int differing = 0;
        for (int y = place.top(); y <= place.bottom(); ++y)
            for (int x = place.left(); x <= place.right(); ++x) {
                QRgb a = first.pixel(x, y), b = later.pixel(x, y);
                if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))}) > 48)
                    ++differing;
            }
        QVERIFY2(differing < side * side / 100, qPrintable(QString::number(differing) + " pixels differ"));
    }

    void escDuringCountdownDropsTheStalePreparation() {
        auto& app = makeApp();
        gate_->close();
        app.start(app.mainDisplayChoice());
        const QUuid token = app.startToken();
        QVERIFY(app.session());
        const fs::path folder = app.session()->folder();
        app.countdownEnded(token, false);  // Esc
        QCOMPARE(app.state(), State::idle);
        QVERIFY(!app.session());
        QVERIFY(!app.holdingCamera());
        QVERIFY(app.startToken() != token);
        // The preparation finishes afterwards: its session is cancelled, its folder removed.
        gate_->open();
        QVERIFY(waitFor([&] { return !fs::exists(folder); }));
        QTest::qWait(300);
        QCOMPARE(app.state(), State::idle);
        QVERIFY(alerts_.empty());
        // A countdown callback of that attempt arriving late changes nothing either.
        app.countdownEnded(token, true);
        QCOMPARE(app.state(), State::idle);
    }

    void restartDiscardsAndStartsAgainOnTheSameTarget() {
        auto& app = makeApp();
        record(app);
        const fs::path first = app.session()->folder();
        const Choice choice = *app.lastChoice();
        QTest::qWait(1100);  // the next bundle gets a new folder name (seconds)
        app.menuRestart();
        QCOMPARE(app.state(), State::starting);
        QVERIFY(waitFor([&] { return app.state() == State::recording; }));
        QCOMPARE(*app.lastChoice(), choice);
        QVERIFY(app.session()->folder() != first);
        QVERIFY(waitFor([&] { return !fs::exists(first); }));
        QVERIFY(app.editors().empty());
    }

    // Paused from the tray and the home window:
    // the time stands still, the tray shows it paused and offers "Resume", and Stop while paused
    // saves up to the pause, with the pause that was resumed in meta.json.
    void pauseAndResumeEverywhereAndStopWhilePaused() {
        auto& app = makeApp();
        QVERIFY(app.launch());
        QSignalSpy opened(&app, &AppController::previewOpened);
        record(app);
        QTest::qWait(1000);
        app.flow().togglePause();  // the tray's Pause
        QCOMPARE(app.trayIcon()->look(), travo::app::TrayIcon::Look::paused);
        QVERIFY(app.trayIcon()->title().startsWith(QStringLiteral("❚❚ ")));
        {
            std::unique_ptr<QMenu> menu(app.recordingMenu());
            QCOMPARE(menu->actions().front()->text(), QString("Resume"));
        }
        QVERIFY(app.home()->model().paused());
        const double standing = app.flow().elapsed();
        QTest::qWait(700);
        QCOMPARE(app.flow().elapsed(), standing);
        app.home()->model().togglePause();  // the home window's Resume
        QVERIFY(!app.flow().paused());
        QCOMPARE(app.trayIcon()->look(), travo::app::TrayIcon::Look::recording);
        {
            std::unique_ptr<QMenu> menu(app.recordingMenu());
            QCOMPARE(menu->actions().front()->text(), QString("Pause"));
        }
        QTest::qWait(800);
        app.flow().togglePause();  // the tray's Pause
        QVERIFY(app.flow().paused());
        const double total = app.flow().elapsed();
        QTest::qWait(500);
        app.stop();
        QVERIFY(waitFor([&] { return app.state() == State::idle; }));
        QCOMPARE(opened.count(), 1);
        auto saved = Recording::load(opened.at(0).at(0).value<fs::path>());
        QVERIFY2(saved, saved ? "" : saved.error().message.c_str());
        QVERIFY(std::fabs(saved->meta.duration - total) < 0.1);
        QVERIFY(saved->meta.pauses && saved->meta.pauses->size() == 1);
        QVERIFY(std::fabs(saved->meta.pauses->front() - standing) < 1e-6);
    }

    void stopSavesAndOpensTheEditor() {
        auto& app = makeApp();
        QSignalSpy opened(&app, &AppController::previewOpened);
        record(app);
        QTest::qWait(1000);
        app.stop();
        QCOMPARE(app.state(), State::stopping);
        QVERIFY(waitFor([&] { return app.state() == State::idle; }));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(app.editors().size(), size_t(1));
        const fs::path folder = opened.at(0).at(0).value<fs::path>();
        auto saved = Recording::load(folder);
        QVERIFY2(saved, saved ? "" : saved.error().message.c_str());
        QVERIFY(saved->meta.duration > 0.5);
        QVERIFY(!app.holdingCamera());
        // Opening the same folder again brings the same editor forward.
        app.open(folder);
        QCOMPARE(app.editors().size(), size_t(1));
        // A folder that is no recording says so.
        const fs::path bogus = Library::recordings() / "not a recording";
        fs::create_directories(bogus);
        app.open(bogus);
        QCOMPARE(alerts_.size(), size_t(1));
        QCOMPARE(alerts_[0].first, QStringLiteral("Couldn't open that recording"));
        QCOMPARE(app.editors().size(), size_t(1));
    }

    // With Computer sound on and no sound server to record it from, the alert says what to do.
    void withoutASoundServerTheAlertSuggestsTurningOffComputerSound() {
        auto& app = makeApp();
        app.prefs().setCountdown(false);
        app.prefs().setSystemAudio(true);
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/zentrope-no-sound-server");
        app.start(app.mainDisplayChoice());
        const bool alerted = waitFor([&] { return !alerts_.empty(); }, 20000);
        qputenv("PULSE_SERVER", server);
        QVERIFY(alerted);
        QCOMPARE(alerts_[0].first, QStringLiteral("Couldn't start recording"));
        QVERIFY2(alerts_[0].second.contains("Turn off Computer sound"), qPrintable(alerts_[0].second));
        QVERIFY(waitFor([&] { return app.state() == State::idle; }));
    }

    // A disk that fills while recording ends the recording by itself: the alert says so, and the
    // editor opens on what reached the disk before.
    void aFullDiskEndsTheRecordingAndOpensWhatWasKept() {
        test::SmallDisk disk(16);
        if (!disk.mounted())
            QSKIP(qPrintable("can't mount a small tmpfs here (" + QString::fromStdString(disk.why()) + ")"));
        const std::string library = std::getenv("TRAVO_LIBRARY");
        setenv("TRAVO_LIBRARY", (disk.path() / "library").c_str(), 1);
        struct Restore {
            std::string library;
            ~Restore() { setenv("TRAVO_LIBRARY", library.c_str(), 1); }
        } restore{library};
        // A busy screen: a terminal over the display scrolling hex dumps without pause.
        auto busy = test::ChildProcess::spawn({"xterm", "-geometry", "200x60+0+0", "-e", "sh", "-c", "od -x /dev/urandom"});
        QTest::qWait(1000);

        auto& app = makeApp();
        QSignalSpy opened(&app, &AppController::previewOpened);
        record(app);
        QVERIFY2(waitFor([&] { return app.state() == State::idle; }, 90000), "the recording did not end by itself");
        QCOMPARE(alerts_.size(), size_t(1));
        QCOMPARE(alerts_[0].first, QStringLiteral("The recording stopped"));
        QVERIFY2(alerts_[0].second.startsWith("The disk is full: "), qPrintable(alerts_[0].second));
        QCOMPARE(opened.count(), 1);
        const fs::path folder = opened.at(0).at(0).value<fs::path>();
        auto saved = Recording::load(folder);
        QVERIFY2(saved, saved ? "" : saved.error().message.c_str());
        QVERIFY(saved->meta.duration > 0.5);
        app_.reset();
    }

    // An editor playing a tone while a recording of the computer's sound starts: the editor is
    // paused, and played again it stays silent, so nothing of ours is in system.caf; after the
    // recording it sounds again.
    void theAppsOwnSoundStaysOutOfTheRecording() {
        auto& app = makeApp();
        app.prefs().setSystemAudio(true);
        test::EditorBundle b;
        b.durationSeconds = 12;
        b.sound = true;
        const fs::path loud = Library::recordings() / "loud";
        test::makeEditorBundle(loud, b);
        app.open(loud);
        QCOMPARE(app.editors().size(), size_t(1));
        app::EditorModel& editor = app.editors()[0]->model();
        QVERIFY(waitFor([&] { return editor.playing(); }));  // an editor plays once loaded
        QTest::qWait(500);

        record(app);
        QVERIFY(app::ownSoundQuiet());
        QVERIFY(!editor.playing());
        editor.togglePlay();  // played by hand while recording
        QVERIFY(editor.playing());
        QTest::qWait(2000);
        const fs::path folder = app.session()->folder();
        app.stop();
        QVERIFY(waitFor([&] { return app.state() == State::idle; }));
        QVERIFY(!app::ownSoundQuiet());

        auto reader = AudioReader::open(folder / "system.caf");
        QVERIFY2(reader, reader ? "" : reader.error().message.c_str());
        QVERIFY((*reader)->durationSeconds() > 1.5);
        std::vector<float> left(48000), right(48000);
        double sum = 0;
        int64_t count = 0;
        for (;;) {
            auto n = (*reader)->read(left.data(), right.data(), 48000);
            if (!n || *n == 0) break;
            for (int i = 0; i < *n; ++i) sum += double(left[i]) * left[i] + double(right[i]) * right[i];
            count += int64_t(*n) * 2;
        }
        QVERIFY(count > 0);
        const double rms = std::sqrt(sum / double(count));
        QVERIFY2(rms < 0.003, qPrintable(QString("the recording's sound has RMS %1").arg(rms)));
    }

    void quitWhileRecordingSavesFirstAndOpensNoEditor() {
        auto& app = makeApp();
        record(app);
        QTest::qWait(800);
        const fs::path folder = app.session()->folder();
        app.requestQuit();
        QCOMPARE(app.state(), State::stopping);
        QVERIFY(app.quitting());
        QCOMPARE(terminated_, 0);
        app.requestQuit();  // asked again while saving: still waits
        QVERIFY(waitFor([&] { return terminated_ > 0; }));
        QCOMPARE(terminated_, 1);
        QVERIFY(app.editors().empty());
        QVERIFY(Recording::load(folder));
    }

    // While recording, a quit from every entry saves the recording first: Ctrl+Q in an open
    // editor, and a second launch, which brings the home window (its record button reads Stop,
    // its menu bar quits).
    void quitWhileRecordingFromAnOpenEditorOrASecondLaunch_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("Ctrl+Q in an editor") << "editor";
        QTest::newRow("a second launch, then Ctrl+Q in the home window") << "second launch";
    }
    void quitWhileRecordingFromAnOpenEditorOrASecondLaunch() {
        QFETCH(QString, entry);
        auto& app = makeApp();
        app.prefs().setOnboarded(true);
        QVERIFY(app.launch());
        QQuickWindow* window = nullptr;
        if (entry == "editor") {
            test::EditorBundle b;
            b.durationSeconds = 3;
            const fs::path older = Library::recordings() / "older";
            test::makeEditorBundle(older, b);
            app.open(older);
            QCOMPARE(app.editors().size(), size_t(1));
            window = app.editors()[0]->window();
        }
        if (app.home()) app.home()->hide();
        record(app);
        const fs::path folder = app.session()->folder();
        QTest::qWait(800);
        if (entry == "second launch") {
            QSettings store;
            AppController second({"zentrope"}, store, test::appPlatform(), test::exports());
            QVERIFY(!second.launch());
            QVERIFY(waitFor([&] { return app.home()->isVisible(); }, 5000));
            window = app.home()->window();
        }
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 5000));
        // An alert left open by an earlier case is modal: nothing else would become active.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) w->close();
        // The window to the front as the user clicks it (asked again while a busy window manager
        // has not done it yet), then the key pressed on the X server.
        const std::string id = std::to_string(window->winId());
        QVERIFY(waitFor(
            [&] {
                if (window->isActive()) return true;
                test::runCommand("xdotool windowactivate " + id + " windowfocus " + id);
                return QTest::qWaitFor([&] { return window->isActive(); }, 1000);
            },
            20000));
        QCOMPARE(test::runCommand("xdotool key ctrl+q").status, 0);
        QVERIFY(waitFor([&] { return app.state() != State::recording; }, 5000));
        QVERIFY(app.quitting());
        QVERIFY(waitFor([&] { return terminated_ > 0; }));
        auto saved = Recording::load(folder);
        QVERIFY2(saved, saved ? "" : saved.error().message.c_str());
        QCOMPARE(app.editors().size(), entry == "editor" ? size_t(1) : size_t(0));
    }

    void quitWhileStartingCancelsAndQuitsAtOnce() {
        auto& app = makeApp();
        gate_->close();
        app.start(app.mainDisplayChoice());
        const fs::path folder = app.session()->folder();
        app.requestQuit();
        QCOMPARE(terminated_, 1);
        QCOMPARE(app.state(), State::idle);
        gate_->open();
        QVERIFY(waitFor([&] { return !fs::exists(folder); }));
        QVERIFY(alerts_.empty());
    }

    void aTargetThatIsGoneIsReported() {
        auto& app = makeApp();
        app.start(Choice::window(0x7ffffff0u, 0, Rect(0, 0, 100, 100)));
        QVERIFY(waitFor([&] { return !alerts_.empty(); }));
        QCOMPARE(alerts_[0].first, QStringLiteral("Couldn't start recording"));
        QCOMPARE(app.state(), State::idle);
        QVERIFY(!app.session());
        QVERIFY(waitFor([&] { return bundles().empty(); }));
    }

    // However the app gets back to idle, it lets go of all the attempt held: the session, the
    // camera, the area's outline, the tray's recording look and the quiet for its own sound.
    void everyWayBackToIdleLetsGoOfTheAttempt_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("hotkey while picking") << "picking";
        QTest::newRow("Esc during the countdown") << "countdown";
        QTest::newRow("discard while recording") << "discard";
        QTest::newRow("stopped and saved") << "saved";
        QTest::newRow("a target that is gone") << "gone";
    }
    void everyWayBackToIdleLetsGoOfTheAttempt() {
        QFETCH(QString, route);
        auto& app = makeApp();
        QVERIFY(app.launch());
        const Choice display = app.mainDisplayChoice();
        const Choice area = Choice::area(display.displayID, Rect(std::round(display.rect.midX() - 200),
                                                                 std::round(display.rect.midY() - 150), 400, 300));
        if (route == "picking") {
            app.hotkeyPressed();
            QCOMPARE(app.state(), State::picking);
            app.hotkeyPressed();
        } else if (route == "countdown") {
            gate_->close();
            app.start(area);
            QVERIFY(app.session());
            app.countdownEnded(app.startToken(), false);
            gate_->open();
        } else if (route == "discard" || route == "saved") {
            app.start(area);
            QVERIFY(waitFor([&] { return app.state() == State::recording; }));
            QVERIFY(app.areaFrame().isShowing());
            QVERIFY(app::ownSoundQuiet());
            QVERIFY(waitFor([&] { return app.trayIcon()->look() == app::TrayIcon::Look::recording; }, 3000));
            if (route == "discard") {
                app.discard();
            } else {
                QTest::qWait(500);
                app.stop();
                QVERIFY(waitFor([&] { return app.state() == State::idle; }));
                QCOMPARE(app.editors().size(), size_t(1));
            }
        } else {
            app.start(Choice::window(0x7ffffff0u, 0, Rect(0, 0, 100, 100)));
            QVERIFY(waitFor([&] { return !alerts_.empty(); }));
        }
        QCOMPARE(app.state(), State::idle);
        QVERIFY(!app.session());
        QVERIFY(app.startToken().isNull());
        QVERIFY(!app.holdingCamera());
        QVERIFY(!app.returnHome());
        QVERIFY(!app.areaFrame().isShowing());
        QVERIFY(!app::ownSoundQuiet());
        QCOMPARE(app.trayIcon()->look(), app::TrayIcon::Look::idle);
        QVERIFY(waitFor([&] { return route == "saved" ? bundles().size() == 1 : bundles().empty(); }));
    }

    void trayMenusHaveTheirItems() {
        auto& app = makeApp();
        std::unique_ptr<QMenu> idle(app.idleMenu());
        const QString label = QString::fromStdString(app.prefs().hotkey().label());
        QCOMPARE(texts(idle.get()), (QStringList{"Open Zentrope", "-", "Record…", "Shortcut: " + label,
                                                 "Record Whole Screen", "-", "Settings…", "Quit Zentrope"}));
        QCOMPARE(idle->actions()[2]->toolTip(), "Or press " + label);
        QVERIFY(!idle->actions()[3]->isEnabled());
        std::unique_ptr<QMenu> recording(app.recordingMenu());
        QCOMPARE(texts(recording.get()),
                 (QStringList{"Pause", "Stop  (" + label + ")", "Restart", "Discard", "-", "Quit Zentrope"}));
    }

    void recentListsTheNewestSixOfEight() {
        auto& app = makeApp();
        app.prefs().setCountdown(false);
        record(app);
        QTest::qWait(600);
        app.stop();
        QVERIFY(waitFor([&] { return app.state() == State::idle; }));
        const fs::path one = bundles().at(0);
        for (int i = 0; i < 7; ++i)
            fs::copy(one, Library::recordings() / ("2020-01-0" + std::to_string(i + 1) + " 10.00.00"),
                     fs::copy_options::recursive);
        std::unique_ptr<QMenu> idle(app.idleMenu());
        const QStringList items = texts(idle.get());
        const int recent = int(items.indexOf("Recent"));
        QVERIFY(recent > 0);
        QCOMPARE(items.mid(recent + 1, 7).indexOf("-"), 6);  // six items, then the separator
        QVERIFY2(items[recent + 1].startsWith("Screen · Today, "), qPrintable(items[recent + 1]));
        // The newest first: the one just recorded, then the copies from 2020-01-07 down.
        QCOMPARE(idle->actions()[recent + 1]->data().toString(), QString::fromStdString(one.string()));
        QCOMPARE(AppController::recentTitle(Library::recordings() / "missing"), QStringLiteral("missing"));
    }

    void hotkeyTakenByAnotherClientAndFreedAgain() {
        auto& app = makeApp();
        QVERIFY(app.launch());
        QVERIFY(!app.hotkeyTaken());
        // The settings window, open meanwhile, shows the grab's result as it changes.
        app.openSettings();
        auto* settings = app.findChild<app::SettingsWindow*>();
        QVERIFY(settings);
        QVERIFY(!settings->model().hotkeyTaken());
        // Another client holds Ctrl+Alt+A. (Ctrl+Alt+F-keys switch terminals on many X servers.)
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(other));
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        app::KeyCombo taken{0, app::KeyCombo::control | app::KeyCombo::alt};
        auto code = taken.xKeyCode(x11::currentKeyLayout());
        QVERIFY(code);
        xcb_grab_key(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, xcb_keycode_t(*code), XCB_GRAB_MODE_ASYNC,
                     XCB_GRAB_MODE_ASYNC);
        xcb_flush(other);
        free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
        app.prefs().setHotkey(taken);
        QVERIFY(app.hotkeyTaken());
        QVERIFY(settings->model().hotkeyTaken());
        QVERIFY(!app.hotkey()->isRegistered());
        // The home window and the tray menu say it does nothing now.
        QVERIFY(app.home()->model().hotkeyTaken());
        {
            std::unique_ptr<QMenu> idle(app.idleMenu());
            const QStringList items = texts(idle.get());
            QVERIFY2(items.filter("not working: another app uses it").size() == 1, qPrintable(items.join(" | ")));
        }
        // When the other program lets go, the shortcut is ours again without being set anew.
        xcb_ungrab_key(other, xcb_keycode_t(*code), root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        xcb_flush(other);
        free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
        QVERIFY(waitFor([&] { return !app.hotkeyTaken(); }, 10000));
        QVERIFY(app.hotkey()->isRegistered());
        QVERIFY(!app.home()->model().hotkeyTaken());
        QVERIFY(!settings->model().hotkeyTaken());
        {
            std::unique_ptr<QMenu> idle(app.idleMenu());
            QVERIFY(texts(idle.get()).contains("Shortcut: " + QString::fromStdString(taken.label())));
        }
        // Taken again for the rest of this test.
        xcb_grab_key(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, xcb_keycode_t(*code), XCB_GRAB_MODE_ASYNC,
                     XCB_GRAB_MODE_ASYNC);
        xcb_flush(other);
        // A free combination works at once.
        app.prefs().setHotkey(app::KeyCombo{1, app::KeyCombo::control | app::KeyCombo::alt});  // ⌃⌥S
        QVERIFY(!app.hotkeyTaken());
        QVERIFY(!settings->model().hotkeyTaken());
        QVERIFY(app.hotkey()->isRegistered());
        auto press = test::runCommand("xdotool key ctrl+alt+s");
        QCOMPARE(press.status, 0);
        QVERIFY(waitFor([&] { return app.state() == State::picking; }, 5000));
        // With Num Lock on, it still works.
        test::runCommand("xdotool key Num_Lock");
        test::runCommand("xdotool key ctrl+alt+s");
        QVERIFY(waitFor([&] { return app.state() == State::idle; }, 5000));
        test::runCommand("xdotool key Num_Lock");
        xcb_disconnect(other);
    }

    // The pause hotkey (Alt+Super+P unless changed) pauses and resumes a recording, and does
    // nothing outside one; a combination chosen in the settings window replaces it at once.
    void pauseHotkeyPausesAndResumesTheRecording() {
        auto& app = makeApp({"zentrope", "--record-now"});
        QVERIFY(app.launch());
        QVERIFY(app.pauseHotkey()->isRegistered());
        QVERIFY(!app.pauseHotkeyTaken());
        QVERIFY(waitFor([&] { return app.state() == State::recording; }));
        QCOMPARE(test::runCommand("xdotool key super+alt+p").status, 0);
        QVERIFY(waitFor([&] { return app.flow().paused(); }, 5000));
        QCOMPARE(test::runCommand("xdotool key super+alt+p").status, 0);
        QVERIFY(waitFor([&] { return !app.flow().paused(); }, 5000));
        QCOMPARE(app.state(), State::recording);

        // A new combination from the settings window's recorder (real key presses into the recorder
        // are SettingsTests'; here the press is handed to it, whichever window has the focus).
        app.openSettings();
        auto* settings = app.findChild<app::SettingsWindow*>();
        QVERIFY(settings);
        const auto code = app::KeyCombo{35, 0}.xKeyCode(x11::currentKeyLayout());
        QVERIFY(code);
        settings->model().start(true);
        QVERIFY(settings->model().keyPressed(*code, Qt::Key_P, int(Qt::ControlModifier | Qt::AltModifier)));
        QVERIFY(!settings->model().recording());
        QCOMPARE(app.prefs().pauseHotkey(), (app::KeyCombo{35, app::KeyCombo::control | app::KeyCombo::alt}));
        QVERIFY(!app.flow().paused());
        QCOMPARE(test::runCommand("xdotool key ctrl+alt+p").status, 0);
        QVERIFY(waitFor([&] { return app.flow().paused(); }, 5000));
        // The old combination is released: no longer ours, it leaves the pause alone.
        QCOMPARE(test::runCommand("xdotool key super+alt+p").status, 0);
        QTest::qWait(500);
        QVERIFY(app.flow().paused());
        QCOMPARE(test::runCommand("xdotool key ctrl+alt+p").status, 0);
        QVERIFY(waitFor([&] { return !app.flow().paused(); }, 5000));

        // Outside a recording a press does nothing.
        app.stop();
        QVERIFY(waitFor([&] { return app.state() == State::idle; }));
        QCOMPARE(test::runCommand("xdotool key ctrl+alt+p").status, 0);
        QTest::qWait(500);
        QCOMPARE(app.state(), State::idle);
    }

    // A pause combination another client holds is reported, in the settings window too.
    void pauseHotkeyTakenByAnotherClient() {
        auto& app = makeApp();
        QVERIFY(app.launch());
        app.openSettings();
        auto* settings = app.findChild<app::SettingsWindow*>();
        QVERIFY(settings);
        QVERIFY(!settings->model().pauseHotkeyTaken());
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(other));
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        app::KeyCombo taken{0, app::KeyCombo::control | app::KeyCombo::alt};  // ⌃⌥A
        auto code = taken.xKeyCode(x11::currentKeyLayout());
        QVERIFY(code);
        xcb_grab_key(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, xcb_keycode_t(*code), XCB_GRAB_MODE_ASYNC,
                     XCB_GRAB_MODE_ASYNC);
        xcb_flush(other);
        free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
        app.prefs().setPauseHotkey(taken);
        QVERIFY(app.pauseHotkeyTaken());
        QVERIFY(settings->model().pauseHotkeyTaken());
        QVERIFY(!app.pauseHotkey()->isRegistered());
        QVERIFY(!app.hotkeyTaken());  // the record hotkey is untouched
        app.prefs().setPauseHotkey(app::KeyCombo::defaultPause());
        QVERIFY(!app.pauseHotkeyTaken());
        QVERIFY(!settings->model().pauseHotkeyTaken());
        QVERIFY(app.pauseHotkey()->isRegistered());
        xcb_disconnect(other);
    }

    void secondLaunchActivatesTheFirst() {
        auto& first = makeApp();
        QVERIFY(first.launch());
        QSignalSpy activated(&first, &AppController::activated);
        QSettings store;
        AppController second({"zentrope"}, store, test::appPlatform(), test::exports());
        QVERIFY(!second.launch());
        QVERIFY(activated.wait(5000));
        QVERIFY(!second.trayIcon());
        QVERIFY(!second.hotkey());
    }

    void toggleRecordingReachesTheRunningInstance() {
        auto& first = makeApp();
        QVERIFY(first.launch());
        QSettings store;
        AppController second({"zentrope", "--toggle-recording"}, store, test::appPlatform(), test::exports());
        QVERIFY(!second.launch());
        QVERIFY(waitFor([&] { return first.state() == State::picking; }, 5000));
        AppController third({"zentrope", "--toggle-recording"}, store, test::appPlatform(), test::exports());
        QVERIFY(!third.launch());
        QVERIFY(waitFor([&] { return first.state() == State::idle; }, 5000));
    }

    // The menu entry's actions: "Record…" (--record) opens the picker of the running instance and
    // never cancels it; "Record Whole Screen" (--record-now) records the main display there.
    void desktopActionsReachTheRunningInstance() {
        auto& first = makeApp();
        QVERIFY(first.launch());
        QSettings store;
        // "Record Whole Screen" first: a request is acted on when the running instance's event
        // loop gets to it, so a "Record…" sent earlier could still open the picker after a cancel.
        AppController screen({"zentrope", "--record-now"}, store, test::appPlatform(), test::exports());
        QVERIFY(!screen.launch());
        // The countdown, then the capture's start: slow on a busy machine.
        QVERIFY(waitFor([&] { return first.state() == State::recording; }, 60000));
        QCOMPARE(first.lastChoice()->kind, Choice::Kind::display);
        // `zentrope --toggle-pause` pauses the running instance's recording, and again resumes it.
        AppController pause({"zentrope", "--toggle-pause"}, store, test::appPlatform(), test::exports());
        QVERIFY(!pause.launch());
        QVERIFY(waitFor([&] { return first.flow().paused(); }, 5000));
        AppController resume({"zentrope", "--toggle-pause"}, store, test::appPlatform(), test::exports());
        QVERIFY(!resume.launch());
        QVERIFY(waitFor([&] { return !first.flow().paused(); }, 5000));
        first.stop();
        QVERIFY(waitFor([&] { return first.state() == State::idle; }, 60000));
        AppController record({"zentrope", "--record"}, store, test::appPlatform(), test::exports());
        QVERIFY(!record.launch());
        QVERIFY(waitFor([&] { return first.state() == State::picking; }, 10000));
        AppController again({"zentrope", "--record"}, store, test::appPlatform(), test::exports());
        QVERIFY(!again.launch());
        QTest::qWait(1000);
        QCOMPARE(first.state(), State::picking);
        first.hotkeyPressed();
        QCOMPARE(first.state(), State::idle);
    }

    void loginLaunchStaysInTheTrayAndKeepsTheHotkey() {
        QSettings().setValue("onboarded", true);
        auto& app = makeApp({"zentrope", "--login-item"});
        QVERIFY(app.launch());
        QVERIFY(app.launchedAtLogin());
        QVERIFY(app.home() && !app.home()->isVisible());
        QVERIFY(app.trayIcon());
        QVERIFY(app.hotkey()->isRegistered());
        QCOMPARE(test::runCommand("xdotool key super+alt+r").status, 0);
        QVERIFY(waitFor([&] { return app.state() == State::picking; }, 5000));
        app.hotkeyPressed();
    }

    void mainMenuBarHasTheItemsAndCallsTheApp() {
        auto& app = makeApp();
        QVERIFY(app.launch());
        QQmlApplicationEngine engine;
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import "qrc:/qml/windows"
            ApplicationWindow {
                width: 400; height: 200
                menuBar: MainMenu { id: bar }
                function describe() {
                    const out = []
                    for (let m = 0; m < bar.count; ++m) {
                        const menu = bar.menuAt(m)
                        out.push(menu.title + ":")
                        for (let i = 0; i < menu.count; ++i) {
                            const item = menu.itemAt(i)
                            const action = item.action
                            out.push(action ? action.text + (action.shortcut ? " [" + action.shortcut + "]" : "") : "-")
                        }
                    }
                    return out.join("|")
                }
                function trigger(m, i) { bar.menuAt(m).itemAt(i).action.trigger() }
            })");
        QCOMPARE(engine.rootObjects().size(), 1);
        QObject* window = engine.rootObjects().first();
        QVariant described;
        QVERIFY(QMetaObject::invokeMethod(window, "describe", Q_RETURN_ARG(QVariant, described)));
        QCOMPARE(described.toString(),
                 QStringLiteral("Zentrope:|About Zentrope|-|Settings… [Ctrl+,]|-|Quit Zentrope [Ctrl+Q]|"
                                "File:|Record…|-|Close Window [Ctrl+W]|"
                                "Edit:|Undo [Ctrl+Z]|Redo [Ctrl+Shift+Z]|-|Cut [Ctrl+X]|Copy [Ctrl+C]|"
                                "Paste [Ctrl+V]|Select All [Ctrl+A]|"
                                "Window:|Minimize [Ctrl+M]"));
        // File > Record… is the app's menu-bar record: with no home window showing, the picker.
        if (app.home()) app.home()->hide();
        QVERIFY(QMetaObject::invokeMethod(window, "trigger", Q_ARG(QVariant, 1), Q_ARG(QVariant, 0)));
        QVERIFY(waitFor([&] { return app.state() == State::picking; }, 5000));
        app.hotkeyPressed();
        // Quit goes through the quit negotiation.
        QVERIFY(QMetaObject::invokeMethod(window, "trigger", Q_ARG(QVariant, 0), Q_ARG(QVariant, 4)));
        QVERIFY(waitFor([&] { return terminated_ == 1; }, 5000));
    }

    // Launched with --record-now it records the main display by itself; the hotkey stops it; the
    // bundle is saved, the editor opens on it and the library lists it.
    void recordNowThenHotkeyEndToEnd() {
        auto& app = makeApp({"zentrope", "--record-now"});
        QSignalSpy opened(&app, &AppController::previewOpened);
        QVERIFY(app.launch());
        QVERIFY(app.trayIcon());
        QCOMPARE(app.trayIcon()->look(), app::TrayIcon::Look::idle);
        QVERIFY(waitFor([&] { return app.state() == State::recording; }));
        QCOMPARE(app.lastChoice()->kind, Choice::Kind::display);
        QTest::qWait(1500);
        QVERIFY(waitFor([&] { return app.trayIcon()->title() == QStringLiteral("● 0:01"); }, 3000));
        auto press = test::runCommand("xdotool key super+alt+r");
        QCOMPARE(press.status, 0);
        QVERIFY(waitFor([&] { return app.state() != State::recording; }, 5000));
        QCOMPARE(app.trayIcon()->title(), QStringLiteral("Saving…"));
        QVERIFY(waitFor([&] { return app.state() == State::idle; }));
        QCOMPARE(app.trayIcon()->look(), app::TrayIcon::Look::idle);
        QCOMPARE(opened.count(), 1);
        const fs::path folder = opened.at(0).at(0).value<fs::path>();
        QVERIFY(Recording::load(folder));
        QVERIFY(fs::exists(folder / "system.caf"));
        QVERIFY(waitFor([&] {
            for (const auto& item : app.library().items())
                if (item.folder == folder && !item.unsaved) return true;
            return false;
        }));
    }
};

ZENTROPE_APP_TEST_MAIN(AppControllerTests)
#include "AppControllerTests.moc"
