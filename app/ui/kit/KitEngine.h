#pragma once
// What every program that shows the app's QML needs before it loads a file:
// the bundled font as the application font, the symbol images, and the core
// objects as singletons of Kestrand.Kit.
//
//   kestrand::ui::loadFonts();                        // after QGuiApplication
//   kestrand::ui::registerCoreObject("AppState", s);  // before any engine loads
//   kestrand::ui::prepareEngine(engine);

#include <QString>

class QObject;
class QQmlEngine;

namespace kestrand::ui {

// Loads Inter from the installed font package (or from the folder in
// KESTRAND_FONT_DIR) and makes it the application font. Returns false, and
// says so in the log, when no file loads; the app then draws in the
// system's font.
bool loadFonts();

// The symbol and brand image provider (image://kestrand/...), and the
// monitor that scrolls the keyboard's control into view (FocusInView).
void prepareEngine(QQmlEngine& engine);

// Offers an object of the app core to QML as the singleton K.<name>
// (AppState, LoginItem, ScheduleNotifier, Updater, Support, ...). QML reads
// its properties as the object declares them, so a test can offer a fake.
// Call once per name, before the first engine imports Kestrand.Kit.
void registerCoreObject(const char* name, QObject* object);

// The object registered under that name, or null.
QObject* coreObject(const char* name);

}  // namespace kestrand::ui
