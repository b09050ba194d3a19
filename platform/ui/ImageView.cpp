/*
 * Holds a normal and a highlighted image and gives one of them to the layer as its contents; the
 * setters end in show(), which makes the choice again.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/InterfaceValues.h"
#include "platform/ui/Resources.h"

namespace qvx {

ImageView::ImageView(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

// The size is read before the body moves the pointer away; a null image gives a default Rect.
ImageView::ImageView(ImageRef image)
    : View(image ? Rect{{0, 0}, image->size()} : Rect{}) {
    setUserInteractionEnabled(false);
    setImage(std::move(image));
}

void ImageView::setImage(ImageRef image) {
    image_ = std::move(image);
    show();
}

void ImageView::setHighlightedImage(ImageRef image) {
    highlightedImage_ = std::move(image);
    show();
}

void ImageView::setHighlighted(bool on) {
    highlighted_ = on;
    show();
}

void ImageView::show() {
    // Without a highlighted image, the normal one stays even while highlighted.
    layer().setContents(highlighted_ && highlightedImage_ ? highlightedImage_ : image_);
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

bool ImageView::applyInterfaceProperty(const std::string& key, const Json& value) {
    if (key == "image") setImage(resources::imageNamed(stringFromJson(value)));
    else if (key == "highlightedImage") setHighlightedImage(resources::imageNamed(stringFromJson(value)));
    else return View::applyInterfaceProperty(key, value);
    return true;
}

}  // namespace qvx
