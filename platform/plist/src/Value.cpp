// The value type: the ordered dictionary and the coercing getters.
#include "platform/plist/Value.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace platform::plist {

const char* typeName(Type type) {
    switch (type) {
    case Type::string: return "string";
    case Type::integer: return "integer";
    case Type::real: return "real";
    case Type::boolean: return "boolean";
    case Type::date: return "date";
    case Type::data: return "data";
    case Type::array: return "array";
    case Type::dictionary: return "dictionary";
    }
    return "unknown";
}

// ---- Dictionary ----------------------------------------------------------------------------

Dictionary::Dictionary(const Dictionary& other) : keys_(other.keys_), values_(other.values_) {
    // The index holds views into the strings of keys_, so a copied index would point into other's
    // strings; the copy builds its own.
    reindexFrom(0);
}

Dictionary::Dictionary(Dictionary&& other) noexcept
    : keys_(std::move(other.keys_)), values_(std::move(other.values_)), index_(std::move(other.index_)) {
    // Moving a vector keeps its elements where they are, so the index's views stay valid.
    other.clear();
}

Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        // The copy is made in full before anything here changes, so an allocation that throws
        // leaves this dictionary as it was.
        Dictionary copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Dictionary& Dictionary::operator=(Dictionary&& other) noexcept {
    // Without this test a self-move would end in other.clear() and empty the dictionary.
    if (this != &other) {
        keys_ = std::move(other.keys_);
        values_ = std::move(other.values_);
        index_ = std::move(other.index_);
        other.clear();
    }
    return *this;
}

Dictionary::~Dictionary() = default;

std::optional<std::size_t> Dictionary::indexOf(std::string_view key) const {
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

// Starting at 0 drops all entries first, since assigning to a key already present would keep its
// old view and change only the position.
void Dictionary::reindexFrom(std::size_t first) {
    if (first == 0) index_.clear();
    for (std::size_t i = first; i < keys_.size(); ++i) index_[keys_[i]] = i;
}

const Value* Dictionary::find(std::string_view key) const {
    const auto i = indexOf(key);
    return i ? &values_[*i] : nullptr;
}

Value* Dictionary::find(std::string_view key) {
    const auto i = indexOf(key);
    return i ? &values_[*i] : nullptr;
}

const Value& Dictionary::at(std::string_view key) const {
    if (const Value* v = find(key)) return *v;
    throw Error("no value for the key \"" + std::string(key) + "\"");
}

// A key already present keeps its place and only its value changes; a new one goes to the end. The
// reference returned holds until values_ next grows or shifts.
Value& Dictionary::set(std::string key, Value value) {
    if (const auto i = indexOf(key)) {
        values_[*i] = std::move(value);
        return values_[*i];
    }
    // A new key may move every string of keys_ (short strings live inside the vector), so the
    // index is rebuilt when the vector reallocates.
    const bool reallocates = keys_.size() == keys_.capacity();
    // keys_ and values_ grow together, so position i in one belongs to position i in the other.
    // With size 3 and capacity 4 only the new entry is indexed; with size 4 and capacity 4 the
    // whole index is rebuilt.
    keys_.push_back(std::move(key));
    values_.push_back(std::move(value));
    if (reallocates) reindexFrom(0);
    else index_[keys_.back()] = keys_.size() - 1;
    return values_.back();
}

bool Dictionary::remove(std::string_view key) {
    const auto i = indexOf(key);
    if (!i) return false;
    // key may itself be a view of the stored string; it is not read again from here on, so the
    // erasure may destroy it.
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(*i));
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(*i));
    // Erasing moves the later strings; every view from the removed one on is stale.
    reindexFrom(0);
    return true;
}

void Dictionary::clear() {
    index_.clear();
    keys_.clear();
    values_.clear();
}

// i is not checked; it must be below the number of keys.
const Value& Dictionary::valueAt(std::size_t i) const { return values_[i]; }
Value& Dictionary::valueAt(std::size_t i) { return values_[i]; }

