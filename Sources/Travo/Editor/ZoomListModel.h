// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor's zoom plan as the zoom strip shows and edits it: one row per zoom block (roles
// blockId, start, end, depth, in seconds and zoom depth), the selection, and the edits (the
// automatic level, add, drag a block or its ends, depth, delete, back to automatic) with their
// undo steps (handed to the editor, whose one history holds the zoom and segment steps in order).
// Every committed edit is kept in the bundle (zooms.json; removed while the plan is the automatic
// one) and asks the editor for a new renderer.
//
// What belongs to the editor around it (the look's level, the playhead, the player, the alert
// sound, the status line) is reached through `Host`, given at construction.
//
// Lives on the GUI thread, owned by the editor's model.

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>

#include "Bundle/Recording.h"
#include "Bundle/Style.h"
#include "Motion/ZoomPlan.h"

namespace travo::app {

class ZoomListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool edited READ edited NOTIFY planChanged)
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY planChanged)
    Q_PROPERTY(QString selected READ selectedText NOTIFY selectedChanged)
    Q_PROPERTY(double selectedDepth READ selectedDepth NOTIFY selectedChanged)

public:
    enum Role { idRole = Qt::UserRole + 1, startRole, endRole, depthRole };

    // One undo step of the zoom editing.
    struct Snapshot {
        ZoomPlan plan;
        bool edited = false;
        Style::Zoom level = Style::Zoom::normal;
    };
    enum class DragMode { move, start, end };

    struct Host {
        std::function<double()> length;             // the recording's length, at least 0.01 s
        std::function<Style::Zoom()> level;         // the look's automatic level
        std::function<void(Style::Zoom)> setLevel;  // keeps a new level in the look
        std::function<void(double seconds)> seek;
        std::function<void(double seconds)> scrub;  // a quick look while dragging
        std::function<void()> endScrub;             // then the exact frame
        std::function<void()> pause;
        std::function<void()> beep;                  // an add with no room
        std::function<void()> rebuild;               // the plan in effect changed
        std::function<void()> lookChanged;           // "custom" level shown or not
        std::function<void(const QString&)> failed;  // the edit could not be kept
        // The editor's undo history (zoom and segment edits in one order): given the state before
        // each step committed here (restore() goes back to it); `undo` undoes the editor's last
        // step.
        std::function<void(const Snapshot& before)> stepAdded;
        std::function<void()> undo;
    };

    // The saved plan (zooms.json) when the bundle has one, else the automatic plan of the level.
    ZoomListModel(const Recording& recording, Host host, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const ZoomPlan& plan() const { return plan_; }
    bool edited() const { return edited_; }
    std::optional<Uuid> selected() const { return selected_; }
    void select(std::optional<Uuid> id);
    const ZoomBlock* selectedBlock() const;
    Snapshot snapshot() const { return {plan_, edited_, host_.level()}; }

    void setLevel(Style::Zoom level);
    Q_INVOKABLE void setLevel(const QString& stored);
    Q_INVOKABLE void resetToAutomatic();
    // The editor's undo (its last step, zoom or segment).
    Q_INVOKABLE void undo();
    // Goes back (or forward) to a state of the plan: the editor's undo and redo.
    void restore(const Snapshot& snapshot);
    void commit(ZoomPlan plan, const Snapshot& from);
    Q_INVOKABLE void addBlock(double at);
    Q_INVOKABLE void deleteSelected();
    void drag(const Uuid& id, double startX, double x, double width);
    Q_INVOKABLE void drag(const QString& id, double startX, double x, double width);
    Q_INVOKABLE void endDrag();
    Q_INVOKABLE void setDepth(double depth);
    Q_INVOKABLE void depthEditing(bool on);
    Q_INVOKABLE void selectBlock(const QString& id);
    void persist();
    // The last save of the plan failed: the bundle keeps an older one. Retried by `saveAgain`
    // (the next edit of either lane, an export) and by the next save of this lane.
    bool unsaved() const { return unsaved_; }
    void saveAgain() {
        if (unsaved_) persist();
    }

    QVariantList blocks() const;
    QString selectedText() const;
    double selectedDepth() const;

signals:
    void planChanged();
    void selectedChanged();

private:
    void setPlan(ZoomPlan plan, bool edited);
    void pushUndo(Snapshot from);
    static std::optional<Uuid> parseId(const QString& text);

    const Recording& recording_;  // the editor's, which outlives this model
    Host host_;
    ZoomPlan plan_;
    bool edited_ = false;
    bool unsaved_ = false;
    std::optional<Uuid> selected_;
    struct DragStart {
        Snapshot snapshot;
        ZoomBlock block;
        DragMode mode;
    };
    std::optional<DragStart> dragStart_;
    std::optional<Snapshot> depthStart_;
};

}  // namespace travo::app
