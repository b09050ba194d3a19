#pragma once
// The ordered layers of a drawing (index 0 on top): adding, finding and removing layers,
// flattening them into one bitmap, and mapping rects and points from the canvas's scratch and
// screen spaces into layer space. The manager owns its layers (shared with whoever else holds
// them, such as the gallery's list); its drawing is not owned.

#include "engine/model/Layer.h"
#include "engine/model/SpatialHash.h"
#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

class Drawing;

class LayerManager : public Codable {
public:
    static constexpr const char* kClassName = "LayerManager";
    static constexpr const char* kLayersKey = "layers";
    static constexpr const char* kActiveLayerKey = "active_layer";
    static constexpr std::uint64_t kNoActiveLayer = std::numeric_limits<std::uint64_t>::max();

    LayerManager() = default;

    std::string className() const override { return kClassName; }
    bool supportsSecureCoding() const override { return true; }
    void encodeWithCoder(ArchiveEncoder& coder) override;
    static std::shared_ptr<LayerManager> initWithCoder(ArchiveDecoder& coder);
    static ClassList archiveClasses();

    std::size_t layerCount() const { return Layers.size(); }

    // A layer named "LAYER-<drawing UUID>-<count before the add>" made by Layer::initWithColor,
    // appended at the end; the index's delegate is the manager's drawing.
    Layer* addLayer(const Color& color, double alpha, Rect rect, std::shared_ptr<SpatialHash> hash);
    Layer* addLayer(std::shared_ptr<Layer> layer, std::uint64_t atIndex);

    // The layer at min(index, count - 1), stamped with the drawing, the manager and its index;
    // null for an empty manager.
    Layer* getLayer(std::uint64_t index);
    Layer* getForegroundLayer();
    BitmapContext* getTopContext();
    BitmapContext* getContextForLayer(int index);
    // Layer 1's bitmap; a manager with exactly one layer first gets a clear second layer of the
    // screen size.
    BitmapContext* getBottomContext();
    // Null while no layer is active.
    BitmapContext* getActiveContextLayer();
    SpatialHash* getHashForLayer(std::uint64_t index);
    // Cached from layer 0 at the first call.
    Size getLayerSize();
    void setLayerSize(Size size);
    void requestLayerResize() {}
    void swapLayers(Layer* a, Layer* b);
    void removeLayerWithName(const std::string& name);
    void clearAll();
    // The gallery's layered tile: a "bottom" layer of the background image, then the layers
    // from the last to the first.
    std::vector<std::shared_ptr<Layer>> getCompleteLayerHierchy();

    // A new bitmap of the layer size: the background image, layer 1 and layer 0 under the
    // transform, all at alpha 1.
    std::unique_ptr<BitmapContext> getFlattenedImage3(const ImageRef& background, const AffineTransform& t);
    std::unique_ptr<BitmapContext> getFlattenedImage(const ImageRef& background);
    std::unique_ptr<BitmapContext> getFlattenedImage2(const ImageRef& background);

    Rect ScratchRectToLayerRect(Rect r, const AffineTransform& t, Size scratchSize, Point offset);
    Point ScreenPointToLayerPoint(Point p, const AffineTransform& t, Size scratchSize);
    static Rect rectToZoomSpace(Rect r, Point offset, double zoom);

    std::vector<std::shared_ptr<Layer>> Layers;  // index 0 is the top layer
    ImageRef backgroundImage;                   // set by the flattening operations
    std::optional<Color> backgroundColor;       // not used
    Drawing* drawing = nullptr;                 // not owned
    std::string drawingUUID;                    // names the layers the manager makes
    bool usesHash = false;
    bool asyncEncode = false;
    double rotation = 0;
    std::uint64_t activeLayer = kNoActiveLayer;

private:
    void buildContextFromLayers(BitmapContext& bitmap, Rect r);
    void buildContextFromLayers(Point offset, Rect r, BitmapContext& bitmap);

    Size layerSize_;
};

}  // namespace qvx
