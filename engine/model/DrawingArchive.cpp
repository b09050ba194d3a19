// The drawing's keyed archive: the snapshot that is written, the reader with its rules for
// older files, and the Drawing operations that save and load drawing files.

#include "engine/model/DrawingArchive.h"

#include "engine/model/DrawingToken.h"
#include "engine/model/Layer.h"
#include "engine/model/LayerManager.h"
#include "engine/model/ModelArchive.h"
#include "engine/model/SpatialHash.h"
#include "engine/services/UtilClass.h"
#include "engine/storage/IOManager.h"
#include "platform/foundation/ArchiveClassRegistry.h"
#include "platform/foundation/ArchiveDecoder.h"
#include "platform/foundation/ArchiveEncoder.h"
#include "platform/foundation/ArchiveObjects.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Png.h"

#include <mutex>
#include <numbers>

namespace qvx {

// Both archiveBytes and unarchiveDrawing call this first, so the class names are known before an
// archive is built or read. call_once makes a second caller wait until the registration has
// finished.
void registerDrawingArchiveClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerModelArchiveClasses();
        auto& registry = ArchiveClassRegistry::shared();
        registry.registerCodable<DrawingArchive>(Drawing::kArchiveClassName);
        registry.registerCodable<DrawingToken>(DrawingToken::kClassName);
    });
}

// ---------------------------------------------------------------------- writing

std::shared_ptr<DrawingArchive> DrawingArchive::snapshot(Drawing& drawing, bool copyPixels) {
    // Held until return, so the fields and the layer list come from the same moment. Save and
    // saveAsync already hold objectLock_ when they call in, so the same thread has to be able to
    // take this lock again.
    std::lock_guard lock(drawing.objectLock());
    auto s = std::make_shared<DrawingArchive>();
    s->drawColor_ = drawing.drawColor_;
    s->backgroundColor_ = drawing.backgroundColor_;
    s->imagePath_ = drawing.imagePath_;
    s->dataPath_ = drawing.dataPath_;
    s->uuid_ = drawing.uuid_;
    s->locked_ = drawing.locked();  // asks the owner's record: main thread
    // Narrowed to float for the archive: a half turn goes out as about 3.1415927 and does not read
    // back equal to the double pi, so compare loaded angles with a tolerance.
    s->rotation_ = static_cast<float>(drawing.rotation_);
    s->backgroundImage_ = drawing.backgroundImage_;  // images are immutable
    s->backgroundDrawingUUID_ = drawing.backgroundDrawingUUID_;
    s->referenceDrawingUUID_ = drawing.referenceDrawingUUID_;
    s->referenceDrawingRect_ = drawing.referenceDrawingRect_;
    s->backgroundImageName_ = drawing.backgroundImageName_;

    const std::shared_ptr<LayerManager>& live = drawing.layer_manager_;
    // The layer manager is archived with its own copy of these two settings, so they are refreshed
    // on the live manager first. The pixel copy below then picks them up from there.
    if (live) {
        live->asyncEncode = drawing.asyncEncode_;
        live->rotation = drawing.rotation_;
    }
    // Without a copy the snapshot shares the live manager, and the caller must keep the drawing
    // from changing until the bytes are built. A drawing with no manager also leaves here, with
    // layers_ null.
    if (!copyPixels || !live) {
        s->layers_ = live;
        return s;
    }
    auto copy = std::make_shared<LayerManager>();
    copy->drawingUUID = live->drawingUUID;
    copy->usesHash = live->usesHash;
    copy->asyncEncode = live->asyncEncode;
    copy->rotation = live->rotation;
    copy->activeLayer = live->activeLayer;
    for (const LayerRef& layer : live->Layers) {
        if (!layer) continue;
        // A layer without a context counts the same as a failed copy. Either one drops the whole
        // snapshot, so a file with a layer missing does not replace a complete one.
        std::unique_ptr<BitmapContext> pixels = layer->context() ? layer->context()->copy() : nullptr;
        if (!pixels) {
            logLine("Could not archive drawing object: no memory to copy layer %s", layer->name.c_str());
            return nullptr;
        }
        auto shadow = Layer::initWithContext(std::move(pixels), layer->name);
        shadow->sketch_hash = layer->sketch_hash;  // locks itself while it is written
        // A plain pointer, which still holds after the shared_ptr is moved into layers_, because
        // the manager itself stays at the same address.
        shadow->layerManager = copy.get();
        copy->Layers.push_back(std::move(shadow));
    }
    s->layers_ = std::move(copy);
    return s;
}

