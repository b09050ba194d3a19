#pragma once
// One bitmap of a drawing with a name and its own point index (in layer space). A layer owns
// its bitmap and shares its index; its back references (drawing, manager, the gallery's view)
// are not owned and must outlive their use.

#include "engine/model/SpatialHash.h"
#include "engine/services/UtilClassScreen.h"
#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvx {

class Drawing;
class LayerManager;

class Layer : public Codable {
public:
    static constexpr const char* kClassName = "Layer";
    static constexpr const char* kHashKey = "hash";
    static constexpr const char* kNameKey = "layername";
    static constexpr const char* kImageKey = "layerimage";
    static constexpr const char* kHashNameSuffix = "LAYER_HASH2";
    static constexpr const char* kPlaceholderName = "nullplaceholder";
    static constexpr const char* kReadHashName = "Layer_Hash";

    // A new bitmap of the rect's size with its alpha set to `alpha`, filled with the colour
    // over the rect in blend mode Copy (both stay set on the bitmap). The index is named
    // "<name>.LAYER_HASH2". Throws NamedException "emptyname" without a name and
    // "Layer.InitWithColor could not create a context" when no bitmap can be made.
    static std::shared_ptr<Layer> initWithColor(const Color& color, double alpha, Rect rect,
                                                const std::string& name, std::shared_ptr<SpatialHash> hash);
    // A new bitmap of the rect's size with the image drawn into the rect (Normal). Throws
    // "emptyname" without a name and "Layer init failed" when no bitmap can be made.
    static std::shared_ptr<Layer> initWith(const ImageRef& image, std::shared_ptr<SpatialHash> hash, Rect rect,
                                           const std::string& name);
    // Takes over the bitmap; no index.
    static std::shared_ptr<Layer> initWithContext(std::unique_ptr<BitmapContext> context, std::string name);

    // Archive: "hash", "layername", "layerimage" (PNG). Reading fails (the whole unarchive
    // answers an error) when the image is missing or unreadable, so a damaged file is never
    // opened as a blank drawing that the next save would write over.
    std::string className() const override { return kClassName; }
    bool supportsSecureCoding() const override { return true; }
    void encodeWithCoder(ArchiveEncoder& coder) override;
    static std::shared_ptr<Layer> initWithCoder(ArchiveDecoder& coder);
    static ClassList archiveClasses();

    BitmapContext* context() const { return context_.get(); }
    void setContext(std::unique_ptr<BitmapContext> context) { context_ = std::move(context); }
    // Width and height of the bitmap in pixels; NamedException "NullContext" without one.
    Size layerSize() const;

    const std::optional<Color>& color() const { return color_; }
    void setColor(const Color& c) { color_ = c; }

    CloudRecordID getCloudKitRecordID() const { return {name}; }
    // A new blank bitmap of the new size with the image drawn into it, stretched when the
    // aspect ratios match, else fitted and centred.
    void resizeImageForLayer(const Image& image, Size newSize);

    std::shared_ptr<SpatialHash> sketch_hash;  // null for layers made from a bitmap alone
    Drawing* drawing = nullptr;                // not owned
    std::string name;
    std::uint64_t index = 0;                   // position in its manager, stamped by the manager
    LayerManager* layerManager = nullptr;      // not owned
    const void* thumbLayerimageView = nullptr; // not owned: the gallery's view of the layer

    Layer() = default;

private:
    std::unique_ptr<BitmapContext> context_;
    std::optional<Color> color_;
};

using LayerRef = std::shared_ptr<Layer>;

}  // namespace qvx
