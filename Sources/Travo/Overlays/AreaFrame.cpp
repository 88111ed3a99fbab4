#include "Overlays/AreaFrame.h"

namespace travo::app {

AreaFrame::AreaFrame(QObject* parent) : QObject(parent) {}
AreaFrame::~AreaFrame() = default;
void AreaFrame::show(Rect) {}
void AreaFrame::hide() {}
bool AreaFrame::isShowing() const { return false; }

}  // namespace travo::app