// Optional values are left out when empty, and decode turns a missing key back into its default.
// The old orientation and hash keys that decode understands are not written, so an older drawing
// changes to the current form on its next save.
void DrawingArchive::encodeWithCoder(ArchiveEncoder& coder) {
    coder.encodeColor(kDrawColorKey, drawColor_);
    if (backgroundColor_) coder.encodeColor(kBackgroundColorKey, *backgroundColor_);
    coder.encodeString(kImagePathKey, imagePath_);
    coder.encodeString(kDataPathKey, dataPath_);
    coder.encodeString(kUUIDKey, uuid_);
    coder.encodeObject(kLayerManagerKey, layers_);
    coder.encodeBool(kLockedKey, locked_);
    coder.encodeFloat(kRotationKey, rotation_);
    if (backgroundImage_) {
        std::optional<Data> png = encodePng(*backgroundImage_, /*fast=*/true);
        if (!png) {
            coder.fail("the paper image could not be encoded");
            return;
        }
        coder.encodeImagePng(kBackgroundImageKey, *png);
    }
    if (!backgroundDrawingUUID_.empty()) coder.encodeString(kBackgroundDrawingUUIDKey, backgroundDrawingUUID_);
    // The rectangle goes out just with its UUID. Without the key, decode leaves
    // referenceDrawingRect_ as the shell constructor set it.
    if (!referenceDrawingUUID_.empty()) {
        coder.encodeString(kReferenceDrawingUUIDKey, referenceDrawingUUID_);
        coder.encodeRect(kReferenceDrawingRectKey, referenceDrawingRect_);
    }
    if (!backgroundImageName_.empty()) coder.encodeString(kBackgroundImageNameKey, backgroundImageName_);
}

std::optional<Data> DrawingArchive::archiveBytes(bool requiresSecureCoding, std::string* error) {
    registerDrawingArchiveClasses();
    return archiveRootObject(*this, requiresSecureCoding, error);
}

// The archive is built completely in memory before the file is touched, so a failed encoding
// leaves the previous file as it was. The local string gives the log its reason even when the
// caller passes no error pointer.
bool DrawingArchive::writeToFile(const std::filesystem::path& path, bool requiresSecureCoding, std::string* error) {
    std::string problem;
    std::optional<Data> bytes = archiveBytes(requiresSecureCoding, &problem);
    if (!bytes) {
        logLine("Could not archive drawing object: %s", problem.c_str());
        if (error) *error = problem;
        return false;
    }
    if (!IOManager::writeFileAtomically(path, *bytes, &problem)) {
        logLine("Could not write file: %s (%s)", path.c_str(), problem.c_str());
        if (error) *error = problem;
        return false;
    }
    return true;
}

std::optional<Data> DrawingArchive::archiveDrawing(Drawing& drawing, bool requiresSecureCoding, std::string* error) {
    // The snapshot's lock is released before archiveBytes runs and the layers are the live ones,
    // so the caller must keep the drawing unchanged until this returns.
    std::shared_ptr<DrawingArchive> s = snapshot(drawing, /*copyPixels=*/false);
    if (!s) {
        if (error) *error = "no snapshot of the drawing could be taken";
        return std::nullopt;
    }
    return s->archiveBytes(requiresSecureCoding, error);
}

// ---------------------------------------------------------------------- reading

std::shared_ptr<DrawingArchive> DrawingArchive::initWithCoder(ArchiveDecoder& coder) {
    std::unique_ptr<Drawing> drawing = decode(coder);
    if (!drawing) {
        // decode often records a precise reason itself; the general message is added just when it
        // did not.
        if (!coder.failed()) coder.fail("the drawing could not be read");
        return nullptr;
    }
    // The class name in the archive is registered to DrawingArchive, so the finished Drawing
    // travels inside one. The carrier's snapshot fields stay unset, and takeDrawing hands the
    // drawing on.
    auto carrier = std::make_shared<DrawingArchive>();
    carrier->decoded_ = std::move(drawing);
    return carrier;
}

