/*
 * Prepares fonts, images and core objects for QML. registerCoreObject() puts each object in one
 * process-wide table and registers a singleton whose factory hands out that same pointer;
 * coreObject() reads the table. The table holds QPointers but the factory a plain pointer, so a
 * registered object must outlive the engines that use it.
 */
#include "app/ui/kit/KitEngine.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QJSEngine>
#include <QQmlEngine>

#include "app/ui/kit/FocusInView.h"
#include "app/ui/kit/SymbolImageProvider.h"

namespace kestrand::ui {

namespace {
// Where Debian's fonts-inter puts the font.
constexpr const char* interPackageDir = "/usr/share/fonts/opentype/inter";
}

bool loadFonts() {
    QString dir = qEnvironmentVariable("KESTRAND_FONT_DIR");
    // A variable that is set but empty falls back to the package folder too.
    if (dir.isEmpty()) dir = QString::fromLatin1(interPackageDir);
    // The upright cuts the screens use; italics are never drawn.
    const QStringList files = QDir(dir).entryList({QStringLiteral("Inter-*.otf"), QStringLiteral("Inter-*.ttf")}, QDir::Files);
    int loaded = 0;
    for (const QString& file : files) {
        if (file.contains(QLatin1String("Italic"))) continue;
        // addApplicationFont() returns -1 on failure and an id from 0 up otherwise, so 0 counts as
        // loaded.
        if (QFontDatabase::addApplicationFont(dir + QLatin1Char('/') + file) >= 0) ++loaded;
    }
    if (loaded == 0) {
        qWarning("The app finds no Inter font in %s and draws in the system font.", qPrintable(dir));
        // Leaves before setFont(), so the application font stays as it was.
        return false;
    }
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(13);
    font.setHintingPreference(QFont::PreferNoHinting);
    QGuiApplication::setFont(font);
    return true;
}

void prepareEngine(QQmlEngine& engine) {
    // Every window the engine shows keeps the keyboard's place in sight.
    FocusInView::install();
    // A second call for the same engine keeps the provider it has; the engine owns it once added.
    if (!engine.imageProvider(QStringLiteral("kestrand"))) {
        engine.addImageProvider(QStringLiteral("kestrand"), new SymbolImageProvider);
    }
}

namespace {
QHash<QByteArray, QPointer<QObject>>& coreObjects() {
    static QHash<QByteArray, QPointer<QObject>> objects;
    return objects;
}
}  // namespace

// Null both for a name never registered and for an object destroyed since, as QPointer clears
// itself.
QObject* coreObject(const char* name) { return coreObjects().value(QByteArray(name)); }

void registerCoreObject(const char* name, QObject* object) {
    coreObjects().insert(QByteArray(name), object);
    qmlRegisterSingletonType<QObject>("Kestrand.Kit", 1, 0, name,
                                      [object](QQmlEngine*, QJSEngine*) -> QObject* {
                                          // Keeps the engine from deleting an object that belongs
                                          // to the app core.
                                          QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
                                          return object;
                                      });
}

}  // namespace kestrand::ui
