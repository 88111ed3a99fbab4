// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The zoom-editing walk of the snapshot run: a fixed sequence of edits on an open editor's model
// (drag, resize, add, delete, undo, level changes), with one line after each step:
//   <label>: edited=<true|false> saved=<true|false> ["<start>-<end>@<depth>", ...]
// with start and end as %.2f and depth as %.1f. It ends with resetToAutomatic(), so the
// recording is left without zooms.json. GUI thread.

#include <functional>

#include <QString>
#include <QStringList>

namespace travo::app {

class EditorModel;

// The line for the model's current state.
QString zoomWalkLine(const EditorModel& model, const QString& label);
// Runs the walk; `print` gets each line as it is made. Returns every line.
QStringList zoomEditingWalk(EditorModel& model, const std::function<void(const QString&)>& print = {});

}  // namespace travo::app
