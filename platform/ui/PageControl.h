#pragma once
// A row of dots, one a page, the current one highlighted. A tap right of the current dot moves
// to the next page, left of it to the previous one, and sends ValueChanged.

#include "platform/ui/Control.h"

namespace qvx {

class PageControl : public Control {
public:
    explicit PageControl(Rect frame = {});

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);  // negative counts as 0; the current page is kept in range
    int currentPage() const { return current_; }
    void setCurrentPage(int page);  // clamped to the pages
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool on);
    Color pageIndicatorTintColor() const { return indicatorTint_; }
    void setPageIndicatorTintColor(Color c);
    Color currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(Color c);

    Size sizeThatFits(Size size) const override;
    void drawRect(Rect dirty) override;
    bool applyInterfaceProperty(const std::string& key, const Json& value) override;

protected:
    void touchUpInside(Point location) override;

private:
    int pages_ = 0;
    int current_ = 0;
    bool hidesForSinglePage_ = false;
    Color indicatorTint_ = Color::white(1, 0.35);
    Color currentTint_ = Color::white(1, 1);
};

}  // namespace qvx
