#pragma once
// The round 3-2-1 counter shown over the target before recording begins; Esc cancels it.
// Lives on the GUI thread, owned by the app controller. One countdown at a time.

#include <functional>

#include <QObject>

#include "Base/Geometry.h"

namespace travo::app {

class Countdown : public QObject {
    Q_OBJECT
public:
    explicit Countdown(QObject* parent = nullptr);
    ~Countdown() override;
    // Shows the counter centred on `over` (global coordinates), counts down from `from` and
    // calls done(true) when finished or done(false) on Esc.
    void run(Rect over, int from, std::function<void(bool)> done);
    // Stops the timer and removes the counter without calling done.
    void stop();
    bool isRunning() const;
};

}  // namespace travo::app
