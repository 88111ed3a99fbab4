// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/ZoomListModel.h"

#include <algorithm>

#include "Bundle/Enums.h"

namespace travo::app {

// Keeps the zoom plan and takes edits to it through one path: an edit builds a changed copy, and
// commit normalises it, hands the earlier snapshot to the undo history, swaps the plan in, saves
// it and asks for a rebuild. Drags and depth changes write into the plan directly so the views
// follow at once; a drag goes through commit when it ends, and a depth edit adds its undo step
// when it closes. The selection is an id rather than a row, so it holds across plan swaps as long
// as a block has that id.
ZoomListModel::ZoomListModel(const Recording& recording, Host host, QObject* parent)
    : QAbstractListModel(parent), recording_(recording), host_(std::move(host)) {
    if (auto saved = ZoomPlan::saved(recording_)) {
        plan_ = saved->normalised(recording_.meta.duration);
        edited_ = true;
    } else {
        plan_ = ZoomPlan::automatic(recording_, host_.level());
        edited_ = false;
    }
}

int ZoomListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(plan_.blocks.size()); }

QVariant ZoomListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= plan_.blocks.size()) return {};
    const ZoomBlock& b = plan_.blocks[size_t(index.row())];
    switch (role) {
    case idRole: return QString::fromStdString(b.id.text());
    case startRole: return b.start;
    case endRole: return b.end;
    case depthRole: return b.depth;
    default: return {};
    }
}

QHash<int, QByteArray> ZoomListModel::roleNames() const {
    return {{idRole, "blockId"}, {startRole, "start"}, {endRole, "end"}, {depthRole, "depth"}};
}

void ZoomListModel::setLevel(const QString& text) {
    if (auto v = fromStored<Style::Zoom>(text.toStdString())) setLevel(*v);
}

std::optional<Uuid> ZoomListModel::parseId(const QString& text) { return Uuid::parse(text.toStdString()); }

// Swaps the plan under a model reset, since the number and order of rows may change. Saving,
// rebuilding and undo are left to the callers.
void ZoomListModel::setPlan(ZoomPlan plan, bool edited) {
    beginResetModel();
    plan_ = std::move(plan);
    edited_ = edited;
    endResetModel();
    emit planChanged();
    host_.lookChanged();  // the level control shows "Custom" while edited
}

void ZoomListModel::select(std::optional<Uuid> id) {
    if (id == selected_) return;
    selected_ = id;
    emit selectedChanged();
}

void ZoomListModel::selectBlock(const QString& id) { select(parseId(id)); }

// The pointer leads into plan_.blocks, so it holds only until the plan is next changed. Null also
// when the selected id is no longer in the plan.
const ZoomBlock* ZoomListModel::selectedBlock() const {
    if (!selected_) return nullptr;
    for (const ZoomBlock& b : plan_.blocks)
        if (b.id == *selected_) return &b;
    return nullptr;
}

QVariantList ZoomListModel::blocks() const {
    QVariantList list;
    for (const ZoomBlock& b : plan_.blocks)
        list.append(QVariantMap{
            {"id", QString::fromStdString(b.id.text())}, {"start", b.start}, {"end", b.end}, {"depth", b.depth}});
    return list;
}

QString ZoomListModel::selectedText() const {
    return selected_ ? QString::fromStdString(selected_->text()) : QString();
}

double ZoomListModel::selectedDepth() const {
    const ZoomBlock* b = selectedBlock();
    return b ? b->depth : 0;
}

// An unedited plan is stored as the absence of a saved one, which makes the constructor compute
// the automatic plan next time.
void ZoomListModel::persist() {
    Status s = edited_ ? plan_.save(recording_) : ZoomPlan::removeSaved(recording_);
    unsaved_ = !s;
    if (!s) host_.failed("Zoom changes not saved: " + QString::fromStdString(s.error().message));
}

void ZoomListModel::commit(ZoomPlan plan, const Snapshot& from) {
    plan = plan.normalised(host_.length());
    // An unchanged plan still goes through when the earlier state was automatic, because the
    // commit turns it into an edited one.
    if (plan == from.plan && from.edited) return;
    pushUndo(from);
    setPlan(std::move(plan), true);
    if (selected_ && !selectedBlock()) {
        selected_.reset();
        emit selectedChanged();
    } else {
        emit selectedChanged();  // the selected block's depth may have changed
    }
    persist();
    host_.rebuild();
}

void ZoomListModel::setLevel(Style::Zoom level) {
    // Choosing the current level again does something only when the plan is edited: it replaces
    // the edits with the automatic plan.
    if (!edited_ && host_.level() == level) return;
    // Before the host's level changes, since the snapshot reads the level from the host.
    pushUndo(snapshot());
    host_.setLevel(level);
    setPlan(ZoomPlan::automatic(recording_, level), false);
    select(std::nullopt);
    persist();
    host_.rebuild();
}

void ZoomListModel::resetToAutomatic() {
    const Style::Zoom level = host_.level();
    setLevel(level == Style::Zoom::off ? Style::Zoom::normal : level);
}

void ZoomListModel::pushUndo(Snapshot from) {
    if (host_.stepAdded) host_.stepAdded(from);
}

void ZoomListModel::undo() {
    if (host_.undo) host_.undo();
}

// Adds no undo step, as the history itself calls this. The level is part of the state, so it goes
// back to the host along with the plan.
void ZoomListModel::restore(const Snapshot& snapshot) {
    setPlan(snapshot.plan, snapshot.edited);
    if (host_.level() != snapshot.level) host_.setLevel(snapshot.level);
    if (selected_ && !selectedBlock()) select(std::nullopt);
    else emit selectedChanged();
    persist();
    host_.rebuild();
}

