// The as-run log's preferences read from the program's user defaults, registered values included.
#pragma once

#include "AsRunPreferences.h"

namespace platform::defaults {
class Defaults;
}

namespace playout {

class DefaultsAsRunPreferences : public AsRunPreferences {
public:
    // Reads `defaults`, which must outlive this object.
    explicit DefaultsAsRunPreferences(const platform::defaults::Defaults& defaults) : _defaults(defaults) {}
    QVariant valueForKey(const QString& key) const override;

private:
    const platform::defaults::Defaults& _defaults;
};

}  // namespace playout
