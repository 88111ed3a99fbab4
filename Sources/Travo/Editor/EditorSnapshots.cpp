#include "Shell/SnapshotPictures.h"

namespace travo::app {

SnapshotFiles editorSnapshots(const std::filesystem::path&, const std::filesystem::path&) { return {}; }

}  // namespace travo::app
