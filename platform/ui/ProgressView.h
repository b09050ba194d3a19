#pragma once
// A thin bar that fills from the left with the progress (0 to 1).

#include "platform/ui/View.h"

namespace qvx {

class ProgressView : public View {
public:
    explicit ProgressView(Rect frame = {});

    double progress() const { return progress_; }
    void setProgress(double progress);  // clamped to [0, 1]; NaN is ignored
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> c);
    Color trackTintColor() const { return trackTint_; }
    void setTrackTintColor(Color c);

    void drawRect(Rect dirty) override;
    bool applyInterfaceProperty(const std::string& key, const Json& value) override;

private:
    double progress_ = 0;
    std::optional<Color> progressTint_;  // unset: the tint colour
    Color trackTint_ = Color::white(0.85, 1);
};

}  // namespace qvx
