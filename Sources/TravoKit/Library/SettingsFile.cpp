// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsFile.h"

#include <cctype>
#include <system_error>

#include "Base/AtomicFile.h"
#include "Library.h"

namespace travo {
namespace fs = std::filesystem;

namespace {

// Turns INI text into a map of typed values and can rewrite a single plain entry on disk. Reading
// goes from the size-capped file to `parse`, which joins continued lines, tracks the current
// section, unescapes key and value, and sorts the value into a kind by its "@" prefix. Values pass
// through UTF-32 on the way, so a numeric escape and a multi-byte character are both one unit
// until `appendUtf8` encodes them again. Storing bypasses the map and edits the raw lines, which
// is how comments, order and unknown entries survive.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes UTF-8 leniently: a byte that starts no valid sequence stands for itself.
void decodeUtf8(std::string_view s, std::u32string& out) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = s[i];
        // Number of continuation bytes announced by the lead byte: 0xC3 gives 1, 0xE2 gives 2,
        // 0xF0 gives 3.
        int extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // ASCII, stray continuation bytes, impossible lead bytes and sequences cut off by the end
        // of the input are taken as single units here, so the reads at `i + k` below stay in
        // range.
        if (b < 0xC0 || b >= 0xF8 || i + extra >= s.size()) {
            out += char32_t(b);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three continuation bytes. For C3 A9 this gives 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t c = b & (0x3F >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cont = s[i + k];
            if ((cont & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (cont & 0x3F);
        }
        // Just the lead byte is consumed, so the bytes after it get a fresh chance: C3 41 becomes
        // U+00C3 followed by "A".
        if (!valid) {
            out += char32_t(b);
            ++i;
            continue;
        }
        out += c;
        i += extra + 1;
    }
}

// Gives -1 for a non-digit; callers also compare the result with their base, which is how octal
// escapes stop at "8".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Characters below `limit` came from an escape and stay even if they are blanks.
void chopTrailingSpaces(std::u32string& s, size_t limit) {
    while (s.size() > limit && (s.back() == U' ' || s.back() == U'\t')) s.pop_back();
}

// QSettings' INI value syntax: returns the items; more than one (or a comma) makes a list.
std::vector<std::u32string> unescapeValue(std::string_view str, bool& isList) {
    std::vector<std::u32string> items;
    std::u32string current;
    bool inQuotes = false, quoted = false;
    isList = false;
    size_t i = 0;
    auto skipSpaces = [&] {
        while (i < str.size() && (str[i] == ' ' || str[i] == '\t')) ++i;
    };
    skipSpaces();
    // Length of `current` up to which trailing blanks are protected. An escaped tab followed by
    // two typed spaces loses the spaces but keeps the tab.
    size_t chopLimit = 0;
    while (i < str.size()) {
        char ch = str[i];
        if (ch == '\\') {
            ++i;
            // A lone backslash at the very end adds nothing.
            if (i >= str.size()) break;
            char e = str[i++];
            static constexpr std::pair<char, char> kEscapes[] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                                                 {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                                                 {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool simple = false;
            for (auto [code, value] : kEscapes)
                if (e == code) {
                    current += char32_t(value);
                    simple = true;
                }
            if (!simple) {
                if (e == 'x' || (e >= '0' && e <= '7')) {
                    // QSettings keeps escaped values in 16 bits.
                    int base = e == 'x' ? 16 : 8;
                    uint32_t v = e == 'x' ? 0 : uint32_t(e - '0');
                    // An "x" without a hex digit after it yields no character, whereas an octal
                    // escape already has its first digit in `e`.
                    bool any = e != 'x';
                    while (i < str.size()) {
                        int d = hexValue(str[i]);
                        if (d < 0 || d >= base) break;
                        // Digits are taken for as long as they fit the base, with no limit on
                        // their number. "\101" runs through 1, 8 and 65, which is "A".
                        v = (v * base + d) & 0xFFFF;
                        any = true;
                        ++i;
                    }
                    if (any) current += char32_t(v);
                } else if ((e == '\n' || e == '\r') && i < str.size() && (str[i] == '\n' || str[i] == '\r') && str[i] != e) {
                    ++i;
                }
            }
            chopLimit = current.size();
        } else if (ch == '"') {
            ++i;
            // Quotes anywhere in an item switch off its trimming, so blanks inside them survive.
            // Blanks between the closing quote and the next comma are skipped instead.
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) skipSpaces();
        } else if (ch == ',' && !inQuotes) {
            if (!quoted) chopTrailingSpaces(current, chopLimit);
            // One comma is enough to make a list: "a," gives the items "a" and "".
            isList = true;
            items.push_back(std::move(current));
            current.clear();
            chopLimit = 0;
            quoted = false;
            ++i;
            skipSpaces();
        } else {
            // Starting at `i + 1` consumes a comma inside quotes, which also lands in this branch,
            // and so guarantees progress. Because the run ends at ASCII characters, it can't split
            // a multi-byte sequence.
            size_t j = i + 1;
            while (j < str.size() && str[j] != '\\' && str[j] != '"' && str[j] != ',') ++j;
            decodeUtf8(str.substr(i, j - i), current);
            i = j;
        }
    }
    if (!quoted) chopTrailingSpaces(current, chopLimit);
    // Pushed even when empty, so the result has at least one item and `parse` may take `front()`
    // unchecked.
    items.push_back(std::move(current));
    return items;
}

// Keys: "%XX" and "%UXXXX" escapes.
std::string unescapeKey(std::string_view key) {
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%') {
            size_t digits = i + 1 < key.size() && key[i + 1] == 'U' ? 4 : 2;
            size_t start = i + 1 + (digits == 4 ? 1 : 0);
            uint32_t v = 0;
            // An escape cut short by the end of the key, or holding a non-hex digit, is not
            // decoded: its "%" is copied as it stands.
            bool ok = start + digits <= key.size();
            for (size_t k = 0; ok && k < digits; ++k) {
                int d = hexValue(key[start + k]);
                if (d < 0) ok = false;
                v = v * 16 + uint32_t(d);
            }
            if (ok) {
                appendUtf8(out, char32_t(v));
                // Lands on the last digit, and the loop's own increment moves past it. For "%20"
                // at 0, `start` is 1 and `i` becomes 2.
                i = start + digits - 1;
                continue;
            }
        }
        // A backslash in a stored key separates groups, while lookups use "section/key".
        out += key[i] == '\\' ? '/' : key[i];
    }
    return out;
}

// The result points into the caller's storage, so that storage must outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

fs::path SettingsFile::defaultPath() { return Library::styleFile().parent_path() / "Zentrope.conf"; }

Result<SettingsFile> SettingsFile::read(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return SettingsFile();
    auto text = readFile(path, {.maxBytes = kMaxFileBytes, .within = {}});
    if (!text) return text.error();
    return parse(*text);
}

SettingsFile SettingsFile::parse(std::string_view text) {
    SettingsFile file;
    std::string section;
    size_t pos = 0;
    while (pos < text.size()) {
        // One logical line: a backslash before the line end continues it.
        std::string line;
        while (pos < text.size()) {
            size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view part = text.substr(pos, end - pos);
            pos = end;
            // Testing CR first and LF second takes CRLF, LF or CR as one line end.
            if (pos < text.size() && text[pos] == '\r') ++pos;
            if (pos < text.size() && text[pos] == '\n') ++pos;
            size_t slashes = 0;
            while (slashes < part.size() && part[part.size() - 1 - slashes] == '\\') ++slashes;
            // Pairs of backslashes are escaped backslashes, so an odd count is what leaves one
            // over to continue the line. Two at the end finish the line; three are one escaped
            // backslash and a continuation.
            if (slashes % 2 == 1) {
                line.append(part.substr(0, part.size() - 1));
                continue;
            }
            line.append(part);
            break;
        }
        std::string_view l = trim(line);
        if (l.empty() || l.front() == ';' || l.front() == '#') continue;
        if (l.front() == '[') {
            size_t close = l.find(']');
            // Without a closing bracket the rest of the line is the name.
            section = unescapeKey(l.substr(1, close == std::string_view::npos ? l.size() - 1 : close - 1));
            if (section == "General") section.clear();
            continue;
        }
        // The first "=" splits the line, so a value may contain more of them.
        size_t eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key = unescapeKey(trim(l.substr(0, eq)));
        if (key.empty()) continue;
        // A top-level key literally named "General" is written as "%General".
        if (!section.empty()) key = section + "/" + key;

        std::string_view raw = l.substr(eq + 1);
        if (raw.size() > kMaxValueBytes) {
            // Erasing matters when the key came earlier in the file: its old value must not show
            // through in place of the oversized one.
            file.values_.erase(key);
            continue;
        }
        bool isList = false;
        auto items = unescapeValue(raw, isList);
        Value value;
        if (isList) {
            // The items themselves are dropped. `contains` still reports the key, while `text` and
            // `bytes` return nothing.
            value.kind = Value::Kind::list;
        } else {
            const std::u32string& s = items.front();
            auto startsWith = [&](std::u32string_view p) { return s.compare(0, p.size(), p) == 0; };
            if (startsWith(U"@ByteArray(") && s.back() == U')') {
                value.kind = Value::Kind::bytes;
                // 11 is the length of "@ByteArray(", and `k + 1` leaves out the closing bracket.
                // Each unit gives one byte, so "\xff" is stored as the byte 0xFF and not as UTF-8.
                for (size_t k = 11; k + 1 < s.size(); ++k) value.data += char(s[k] & 0xFF);
            } else if (startsWith(U"@String(") && s.back() == U')') {
                for (size_t k = 8; k + 1 < s.size(); ++k) appendUtf8(value.data, s[k]);
            } else if (startsWith(U"@@")) {
                // Starting at 1 drops the doubled sign: "@@home" reads as "@home". This test has
                // to come before the one for a single "@".
                for (size_t k = 1; k < s.size(); ++k) appendUtf8(value.data, s[k]);
            } else if (startsWith(U"@")) {
                value.kind = Value::Kind::other;
            } else {
                for (char32_t c : s) appendUtf8(value.data, c);
            }
        }
        // A key that occurs twice keeps its last value.
        file.values_[key] = std::move(value);
    }
    return file;
}

std::optional<std::string> SettingsFile::text(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || it->second.kind != Value::Kind::text) return std::nullopt;
    return it->second.data;
}

std::optional<std::string> SettingsFile::bytes(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || it->second.kind != Value::Kind::bytes) return std::nullopt;
    return it->second.data;
}

