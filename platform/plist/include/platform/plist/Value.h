#pragma once
// Property lists: one typed value (string, signed 64-bit integer, real, boolean, date, data,
// array, and dictionary in insertion order), read from XML or binary property lists and written
// as XML. Dates are kept at whole seconds. Reading never trusts its input: a damaged, truncated
// or unsupported list fails with an Error that says why.
//
// The typed getters coerce the way preference and playlist code expects of a stored number:
// a boolean reads as the integer 0 or 1 and an integer as a boolean (non-zero is true),
// integers and reals read as each other, and a string holding a number reads as that number.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace platform::plist {

// Why a property list could not be read or written; what() names the reason.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Type { string, integer, real, boolean, date, data, array, dictionary };

const char* typeName(Type type);

// A point in time at whole seconds, counted from 1970-01-01 00:00:00 UTC.
struct Date {
    std::int64_t secondsSince1970 = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

using Data = std::vector<std::uint8_t>;

class Value;
using Array = std::vector<Value>;

// Keys in the order they were first set; setting an existing key keeps its place.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;

    Dictionary() = default;
    Dictionary(const Dictionary&);
    Dictionary(Dictionary&&) noexcept;
    Dictionary& operator=(const Dictionary&);
    Dictionary& operator=(Dictionary&&) noexcept;
    ~Dictionary();

    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // The value of `key`; throws Error when there is none.
    const Value& at(std::string_view key) const;

    // Replaces the value of an existing key in its place, or appends a new key.
    Value& set(std::string key, Value value);
    // Removes the key; false when it was not there.
    bool remove(std::string_view key);
    void clear();

    const std::vector<std::string>& keys() const { return keys_; }
    const std::string& keyAt(std::size_t i) const { return keys_[i]; }
    const Value& valueAt(std::size_t i) const;
    Value& valueAt(std::size_t i);

    // Same keys in the same order with equal values.
    friend bool operator==(const Dictionary& a, const Dictionary& b);

private:
    std::optional<std::size_t> indexOf(std::string_view key) const;
    void reindexFrom(std::size_t first);

    std::vector<std::string> keys_;
    std::vector<Value> values_;
    std::unordered_map<std::string_view, std::size_t> index_;  // views into keys_
};

class Value {
public:
    Value() : v_(std::string()) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(std::int64_t i) : v_(i) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double r) : v_(r) {}
    Value(bool b) : v_(b) {}
    Value(Date d) : v_(d) {}
    Value(Data d) : v_(std::move(d)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dictionary d) : v_(std::move(d)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool is(Type t) const { return type() == t; }
    bool isNumber() const { return is(Type::integer) || is(Type::real) || is(Type::boolean); }

    // The stored value of exactly that type, or null.
    const std::string* ifString() const { return std::get_if<std::string>(&v_); }
    const std::int64_t* ifInteger() const { return std::get_if<std::int64_t>(&v_); }
    const double* ifReal() const { return std::get_if<double>(&v_); }
    const bool* ifBoolean() const { return std::get_if<bool>(&v_); }
    const Date* ifDate() const { return std::get_if<Date>(&v_); }
    const Data* ifData() const { return std::get_if<Data>(&v_); }
    const Array* ifArray() const { return std::get_if<Array>(&v_); }
    Array* ifArray() { return std::get_if<Array>(&v_); }
    const Dictionary* ifDictionary() const { return std::get_if<Dictionary>(&v_); }
    Dictionary* ifDictionary() { return std::get_if<Dictionary>(&v_); }

    // Coercing getters. Numbers (integer, real, boolean) read as each other; a string reads as
    // the number it starts with (leading blanks skipped, 0 when it holds none) and as true when
    // it starts with Y, y, T, t or a digit 1-9 after an optional sign and zeros; anything else
    // reads as 0 / false. A real is truncated toward zero and saturated to the 64-bit range.
    std::int64_t toInteger() const;
    double toReal() const;
    bool toBoolean() const;
    // A string as stored; a number as its decimal text (a boolean as "1" or "0");
    // nothing for the other types.
    std::optional<std::string> toString() const;

    friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

private:
    // The order of the alternatives is the order of Type.
    std::variant<std::string, std::int64_t, double, bool, Date, Data, Array, Dictionary> v_;
};

// Reading. The format is taken from the bytes: "bplist00" starts a binary list, anything else
// is read as XML. Nesting deeper than kMaxDepth fails rather than exhausting the stack.
inline constexpr int kMaxDepth = 512;
Value read(std::span<const std::uint8_t> bytes);
Value read(std::string_view bytes);
// Reads a whole regular file; a missing or unreadable file is an Error naming the path.
Value readFile(const std::string& path);

// Writing: an XML property list in UTF-8, dictionaries in their order. A date outside
// 1933-12-13 .. 2069-01-19 cannot be stored by the underlying library and fails with an Error.
std::string toXml(const Value& value);
// The same value as a binary property list ("bplist00"), with the same refusals as toXml().
std::string toBinary(const Value& value);
// Why toXml() would refuse the value (a NUL in a string or key, a date out of range, too deep a
// nesting), or nothing when it can be written.
std::optional<std::string> whyNotWritable(const Value& value);

// The earliest and latest dates that can be written.
Date earliestDate();
Date latestDate();

}  // namespace platform::plist
