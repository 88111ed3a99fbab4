// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/MainMenu.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

namespace travo::app {

namespace {
QPointer<MainMenu> gCurrent;
}

MainMenu* MainMenu::make(QObject* owner, std::function<void()> record, std::function<void()> settings,
                         std::function<void()> quit) {
    auto* menu = new MainMenu(owner);
    menu->record_ = std::move(record);
    menu->settings_ = std::move(settings);
    menu->quit_ = std::move(quit);
    gCurrent = menu;
    registerQml();
    return menu;
}

MainMenu::~MainMenu() = default;

QString MainMenu::appName() const {
    QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Zentrope") : name;
}

// Each item's work runs once its menu has closed: the work may end the menu's window (a
// recording hides it) or run a loop of its own (the about box), while the menu's own handling of
// the click or key still runs after the item's trigger.
void MainMenu::later(const std::function<void()>& work) {
    if (work) QTimer::singleShot(0, this, work);
}

void MainMenu::record() { later(record_); }

void MainMenu::openSettings() { later(settings_); }

void MainMenu::quit() { later(quit_); }

void MainMenu::about() {
    later([this] {
        QMessageBox::about(nullptr, "About " + appName(),
                           appName() + " " + QCoreApplication::applicationVersion() +
                               "\nA screen recorder that does the editing itself.");
    });
}

MainMenu* MainMenu::current() { return gCurrent.data(); }

void MainMenu::registerQml() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    qmlRegisterSingletonType<MainMenu>("Zentrope.Menu", 1, 0, "ShellMenu", [](QQmlEngine*, QJSEngine*) -> QObject* {
        if (MainMenu* menu = gCurrent.data()) {
            QQmlEngine::setObjectOwnership(menu, QQmlEngine::CppOwnership);
            return menu;
        }
        return new MainMenu(nullptr);  // inert; the engine owns it
    });
}

}  // namespace travo::app
