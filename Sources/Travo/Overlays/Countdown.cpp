#include "Overlays/Countdown.h"

namespace travo::app {

Countdown::Countdown(QObject* parent) : QObject(parent) {}
Countdown::~Countdown() = default;
void Countdown::run(Rect, int, std::function<void(bool)> done) { done(true); }
void Countdown::stop() {}
bool Countdown::isRunning() const { return false; }

}  // namespace travo::app
