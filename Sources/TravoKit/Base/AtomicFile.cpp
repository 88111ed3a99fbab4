// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RegularFile.h"

namespace travo {
namespace fs = std::filesystem;

namespace {
// Replaces files through a temporary neighbour, reads whole files up to a size limit, and checks a
// path's type and location. The writer and the checker return a Status, the reader a Result, and
// most messages start with the file name, though the checker uses the full path. Where the error
// number goes into the message after cleanup, errno is copied first, because close and unlink can
// overwrite it. The reader and the checker share one containment test on resolved paths.
Error errnoError(const fs::path& path, const char* what, int err) {
    return Error(path.filename().string() + ": " + what + ": " + std::strerror(err));
}
}  // namespace

Status writeFileAtomically(const fs::path& path, std::string_view bytes) {
    // A bare name such as `a.json` has no parent, so `.` stands in and the template becomes
    // `./.a.json.XXXXXX`. Staying in the target's folder matters because rename can't cross file
    // systems.
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    // The X's are overwritten in place, so from here `tmpl` holds the real name that unlink and
    // rename use.
    int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return errnoError(path, "couldn't create a temporary file", errno);

    // Only for failures while `fd` is still open; the steps from close onwards do their own
    // unlink, so the descriptor is never closed twice.
    auto fail = [&](const char* what) {
        int err = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        return Status(errnoError(path, what, err));
    };

    const char* p = bytes.data();
    size_t left = bytes.size();
    // A write may accept only part of the bytes, so the loop advances by what was taken.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("couldn't write");
        }
        p += n;
        left -= size_t(n);
    }
    // Files from mkstemp are 0600; a bundle file should read like any other file the user made.
    // (Reading the umask would change it process-wide for a moment, which other threads may see.)
    ::fchmod(fd, 0644);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (::fsync(fd) != 0) return fail("couldn't flush");
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return errnoError(path, "couldn't close", err);
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return errnoError(path, "couldn't replace the file", err);
    }
    // Make the rename itself durable.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new contents are already in place, so failing to open the folder doesn't turn the result
    // into an error.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return Status::success();
}

namespace {

Error fileError(const fs::path& path, const std::string& what) { return Error(path.filename().string() + ": " + what); }

// Whether `path`, links resolved, lies inside `folder`, links resolved.
bool liesWithin(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    // Resolving needs an existing path, so a missing file or dangling link counts as outside.
    fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    fs::path base = fs::canonical(folder, ec);
    if (ec) return false;
    auto b = base.begin(), r = real.begin();
    // Compares whole components, so `/a/bc` isn't inside `/a/b` as a text prefix would suggest.
    // The folder itself counts as inside.
    for (; b != base.end(); ++b, ++r)
        if (r == real.end() || *r != *b) return false;
    return true;
}

const char* describeType(mode_t mode) { return describeFileType(mode); }

}  // namespace

Status checkRegularFile(const fs::path& path, const fs::path& within) {
    struct stat st {};
    std::string name = path.string() + ": ";
    if (::stat(path.c_str(), &st) != 0) {
        int err = errno;
        if (err == ENOENT) return Error(name + "the file doesn't exist");
        return Error(name + "couldn't read the file: " + std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) return Error(name + describeType(st.st_mode));
    if (!within.empty() && !liesWithin(path, within)) return Error(name + "links outside its folder");
    return {};
}

Result<std::string> readFile(const fs::path& path, const ReadLimits& limits) {
    // The link itself is examined, not its target: a dangling link is refused here, while a path
    // with nothing there goes on to the open below.
    if (!limits.within.empty() && fs::exists(fs::symlink_status(path)) && !liesWithin(path, limits.within))
        return fileError(path, "links outside its folder");
    FileHandle file;
    if (!limits.followLinks) {
        auto opened = openRegularFile(path);
        if (!opened) return opened.error();
        file = std::move(*opened);
    } else {
        // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check below refuses it.
        file = FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!file) {
            int err = errno;
            if (err == ENOENT) return fileError(path, "the file doesn't exist");
            return fileError(path, std::string("couldn't read the file: ") + std::strerror(err));
        }
    }
    const int fd = file.get();
    struct stat st {};
    // Asks the open descriptor, so type and size describe the very file being read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return fileError(path, "couldn't read the file");
    if (!S_ISREG(st.st_mode)) return fileError(path, describeType(st.st_mode));
    if (uint64_t(st.st_size) > limits.maxBytes)
        return fileError(path, "the file is too large (" + std::to_string(st.st_size) + " bytes, at most " +
                                   std::to_string(limits.maxBytes) + ")");
    std::string out;
    out.resize(size_t(st.st_size));
    size_t done = 0;
    // A file that grows while it is read is cut at the ceiling rather than followed.
    for (;;) {
        // A full buffer doesn't prove the end was reached. A 10-byte file fills its buffer, grows
        // it to 4096, reads 0 and is trimmed back to 10.
        if (done == out.size()) {
            if (out.size() >= limits.maxBytes) {
                // At the ceiling, one extra byte tells a file of exactly `maxBytes` from a longer
                // one.
                char probe;
                ssize_t n = ::read(fd, &probe, 1);
                if (n > 0) return fileError(path, "the file is too large");
                break;
            }
            out.resize(std::min<uint64_t>(limits.maxBytes, std::max<uint64_t>(out.size() * 2, 4096)));
        }
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fileError(path, "couldn't read the file");
        }
        if (n == 0) break;
        done += size_t(n);
    }
    out.resize(done);
    return out;
}

}  // namespace travo
