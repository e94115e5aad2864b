#include "app/ui/kit/SymbolImageProvider.h"

#include <QFile>
#include <QIcon>
#include <QUrl>
#include <QPainter>
#include <QSvgRenderer>

#include "app/model/DesktopEntry.h"

namespace kestrand::ui {

namespace {

const QString resourceRoot = QStringLiteral(":/qt/qml/Kestrand/Kit/");

QColor colorFrom(const QString& hex) {
    QColor color(QLatin1Char('#') + hex);
    return color.isValid() ? color : QColor(Qt::black);
}

QSize sizeFor(const QSvgRenderer& renderer, const QSize& requested) {
    QSize natural = renderer.defaultSize();
    if (requested.width() > 0 && requested.height() > 0) return requested;
    if (requested.width() > 0) return natural.scaled(requested.width(), 1 << 20, Qt::KeepAspectRatio);
    if (requested.height() > 0) return natural.scaled(1 << 20, requested.height(), Qt::KeepAspectRatio);
    return natural;
}

// The SVG drawn in one colour: its shapes (any colour) become the tint.
void paintTinted(QImage& image, QSvgRenderer& renderer, const QColor& color) {
    QImage shape(image.size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(image.size())));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shape.rect(), color);
    }
    QPainter p(&image);
    p.drawImage(0, 0, shape);
}

// The icon a desktop entry names: an absolute file, or a name the icon
// theme looks up. Null when the entry cannot be read or names nothing.
QIcon iconOfEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = file.read(1 << 20);
    const auto entry = kestrand::DesktopEntry::parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (!entry || entry->icon.empty()) return {};
    const QString icon = QString::fromStdString(entry->icon);
    if (icon.startsWith(QLatin1Char('/'))) return QIcon(icon);
    return QIcon::fromTheme(icon);
}

// The icon at the asked size; null when it has no picture to give (a theme
// lookup that found nothing still makes a non-null icon).
QImage drawnIcon(const QIcon& icon, const QSize& side) {
    if (icon.isNull()) return {};
    return icon.pixmap(side).toImage();
}

}  // namespace

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString SymbolImageProvider::symbolPath(const QString& name) {
    return resourceRoot + QStringLiteral("symbols/") + name + QStringLiteral(".svg");
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const QStringList parts = id.split(QLatin1Char('/'));
    const QString kind = parts.value(0);
    QImage image;
    if (kind == QLatin1String("symbol")) {
        QSvgRenderer renderer(symbolPath(parts.value(1)));
        if (!renderer.isValid()) qWarning("The app has no symbol named %s.", qPrintable(parts.value(1)));
        image = QImage(sizeFor(renderer, requestedSize).expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (renderer.isValid()) paintTinted(image, renderer, colorFrom(parts.value(2)));
    } else if (kind == QLatin1String("brand")) {
        // The logo in two colours (mark and word), then the wave cut out of
        // it, so whatever lies behind the view shows through the cut.
        QSvgRenderer mark(resourceRoot + QStringLiteral("brand/KestrandLogoMark.svg"));
        QSvgRenderer word(resourceRoot + QStringLiteral("brand/KestrandLogoWord.svg"));
        QSvgRenderer wave(resourceRoot + QStringLiteral("brand/KestrandWave.svg"));
        image = QImage(sizeFor(mark, requestedSize).expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        paintTinted(image, mark, colorFrom(parts.value(2)));
        if (parts.value(1) == QLatin1String("logo")) paintTinted(image, word, colorFrom(parts.value(3)));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        wave.render(&p, QRectF(QPointF(0, 0), QSizeF(image.size())));
    } else if (kind == QLatin1String("appicon")) {
        const QSize side = requestedSize.isValid() ? requestedSize : QSize(64, 64);
        image = drawnIcon(iconOfEntry(QUrl::fromPercentEncoding(parts.value(1).toUtf8())), side);
        if (image.isNull()) image = drawnIcon(QIcon::fromTheme(QStringLiteral("application-x-executable")), side);
        if (image.isNull()) {
            // Neither the entry nor the icon theme has a picture (a bare
            // theme, a name no theme knows): the kit's own app symbol in
            // the asked tint, so that the row never shows a hole.
            QSvgRenderer generic(symbolPath(QStringLiteral("app")));
            image = QImage(side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            paintTinted(image, generic, colorFrom(parts.value(2)));
        }
    } else {
        qWarning("The app cannot draw the image %s.", qPrintable(id));
        image = QImage(requestedSize.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size) *size = image.size();
    return image;
}

}  // namespace kestrand::ui
