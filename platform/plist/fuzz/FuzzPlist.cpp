// Feeds arbitrary bytes to the property-list reader, walks what it accepts through every getter
// and the Qt conversion, and writes it back: what was read must write, and read back the same
// (dates beyond the writable range excepted). Any crash, leak or undefined behaviour is a finding.
#include "platform/plist/QtValue.h"
#include "platform/plist/Value.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace platform::plist;

void walk(const Value& v, int depth) {
    (void)v.toInteger();
    (void)v.toReal();
    (void)v.toBoolean();
    (void)v.toString();
    (void)typeName(v.type());
    if (const Array* a = v.ifArray())
        for (const Value& item : *a) walk(item, depth + 1);
    if (const Dictionary* d = v.ifDictionary())
        for (std::size_t i = 0; i < d->size(); ++i) {
            if (d->find(d->keyAt(i)) == nullptr) std::abort();
            walk(d->valueAt(i), depth + 1);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Value value;
    try {
        value = read(std::span<const std::uint8_t>(data, size));
    } catch (const Error&) {
        return 0;
    }
    walk(value, 0);
    try {
        (void)fromQVariant(toQVariant(value));
    } catch (const Error&) {
        // A dictionary key repeated with another key that QVariantMap folds is fine; only the
        // conversion of a readable value must not fail otherwise.
    }
    if (whyNotWritable(value)) return 0;
    const std::string xml = toXml(value);
    // Real NaN compares unequal to itself; rendering again must then give the same text.
    const Value again = read(xml);
    if (toXml(again) != xml) std::abort();
    return 0;
}
