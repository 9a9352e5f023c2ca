/*
 * Copies the indexes of a range out of a set and hands them out one by one. Because the walk uses
 * the copy, later changes to the set do not affect it.
 */
#include "NSIndexSetEnumerator.h"

NSIndexSetEnumerator NSIndexSetEnumerator::enumeratorWithIndexSet(const playout::IndexSet& indexes) {
    if (indexes.empty())
        return NSIndexSetEnumerator(indexes, playout::IndexRange{});
    // The length reaches at least past the last index: {3, 7} gives location 3, length 8 and end
    // 11. The sum is made in 64 bits so that the largest unsigned index does not wrap to 0.
    return enumeratorWithIndexSet(
        indexes, playout::IndexRange{*indexes.begin(), std::uint64_t{*indexes.rbegin()} + 1});
}

NSIndexSetEnumerator NSIndexSetEnumerator::enumeratorWithIndexSet(const playout::IndexSet& indexes,
                                                                  playout::IndexRange range) {
    return NSIndexSetEnumerator(indexes, range);
}

NSIndexSetEnumerator::NSIndexSetEnumerator(const playout::IndexSet& indexes, playout::IndexRange range) {
    const std::uint64_t end = range.location + range.length;
    for (auto it = indexes.lower_bound(range.location); it != indexes.end() && *it < end; ++it)
        m_puIndexes.push_back(*it);
    m_uIndexCount = static_cast<unsigned>(m_puIndexes.size());
}

bool NSIndexSetEnumerator::nextIndex(unsigned* index) {
    // The start marker is the largest unsigned value, so it is tested for and not simply
    // incremented.
    const unsigned next = m_uCurrentPosition == kBeforeFirst ? 0 : m_uCurrentPosition + 1;
    if (next >= m_uIndexCount) {
        if (m_uIndexCount > 0)
            m_uCurrentPosition = m_uIndexCount - 1;
        return false;
    }
    m_uCurrentPosition = next;
    if (index)
        *index = m_puIndexes[next];
    return true;
}

unsigned NSIndexSetEnumerator::indexAtIndex(unsigned i) const {
    return i < m_uIndexCount ? m_puIndexes[i] : playout::kIndexNotFound;
}
