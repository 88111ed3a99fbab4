// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The round 3-2-1 counter shown over the target before recording begins; Esc cancels it.
// A 220 x 220 window centred on the target, above everything, holding the keyboard while it
// counts; each number shows for 0.7 s. Where windows can't be placed (Wayland) the counter is
// drawn centred on the target on a full-screen, click-through, transparent layer instead.
//
// Lives on the GUI thread, owned by the recording flow. One countdown at a time: run() while one
// runs replaces it without calling the first one's done.

#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <vector>
#include <QTimer>

#include "Base/Geometry.h"

class QQuickView;

namespace travo::app {

class DesktopPlatform;

// The number the counter shows (the QML reads `model.value`), and for desktops without a
// compositor the picture of the screen beneath it (`model.backdrop`).
class CountdownModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value NOTIFY valueChanged)
    Q_PROPERTY(QImage backdrop MEMBER backdrop_ NOTIFY backdropChanged)
    Q_PROPERTY(QPointF boxOrigin MEMBER boxOrigin_ NOTIFY boxOriginChanged)
public:
    int value() const { return value_; }
    void setValue(int value);
    void setBackdrop(QImage backdrop);
    // Where the counter's square lies in its window (0, 0 unless the window fills a screen).
    void setBoxOrigin(QPointF origin);
signals:
    void valueChanged();
    void backdropChanged();
    void boxOriginChanged();

private:
    int value_ = 3;
    QImage backdrop_;
    QPointF boxOrigin_;
};

class Countdown : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMilliseconds = 700;
    static constexpr int kSize = 220;  // window side
    // Longest wait for the last number to leave the screen (a compositor fading it out, or the
    // windows beneath repainting without one).
    static constexpr int kGoneWaitMilliseconds = 1000;
    // How long a Wayland layer stays mapped, empty, after the countdown (see stop()).
    static constexpr int kLayerLingerMilliseconds = 3000;

    // `platform` answers what the display shows (the counter's place before and after).
    explicit Countdown(std::shared_ptr<DesktopPlatform> platform, QObject* parent = nullptr);
    ~Countdown() override;
    // Shows the counter centred on `over` (global coordinates), counts down from `from` and
    // calls done(true) when finished or done(false) on Esc. done(true) comes only once the
    // counter is off the screen: a grab of its place no longer shows it (at most kGoneWait).
    void run(Rect over, int from, std::function<void(bool)> done);
    // Stops the timer and removes the counter without calling done.
    void stop();
    bool isRunning() const;

    CountdownModel& model() { return model_; }
    // The counter's window frame while it runs (global coordinates).
    Rect frame() const;
    // A view of the counter's content, unshown (the snapshot run draws it).
    static std::unique_ptr<QQuickView> makeView(CountdownModel& model, const Rect& frame);
    // Host-clock time at which the last finished run was seen gone from the screen.
    std::optional<double> goneAt() const { return goneAt_; }
    // Whether `now` (a grab of the counter's place) still shows the counter: most pixels where
    // `shown` (a grab while it showed) differs from `before` (a grab before it appeared) are
    // still as in `shown`. Pictures of different sizes, or no such pixels, say no.
    static bool stillShowing(const QImage& before, const QImage& shown, const QImage& now);

private:
    void tick();
    void finish(bool finished);
    void finishWhenGone();
    bool eventFilter(QObject* watched, QEvent* event) override;

    const std::shared_ptr<DesktopPlatform> platform_;
    CountdownModel model_;
    std::unique_ptr<QQuickView> view_;
    QTimer timer_;
    int counter_ = 0;
    Rect frame_;
    std::function<void(bool)> done_;
    std::vector<QPointer<QObject>> retired_;  // stopped views not yet deleted
    QImage before_;                           // the counter's place before it appeared
    int runs_ = 0;                            // counts run() and stop(): a wait for an older run gives up
    std::optional<double> goneAt_;
};

}  // namespace travo::app
