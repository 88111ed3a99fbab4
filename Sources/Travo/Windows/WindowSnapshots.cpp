// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot run's pictures of the home window, the first-run pages, the library grid and the
// settings: each window is built on a settings store of its own (the user's is never touched),
// laid out at its usual size and drawn without being shown.

#include <cmath>
#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlContext>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlComponent>
#include <QQuickGraphicsDevice>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "ExportService.h"
#include "LibraryModel.h"
#include "Platform/DesktopPlatform.h"
#include "Preferences.h"
#include "AppActions.h"
#include "SnapshotPictures.h"
#include "Windows/DeviceList.h"
#include "Windows/HomeModel.h"
#include "Windows/HomeWindowController.h"
#include "Windows/LibraryCards.h"
#include "Windows/OnboardingModel.h"
#include "Windows/PermissionState.h"
#include "Windows/SettingsWindow.h"
#include "Worker.h"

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

// Draws a QML view into a texture of its own, at the display's pixel ratio, without a window on
// screen. (Grabbing a window that was never shown draws it at a ratio of 1 whatever the display's.)
class OffscreenPicture {
public:
    // `view` lends its engine and context: the picture shows the same models.
    OffscreenPicture(QQuickView& view, const QUrl& qml, QSize size) : window_(&control_), size_(size) {
        context_.setFormat(QSurfaceFormat::defaultFormat());
        if (!context_.create()) {
            qWarning("snapshot: no OpenGL context");
            return;
        }
        surface_.setFormat(context_.format());
        surface_.create();
        window_.setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(&context_));
        if (!control_.initialize()) {
            qWarning("snapshot: Qt Quick can't draw offscreen");
            return;
        }
        QQmlComponent component(view.engine(), qml);
        item_.reset(qobject_cast<QQuickItem*>(component.create(view.rootContext())));
        if (!item_) {
            qWarning("snapshot: %s", qPrintable(component.errorString()));
            return;
        }
        item_->setParentItem(window_.contentItem());
        resize(size);
    }
    ~OffscreenPicture() {
        item_.reset();
        if (texture_ && context_.makeCurrent(&surface_)) context_.functions()->glDeleteTextures(1, &texture_);
    }

    QQuickItem* item() const { return item_.get(); }

    void resize(QSize size) {
        if (!item_ || !context_.makeCurrent(&surface_)) return;
        size_ = size;
        const qreal ratio = window_.effectiveDevicePixelRatio();
        const QSize pixels = size * ratio;
        auto* gl = context_.functions();
        if (texture_) gl->glDeleteTextures(1, &texture_);
        gl->glGenTextures(1, &texture_);
        gl->glBindTexture(GL_TEXTURE_2D, texture_);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.width(), pixels.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        QQuickRenderTarget target = QQuickRenderTarget::fromOpenGLTexture(texture_, pixels);
        target.setDevicePixelRatio(ratio);
        window_.setRenderTarget(target);
        window_.resize(size);
        window_.contentItem()->setSize(size);
        item_->setSize(size);
    }

    QImage render() {
        if (!item_ || !context_.makeCurrent(&surface_)) return {};
        settle(30);
        control_.polishItems();
        control_.beginFrame();
        control_.sync();
        control_.render();
        control_.endFrame();
        return readBack();
    }

private:
    // The texture's pixels, top row first.
    QImage readBack() {
        if (!context_.makeCurrent(&surface_)) return {};
        const QSize pixels = size_ * window_.effectiveDevicePixelRatio();
        auto* gl = context_.functions();
        GLuint framebuffer = 0;
        gl->glGenFramebuffers(1, &framebuffer);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        QImage image(pixels, QImage::Format_RGBA8888_Premultiplied);
        if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            gl->glReadPixels(0, 0, pixels.width(), pixels.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        else image = QImage();
        gl->glBindFramebuffer(GL_FRAMEBUFFER, context_.defaultFramebufferObject());
        gl->glDeleteFramebuffers(1, &framebuffer);
        if (image.isNull()) return {};
        // OpenGL's rows run bottom-up.
        image = image.mirrored();
        image.setDevicePixelRatio(window_.effectiveDevicePixelRatio());
        return image;
    }

    QOpenGLContext context_;
    QOffscreenSurface surface_;
    QQuickRenderControl control_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> item_;
    GLuint texture_ = 0;
    QSize size_;
};

bool write(OffscreenPicture& picture, const fs::path& file, SnapshotFiles& written) {
    QImage image = picture.render();
    if (image.isNull() || !image.save(QString::fromStdString(file.string()), "PNG")) {
        qWarning("snapshot: couldn't draw %s", file.c_str());
        return false;
    }
    written.push_back(file);
    return true;
}

}  // namespace