std::unique_ptr<Drawing> DrawingArchive::decode(ArchiveDecoder& coder) {
    // The drawing is made through its private shell constructor: this is its reading factory.
    std::unique_ptr<Drawing> d(new Drawing(Drawing::DecodeTag{}));
    d->getTokenBlock_ = nullptr;
    d->decoded_ = true;

    d->legacyOrientation_ = coder.containsNumber(kLegacyOrientationKey) ? coder.decodeInt64(kLegacyOrientationKey) : 0;
    // A stored rotation wins over the old orientation, even when it is zero. With no rotation key,
    // orientation 3 gives -pi/2, a quarter turn, and 2 gives a half turn; 0, 1 and unknown values
    // leave the rotation the shell started with.
    if (coder.containsNumber(kRotationKey)) {
        d->rotation_ = coder.decodeFloat(kRotationKey);
    } else {
        switch (d->legacyOrientation_) {
            case 2: d->rotation_ = std::numbers::pi; break;
            case 3: d->rotation_ = -std::numbers::pi / 2; break;
            case 4: d->rotation_ = std::numbers::pi / 2; break;
            default: break;
        }
    }
    // Needed before the layers: a layer made from an old image takes this rectangle, and the
    // scratch bitmaps take its size.
    d->drawRect_ = Rect{{0, 0}, UtilClass::screenSizePotraitInPixels()};
    d->backgroundDrawingUUID_ = coder.decodeString(kBackgroundDrawingUUIDKey).value_or("");
    // Read ahead of the layers because the manager's drawingUUID, the old image path and the
    // replacement layer's name are all made from it.
    d->uuid_ = coder.decodeString(kUUIDKey).value_or("");

    // Layers. A missing manager is an older file; a value of another kind is damage, and
    // opening it as an empty page would let the next save write over the drawing.
    std::shared_ptr<LayerManager> manager;
    if (coder.containsValue(kLayerManagerKey)) {
        CodablePtr object = coder.decodeObject(kLayerManagerKey);
        if (coder.failed()) return nullptr;
        manager = std::dynamic_pointer_cast<LayerManager>(object);
        // The cast gives null both for a null object and for one of another class. A null object
        // falls through to a new, empty manager.
        if (object && !manager) {
            coder.fail("\"layer_manager\" holds a " + object->className() + ", not a layer manager");
            return nullptr;
        }
    }
    if (!manager) manager = std::make_shared<LayerManager>();
    // A plain back pointer. It stays valid while the unique_ptr is handed from decode to the final
    // owner, since the Drawing does not move in memory.
    manager->drawing = d.get();
    manager->drawingUUID = d->uuid_;
    d->layer_manager_ = manager;

    // With no layers in the archive, a first layer is put together from the separate old image
    // file and the old hash. An image that is absent or unreadable does not stop the load: the
    // layer is then made with a null image.
    if (manager->Layers.empty()) {
        ImageRef legacyImage;
        if (auto path = IOManager::imagePathForUUID(d->uuid_)) {
            if (IOManager::fileExists(*path)) {
                std::string problem;
                legacyImage = readPngFile(*path, &problem);
                if (!legacyImage) logLine("The drawing's old image %s cannot be read: %s", path->c_str(), problem.c_str());
            }
        } else if (!d->uuid_.empty()) {
            logLine("Refusing to look for the old image of a drawing whose uuid is not a UUID");
        }
        std::shared_ptr<SpatialHash> hash;
        // A value of another class becomes null in the cast and is replaced by a new hash below,
        // which is milder than the rule for the layer manager. A failure recorded by the decoder
        // still ends the load.
        if (coder.containsValue(kLegacyHashKey)) {
            hash = std::dynamic_pointer_cast<SpatialHash>(coder.decodeObject(kLegacyHashKey));
            if (coder.failed()) return nullptr;
        }
        if (!hash) {
            hash = std::make_shared<SpatialHash>();
            hash->setName(kLegacyHashName);
        }
        // The name carries the archived uuid: with uuid "X" it is "Layer-X-0", and with an empty
        // one "Layer--0".
        manager->addLayer(Layer::initWith(legacyImage, hash, d->drawRect_, "Layer-" + d->uuid_ + "-0"),
                          manager->Layers.size());
    }
    // Comes after the old-image step so that its result counts too: an archive with no layers goes
    // from 0 to 1 there and to 2 here. One with three layers is left alone.
    if (manager->Layers.size() == 1)
        manager->addLayer(Color::clear(), 1.0, UtilClass::screenBounds(), std::make_shared<SpatialHash>());
    // Placed after both additions so that new layers are linked as well as decoded ones. The
    // pointers refer to this Drawing and this manager, not to whatever was in use when the file
    // was written.
    for (const LayerRef& layer : manager->Layers) {
        layer->drawing = d.get();
        layer->layerManager = manager.get();
        if (layer->sketch_hash) layer->sketch_hash->delegate = d.get();
    }

    d->imagePath_ = coder.decodeString(kImagePathKey).value_or("");
    d->dataPath_ = coder.decodeString(kDataPathKey).value_or("");

    const Size size = d->drawRect_.size;
    d->scratchcontext1_ = BitmapContext::create(size.width, size.height);
    d->scratchcontext2_ = BitmapContext::create(size.width, size.height);
    if (!d->scratchcontext1_ || !d->scratchcontext2_) {
        coder.fail("no memory for the drawing's scratch bitmaps");
        return nullptr;
    }
    d->doHash_ = true;
    // Measured from the bitmap that was created rather than from drawRect_, so the window fits the
    // pixels that exist. This is why the null check above has to come first.
    const Size scratchPixels{double(d->scratchcontext1_->width()), double(d->scratchcontext1_->height())};
    d->scratchRectWindow_ =
        Drawing::calcScratchRectWindow(scratchPixels, manager->getLayerSize(), AffineTransform::identity());
    if (BitmapContext* layer0 = manager->getTopContext())
        d->buildPrimaryScratchContext(AffineTransform::identity(), layer0);

    // Runs once layers and scratch bitmaps are in place, and before the stroke index, colour and
    // paper are set, so that the values below have the last word.
    d->privateInit();
    d->active_stroke_index_ = -1;

    // The tools keep the colour privateInit gave them until the owner sets one.
    if (auto color = coder.decodeColor(kDrawColorKey)) d->drawColor_ = *color;

    // A paper image that is present but unreadable fails the load, because opening without it
    // would let the next save drop it from the file.
    if (std::optional<Data> png = coder.decodeImagePng(kBackgroundImageKey)) {
        std::string problem;
        d->backgroundImage_ = decodePng(*png, &problem);
        if (!d->backgroundImage_) {
            coder.fail("the paper image cannot be read (" + problem + ")");
            return nullptr;
        }
    }
    d->backgroundImageName_ = coder.decodeString(kBackgroundImageNameKey).value_or("");
    // The image takes precedence: when an archive holds both, the stored colour is not applied.
    // With neither, the paper is opaque white.
    if (!d->backgroundImage_)
        d->setBackgroundColor(coder.decodeColor(kBackgroundColorKey).value_or(Color::white(1.0, 1.0)));

    d->referenceDrawingUUID_ = coder.decodeString(kReferenceDrawingUUIDKey).value_or("");
    if (coder.containsValue(kReferenceDrawingRectKey)) d->referenceDrawingRect_ = coder.decodeRect(kReferenceDrawingRectKey);

    // The value_or defaults above can hide a failed read as an empty string or white. This last
    // check keeps such a half-read drawing from being returned.
    if (coder.failed()) return nullptr;
    return d;
}

