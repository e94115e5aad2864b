/*
 * Searches the module folders in the app's compiled-in resources.
 */
#include "app/ui/shell/ScreenRegistry.h"

#include <QDir>
#include <QFile>

namespace kestrand::ui {

QString ScreenRegistry::url(const QString& name) {
    // The name becomes part of a path, so one that could lead out of a module's folder finds
    // nothing.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1String(".."))) return {};
    const QDir modules(QStringLiteral(":/qt/qml/Kestrand"));
    for (const QString& module : modules.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (module == QLatin1String("Kit") || module == QLatin1String("Shell")) continue;
        const QString file = modules.filePath(module) + QLatin1Char('/') + name + QStringLiteral(".qml");
        // The path begins with ":/", so "qrc" in front completes the URL.
        if (QFile::exists(file)) return QStringLiteral("qrc") + file;
    }
    return {};
}

}  // namespace kestrand::ui
