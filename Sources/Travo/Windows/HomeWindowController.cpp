// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/HomeWindowController.h"
#include "Windows/WindowFit.h"

#include <cmath>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QRegion>
#include <QScreen>

#include "Platform/DesktopPlatform.h"
#include "Preferences.h"
#include "Windows/MainMenu.h"
#include "Windows/DeviceList.h"
#include "Windows/HomeModel.h"
#include "Windows/ImageView.h"
#include "Windows/LibraryCards.h"
#include "Windows/OnboardingModel.h"
#include "Windows/PermissionState.h"

namespace travo::app {

namespace {

constexpr const char* kMainMenu = ":/qml/windows/MainMenu.qml";

// The symbols come from the desktop's icon theme; without a desktop (a bare X server) Qt knows
// none, so fall back to Adwaita, which is installed with the app.
void useIconTheme() {
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
}

}  // namespace

// The desktop's colour scheme: the freedesktop appearance setting through the Settings portal
// (1 prefers dark, 2 light), else GNOME's color-scheme, else the palette of Qt's platform theme.
bool desktopIsDark() {
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                                           "/org/freedesktop/portal/desktop",
                                                           "org.freedesktop.portal.Settings", "Read");
        call << QString("org.freedesktop.appearance") << QString("color-scheme");
        call.setAutoStartService(false);  // a desktop runs its portal; none is started for this
        const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // Read answers a variant holding the value's variant.
            QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
            if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
            bool ok = false;
            const uint scheme = value.toUInt(&ok);
            if (ok && scheme == 1) return true;
            if (ok && scheme == 2) return false;
        }
    }
    if (auto dark = gnomePrefersDark()) return *dark;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// The window; tells the controller whenever it is exposed, covered, hidden or shown.
class HomeWindowController::View : public QQuickView {
public:
    View(std::function<void()> onChange, std::function<void()> onFrame)
        : onChange_(std::move(onChange)), onFrame_(std::move(onFrame)) {}

protected:
    void exposeEvent(QExposeEvent* e) override {
        QQuickView::exposeEvent(e);
        onChange_();
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Close || e->type() == QEvent::Move || e->type() == QEvent::Resize) onFrame_();
        const bool handled = QQuickView::event(e);
        if (e->type() == QEvent::Show || e->type() == QEvent::Hide || e->type() == QEvent::Close ||
            e->type() == QEvent::WindowStateChange)
            onChange_();
        return handled;
    }

private:
    std::function<void()> onChange_;
    std::function<void()> onFrame_;  // moved, resized or about to close
};

HomeWindowController::HomeWindowController(std::shared_ptr<DesktopPlatform> platform, Preferences& prefs,
                                           PermissionState& permissions, LibraryModel& library, AppActions& actions,
                                           DeviceList& devices, QObject* parent)
    : HomeWindowController(std::move(platform), prefs, permissions, library, actions, nullptr, &devices, parent) {}

HomeWindowController::HomeWindowController(std::shared_ptr<DesktopPlatform> platform, Preferences& prefs,
                                           PermissionState& permissions, LibraryModel& library, AppActions& actions,
                                           Devices& devices, QObject* parent)
    : HomeWindowController(platform, prefs, permissions, library, actions,
                           std::make_unique<DeviceList>(prefs, devices.shared_from_this(), platform->sound()), nullptr,
                           parent) {}

HomeWindowController::HomeWindowController(std::shared_ptr<DesktopPlatform> platform, Preferences& prefs,
                                           PermissionState& permissions, LibraryModel& library, AppActions& actions,
                                           std::unique_ptr<DeviceList> ownDevices, DeviceList* devices, QObject* parent)
    : QObject(parent),
      prefs_(prefs),
      permissions_(permissions),
      ownDevices_(std::move(ownDevices)),
      devices_(ownDevices_ ? ownDevices_.get() : devices),
      platform_(platform) {
    cards_ = std::make_unique<LibraryCards>(library);
    onboarding_ = std::make_unique<OnboardingModel>(prefs_, permissions_);
    model_ = std::make_unique<HomeModel>(prefs_, permissions_, *devices_, *cards_, *onboarding_, &actions,
                                         platform->usesPortal());
    connect(onboarding_.get(), &OnboardingModel::activeChanged, this, &HomeWindowController::scheduleUpdateShowing);
    connect(onboarding_.get(), &OnboardingModel::stepChanged, this, &HomeWindowController::scheduleUpdateShowing);

    screens_ = platform->screen();
    coverPoll_.setInterval(1000);
    connect(&coverPoll_, &QTimer::timeout, this, &HomeWindowController::checkCovered);

    useIconTheme();
    ImageView::registerTypes();
    MainMenu::registerQml();  // the menu bar's module
    view_ = std::make_unique<View>([this] { scheduleUpdateShowing(); }, [this] { keepFrame(); });
    view_->setTitle("Zentrope");
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->resize(kWidth, kHeight);
    view_->setMinimumSize(QSize(kMinimumWidth, kMinimumHeight));
    QQmlContext* context = view_->rootContext();
    context->setContextProperty("home", model_.get());
    context->setContextProperty("darkAppearance", desktopIsDark());
    context->setContextProperty("mainMenuUrl", QFile::exists(kMainMenu) ? QString("qrc") + kMainMenu : QString());
    context->setContextProperty("animationsOn", true);
    view_->setSource(QUrl("qrc:/qml/windows/HomeWindow.qml"));
}