std::unique_ptr<Drawing> DrawingArchive::unarchiveDrawing(std::span<const std::uint8_t> bytes, const ClassList& allowed,
                                                          std::string* error) {
    registerDrawingArchiveClasses();
    std::shared_ptr<DrawingArchive> carrier = unarchiveObjectOf<DrawingArchive>(bytes, allowed, error);
    if (!carrier) return nullptr;
    // Takes the drawing out of the carrier, which is dropped on return. An error text is set here
    // because the unarchiving itself succeeded.
    std::unique_ptr<Drawing> drawing = carrier->takeDrawing();
    if (!drawing && error) *error = "the archive holds no drawing";
    return drawing;
}

std::unique_ptr<Drawing> DrawingArchive::readDrawingFile(const std::filesystem::path& path, const ClassList& allowed,
                                                         std::string* error) {
    std::optional<Data> bytes = files::readFile(path);
    if (!bytes) {
        if (error) *error = "no readable file at " + path.string();
        return nullptr;
    }
    return unarchiveDrawing(*bytes, allowed, error);
}

// ---------------------------------------------------------------------- Drawing's operations

ClassList Drawing::archiveClasses() {
    // The list loadDrawing passes as the allowed classes. A new class stored in drawings has to be
    // added here as well as registered.
    return {kArchiveColorClass,       SketchPoint::kClassName,  kArchiveMutableSetClass,   kArchiveMutableDataClass,
            SpatialHash::kClassName,  kArchiveClassName,        kArchiveMutableArrayClass, DrawingToken::kClassName,
            kArchiveMutableStringClass, LayerManager::kClassName, Layer::kClassName,       kArchiveImageClass,
            kArchiveStringClass};
}

