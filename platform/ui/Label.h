/*
 * Holds a string and a single TextStyle; the font, colour, alignment and line-count getters all
 * read from that style, while measuring, drawing and interface-file properties go through
 * overrides of View.
 */
#pragma once
// A view that shows a short text (Pango), centred vertically in its bounds.

#include "platform/ui/Text.h"
#include "platform/ui/View.h"

namespace qvx {

class Label : public View {
public:
    explicit Label(Rect frame = {});

    // The reference points at the label's own string, so copy it if it must outlive a later
    // setText or the label.
    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return style_.font; }
    void setFont(Font font);
    Color textColor() const { return style_.color; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return style_.alignment; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return style_.numberOfLines; }
    void setNumberOfLines(int lines);

    Size sizeThatFits(Size size) const override;
    void drawRect(Rect dirty) override;
    bool applyInterfaceProperty(const std::string& key, const Json& value) override;

private:
    std::string text_;
    TextStyle style_;
};

}  // namespace qvx