Status SettingsFile::storeText(const fs::path& path, const std::string& key, const std::string& value) {
    auto plain = [](const std::string& s) {
        if (s.empty()) return false;
        for (char c : s)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
        return true;
    };
    // The restriction lets `entry` be written without escaping; a line break or "=" in the key
    // would otherwise change the structure of the file.
    if (!plain(key) || !plain(value)) return Error("not a plain settings value: " + key, "Settings");
    std::string text;
    std::error_code ec;
    if (fs::exists(path, ec)) {
        auto read = readFile(path, {.maxBytes = kMaxFileBytes, .within = {}});
        if (!read) return read.error();
        text = *read;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    // A final newline produces no extra empty line, so "a\n" is one line and is written back
    // unchanged. A file without a final newline gains one.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::string entry = key + "=" + value;
    bool inGeneral = false, done = false;
    std::optional<size_t> general;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        std::string_view line = lines[i];
        // The CR is hidden from the comparisons but stays in `lines`, so untouched lines of a CRLF
        // file keep their ending.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            inGeneral = line == "[General]";
            if (inGeneral) general = i;
            continue;
        }
        // Including "=" in the comparison keeps "style" from matching "styleSheet=x".
        if (inGeneral && line.substr(0, key.size() + 1) == key + "=") {
            lines[i] = entry;
            done = true;
        }
    }
    if (!done) {
        // Directly after the heading the entry is sure to belong to the section, whatever follows.
        // A file without the section gets one at the top, closed by a blank line.
        if (general) lines.insert(lines.begin() + std::ptrdiff_t(*general + 1), entry);
        else lines.insert(lines.begin(), {"[General]", entry, ""});
    }
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    fs::create_directories(path.parent_path(), ec);
    return writeFileAtomically(path, out);
}

}  // namespace travo
