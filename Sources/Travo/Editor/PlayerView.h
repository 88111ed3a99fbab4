// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The video area of the editor: shows the frames the player renders (the engine draws every
// frame, at about the size shown here; this item only puts the finished BGRA buffer on screen as
// a texture, scaled to fit).
// QML type `PlayerView` (module "Zentrope.Editor" 1.0), property `model`.
//
// GUI thread; the scene-graph thread only uploads the frame it is handed in updatePaintNode.

#include <optional>

#include <QPointer>
#include <QQuickItem>

#include "Editor/EditorModel.h"
#include "Image/SourceFrame.h"

namespace travo::app {

class PlayerView : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(travo::app::EditorModel* model READ model WRITE setModel NOTIFY modelChanged)
public:
    explicit PlayerView(QQuickItem* parent = nullptr);
    EditorModel* model() const { return model_; }
    void setModel(EditorModel* model);
    // Registers the QML types of the editor (once).
    static void registerTypes();

signals:
    void modelChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    // Tells the model the size frames are shown at, so that it renders no larger.
    void reportSize();
    QPointer<EditorModel> model_;
    QMetaObject::Connection frameConnection_;
};

}  // namespace travo::app
