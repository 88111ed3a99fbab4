// The snapshot run's pictures of the home window, the first-run pages, the library grid and the
// settings: each window is built on a settings store of its own (the user's is never touched),
// laid out at its usual size and drawn without being shown.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlContext>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "LibraryModel.h"
#include "Preferences.h"
#include "Shell/AppActions.h"
#include "Shell/SnapshotPictures.h"
#include "Windows/DeviceList.h"
#include "Windows/HomeModel.h"
#include "Windows/HomeWindowController.h"
#include "Windows/LibraryCards.h"
#include "Windows/OnboardingModel.h"
#include "Windows/PermissionState.h"
#include "Windows/SettingsWindow.h"

namespace travo::app {
namespace fs = std::filesystem;

namespace {

struct NoActions final : AppActions {
    void recordFromHome() override {}
    void open(const fs::path&) override {}
    void openSettings() override {}
    void relaunch() override {}
};

void settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits (at most a few seconds) until every saved recording has its thumbnail.
void waitForThumbnails(const LibraryModel& library) {
    QElapsedTimer clock;
    clock.start();
    auto missing = [&] {
        for (const auto& item : library.items())
            if (!item.unsaved && !library.thumbnails().count(item.folder)) return true;
        return false;
    };
    while (missing() && clock.elapsed() < 15000) settle(50);
}

bool write(QQuickWindow* window, const fs::path& file, SnapshotFiles& written) {
    settle(30);
    QImage picture = window->grabWindow();
    if (picture.isNull() || !picture.save(QString::fromStdString(file.string()), "PNG")) return false;
    written.push_back(file);
    return true;
}

}  // namespace

SnapshotFiles windowSnapshots(const fs::path& out, const fs::path& library) {
    SnapshotFiles written;
    std::error_code ec;
    fs::create_directories(out, ec);

    QTemporaryDir storeDir;
    QSettings store(storeDir.filePath("snapshot.conf"), QSettings::IniFormat);
    Preferences prefs(store);
    prefs.setMicrophone("default");
    // A settled user with screen capture and the microphone, without camera or accessibility: every
    // kind of card and row shows once.
    bool screen = true;
    PermissionState permissions(PermissionState::Checks{[&] { return screen; }, [] { return false; }, [] { return true; },
                                                        [] { return false; }});
    LibraryModel recordings(library / "Recordings", prefs);
    waitForThumbnails(recordings);
    NoActions actions;
    DeviceList devices(prefs);

    {
        HomeWindowController home(prefs, permissions, recordings, actions, devices);
        home.setAnimations(false);
        QQuickWindow* window = home.window();
        window->create();
        for (bool dark : {false, true}) {
            const std::string appearance = dark ? "dark" : "light";
            home.setDarkAppearance(dark);
            home.onboarding().setActive(false);
            write(window, out / ("home-" + appearance + ".png"), written);
            home.onboarding().setActive(true);
            for (int step = 0; step < OnboardingModel::kSteps; ++step) {
                home.onboarding().setStep(OnboardingModel::Step(step));
                write(window, out / ("onboarding-" + std::to_string(step) + "-" + appearance + ".png"), written);
            }
        }
    }

    {
        LibraryCards cards(recordings);
        OnboardingModel onboarding(prefs, permissions);
        HomeModel model(prefs, permissions, devices, cards, onboarding, &actions);
        QQuickView view;
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(HomeWindowController::kWidth - 292, HomeWindowController::kHeight);
        view.rootContext()->setContextProperty("home", &model);
        view.rootContext()->setContextProperty("animationsOn", false);
        for (bool dark : {false, true}) {
            view.rootContext()->setContextProperty("darkAppearance", dark);
            if (view.source().isEmpty()) view.setSource(QUrl("qrc:/qml/windows/LibraryWindow.qml"));
            view.create();
            write(&view, out / (std::string("library-cards-") + (dark ? "dark" : "light") + ".png"), written);
        }
    }

    {
        SettingsWindow settings(prefs, permissions, false);
        settings.window()->create();
        settle(300);  // the originals' size is measured in the background
        write(settings.window(), out / "settings.png", written);
    }
    return written;
}

}  // namespace travo::app
