/*
 * Inspects the raw bytes of a property list before libplist parses them, and returns the reason
 * for a refusal or nothing. For a binary list the trailer's fields are range-checked first, then a
 * pass over the offset table checks each object's offset and the strings, and only then are the
 * containers walked. That order matters, since each step indexes the bytes relying on what the
 * previous one established. The XML check is one scan over the text, not a parse: at an
 * unterminated construct it stops without complaint and leaves the verdict to the parser.
 */
#include "Screen.h"

#include "platform/plist/Value.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace platform::plist {

namespace {

// Reads n bytes, most significant first: 01 02 gives 258. There is no bounds check, so the caller
// must know that all n bytes exist, and n must not exceed 8 or the leading bytes are shifted out.
std::uint64_t bigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// A view of the caller's bytes plus the trailer's fields; it owns nothing, so the bytes must
// outlive it.
struct Binary {
    std::span<const std::uint8_t> b;
    std::size_t end = 0;  // where the trailer starts
    std::size_t offsetSize = 0, refSize = 0;
    std::uint64_t objects = 0, top = 0, table = 0;

    // Needs i < objects. The result is whatever the file says and must be compared with end before
    // it is used as an index.
    std::uint64_t offsetOf(std::uint64_t i) const { return bigEndian(b.data() + table + i * offsetSize, offsetSize); }

