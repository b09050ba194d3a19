/*
 * Checks that the null rectangle differs from an empty one at the origin.
 */
#include "platform/foundation/Geometry.h"

#include <gtest/gtest.h>

namespace qvx {

TEST(GeometryRecords, NullRectIsRecognisedAndDiffersFromAZeroRect) {
    EXPECT_TRUE(Rect::null().isNull());
    EXPECT_FALSE(makeRect(0, 0, 0, 0).isNull());
    EXPECT_NE(Rect::null(), makeRect(0, 0, 0, 0));
}

}  // namespace qvx
