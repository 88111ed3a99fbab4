// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The look of the recording open in an editor: what the toolbar's look controls show and set
// (background, zoom level, tightening, shape, export size, camera bubble, the export's format,
// frame rate, quality and GIF width) and the palettes they offer.
//
// The recording's own look is kept in its bundle (look.json); a recording without one starts
// from the stored default look, which is then written as its own. Every change here is written
// to look.json and becomes the stored default look for new recordings, field by field
// (Preferences::editStyle): a change of the background never writes back the cursor size the
// editor opened with. The settings window's changes (cursor, pills, motion blur) reach the open
// editor the same way, one field at a time, and are kept in look.json too. Another editor's
// changes do not: each recording keeps its own look.
//
// Owned by its EditorModel, which it tells through a small host what a change asks for (a new
// renderer, new suggestions). Lives on the GUI thread.

#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "Bundle/Recording.h"
#include "Bundle/Style.h"

namespace travo::app {

class Preferences;
enum class StyleEditFrom;

class LookModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int backgroundIndex READ backgroundIndex NOTIFY changed)
    Q_PROPERTY(QStringList paletteNames READ paletteNames CONSTANT)
    Q_PROPERTY(QString aspect READ aspect NOTIFY changed)
    Q_PROPERTY(QString resolution READ resolution NOTIFY changed)
    Q_PROPERTY(QString zoom READ zoom NOTIFY changed)
    Q_PROPERTY(QString tightening READ tightening NOTIFY changed)
    Q_PROPERTY(bool tightenComputerSound READ tightenComputerSound NOTIFY changed)
    Q_PROPERTY(bool hasMicrophone READ hasMicrophone CONSTANT)
    Q_PROPERTY(bool enhanceVoice READ enhanceVoice NOTIFY changed)
    Q_PROPERTY(bool duckComputerSound READ duckComputerSound NOTIFY changed)
    Q_PROPERTY(bool hasCamera READ hasCamera CONSTANT)
    Q_PROPERTY(bool cameraVisible READ cameraVisible NOTIFY changed)
    Q_PROPERTY(QString cameraCorner READ cameraCorner NOTIFY changed)
    Q_PROPERTY(QString cameraSize READ cameraSize NOTIFY changed)
    Q_PROPERTY(QString cameraShape READ cameraShape NOTIFY changed)
    Q_PROPERTY(bool cameraMirror READ cameraMirror NOTIFY changed)
    Q_PROPERTY(bool cameraShrink READ cameraShrink NOTIFY changed)
    Q_PROPERTY(QString exportFormat READ exportFormat NOTIFY changed)
    Q_PROPERTY(int exportFrameRate READ exportFrameRate NOTIFY changed)
    Q_PROPERTY(QVariantList exportFrameRates READ exportFrameRates NOTIFY changed)
    Q_PROPERTY(QString exportQuality READ exportQuality NOTIFY changed)
    Q_PROPERTY(int gifWidth READ gifWidth NOTIFY changed)
    Q_PROPERTY(QVariantList gifWidths READ gifWidths CONSTANT)

public:
    // What a change asks of the editor, besides showing the new value.
    enum class Effect {
        frames,       // the frames look different: a new renderer
        suggestions,  // the tightening changed: the lane's suggestions are made again
        sound,        // the voice clean-up changed: the preview's sound is mixed anew
        none,         // kept with the look only (the export's choices; the zoom level, whose
                      // new plan the zoom list makes itself)
    };
    struct Host {
        std::function<void(Effect)> changed;
        std::function<void(const QString& message)> failed;  // look.json could not be written
    };

    LookModel(const Recording& recording, Preferences& prefs, Host host, QObject* parent = nullptr);

    const Style& style() const { return style_; }

    // One change of the recording's look: kept in look.json, made the stored default look's
    // field and shown, unless it changes nothing.
    void edit(const std::function<void(Style&)>& change, Effect effect);

    Q_INVOKABLE void setBackground(int paletteIndex);  // -1: the desktop picture
    Q_INVOKABLE void setAspect(const QString& stored);
    Q_INVOKABLE void setResolution(const QString& stored);
    // The automatic zoom level (the zoom list's level control comes here).
    void setZoom(Style::Zoom level);
    // Which suggestions the segment lane shows ("off", "speed", "cut"); no frame changes.
    Q_INVOKABLE void setTightening(const QString& stored);
    // Whether the computer's sound counts as activity for the suggestions (speech always does).
    Q_INVOKABLE void setTightenComputerSound(bool on);
    // "Enhance voice" and, with it, the computer's sound lowered while the voice sounds.
    Q_INVOKABLE void setEnhanceVoice(bool on);
    Q_INVOKABLE void setDuckComputerSound(bool on);
    Q_INVOKABLE void setCameraVisible(bool on);
    Q_INVOKABLE void setCameraCorner(const QString& stored);
    Q_INVOKABLE void setCameraSize(const QString& stored);
    Q_INVOKABLE void setCameraShape(const QString& stored);
    Q_INVOKABLE void setCameraMirror(bool on);
    Q_INVOKABLE void setCameraShrink(bool on);
    // The export's choices; they change no frame of the preview. The frame rate is the chosen
    // format's: 30 or 60 for MP4 and WebM, 10, 15, 24 or 30 for a GIF.
    Q_INVOKABLE void setExportFormat(const QString& stored);
    Q_INVOKABLE void setExportFrameRate(int framesPerSecond);
    Q_INVOKABLE void setExportQuality(const QString& stored);
    Q_INVOKABLE void setGifWidth(int pixels);

    int backgroundIndex() const;
    // The background palettes' names, in index order (the swatches' tooltips).
    QStringList paletteNames() const;
    QString aspect() const;
    QString resolution() const;
    QString zoom() const;
    QString tightening() const;
    bool tightenComputerSound() const { return style_.tightenComputerSound; }
    bool hasMicrophone() const;
    bool enhanceVoice() const { return style_.enhanceVoice; }
    bool duckComputerSound() const { return style_.duckComputerSound; }
    bool hasCamera() const;
    bool cameraVisible() const { return style_.camera.visible; }
    QString cameraCorner() const;
    QString cameraSize() const;
    QString cameraShape() const;
    bool cameraMirror() const { return style_.camera.mirror; }
    bool cameraShrink() const { return style_.camera.shrinkWhenZoomed; }
    QString exportFormat() const;
    int exportFrameRate() const;
    QVariantList exportFrameRates() const;
    QString exportQuality() const;
    int gifWidth() const { return style_.exportStyle.gifWidth; }
    QVariantList gifWidths() const;

signals:
    void changed();

private:
    // A change of the stored look made in the settings window: this recording takes it too.
    void storedLookEdited(const std::function<void(Style&)>& change, StyleEditFrom from);
    // Writes look.json, shows the new look and tells the host.
    void apply(Style next, Effect effect);

    const Recording& recording_;  // the editor's, which outlives this model
    Preferences& prefs_;
    Host host_;
    Style style_;
};

}  // namespace travo::app
