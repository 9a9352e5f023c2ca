// Reading and writing through libplist. The library's C++ classes keep a dictionary's children
// in a std::map (key order), so the walk goes through the nodes underneath them, which keep the
// order of the file.
#include "platform/plist/Value.h"

#include "Screen.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::plist {

namespace {

// libplist counts dates in seconds from 2001-01-01 00:00:00 UTC, in a signed 32-bit field.
constexpr std::int64_t kReferenceDate = 978307200;

struct NodeFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeFree>;

struct CharFree {
    void operator()(char* p) const { std::free(p); }
};

std::string nodeXml(plist_t node) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    if (!xml) return {};
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

// The text between <tag> and </tag> in an XML rendering of one node.
std::string elementText(const std::string& xml, const char* tag) {
    const std::string open = std::string("<") + tag + ">";
    const std::string close = std::string("</") + tag + ">";
    const auto a = xml.find(open);
    if (a == std::string::npos) return {};
    const auto b = xml.find(close, a + open.size());
    if (b == std::string::npos) return {};
    return xml.substr(a + open.size(), b - a - open.size());
}

Value integerOf(plist_t node) {
    std::uint64_t raw = 0;
    plist_get_uint_val(node, &raw);
    if (raw <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Value(static_cast<std::int64_t>(raw));
    // The node holds either a negative number or an unsigned one above the signed range; only
    // its rendering tells them apart. An unsigned one cannot be a signed 64-bit integer and is
    // kept as the nearest real.
    if (elementText(nodeXml(node), "integer").starts_with('-'))
        return Value(static_cast<std::int64_t>(raw));
    return Value(static_cast<double>(raw));
}

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "YYYY-MM-DDTHH:MM:SSZ", as libplist renders a date.
std::optional<std::int64_t> parseIsoDate(const std::string& s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    char z = 0;
    if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d%c", &y, &mo, &d, &h, &mi, &se, &z) != 7 || z != 'Z')
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    return daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + se;
}

// Whether a date node's real (seconds from the reference) is negative: a binary rendering of the
// node alone holds it at offset 9, big-endian, after the "bplist00" header and the 0x33 marker.
bool storedRealIsNegative(plist_t node) {
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    if (!bin) return false;
    const bool negative = length >= 17 && static_cast<unsigned char>(bin[8]) == 0x33 &&
                          (static_cast<unsigned char>(bin[9]) & 0x80) != 0;
    plist_to_bin_free(bin);
    return negative;
}

Value dateOf(plist_t node) {
    std::int32_t sec = 0, usec = 0;
    plist_get_date_val(node, &sec, &usec);
    if (sec == std::numeric_limits<std::int32_t>::min()) {
        // The 32-bit field overflowed (x86 converts an out-of-range real to its lowest value);
        // the library's own rendering carries the whole date.
        if (const auto seconds = parseIsoDate(elementText(nodeXml(node), "date")))
            return Value(Date{*seconds});
        throw Error("a date is outside the range this reader can represent");
    }
    // The library truncates toward zero and gives the fraction without its sign, so a date
    // before the reference with a fraction is one second earlier, rounded down. Just after or
    // before the reference itself only the stored real tells which.
    std::int64_t seconds = sec;
    if (usec != 0 && (sec < 0 || (sec == 0 && storedRealIsNegative(node)))) seconds -= 1;
    return Value(Date{seconds + kReferenceDate});
}

Value convert(plist_t node, int depth) {
    if (depth > kMaxDepth) throw Error("the property list is nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: return integerOf(node);
    case PLIST_REAL: {
        double r = 0;
        plist_get_real_val(node, &r);
        return Value(r);
    }
    case PLIST_STRING: {
        // By pointer and length: the copying getter asserts on a string with a NUL inside,
        // which a binary list can hold.
        std::uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        return Value(s ? std::string(s, length) : std::string());
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        std::unique_ptr<char, CharFree> owned(bytes);
        if (!bytes) return Value(Data{});
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
        return Value(Data(p, p + length));
    }
    case PLIST_DATE: return dateOf(node);
    case PLIST_ARRAY: {
        Array array;
        const std::uint32_t n = plist_array_get_size(node);
        array.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            plist_t item = plist_array_get_item(node, i);
            if (!item) throw Error("an array element is missing");
            array.push_back(convert(item, depth + 1));
        }
        return Value(std::move(array));
    }
    case PLIST_DICT: {
        Dictionary dictionary;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        std::unique_ptr<void, decltype(&std::free)> ownedIt(it, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            std::unique_ptr<char, CharFree> ownedKey(key);
            if (!item) break;
            if (!key) throw Error("a dictionary entry has no key");
            dictionary.set(std::string(key), convert(item, depth + 1));
        }
        return Value(std::move(dictionary));
    }
    case PLIST_UID: throw Error("the property list holds an object reference (UID), which is not supported");
    case PLIST_KEY: throw Error("the property list holds a key outside a dictionary");
    case PLIST_NONE: break;
    }
    throw Error("the property list holds a value of an unknown type");
}

plist_t build(const Value& value, int depth);

plist_t buildDate(const Date& date) {
    const std::int64_t seconds = date.secondsSince1970 - kReferenceDate;
    if (seconds < std::numeric_limits<std::int32_t>::min() || seconds > std::numeric_limits<std::int32_t>::max())
        throw Error("the date " + std::to_string(date.secondsSince1970) +
                    " (seconds since 1970) is outside the range a property list file can hold here");
    return plist_new_date(static_cast<std::int32_t>(seconds), 0);
}

plist_t build(const Value& value, int depth) {
    if (depth > kMaxDepth) throw Error("the value is nested too deeply to be written");
    switch (value.type()) {
    case Type::string: return plist_new_string(value.ifString()->c_str());
    case Type::integer: return plist_new_uint(static_cast<std::uint64_t>(*value.ifInteger()));
    case Type::real: return plist_new_real(*value.ifReal());
    case Type::boolean: return plist_new_bool(*value.ifBoolean() ? 1 : 0);
    case Type::date: return buildDate(*value.ifDate());
    case Type::data: {
        const Data& d = *value.ifData();
        return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
    }
    case Type::array: {
        Node array(plist_new_array());
        for (const Value& item : *value.ifArray()) plist_array_append_item(array.get(), build(item, depth + 1));
        return array.release();
    }
    case Type::dictionary: {
        Node dict(plist_new_dict());
        const Dictionary& d = *value.ifDictionary();
        for (std::size_t i = 0; i < d.size(); ++i)
            plist_dict_set_item(dict.get(), d.keyAt(i).c_str(), build(d.valueAt(i), depth + 1));
        return dict.release();
    }
    }
    throw Error("a value of an unknown type cannot be written");
}

std::optional<std::string> problemWriting(const Value& value, int depth) {
    if (depth > kMaxDepth) return "the value is nested too deeply to be written";
    // A string or key with a NUL would be cut short by the library's C strings.
    if (const auto* s = value.ifString()) {
        if (s->find('\0') != std::string::npos) return "a string holds a NUL character";
    } else if (const auto* date = value.ifDate()) {
        if (date->secondsSince1970 < earliestDate().secondsSince1970 || date->secondsSince1970 > latestDate().secondsSince1970)
            return "the date " + std::to_string(date->secondsSince1970) +
                   " (seconds since 1970) is outside the range a property list file can hold here";
    } else if (const auto* a = value.ifArray()) {
        for (const Value& item : *a)
            if (auto problem = problemWriting(item, depth + 1)) return problem;
    } else if (const auto* d = value.ifDictionary()) {
        for (std::size_t i = 0; i < d->size(); ++i) {
            if (d->keyAt(i).find('\0') != std::string::npos) return "a dictionary key holds a NUL character";
            if (auto problem = problemWriting(d->valueAt(i), depth + 1)) return problem;
        }
    }
    return std::nullopt;
}

}  // namespace

