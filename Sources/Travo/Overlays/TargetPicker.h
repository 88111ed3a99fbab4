#pragma once
// Lets the user choose what to record: a window by clicking it, a whole display by clicking the
// desktop or pressing Return, an area by dragging. One transparent overlay per display while shown.
//
// Lives on the GUI thread, owned by the app controller.

#include <functional>
#include <vector>

#include <QObject>

#include "Overlays/Choice.h"

namespace travo::app {

class TargetPicker : public QObject {
    Q_OBJECT
public:
    enum class Mode { any, window, area };
    struct WindowInfo {
        uint32_t id = 0;
        int32_t pid = 0;
        Rect frame;
        std::string app;
    };

    explicit TargetPicker(QObject* parent = nullptr);
    ~TargetPicker() override;

    Mode mode = Mode::any;
    std::function<void(Choice)> onChoice;  // called once with the result
    std::function<void()> onCancel;        // Esc

    void show();
    void hide();
    bool isShowing() const;
    // The candidate windows, front to back.
    static std::vector<WindowInfo> listWindows();
};

}  // namespace travo::app
