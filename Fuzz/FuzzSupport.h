// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the fuzz targets that need their input as files: one scratch folder per process.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace travo::fuzz {

// A private folder, removed when the process ends.
const std::filesystem::path& scratch();
// Writes the bytes to scratch()/name, replacing what was there.
std::filesystem::path writeScratch(const std::string& name, std::string_view bytes);

// Splits an input at the first occurrence of `separator`; the second part is empty without one.
std::pair<std::string_view, std::string_view> split(const uint8_t* data, size_t size, std::string_view separator);

}  // namespace travo::fuzz
