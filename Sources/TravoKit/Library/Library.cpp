// SPDX-License-Identifier: GPL-3.0-or-later
#include "Library.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/stat.h>

#include "Base/AtomicFile.h"
#include "Base/Log.h"
#include "Housekeeping.h"
#include "SettingsFile.h"

namespace travo::Library {
namespace fs = std::filesystem;

namespace {

fs::path home() {
    const char* h = std::getenv("HOME");
    return h && *h ? fs::path(h) : fs::path("/tmp");
}

// Passes the tick count of Date on as a time_t, so this relies on Date counting whole seconds
// since the Unix epoch.
std::string localTime(Date d, const char* format) {
    time_t secs = time_t(d.time_since_epoch().count());
    tm parts{};
    localtime_r(&secs, &parts);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &parts);
    return buf;
}

// Whether a C1 control character (U+0080 to U+009F, two bytes in UTF-8) starts at `i`.
bool isC1At(std::string_view text, size_t i) {
    return i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xC2 &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

// Reads user-dirs.dirs line by line and takes the first XDG_VIDEOS_DIR entry that starts with
// $HOME or "/". An entry of another form is passed over and the search goes on. When the file
// can't be opened the loop doesn't run and ~/Videos is the answer.
fs::path videosFolder() {
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    fs::path dirs = (cfg && *cfg ? fs::path(cfg) : home() / ".config") / "user-dirs.dirs";
    std::ifstream in(dirs);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_VIDEOS_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // The slash after $HOME is dropped too, because joining a path that starts with "/" would
        // replace home() altogether: "$HOME/Films" gives "Films", appended to home.
        if (value.rfind("$HOME", 0) == 0) return home() / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return home() / "Videos";
}

fs::path styleFile() {
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    return (cfg && *cfg ? fs::path(cfg) : home() / ".config") / "Zentrope" / "style.json";
}

Result<Style> loadStyle(const fs::path& file) {
    auto text = readFile(file);
    if (!text) {
        // readFile names the file by its last part; a look the user named is shown by its path.
        const std::string& why = text.error().message;
        std::string name = file.filename().string() + ": ";
        // Takes off the leading file name so that it isn't shown twice: "style.json: reason"
        // becomes the full path followed by "reason".
        return Error(file.string() + ": " + (why.rfind(name, 0) == 0 ? why.substr(name.size()) : why));
    }
    auto style = Style::decode(*text);
    if (!style) return style.error().prefixed(file.string());
    return style;
}

Style storedStyle() {
    fs::path file = styleFile();
    std::error_code ec;
    // Once the file exists it decides alone: if it can't be read or decoded, the result is the
    // default look, not the one in the app's settings.
    if (fs::exists(file, ec)) {
        auto style = loadStyle(file);
        if (!style) {
            log::warning("using the default look: " + style.error().message);
            return Style();
        }
        return *style;
    }
    auto settings = SettingsFile::read(SettingsFile::defaultPath());
    if (!settings) {
        log::warning("using the default look: " + settings.error().message);
        return Style();
    }
    auto data = settings->bytes("style");
    // Having no stored look is an ordinary state, so nothing is logged here, unlike the failures
    // around it.
    if (!data) return Style();
    auto style = Style::decode(*data);
    if (!style) {
        log::warning("using the default look: the app's stored look: " + style.error().message);
        return Style();
    }
    return *style;
}

std::string storedHotkeyLabel() {
    auto settings = SettingsFile::read(SettingsFile::defaultPath());
    if (!settings) return kDefaultHotkeyLabel;
    return settings->text("hotkeyLabel").value_or(kDefaultHotkeyLabel);
}

fs::path root() {
    // A variable that is set but empty counts as unset, here and in moveFromOldName.
    if (const char* env = std::getenv("TRAVO_LIBRARY"); env && *env) return fs::path(env);
    return videosFolder() / "Zentrope";
}

fs::path recordings() { return root() / "Recordings"; }

fs::path newRecordingFolder() { return recordings() / localTime(dateNow(), "%Y-%m-%d %H.%M.%S"); }

Result<fs::path> createRecordingFolder(Date at) {
    const fs::path parent = recordings();
    std::error_code ec;
    // The error isn't looked at here: if the parent is still missing, mkdir below fails and
    // reports the reason.
    fs::create_directories(parent, ec);
    const std::string base = localTime(at, "%Y-%m-%d %H.%M.%S");
    // mkdir is the one test-and-create that two processes cannot both win.
    constexpr int kMaxTries = 1000;
    for (int n = 1; n <= kMaxTries; ++n) {
        fs::path folder = parent / (n == 1 ? base : base + " " + std::to_string(n));
        if (::mkdir(folder.c_str(), 0755) == 0) return folder;
        // Only a taken name is worth another try. Any other failure, such as a full disk or a
        // missing permission, would meet the next name as well.
        if (errno != EEXIST)
            return Error("Couldn't create the recording folder " + folder.string() + ": " + std::strerror(errno),
                         "Library");
    }
    return Error("Couldn't create the recording folder: every name for " + base + " is taken in " + parent.string(),
                 "Library");
}

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto u = static_cast<unsigned char>(text[i]);
        if (isC1At(text, i)) {
            // Together with the loop's own step this passes both bytes of the character. Leaving
            // the second one behind would put a stray continuation byte in the output.
            ++i;
            continue;
        }
        // Bytes from 0x80 up pass unchanged, which keeps multi-byte UTF-8 characters whole.
        if (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') out.push_back(' ');
        else if (u >= 0x20 && u != 0x7f) out.push_back(text[i]);
    }
    return out;
}

std::string safeFileName(std::string_view text, size_t maxBytes) {
    std::string out;
    out.reserve(std::min(text.size(), maxBytes));
    for (size_t i = 0; i < text.size(); ++i) {
        auto u = static_cast<unsigned char>(text[i]);
        if (isC1At(text, i)) {
            out.push_back('-');
            ++i;
            continue;
        }
        out.push_back(text[i] == '/' || u < 0x20 || u == 0x7f ? '-' : text[i]);
    }
    // Replaces the whole run of leading dots, so "..a" becomes "__a"; dots further in stay.
    for (char& c : out) {
        if (c != '.') break;
        c = '_';  // no hidden files, and never "." or ".."
    }
    if (out.size() > maxBytes) {
        // out[cut] is the first byte to go. With maxBytes 4, "abcé" is 5 bytes and out[4] is the
        // second byte of "é", so cut steps back to 3 and "abc" remains.
        size_t cut = maxBytes;
        // Back up to the start of a UTF-8 sequence so no character is cut in half.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

Date recordingStart(const fs::path& folder, const RecordingMeta& meta) {
    if (meta.started) return *meta.started;
    // The folder is named when the attempt starts, in local time (createRecordingFolder).
    const std::string name = folder.filename().string();
    tm parts{};
    const char* end = strptime(name.c_str(), "%Y-%m-%d %H.%M.%S", &parts);
    // A space may follow the time because createRecordingFolder adds " 2", " 3" and so on to a
    // taken name. Any other tail means the folder was named some other way, and the saved time is
    // used.
    if (end && (*end == '\0' || *end == ' ')) {
        // A negative value has mktime work out whether daylight saving time applied at that date;
        // the zero from tm{} would claim that it didn't.
        parts.tm_isdst = -1;
        time_t secs = mktime(&parts);
        if (secs != time_t(-1)) return Date(std::chrono::seconds(secs));
    }
    // A negative length counts as 0, so the start never falls after the saved time. The length is
    // rounded to whole seconds: 90.6 becomes 91.
    return meta.created - std::chrono::seconds(std::llround(std::max(meta.duration, 0.0)));
}

std::string exportName(const fs::path& folder, const RecordingMeta& meta) {
    // Named as the editor and the library name the recording: "Area" for an area.
    std::string fallback = meta.kind == CaptureKind::display ? "Screen"
                           : meta.kind == CaptureKind::area  ? "Area"
                                                             : "Recording";
    std::string name = meta.appName ? safeFileName(*meta.appName) : fallback;
    // An application name that is present but empty would leave the file name starting with a
    // space.
    if (name.empty()) name = fallback;
    return name + " " + localTime(recordingStart(folder, meta), "%Y-%m-%d at %H.%M.%S");
}

fs::path exportURL(const fs::path& folder, const RecordingMeta& meta, ExportStyle::Format format) {
    const std::string extension = "." + ExportStyle::fileExtension(format);
    fs::path base = root();
    const std::string name = exportName(folder, meta);
    fs::path url = base / (name + extension);
    // exportName cannot produce a separator; this keeps it so if it ever changes.
    if (url.parent_path() != base || url.filename() != fs::path(name + extension))
        url = base / ("Recording " + localTime(recordingStart(folder, meta), "%Y-%m-%d at %H.%M.%S") + extension);
    return url;
}

void markExported(const fs::path& bundle) {
    // A new empty file renamed over the old one: dated now (a new export restarts the keep
    // period), and whatever stood there (a link, a pipe) is replaced, not written through.
    (void)writeFileAtomically(bundle / Housekeeping::exportedMarker, {});
}

std::vector<fs::path> folders(const fs::path& in) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeEc;
        // Follows symbolic links, so a link to a folder is listed too; removeAbandonedFolders has
        // to sort those out itself.
        if (it->is_directory(typeEc)) out.push_back(it->path());
    }
    // Recording folders are named year first with padded numbers, so descending text order is also
    // newest first.
    std::sort(out.begin(), out.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() > b.filename().string(); });
    return out;
}

