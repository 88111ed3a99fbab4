#include "Overlays/TargetPicker.h"

namespace travo::app {

TargetPicker::TargetPicker(QObject* parent) : QObject(parent) {}
TargetPicker::~TargetPicker() = default;
void TargetPicker::show() {}
void TargetPicker::hide() {}
bool TargetPicker::isShowing() const { return false; }
std::vector<TargetPicker::WindowInfo> TargetPicker::listWindows() { return {}; }

}  // namespace travo::app
