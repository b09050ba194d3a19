/*
 * Keeps the ordered stack of layers, with index 0 on top, and flattens it over a background image.
 * getLayer clamps the index and stamps the drawing, manager and position on the layer it returns,
 * so a stored position can be out of date until the layer is next fetched. The flattening methods
 * allocate a bitmap of the layer size, flip it and pass it to buildContextFromLayers, which draws
 * the background, then layer 1, then layer 0. Some getters change the stack: getBottomContext and
 * getCompleteLayerHierchy add layers when there are too few.
 */
#include "engine/model/LayerManager.h"

#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClass.h"
#include "platform/foundation/ArchiveDecoder.h"
#include "platform/foundation/ArchiveEncoder.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/ImageContext.h"

#include <algorithm>

namespace qvx {

Layer* LayerManager::addLayer(const Color& color, double alpha, Rect rect, std::shared_ptr<SpatialHash> hash) {
    // The number is the layer count before adding, so the first layer ends in "-0".
    const std::string name = "LAYER-" + drawingUUID + "-" + std::to_string(Layers.size());
    auto layer = Layer::initWithColor(color, alpha, rect, name, std::move(hash));
    if (layer->sketch_hash) layer->sketch_hash->delegate = drawing;
    layer->layerManager = this;
    Layers.push_back(layer);
    activeLayer = 0;
    return layer.get();
}

Layer* LayerManager::addLayer(std::shared_ptr<Layer> layer, std::uint64_t atIndex) {
    if (!layer) return nullptr;
    // A position past the end appends: 9 in a stack of two becomes 2.
    const auto at = std::min<std::uint64_t>(atIndex, Layers.size());
    layer->layerManager = this;
    Layer* raw = layer.get();
    Layers.insert(Layers.begin() + std::ptrdiff_t(at), std::move(layer));
    activeLayer = 0;
    return raw;
}

Layer* LayerManager::getLayer(std::uint64_t index) {
    // Tested first because size() - 1 would wrap around on an empty stack. Otherwise an index too
    // large gives the last layer: 5 in a stack of two becomes 1.
    if (Layers.empty()) return nullptr;
    const auto i = std::min<std::uint64_t>(index, Layers.size() - 1);
    Layer* layer = Layers[i].get();
    layer->drawing = drawing;
    layer->layerManager = this;
    layer->index = i;
    return layer;
}

Layer* LayerManager::getForegroundLayer() { return getLayer(0); }

BitmapContext* LayerManager::getTopContext() {
    Layer* l = getLayer(0);
    return l ? l->context() : nullptr;
}

BitmapContext* LayerManager::getContextForLayer(int index) {
    // Without this test a negative index would turn into a huge unsigned one and be clamped to the
    // last layer.
    if (index < 0) return nullptr;
    Layer* l = getLayer(std::uint64_t(index));
    return l ? l->context() : nullptr;
}

BitmapContext* LayerManager::getBottomContext() {
    if (Layers.size() == 1)
        addLayer(Color::clear(), 1.0, UtilClass::screenBounds(), std::make_shared<SpatialHash>());
    // An empty stack gets no layer added above and ends here. Without this test getLayer(1) could
    // return null, which the next line would dereference.
    if (Layers.size() < 2) return nullptr;
    return getLayer(1)->context();
}

BitmapContext* LayerManager::getActiveContextLayer() {
    // The active index only decides whether there is an answer; the context returned is that of
    // the top layer.
    if (activeLayer == kNoActiveLayer || activeLayer >= Layers.size()) return nullptr;
    return getTopContext();
}

SpatialHash* LayerManager::getHashForLayer(std::uint64_t index) {
    Layer* l = getLayer(index);
    if (!l) {
        logLine("GetHashForLayer could not find a layer");
        return nullptr;
    }
    return l->sketch_hash.get();
}

Size LayerManager::getLayerSize() {
    // Measured from layer 0 and then cached. A size of 0 x 0 counts as not yet measured, so an
    // empty manager tries again on the next call. The context test avoids the exception that
    // layerSize throws without a bitmap.
    if (layerSize_.width == 0 && layerSize_.height == 0 && !Layers.empty() && Layers[0]->context())
        layerSize_ = Layers[0]->layerSize();
    return layerSize_;
}

void LayerManager::setLayerSize(Size) { logLine("LAYERMANAGER SET LAYERSIZE NOT IMPLEMENTED"); }

void LayerManager::swapLayers(Layer* a, Layer* b) {
    auto find = [this](Layer* l) {
        return std::find_if(Layers.begin(), Layers.end(), [l](const LayerRef& x) { return x.get() == l; });
    };
    auto ia = find(a), ib = find(b);
    if (ia == Layers.end() || ib == Layers.end()) return;
    std::iter_swap(ia, ib);
    // The stored positions follow the swap at once, without waiting for getLayer to stamp them.
    std::swap(a->index, b->index);
}

void LayerManager::removeLayerWithName(const std::string& name) {
    auto it = std::find_if(Layers.begin(), Layers.end(), [&](const LayerRef& l) { return l->name == name; });
    // Only the first layer of that name goes. A raw pointer obtained earlier dangles if the
    // manager held the last reference.
    if (it != Layers.end()) Layers.erase(it);
}

void LayerManager::clearAll() {
    Layers.clear();
    activeLayer = kNoActiveLayer;
}

std::vector<std::shared_ptr<Layer>> LayerManager::getCompleteLayerHierchy() {
    std::vector<std::shared_ptr<Layer>> list;
    const Size size = getLayerSize();
    // The list runs from back to front: with two layers it holds the background, layer 1 and layer
    // 0. The background layer is made for this list and does not join the stack.
    auto bottom = Layer::initWith(backgroundImage, nullptr, makeRect(0, 0, size.width, size.height), "bottom");
    bottom->drawing = drawing;
    bottom->index = 2;
    list.push_back(bottom);
    // The clear layers added here stay in the stack after the call.
    while (Layers.size() < 2) {
        auto test = Layer::initWithColor(Color::clear(), 1.0, makeRect(0, 0, size.width, size.height), "Test", nullptr);
        addLayer(test, Layers.size());
    }
    for (std::size_t n = Layers.size(); n-- > 0;) {
        getLayer(n);  // stamps the index, the manager and the drawing
        list.push_back(Layers[n]);
    }
    return list;
}

void LayerManager::buildContextFromLayers(BitmapContext& bitmap, Rect r) {
    // Makes the bitmap the current target for the drawing calls below; popContext at the end must
    // match it.
    pushContext(bitmap);
    if (backgroundImage) drawImageInRect(*backgroundImage, r);
    // Pixels per point, for example 1536 / 768 = 2, given to each crop as its scale.
    const double screenScale = UtilClass::screenSizePotraitInPixels().width / UtilClass::screenSizePotraitInPoints().width;
    // Layer 1 lies under layer 0; a manager with fewer layers draws those it has.
    for (std::size_t n : {std::size_t(1), std::size_t(0)}) {
        if (n >= Layers.size() || !Layers[n]->context()) continue;
        ImageRef image = Layers[n]->context()->makeImage();
        // The same rect cuts the piece out of the layer and places it in the target. A layer that
        // yields no crop is skipped.
        ImageRef crop = image ? image->cropped(r) : nullptr;
        if (crop) crop = crop->withScale(screenScale);
        if (crop) drawImageInRect(*crop, r, BlendMode::Normal, 1.0);
    }
    popContext();
}

void LayerManager::buildContextFromLayers(Point offset, Rect r, BitmapContext& bitmap) {
    if (Layers.empty()) return;
    buildContextFromLayers(bitmap, UtilClass::zoomOffsetToRect(1.0, offset, r));
}

std::unique_ptr<BitmapContext> LayerManager::getFlattenedImage3(const ImageRef& background, const AffineTransform& t) {
    const Size L = getLayerSize();
    auto bitmap = createBitmapContext(L.width, L.height);
    if (!bitmap) return nullptr;
    bitmap->saveGState();
    UtilClass::flipContext(bitmap.get());
    // The background stays set after the call, so getCompleteLayerHierchy later uses the last one
    // given; a null background clears it.
    backgroundImage = background;
    const Rect R = ScratchRectToLayerRect(makeRect(0, 0, L.width, L.height), t, L, Point{0, 0});
    buildContextFromLayers(*bitmap, R);
    // Undoes the flip, so the caller gets a bitmap in its initial drawing state.
    bitmap->restoreGState();
    return bitmap;
}

std::unique_ptr<BitmapContext> LayerManager::getFlattenedImage(const ImageRef& background) {
    const Size L = getLayerSize();
    auto bitmap = createBitmapContext(L.width, L.height);
    if (!bitmap) return nullptr;
    bitmap->saveGState();
    UtilClass::flipContext(bitmap.get());
    backgroundImage = background;
    buildContextFromLayers(Point{0, 0}, makeRect(0, 0, L.width, L.height), *bitmap);
    bitmap->restoreGState();
    return bitmap;
}

std::unique_ptr<BitmapContext> LayerManager::getFlattenedImage2(const ImageRef& background) {
    return getFlattenedImage(background);
}

Rect LayerManager::ScratchRectToLayerRect(Rect r, const AffineTransform& t, Size s, Point o) {
    const Size L = getLayerSize();
    // The offset is taken off before the transform is applied, so o is in the same space as r.
    return UtilClass::TransformRectSpace(makeRect(r.origin.x - o.x, r.origin.y - o.y, r.size.width, r.size.height), t,
                                         s, L, 1.0);
}

Point LayerManager::ScreenPointToLayerPoint(Point p, const AffineTransform& t, Size s) {
    const Size L = getLayerSize();
    const double k = L.height / s.height;
    // Scales to layer pixels and applies t about the layer's centre. With a 1500 x 2000 layer and
    // s.height 1000, k is 2, and (100, 200) becomes (-550, -600) around the centre; an identity t
    // leads back to (200, 400). The height ratio serves both axes, and s.height must not be 0.
    const Point q = applyTransform(Point{k * p.x - L.width / 2, k * p.y - L.height / 2}, t);
    return {q.x + L.width / 2, q.y + L.height / 2};
}

Rect LayerManager::rectToZoomSpace(Rect r, Point o, double z) { return UtilClass::rectToZoomSpace(r, o, z); }

ClassList LayerManager::archiveClasses() {
    ClassList classes = Layer::archiveClasses();
    classes.push_back(kClassName);
    classes.push_back("NSMutableArray");
    return classes;
}

void LayerManager::encodeWithCoder(ArchiveEncoder& coder) {
    coder.encodeArray(kLayersKey, Layers);
    coder.encodeInt32(kActiveLayerKey, static_cast<std::int32_t>(activeLayer));
}

std::shared_ptr<LayerManager> LayerManager::initWithCoder(ArchiveDecoder& coder) {
    auto manager = std::make_shared<LayerManager>();
    if (coder.containsValue(kLayersKey)) {
        manager->Layers = coder.decodeArrayOf<Layer>(kLayersKey, {Layer::kClassName});
        manager->activeLayer = 0;
    }
    // The archive holds no back references, so the manager is linked here; getLayer supplies the
    // drawing when a layer is fetched.
    for (const auto& l : manager->Layers) l->layerManager = manager.get();
    return manager;
}

}  // namespace qvx
