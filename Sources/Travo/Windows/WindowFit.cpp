// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/WindowFit.h"

#include <algorithm>

namespace travo::app {

// Shrinks the wanted frame to the area less the title room, then clamps its corner. The size must
// be settled first: being no larger than the room, it keeps each clamp's upper bound at or above
// its lower one.
WindowFit fitWithin(QRect wanted, QSize minimum, QRect area, int titleRoom) {
    if (!area.isValid()) return {wanted, minimum};
    // At most a quarter of the height, so an area 100 high gives up 25 even when 32 is asked for.
    titleRoom = std::clamp(titleRoom, 0, area.height() / 4);
    const QSize room(area.width(), area.height() - titleRoom);
    const QSize smallest = minimum.boundedTo(room);
    const QSize size = wanted.size().expandedTo(smallest).boundedTo(room);
    const int left = std::clamp(wanted.left(), area.left(), area.left() + room.width() - size.width());
    const int top = std::clamp(wanted.top(), area.top() + titleRoom,
                               area.top() + titleRoom + room.height() - size.height());
    return {QRect(QPoint(left, top), size), smallest};
}

}  // namespace travo::app
