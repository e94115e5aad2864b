#pragma once
// Installed apps for the add-to-list dialog's Quick Tests, set from QML
// (import Kestrand.Fixtures) instead of the machine's own:
//
//   AppsFixture { id: apps }
//   apps.give(dialog.model, 60)   // "App 01" ... "App 60"

#include <QObject>

namespace kestrand::ui::testing {

class AppsFixture : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Hands the dialog's model `count` apps as if its scan had read them
    // (they arrive on the model's thread, after any scan already running).
    Q_INVOKABLE void give(QObject* addToListModel, int count);
};

}  // namespace kestrand::ui::testing
