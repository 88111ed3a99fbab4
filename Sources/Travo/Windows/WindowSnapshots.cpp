#include "Shell/SnapshotPictures.h"

namespace travo::app {

SnapshotFiles windowSnapshots(const std::filesystem::path&, const std::filesystem::path&) { return {}; }

}  // namespace travo::app
