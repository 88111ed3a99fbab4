#pragma once
// One editor window per open recording: the recording plays as the finished video, and the user
// corrects zooms, trims, changes the look, saves or copies. Lives on the GUI thread.

#include <functional>

#include <QObject>

#include "Bundle/Recording.h"

namespace travo::app {

class Preferences;

class PreviewWindowController : public QObject {
    Q_OBJECT
public:
    PreviewWindowController(Recording recording, Preferences& prefs, QObject* parent = nullptr);
    ~PreviewWindowController() override;
    // Shows the window and brings it to the front.
    void present();
    const Recording& recording() const { return recording_; }
    // Called once when the window closes; the owner may delete the controller then.
    std::function<void()> onClose;

private:
    Recording recording_;
};

}  // namespace travo::app
