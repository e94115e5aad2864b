// The artwork in the app's resources: every symbol the screens name draws
// something in the asked colour, the logo has its wave cut out, and the app
// icon loads.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>

#include "app/ui/kit/SymbolImageProvider.h"
#include "app/ui/shell/TrayIcon.h"

namespace kestrand::ui {
namespace {

// Opaque pixels of the image, and whether all of them have the colour.
int paintedPixels(const QImage& image, QColor color, bool* allInColor) {
    int painted = 0;
    *allInColor = true;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 255) continue;
            ++painted;
            if (pixel.rgb() != color.rgb()) *allInColor = false;
        }
    }
    return painted;
}

TEST(ArtworkTest, EverySymbolTheScreensNameIsDrawnInItsTint) {
    const char* names[] = {
        "app", "arrow.up.right", "calendar", "checkmark", "checkmark.circle.fill", "chevron.down", "chevron.left",
        "circle", "circle.dotted", "circle.lefthalf.filled", "clock", "dice.fill", "exclamationmark.circle.fill",
        "exclamationmark.shield", "exclamationmark.triangle.fill", "eye.slash.fill", "globe", "infinity",
        "largecircle.fill.circle", "list.bullet", "lock.fill", "lock.open.fill", "magnifyingglass", "pencil",
        "person.2.fill", "plus", "shield.fill", "shield.lefthalf.filled", "slider.horizontal.3", "sun.max", "xmark",
    };
    SymbolImageProvider provider;
    const QColor tint(0xB9, 0x45, 0x1A);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        QSize size;
        const QImage image = provider.requestImage(QStringLiteral("symbol/%1/b9451a").arg(QLatin1String(name)), &size, QSize(48, 48));
        EXPECT_EQ(size, QSize(48, 48));
        bool allInTint = false;
        EXPECT_GT(paintedPixels(image, tint, &allInTint), 20);
        EXPECT_TRUE(allInTint);
    }
}

TEST(ArtworkTest, UnknownSymbolIsAnEmptyImage) {
    SymbolImageProvider provider;
    QSize size;
    const QImage image = provider.requestImage(QStringLiteral("symbol/no.such.symbol/000000"), &size, QSize(16, 16));
    bool all = false;
    EXPECT_EQ(size, QSize(16, 16));
    EXPECT_EQ(paintedPixels(image, Qt::black, &all), 0);
}

TEST(ArtworkTest, LogoHasTheWaveCutOut) {
    SymbolImageProvider provider;
    QSize size;
    // Mark in the accent, word in black, at the artwork's own proportions.
    const QImage logo = provider.requestImage(QStringLiteral("brand/logo/b9451a/000000"), &size, QSize(474, 156));
    ASSERT_EQ(size, QSize(474, 156));
    // The middle of the mark is filled; the wave's middle, at the mark's
    // centre line, is see-through.
    const double scale = 474 / 236.88;
    EXPECT_EQ(logo.pixelColor(int(37.5 * scale), int(20 * scale)).alpha(), 255);
    EXPECT_EQ(logo.pixelColor(int(37.5 * scale), int(45.2 * scale)).alpha(), 0);
    // The word is drawn right of the mark.
    bool allBlack = false;
    EXPECT_GT(paintedPixels(logo.copy(int(80 * scale), 0, int(150 * scale), 156), Qt::black, &allBlack), 200);
}

TEST(ArtworkTest, AppIconLoads) {
    const QIcon icon = TrayIcon::appIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(22, 22).isNull());
}

}  // namespace
}  // namespace kestrand::ui
