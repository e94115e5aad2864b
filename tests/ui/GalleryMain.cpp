// The screen gallery: renders every fixture under the given folders in light
// and dark to PNG files for review, and fails when a fixture does not load,
// logs a QML warning, renders nothing, or lacks one of its key texts.
//
//   kestrand_gallery --out <dir> <fixture folder>...
//
// A fixture is a QML file whose root item is the content to render, with
//   property string fixtureName            (default: the file's base name)
//   property size fixtureSize              (default: 1000 × 640)
//   property var variants: [ { name, texts: [...], setup: function (state, root) {...} } ]
// Each variant starts from a fresh fake state and a fresh item, so a screen's
// own state never leaks from one picture into the next. A screen folder adds
// its fixtures by adding files to a folder the gallery is run on.
#include <QDir>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QTextStream>

#include <cstdio>
#include <memory>

#include "KestrandQmlImports.h"
#include "app/ui/kit/Appearance.h"
#include "app/ui/kit/KeyboardUse.h"
#include "app/ui/kit/KitEngine.h"
#include "support/FakeAppState.h"

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// Every text an item tree shows: labels, fields and their placeholders,
// of items that are visible.
void collectTexts(QQuickItem* item, QStringList& texts) {
    if (!item || !item->isVisible() || item->opacity() <= 0.0) return;
    for (const char* name : {"text", "placeholderText"}) {
        const QVariant value = item->property(name);
        if (value.userType() == QMetaType::QString && !value.toString().isEmpty()) texts << value.toString();
    }
    for (QQuickItem* child : item->childItems()) collectTexts(child, texts);
}

bool showsText(const QStringList& texts, const QString& wanted) {
    for (const QString& text : texts) {
        if (text.contains(wanted)) return true;
    }
    return false;
}

