// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stored strings, labels and the ordered list of cases of every enumeration that is stored or
// shown. Each enumeration specialises EnumTable with its cases in the order they are offered to
// the user; the free functions below read that table.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace travo {

template <typename E>
struct EnumCase {
    E value;
    const char* stored;
    const char* label;
};

template <typename E>
struct EnumTable;  // specialised next to each enumeration: static constexpr std::array cases

template <typename E>
std::vector<E> allCases() {
    std::vector<E> out;
    for (const auto& c : EnumTable<E>::cases) out.push_back(c.value);
    return out;
}

template <typename E>
std::string storedString(E value) {
    for (const auto& c : EnumTable<E>::cases)
        if (c.value == value) return c.stored;
    return {};
}

template <typename E>
std::string label(E value) {
    for (const auto& c : EnumTable<E>::cases)
        if (c.value == value) return c.label;
    return {};
}

template <typename E>
std::optional<E> fromStored(std::string_view s) {
    for (const auto& c : EnumTable<E>::cases)
        if (s == c.stored) return c.value;
    return std::nullopt;
}

}  // namespace travo
