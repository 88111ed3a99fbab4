// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaunchAtLogin.h"

#include <cstdlib>

#include <QSettings>

#include "Base/AtomicFile.h"

namespace travo::app::LaunchAtLogin {
namespace fs = std::filesystem;

namespace {

// How a .desktop file's Exec key quotes an argument: inside double quotes, `"`, `` ` ``, `$`
// and `\` take a backslash; the string escaping of the file then doubles every backslash.
std::string execArgument(const std::string& argument) {
    // The first pass adds the quoting and the second escapes its result, so a single backslash in
    // the path ends up as four, and a dollar sign is preceded by two.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '\n') escaped += "\\n";
        else escaped += c;
    }
    return escaped;
}

}  // namespace

fs::path entryFile() {
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An empty variable counts as unset; without a usable HOME either, the entry goes under
    // /tmp/.config.
    fs::path config = cfg && *cfg ? fs::path(cfg) : fs::path(home && *home ? home : "/tmp") / ".config";
    return config / "autostart" / "zentrope.desktop";
}

bool isEnabled() {
    std::error_code ec;
    if (!fs::exists(entryFile(), ec)) return false;
    auto text = readFile(entryFile());
    // A file that exists but cannot be read counts as disabled.
    if (!text) return false;
    // The leading newline ties a match to the start of a line, so "Comment=Hidden=true" does not
    // disable the entry.
    for (const char* off : {"\nHidden=true", "\nX-GNOME-Autostart-enabled=false"})
        if (text->find(off) != std::string::npos) return false;
    return true;
}

Status setEnabled(bool on, const QString& executable) {
    fs::path file = entryFile();
    std::error_code ec;
    if (!on) {
        // Removing a file that is already absent sets no error, so switching off twice succeeds.
        fs::remove(file, ec);
        if (ec) return Error("couldn't remove " + file.string() + ": " + ec.message());
        return {};
    }
    fs::create_directories(file.parent_path(), ec);
    if (ec) return Error("couldn't create " + file.parent_path().string() + ": " + ec.message());
    // The whole entry is rewritten, so a Hidden=true line left in the old file disappears when the
    // setting is switched on.
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Zentrope\n"
        "Comment=Screen recorder\n"
        "Exec=" +
        execArgument(executable.toStdString()) + " " + kLoginArgument +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    return writeFileAtomically(file, entry);
}

}  // namespace travo::app::LaunchAtLogin
