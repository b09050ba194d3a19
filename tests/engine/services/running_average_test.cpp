/*
 * Pins down a mean over a sliding window of values and three small collection helpers. The average
 * tests push values through addValueWithValue_, which returns the mean after each add, and put
 * resets and resizes in between to see which values survive. Held values, write index and the
 * empty() flag are checked apart, because a reset clears the first but not the other two. The
 * helpers take lambdas as predicate or source of draws, so an exact result can be expected.
 */
#include "engine/services/CollectionHelpers.h"
#include "engine/services/RunningAverage.h"
#include "platform/foundation/Geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace qvx {
namespace {

// values and means must have the same length: the loop runs over values and reads means at the
// same index.
struct AddCase {
    const char* name;
    std::int64_t window;
    std::vector<float> values;
    std::vector<float> means;  // the answer after each add
};

TEST(RunningAverage, AnswersTheMeanOfTheNewestValuesAsTheWindowFillsAndCycles) {
    const std::vector<AddCase> cases = {
        {"window 3 fills then overwrites slot 0, then slot 1", 3, {1, 2, 3, 4, 5}, {1, 1.5f, 2, 3, 4}},
        {"window 1 always answers the last value", 1, {7, -2, 9}, {7, -2, 9}},
        {"window 2 keeps cycling", 2, {1, 2, 3, 4, 5, 6}, {1, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new average, so no value carries over. With window 3, adding 4
        // replaces the 1 and gives (4+2+3)/3 = 3, then 5 replaces the 2 and gives (4+5+3)/3 = 4.
        RunningAverage average(c.window);
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_FLOAT_EQ(average.addValueWithValue_(c.values[i]), c.means[i]) << "add #" << i;
        }
    }
}

TEST(RunningAverage, SumsInSinglePrecision) {
    RunningAverage average(2);
    average.resetWithValue_(0.1f);
    const float mean = average.addValueWithValue_(0.3f);
    // Compared bit for bit, so the sum has to be taken in float; a sum kept in double could round
    // to another last digit.
    EXPECT_EQ(mean, (0.1f + 0.3f) / 2.0f);
    EXPECT_FLOAT_EQ(mean, 0.2f);
}

TEST(RunningAverage, AfterResetTheWindowHoldsTheNewestValues) {
    // Window 2: 1, 2, 3 overwrites slot 0 once. After the reset the window refills and must
    // again hold the two newest values (6 and 7), not 5 and 7.
    RunningAverage average(2);
    for (float v : {1.0f, 2.0f, 3.0f}) average.addValueWithValue_(v);
    average.reset();
    // The window refills from nothing: 5 alone, then (5+6)/2 = 5.5. After that 7 pushes out 5 for
    // 6.5, and 8 pushes out 6 for 7.5.
    EXPECT_FLOAT_EQ(average.addValueWithValue_(5), 5.0f);
    EXPECT_FLOAT_EQ(average.addValueWithValue_(6), 5.5f);
    EXPECT_FLOAT_EQ(average.addValueWithValue_(7), 6.5f);
    EXPECT_FLOAT_EQ(average.addValueWithValue_(8), 7.5f);

    // Here the reset leaves one value in the window, so 20 averages with 10 to 15, and 30 then
    // pushes out the 10: (20+30)/2 = 25.
    average.resetWithValue_(10);
    EXPECT_EQ(average.heldValues(), 1u);
    EXPECT_FLOAT_EQ(average.addValueWithValue_(20), 15.0f);
    EXPECT_FLOAT_EQ(average.addValueWithValue_(30), 25.0f);
}

TEST(RunningAverage, EmptyTurnsFalseAtTheFirstOverwriteAndStaysFalse) {
    RunningAverage average(2);
    EXPECT_TRUE(average.empty());
    average.addValueWithValue_(1);
    average.addValueWithValue_(2);
    EXPECT_TRUE(average.empty()) << "holding values is not what empty() reports";
    average.reset();
    EXPECT_TRUE(average.empty());
    // Two adds fill the window and the third overwrites slot 0, which moves the index to 1 and
    // turns empty() false. The reset below leaves both as they are, so neither tells whether
    // values are held; heldValues() does.
    for (float v : {1.0f, 2.0f, 3.0f}) average.addValueWithValue_(v);
    EXPECT_FALSE(average.empty());
    EXPECT_EQ(average.bufferIDX(), 1);
    average.reset();
    EXPECT_FALSE(average.empty());
    EXPECT_EQ(average.bufferIDX(), 1);
}

TEST(RunningAverage, ResizingKeepsTheNewestValuesInTimeOrder) {
    RunningAverage average(4);
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) average.addValueWithValue_(v);
    // Six adds into four slots wrap round, so the storage order is 5, 6, 3, 4 and the list has to
    // be unrolled from the oldest value.
    ASSERT_EQ(average.valuesOldestFirst(), (std::vector<float>{3, 4, 5, 6}));

    average.resetSizeWithNewsize_(2);
    EXPECT_EQ(average.valuesOldestFirst(), (std::vector<float>{5, 6}));
    EXPECT_FLOAT_EQ(average.addValueWithValue_(7), 6.5f) << "the oldest kept value (5) goes first";
    EXPECT_FLOAT_EQ(average.addValueWithValue_(9), 8.0f);

    average.resetSizeWithNewsize_(3);
    EXPECT_FLOAT_EQ(average.addValueWithValue_(11), 9.0f) << "growing appends: 7, 9, 11";
    EXPECT_FLOAT_EQ(average.addValueWithValue_(13), 11.0f) << "then 7 is overwritten";
    EXPECT_EQ(average.count(), 3);
}

TEST(RunningAverage, RefusesAWindowBelowOne) {
    EXPECT_THROW(RunningAverage(0), std::invalid_argument);
    EXPECT_THROW(RunningAverage(-5), std::invalid_argument);
    RunningAverage average(3);
    average.addValueWithValue_(1);
    // A refusal must come before any state is touched: the 1 is still held afterwards, so adding 3
    // gives (1+3)/2 = 2.
    EXPECT_THROW(average.resetSizeWithNewsize_(0), std::invalid_argument);
    EXPECT_EQ(average.count(), 3) << "a refused resize changes nothing";
    EXPECT_FLOAT_EQ(average.addValueWithValue_(3), 2.0f);
}

TEST(CollectionHelpers, WhereKeepsMatchingElementsInOrder) {
    const std::vector<int> numbers{5, 2, 8, 1, 9, 4};
    EXPECT_EQ(Where(numbers, [](int n) { return n > 4; }), (std::vector<int>{5, 8, 9}));
    EXPECT_TRUE(Where(std::vector<int>{}, [](int) { return true; }).empty());
}

TEST(CollectionHelpers, ShuffleIsAForwardFisherYatesOverTheDraws) {
    std::vector<int> draws;
    // Always drawing the last allowed offset swaps element i with the last element.
    std::vector<int> list{0, 1, 2, 3};
    // The callback gets the number of elements still open, and its answer is an offset from the
    // current position. Offsets 3, 2, 1 swap 0 with 3, 1 with 3 and 2 with 3: {3,1,2,0},
    // {3,0,2,1}, {3,0,1,2}. The last element has no choice left, so there is no draw for k = 1.
    shuffle(list, [&](std::uint32_t k) {
        draws.push_back(static_cast<int>(k));
        return k - 1;
    });
    EXPECT_EQ(draws, (std::vector<int>{4, 3, 2}));
    EXPECT_EQ(list, (std::vector<int>{3, 0, 1, 2}));

    std::vector<int> single{42};
    shuffle(single, [](std::uint32_t) -> std::uint32_t { ADD_FAILURE() << "no draw for one element"; return 0; });
    EXPECT_EQ(single, std::vector<int>{42});

    std::vector<int> big(50);
    for (int i = 0; i < 50; ++i) big[i] = i;
    shuffle(big);
    // The order is random here, so only the content is checked: sorted again, each number from 0
    // to 49 must appear once.
    std::vector<int> sorted = big;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(sorted[i], i) << "a shuffle is a permutation";
}

TEST(CollectionHelpers, QueryForTouchFindsTheKeyStandingForTheTouch) {
    // All three ints hold 0; only their addresses tell the touches apart, as the map is keyed by
    // pointer.
    int touchA = 0, touchB = 0, stranger = 0;
    std::map<const void*, Point> beginPoints{{&touchA, {1, 2}}, {&touchB, {3, 4}}};
    EXPECT_EQ(queryForTouch(beginPoints, &touchB), std::optional<const void*>(&touchB));
    EXPECT_EQ(queryForTouch(beginPoints, &stranger), std::nullopt);
}

}  // namespace
}  // namespace qvx
