// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace travo {

void FileHandle::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

const char* describeFileType(unsigned mode) {
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISFIFO(mode)) return "is a pipe, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    if (S_ISLNK(mode)) return "is a link, not a file";
    return "is not a regular file";
}

Result<FileHandle> openRegularFile(const std::filesystem::path& path, FileAccess access) {
    const std::string name = path.filename().string() + ": ";
    const int mode = access == FileAccess::readWrite ? O_RDWR : O_RDONLY;
    FileHandle file(::open(path.c_str(), mode | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!file) {
        int err = errno;
        if (err == ENOENT) return Error(name + "the file doesn't exist");
        if (err == ELOOP) return Error(name + "is a link, not a file");
        // Opening a FIFO for writing without a reader fails with ENXIO rather than blocking.
        if (err == ENXIO) return Error(name + "is a pipe, not a file");
        return Error(name + "couldn't open the file: " + std::strerror(err));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return Error(name + "couldn't read the file: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Error(name + describeFileType(st.st_mode));
    int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

}  // namespace travo
