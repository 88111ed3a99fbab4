#pragma once
// A thin outline just outside a recorded area while it records. Lives on the GUI thread.

#include <QObject>

#include "Base/Geometry.h"

namespace travo::app {

class AreaFrame : public QObject {
    Q_OBJECT
public:
    explicit AreaFrame(QObject* parent = nullptr);
    ~AreaFrame() override;
    void show(Rect area);  // global coordinates
    void hide();
    bool isShowing() const;
};

}  // namespace travo::app
