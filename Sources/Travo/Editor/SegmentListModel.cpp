// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/SegmentListModel.h"

#include <algorithm>
#include <cmath>

#include <QVariantMap>

#include "Timeline/Edits.h"
#include "Media/SoundActivity.h"
#include "Timeline/Tightening.h"

namespace travo::app {

namespace {

constexpr double kMinimum = TimeEdit::minimumLength;

// A cut counts as speed 0, the way pieces store it.
double speedOf(const TimeEdit& e) { return e.kind == TimeEdit::Kind::cut ? 0 : e.speed; }

// Compares the range alone, not kind or speed: a suggestion turned down as a cut stays turned down
// when the mode changes to speed. The tolerance absorbs rounding.
bool sameRange(const TimeEdit& a, const TimeEdit& b) {
    return std::abs(a.start - b.start) < 1e-6 && std::abs(a.end - b.end) < 1e-6;
}

Tightening::Mode modeOf(Style::Tightening t) {
    switch (t) {
    case Style::Tightening::speed: return Tightening::Mode::speed;
    case Style::Tightening::cut: return Tightening::Mode::cut;
    case Style::Tightening::off: break;
    }
    return Tightening::Mode::off;
}

}  // namespace

// The host's `length` and `tightening` are called from here, so they must work before the
// constructor returns. The pieces come first, as the suggestions are made around the edits they
// yield. Without any segment, one kept piece spans the whole recording.
SegmentListModel::SegmentListModel(const Recording& recording, Host host, QObject* parent)
    : QObject(parent), recording_(recording), host_(std::move(host)) {
    // A damaged edits.json counts as none; `check` tells why. It stays as it is until an edit
    // replaces it.
    const Edits::Loaded saved = Edits::load(recording_);
    const TimeMap map(saved.edits, host_.length());
    for (const TimeMap::Segment& s : map.segments()) pieces_.push_back({s.start, s.end, s.speed});
    if (pieces_.empty()) pieces_.push_back({0, host_.length(), 1});
    dropped_ = saved.dropped;
    refreshSuggestions();
}

// Kept pieces yield no edit. Pieces 0–4 at speed 1, 4–6 at 0 and 6–10 at 2 give a cut 4–6 and a
// speed edit 6–10. A split inside a kept piece therefore leaves no trace here and is not saved.
std::vector<TimeEdit> SegmentListModel::edits() const {
    std::vector<TimeEdit> out;
    for (const Piece& p : pieces_) {
        if (p.isKept()) continue;
        TimeEdit e;
        e.start = p.start;
        e.end = p.end;
        e.kind = p.isCut() ? TimeEdit::Kind::cut : TimeEdit::Kind::speed;
        e.speed = p.isCut() ? 1 : p.speed;
        out.push_back(e);
    }
    return out;
}

// Hides a suggestion that was turned down or that overlaps a cut or sped-up piece. Touching is no
// overlap: 4–6 stays shown beside a cut 6–8.
bool SegmentListModel::isShown(const TimeEdit& s) const {
    for (const TimeEdit& d : dropped_)
        if (sameRange(d, s)) return false;
    for (const Piece& p : pieces_)
        if (!p.isKept() && p.start < s.end - 1e-6 && p.end > s.start + 1e-6) return false;
    return true;
}

std::vector<TimeEdit> SegmentListModel::suggested() {
    const Tightening::Mode mode = modeOf(host_.tightening());
    if (mode == Tightening::Mode::off) return {};
    // Asked before the editor's worker found them: found here, once (sound.json keeps them).
    if (!sound_) sound_ = SoundActivity::forRecording(recording_.folder);
    return Tightening::suggestFor(recording_.events, *sound_, host_.length(), mode, edits(),
                                  {.systemSound = host_.tightenComputerSound && host_.tightenComputerSound(),
                                   .pauses = recording_.meta.pauses.value_or(std::vector<double>{})});
}

void SegmentListModel::setSound(Tightening::Sound sound) {
    sound_ = std::move(sound);
    refreshSuggestions();
}

// Keeps the selected piece but drops the selected suggestion, whose index may now mean another
// range.
void SegmentListModel::refreshSuggestions() {
    suggestions_ = suggested();
    setSelection(selected_, -1);
    emit segmentsChanged();
}

void SegmentListModel::suggestAroundEdits() {
    // What is left of an idle stretch beside a hand edit is suggested anew; the list's indices
    // change with it, so no suggestion stays selected.
    suggestions_ = suggested();
    // Set without a signal; `commit` and `restore`, the callers, emit `selectedChanged` themselves
    // once all is in place.
    selectedSuggestion_ = -1;
}

// A time on a boundary belongs to the later piece. Times before the start give the first piece,
// times past the end the last; -1 comes back for an empty list.
int SegmentListModel::pieceAt(double t) const {
    for (size_t i = 0; i < pieces_.size(); ++i)
        if (t < pieces_[i].end) return int(i);
    return int(pieces_.size()) - 1;
}

// Indices past the end become -1, and an unchanged selection is not signalled. The host is told
// when something gets selected, not when the selection is cleared.
void SegmentListModel::setSelection(int piece, int suggestion) {
    if (piece >= int(pieces_.size())) piece = -1;
    if (suggestion >= int(suggestions_.size())) suggestion = -1;
    if (piece == selected_ && suggestion == selectedSuggestion_) return;
    selected_ = piece;
    selectedSuggestion_ = suggestion;
    emit selectedChanged();
    if ((piece >= 0 || suggestion >= 0) && host_.selecting) host_.selecting();
}

void SegmentListModel::select(int piece) { setSelection(piece < 0 ? -1 : piece, -1); }

// Takes an index into the full list, hidden suggestions included, and treats a hidden one as none.
void SegmentListModel::selectSuggestion(int suggestion) {
    if (suggestion >= 0 && (suggestion >= int(suggestions_.size()) || !isShown(suggestions_[size_t(suggestion)])))
        suggestion = -1;
    setSelection(-1, suggestion < 0 ? -1 : suggestion);
}

void SegmentListModel::clearSelection() { setSelection(-1, -1); }

// A failure is remembered in `unsaved_`, so that `flush` can try again.
void SegmentListModel::persist() {
    const Status s = Edits::save(recording_, edits(), dropped_);
    unsaved_ = !s;
    if (!s) host_.failed("Cuts not saved: " + QString::fromStdString(s.error().message));
}

// The common end of edits to the pieces. `from` is the state an undo returns to, and `pieces_`
// must still hold the old pieces on entry, because the old edits are read from it. Splitting a
// kept piece changes the pieces but not the edits: it adds an undo step, yet saves nothing and
// does not call `host_.changed`.
void SegmentListModel::commit(std::vector<Piece> pieces, const Snapshot& from) {
    if (pieces == from.pieces && dropped_ == from.dropped) {
        // A drag that came back to where it started, an edit that changes nothing.
        pieces_ = std::move(pieces);
        emit segmentsChanged();
        return;
    }
    const std::vector<TimeEdit> before = edits();
    pieces_ = std::move(pieces);
    if (host_.stepAdded) host_.stepAdded(from);
    // Before the signals, so that QML reads pieces and suggestions that belong together.
    if (before != edits()) suggestAroundEdits();
    if (selected_ >= int(pieces_.size())) setSelection(-1, selectedSuggestion_);
    emit segmentsChanged();
    emit selectedChanged();
    if (before != edits()) {
        persist();
        host_.changed();
    }
}

// Puts back a snapshot without adding a step. Suggestions are remade before the selection is
// checked, so `selectedSuggestion_` never indexes an outdated list. If nothing but the turned-down
// suggestions differ, they are saved, but the host is not told of a change, as the timeline is the
// same.
void SegmentListModel::restore(const Snapshot& snapshot) {
    const std::vector<TimeEdit> old = edits();
    const bool droppedChanged = dropped_ != snapshot.dropped;
    pieces_ = snapshot.pieces;
    dropped_ = snapshot.dropped;
    dragStart_.reset();
    if (old != edits()) suggestAroundEdits();
    setSelection(selected_ < int(pieces_.size()) ? selected_ : -1,
                 selectedSuggestion_ >= 0 && isShown(suggestions_[size_t(selectedSuggestion_)]) ? selectedSuggestion_ : -1);
    emit segmentsChanged();
    emit selectedChanged();
    if (old != edits()) {
        persist();
        host_.changed();
    } else if (droppedChanged) {
        persist();
    }
}

// Splitting a piece 2–8 at 5 gives 2–5 and 5–8 with the same speed, and selects the second. A cut
// that would leave either side under the minimum beeps and changes nothing.
bool SegmentListModel::split(double t) {
    if (!std::isfinite(t)) return false;
    const int i = pieceAt(t);
    if (i < 0) return false;
    const Piece p = pieces_[size_t(i)];
    if (t - p.start < kMinimum || p.end - t < kMinimum) {
        host_.beep();
        return false;
    }
    std::vector<Piece> next = pieces_;
    next[size_t(i)].end = t;
    next.insert(next.begin() + i + 1, Piece{t, p.end, p.speed});
    commit(std::move(next), snapshot());
    // After `commit`, because the selection is checked against the new number of pieces.
    setSelection(i + 1, -1);
    return true;
}

void SegmentListModel::setSpeed(double speed) {
    if (!std::isfinite(speed)) return;
    // Zero or less is a cut, anything up to 1 is kept at normal speed (0.5 becomes 1), and faster
    // values are held within the limits.
    speed = speed <= 0 ? 0 : speed <= 1 ? 1 : std::clamp(speed, TimeEdit::minimumSpeed, TimeEdit::maximumSpeed);
    if (selectedSuggestion_ >= 0) {
        // A copy, since `commit` may replace the suggestion list.
        const TimeEdit s = suggestions_[size_t(selectedSuggestion_)];
        if (speed == 1) return;  // accepting a suggestion as "kept" is dropping it
        commit(withRange(pieces_, s.start, s.end, speed), snapshot());
        // The middle finds the new piece although `withRange` may have moved its ends.
        setSelection(pieceAt((s.start + s.end) / 2), -1);
        return;
    }
    if (selected_ < 0) return;
    std::vector<Piece> next = pieces_;
    next[size_t(selected_)].speed = speed;
    commit(std::move(next), snapshot());
}

// Deleting a piece sets its speed to 0; it stays in the list and can be given a speed again.
void SegmentListModel::deleteSelected() {
    if (selectedSuggestion_ >= 0) dropSuggestion(selectedSuggestion_);
    else if (selected_ >= 0) setSpeed(0);
}

void SegmentListModel::acceptSuggestion(int index) {
    if (index < 0 || index >= int(suggestions_.size()) || !isShown(suggestions_[size_t(index)])) return;
    const TimeEdit s = suggestions_[size_t(index)];
    commit(withRange(pieces_, s.start, s.end, speedOf(s)), snapshot());
    setSelection(pieceAt((s.start + s.end) / 2), -1);
}

// The pieces do not change, so this does the work of a step without `commit`. The snapshot
// precedes the change so that undo brings the suggestion back. It stays in `suggestions_`, merely
// hidden, and the other indices hold.
void SegmentListModel::dropSuggestion(int index) {
    if (index < 0 || index >= int(suggestions_.size()) || !isShown(suggestions_[size_t(index)])) return;
    const Snapshot from = snapshot();
    dropped_.push_back(suggestions_[size_t(index)]);
    persist();  // turned down for good, also when the recording is opened again
    if (host_.stepAdded) host_.stepAdded(from);
    setSelection(selected_, -1);
    emit segmentsChanged();
}

// Collects all ranges before one `commit`, so a single undo takes them all back.
void SegmentListModel::acceptAllSuggestions() {
    std::vector<Piece> next = pieces_;
    for (const TimeEdit& s : suggestions_)
        if (isShown(s)) next = withRange(std::move(next), s.start, s.end, speedOf(s));
    commit(std::move(next), snapshot());
    setSelection(-1, -1);
}

// Lays a range over the pieces, trimming or replacing what it overlaps. With pieces 0–5 and 5–10,
// the range 4–6 gives 0–4, 4–6 and 6–10; the old boundary at 5 is gone.
std::vector<SegmentListModel::Piece> SegmentListModel::withRange(std::vector<Piece> pieces, double start, double end,
                                                                 double speed) {
    // Ends within a sliver of an existing boundary take that boundary: no piece shorter than a
    // frame or two is left over.
    for (const Piece& p : pieces) {
        if (std::abs(start - p.start) < kMinimum) start = p.start;
        if (std::abs(end - p.end) < kMinimum) end = p.end;
    }
    // Too short after the snapping: the pieces go back unchanged, which `commit` treats as no
    // edit.
    if (end - start < kMinimum) return pieces;
    std::vector<Piece> out;
    bool placed = false;
    for (const Piece& p : pieces) {
        if (p.end <= start || p.start >= end) {
            if (!placed && p.start >= end) {
                out.push_back({start, end, speed});
                placed = true;
            }
            out.push_back(p);
            continue;
        }
        if (p.start < start) out.push_back({p.start, start, p.speed});
        if (!placed) {
            out.push_back({start, end, speed});
            placed = true;
        }
        if (p.end > end) out.push_back({end, p.end, p.speed});
    }
    // Reached when the range lies after the last piece or there are no pieces.
    if (!placed) out.push_back({start, end, speed});
    return out;
}

// Boundary n lies between pieces n-1 and n; the outer ends cannot be dragged. The first call keeps
// a snapshot and pauses, and further calls move the pieces directly, with no save or undo step
// until `endDrag`.
void SegmentListModel::dragBoundary(int boundary, double t) {
    if (boundary <= 0 || boundary >= int(pieces_.size()) || !std::isfinite(t)) return;
    if (!dragStart_) {
        dragStart_ = snapshot();
        host_.pause();
    }
    Piece& left = pieces_[size_t(boundary - 1)];
    Piece& right = pieces_[size_t(boundary)];
    t = std::clamp(t, left.start + kMinimum, right.end - kMinimum);
    left.end = t;
    right.start = t;
    emit segmentsChanged();
    emit selectedChanged();
    host_.scrub(t);
}

// Puts the starting pieces back before committing the moved ones, so that `commit` compares
// against the true old state and the whole drag becomes one step. Does nothing without a drag.
void SegmentListModel::endDrag() {
    if (!dragStart_) return;
    host_.endScrub();
    const Snapshot start = std::move(*dragStart_);
    dragStart_.reset();
    std::vector<Piece> moved = pieces_;
    pieces_ = start.pieces;
    commit(std::move(moved), start);
}

// Finishes an open drag first, as that may itself save; then retries a save that failed.
void SegmentListModel::flush() {
    endDrag();
    if (unsaved_) persist();
}

// A selected suggestion goes before a piece; with neither, the speed reads 1, and the start and
// end below read 0.
double SegmentListModel::selectedSpeed() const {
    if (selectedSuggestion_ >= 0) return speedOf(suggestions_[size_t(selectedSuggestion_)]);
    return selected_ >= 0 ? pieces_[size_t(selected_)].speed : 1;
}

double SegmentListModel::selectedStart() const {
    if (selectedSuggestion_ >= 0) return suggestions_[size_t(selectedSuggestion_)].start;
    return selected_ >= 0 ? pieces_[size_t(selected_)].start : 0;
}

double SegmentListModel::selectedEnd() const {
    if (selectedSuggestion_ >= 0) return suggestions_[size_t(selectedSuggestion_)].end;
    return selected_ >= 0 ? pieces_[size_t(selected_)].end : 0;
}

QVariantList SegmentListModel::segmentList() const {
    QVariantList list;
    for (const Piece& p : pieces_)
        list.append(QVariantMap{{"start", p.start}, {"end", p.end}, {"speed", p.speed}, {"cut", p.isCut()}});
    return list;
}

QVariantList SegmentListModel::suggestionList() const {
    QVariantList list;
    for (size_t i = 0; i < suggestions_.size(); ++i) {
        const TimeEdit& s = suggestions_[i];
        if (!isShown(s)) continue;
        // The index in the full list, not the position here: with suggestion 0 hidden, the first
        // entry carries 1. `selectSuggestion`, `acceptSuggestion` and `dropSuggestion` expect this
        // number.
        list.append(QVariantMap{{"index", int(i)},
                                {"start", s.start},
                                {"end", s.end},
                                {"speed", speedOf(s)},
                                {"cut", s.kind == TimeEdit::Kind::cut}});
    }
    return list;
}

QVariantList SegmentListModel::speedList() {
    QVariantList list;
    for (double s : kSpeeds) list.append(s);
    return list;
}

}  // namespace travo::app
