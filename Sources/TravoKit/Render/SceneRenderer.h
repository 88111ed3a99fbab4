// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Draws one finished output frame from one decoded screen frame (and, when present, one camera
// frame) at a time of the recording: the background, the picture's shadow, the picture with
// rounded corners seen through the virtual camera, the redrawn cursor, the camera bubble and the
// shortcut pill. In export quality with motion blur on, it averages several sub-frames while the
// camera moves fast and several cursor samples while the cursor moves fast.
//
// Built once per recording, look, canvas and quality; everything that does not change per frame
// is computed at construction (the costly parts come from the RenderCache its owner passes in,
// which outlives it). Construction reads files (zooms.json, cursor pictures, the wallpaper) and
// draws: run it off the UI thread.
//
// Output: render() returns a lazy Image cropped to (0, 0, W, H) (origin bottom-left); to get
// pixels, render it with an ImageRenderer, or call renderInto() with a caller-owned buffer of
// exactly W × H pixels:
//   - BufferFormat::bgra / rgba: premultiplied 8-bit; the frame is opaque wherever the
//     background is drawn, which is everywhere.
//   - BufferFormat::yuv420: 8-bit planar 4:2:0, BT.709, video range unless fullRange is set;
//     what the exporter encodes, without a separate colour conversion pass.
// The buffer is written in bands of rows on every thread of the cache's ImageRenderer;
// renderInto() returns when the buffer is complete.
//
// Thread-safety: a SceneRenderer is immutable after construction; render() and renderInto()
// may be called from several threads at once (the pill cache guards itself). Frames passed in
// are only read, and only until the call returns.

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "BubbleStyle.h"
#include "Bundle/Layout.h"
#include "Bundle/Recording.h"
#include "Bundle/Redactions.h"
#include "Bundle/Style.h"
#include "CursorArt.h"
#include "Image/Image.h"
#include "Image/ImageRenderer.h"
#include "Image/SourceFrame.h"
#include "Motion/CameraPath.h"
#include "Motion/CursorTrack.h"
#include "Motion/ZoomPlan.h"
#include "PillTrack.h"
#include "RenderCache.h"
#include "Timeline/TimeMap.h"

namespace travo {

struct SceneRendererOptions {
    // The label of the app's own record hotkey (the settings key "hotkeyLabel"), never shown as
    // a pill.
    std::string hotkeyLabel = "⌥⌘R";
    // How the shortcut pills write their keys: Linux's words unless the user picked symbols.
    KeyNames keyNames = KeyNames::words;
    // The cuts and speed-ups the frames are drawn through. The renderer is always given recording
    // time (the zoom plan, camera path, cursor and camera bubble are drawn at it); the pills are
    // timed in video time, so that each shows for its whole time however fast the recording
    // plays. Empty: no edits.
    std::vector<TimeEdit> edits;
    // The frame rate whose shutter the motion blur keeps open (a third of one such frame); 0:
    // the output's own. A GIF at 10 or 15 frames a second blurs as the 60 fps video does: over
    // its whole long frame a handful of pointer samples would show as separate pointers and a
    // pan would smear the text it moves.
    double shutterFrameRate = 0;
    // Whether the pointer gets motion blur of its own (export quality with motion blur on). A
    // GIF draws it sharp, once per frame: even a 60 fps shutter spreads a pointer thrown across
    // the screen into a row of separate pointers, which a GIF's few large frames make plain.
    bool pointerMotionBlur = true;
    // The canvas the backdrop (background and shadow) is drawn at before it is scaled down to
    // this renderer's canvas; nothing: drawn at the canvas itself. A GIF is drawn at its own
    // small size, but its background is the video's scaled down, grain and all, as in the video.
    std::optional<Size> backdropCanvas;
    // What is hidden: the regions drawn by hand and whether the logged password fields are
    // hidden too. Nothing: the bundle's redactions.json (a damaged or missing one hides the
    // password fields only), so that a secret is hidden wherever nobody said otherwise.
    std::optional<Redactions> redactions;
};

class SceneRenderer {
public:
    using Options = SceneRendererOptions;
    // `exportQuality` is the `export` quality; `export` is a reserved word in C++.
    enum class Quality { preview, exportQuality };

    // `canvas` is the output size in pixels; `zooms` replaces the stored or automatic plan.
    SceneRenderer(RenderCache& cache, const Recording& recording, const Style& style, Size canvas, Quality quality,
                  double fps, std::optional<ZoomPlan> zooms = std::nullopt, Options options = {});

    // The finished frame at time t (seconds of the recording). `camera` may be null.
    Image render(const SourceFrame& frame, const SourceFrame* camera, double t) const;
    // Renders the frame straight into `dst`, which must be W × H pixels.
    void renderInto(const PixelBuffer& dst, const SourceFrame& frame, const SourceFrame* camera, double t) const;
    // What draws this renderer's images into pixels: the cache's image renderer.
    const ImageRenderer& imageRenderer() const { return images_; }

    // The picture, background and shadow at one camera state (no cursor, bubble or pill).
    Image scene(const SourceFrame& frame, Point focus, double zoom, double t) const;
    // The cursor at time t for a camera state; `shutter` > 0 allows cursor motion blur.
    Image cursorLayer(double t, Point focus, double zoom, double shutter) const;

    bool drawsCamera() const { return bubble_.has_value(); }
    // Everything hidden: the regions by hand, then the password fields (unless shown).
    const std::vector<Redaction>& hiddenRegions() const { return hidden_; }

