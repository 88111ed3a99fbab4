// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/PlayerView.h"

#include <QImage>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QtQml>

#include "Editor/SwatchImages.h"

namespace travo::app {

// Without this flag the scene graph would not call `updatePaintNode`, and the item would stay
// empty.
PlayerView::PlayerView(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

// Drops the old model's connection first, so its frames no longer cause repaints here. The new
// model is told the size at once, as no geometry change may follow.
void PlayerView::setModel(EditorModel* model) {
    if (model == model_) return;
    disconnect(frameConnection_);
    model_ = model;
    if (model_) frameConnection_ = connect(model_, &EditorModel::frameReady, this, &QQuickItem::update);
    emit modelChanged();
    reportSize();
    update();
}

// A mere move leaves the rendered size alone.
void PlayerView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) reportSize();
}

// Reports device pixels: an item of 800 × 450 at a ratio of 1.5 asks for 1200 × 675. An item not
// yet laid out reports nothing.
void PlayerView::reportSize() {
    if (!model_ || width() <= 0 || height() <= 0) return;
    double ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    model_->setViewSize(width() * ratio, height() * ratio);
}

// Runs while the GUI thread is blocked, which is why it may read the model and the item's size.
// With nothing to show, the old node is deleted and null returned, so no stale frame remains.
QSGNode* PlayerView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGSimpleTextureNode*>(old);
    std::optional<SourceFrame> frame;
    if (model_) frame = model_->player().currentFrame();
    if (!frame || !frame->isValid() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    // The frame's buffer stays alive as long as the image: no copy until the texture upload.
    auto* keeper = new std::shared_ptr<const void>(frame->keeper);
    // The image wraps the buffer; its cleanup function frees `keeper` and with it this hold on the
    // frame.
    QImage image(
        frame->planes[0], frame->width, frame->height, frame->strides[0], QImage::Format_ARGB32_Premultiplied,
        [](void* p) { delete static_cast<std::shared_ptr<const void>*>(p); }, keeper);
    QSGTexture* texture = window()->createTextureFromImage(image, QQuickWindow::TextureIsOpaque);
    if (!node) {
        node = new QSGSimpleTextureNode;
        // The node deletes the previous texture when the next is set; otherwise each frame would
        // leave one behind.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    node->setTexture(texture);
    // Fitted inside the item, centred.
    double scale = std::min(width() / frame->width, height() / frame->height);
    // A 1920 × 1080 frame in an 800 × 600 item becomes 800 × 450, with 75 free above and below.
    double w = frame->width * scale, h = frame->height * scale;
    node->setRect(QRectF((width() - w) / 2, (height() - h) / 2, w, h));
    return node;
}

void PlayerView::registerTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    qmlRegisterType<PlayerView>("Zentrope.Editor", 1, 0, "PlayerView");
    qmlRegisterUncreatableType<EditorModel>("Zentrope.Editor", 1, 0, "EditorModel", "made by the editor window");
}

}  // namespace travo::app
