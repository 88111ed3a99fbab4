// SPDX-License-Identifier: GPL-3.0-or-later
#include "Overlays/TargetPicker.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <unistd.h>

#include "Capture/CaptureTypes.h"
#include "Overlays/OverlayWindow.h"
#include "Overlays/PickerOverlay.h"
#include "Platform/DesktopPlatform.h"

namespace travo::app {

using overlays::PickerOverlay;

// Runs one choice of a recording target, from the desktop listing to a callback. show() and
// showArea() fill the displays, windows and pointer through setContent(), then open() builds a
// panel per display. The panels feed pointer events into pressed(), moved(), dragged() and
// released(); these update the shared hover and drag state and emit changed(), upon which the
// panels read it again through highlight(). A click, a large enough drag or Return ends in
// choose(), Esc in cancel(). Both call hide() before the callback, so the callback may open the
// picker again.
TargetPicker::TargetPicker(std::shared_ptr<DesktopPlatform> platform, QObject* parent)
    : QObject(parent), platform_(std::move(platform)) {}

TargetPicker::~TargetPicker() {
    for (auto& panel : panels_) panel->view().hide();
}

// The panels are the only record of being shown: this turns false once hide() has emptied the
// list, even while the overlay objects still wait for deletion.
bool TargetPicker::isShowing() const { return !panels_.empty(); }

std::vector<TargetPicker::WindowInfo> TargetPicker::candidates(const std::vector<CapturableWindow>& listed) {
    std::vector<WindowInfo> out;
    for (const auto& w : listed) {
        if (w.layer != 0) continue;
        if (w.id == 0) continue;
        if (w.pid <= 0 || w.ownedByUs || w.pid == int64_t(getpid())) continue;
        // A window without a known alpha passes. The negated comparison also drops a NaN alpha,
        // which a plain "<= 0.01" would let through.
        if (w.alpha && !(*w.alpha > 0.01)) continue;
        // A minimised window stays in the client list but shows nothing to click.
        if (!w.onScreen) continue;
        if (!(w.frame.width() >= kMinimumWindow && w.frame.height() >= kMinimumWindow)) continue;
        out.push_back({w.id, int32_t(w.pid), w.frame, w.appName, w.decoratedFrame});
    }
    return out;
}

std::vector<TargetPicker::WindowInfo> TargetPicker::listWindows() const {
    auto screen = platform_ ? platform_->screen() : nullptr;
    if (!screen) return {};
    auto content = screen->capturableContent();
    if (!content) return {};
    return candidates(content->windows);
}

std::string TargetPicker::instruction(Mode mode) {
    switch (mode) {
    case Mode::any:
        return "Click a window   ·   Click the desktop for the whole screen   ·   Drag for an area   ·   esc to cancel";
    case Mode::window: return "Click the window to record   ·   esc to cancel";
    case Mode::area: return "Drag over the area to record   ·   esc to cancel";
    }
    return {};
}

void TargetPicker::setContent(std::vector<Display> displays, std::vector<WindowInfo> windows, Point mouse) {
    displays_ = std::move(displays);
    windows_ = std::move(windows);
    mouse_ = mouse;
    hovered_.reset();
    drag_.reset();
    emit changed();
}

void TargetPicker::show() {
    if (isShowing()) return;
    std::vector<Display> displays;
    std::vector<WindowInfo> windows;
    auto screen = platform_ ? platform_->screen() : nullptr;
    // A missing screen source is turned into an error, so it takes the same path as a failed
    // listing: both lists stay empty and the fallback below runs.
    if (auto content = screen ? screen->capturableContent() : Result<CapturableContent>(Error("no listing"))) {
        for (const auto& d : content->displays) displays.push_back({d.id, d.frame});
        windows = candidates(content->windows);
    }
    if (displays.empty()) {
        // No monitor listing: the screens as Qt sees them, recorded as "the main display".
        for (QScreen* s : QGuiApplication::screens()) {
            QRect g = s->geometry();
            QPoint o = overlays::globalOrigin();
            displays.push_back({CaptureTarget::kAnyDisplay, Rect(g.x() - o.x(), g.y() - o.y(), g.width(), g.height())});
        }
    }
    // open() takes panels_.front(), so it must not be reached without a display.
    if (displays.empty()) return;
    setContent(std::move(displays), std::move(windows), overlays::toGlobal(QCursor::pos()));
    open();
}

void TargetPicker::showArea(uint32_t id, Rect frame) {
    if (isShowing()) return;
    // hide() does not put the mode back: a later show() stays in area mode unless the caller sets
    // another.
    mode = Mode::area;
    setContent({{id, frame}}, {}, Point{frame.midX(), frame.midY()});
    open();
}

void TargetPicker::open() {
    bool composited = platform_->compositing();
    for (const auto& d : displays_) {
        // Taken before the showOverlay() calls below, so the picture holds the desktop and not the
        // overlays.
        QImage backdrop = composited ? QImage() : overlays::settledScreen(*platform_, overlays::toRoot(d.frame));
        panels_.push_back(std::make_unique<PickerOverlay>(*this, d, std::move(backdrop)));
    }
    connect(this, &TargetPicker::changed, this, [this] {
        for (auto& panel : panels_) panel->refresh();
    });
    PickerOverlay* key = nullptr;
    for (auto& panel : panels_) {
        overlays::showOverlay(panel->view());
        const Display* d = displayByID(panel->displayID());
        if (!key && d && d->frame.contains(mouse_)) key = panel.get();
    }
    if (!key) key = panels_.front().get();
    key->view().raise();
    key->takeKeys();
    overlays::grabKeyboardWhenMapped(&key->view());
    // Hovers the window already under the pointer before the mouse first moves, and refreshes the
    // new panels.
    moved(mouse_);
}

void TargetPicker::hide() {
    // Undoes the connection made in open(); otherwise each further showing would add one more
    // refresh per change.
    disconnect(this, &TargetPicker::changed, this, nullptr);
    // Overlays are unmapped now but deleted later: this may run inside one of their event handlers.
    for (auto& panel : panels_) {
        panel->releaseKeys();
        panel->view().setKeyboardGrabEnabled(false);
        panel->view().hide();
        // release() gives up ownership, so that clear() below does not delete the overlay on the
        // spot.
        panel.release()->deleteLater();
    }
    panels_.clear();
    hovered_.reset();
    drag_.reset();
}

const TargetPicker::Display* TargetPicker::displayByID(uint32_t id) const {
    for (const auto& d : displays_)
        if (d.id == id) return &d;
    return nullptr;
}

std::optional<TargetPicker::WindowInfo> TargetPicker::window(Point p) const {
    if (mode == Mode::area) return std::nullopt;
    for (const auto& w : windows_)
        if ((w.decorated.isEmpty() ? w.frame : w.decorated).contains(p)) return w;
    return std::nullopt;
}

void TargetPicker::pressed(Point p, uint32_t display) {
    // Window mode starts no drag, so dragged() returns at once and the release counts as a click
    // however far the pointer went.
    if (mode != Mode::window) drag_ = Drag{display, p, std::nullopt};
}

void TargetPicker::moved(Point p) {
    mouse_ = p;
    auto w = window(p);
    bool same = (w && hovered_ && w->id == hovered_->id) || (!w && !hovered_);
    if (!same || drag_) hovered_ = w;
    // Emitted even when the hovered window stays the same, since the display highlight depends on
    // mouse_ alone.
    emit changed();
}

void TargetPicker::dragged(Point p) {
    if (!drag_) return;
    Point clamped = p;
    // An area stays on the display where it began: with a right edge at 1920, a drag from x 1900
    // to 2100 is cut to a width of 20.
    if (const Display* d = displayByID(drag_->display)) {
        clamped.x = std::clamp(p.x, d->frame.minX(), d->frame.maxX());
        clamped.y = std::clamp(p.y, d->frame.minY(), d->frame.maxY());
    }
    double dx = clamped.x - drag_->start.x, dy = clamped.y - drag_->start.y;
    // A move of (3, 2) is about 3.6 long and still a click; (3, 3) is about 4.2 and starts an
    // area. Once there is a rectangle it keeps following the pointer, even back inside the slop.
    // Taking the smaller corner lets the drag run up or left.
    if (drag_->rect || std::hypot(dx, dy) > kClickSlop)
        drag_->rect = Rect(std::min(clamped.x, drag_->start.x), std::min(clamped.y, drag_->start.y), std::abs(dx),
                           std::abs(dy));
    mouse_ = p;
    emit changed();
}

void TargetPicker::released(Point p, uint32_t display) {
    auto d = drag_;
    drag_.reset();
    // A click is judged where the button came up, windows before the display. In area mode
    // window() finds none, so a click chooses nothing.
    if (!d || !d->rect) {
        if (auto w = window(p)) return choose(Choice::window(w->id, w->pid, w->frame));
        if (mode == Mode::any) {
            const Display* shown = displayByID(display);
            return choose(Choice::display(display, shown ? shown->frame : Rect()));
        }
    } else if (d->rect->width() >= kMinimumArea && d->rect->height() >= kMinimumArea) {
        return choose(Choice::area(d->display, integralRect(*d->rect)));
    }
    // Reached when nothing was chosen, such as after a 100 x 20 drag: the picker stays open and
    // the overlays drop the rectangle.
    emit changed();
}

void TargetPicker::recordDisplayUnderMouse() {
    if (mode != Mode::any || displays_.empty()) return;
    const Display* chosen = &displays_.front();  // the engine lists the main display first
    for (const auto& d : displays_)
        if (d.frame.contains(mouse_)) {
            chosen = &d;
            break;
        }
    choose(Choice::display(chosen->id, chosen->frame));
}

void TargetPicker::cancel() {
    hide();
    if (onCancel) {
        // The copy keeps the callable alive if it assigns a new onCancel while it runs.
        auto callback = onCancel;
        callback();
    }
}

void TargetPicker::choose(Choice choice) {
    hide();
    if (onChoice) {
        auto callback = onChoice;  // the callback may replace onChoice
        callback(choice);
    }
}

std::optional<TargetPicker::Highlight> TargetPicker::highlight(uint32_t displayID) const {
    const Display* d = displayByID(displayID);
    if (!d) return std::nullopt;
    // The order sets the priority: a dragged rectangle, then the hovered window, then the display.
    // The rectangle is drawn only by the overlay of the display it began on.
    if (drag_ && drag_->rect && drag_->display == displayID) {
        const Rect& r = *drag_->rect;
        return Highlight{r, 4,
                         std::to_string(static_cast<long long>(r.width())) + " × " +
                             std::to_string(static_cast<long long>(r.height()))};
    }
    // A window that spans two displays is highlighted by both overlays, each drawing its part.
    if (hovered_ && hovered_->frame.intersects(d->frame))
        return Highlight{hovered_->frame, 12, hovered_->app.empty() ? "Record this window" : "Record " + hovered_->app};
    if (mode == Mode::any && d->frame.contains(mouse_))
        return Highlight{d->frame.insetBy(3, 3), 10, "Record this display"};
    return std::nullopt;
}

}  // namespace travo::app