// Order counts: the same pairs set in another order compare unequal. The index is left out, as it
// follows from keys_.
bool operator==(const Dictionary& a, const Dictionary& b) {
    return a.keys_ == b.keys_ && a.values_ == b.values_;
}

// ---- coercion ------------------------------------------------------------------------------

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view skipBlanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    return s.substr(i);
}

// Reads a leading run of digits and ignores the rest: "  42abc" gives 42, "-7.5" gives -7, and
// text without leading digits gives 0.
std::int64_t integerFromText(std::string_view s) {
    s = skipBlanks(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Accumulated negatively so that the most negative value fits; saturates on overflow.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool saturated = false;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        const int digit = c - '0';
        // Division truncates towards zero, so this asks whether value * 10 - digit would fall
        // below lowest without computing it. At -922337203685477580 the digit 8 passes and lands
        // on lowest, while 9 makes the bound -922337203685477579 and saturates.
        if (value < (lowest + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated) return negative ? lowest : std::numeric_limits<std::int64_t>::max();
    if (negative) return value;
    // lowest has no positive counterpart, so "9223372036854775808" gives the maximum instead of an
    // overflowing negation.
    return value == lowest ? std::numeric_limits<std::int64_t>::max() : -value;
}

double realFromText(std::string_view s) {
    s = skipBlanks(s);
    // from_chars takes a leading minus but rejects a plus.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    double value = 0.0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone out of range: overflow is infinite, underflow zero.
        const bool negative = !s.empty() && s[0] == '-';
        std::size_t exponent = s.find_first_of("eE");
        const bool tiny = exponent != std::string_view::npos && exponent + 1 < s.size() && s[exponent + 1] == '-';
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return result.ec == std::errc() ? value : 0.0;
}

// Decides by one character, the first after blanks, a sign and zeros: "YES" and "+007" are true,
// "000" and "no" are false.
bool booleanFromText(std::string_view s) {
    s = skipBlanks(s);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    while (!s.empty() && s[0] == '0') s.remove_prefix(1);
    if (s.empty()) return false;
    const char c = s[0];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::int64_t integerFromReal(double r) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(r)) return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    // Truncates towards zero: -2.75 gives -2.
    return static_cast<std::int64_t>(r);
}

}  // namespace

std::int64_t Value::toInteger() const {
    switch (type()) {
    case Type::integer: return *ifInteger();
    case Type::real: return integerFromReal(*ifReal());
    case Type::boolean: return *ifBoolean() ? 1 : 0;
    case Type::string: return integerFromText(*ifString());
    default: return 0;
    }
}

double Value::toReal() const {
    switch (type()) {
    case Type::integer: return static_cast<double>(*ifInteger());
    case Type::real: return *ifReal();
    case Type::boolean: return *ifBoolean() ? 1.0 : 0.0;
    case Type::string: return realFromText(*ifString());
    default: return 0.0;
    }
}

bool Value::toBoolean() const {
    switch (type()) {
    case Type::integer: return *ifInteger() != 0;
    case Type::real: return *ifReal() != 0.0;  // NaN is true, as any non-zero number
    case Type::boolean: return *ifBoolean();
    case Type::string: return booleanFromText(*ifString());
    default: return false;
    }
}

std::optional<std::string> Value::toString() const {
    char buffer[64];
    switch (type()) {
    case Type::string: return *ifString();
    case Type::boolean: return std::string(*ifBoolean() ? "1" : "0");
    case Type::integer: {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, *ifInteger());
        return std::string(buffer, r.ptr);
    }
    case Type::real: {
        // The shortest text that reads back as the same double, so 48000.0 becomes "48000" and
        // 1e30 becomes "1e+30". 64 characters hold the longest such text, so r.ec needs no test.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, *ifReal());
        return std::string(buffer, r.ptr);
    }
    default: return std::nullopt;
    }
}

}  // namespace platform::plist
