// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lets the user choose what to record: a window by clicking it, a whole display by clicking the
// desktop or pressing Return, an area by dragging. While shown, one overlay per display (as the
// engine lists them) dims the screen, highlights the window or display under the pointer, shows
// the rectangle being dragged and keeps an instruction line at the bottom. The overlays take the
// keyboard (Return, Esc) and show a crosshair cursor.
//
// All positions are global X11 pixels: origin at the top-left of the main display, y down.
// The window list is read once per show(), front to back from the window manager's stacking
// order; windows that move afterwards are hit-tested where they were.
//
// Lives on the GUI thread, owned by the recording flow. onChoice and onCancel are called after
// the overlays are hidden, at most once per show(); they may call show() again.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "Capture/ScreenSource.h"
#include "Overlays/Choice.h"

namespace travo::app {

class DesktopPlatform;

namespace overlays {
class PickerOverlay;
}

class TargetPicker : public QObject {
    Q_OBJECT
public:
    enum class Mode { any, window, area };
    struct WindowInfo {
        uint32_t id = 0;
        int32_t pid = 0;
        Rect frame;  // the content, as it is recorded and highlighted
        std::string app;
        // With the window manager's title bar and borders: a click there picks the window too.
        // Empty: the frame.
        Rect decorated;
        friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
    };
    struct Display {
        uint32_t id = 0;
        Rect frame;  // global
    };
    // A press that may become an area: `rect` stays empty until the pointer has moved far enough.
    struct Drag {
        uint32_t display = 0;
        Point start;
        std::optional<Rect> rect;
    };
    // What one overlay draws around: a rectangle (global) with its corner radius and label.
    struct Highlight {
        Rect rect;
        double cornerRadius = 0;
        std::string label;
    };

    // A press that moves the pointer this far or less is a click.
    static constexpr double kClickSlop = 4;
    // Smaller areas choose nothing.
    static constexpr double kMinimumArea = 24;
    // Smaller windows are never offered.
    static constexpr double kMinimumWindow = 60;

    // Windows and displays come from the platform's screen listing (none on the portal path,
    // which only shows the picker for an area on a monitor the portal chose: showArea).
    explicit TargetPicker(std::shared_ptr<DesktopPlatform> platform, QObject* parent = nullptr);
    ~TargetPicker() override;

    Mode mode = Mode::any;
    std::function<void(Choice)> onChoice;  // called once with the result
    std::function<void()> onCancel;        // Esc

    // Lists the displays and windows, reads the pointer and opens one overlay per display; the one
    // under the pointer (else the first) takes the keyboard. Does nothing while shown.
    void show();
    // Area mode on one display only (`frame`, global, reported with `id`), its overlay filling
    // that screen: where the desktop lets nobody place windows (Wayland), after the portal chose
    // the monitor.
    void showArea(uint32_t id, Rect frame);
    // Removes every overlay (unmapped at once), clears the hovered window and the drag.
    void hide();
    bool isShowing() const;
    // The candidate windows, front to back.
    std::vector<WindowInfo> listWindows() const;
    // The candidates among a listing, in its order: ordinary windows of another known process,
    // not transparent, at least 60 x 60.
    static std::vector<WindowInfo> candidates(const std::vector<CapturableWindow>& listed);
    static std::string instruction(Mode mode);

    // The picker's state, as the overlays drive it. setContent() sets what show() reads from the
    // desktop; the overlays call the rest with global positions.
    void setContent(std::vector<Display> displays, std::vector<WindowInfo> windows, Point mouse);
    const std::vector<Display>& displays() const { return displays_; }
    const std::vector<WindowInfo>& windows() const { return windows_; }
    const std::optional<WindowInfo>& hovered() const { return hovered_; }
    const std::optional<Drag>& drag() const { return drag_; }
    Point mouse() const { return mouse_; }

    // The first window whose frame (with decorations) contains `p`; always none in area mode.
    std::optional<WindowInfo> window(Point p) const;
    void pressed(Point p, uint32_t display);
    void moved(Point p);
    void dragged(Point p);
    void released(Point p, uint32_t display);
    void recordDisplayUnderMouse();
    void cancel();  // Esc: hide(), then onCancel
    // What the overlay of `display` highlights now, if anything.
    std::optional<Highlight> highlight(uint32_t display) const;

signals:
    // The state drawn by the overlays changed.
    void changed();

private:
    const Display* displayByID(uint32_t id) const;
    void choose(Choice choice);

    void open();

    const std::shared_ptr<DesktopPlatform> platform_;
    std::vector<Display> displays_;
    std::vector<WindowInfo> windows_;
    std::optional<WindowInfo> hovered_;
    Point mouse_;
    std::optional<Drag> drag_;
    std::vector<std::unique_ptr<overlays::PickerOverlay>> panels_;
};

}  // namespace travo::app
