/*
 * Passes each preference lookup straight to the defaults, keeping no value.
 */
#include "DefaultsAsRunPreferences.h"

#include "platform/defaults/Defaults.h"

namespace playout {

QVariant DefaultsAsRunPreferences::valueForKey(const QString& key) const { return _defaults.value(key); }

}  // namespace playout
