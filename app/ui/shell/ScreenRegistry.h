#pragma once
// Finds a screen's QML file by its component name in whichever module
// provides it, so the shell loads BlocksView, SetupDialog or MenuBarPanel
// without naming their modules: a screen folder that adds the file is found.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrand::ui {

class ScreenRegistry : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Screens)
    QML_SINGLETON
public:
    explicit ScreenRegistry(QObject* parent = nullptr) : QObject(parent) {}

    // "qrc:/qt/qml/Kestrand/<Module>/<name>.qml" of the first module (by
    // name) that has the file, or "" when none has it. The shell's own and
    // the kit's files are never screens.
    Q_INVOKABLE static QString url(const QString& name);
};

}  // namespace kestrand::ui
