// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder under the system temporary folder, removed with everything in it on destruction.

#include <filesystem>
#include <string>

namespace travo::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, creating parent folders.
void writeText(const std::filesystem::path& path, const std::string& bytes);
std::string readText(const std::filesystem::path& path);

// Runs a shell command line, capturing standard output and the exit status.
struct CommandResult {
    int status = -1;
    std::string out;
};
CommandResult runCommand(const std::string& commandLine);
// `path` as one shell word, in single quotes.
std::string shellQuoted(const std::filesystem::path& path);

// Path of a program built into build/bin (zentrope-cli, zentrope).
std::filesystem::path builtProgram(const std::string& name);

}  // namespace travo::test
