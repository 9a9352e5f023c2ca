/*
 * Writes display modes as a tree of big-endian atoms and reads such a tree back. The writer
 * appends to one buffer and keeps a stack of open containers, whose sizes and child counts are
 * patched in when they close, so each begin needs its end before take(). The reader checks the
 * whole tree once in its constructor and flattens it into nodes_; lookups then work on indices
 * into that array. The list builder and parser at the end sit on top of these two.
 */
#include "platform/videoout/ModeAtoms.h"

#include <cmath>
#include <stdexcept>

namespace platform::videoout {

namespace {

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}

// Each byte is widened before the shift: as a plain int, a first byte of 0x80 or more would not
// fit after moving up 24 bits.
std::uint32_t getU32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

std::uint16_t getU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Bounds the recursion of parse(), so deeply nested input is rejected before it can use up the
// stack.
constexpr int kMaxDepth = 16;

}  // namespace

// Appends a header whose size covers the header alone; callers patch it once the payload is known.
// The new atom is also counted as a child of the innermost open container.
void AtomWriter::header(std::uint32_t type, std::uint32_t id, std::uint16_t children) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + kAtomHeaderSize, 0);
    putU32(bytes_, at, static_cast<std::uint32_t>(kAtomHeaderSize));
    putU32(bytes_, at + 4, type);
    putU32(bytes_, at + 8, id);
    bytes_[at + 14] = static_cast<std::uint8_t>(children >> 8);
    bytes_[at + 15] = static_cast<std::uint8_t>(children);
    if (!open_.empty()) ++open_.back().children;
}

void AtomWriter::beginContainer(std::uint32_t type, std::uint32_t id) {
    const std::size_t at = bytes_.size();
    // Must come before the push: header() counts the atom in open_.back(), which has to be the
    // parent here and not the new container itself.
    header(type, id, 0);
    open_.push_back({at, 0});
}

void AtomWriter::endContainer() {
    if (open_.empty()) throw std::logic_error("AtomWriter: endContainer without beginContainer");
    const Open o = open_.back();
    open_.pop_back();
    // The size spans the header and everything written since, nested atoms included. Offsets are
    // stored instead of pointers because bytes_ may have moved while it grew.
    putU32(bytes_, o.offset, static_cast<std::uint32_t>(bytes_.size() - o.offset));
    bytes_[o.offset + 14] = static_cast<std::uint8_t>(o.children >> 8);
    bytes_[o.offset + 15] = static_cast<std::uint8_t>(o.children);
}

void AtomWriter::leaf(std::uint32_t type, std::uint32_t id, const void* data, std::size_t size) {
    const std::size_t at = bytes_.size();
    header(type, id, 0);
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (size) bytes_.insert(bytes_.end(), p, p + size);
    putU32(bytes_, at, static_cast<std::uint32_t>(kAtomHeaderSize + size));
}

void AtomWriter::leafU32(std::uint32_t type, std::uint32_t id, std::uint32_t value) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                               static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    leaf(type, id, b, sizeof b);
}

void AtomWriter::leafU32Pair(std::uint32_t type, std::uint32_t id, std::uint32_t a, std::uint32_t b) {
    std::vector<std::uint8_t> v(8);
    putU32(v, 0, a);
    putU32(v, 4, b);
    leaf(type, id, v.data(), v.size());
}

// The swap leaves the writer empty, so it can build another list afterwards.
std::vector<std::uint8_t> AtomWriter::take() {
    if (!open_.empty()) throw std::logic_error("AtomWriter: container left open");
    std::vector<std::uint8_t> out;
    out.swap(bytes_);
    return out;
}

AtomReader::AtomReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
    // Node 0 is a made-up root spanning all the input. It has no header and so no declared child
    // count, hence the -1 passed to parse().
    nodes_.push_back(Node{0, 0, -1, 0, bytes.size(), true, {}});
    valid_ = parse(0, 0, bytes.size(), -1, 0);
    // With no nodes left, the index checks in the lookups fail and they return empty results, even
    // for the root of a malformed list.
    if (!valid_) nodes_.clear();
}

