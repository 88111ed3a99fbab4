#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sstream>
#include <unistd.h>

namespace travo {
namespace fs = std::filesystem;

namespace {
Error errnoError(const fs::path& path, const char* what, int err) {
    return Error(path.filename().string() + ": " + what + ": " + std::strerror(err));
}
}  // namespace

Status writeFileAtomically(const fs::path& path, std::string_view bytes) {
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return errnoError(path, "couldn't create a temporary file", errno);

    auto fail = [&](const char* what) {
        int err = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        return Status(errnoError(path, what, err));
    };

    const char* p = bytes.data();
    size_t left = bytes.size();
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
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return Status::success();
}

Result<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!fs::exists(path, ec)) return Error(path.filename().string() + ": the file doesn't exist");
        return Error(path.filename().string() + ": couldn't read the file");
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return Error(path.filename().string() + ": couldn't read the file");
    return ss.str();
}

}  // namespace travo
