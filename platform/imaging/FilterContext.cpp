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
    ImageRef out = render(filter);
    return out ? out->cropped(fromTopLeft) : nullptr;
}

}  // namespace qvx
