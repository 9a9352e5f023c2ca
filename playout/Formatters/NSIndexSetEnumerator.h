// A snapshot of a set of row indexes, walked in ascending order.
#pragma once

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace playout {
// A set of row indexes (ascending, each once).
using IndexSet = std::set<unsigned>;

// A run of indexes: `length` indexes from `location` on.
struct IndexRange {
    unsigned location = 0;
    std::uint64_t length = 0;
};

// What `indexAtIndex` answers beyond the snapshot.
inline constexpr unsigned kIndexNotFound = std::numeric_limits<unsigned>::max();
}  // namespace playout

class NSIndexSetEnumerator {
public:
    // Every index of the set: the range from its first index, of length its last index plus 1.
    static NSIndexSetEnumerator enumeratorWithIndexSet(const playout::IndexSet& indexes);
    static NSIndexSetEnumerator enumeratorWithIndexSet(const playout::IndexSet& indexes,
                                                       playout::IndexRange range);

    // Copies the indexes of the set that lie in the range; the walk starts before the first.
    NSIndexSetEnumerator(const playout::IndexSet& indexes, playout::IndexRange range);

    // Advances and answers the next index, or false once all were handed out (and stays there).
    bool nextIndex(unsigned* index);

    // The i-th index of the snapshot, or kIndexNotFound when i is not below the count.
    unsigned indexAtIndex(unsigned i) const;

    // Back to before the first index.
    void reset() { m_uCurrentPosition = kBeforeFirst; }

    unsigned count() const { return m_uIndexCount; }

private:
    static constexpr unsigned kBeforeFirst = std::numeric_limits<unsigned>::max();

    unsigned m_uCurrentPosition = kBeforeFirst;  // the last index handed out
    unsigned m_uIndexCount = 0;
    std::vector<unsigned> m_puIndexes;
};