    // The element count of the object at `offset` and where its contents start: the marker's low
    // nibble, or 0xF and an integer object after it.
    bool count(std::uint64_t offset, std::uint64_t& n, std::uint64_t& start) const {
        n = b[offset] & 0x0F;
        start = offset + 1;
        if (n != 0x0F) return true;
        // The byte after the marker must be 0x10 to 0x13, an integer of 1, 2, 4 or 8 bytes. For
        // example 5F 10 14 is a string of 20 characters whose contents start 3 bytes after offset.
        // On success start is at most end, but n is not yet compared with the space left; callers
        // do that.
        if (start >= end || (b[start] & 0xF0) != 0x10 || (b[start] & 0x0F) > 3) return false;
        const std::size_t bytes = std::size_t{1} << (b[start] & 0x0F);
        if (start + 1 + bytes > end) return false;
        n = bigEndian(b.data() + start + 1, bytes);
        start += 1 + bytes;
        return true;
    }
};

// Every ASCII (0x5_) and UTF-16 (0x6_) string object of the offset table, for a NUL character.
std::optional<std::string> stringsProblem(const Binary& f) {
    for (std::uint64_t i = 0; i < f.objects; ++i) {
        const std::uint64_t offset = f.offsetOf(i);
        // Tested before the kind is looked at, so it covers objects that are not strings too;
        // structureProblem uses these offsets without testing them again.
        if (offset < 8 || offset >= f.end) return "the binary property list's offset table is damaged";
        const unsigned kind = f.b[offset] >> 4;
        if (kind != 5 && kind != 6) continue;
        std::uint64_t n = 0, start = 0;
        const std::uint64_t unit = kind == 5 ? 1 : 2;
        // Dividing the space left avoids the overflow that n * unit could have with a huge n.
        if (!f.count(offset, n, start) || n > (f.end - start) / unit)
            return "a string of the binary property list is damaged";
        for (std::uint64_t c = 0; c < n; ++c) {
            const std::uint8_t* p = f.b.data() + start + c * unit;
            // In UTF-16 a single zero byte is normal, as in 00 41 for "A"; only two zero bytes in
            // one unit make a NUL.
            if (p[0] == 0 && (unit == 1 || p[1] == 0)) return "a string of the property list holds a NUL character";
        }
    }
    return std::nullopt;
}

// The containers reachable from the top object, walked depth first without recursion: no cycle,
// no deeper nesting than kMaxDepth, no more than kMaxValues values once shared objects are
// counted at each of their places.
std::optional<std::string> structureProblem(const Binary& f) {
    // An open object is on the path from the top to the current one, so meeting it again is a
    // cycle. A done object is merely shared, and its total is in expanded.
    enum : std::uint8_t { unseen, open, done };
    std::vector<std::uint8_t> state(f.objects, unseen);
    std::vector<std::uint64_t> expanded(f.objects, 0);
    struct Frame {
        std::uint64_t index, refs, next, firstRef, values;
    };
    std::vector<Frame> stack;
    auto enter = [&](std::uint64_t index) -> std::optional<std::string> {
        // The stack size equals the depth of the object about to enter, 0 for the top one, which
        // matches how convert() counts.
        if (stack.size() > static_cast<std::size_t>(kMaxDepth)) return "the property list is nested too deeply";
        const std::uint64_t offset = f.offsetOf(index);
        const unsigned kind = f.b[offset] >> 4;
        std::uint64_t n = 0, start = 0;
        // Other kinds keep n at 0, so their frame is popped on the next turn and counts as one
        // value.
        if (kind == 0xA || kind == 0xC || kind == 0xD) {
            if (!f.count(offset, n, start)) return "a container of the binary property list is damaged";
            if (kind == 0xD) n *= 2;  // the keys' references, then the values'
            if (n > (f.end - start) / f.refSize) return "a container of the binary property list is damaged";
        }
        state[index] = open;
        stack.push_back(Frame{index, n, 0, start, 1});
        return std::nullopt;
    };
    if (auto problem = enter(f.top)) return problem;
    while (!stack.empty()) {
        // This reference dies when enter() grows the stack, so next is advanced before that call
        // and frame is not touched after it.
        Frame& frame = stack.back();
        if (frame.next < frame.refs) {
            const std::uint64_t child = bigEndian(f.b.data() + frame.firstRef + frame.next * f.refSize, f.refSize);
            ++frame.next;
            if (child >= f.objects) return "a container of the binary property list refers to no object";
            if (state[child] == open) return "the binary property list contains itself";
            if (state[child] == done) {
                // A shared object is not walked again but counts in full: an array holding the
                // same three-number array twice has 1 + 4 + 4 = 9 values if the numbers are
                // separate objects. Without this, a short chain of arrays each holding the
                // previous one twice would double at every step.
                frame.values += expanded[child];
                if (frame.values > kMaxValues) return "the property list holds too many values";
                continue;
            }
            if (auto problem = enter(child)) return problem;
            continue;
        }
        // Copied out first, because pop_back() destroys the frame.
        const std::uint64_t index = frame.index, values = frame.values;
        stack.pop_back();
        state[index] = done;
        expanded[index] = values;
        if (!stack.empty()) {
            stack.back().values += values;
            if (stack.back().values > kMaxValues) return "the property list holds too many values";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> screenBinary(std::span<const std::uint8_t> b) {
    constexpr std::size_t kTrailer = 32;
    if (b.size() < 8 + kTrailer) return "the binary property list is truncated";
    Binary f;
    f.b = b;
    f.end = b.size() - kTrailer;
    const std::uint8_t* t = b.data() + f.end;
    f.offsetSize = t[6];
    f.refSize = t[7];
    f.objects = bigEndian(t + 8, 8);
    f.top = bigEndian(t + 16, 8);
    f.table = bigEndian(t + 24, 8);
    // The order of the tests matters: offsetSize and table are checked before the division and
    // subtraction that use them. The limit on objects keeps the whole table before the trailer,
    // and also bounds the vectors structureProblem allocates.
    if (f.offsetSize < 1 || f.offsetSize > 8 || f.refSize < 1 || f.refSize > 8 || f.table < 8 || f.table > f.end ||
        f.objects == 0 || f.objects > (f.end - f.table) / f.offsetSize || f.top >= f.objects)
        return "the binary property list's offset table is damaged";
    if (auto problem = stringsProblem(f)) return problem;
    return structureProblem(f);
}

// A NUL byte or a character reference to NUL (&#0; &#x00; ...), and the nesting of <array> and
// <dict> elements (comments and CDATA sections skipped).
std::optional<std::string> screenXml(std::span<const std::uint8_t> b) {
    const std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
    if (s.find('\0') != std::string_view::npos) return "the XML property list holds a NUL byte";
    auto isNameEnd = [&](std::size_t i) {
        return i >= s.size() || s[i] == '>' || s[i] == '/' || s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n';
    };
    // The name must end where it matches, so <arrays> is not taken for <array>.
    auto opens = [&](std::size_t i, std::string_view name) { return s.compare(i, name.size(), name) == 0 && isNameEnd(i + name.size()); };
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 2 < s.size() && s[i + 1] == '#') {
            std::size_t j = i + 2;
            const bool hex = s[j] == 'x' || s[j] == 'X';
            if (hex) ++j;
            bool digits = false, nonZero = false;
            for (; j < s.size(); ++j) {
                const char c = s[j];
                const bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
                if (!digit) break;
                digits = true;
                nonZero = nonZero || c != '0';
            }
            // "&#x00;" has digits and all are zero, so it is refused; "&#10;" has a non-zero digit
            // and "&#;" has none, so both pass.
            if (digits && !nonZero) return "the XML property list refers to a NUL character";
            continue;
        }
        if (s[i] != '<') continue;
        if (s.compare(i, 4, "<!--") == 0) {
            const std::size_t close = s.find("-->", i + 4);
            if (close == std::string_view::npos) break;
            // Lands on the closing '>', and the loop's increment then steps past it. Tags inside
            // the comment are thus not counted.
            i = close + 2;
        } else if (s.compare(i, 9, "<![CDATA[") == 0) {
            const std::size_t close = s.find("]]>", i + 9);
            if (close == std::string_view::npos) break;
            i = close + 2;
        } else if (i + 1 < s.size() && s[i + 1] == '/') {
            if (opens(i + 2, "array") || opens(i + 2, "dict")) --depth;
        } else if (opens(i + 1, "array") || opens(i + 1, "dict")) {
            const std::size_t close = s.find('>', i + 1);
            if (close == std::string_view::npos) break;
            // A self-closing <array/> has no end tag to lower the depth again, so it must not
            // raise it.
            if (s[close - 1] != '/' && ++depth > kMaxDepth) return "the property list is nested too deeply";
            i = close;
        }
    }
    return std::nullopt;
}

}  // namespace platform::plist
