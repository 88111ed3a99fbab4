// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the desktop app's settings file without Qt, so that the command-line tools use what the
// app stored: the look ("style") and the label of the record hotkey ("hotkeyLabel").
//
// The app keeps its settings with QSettings (organisation and application "Zentrope"), which on
// Linux writes an INI file at $XDG_CONFIG_HOME/Zentrope/Zentrope.conf (~/.config when unset).
// This reader understands what QSettings writes there: sections ("[General]" holds the top-level
// keys), percent-escaped keys, quoted values, backslash escapes (\n, \", \xNN, octal), lists
// separated by commas, "@ByteArray(...)" for byte values and "@@" for text starting with "@".
// Other "@Type(...)" values (binary QVariants) are kept but never returned as text.
//
// Values are read; the one value the engine writes itself is the screen-sharing portal's restore
// token (`storeText`, a plain token under "[General]", the rest of the file kept as it is).
// Thread-safety: a parsed file is immutable.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Error.h"

namespace travo {

class SettingsFile {
public:
    // $XDG_CONFIG_HOME/Zentrope/Zentrope.conf, ~/.config/Zentrope/Zentrope.conf when unset.
    static std::filesystem::path defaultPath();

    // A settings file holds a few kilobytes. One larger than kMaxFileBytes is refused unread, and
    // a value longer than kMaxValueBytes (as written in the file) is passed over like a missing
    // one, so a damaged or hostile file costs little memory.
    static constexpr size_t kMaxFileBytes = size_t(16) << 20;
    static constexpr size_t kMaxValueBytes = size_t(1) << 20;

    // A missing file reads as an empty one; a file that exists but cannot be read is an error.
    static Result<SettingsFile> read(const std::filesystem::path& path);
    static SettingsFile parse(std::string_view text);

    // The value of a key stored as text (UTF-8). Top-level keys are plain ("style"); keys of
    // other sections are "section/key". Nothing when the key is missing or holds bytes, a list
    // or a binary value.
    std::optional<std::string> text(const std::string& key) const;
    // The bytes of a key stored as "@ByteArray(...)"; nothing otherwise.
    std::optional<std::string> bytes(const std::string& key) const;

    bool contains(const std::string& key) const { return values_.count(key) != 0; }

    // Sets a top-level key to a plain value (letters, digits, '.', '_', '-' only, which QSettings
    // stores unquoted), keeping every other line; writes atomically, creating the folder.
    static Status storeText(const std::filesystem::path& path, const std::string& key, const std::string& value);

private:
    struct Value {
        enum class Kind { text, bytes, list, other };
        Kind kind = Kind::text;
        std::string data;
    };
    std::map<std::string, Value> values_;
};

}  // namespace travo
