// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor's segment lane: the recording cut into pieces, each kept, played faster or cut out,
// and the suggested tightenings of its idle stretches. The pieces cover the whole recording in
// order (times in seconds of recording time); the user splits a piece at the playhead, sets its
// speed, cuts it, or drags the boundary between two pieces. The pieces that are not kept at speed
// 1 are the recording's edits, kept in the bundle (edits.json, written atomically on every
// committed change, removed when there are none).
//
// Suggestions come from the input log (Timeline/Tightening) in the mode of the look's
// `tightening`. They change nothing until accepted: accepting one (as suggested, at another speed,
// or as a cut) makes its stretch a piece of its own; dropping one hides it for this editor. A
// suggestion overlapped by an accepted edit is not shown.
//
// Every committed change is one step of the editor's undo (given through `Host`), shared with the
// zoom editing.
//
// Lives on the GUI thread, owned by the editor's model.

#include <functional>
#include <optional>
#include <vector>

#include <QObject>

#include "Timeline/Tightening.h"
#include <QString>
#include <QVariantList>

#include "Bundle/Recording.h"
#include "Bundle/Style.h"
#include "Timeline/TimeMap.h"

namespace travo::app {

class SegmentListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList segments READ segmentList NOTIFY segmentsChanged)
    Q_PROPERTY(QVariantList suggestions READ suggestionList NOTIFY segmentsChanged)
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(int selectedSuggestion READ selectedSuggestion NOTIFY selectedChanged)
    Q_PROPERTY(double selectedSpeed READ selectedSpeed NOTIFY selectedChanged)
    Q_PROPERTY(double selectedStart READ selectedStart NOTIFY selectedChanged)
    Q_PROPERTY(double selectedEnd READ selectedEnd NOTIFY selectedChanged)
    Q_PROPERTY(QVariantList speeds READ speedList CONSTANT)
    Q_PROPERTY(bool edited READ edited NOTIFY segmentsChanged)

public:
    // One piece of the recording: [start, end) played `speed` times faster; 1 kept, 0 cut.
    struct Piece {
        double start = 0;
        double end = 0;
        double speed = 1;
        bool isCut() const { return speed == 0; }
        bool isKept() const { return speed == 1; }
        friend bool operator==(const Piece&, const Piece&) = default;
    };
    // One undo step of the lane.
    struct Snapshot {
        std::vector<Piece> pieces;
        std::vector<TimeEdit> dropped;  // suggestions the user dropped
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // The speeds the lane offers (besides cutting), slowest first.
    static constexpr double kSpeeds[] = {1, 1.25, 1.5, 2, 4, 8, 16};

    struct Host {
        std::function<double()> length;                 // the recording's length, at least 0.01 s
        std::function<Style::Tightening()> tightening;  // the look's mode for suggestions
        std::function<bool()> tightenComputerSound;     // whether the computer's sound counts (null: no)
        std::function<void(double seconds)> scrub;      // a quick look while dragging
        std::function<void()> endScrub;                 // then the exact frame
        std::function<void()> pause;
        std::function<void()> beep;                             // a split with no room
        std::function<void(const Snapshot& before)> stepAdded;  // a change to undo was committed
        std::function<void()> changed;                          // the edits in effect changed
        std::function<void()> selecting;                        // a piece or suggestion was selected
        std::function<void(const QString&)> failed;             // the edits could not be kept
    };

    // The bundle's saved edits (none when edits.json is missing or damaged) and the suggestions.
    SegmentListModel(const Recording& recording, Host host, QObject* parent = nullptr);

    const std::vector<Piece>& pieces() const { return pieces_; }
    // The edits in effect: the pieces not kept at speed 1, in order.
    std::vector<TimeEdit> edits() const;
    bool edited() const { return !edits().empty(); }
    // Every suggestion of the look's mode, shown or not.
    const std::vector<TimeEdit>& allSuggestions() const { return suggestions_; }
    // Those shown: neither dropped nor overlapped by an edit.
    bool isShown(const TimeEdit& suggestion) const;
    Snapshot snapshot() const { return {pieces_, dropped_}; }
    void restore(const Snapshot& snapshot);

    // The piece at `seconds` (the last one at the very end).
    int pieceAt(double seconds) const;
    // Splits the piece under `seconds` there; beeps when either side would be shorter than
    // TimeEdit::minimumLength. The new right-hand piece is selected.
    Q_INVOKABLE bool split(double seconds);
    Q_INVOKABLE void select(int piece);                 // -1: none
    Q_INVOKABLE void selectSuggestion(int suggestion);  // an index into allSuggestions(); -1: none
    Q_INVOKABLE void clearSelection();
    // The selected piece's speed (1 keeps it, 0 cuts it), or the selected suggestion accepted at
    // that speed.
    Q_INVOKABLE void setSpeed(double speed);
    // Delete: cuts the selected piece, drops the selected suggestion.
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void acceptSuggestion(int suggestion);
    Q_INVOKABLE void dropSuggestion(int suggestion);
    Q_INVOKABLE void acceptAllSuggestions();
    // Moves the boundary between piece `boundary` − 1 and piece `boundary` to `seconds`, within
    // the two pieces (each keeps at least TimeEdit::minimumLength). A drag is one undo step,
    // committed by endDrag.
    Q_INVOKABLE void dragBoundary(int boundary, double seconds);
    Q_INVOKABLE void endDrag();
    // Suggestions again, after the look's mode changed.
    void refreshSuggestions();
    // The recording's speech and computer sound (SoundActivity), found off the GUI thread by the
    // editor as it loads: the suggestions are made again with them. Suggestions asked for before
    // find them on the spot.
    void setSound(Tightening::Sound sound);
    // Commits a drag under way and writes edits.json if the last write failed: before an export.
    void flush();
    // The last write of edits.json failed; `saveAgain` writes it again (the next edit of either
    // lane does, as does an export).
    bool unsaved() const { return unsaved_; }
    void saveAgain() {
        if (unsaved_) persist();
    }

    int selected() const { return selected_; }
    int selectedSuggestion() const { return selectedSuggestion_; }
    double selectedSpeed() const;
    double selectedStart() const;
    double selectedEnd() const;
    QVariantList segmentList() const;
    QVariantList suggestionList() const;
    static QVariantList speedList();

signals:
    void segmentsChanged();
    void selectedChanged();

private:
    void suggestAroundEdits();
    void commit(std::vector<Piece> pieces, const Snapshot& from);
    void setSelection(int piece, int suggestion);
    void persist();
    // `pieces` with [start, end) made one piece at `speed`; ends within a sliver of a boundary
    // snap to it.
    static std::vector<Piece> withRange(std::vector<Piece> pieces, double start, double end, double speed);

    const Recording& recording_;              // the editor's, which outlives this model
    std::optional<Tightening::Sound> sound_;  // the recording's speech and sound, once known
    std::vector<TimeEdit> suggested();        // the look's suggestions for the recording as edited
    Host host_;
    std::vector<Piece> pieces_;
    std::vector<TimeEdit> suggestions_;
    std::vector<TimeEdit> dropped_;
    int selected_ = -1;
    int selectedSuggestion_ = -1;
    std::optional<Snapshot> dragStart_;
    bool unsaved_ = false;
};

}  // namespace travo::app
