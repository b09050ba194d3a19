#pragma once
// A row of equal segments with titles, one of which is selected. A tap on a segment selects it
// and sends ValueChanged (a momentary control selects nothing lasting).

#include "platform/ui/Control.h"

#include <vector>

namespace qvx {

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;

    explicit SegmentedControl(Rect frame = {});
    SegmentedControl(Rect frame, std::vector<std::string> titles);

    int numberOfSegments() const { return int(titles_.size()); }
    void insertSegment(std::string title, int index);
    void removeSegment(int index);
    void removeAllSegments();
    std::string titleForSegment(int index) const;
    void setTitle(std::string title, int index);
    // kNoSegment or a valid index; other values are ignored. Sends nothing (only taps do).
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool on) { momentary_ = on; }
    // The segment under a point of the bounds space, or kNoSegment.
    int segmentAt(Point p) const;

    void drawRect(Rect dirty) override;
    bool applyInterfaceProperty(const std::string& key, const Json& value) override;

protected:
    void touchUpInside(Point location) override;

private:
    std::vector<std::string> titles_;
    int selected_ = kNoSegment;
    bool momentary_ = false;
};

}  // namespace qvx