// Walks the atoms that fill [begin, end) and recurses into containers. False means a bad size, too
// much nesting or a child count that differs from the declared one; nodes added before the failure
// are left for the constructor to drop.
bool AtomReader::parse(int parent, std::size_t begin, std::size_t end, int expected, int depth) {
    if (depth > kMaxDepth) return false;
    std::size_t at = begin;
    int count = 0;
    while (at < end) {
        if (end - at < kAtomHeaderSize) return false;
        const std::uint8_t* h = bytes_.data() + at;
        const std::uint32_t size = getU32(h);
        // A size below the header length would stall or misplace the walk, and one beyond the
        // remaining bytes would run out of the parent. Comparing with end - at avoids overflow in
        // at + size.
        if (size < kAtomHeaderSize || size > end - at) return false;
        Node n;
        n.type = getU32(h + 4);
        n.id = getU32(h + 8);
        n.parent = parent;
        n.payload = at + kAtomHeaderSize;
        n.payloadSize = size - kAtomHeaderSize;
        const int children = getU16(h + 14);
        // The child count alone tells a container from a leaf, so a container written without
        // children reads back as a leaf with no data.
        n.container = children > 0;
        const int index = static_cast<int>(nodes_.size());
        nodes_.push_back(n);
        // The parent is looked up by index each time, since push_back may reallocate nodes_ and
        // leave references dangling.
        nodes_[static_cast<std::size_t>(parent)].children.push_back(index);
        if (children > 0 && !parse(index, n.payload, n.payload + n.payloadSize, children, depth + 1)) return false;
        at += size;
        ++count;
    }
    return expected < 0 || count == expected;
}

int AtomReader::childCount(AtomRef parent) const {
    if (!parent || parent.index >= static_cast<int>(nodes_.size())) return 0;
    return static_cast<int>(nodes_[static_cast<std::size_t>(parent.index)].children.size());
}

int AtomReader::childCountOfType(AtomRef parent, std::uint32_t type) const {
    if (!parent || parent.index >= static_cast<int>(nodes_.size())) return 0;
    int n = 0;
    for (int c : nodes_[static_cast<std::size_t>(parent.index)].children)
        if (nodes_[static_cast<std::size_t>(c)].type == type) ++n;
    return n;
}

// Counts children of every type from 1, whereas findChild counts just those of the given type.
// With children A, B, B, position 2 is the first B here but the second B there.
AtomRef AtomReader::childAt(AtomRef parent, int index1) const {
    if (!parent || parent.index >= static_cast<int>(nodes_.size()) || index1 < 1) return {};
    const auto& ch = nodes_[static_cast<std::size_t>(parent.index)].children;
    if (static_cast<std::size_t>(index1) > ch.size()) return {};
    return AtomRef{ch[static_cast<std::size_t>(index1 - 1)]};
}

AtomRef AtomReader::findChild(AtomRef parent, std::uint32_t type, int index1) const {
    if (!parent || parent.index >= static_cast<int>(nodes_.size()) || index1 < 1) return {};
    int n = 0;
    for (int c : nodes_[static_cast<std::size_t>(parent.index)].children)
        if (nodes_[static_cast<std::size_t>(c)].type == type && ++n == index1) return AtomRef{c};
    return {};
}

AtomRef AtomReader::findChildById(AtomRef parent, std::uint32_t type, std::uint32_t id) const {
    if (!parent || parent.index >= static_cast<int>(nodes_.size())) return {};
    for (int c : nodes_[static_cast<std::size_t>(parent.index)].children) {
        const Node& n = nodes_[static_cast<std::size_t>(c)];
        if (n.type == type && n.id == id) return AtomRef{c};
    }
    return {};
}

std::uint32_t AtomReader::type(AtomRef atom) const {
    return atom && atom.index < static_cast<int>(nodes_.size()) ? nodes_[static_cast<std::size_t>(atom.index)].type : 0;
}

std::uint32_t AtomReader::id(AtomRef atom) const {
    return atom && atom.index < static_cast<int>(nodes_.size()) ? nodes_[static_cast<std::size_t>(atom.index)].id : 0;
}

// Returns a view into the bytes given to the constructor, not a copy, so they must outlive it. The
// root and containers yield an empty span.
std::span<const std::uint8_t> AtomReader::data(AtomRef atom) const {
    if (!atom || atom.index <= 0 || atom.index >= static_cast<int>(nodes_.size())) return {};
    const Node& n = nodes_[static_cast<std::size_t>(atom.index)];
    if (n.container) return {};
    return bytes_.subspan(n.payload, n.payloadSize);
}

