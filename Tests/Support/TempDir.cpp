// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace travo::test {
namespace fs = std::filesystem;

// Gives tests a temporary folder, whole-file reading and writing, and shell commands with captured
// output. The constructor makes a uniquely named folder, and the destructor ignores errors through
// an error code, so cleanup never throws out of a test.
TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "zentrope-test-XXXXXX").string();
    // mkdtemp replaces the X characters inside tmpl itself, so the path is taken from tmpl only
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void writeText(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

CommandResult runCommand(const std::string& commandLine) {
    CommandResult r;
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    int status = pclose(pipe);
    // A command killed by a signal gives -1, the same status as when popen fails.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

fs::path builtProgram(const std::string& name) { return fs::path(ZENTROPE_BIN_DIR) / name; }

std::string shellQuoted(const std::filesystem::path& path) {
    std::string s = "'";
    // A quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
    // added and the word reopened: it's becomes 'it'\''s'.
    for (char c : path.string()) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

}  // namespace travo::test
