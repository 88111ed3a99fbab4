#pragma once
// Writes a whole file so that readers see either the old contents or the new, never a mix:
// the bytes go to a temporary file in the same folder, are flushed to disk, and the temporary
// file is renamed over the target. A failure removes the temporary file and leaves the target as
// it was.

#include <filesystem>
#include <string_view>

#include "Error.h"

namespace travo {

Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file. The error names the file.
Result<std::string> readFile(const std::filesystem::path& path);

}  // namespace travo
