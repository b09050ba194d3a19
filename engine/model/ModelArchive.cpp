/*
 * Binds the class names found in archives to the C++ types that decode them;
 * PasteStroke::decodePointData runs this before it unarchives, so a pasted point list can be
 * rebuilt as SketchPoint objects.
 */
#include "engine/model/ModelArchive.h"

#include "engine/model/Layer.h"
#include "engine/model/LayerManager.h"
#include "engine/model/SketchPoint.h"
#include "engine/model/SpatialHash.h"
#include "platform/foundation/ArchiveClassRegistry.h"

namespace qvx {

void registerModelArchiveClasses() {
    auto& registry = ArchiveClassRegistry::shared();
    registry.registerCodable<SketchPoint>(SketchPoint::kClassName);
    registry.registerCodable<SpatialHash>(SpatialHash::kClassName);
    registry.registerCodable<Layer>(Layer::kClassName);
    registry.registerCodable<LayerManager>(LayerManager::kClassName);
}

}  // namespace qvx
