#include "CSampleRateIndexValueTransformer.h"

#include <QHash>

#include "CFormatter.h"

namespace playout {

namespace {
QHash<QString, std::shared_ptr<ValueTransformer>>& transformers() {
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
    return transformers().value(name);
}

}  // namespace playout

QVariant CSampleRateIndexValueTransformer::transformedValue(const QVariant& value) const {
    if (!playout::isNumber(value))
        return QVariant();
    switch (playout::integerValueOf(value)) {
    case 32000:
        return 0;
    case 44100:
        return 1;
    default:
        return 2;
    }
}

QVariant CSampleRateIndexValueTransformer::reverseTransformedValue(const QVariant& value) const {
    if (!playout::isNumber(value))
        return QVariant();
    switch (playout::integerValueOf(value)) {
    case 0:
        return 32000;
    case 1:
        return 44100;
    default:
        return 48000;
    }
}