// An image of a single colour shows nothing of the fixture.
bool isBlank(const QImage& image) {
    if (image.isNull()) return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

class Gallery {
public:
    Gallery(QQmlEngine& engine, kestrand::ui::testing::FakeAppState& state, QDir outDir)
        : engine_(engine), state_(state), outDir_(std::move(outDir)) {
        QObject::connect(&engine_, &QQmlEngine::warnings, [this](const QList<QQmlError>& warnings) {
            for (const auto& w : warnings) warnings_ << w.toString();
        });
    }

    int failures() const { return failures_; }
    int pictures() const { return pictures_; }

    void renderFile(const QString& path) {
        QQmlComponent component(&engine_, QUrl::fromLocalFile(path));
        if (component.isError()) {
            fail(path, component.errorString());
            return;
        }
        // A first instance only to read the fixture's description.
        std::unique_ptr<QObject> probe(component.create());
        if (!probe) {
            fail(path, component.errorString());
            return;
        }
        QString name = probe->property("fixtureName").toString();
        if (name.isEmpty()) name = QFileInfo(path).baseName();
        QSize size = probe->property("fixtureSize").toSize();
        if (!size.isValid()) size = QSize(1000, 640);
        QJSValue variants = probe->property("variants").value<QJSValue>();
        const int count = variants.isArray() ? variants.property(QStringLiteral("length")).toInt() : 0;
        if (count == 0) {
            renderVariant(component, name, size, QJSValue());
        } else {
            for (int i = 0; i < count; ++i) renderVariant(component, name, size, variants.property(static_cast<quint32>(i)));
        }
    }

private:
    void fail(const QString& what, const QString& why) {
        ++failures_;
        out() << "FAIL " << what << ": " << why.trimmed() << Qt::endl;
    }

    void renderVariant(QQmlComponent& component, const QString& fixture, QSize size, const QJSValue& variant) {
        const QString variantName = variant.isObject() ? variant.property(QStringLiteral("name")).toString() : QString();
        const QString base = variantName.isEmpty() ? fixture : fixture + QLatin1Char('-') + variantName;
        QStringList wanted;
        const QJSValue texts = variant.property(QStringLiteral("texts"));
        for (int i = 0, n = texts.property(QStringLiteral("length")).toInt(); i < n; ++i) {
            wanted << texts.property(static_cast<quint32>(i)).toString();
        }
        for (const char* appearance : {"light", "dark"}) {
            const QString picture = base + QLatin1Char('-') + QLatin1String(appearance);
            warnings_.clear();
            state_.reset();
            kestrand::ui::Appearance::shared()->setChoice(QLatin1String(appearance));

            QQuickWindow window;
            window.resize(size);
            std::unique_ptr<QObject> object(component.beginCreate(engine_.rootContext()));
            auto* item = qobject_cast<QQuickItem*>(object.get());
            if (!item) {
                fail(picture, QStringLiteral("the fixture's root is not an item"));
                return;
            }
            item->setParentItem(window.contentItem());
            item->setSize(QSizeF(size));
            component.completeCreate();
            QJSValue setup = variant.property(QStringLiteral("setup"));
            if (setup.isCallable()) {
                const QJSValue result = setup.call({engine_.toScriptValue(static_cast<QObject*>(&state_)), engine_.newQObject(item)});
                if (result.isError()) {
                    fail(picture, QStringLiteral("setup: ") + result.toString());
                    continue;
                }
            }
            window.show();
            if (!QTest::qWaitForWindowExposed(&window)) {
                fail(picture, QStringLiteral("the window does not show"));
                continue;
            }
            // Layouts settle, images load and the dialogs finish their fade.
            QTest::qWait(180);
            const QImage image = window.grabWindow();
            ++pictures_;
            if (isBlank(image)) fail(picture, QStringLiteral("nothing is drawn"));
            if (!image.save(outDir_.filePath(picture + QStringLiteral(".png")))) fail(picture, QStringLiteral("cannot write the PNG"));
            QStringList shown;
            collectTexts(window.contentItem(), shown);
            for (const QString& text : wanted) {
                if (!showsText(shown, text)) fail(picture, QStringLiteral("missing text “") + text + QStringLiteral("”"));
            }
            for (const QString& warning : warnings_) fail(picture, QStringLiteral("QML warning: ") + warning);
            out() << "rendered " << picture << ".png" << Qt::endl;
            object.reset();
            window.close();
            // What the fixture's loaders left for later deletion goes now, so
            // that no half-gone view of this picture hears the next
            // picture's fixtures.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // The fixture's own engine objects die with it; the state stays.
        Q_UNUSED(fixture);
    }

    QQmlEngine& engine_;
    kestrand::ui::testing::FakeAppState& state_;
    QDir outDir_;
    QStringList warnings_;
    int failures_ = 0;
    int pictures_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("studio.velno"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrand gallery"));
    QSettings().clear();

    QStringList args = app.arguments().mid(1);
    QString outPath;
    QStringList folders;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size()) {
            outPath = args[++i];
        } else {
            folders << args[i];
        }
    }
    if (outPath.isEmpty() || folders.isEmpty()) {
        std::fprintf(stderr, "usage: kestrand_gallery --out <dir> <fixture folder>...\n");
        return 2;
    }
    if (!kestrand::ui::loadFonts()) return 1;
    auto* state = kestrand::ui::testing::registerFakeCore();
    kestrand::ui::KeyboardUse::shared();
    kestrand::ui::Appearance::shared()->start(nullptr);

    QDir outDir;
    if (!outDir.mkpath(outPath)) {
        std::fprintf(stderr, "gallery: cannot make %s\n", qPrintable(outPath));
        return 1;
    }
    outDir.setPath(outPath);

    QQmlEngine engine;
    kestrand::ui::addImportPaths(engine);
    kestrand::ui::prepareEngine(engine);
    Gallery gallery(engine, *state, outDir);
    int files = 0;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name)) {
            ++files;
            gallery.renderFile(dir.filePath(file));
        }
    }
    out() << gallery.pictures() << " pictures from " << files << " fixtures in " << outDir.absolutePath()
          << ", " << gallery.failures() << " failures" << Qt::endl;
    if (files == 0) {
        out() << "FAIL no fixtures found" << Qt::endl;
        return 1;
    }
    return gallery.failures() == 0 ? 0 : 1;
}