    // Everything a frame draws besides its screen and camera pictures. Two times with equal
    // states, given the same pictures, render the same frame to the bit (the bubble's size
    // follows the zoom, which is in the camera state).
    struct FrameState {
        Point focus;
        double zoom = 1;
        Rect content;  // the screen frame's content rectangle, video pixels
        double pixelsPerPoint = 1;
        const void* cursor = nullptr;  // the cursor picture drawn; null: no cursor
        Point cursorPosition;          // output pixels, as drawn
        double cursorOpacity = 0;
        double cursorPress = 1;
        std::optional<PillTrack::Placement> pill;
        // The hidden regions drawn: output rectangles (bottom-left origin) and their styles.
        std::vector<std::pair<Rect, Redaction::Style>> hidden;
        friend bool operator==(const FrameState&, const FrameState&) = default;
    };
    // The state of the frame at t; nothing while motion blur is under way there (the frame then
    // depends on more than one instant).
    std::optional<FrameState> frameState(double t) const;

    // Output rows, top-down, from `first` up to `end`.
    struct Rows {
        int first = 0;
        int end = 0;
        bool isEmpty() const { return end <= first; }
        friend bool operator==(const Rows&, const Rows&) = default;
    };
    // Where frames in states `a` and `b` can differ, when the camera and the content stand still:
    // the rows the cursor and the pill cover in either, and the rows that show `screenRows`, the
    // rows of the screen frame (video pixels, top-down) whose pixels differ between the two
    // frames (none: the same picture); the camera frame is the same. Nothing when the whole
    // frame may change.
    std::optional<Rows> changedRows(const FrameState& a, const FrameState& b, Rows screenRows) const;

    const Recording& recording() const { return recording_; }
    const Style& style() const { return style_; }
    const Layout& layout() const { return layout_; }
    const CursorTrack& cursor() const { return *cursor_; }
    const CameraPath& camera() const { return *camera_; }
    Quality quality() const { return quality_; }
    double fps() const { return fps_; }
    double cornerRadius() const { return cornerRadius_; }
    const std::optional<BubbleStyle>& bubble() const { return bubble_; }
    const PillTrack& pills() const { return *pills_; }
    // The map the pills are timed through: the options' edits over the recording.
    const TimeMap& timeMap() const { return timeMap_; }
    const Image& background() const { return background_; }
    const Image& shadow() const { return shadow_; }
    // The shadow composited onto the background once, as one opaque bitmap: what the scene
    // draws below the picture.
    const Image& backdrop() const { return backdrop_; }

    // The canvas-sized shadow of the content rectangle at zoom 1: a wide soft shadow dropped by
    // 1.8 % of the short side and a tight contact shadow.
    static Image makeShadow(const Layout& layout, double radius, double shortSide);
    // Adds `image` with `weight` to `previous` (a weighted sum; no previous gives the weighted image).
    static Image accumulate(const std::optional<Image>& previous, const Image& image, double weight);

private:
    Point toOutput(Point layoutPoint, Point focus, double zoom) const;
    // Where the picture of content rectangle r (video pixels) lies on the canvas (bottom-left
    // origin) for a camera state.
    Rect pictureRect(Point focus, double zoom, const Rect& r) const;
    // The camera state drawn at t, and the cursor's drawn position (output pixels): both on a
    // fine grid, so that a resting camera or cursor draws the same frame again.
    CameraPath::State cameraAt(double t) const;
    Point cursorPoint(double t, Point focus, double zoom) const;
    // The hidden regions at t for a camera state: output rectangles inside the picture rectangle
    // `P` of content rectangle `r`, with their styles.
    std::vector<std::pair<Rect, Redaction::Style>> hiddenAt(double t, const Rect& P, const Rect& r, double zoom) const;
    // `picture` with the regions blurred or pixelated over it.
    Image hide(const Image& picture, const std::vector<std::pair<Rect, Redaction::Style>>& regions, double t,
               double zoom) const;
    // Sub-frames the camera's motion blur averages at t (1: no blur).
    int cameraBlurSamples(double t) const;
    // Cursor samples the cursor's motion blur averages at t for zoom z (1: no blur).
    int cursorBlurSamples(double t, double z, double shutter) const;
    const CursorArt* cursorArtAt(double t) const;
    // Output pixels per point of the cursor picture, before the press scale.
    double cursorPixelsPerPoint(double zoom, double pixelsPerPoint) const;

    const ImageRenderer& images_;
    Recording recording_;
    Style style_;
    Layout layout_;
    std::shared_ptr<const CursorTrack> cursor_;
    std::shared_ptr<const CameraPath> camera_;
    Quality quality_;
    double fps_;
    double shutterRate_;  // the frame rate the shutter is a third of a frame of
    bool pointerBlur_;
    Image background_;
    Image shadow_;
    Image backdrop_;
    double cornerRadius_ = 0;
    std::shared_ptr<const CursorArtMap> cursorArt_;
    std::shared_ptr<const CursorArt> fallbackCursor_;
    std::shared_ptr<const PillTrack> pills_;
    TimeMap timeMap_;
    // The pills' time (video time) at recording time t.
    double pillTime(double t) const { return timeMap_.isIdentity() ? t : timeMap_.videoTime(t); }
    // How long the shutter of the frame at recording time t stays open, in recording time: a
    // third of a frame of video, longer in a sped-up stretch, whose motion it blurs as much.
    double shutterAt(double t) const {
        return 0.35 / shutterRate_ * (timeMap_.isIdentity() ? 1 : std::max(1.0, timeMap_.speedAt(t)));
    }
    std::optional<BubbleStyle> bubble_;
    std::vector<Redaction> hidden_;
};

}  // namespace travo
