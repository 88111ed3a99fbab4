#include "Editor/ZoomWalk.h"

#include <filesystem>

#include "Editor/PreviewModel.h"

namespace travo::app {

QString zoomWalkLine(const PreviewModel& model, const QString& label) {
    std::error_code ec;
    bool saved = std::filesystem::exists(ZoomPlan::url(model.recording()), ec);
    QStringList blocks;
    for (const ZoomBlock& b : model.plan().blocks)
        blocks << QString::asprintf("\"%.2f-%.2f@%.1f\"", b.start, b.end, b.depth);
    return label + ": edited=" + (model.edited() ? "true" : "false") + " saved=" + (saved ? "true" : "false") + " [" +
           blocks.join(", ") + "]";
}

QStringList zoomEditingWalk(PreviewModel& model, const std::function<void(const QString&)>& print) {
    QStringList lines;
    auto step = [&](const QString& label) {
        QString line = zoomWalkLine(model, label);
        lines << line;
        if (print) print(line);
    };
    const double width = 1000;  // points of the strip
    const double D = model.length();
    auto x = [&](double t) { return width * t / D; };
    auto first = [&]() -> std::optional<ZoomBlock> {
        if (model.plan().blocks.empty()) return std::nullopt;
        return model.plan().blocks.front();
    };

    step("start");

    if (auto b = first()) {
        double middle = x((b->start + b->end) / 2);
        model.drag(b->id, middle, middle + x(1), width);
        model.endDrag();
    }
    step("moved +1s");

    if (auto b = first()) {
        double from = x(b->end) - 2;
        model.drag(b->id, from, from + x(10), width);
        model.endDrag();
    }
    step("end dragged into neighbour");

    if (auto b = first()) {
        double from = x(b->start) + 2;
        model.drag(b->id, from, x(b->end) + 50, width);
        model.endDrag();
    }
    step("start dragged past end");

    model.addBlock(0.1);
    step("added at 0.1");

    if (auto b = first()) {
        model.select(b->id);
        model.deleteSelected();
    }
    step("deleted first");

    for (int i = 0; i < 3; ++i) {
        model.undo();
        step("undo");
    }

    model.resetToAutomatic();
    step("back to automatic");
    model.setLevel(Style::Zoom::off);
    step("off");
    model.undo();
    step("undo off");
    model.addBlock(7);
    step("hand edit");
    model.setLevel(Style::Zoom::subtle);
    step("subtle");
    model.undo();
    step("undo subtle (edit back)");
    model.setLevel(Style::Zoom::normal);
    step("auto again");
    model.undo();
    step("undo auto (edit back)");

    model.resetToAutomatic();
    return lines;
}

}  // namespace travo::app
