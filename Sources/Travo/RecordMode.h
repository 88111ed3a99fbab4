// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the record button records: the whole screen, one window, or a dragged area. Stored in
// the settings ("recordMode") by its stored string.

#include "Bundle/Enums.h"

namespace travo::app {

enum class RecordMode { screen, window, area };

}  // namespace travo::app

template <>
struct travo::EnumTable<travo::app::RecordMode> {
    static constexpr std::array<EnumCase<travo::app::RecordMode>, 3> cases{{
        {travo::app::RecordMode::screen, "screen", "Screen"},
        {travo::app::RecordMode::window, "window", "Window"},
        {travo::app::RecordMode::area, "area", "Area"},
    }};
};
