#include "Shell/SnapshotPictures.h"

namespace travo::app {

SnapshotFiles overlaySnapshots(const std::filesystem::path&) { return {}; }

}  // namespace travo::app
