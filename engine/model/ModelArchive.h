#pragma once
// Registers the model's archivable classes (sketch points, point indexes, layers, layer
// managers) with the archive class registry. Call once before the first read; calling again
// is harmless.

namespace qvx {

void registerModelArchiveClasses();

}  // namespace qvx
