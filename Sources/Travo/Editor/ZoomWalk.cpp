// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/ZoomWalk.h"

#include <filesystem>

#include "Editor/EditorModel.h"

namespace travo::app {

// Runs a scripted series of zoom edits against a live model and records the state as text after
// the steps. The walk calls the model's zoom methods directly, and its step helper formats the
// state through zoomWalkLine, stores the line and passes it to the optional printer. Edits act on
// the model itself, so a step starts from what the previous ones left and their order shapes the
// lines.
QString zoomWalkLine(const EditorModel& model, const QString& label) {
    // The error code selects the overload that does not throw; a failed lookup reads as
    // saved=false.
    std::error_code ec;
    bool saved = std::filesystem::exists(ZoomPlan::file(model.recording()), ec);
    QStringList blocks;
    for (const ZoomBlock& b : model.zooms().plan().blocks)
        blocks << QString::asprintf("\"%.2f-%.2f@%.1f\"", b.start, b.end, b.depth);
    return label + ": edited=" + (model.zooms().edited() ? "true" : "false") + " saved=" + (saved ? "true" : "false") +
           " [" + blocks.join(", ") + "]";
}

QStringList zoomEditingWalk(EditorModel& model, const std::function<void(const QString&)>& print) {
    QStringList lines;
    auto step = [&](const QString& label) {
        QString line = zoomWalkLine(model, label);
        lines << line;
        if (print) print(line);
    };
    const double width = 1000;  // points of the strip
    const double D = model.length();
    auto x = [&](double t) { return width * t / D; };
    // Returns a copy, looked up afresh before an edit, so a changed plan leaves no stale
    // reference; with no blocks the edit is skipped but its line is still printed.
    auto first = [&]() -> std::optional<ZoomBlock> {
        if (model.zooms().plan().blocks.empty()) return std::nullopt;
        return model.zooms().plan().blocks.front();
    };

    step("start");

    if (auto b = first()) {
        double middle = x((b->start + b->end) / 2);
        model.zooms().drag(b->id, middle, middle + x(1), width);
        model.zooms().endDrag();
    }
    step("moved +1s");

    if (auto b = first()) {
        // Grabs two points inside the block's end and pulls right by ten seconds: 500 points when
        // the recording lasts 20 seconds.
        double from = x(b->end) - 2;
        model.zooms().drag(b->id, from, from + x(10), width);
        model.zooms().endDrag();
    }
    step("end dragged into neighbour");

    if (auto b = first()) {
        double from = x(b->start) + 2;
        model.zooms().drag(b->id, from, x(b->end) + 50, width);
        model.zooms().endDrag();
    }
    step("start dragged past end");

    model.zooms().addBlock(0.1);
    step("added at 0.1");

    if (auto b = first()) {
        model.zooms().select(b->id);
        model.zooms().deleteSelected();
    }
    step("deleted first");

    for (int i = 0; i < 3; ++i) {
        model.zooms().undo();
        step("undo");
    }

    model.zooms().resetToAutomatic();
    step("back to automatic");
    model.zooms().setLevel(Style::Zoom::off);
    step("off");
    model.zooms().undo();
    step("undo off");
    model.zooms().addBlock(7);
    step("hand edit");
    model.zooms().setLevel(Style::Zoom::subtle);
    step("subtle");
    model.zooms().undo();
    step("undo subtle (edit back)");
    model.zooms().setLevel(Style::Zoom::normal);
    step("auto again");
    model.zooms().undo();
    step("undo auto (edit back)");

    // No step follows this reset, so the last line returned shows the state before it.
    model.zooms().resetToAutomatic();
    return lines;
}

}  // namespace travo::app