std::vector<fs::path> recent(size_t limit) {
    std::vector<fs::path> out;
    for (const auto& f : folders(recordings())) {
        // Tested before the next look at the disk, so a limit of 0 gives an empty list and no more
        // folders are probed than needed.
        if (out.size() >= limit) break;
        std::error_code ec;
        if (fs::exists(f / "meta.json", ec)) out.push_back(f);
    }
    return out;
}

void tidy(int keepDays, const std::vector<fs::path>& except) {
    for (const auto& folder : Housekeeping::expiredOriginals(recordings(), keepDays, dateNow(), except)) {
        // Each folder has its own error code, so one that can't be deleted doesn't stop the rest.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}

size_t removeAbandonedFolders(double minimumAgeSeconds) {
    size_t removed = 0;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::path& folder : folders(recordings())) {
        std::error_code ec;
        // A link is skipped because is_empty would look at its target while remove would delete
        // the link itself.
        if (fs::is_symlink(folder, ec) || !fs::is_empty(folder, ec) || ec) continue;
        // A folder's own write time changes when an entry is added or removed, so one that was
        // emptied a moment ago counts as young.
        const auto changed = fs::last_write_time(folder, ec);
        if (ec || std::chrono::duration<double>(now - changed).count() < minimumAgeSeconds) continue;
        // remove() takes only an empty folder: whatever arrived meanwhile stays.
        if (fs::remove(folder, ec)) ++removed;
    }
    return removed;
}

bool moveFromOldName() {
    if (const char* env = std::getenv("TRAVO_LIBRARY"); env && *env) return false;
    fs::path target = root();
    fs::path old = target.parent_path() / "Travo";
    std::error_code ec;
    // An existing target is left alone, whatever it holds, so two libraries are never merged.
    // After a successful move the target exists, which makes later calls return here.
    if (fs::exists(target, ec) || !Housekeeping::isOldLibrary(old)) return false;
    fs::rename(old, target, ec);
    return !ec;
}

uint64_t sizeOfRecordings() {
    uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(recordings(), fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code sizeEc;
        // is_regular_file looks through links, so the second test is what keeps a linked file from
        // being counted.
        if (it->is_regular_file(sizeEc) && !it->is_symlink(sizeEc)) {
            auto size = it->file_size(sizeEc);
            if (!sizeEc) total += size;
        }
    }
    return total;
}

}  // namespace travo::Library
