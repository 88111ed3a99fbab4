// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A 128-bit universally unique identifier (RFC 4122). Text form: the 36-character hyphenated
// hexadecimal string, written in lower case and read in either case.
//
// Thread-safety: values are plain; random() may be called from any thread (one generator per
// thread).

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace travo {

struct Uuid {
    std::array<uint8_t, 16> bytes{};

    // A fresh version-4 (random) identifier.
    static Uuid random() {
        thread_local std::mt19937_64 engine = [] {
            std::random_device device;
            std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
            return std::mt19937_64(seed);
        }();
        Uuid u;
        for (int half = 0; half < 2; ++half) {
            uint64_t v = engine();
            for (int i = 0; i < 8; ++i) u.bytes[half * 8 + i] = uint8_t(v >> (8 * i));
        }
        u.bytes[6] = uint8_t((u.bytes[6] & 0x0F) | 0x40);  // version 4
        u.bytes[8] = uint8_t((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
        return u;
    }

    std::string text() const {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        out.reserve(36);
        for (size_t i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
            out.push_back(digits[bytes[i] >> 4]);
            out.push_back(digits[bytes[i] & 0x0F]);
        }
        return out;
    }

    // Accepts exactly the 8-4-4-4-12 hyphenated form; anything else gives no value.
    static std::optional<Uuid> parse(std::string_view s) {
        if (s.size() != 36) return std::nullopt;
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        Uuid u;
        size_t pos = 0;
        for (size_t i = 0; i < 16; ++i) {
            if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
                if (s[pos] != '-') return std::nullopt;
                ++pos;
            }
            int hi = nibble(s[pos]), lo = nibble(s[pos + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            u.bytes[i] = uint8_t(hi << 4 | lo);
            pos += 2;
        }
        return u;
    }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace travo
