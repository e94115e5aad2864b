#pragma once
// The app core's types as QML knows them. The core stays free of QML
// macros; these thin foreign registrations name its classes, value types
// and enumerations for QML (K.Protection.Level, the status value types).
// The one state object and the services are offered as singletons by
// registerCoreObject (KitEngine.h), so that tests can put fakes in their
// place.

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "app/core/AppState.h"
#include "app/core/Confirmation.h"
#include "app/core/DaemonClient.h"
#include "app/core/DaemonStatus.h"
#include "app/core/FilterInstaller.h"
#include "app/core/FilterStatus.h"
#include "app/core/ProtectionLevel.h"

namespace kestrand::ui::foreign {

struct AppStateType {
    Q_GADGET
    QML_FOREIGN(kestrand::AppState)
    QML_NAMED_ELEMENT(AppStateType)
    QML_UNCREATABLE("The app has one state object: K.AppState.")
};

struct DaemonClientType {
    Q_GADGET
    QML_FOREIGN(kestrand::DaemonClient)
    QML_NAMED_ELEMENT(DaemonClient)
    QML_UNCREATABLE("The service client is K.AppState.daemon.")
};

struct FilterInstallerType {
    Q_GADGET
    QML_FOREIGN(kestrand::FilterInstaller)
    QML_NAMED_ELEMENT(FilterInstaller)
    QML_UNCREATABLE("The filter installer is K.AppState.filter.")
};

struct DaemonStatusType {
    Q_GADGET
    QML_FOREIGN(kestrand::DaemonStatus)
    QML_NAMED_ELEMENT(daemonStatus)
    QML_UNCREATABLE("A status comes from the service client.")
};

struct FilterStatusType {
    Q_GADGET
    QML_FOREIGN(kestrand::FilterStatus)
    QML_NAMED_ELEMENT(filterStatus)
    QML_UNCREATABLE("A status comes from the filter installer.")
};

struct ConfirmationType {
    Q_GADGET
    QML_FOREIGN(kestrand::Confirmation)
    QML_NAMED_ELEMENT(confirmation)
    QML_UNCREATABLE("Ask with K.AppState.askConfirmation.")
};

// K.Protection.working ... as AppState.protectionLevel reports them.
namespace ProtectionType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(kestrand::Protection)
QML_NAMED_ELEMENT(Protection)
}  // namespace ProtectionType

}  // namespace kestrand::ui::foreign