std::int32_t DisplayMode::refresh16_16() const {
    if (refreshOverride) return *refreshOverride;
    if (rateDenominator == 0) return 0;
    const std::uint64_t num = static_cast<std::uint64_t>(rateNumerator) * 65536u;
    // Adding half the denominator rounds to nearest: 30000/1001 gives 1964115.88 and is stored as
    // 1964116.
    return static_cast<std::int32_t>((num + rateDenominator / 2) / rateDenominator);
}

std::uint32_t DisplayMode::framePixelFormat() const {
    return pixelType == kPixel2vuy ? kPixel2vuy : kPixelARGB;
}

std::vector<std::uint8_t> buildDisplayModeList(std::span<const DisplayMode> modes) {
    AtomWriter w;
    std::uint32_t index = 0;
    for (const DisplayMode& m : modes) {
        // Ids start at 1 and follow the order of modes, so they match the numbers the parser
        // assigns.
        w.beginContainer(kAtomDisplayMode, ++index);
        if (m.writeDimensions)
            w.leafU32Pair(kAtomDimensions, 1, static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height));
        if (m.writeRefresh) w.leafU32(kAtomRefresh, 1, static_cast<std::uint32_t>(m.refresh16_16()));
        w.leafU32(kAtomPixelType, 1, m.pixelType);
        w.leaf(kAtomName, 1, m.name.data(), m.name.size());
        std::uint32_t e = 0;
        for (std::uint32_t type : m.exportTypes) {
            w.beginContainer(kAtomExport, ++e);
            w.leafU32(kAtomExportType, 1, type);
            w.leafU32(kAtomExportCodec, 1, type);
            w.leafU32(kAtomExportContainer, 1, 0);
            w.endContainer();
        }
        w.endContainer();
    }
    return w.take();
}

// False leaves modes empty. Empty input is a valid tree and gives true with no modes.
bool parseDisplayModeList(std::span<const std::uint8_t> bytes, std::vector<ListedMode>* modes) {
    modes->clear();
    AtomReader r(bytes);
    if (!r.valid()) return false;
    const AtomRef root = r.root();
    int number = 0;
    for (int i = 1; i <= r.childCount(root); ++i) {
        const AtomRef qdmi = r.childAt(root, i);
        if (r.type(qdmi) != kAtomDisplayMode) continue;
        ListedMode m;
        // Top-level atoms of other types are skipped without using up a number, so modes stay
        // numbered 1, 2, 3 whatever lies between them.
        m.number = ++number;
        // A missing or short atom is no error: the field keeps its default and the has-flag stays
        // unset. Longer data is accepted and the extra bytes ignored.
        if (auto d = r.data(r.findChildById(qdmi, kAtomDimensions, 1)); d.size() >= 8) {
            m.hasDimensions = true;
            m.width = getU32(d.data());
            m.height = getU32(d.data() + 4);
        }
        if (auto d = r.data(r.findChildById(qdmi, kAtomRefresh, 1)); d.size() >= 4) {
            m.hasRefresh = true;
            m.refresh16_16 = static_cast<std::int32_t>(getU32(d.data()));
        }
        if (auto d = r.data(r.findChildById(qdmi, kAtomPixelType, 1)); d.size() >= 4) m.pixelType = getU32(d.data());
        if (auto d = r.data(r.findChildById(qdmi, kAtomName, 1)); !d.empty())
            m.name.assign(reinterpret_cast<const char*>(d.data()), d.size());
        for (int e = 1;; ++e) {
            const AtomRef deco = r.findChild(qdmi, kAtomExport, e);
            if (!deco) break;
            // An export entry without a usable type is passed over, but the loop goes on to the
            // next; it ends when no further entry exists.
            if (auto d = r.data(r.findChildById(deco, kAtomExportType, 1)); d.size() >= 4)
                m.exportTypes.push_back(getU32(d.data()));
        }
        modes->push_back(std::move(m));
    }
    return true;
}

// Truncates instead of rounding: 1964116 is 29.97003 frames per second and gives 29970.
std::int32_t refreshThousandths(std::int32_t refresh16_16) {
    return static_cast<std::int32_t>(std::trunc(static_cast<double>(refresh16_16) / 65536.0 * 1000.0));
}

}  // namespace platform::videoout
