/*
 * Keeps the switch in QSettings, on until first set, and ends a check at once by calling
 * `finished_` before returning.
 */
#include "app/core/NullUpdateBackend.h"

#include <QSettings>

namespace kestrand {

bool NullUpdateBackend::automaticChecks() const {
    return QSettings().value(automaticChecksKey, true).toBool();
}

void NullUpdateBackend::setAutomaticChecks(bool on) { QSettings().setValue(automaticChecksKey, on); }

void NullUpdateBackend::checkForUpdates() {
    if (finished_) finished_();
}

}  // namespace kestrand
