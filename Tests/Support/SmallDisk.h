// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small file system of its own for tests of what a full disk does: a tmpfs of a given size
// mounted on a fresh folder for as long as the object lives. Mounting needs root (or
// CAP_SYS_ADMIN); where it is refused, mounted() is false and why() says why, and the test skips.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/mount.h>

#include "TempDir.h"

namespace travo::test {

class SmallDisk {
public:
    explicit SmallDisk(int megabytes) {
        const std::string options = "size=" + std::to_string(megabytes) + "m";
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
        else why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        // Detached: a file still open on it (a reader, a stray child) does not keep it mounted.
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace travo::test
