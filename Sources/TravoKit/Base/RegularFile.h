// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening the files of a recording bundle, which may come from anywhere: a file is opened only
// when it is itself a regular file. A link in its place is not followed (O_NOFOLLOW), a FIFO or
// a device is refused without blocking on it (O_NONBLOCK, then a type check on the opened
// descriptor, not on the name, so nothing can be swapped in between).
// Thread-safety: FileHandle is a plain owner; use one from one thread at a time.

#include <filesystem>
#include <string>

#include "Error.h"

namespace travo {

// An open file descriptor, closed when the handle goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_ = -1;
};

enum class FileAccess { read, readWrite };

// Opens `path` when it is a regular file, not through a link at its last component. The
// descriptor is blocking again once opened (as any regular file's). The error names the file by
// its last part and says what is wrong ("is a pipe, not a file", "is a link, not a file").
Result<FileHandle> openRegularFile(const std::filesystem::path& path, FileAccess access = FileAccess::read);

// "is a folder, not a file" and the like, for a st_mode that is not a regular file's.
const char* describeFileType(unsigned mode);

}  // namespace travo
