// Value transformers: a value of the model shown as another in a control (a sample rate as the index
// of its popup item), found by the name under which they were registered.
#pragma once

#include <memory>

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace playout {

class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;
    virtual QMetaType transformedValueType() const = 0;
    virtual bool allowsReverseTransformation() const = 0;
    virtual QVariant transformedValue(const QVariant& value) const = 0;
    virtual QVariant reverseTransformedValue(const QVariant& value) const = 0;

    // The process-wide table of named transformers, used from the main thread. Registering under a
    // name already taken replaces the earlier transformer; null removes it.
    static void setValueTransformer(const QString& name, std::shared_ptr<ValueTransformer> transformer);
    static std::shared_ptr<ValueTransformer> valueTransformerForName(const QString& name);
};

}  // namespace playout

// A sample rate and the index of the rate popup's item: 32000 is 0, 44100 is 1, any other rate 2
// (48000). What is not a number transforms to no value either way.
class CSampleRateIndexValueTransformer : public playout::ValueTransformer {
public:
    // The name the preferences window registers it under.
    static QString registrationName() { return QStringLiteral("SampleRateIndexValueTransformer"); }

    QMetaType transformedValueType() const override { return QMetaType::fromType<int>(); }
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
};
