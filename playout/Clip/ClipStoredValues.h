#pragma once
// The readings of a clip's stored values: a text, and a number as a 32-bit value clamped so that a
// damaged file cannot make an out-of-range conversion.
#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/plist/QtValue.h"

namespace playout {

inline QString stringOf(const platform::plist::Value& value) {
    if (const std::string* s = value.ifString()) return platform::plist::toQString(*s);
    return QString();
}

// A stored number as an int: truncated toward zero, and clamped so that a damaged file cannot
// make an out-of-range conversion.
inline int32_t truncatedInt(double value) {
    if (!std::isfinite(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

inline int32_t clampedInt(std::int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

inline uint32_t clampedUnsigned(std::int64_t value) {
    if (value < 0) return 0;
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

}  // namespace playout
