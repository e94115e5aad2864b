#pragma once
// Draws the app's SVG symbols and brand artwork tinted from the palette, for
// QML images with sources of the form
//   image://kestrand/symbol/<name>/<rrggbb>   a symbol in one colour
//   image://kestrand/brand/logo/<rrggbb>/<rrggbb>   logo (mark, word), wave cut out
//   image://kestrand/appicon/<percent-encoded path>/<rrggbb>  an app's icon from its desktop
//       entry, else the theme's generic one, else the kit's app symbol in the colour
// An unknown name gives an empty image of the asked size (and a warning).

#include <QQuickImageProvider>

namespace kestrand::ui {

class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The SVG file of a symbol in the app's resources.
    static QString symbolPath(const QString& name);
};

}  // namespace kestrand::ui
