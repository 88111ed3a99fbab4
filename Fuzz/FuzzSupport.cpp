// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzSupport.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace travo::fuzz {
namespace fs = std::filesystem;

namespace {
// Gives fuzz targets their input as files: scratch() creates one temporary folder on first use,
// writeScratch() fills it, and the destructor removes it at normal process exit. split() cuts an
// input in two without copying.
struct Scratch {
    fs::path path;
    Scratch() {
        // mkdtemp replaces the X's in place, so tmpl then holds the real path.
        std::string tmpl = (fs::temp_directory_path() / "zentrope-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};
}  // namespace

const fs::path& scratch() {
    static Scratch s;
    return s.path;
}

fs::path writeScratch(const std::string& name, std::string_view bytes) {
    fs::path p = scratch() / name;
    // Lets a name carry a subfolder, as in "rec/meta.json".
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return p;
}

std::pair<std::string_view, std::string_view> split(const uint8_t* data, size_t size, std::string_view separator) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    size_t at = all.find(separator);
    if (at == std::string_view::npos) return {all, {}};
    return {all.substr(0, at), all.substr(at + separator.size())};
}

}  // namespace travo::fuzz
