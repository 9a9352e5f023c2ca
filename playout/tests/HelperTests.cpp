/*
 * Checks two small helpers: splitting text into lines, and stepping through an index set with a
 * cursor. The enumerator tests share walk(), which collects from wherever the cursor stands, so a
 * test that wants the full list again must call reset() first.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <QStringList>

#include "NSIndexSetEnumerator.h"
#include "NSStringAdditions.h"

namespace {

TEST(LineDelimiter, SplitsAtEveryLineTerminator) {
    struct Case {
        QString text;
        QStringList lines;
    };
    // A terminator ends a line instead of separating two, so text that finishes with one gets no
    // extra empty line. CR LF counts as one end, matched from the left: in a\r\r\nb the first CR
    // stands alone and leaves one empty line.
    const Case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\r\nb\rc\n", {"a", "b", "c"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n", {"a"}},
        {"a\r", {"a"}},
        {"a\r\n", {"a"}},
        {"\n", {""}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},                 // LF then CR: two line ends
        {"\r\n\r\n", {"", ""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {QString("a") + QChar(0x85) + "b", {"a", "b"}},
        {QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c" + QChar(0x2029), {"a", "b", "c"}},
        {QString("a\r") + QChar(0x2028) + "b", {"a", "", "b"}},
        {"a\vb\fc\td", {"a\vb\fc\td"}},     // other controls belong to the line
        {"  lead\ntrail  ", {"  lead", "trail  "}},
        {"\xC3\xA9t\xC3\xA9\nJ\xC3\xBCrg", {"\xC3\xA9t\xC3\xA9", "J\xC3\xBCrg"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(componentsSeparatedByLineDelimiter(c.text), c.lines) << c.text.toStdString();
}

std::vector<unsigned> walk(NSIndexSetEnumerator& e) {
    std::vector<unsigned> seen;
    unsigned index = 0;
    while (e.nextIndex(&index))
        seen.push_back(index);
    return seen;
}

TEST(IndexSetEnumerator, WalksTheSnapshotInOrder) {
    // The largest index whose successor still fits in unsigned, so computing one past it doesn't
    // wrap to 0.
    constexpr unsigned kBig = std::numeric_limits<unsigned>::max() - 1;
    struct Case {
        playout::IndexSet set;
        bool wholeSet;
        playout::IndexRange range;
        std::vector<unsigned> expected;
    };
    // A range is a start and a length: {2, 3} covers 2 to 4 and so picks 2 and 4. Rows with
    // wholeSet true ignore it.
    const Case cases[] = {
        {{}, true, {}, {}},
        {{5}, true, {}, {5}},
        {{1, 3, 7}, true, {}, {1, 3, 7}},
        {{0, 2, 4, 6}, false, {2, 3}, {2, 4}},
        {{0, 2, 4, 6}, false, {3, 0}, {}},
        {{0, 2, 4, 6}, false, {7, 10}, {}},
        {{0, 2, 4, 6}, false, {0, 1}, {0}},
        {{0, 2, 4, 6}, false, {6, 1}, {6}},
        {{kBig}, true, {}, {kBig}},
        {{3, kBig}, true, {}, {3, kBig}},
    };
    for (const auto& c : cases) {
        NSIndexSetEnumerator e = c.wholeSet ? NSIndexSetEnumerator::enumeratorWithIndexSet(c.set)
                                            : NSIndexSetEnumerator::enumeratorWithIndexSet(c.set, c.range);
        const auto label = ::testing::PrintToString(c.expected);
        ASSERT_EQ(e.count(), c.expected.size()) << label;
        EXPECT_EQ(walk(e), c.expected) << label;
        // A marker value: at the end, nextIndex must return false without writing to its argument.
        unsigned untouched = 12345;
        EXPECT_FALSE(e.nextIndex(&untouched)) << "stays at the end " << label;
        EXPECT_EQ(untouched, 12345u);
        // The cursor is at the end here, so access by position must not depend on it.
        for (unsigned i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(e.indexAtIndex(i), c.expected[i]) << label;
        EXPECT_EQ(e.indexAtIndex(e.count()), playout::kIndexNotFound) << label;
        EXPECT_EQ(e.indexAtIndex(std::numeric_limits<unsigned>::max()), playout::kIndexNotFound) << label;
        e.reset();
        EXPECT_EQ(walk(e), c.expected) << "after reset " << label;
    }
}

TEST(IndexSetEnumerator, IsASnapshot) {
    playout::IndexSet set{2, 4};
    NSIndexSetEnumerator e = NSIndexSetEnumerator::enumeratorWithIndexSet(set);
    // The enumerator holds its own indexes, so neither the added 3 nor the removed 4 may change
    // what it yields.
    set.insert(3);
    set.erase(4);
    unsigned index = 0;
    ASSERT_TRUE(e.nextIndex(&index));
    EXPECT_EQ(index, 2u);
    // A walk that is half-way resumes after reset from the start.
    e.reset();
    EXPECT_EQ(walk(e), (std::vector<unsigned>{2, 4}));
}

}  // namespace