Value read(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) throw Error("the property list is empty");
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) throw Error("the property list is too large");
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    plist_t root = nullptr;
    const bool binary = bytes.size() >= 8 && std::memcmp(text, "bplist00", 8) == 0;
    if (const auto problem = binary ? screenBinary(bytes) : screenXml(bytes)) throw Error(*problem);
    if (binary) plist_from_bin(text, length, &root);
    else plist_from_xml(text, length, &root);
    Node owned(root);
    if (!root)
        throw Error(binary ? "the binary property list is damaged or truncated"
                           : "the bytes are not a well-formed XML property list");
    return convert(root, 0);
}

Value read(std::string_view bytes) {
    return read(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Value readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error("cannot open \"" + path + "\": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error("\"" + path + "\" is not a regular file");
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            throw Error("cannot read \"" + path + "\": " + std::strerror(e));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
            ::close(fd);
            throw Error("\"" + path + "\" is too large for a property list");
        }
    }
    ::close(fd);
    try {
        return read(bytes);
    } catch (const Error& e) {
        throw Error("\"" + path + "\": " + e.what());
    }
}

std::string toXml(const Value& value) {
    if (const auto problem = whyNotWritable(value)) throw Error(*problem);
    Node root(build(value, 0));
    std::string xml = nodeXml(root.get());
    if (xml.empty()) throw Error("the property list could not be rendered as XML");
    return xml;
}

std::string toBinary(const Value& value) {
    if (const auto problem = whyNotWritable(value)) throw Error(*problem);
    Node root(build(value, 0));
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bin, &length);
    if (!bin) throw Error("the property list could not be rendered as a binary list");
    std::string bytes(bin, length);
    plist_to_bin_free(bin);
    return bytes;
}

std::optional<std::string> whyNotWritable(const Value& value) { return problemWriting(value, 0); }

Date earliestDate() { return Date{kReferenceDate + std::numeric_limits<std::int32_t>::min()}; }
Date latestDate() { return Date{kReferenceDate + std::numeric_limits<std::int32_t>::max()}; }

}  // namespace platform::plist
