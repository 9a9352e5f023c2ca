/*
 * Keeps a table of transformers by name and converts between a sample rate and a popup index. Both
 * directions of the conversion fall back to the last rate, so an unlisted rate such as 96000 goes
 * to index 2 and comes back as 48000.
 */
#include "CSampleRateIndexValueTransformer.h"

#include <QHash>

#include "CFormatter.h"

namespace playout {

namespace {
QHash<QString, std::shared_ptr<ValueTransformer>>& transformers() {
    // Built on first use, so registration does not depend on the order in which static objects are
    // initialised.
    static QHash<QString, std::shared_ptr<ValueTransformer>> table;
    return table;
}
}  // namespace

void ValueTransformer::setValueTransformer(const QString& name, std::shared_ptr<ValueTransformer> transformer) {
    if (transformer)
        transformers().insert(name, std::move(transformer));
    else
        transformers().remove(name);
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(const QString& name) {
    // An unknown name gives a null pointer, the default value of the hash.
    return transformers().value(name);
}

}  // namespace playout

namespace {
// The popup's rates by item index; any other rate is the last item's.
constexpr long long kRates[] = {32000, 44100, 48000};
constexpr long long kItems = sizeof kRates / sizeof kRates[0];
}  // namespace

QVariant CSampleRateIndexValueTransformer::transformedValue(const QVariant& value) const {
    if (!playout::isNumber(value))
        return QVariant();
    const long long rate = playout::integerValueOf(value);
    int index = 0;
    // Stops at the last item without comparing it, which makes that item the fallback.
    while (index < kItems - 1 && kRates[index] != rate)
        ++index;
    return index;
}

QVariant CSampleRateIndexValueTransformer::reverseTransformedValue(const QVariant& value) const {
    if (!playout::isNumber(value))
        return QVariant();
    const long long index = playout::integerValueOf(value);
    return static_cast<int>(index >= 0 && index < kItems ? kRates[index] : kRates[kItems - 1]);
}
