// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyCombo.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace travo::app {

namespace {

// Translates hotkeys between stored key codes, X key codes, readable labels and JSON. Two constant
// tables hold the fixed facts: one pairs a code with an XKB position name, the other gives labels
// that do not depend on the layout. A stored code reaches an X key code through its position name
// and the layout's position map, and a key press takes the same path backwards. The layout comes
// from the caller or from a replaceable global source guarded by a mutex.
struct Position {
    uint32_t code;
    const char* name;  // XKB key name
};

// Virtual key codes by position, as XKB names the same physical keys.
constexpr Position kPositions[] = {
    {0, "AC01"},   {1, "AC02"},   {2, "AC03"},   {3, "AC04"},   {4, "AC06"},   {5, "AC05"},   {6, "AB01"},
    {7, "AB02"},   {8, "AB03"},   {9, "AB04"},   {10, "LSGT"},  {11, "AB05"},  {12, "AD01"},  {13, "AD02"},
    {14, "AD03"},  {15, "AD04"},  {16, "AD06"},  {17, "AD05"},  {18, "AE01"},  {19, "AE02"},  {20, "AE03"},
    {21, "AE04"},  {22, "AE06"},  {23, "AE05"},  {24, "AE12"},  {25, "AE09"},  {26, "AE07"},  {27, "AE11"},
    {28, "AE08"},  {29, "AE10"},  {30, "AD12"},  {31, "AD09"},  {32, "AD07"},  {33, "AD11"},  {34, "AD08"},
    {35, "AD10"},  {36, "RTRN"},  {37, "AC09"},  {38, "AC07"},  {39, "AC11"},  {40, "AC08"},  {41, "AC10"},
    {42, "BKSL"},  {43, "AB08"},  {44, "AB10"},  {45, "AB06"},  {46, "AB07"},  {47, "AB09"},  {48, "TAB"},
    {49, "SPCE"},  {50, "TLDE"},  {51, "BKSP"},  {53, "ESC"},   {65, "KPDL"},  {67, "KPMU"},  {69, "KPAD"},
    {75, "KPDV"},  {76, "KPEN"},  {78, "KPSU"},  {81, "KPEQ"},  {82, "KP0"},   {83, "KP1"},   {84, "KP2"},
    {85, "KP3"},   {86, "KP4"},   {87, "KP5"},   {88, "KP6"},   {89, "KP7"},   {91, "KP8"},   {92, "KP9"},
    {96, "FK05"},  {97, "FK06"},  {98, "FK07"},  {99, "FK03"},  {100, "FK08"}, {101, "FK09"}, {103, "FK11"},
    {105, "FK13"}, {107, "FK14"}, {109, "FK10"}, {111, "FK12"}, {113, "FK15"}, {114, "INS"},  {115, "HOME"},
    {116, "PGUP"}, {117, "DELE"}, {118, "FK04"}, {119, "END"},  {120, "FK02"}, {121, "PGDN"}, {122, "FK01"},
    {123, "LEFT"}, {124, "RGHT"}, {125, "DOWN"}, {126, "UP"},
};

struct FixedName {
    uint32_t code;
    const char* name;
};

// Consulted before the layout, so these labels stay the same on any keyboard. A code found only in
// the position table, such as 105 (FK13), is named by the layout instead.
constexpr FixedName kFixedNames[] = {
    {36, "↩"},  {48, "⇥"},  {49, "Space"}, {51, "⌫"},   {53, "esc"},  {123, "←"},   {124, "→"},
    {125, "↓"}, {126, "↑"}, {122, "F1"},   {120, "F2"}, {99, "F3"},   {118, "F4"},  {96, "F5"},
    {97, "F6"}, {98, "F7"}, {100, "F8"},   {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"},
};

// Returns a string literal that needs no freeing, or null for a code the table lacks, such as 52;
// callers must handle the null.
const char* positionName(uint32_t code) {
    for (const auto& p : kPositions)
        if (p.code == code) return p.name;
    return nullptr;
}

std::optional<uint32_t> codeAt(const std::string& name) {
    for (const auto& p : kPositions)
        if (name == p.name) return p.code;
    return std::nullopt;
}

// The layout's key at a position.
const KeyLayout::Key* keyAt(const char* name, const KeyLayout& layout) {
    // Accepts a null name so that keyName can pass on the result of positionName unchecked.
    if (!name || !layout.positions) return nullptr;
    auto it = layout.positions->find(name);
    return it == layout.positions->end() ? nullptr : layout.key(it->second);
}

std::optional<uint32_t> codeAtKey(uint32_t xKeyCode, const KeyLayout& layout) {
    if (!layout.positions) return std::nullopt;
    // The map runs from name to key code, so the reverse lookup has to walk it.
    for (const auto& [name, kc] : *layout.positions)
        if (kc == xKeyCode) return codeAt(name);
    return std::nullopt;
}

std::mutex gLayoutLock;
std::function<KeyLayout()> gLayoutSource;  // guarded by gLayoutLock

}  // namespace

void KeyCombo::setLayoutSource(std::function<KeyLayout()> source) {
    std::lock_guard<std::mutex> lock(gLayoutLock);
    gLayoutSource = std::move(source);
}

KeyLayout KeyCombo::currentLayout() {
    std::function<KeyLayout()> source;
    {
        std::lock_guard<std::mutex> lock(gLayoutLock);
        // Copied under the lock but called after its release, so a slow source blocks nobody and
        // one that calls setLayoutSource cannot deadlock.
        source = gLayoutSource;
    }
    return source ? source() : KeyLayout{};
}

std::string KeyCombo::keyName(uint32_t keyCode) { return keyName(keyCode, currentLayout()); }

std::string KeyCombo::keyName(uint32_t keyCode, const KeyLayout& layout) {
    for (const auto& f : kFixedNames)
        if (f.code == keyCode) return f.name;
    const KeyLayout::Key* key = keyAt(positionName(keyCode), layout);
    // Emptiness is tested first because the next check reads the first byte. That check casts to
    // unsigned char since UTF-8 lead bytes can be negative as plain char: the 0xC3 that begins "É"
    // would be -61 and pass for a control character.
    if (!key || key->upper.empty()) return "?";
    // Control characters and blanks name nothing.
    if (static_cast<unsigned char>(key->upper[0]) <= 0x20 || key->upper == "\x7f") return "?";
    return key->upper;
}

std::string KeyCombo::label() const { return label(currentLayout()); }

std::string KeyCombo::label(const KeyLayout& layout) const {
    // The default combo has modifiers 0x900, which is Alt 0x800 plus Super 0x100, and code 15, so
    // a US layout gives "⌥⌘R".
    std::string text;
    if (modifiers & control) text += "⌃";
    if (modifiers & alt) text += "⌥";
    if (modifiers & shift) text += "⇧";
    if (modifiers & super) text += "⌘";
    return text + keyName(keyCode, layout);
}

std::optional<KeyCombo> KeyCombo::fromKeyEvent(uint32_t xKeyCode, bool superHeld, bool shiftHeld, bool altHeld,
                                               bool controlHeld, const KeyLayout& layout) {
    // Shift alone does not qualify, since Shift with a letter is ordinary typing and a global
    // hotkey would swallow it.
    if (!superHeld && !altHeld && !controlHeld) return std::nullopt;
    auto code = codeAtKey(xKeyCode, layout);
    if (!code) return std::nullopt;
    KeyCombo combo;
    combo.keyCode = *code;
    combo.modifiers = (superHeld ? super : 0) | (shiftHeld ? shift : 0) | (altHeld ? alt : 0) |
                      (controlHeld ? control : 0);
    return combo;
}

std::optional<uint32_t> KeyCombo::xKeyCode(const KeyLayout& layout) const {
    const char* name = positionName(keyCode);
    if (!name || !layout.positions) return std::nullopt;
    auto it = layout.positions->find(name);
    if (it == layout.positions->end()) return std::nullopt;
    return it->second;
}

QByteArray KeyCombo::toJson() const {
    // Both numbers are written in decimal: the default combo becomes
    // {"keyCode":15,"modifiers":2304}.
    return "{\"keyCode\":" + QByteArray::number(keyCode) + ",\"modifiers\":" + QByteArray::number(modifiers) + "}";
}

std::optional<KeyCombo> KeyCombo::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    QJsonObject o = doc.object();
    auto unsigned32 = [&](const char* key) -> std::optional<uint32_t> {
        QJsonValue v = o.value(key);
        // A missing key yields an undefined value, so it is refused here along with strings such
        // as "15".
        if (!v.isDouble()) return std::nullopt;
        double d = v.toDouble();
        // The range tests come first because converting an out-of-range double to an integer is
        // undefined. The round trip then refuses fractions: 15.5 becomes 15, which differs.
        if (d < 0 || d > 4294967295.0 || d != double(uint64_t(d))) return std::nullopt;
        return uint32_t(d);
    };
    auto code = unsigned32("keyCode"), mods = unsigned32("modifiers");
    if (!code || !mods) return std::nullopt;
    // The code is not checked against the tables: 52 parses, but its key name is "?" and xKeyCode
    // returns nothing.
    return KeyCombo{*code, *mods};
}

}  // namespace travo::app