// Fits a block of up to 2.5 s into the gap at or after t, relying on the blocks being in start
// order. With blocks 2–5 and 9–12, t = 4 falls inside the first, so the new one is 5–7.5; t = 8
// gives 8–9, cut short by the next block and refused if that is under the minimum length.
void ZoomListModel::addBlock(double t) {
    const double D = host_.length();
    const auto& blocks = plan_.blocks;
    double lower = 0;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (it->start <= t) {
            lower = it->end;
            break;
        }
    }
    double upper = D;
    for (const ZoomBlock& b : blocks) {
        if (b.start > t) {
            upper = b.start;
            break;
        }
    }
    double s = std::max(t, lower);
    double e = std::min(upper, s + 2.5);
    if (e - s < ZoomPlan::minimumLength) {
        host_.beep();
        return;
    }
    ZoomBlock block(s, e, ZoomPlan::defaultDepth(host_.level()));
    ZoomPlan next = plan_;
    next.blocks.push_back(block);
    commit(next, snapshot());
    // After the commit, so that the id is found in the plan when listeners ask for the selected
    // block.
    select(block.id);
    host_.seek(s);
}

void ZoomListModel::deleteSelected() {
    if (!selected_) return;
    ZoomPlan next = plan_;
    std::erase_if(next.blocks, [&](const ZoomBlock& b) { return b.id == *selected_; });
    commit(next, snapshot());
    select(std::nullopt);
}

void ZoomListModel::drag(const QString& id, double startX, double x, double width) {
    if (auto u = parseId(id)) drag(*u, startX, x, width);
}

void ZoomListModel::drag(const Uuid& id, double startX, double x, double width) {
    auto& blocks = plan_.blocks;
    auto found = std::find_if(blocks.begin(), blocks.end(), [&](const ZoomBlock& b) { return b.id == id; });
    if (found == blocks.end()) return;
    size_t i = size_t(found - blocks.begin());
    const double D = host_.length();
    if (!dragStart_) {
        const ZoomBlock& b = blocks[i];
        double left = width * b.start / D, right = width * b.end / D;
        // The grips at the two ends are 10 pixels wide, or a third of a narrow block so that its
        // middle can still be grabbed: a block 18 pixels wide has grips of 6.
        double grip = (right - left) / 3 < 10 ? (right - left) / 3 : 10;
        DragMode mode = DragMode::move;
        if (startX - left <= grip) mode = DragMode::start;
        else if (right - startX <= grip) mode = DragMode::end;
        dragStart_ = DragStart{snapshot(), b, mode};
        select(b.id);
        host_.pause();
    }
    // Each position is worked out from the block as it was when the drag began, so repeated calls
    // do not add up.
    const ZoomBlock& o = dragStart_->block;
    double dt = (x - startX) / std::max(width, 1.0) * D;
    double prevEnd = i > 0 ? blocks[i - 1].end : 0;
    double nextStart = i + 1 < blocks.size() ? blocks[i + 1].start : D;
    ZoomBlock moved = blocks[i];
    switch (dragStart_->mode) {
    case DragMode::move: {
        // Stops at the neighbours and keeps the length: a block at 20–30 whose neighbour ends at
        // 18, moved by −5, shifts by −2 to 18–28.
        double shift = std::min(std::max(dt, prevEnd - o.start), nextStart - o.end);
        moved.start = o.start + shift;
        moved.end = o.end + shift;
        break;
    }
    case DragMode::start:
        // The minimum length is applied last, so it wins over the neighbour's limit.
        moved.start = std::min(o.end - ZoomPlan::minimumLength, std::max(prevEnd, o.start + dt));
        break;
    case DragMode::end: moved.end = std::max(o.start + ZoomPlan::minimumLength, std::min(nextStart, o.end + dt)); break;
    }
    blocks[i] = moved;
    emit dataChanged(index(int(i)), index(int(i)));
    emit planChanged();
    emit selectedChanged();
    host_.scrub(dragStart_->mode == DragMode::end ? moved.end : moved.start);
}

void ZoomListModel::endDrag() {
    if (!dragStart_) return;
    host_.endScrub();
    DragStart start = std::move(*dragStart_);
    dragStart_.reset();
    // A press that moved nothing leaves no undo step.
    if (plan_ == start.snapshot.plan) return;
    ZoomPlan remembered = plan_;
    // commit may return early when normalising undoes the change, and the plan must then be the
    // one from before the drag.
    plan_ = start.snapshot.plan;
    commit(remembered, start.snapshot);
}

void ZoomListModel::setDepth(double depth) {
    if (!selected_) return;
    for (size_t i = 0; i < plan_.blocks.size(); ++i) {
        ZoomBlock& b = plan_.blocks[i];
        if (b.id != *selected_) continue;
        b.depth = depth;
        edited_ = true;
        emit dataChanged(index(int(i)), index(int(i)));
        emit planChanged();
        emit selectedChanged();
        host_.lookChanged();
        // While a depth edit is open the save waits for depthEditing(false), so a slider does not
        // write on every movement.
        if (!depthStart_) persist();
        host_.rebuild();
        return;
    }
}

// Brackets a run of setDepth calls into one undo step, taken from the snapshot made at the start.
// The plan already holds the new depth, so closing needs only the step and the save.
void ZoomListModel::depthEditing(bool on) {
    if (on) {
        depthStart_ = snapshot();
        return;
    }
    if (!depthStart_) return;
    Snapshot start = std::move(*depthStart_);
    depthStart_.reset();
    if (plan_ == start.plan) return;
    pushUndo(start);
    persist();
}

}  // namespace travo::app
