#include "Editor/PreviewWindowController.h"

namespace travo::app {

PreviewWindowController::PreviewWindowController(Recording recording, Preferences&, QObject* parent)
    : QObject(parent), recording_(std::move(recording)) {}
PreviewWindowController::~PreviewWindowController() = default;
void PreviewWindowController::present() {}

}  // namespace travo::app
