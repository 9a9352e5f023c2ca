#pragma once
// Display-mode lists in atom form.
//
// An atom is a 20-byte header followed by its payload:
//   u32 size (header included), u32 type, u32 id, u16 reserved (0), u16 child count, u32 reserved (0)
// all big-endian. An atom with a child count above 0 is a container whose payload is exactly
// its children; an atom with a child count of 0 is a leaf whose payload is its data.
// A list is a sequence of top-level atoms. A display mode is a 'qdmi' container holding
//   'dimn' (id 1): u32 width, u32 height          'refr' (id 1): s32 refresh in hertz, 16.16
//   'pixl' (id 1): four-character pixel type ('2vuy', 'raw ', 'Desk' for a desktop mode)
//   'name' (id 1): the mode name, no terminator
//   'deco' (id 1, 2, ...): one per export type, holding 'dety' (id 1) the export type,
//                           'cmpt' (id 1) the codec and 'cont' (id 1) four zero bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/videoout/FourCC.h"

namespace platform::videoout {

inline constexpr std::size_t kAtomHeaderSize = 20;
inline constexpr std::uint32_t kAtomDisplayMode = fourCC("qdmi");
inline constexpr std::uint32_t kAtomDimensions = fourCC("dimn");
inline constexpr std::uint32_t kAtomRefresh = fourCC("refr");
inline constexpr std::uint32_t kAtomPixelType = fourCC("pixl");
inline constexpr std::uint32_t kAtomName = fourCC("name");
inline constexpr std::uint32_t kAtomExport = fourCC("deco");
inline constexpr std::uint32_t kAtomExportType = fourCC("dety");
inline constexpr std::uint32_t kAtomExportCodec = fourCC("cmpt");
inline constexpr std::uint32_t kAtomExportContainer = fourCC("cont");

// Builds an atom list. Containers nest; every begin needs its end before take().
class AtomWriter {
public:
    void beginContainer(std::uint32_t type, std::uint32_t id);
    void endContainer();
    void leaf(std::uint32_t type, std::uint32_t id, const void* data, std::size_t size);
    void leafU32(std::uint32_t type, std::uint32_t id, std::uint32_t value);  // big-endian
    void leafU32Pair(std::uint32_t type, std::uint32_t id, std::uint32_t a, std::uint32_t b);
    std::vector<std::uint8_t> take();

private:
    void header(std::uint32_t type, std::uint32_t id, std::uint16_t children);
    struct Open {
        std::size_t offset;
        std::uint16_t children;
    };
    std::vector<std::uint8_t> bytes_;
    std::vector<Open> open_;
};

// A handle on one atom of an AtomReader; the default handle is "none".
struct AtomRef {
    int index = -1;
    explicit operator bool() const { return index >= 0; }
};

// Reads an atom list. The whole buffer is checked at construction: sizes inside their parent,
// children filling their container exactly, nesting at most 16 deep. A malformed buffer reads as
// invalid and every lookup then finds nothing.
class AtomReader {
public:
    explicit AtomReader(std::span<const std::uint8_t> bytes);
    bool valid() const { return valid_; }

    AtomRef root() const { return AtomRef{valid_ ? 0 : -1}; }
    int childCount(AtomRef parent) const;
    int childCountOfType(AtomRef parent, std::uint32_t type) const;
    AtomRef childAt(AtomRef parent, int index1) const;                               // any type, 1-based
    AtomRef findChild(AtomRef parent, std::uint32_t type, int index1) const;        // n-th of the type
    AtomRef findChildById(AtomRef parent, std::uint32_t type, std::uint32_t id) const;
    std::uint32_t type(AtomRef atom) const;
    std::uint32_t id(AtomRef atom) const;
    std::span<const std::uint8_t> data(AtomRef atom) const;  // a leaf's payload (empty for containers)

private:
    struct Node {
        std::uint32_t type = 0, id = 0;
        int parent = -1;
        std::size_t payload = 0, payloadSize = 0;
        bool container = false;
        std::vector<int> children;
    };
    bool parse(int parent, std::size_t begin, std::size_t end, int expected, int depth);
    std::span<const std::uint8_t> bytes_;
    std::vector<Node> nodes_;
    bool valid_ = false;
};

enum class FieldOrder : std::uint8_t { progressive, upperFirst, lowerFirst };

// One display mode of a driver. The frame rate is exact (numerator / denominator frames per
// second); the 16.16 refresh written into the list is derived from it unless overridden.
struct DisplayMode {
    std::string name;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t rateNumerator = 25;
    std::uint32_t rateDenominator = 1;
    FieldOrder fieldOrder = FieldOrder::progressive;
    std::uint32_t pixelType = kPixel2vuy;     // 'pixl'
    std::vector<std::uint32_t> exportTypes;   // one 'deco' each, in order
    // For lists that describe unusual cards: leave out 'dimn' or 'refr', or write a given refresh.
    bool writeDimensions = true;
    bool writeRefresh = true;
    std::optional<std::int32_t> refreshOverride;

    // The refresh as 16.16 hertz, rounded to nearest.
    std::int32_t refresh16_16() const;
    // The pixel format frames must have in this mode ('2vuy' or 'raw '; ARGB for a desktop mode).
    std::uint32_t framePixelFormat() const;
};

std::vector<std::uint8_t> buildDisplayModeList(std::span<const DisplayMode> modes);

// A mode as read back from a list; number is the 1-based count of 'qdmi' atoms met so far.
struct ListedMode {
    int number = 0;
    std::string name;
    bool hasDimensions = false, hasRefresh = false;
    std::uint32_t width = 0, height = 0;
    std::int32_t refresh16_16 = 0;
    std::uint32_t pixelType = 0;
    std::vector<std::uint32_t> exportTypes;
};

// Reads every top-level 'qdmi' atom of a list (other top-level atoms are passed over).
// Returns false for a malformed list.
bool parseDisplayModeList(std::span<const std::uint8_t> bytes, std::vector<ListedMode>* modes);

// A 16.16 refresh in thousandths of a hertz, truncated (29.97 Hz -> 29970).
std::int32_t refreshThousandths(std::int32_t refresh16_16);

}  // namespace platform::videoout
