/*
 * Runs filters with one shared scratch_, so buffers grown by one render can be reused by the next,
 * whichever filter it runs.
 */
#include "platform/imaging/FilterContext.h"

#include "platform/foundation/Log.h"
#include "platform/imaging/Filter.h"

namespace qvx {

ImageRef FilterContext::render(Filter& filter) {
    ImageRef out = filter.outputImage(scratch_);
    if (!out) logLine("%s: nothing to render: no input image", filter.name().c_str());
    return out;
}

ImageRef FilterContext::render(Filter& filter, Rect fromTopLeft) {
    // The whole image is filtered before cropping, and the filter caches it uncropped, so another
    // crop with unchanged inputs needs no new filtering.
    ImageRef out = render(filter);
    return out ? out->cropped(fromTopLeft) : nullptr;
}

bool FilterContext::renderInto(const Filter& filter, PixelRows in, MutablePixelRows out) {
    if (in.isEmpty() || out.first == nullptr || in.width != out.width || in.height != out.height) {
        logLine("%s: source and destination pixels differ in size; nothing rendered", filter.name().c_str());
        return false;
    }
    filter.applyTo(in, out, scratch_);
    return true;
}

}  // namespace qvx