SnapshotFiles windowSnapshots(std::shared_ptr<DesktopPlatform> platform, ExportService& exports, const fs::path& out,
                              const fs::path& library) {
    SnapshotFiles written;
    Worker& worker = exports.worker();
    std::error_code ec;
    fs::create_directories(out, ec);

    QTemporaryDir storeDir;
    QSettings store(storeDir.filePath("snapshot.conf"), QSettings::IniFormat);
    Preferences prefs(store);
    prefs.setMicrophone("default");
    // A user with screen capture and the microphone, without camera or accessibility: every kind of
    // card and row shows once.
    bool screen = true;
    PermissionState permissions(PermissionState::Checks{[&] { return screen; }, [] { return false; },
                                                        [] { return true; }, [] { return false; }},
                                worker);
    LibraryModel recordings(library / "Recordings", prefs, exports);
    waitForThumbnails(recordings);
    NoActions actions;
    DeviceList devices(prefs, Devices::Services{platform->cameras(), platform->sound(), {}});

    {
        HomeWindowController home(platform, prefs, permissions, recordings, actions, devices);
        home.setAnimations(false);
        OffscreenPicture window(*static_cast<QQuickView*>(home.window()), QUrl("qrc:/qml/windows/HomeWindow.qml"),
                                QSize(HomeWindowController::kWidth, HomeWindowController::kHeight));
        for (bool dark : {false, true}) {
            const std::string appearance = dark ? "dark" : "light";
            home.setDarkAppearance(dark);
            home.onboarding().setActive(false);
            write(window, out / ("home-" + appearance + ".png"), written);
            // The hotkey held by another program: its caps as not working, and why.
            home.model().setHotkeyTaken(true);
            write(window, out / ("home-hotkey-taken-" + appearance + ".png"), written);
            home.model().setHotkeyTaken(false);
            home.onboarding().setActive(true);
            for (int step = 0; step < OnboardingModel::kSteps; ++step) {
                // The screen page as it reads when capture does not work yet and the user has
                // asked for it: what to do next.
                screen = step != int(OnboardingModel::Step::screen);
                permissions.refresh();
                if (!screen) home.onboarding().askForScreen();
                home.onboarding().setStep(OnboardingModel::Step(step));
                write(window, out / ("onboarding-" + std::to_string(step) + "-" + appearance + ".png"), written);
            }
            screen = true;
            permissions.refresh();
        }
    }

    {
        LibraryCards cards(recordings);
        OnboardingModel onboarding(prefs, permissions);
        HomeModel model(prefs, permissions, devices, cards, onboarding, &actions);
        QQuickView view;
        view.rootContext()->setContextProperty("home", &model);
        view.rootContext()->setContextProperty("animationsOn", false);
        view.rootContext()->setContextProperty("darkAppearance", false);
        OffscreenPicture picture(view, QUrl("qrc:/qml/windows/LibraryWindow.qml"),
                                 QSize(HomeWindowController::kWidth - 292, HomeWindowController::kHeight));
        for (bool dark : {false, true}) {
            view.rootContext()->setContextProperty("darkAppearance", dark);
            write(picture, out / (std::string("library-cards-") + (dark ? "dark" : "light") + ".png"), written);
        }
        // A saved card's menu, open, with "Copy as GIF" under the pointer: the hover colours.
        QQuickItem* saved = nullptr;
        // The grid's cards are its delegates: found among the visual children, not the QObject ones.
        std::function<void(QQuickItem*)> look = [&](QQuickItem* item) {
            if (item->objectName() == "libraryCard" && !item->property("unsaved").toBool() &&
                (!saved || item->property("index").toInt() < saved->property("index").toInt()))
                saved = item;
            for (QQuickItem* child : item->childItems()) look(child);
        };
        if (QQuickItem* root = picture.item()) look(root);
        if (saved) {
            QMetaObject::invokeMethod(saved, "showMenu", Q_ARG(QVariant, 40), Q_ARG(QVariant, 40));
            if (QObject* menu = saved->findChild<QObject*>("cardMenu")) menu->setProperty("currentIndex", 2);
            for (bool dark : {false, true}) {
                view.rootContext()->setContextProperty("darkAppearance", dark);
                write(picture, out / (std::string("library-menu-") + (dark ? "dark" : "light") + ".png"), written);
            }
        }
    }

    {
        SettingsWindow settings(prefs, permissions, worker, false);
        OffscreenPicture picture(*static_cast<QQuickView*>(settings.window()), QUrl("qrc:/qml/windows/SettingsWindow.qml"),
                                 QSize(SettingsWindow::kWidth, SettingsWindow::kHeight));
        settle(300);  // the originals' size is measured in the background
        // The whole form, not only what fits in the window at first; text wraps to the new
        // height's layout, so measure until it holds still.
        if (QQuickItem* root = picture.item()) {
            for (int i = 0; i < 3; ++i) {
                picture.render();
                const int height = int(std::ceil(root->property("formHeight").toDouble()));
                if (height <= int(root->height())) break;
                picture.resize(QSize(SettingsWindow::kWidth, height));
            }
        }
        write(picture, out / "settings.png", written);
    }

    return written;
}

}  // namespace travo::app
