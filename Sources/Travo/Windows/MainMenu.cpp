// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/MainMenu.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QQmlEngine>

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

void MainMenu::record() {
    if (record_) record_();
}

void MainMenu::openSettings() {
    if (settings_) settings_();
}

void MainMenu::quit() {
    if (quit_) quit_();
}

void MainMenu::about() {
    QMessageBox::about(nullptr, "About " + appName(),
                       appName() + " " + QCoreApplication::applicationVersion() +
                           "\nA screen recorder that does the editing itself.");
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
