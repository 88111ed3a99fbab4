// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopPicture.h"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace travo::platform {

namespace fs = std::filesystem;

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
void unrefObject(GSettings* s) { g_object_unref(s); }
void freeChars(gchar* s) { g_free(s); }
using SettingsPtr = std::unique_ptr<GSettings, Deleter<GSettings, unrefObject>>;
using SchemaPtr = std::unique_ptr<GSettingsSchema, Deleter<GSettingsSchema, g_settings_schema_unref>>;
using CharsPtr = std::unique_ptr<gchar, Deleter<gchar, freeChars>>;

// A local file named by a URI ("file:///...") or a plain path; nothing for anything else.
std::optional<fs::path> localFile(const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '/') return fs::path(text);
    CharsPtr file(g_filename_from_uri(text.c_str(), nullptr, nullptr));
    if (!file) return std::nullopt;
    return fs::path(file.get());
}

fs::path configHome() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return x;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".config";
}

// The schema is looked up first: g_settings_new aborts the process on an unknown one.
SchemaPtr schema(const char* id) {
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    if (!schemas) return nullptr;
    return SchemaPtr(g_settings_schema_source_lookup(schemas, id, TRUE));
}

std::string stringSetting(const char* schemaID, const char* key) {
    SettingsPtr settings(g_settings_new(schemaID));
    CharsPtr value(g_settings_get_string(settings.get(), key));
    return value ? value.get() : "";
}

std::optional<fs::path> gnomePicture() {
    SchemaPtr background = schema("org.gnome.desktop.background");
    if (!background) return std::nullopt;
    const char* key = "picture-uri";
    if (g_settings_schema_has_key(background.get(), "picture-uri-dark")) {
        SchemaPtr ui = schema("org.gnome.desktop.interface");
        if (ui && g_settings_schema_has_key(ui.get(), "color-scheme") &&
            stringSetting("org.gnome.desktop.interface", "color-scheme") == "prefer-dark")
            key = "picture-uri-dark";
    }
    return localFile(stringSetting("org.gnome.desktop.background", key));
}

// Plasma keeps each desktop's wallpaper in a group ending in [Wallpaper][org.kde.image][General].
std::optional<fs::path> plasmaPicture() {
    std::ifstream in(configHome() / "plasma-org.kde.plasma.desktop-appletsrc");
    if (!in) return std::nullopt;
    std::string line;
    bool inImageGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            inImageGroup = line.find("[Wallpaper][org.kde.image][General]") != std::string::npos;
        } else if (inImageGroup && line.rfind("Image=", 0) == 0) {
            if (auto file = localFile(line.substr(6))) return file;
        }
    }
    return std::nullopt;
}

// XFCE: <property name="last-image" type="string" value="/path"/> per monitor and workspace.
std::optional<fs::path> xfcePicture() {
    std::ifstream in(configHome() / "xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml");
    if (!in) return std::nullopt;
    static const std::regex lastImage(R"re(name="last-image"[^>]*value="([^"]+)")re");
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, lastImage))
            if (auto file = localFile(m[1].str())) return file;
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> desktopPictureFile() {
    // The running desktop's own setting first: GNOME's schema is installed on many other
    // desktops too, where its (default) value is not the picture on screen. A named file that is
    // not there counts as no setting.
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string desktop = current ? current : "";
    using Reader = std::optional<fs::path> (*)();
    std::vector<Reader> order{gnomePicture, plasmaPicture, xfcePicture};
    if (desktop.find("KDE") != std::string::npos) order = {plasmaPicture, gnomePicture, xfcePicture};
    else if (desktop.find("XFCE") != std::string::npos) order = {xfcePicture, gnomePicture, plasmaPicture};
    for (Reader read : order) {
        std::error_code ec;
        if (auto file = read(); file && fs::is_regular_file(*file, ec)) return file;
    }
    return std::nullopt;
}

std::optional<bool> gnomePrefersDark() {
    SchemaPtr ui = schema("org.gnome.desktop.interface");
    if (!ui || !g_settings_schema_has_key(ui.get(), "color-scheme")) return std::nullopt;
    const std::string scheme = stringSetting("org.gnome.desktop.interface", "color-scheme");
    if (scheme == "prefer-dark") return true;
    if (scheme == "prefer-light") return false;
    return std::nullopt;
}

}  // namespace travo::platform
