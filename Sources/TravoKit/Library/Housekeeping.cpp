// SPDX-License-Identifier: GPL-3.0-or-later
#include "Housekeeping.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <sys/stat.h>

namespace travo::Housekeeping {
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> visibleItems(const fs::path& folder) {
    std::vector<fs::path> items;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.') items.push_back(it->path());
    }
    // Directory order is arbitrary; name order keeps results stable (newest-named last).
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace

// Lexical on purpose: the folder may already be gone, and a symbolic link is a different path.
std::string standardised(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    std::string s = abs.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::vector<fs::path> expiredOriginals(const fs::path& folder, int keepDays, Date now, const std::vector<fs::path>& except) {
    if (keepDays < 1 || keepDays > kMaxKeepDays) return {};
    // In whole seconds, which cannot overflow for any bounded keep period.
    const int64_t cutoffSeconds = int64_t(now.time_since_epoch().count()) - int64_t(keepDays) * 86400;
    std::set<std::string> exempt;
    for (const auto& e : except) exempt.insert(standardised(e));

    std::vector<fs::path> expired;
    for (const auto& item : visibleItems(folder)) {
        if (exempt.count(standardised(item))) continue;
        struct stat st {};
        if (::stat((item / exportedMarker).c_str(), &st) != 0) continue;
        // The cut-off is a whole second, so a marker is earlier exactly when its second is: one a
        // fraction of a second before the cut-off expires.
        if (int64_t(st.st_mtim.tv_sec) < cutoffSeconds) expired.push_back(item);
    }
    return expired;
}

bool isOldLibrary(const fs::path& folder) {
    for (const auto& item : visibleItems(folder / "Recordings")) {
        std::error_code ec;
        if (fs::exists(item / "meta.json", ec)) return true;
    }
    return false;
}

}  // namespace travo::Housekeeping
