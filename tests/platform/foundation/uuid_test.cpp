/*
 * Checks that generated UUID strings are well formed, upper case and distinct, and that the
 * validator accepts either letter case but nothing of another length or shape.
 */
#include "platform/foundation/Uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace qvx {

TEST(Uuid, MadeUuidsAreUpperCaseVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string uuid = makeUuidString();
        ASSERT_EQ(uuid.size(), 36u);
        ASSERT_TRUE(isUuidString(uuid)) << uuid;
        // isUuidString also accepts lower case, so upper case has to be checked separately.
        for (char c : uuid) ASSERT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << uuid;
        EXPECT_EQ(uuid[14], '4');
        // Index 14 opens the third group (8+1+4+1) and holds the version; index 19 opens the
        // fourth and holds the variant, whose top bits 10 leave only 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, RecognisesOnlyTheDashedHexForm) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", true},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301", true},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C330", false},    // short
        {"3F2504E0-4F89-41D3-9A0C-0305E82C33011", false},  // long
        {"3F2504E0X4F89-41D3-9A0C-0305E82C3301", false},   // dash missing
        {"3F2504E0-4F89-41D3-9A0C-0305E82C33G1", false},   // not hex
        {"../../../../etc/passwd-0000-0000-00000", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isUuidString(c.text), c.valid) << c.text;
}

}  // namespace qvx
