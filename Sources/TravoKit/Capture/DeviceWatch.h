// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A subscription to device connections and disconnections (cameras through udev, microphones
// through the sound server's events). Watching stops when the object is destroyed; no callback
// runs after the destructor returns.
//
// Thread-safety: the change callback runs on the watcher's own thread.

namespace travo {

class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;
};

}  // namespace travo
