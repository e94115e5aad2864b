// The Qt Quick Test runner of the `ui` label: each tst_*.qml under this
// folder's subfolders runs as its own ctest test, offscreen with the
// software renderer, against the fake app core (K.AppState and the
// services) and the app's own QML modules.
#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QSettings>
#include <QtQuickTest>

#include "KestrandQmlImports.h"
#include "app/ui/kit/Appearance.h"
#include "app/ui/kit/ClickOutside.h"
#include "app/ui/kit/KeyboardUse.h"
#include "app/ui/kit/KitEngine.h"
#include "support/FakeAppState.h"

class UiTestSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        QCoreApplication::setOrganizationName(QStringLiteral("studio.velno"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestrand"));
        // Each test file starts from no stored settings (system appearance).
        QSettings().clear();
        // App icons come from an icon theme of the tests' own, so that what
        // the screens draw does not hang on the machine's themes.
        QIcon::setThemeSearchPaths({QStringLiteral(KESTRAND_UI_TEST_ICONS)});
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(QStringLiteral("kestrand-test"));
        QIcon::setFallbackThemeName(QStringLiteral("kestrand-test"));
        if (!kestrand::ui::loadFonts()) qFatal("The UI tests need the Inter font (fonts-inter).");
        kestrand::ui::testing::registerFakeCore();
        kestrand::ui::KeyboardUse::shared();
        kestrand::ui::ClickOutside::install();
        kestrand::ui::Appearance::shared()->start(nullptr);
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        kestrand::ui::addImportPaths(*engine);
        kestrand::ui::prepareEngine(*engine);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(kestrand_ui, UiTestSetup)

#include "UiTestMain.moc"
