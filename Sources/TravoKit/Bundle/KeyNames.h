// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How key combinations are written for people. Stored labels (the shortcut labels of
// events.json, the app's "hotkeyLabel") keep the symbols ⌃ ⌥ ⇧ ⌘ for Control, Alt, Shift and
// Super and the special keys' symbols; what is shown uses Linux's words by default ("Ctrl A"
// pills, the hotkey "Alt+Shift+Super+5"), or the symbols as stored for those who prefer them.
// Pure functions; any thread.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Enums.h"

namespace travo {

enum class KeyNames { words, symbols };

template <>
struct EnumTable<KeyNames> {
    static constexpr std::array<EnumCase<KeyNames>, 2> cases{{
        {KeyNames::words, "words", "Ctrl Alt Shift Super"},
        {KeyNames::symbols, "symbols", "⌃ ⌥ ⇧ ⌘"},
    }};
};

namespace keynames {

// The modifier symbols in stored order, with their words.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kModifiers{
    {{"⌃", "Ctrl"}, {"⌥", "Alt"}, {"⇧", "Shift"}, {"⌘", "Super"}}};
// The special keys whose stored label is a symbol (arrows read the same in both).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kSpecialKeys{{{"↩", "Enter"},
                                                                                            {"⇥", "Tab"},
                                                                                            {"⌫", "Backspace"},
                                                                                            {"esc", "Esc"},
                                                                                            {"⌦", "Delete"},
                                                                                            {"⌤", "Enter"},
                                                                                            {"↖", "Home"},
                                                                                            {"↘", "End"},
                                                                                            {"⇞", "Page Up"}}};
inline constexpr std::pair<std::string_view, std::string_view> kPageDown{"⇟", "Page Down"};

inline std::string word(std::string_view cap) {
    for (const auto& [symbol, name] : kModifiers)
        if (cap == symbol) return std::string(name);
    for (const auto& [symbol, name] : kSpecialKeys)
        if (cap == symbol) return std::string(name);
    if (cap == kPageDown.first) return std::string(kPageDown.second);
    return std::string(cap);
}

}  // namespace keynames

// Splits a stored label into key caps: each leading modifier symbol is a cap, the rest is the
// last cap. With `words`, each cap is written as a word ("⌃⇧↩" gives "Ctrl", "Shift", "Enter").
inline std::vector<std::string> keyCaps(std::string_view label, KeyNames names = KeyNames::symbols) {
    std::vector<std::string> caps;
    size_t i = 0;
    while (i < label.size()) {
        bool found = false;
        for (const auto& [symbol, name] : keynames::kModifiers)
            if (label.substr(i, symbol.size()) == symbol) {
                caps.emplace_back(symbol);
                i += symbol.size();
                found = true;
                break;
            }
        if (!found) {
            caps.emplace_back(label.substr(i));
            break;
        }
    }
    if (names == KeyNames::words)
        for (auto& cap : caps) cap = keynames::word(cap);
    return caps;
}

// The label as one line of text: with `words` the caps joined by "+" ("Alt+Shift+Super+5"),
// with `symbols` the stored label itself.
inline std::string keyText(std::string_view label, KeyNames names) {
    if (names == KeyNames::symbols) return std::string(label);
    std::string text;
    for (const auto& cap : keyCaps(label, names)) text += (text.empty() ? "" : "+") + cap;
    return text;
}

}  // namespace travo
