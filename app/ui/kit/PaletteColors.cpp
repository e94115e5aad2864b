/*
 * Turns the model's colours into QColor for the appearance in force at the moment of the call.
 * Nothing is cached: each read asks Appearance again, and its isDarkChanged is passed on as
 * changed() so that bindings read anew.
 */
#include "app/ui/kit/PaletteColors.h"

#include <QJSEngine>

#include "app/ui/kit/Appearance.h"

namespace kestrand::ui {

PaletteColors::PaletteColors(QObject* parent) : QObject(parent) {
    connect(Appearance::shared(), &Appearance::isDarkChanged, this, &PaletteColors::changed);
}

PaletteColors* PaletteColors::create(QQmlEngine*, QJSEngine*) {
    return new PaletteColors;  // the engine owns it
}

bool PaletteColors::isDark() const { return Appearance::shared()->isDark(); }

QColor PaletteColors::toQColor(kestrand::RgbColor color) {
    return QColor(color.redByte(), color.greenByte(), color.blueByte());
}

QColor PaletteColors::resolve(kestrand::DynamicColor color) const {
    return toQColor(color.resolve(isDark()));
}

QColor PaletteColors::alpha(const QColor& color, double opacity) const {
    QColor c = color;
    // Scales the colour's own alpha instead of replacing it: alpha 0.5 at opacity 0.5 gives 0.25,
    // and an opaque colour gets the opacity itself.
    c.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return c;
}

QVariantMap PaletteColors::listColors() const {
    QVariantMap colors;
    for (const auto& c : kestrand::ListColor::allCases()) {
        const auto raw = c.rawValue();
        // The length is passed along, so the conversion does not rely on a terminating zero.
        colors.insert(QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())),
                      QVariantMap{{QStringLiteral("fill"), resolve(c.fill())},
                                  {QStringLiteral("foreground"), resolve(c.foreground())}});
    }
    return colors;
}

QColor PaletteColors::listFill(const QString& color) const {
    // An empty result from fromRawValue() becomes a default-built ListColor, so the caller gets a
    // colour for whatever word it passes.
    const auto c = kestrand::ListColor::fromRawValue(color.toStdString()).value_or(kestrand::ListColor());
    return resolve(c.fill());
}

QColor PaletteColors::listForeground(const QString& color) const {
    const auto c = kestrand::ListColor::fromRawValue(color.toStdString()).value_or(kestrand::ListColor());
    return resolve(c.foreground());
}

}  // namespace kestrand::ui
