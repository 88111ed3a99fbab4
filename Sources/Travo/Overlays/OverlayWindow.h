// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the overlays share: where global (0, 0) lies on the root window, a frozen picture of the
// screen for desktops without a compositor, the window setup, and the QML item that paints a
// picture with a dimmed surround. What they ask the display itself (is a compositing manager
// running, what the screen shows) goes through the desktop platform.
//
// Without a compositing manager an X server shows a window's pixels as they are: a transparent
// overlay would be black. There the overlays paint a picture of the screen taken just before they
// appear, and the small round windows cut their shape with an X shape mask instead.
//
// Everything here lives on the GUI thread.

#include <optional>

#include <QImage>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QQuickView>
#include <QRectF>

#include "Base/Geometry.h"

namespace travo::app {
class DesktopPlatform;
}

namespace travo::app::overlays {

// The root-window position of global (0, 0): the top-left corner of the main display.
QPoint globalOrigin();
QRect toRoot(const Rect& global);
// Qt places windows in device-independent pixels: with a scale factor (QT_SCALE_FACTOR=2, a 2x
// desktop) a root-window pixel is 1/scale of one, counted from the primary screen's corner.
// The scale is the primary screen's device pixel ratio, or the one the desktop's coordinates
// were found to have (setDesktopScale).
double scale();
// On Wayland the desktop's coordinates (the screen-sharing portal's) are its own layout's: device
// pixels when the compositor lays monitors out in pixels, Qt's points when it scales in its
// layout (GNOME's scaled framebuffers). `monitorWidth`, a shared monitor's width in the desktop's
// coordinates, sets the scale from the Qt screen it matches; none: back to the pixel ratio.
void setDesktopScale(std::optional<double> monitorWidth);
QRect toLogical(const QRect& root);
// A position Qt gives (QCursor::pos(), a window's position) as a global point.
Point toGlobal(const QPoint& logical);
// The screen's pixels inside `root` (root-window coordinates, see DesktopPlatform::grabScreen)
// once the screen has settled: our own windows just hidden are gone (the server has
// unmapped them) and what they uncovered has been drawn again (two grabs in a row agree, at
// most kSettleMilliseconds later; events other than input are handled meanwhile, so our own
// windows redraw too). For the pictures the overlays show without a compositor.
QImage settledScreen(DesktopPlatform& platform, const QRect& root);
inline constexpr int kSettleMilliseconds = 300;

enum class Input { normal, passThrough };
enum class Stacking { aboveAll, floating };
// A frameless, transparent QML view placed at `root`. `aboveAll` windows bypass the window
// manager (placed exactly, above everything, never decorated or focused by it); `floating`
// windows stay managed, above ordinary windows, and never take the focus.
std::unique_ptr<QQuickView> makeView(const QRect& root, Stacking stacking, Input input);
// Shows a view made by makeView: where windows can't be placed (Wayland) it fills the screen its
// rectangle lies on (the compositor puts full-screen windows there), elsewhere it goes where
// makeView placed it.
//
// GNOME's compositor lays opaque black under a full-screen window that is not opaque (xdg-shell
// asks compositors to hide what lies behind a full-screen window): there the layer is a maximized
// window instead, which leaves out only the top bar, and its content is moved up by the bar's
// height so that the layer's coordinates stay the screen's (layerTop).
void showOverlay(QQuickView& view);
// Whether windows are placed by the compositor alone (Qt's Wayland platform).
bool placementIgnored();
// How far below the top of its screen a layer shown by showOverlay begins (GNOME's top bar), in
// Qt's pixels; 0 everywhere else. A point in the view is at y + layerTop on the screen.
int layerTop(const QQuickView& view);
// Grabs the keyboard for `view` once it is mapped (an override-redirect window gets no focus from
// the window manager), retrying for a moment while the window is not yet viewable.
void grabKeyboardWhenMapped(QQuickView* view);

void registerQmlTypes();

// Paints `image` (when set) over the whole item, then black at `dim` opacity everywhere but the
// rounded rectangle `hole` (even-odd fill), so the highlight shows the desktop undimmed.
class OverlayBackdrop : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY changed)
    Q_PROPERTY(qreal dim MEMBER dim_ NOTIFY changed)
    Q_PROPERTY(QRectF hole MEMBER hole_ NOTIFY changed)
    Q_PROPERTY(qreal holeRadius MEMBER holeRadius_ NOTIFY changed)
public:
    explicit OverlayBackdrop(QQuickItem* parent = nullptr);
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    void paint(QPainter* painter) override;
signals:
    void changed();

private:
    QImage image_;
    qreal dim_ = 0;
    QRectF hole_;
    qreal holeRadius_ = 0;
};

// Paints `frame` scaled to fill the item (aspect fill), clipped to the item's inscribed circle.
class RoundFrame : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QImage frame READ frame WRITE setFrame NOTIFY changed)
public:
    explicit RoundFrame(QQuickItem* parent = nullptr);
    QImage frame() const { return frame_; }
    void setFrame(const QImage& frame);
    void paint(QPainter* painter) override;
signals:
    void changed();

private:
    QImage frame_;
};

}  // namespace travo::app::overlays
