// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One editor window per open recording: the recording plays as the finished video, and the user
// corrects zooms, trims, changes the look, saves or copies. The controller owns the window (QML,
// qrc:/qml/editor/EditorWindow.qml) and its EditorModel. Lives on the GUI thread.
//
// Window: 0.7 × the screen's available width (at most 1180 points; 0.7 × 1400 without a
// screen) plus 32 wide; the player's height at the canvas' aspect ratio plus 218 for the toolbar
// and the strip (zooms and segments); at least 900 × 560 (the toolbar's width); centred; always
// dark. A player too tall for the screen is made narrower, so that the whole window, title bar
// included, fits the screen's available area.

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include "Bundle/Recording.h"
#include "Editor/EditorModel.h"

class QQmlApplicationEngine;

namespace travo::app {

class Preferences;
class ExportService;

class EditorWindowController : public QObject {
    Q_OBJECT
public:
    // `options` gives the sound output (the desktop platform's) and may replace the file-manager
    // reveal and alert sound (tests, snapshots); a valid `size` replaces the window's size (the
    // snapshot run's fixed size).
    EditorWindowController(Recording recording, Preferences& prefs, ExportService& exports,
                           EditorModel::Options options, QSize size = {}, QObject* parent = nullptr);
    ~EditorWindowController() override;
    // Shows the window, brings it to the front, and loads the recording (again on every call).
    void present();
    const Recording& recording() const { return recording_; }
    EditorModel& model() { return *model_; }
    QQuickWindow* window() const { return window_; }
    // Where the window goes for a canvas of `canvas` on a screen whose available area is
    // `area` (none: no screen), its frame kept inside `area`.
    static QRect placement(QSizeF canvas, std::optional<QRect> area);
    // Room the window manager's title bar and borders take.
    static constexpr int kFrameAllowance = 40;
    // Called once when the window closes; the owner may delete the controller then.
    std::function<void()> onClose;

private:
    void closed();

    Recording recording_;
    std::unique_ptr<EditorModel> model_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
    bool closedOnce_ = false;
};

}  // namespace travo::app