HomeWindowController::~HomeWindowController() {
    view_.reset();
    devices_->setShowing(false);
}

QQuickWindow* HomeWindowController::window() const { return view_.get(); }

void HomeWindowController::setDarkAppearance(bool dark) {
    view_->rootContext()->setContextProperty("darkAppearance", dark);
}

void HomeWindowController::setAnimations(bool on) { view_->rootContext()->setContextProperty("animationsOn", on); }

void HomeWindowController::show(const QString& activationToken) {
    permissions_.refresh();
    if (!permissions_.screen() && !onboarding_->deferred()) {
        if (prefs_.onboarded()) onboarding_->setStep(OnboardingModel::Step::screen);
        onboarding_->setActive(true);
    }
    if (!view_->isVisible()) placeWindow();
    view_->show();
    view_->raise();
    // Qt's Wayland platform activates with the token in XDG_ACTIVATION_TOKEN (and clears it); it
    // is set only for this call, so no later window or child process gets a stale one.
    if (!activationToken.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", activationToken.toLatin1());
    view_->requestActivate();
    if (!activationToken.isEmpty()) qunsetenv("XDG_ACTIVATION_TOKEN");
    updateShowing();
}

void HomeWindowController::placeWindow() {
    // Where the user left it, as long as enough of it is still on a screen to grab its title
    // (a monitor may have gone since); otherwise centred on the screen it is on. Either way
    // within that screen's available area, at whatever scale it now has: a frame kept at
    // another scale (or on a larger screen) is shrunk and moved inside, the smallest size too.
    const QSize minimum(kMinimumWidth, kMinimumHeight);
    const QRect kept = prefs_.store().value(kFrameKey).toRect();
    auto place = [&](QRect wanted, QRect area) {
        const WindowFit fit = fitWithin(wanted, minimum, area, kTitleRoom);
        view_->setMinimumSize(fit.minimum);
        view_->resize(fit.frame.size());
        view_->setPosition(fit.frame.topLeft());
    };
    if (kept.isValid()) {
        const QSize size = kept.size().expandedTo(minimum);
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect area = screen->availableGeometry();
            const QRect visible = area.intersected(QRect(kept.topLeft(), size));
            if (visible.width() >= 100 && visible.height() >= 40 && kept.top() >= area.top() - 1) {
                place(QRect(kept.topLeft(), size), area);
                return;
            }
        }
    }
    if (QScreen* screen = view_->screen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = view_->size();
        place(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size), area);
    }
}

void HomeWindowController::keepFrame() {
    if (!view_ || !view_->isVisible()) return;
    prefs_.store().setValue(kFrameKey, QRect(view_->position(), view_->size()));
}

void HomeWindowController::hide() {
    keepFrame();
    view_->hide();
    scheduleUpdateShowing();
}

bool HomeWindowController::isVisible() const { return view_->isVisible(); }

void HomeWindowController::requireScreen() { onboarding_->requireScreen(); }

void HomeWindowController::scheduleUpdateShowing() {
    // After the event that caused it, so the window's state has settled (a closing window has
    // left the screen).
    if (updatePending_) return;
    updatePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            updatePending_ = false;
            updateShowing();
        },
        Qt::QueuedConnection);
}

bool HomeWindowController::isCovered(const CapturableContent& content, uint32_t id) {
    auto toRect = [](const Rect& r) {
        return QRect(int(std::floor(r.minX())), int(std::floor(r.minY())), int(std::ceil(r.width())),
                     int(std::ceil(r.height())));
    };
    QRegion front;
    for (const auto& w : content.windows) {
        if (w.id == id) {
            const QRegion shown = QRegion(toRect(w.frame)).subtracted(front);
            return shown.isEmpty();
        }
        if (w.onScreen) front += toRect(w.frame);
    }
    return false;
}

void HomeWindowController::checkCovered() {
    bool covered = false;
    if (screens_ && view_->isVisible()) {
        if (auto content = screens_->capturableContent()) covered = isCovered(*content, uint32_t(view_->winId()));
    }
    if (covered == covered_) return;
    covered_ = covered;
    updateShowing();
}

void HomeWindowController::updateShowing() {
    const bool open = view_->isVisible() && view_->visibility() != QWindow::Minimized;
    if (open && !coverPoll_.isActive()) {
        coverPoll_.start();
    } else if (!open) {
        coverPoll_.stop();
        covered_ = false;
    }
    const bool seen = open && view_->isExposed() && !covered_;
    if (seen) {
        if (onboarding_->active()) devices_->setShowing(onboarding_->step() == OnboardingModel::Step::cameraAndMic);
        else devices_->setShowing(true);
        if (!permissions_.polling()) permissions_.start();
    } else {
        devices_->setShowing(false);
        permissions_.stop();
    }
}

}  // namespace travo::app
