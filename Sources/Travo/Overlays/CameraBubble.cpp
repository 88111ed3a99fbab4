#include "Overlays/CameraBubble.h"

namespace travo::app {

CameraBubble::CameraBubble(QSettings&, QObject* parent) : QObject(parent) {}
CameraBubble::~CameraBubble() = default;
void CameraBubble::show(std::shared_ptr<CameraRecorder>) {}
void CameraBubble::hide() {}
bool CameraBubble::isShowing() const { return false; }
CameraStyle::Corner CameraBubble::corner(Rect) const { return CameraStyle::Corner::bottomRight; }

}  // namespace travo::app
