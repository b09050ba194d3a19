/*
 * Captures standard error to check the exact text that logging writes, and throws a NamedException
 * to check its parts.
 */
#include "platform/foundation/Log.h"
#include "platform/foundation/NamedException.h"

#include <gtest/gtest.h>

#include <string>

namespace qvx {

TEST(Log, WritesOnePrefixedLineToStderr) {
    testing::internal::CaptureStderr();
    logLine("Could not write file: %s (%d)", "a.png", 28);
    // Must add nothing to the captured output, which is compared as a whole.
    debugLog("never shown %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorvix: Could not write file: a.png (28)\n");
}

TEST(Log, LongLinesAreNotCut) {
    const std::string long_text(5000, 'x');
    testing::internal::CaptureStderr();
    // The bar after the 5000 characters shows that the end of the line arrives too.
    logLine("%s|", long_text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorvix: " + long_text + "|\n");
}

TEST(NamedException, CarriesNameAndReason) {
    try {
        throw NamedException("emptyname", "layer init without name");
    } catch (const std::runtime_error& e) {
        // Caught by its base class first; the reference cast throws if the object is of another
        // type.
        auto& named = dynamic_cast<const NamedException&>(e);
        EXPECT_EQ(named.name(), "emptyname");
        EXPECT_EQ(named.reason(), "layer init without name");
        EXPECT_STREQ(e.what(), "emptyname: layer init without name");
    }
}

}  // namespace qvx