void Drawing::encodeWithCoder(ArchiveEncoder& coder) {
    if (std::shared_ptr<DrawingArchive> s = DrawingArchive::snapshot(*this, /*copyPixels=*/false))
        s->encodeWithCoder(coder);
    else
        coder.fail("no snapshot of the drawing could be taken");
}

std::unique_ptr<Drawing> Drawing::initWithCoder(ArchiveDecoder& coder) {
    std::shared_ptr<DrawingArchive> carrier = DrawingArchive::initWithCoder(coder);
    return carrier ? carrier->takeDrawing() : nullptr;
}

bool Drawing::Save() {
    // Held through the file write, because the snapshot shares the live layers. Other users of the
    // lock wait that long. Since snapshot asks for the lock state, this belongs on the main
    // thread.
    std::lock_guard lock(objectLock_);
    const std::optional<std::filesystem::path> path = IOManager::dataPathForUUID(uuid_);
    if (!path) {
        logLine("Could not archive drawing object: its uuid \"%s\" is not a UUID, so it has no data file",
                uuid_.c_str());
        return false;
    }
    std::shared_ptr<DrawingArchive> s = DrawingArchive::snapshot(*this, /*copyPixels=*/false);
    return s && s->writeToFile(*path, /*requiresSecureCoding=*/false);
}

void Drawing::saveAsync(std::function<void(bool)> completion) {
    std::optional<std::filesystem::path> path;
    std::shared_ptr<DrawingArchive> s;
    {
        std::lock_guard lock(objectLock_);
        path = IOManager::dataPathForUUID(uuid_);
        // Pixels are copied here, still under the lock and on the calling thread, so drawing can
        // go on while the background write runs.
        if (path) s = DrawingArchive::snapshot(*this, /*copyPixels=*/true);
        else
            logLine("Could not archive drawing object: its uuid \"%s\" is not a UUID, so it has no data file",
                    uuid_.c_str());
    }
    // The task captures the snapshot, path and callback but not the Drawing. The callback runs on
    // the background queue, so a caller with interface work must switch threads itself. It is also
    // called, with false, when there was no path or no snapshot.
    DispatchQueue::global(QoS::UserInitiated).async([s, path, completion = std::move(completion)] {
        const bool ok = s && path && s->writeToFile(*path, /*requiresSecureCoding=*/false);
        if (completion) completion(ok);
    });
}

std::unique_ptr<Drawing> Drawing::loadDrawing(const std::string& uuid) {
    const std::optional<std::filesystem::path> path = IOManager::dataPathForUUID(uuid);
    if (!path) {
        logLine("Could not unarchive Drawing. Error: \"%s\" is not a UUID", uuid.c_str());
        return nullptr;
    }
    std::string error;
    std::unique_ptr<Drawing> drawing = DrawingArchive::readDrawingFile(*path, archiveClasses(), &error);
    if (!drawing) {
        logLine("Could not unarchive Drawing. Error: %s", error.c_str());
        return nullptr;
    }
    // The requested uuid replaces the archived one. If A's file was copied to B's path, loading B
    // would otherwise give a drawing that calls itself A, and its next Save would overwrite A's
    // file. The manager holds its own copy, so both are set.
    drawing->uuid_ = uuid;
    if (drawing->layer_manager_) drawing->layer_manager_->drawingUUID = uuid;
    return drawing;
}

}  // namespace qvx
