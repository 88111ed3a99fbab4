// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamCursor.h"

#include <cstring>

#include "Image/Bitmap.h"
#include "Image/ImageFiles.h"

namespace travo::platform {

// Converts a stream's cursor metadata to global points, keeps the latest visible picture, and
// adapts both to the recorder's source interfaces. update stores the new state under lock_ and
// then calls the move listeners under listenersLock_, while location and currentShape read that
// state on demand. The placement belongs before the first position, because a stored location
// isn't converted again when the placement changes. MoveSource listens between start and stop,
// PictureSource fetches the shape when asked, and both share ownership of the cursor.
void StreamCursor::setPlacement(Point origin, double pixelsPerPoint) {
    std::lock_guard<std::mutex> lock(lock_);
    origin_ = origin;
    pixelsPerPoint_ = pixelsPerPoint > 0 ? pixelsPerPoint : 1;
}

void StreamCursor::update(std::optional<Point> streamPosition, std::optional<Picture> picture, uint64_t stampNanos) {
    // Carries a changed position out of the first lock, so that listeners run without lock_ held
    // and may call location or currentShape.
    std::optional<Point> moved;
    {
        std::lock_guard<std::mutex> lock(lock_);
        hasMetadata_ = true;
        if (picture && invisible(*picture)) {
            // The pointer hidden (a toolkit does so while the user types): the shape it had stays
            // the one that comes back, hot spot and all.
            hidden_ = true;
        } else if (picture) {
            // A shape coming back after the pointer was hidden can arrive with hot spot (0, 0);
            // the same pixels keep the hot spot they had.
            if (hidden_ && picture_ && picture->hotSpotPixels == Point{} && picture->argb == picture_->argb &&
                picture->widthPixels == picture_->widthPixels)
                picture->hotSpotPixels = picture_->hotSpotPixels;
            picture_ = std::move(picture);
            hidden_ = false;
        }
        if (streamPosition) {
            // With origin (100, 50) and 2 pixels per point, stream position (300, 200) becomes
            // (250, 150).
            location_ = Point{origin_.x + streamPosition->x / pixelsPerPoint_,
                              origin_.y + streamPosition->y / pixelsPerPoint_};
            // Every buffer repeats the position; only a change is a move.
            if (lastReported_ != location_) moved = lastReported_ = location_;
        } else {
            // lastReported_ keeps its value, so a pointer that returns to the very same spot gets
            // its location back without a move being reported.
            location_.reset();
        }
    }
    if (!moved) return;
    // The mutex isn't recursive and stays locked during the calls, so a listener must not add or
    // remove listeners itself.
    std::lock_guard<std::mutex> lock(listenersLock_);
    for (auto& [id, listener] : listeners_) listener(*moved, stampNanos);
}

bool StreamCursor::invisible(const Picture& picture) {
    if (picture.widthPixels <= 0 || picture.heightPixels <= 0) return true;
    // Alpha is the top byte: 0x00FFFFFF counts as invisible, 0x01000000 as visible. A picture
    // without any words is invisible too.
    for (uint32_t pixel : picture.argb)
        if (pixel >> 24) return false;
    return true;
}

bool StreamCursor::hasMetadata() const {
    std::lock_guard<std::mutex> lock(lock_);
    return hasMetadata_;
}

std::optional<Point> StreamCursor::location() const {
    std::lock_guard<std::mutex> lock(lock_);
    return location_;
}

std::optional<CursorSnapshot> StreamCursor::currentShape() const {
    std::lock_guard<std::mutex> lock(lock_);
    // hidden_ isn't looked at here: while the pointer is hidden, its last visible shape is still
    // returned.
    if (!picture_ || picture_->widthPixels <= 0 || picture_->heightPixels <= 0) return std::nullopt;
    CursorSnapshot shape;
    CursorSnapshot::Representation rep;
    rep.widthPixels = picture_->widthPixels;
    rep.heightPixels = picture_->heightPixels;
    rep.argb = picture_->argb;
    shape.representations.push_back(std::move(rep));
    // Scaled on reading with the current placement: a picture 48 pixels wide at 2 pixels per point
    // is 24 points wide, while the representation keeps its 48 pixels.
    shape.size = {picture_->widthPixels / pixelsPerPoint_, picture_->heightPixels / pixelsPerPoint_};
    shape.hotSpot = {picture_->hotSpotPixels.x / pixelsPerPoint_, picture_->hotSpotPixels.y / pixelsPerPoint_};
    return shape;
}

int StreamCursor::addMoveListener(MoveListener listener) {
    std::lock_guard<std::mutex> lock(listenersLock_);
    int id = nextID_++;
    listeners_[id] = std::move(listener);
    return id;
}

void StreamCursor::removeMoveListener(int id) {
    std::lock_guard<std::mutex> lock(listenersLock_);
    listeners_.erase(id);
}

namespace {

class MoveSource final : public InputEventSource {
public:
    explicit MoveSource(std::shared_ptr<StreamCursor> cursor) : cursor_(std::move(cursor)) {}
    ~MoveSource() override { stop(); }
    Status start(Handler handler) override {
        // A second start keeps the first handler and its listener, so moves aren't delivered
        // twice.
        if (listener_) return Status::success();
        listener_ = cursor_->addMoveListener([handler = std::move(handler)](Point p, uint64_t stamp) {
            InputEvent e;
            e.type = InputEventType::pointerMoved;
            e.timestampNanos = stamp;
            e.location = p;
            handler(e);
        });
        return Status::success();
    }
    void stop() override {
        // Once the removal returns, the handler isn't called again. Clearing the id lets stop run
        // twice (the destructor calls it too) and lets start register anew.
        if (listener_) cursor_->removeMoveListener(*listener_);
        listener_.reset();
    }
    bool deliversKeys() const override { return false; }

private:
    std::shared_ptr<StreamCursor> cursor_;
    std::optional<int> listener_;
};

class PictureSource final : public CursorSource {
public:
    explicit PictureSource(std::shared_ptr<StreamCursor> cursor) : cursor_(std::move(cursor)) {}
    std::optional<CursorSnapshot> currentCursor() override { return cursor_->currentShape(); }
    Status writePNG(const CursorSnapshot::Representation& image, const std::filesystem::path& path) override {
        if (image.widthPixels <= 0 || image.heightPixels <= 0 ||
            image.argb.size() < size_t(image.widthPixels) * size_t(image.heightPixels))
            return Error("empty cursor image", "PipeWire");
        // Premultiplied ARGB words are B, G, R, A bytes on this little-endian machine: a Bitmap.
        Bitmap bitmap(image.widthPixels, image.heightPixels);
        // The source rows are packed, so row 2 of a picture 24 pixels wide starts at word 48;
        // going through row(y) keeps the copy independent of how the bitmap spaces its rows.
        for (int y = 0; y < image.heightPixels; ++y)
            std::memcpy(bitmap.row(y), image.argb.data() + size_t(y) * image.widthPixels, size_t(image.widthPixels) * 4);
        return travo::writePNG(bitmap, path);
    }

private:
    std::shared_ptr<StreamCursor> cursor_;
};

}  // namespace

std::unique_ptr<InputEventSource> StreamCursor::moveSource(std::shared_ptr<StreamCursor> cursor) {
    return std::make_unique<MoveSource>(std::move(cursor));
}

std::unique_ptr<CursorSource> StreamCursor::cursorSource(std::shared_ptr<StreamCursor> cursor) {
    return std::make_unique<PictureSource>(std::move(cursor));
}

}  // namespace travo::platform
