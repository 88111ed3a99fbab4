// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How much slower than a plain build this test binary runs. Tests that check a real-time bound
// (a recording's length, a key-frame gap, how far the sound lags) widen it by this much:
// AddressSanitizer runs the recorder's threads two to three times slower, and a bound that holds
// on a plain build is then measuring the sanitizer.

namespace travo::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kSlowdown = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr double kSlowdown = 3;
#else
inline constexpr double kSlowdown = 1;
#endif
#else
inline constexpr double kSlowdown = 1;
#endif

}  // namespace travo::test
