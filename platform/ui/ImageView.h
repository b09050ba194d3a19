#pragma once
// A view that shows an image, placed by its content mode (scale to fill by default). The image
// is composited as it is, without a backing store of its own.

#include "platform/ui/View.h"

namespace qvx {

class ImageView : public View {
public:
    explicit ImageView(Rect frame = {});
    // A view the size of the image (in points), at the origin.
    explicit ImageView(ImageRef image);

    const ImageRef& image() const { return image_; }
    void setImage(ImageRef image);
    const ImageRef& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(ImageRef image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);

    Size sizeThatFits(Size size) const override;
    bool applyInterfaceProperty(const std::string& key, const Json& value) override;

private:
    void show();
    ImageRef image_;
    ImageRef highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace qvx
