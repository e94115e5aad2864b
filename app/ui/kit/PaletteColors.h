/*
 * Gives QML its colours as read-only properties. Each colour property has an inline getter that
 * passes the constant of the same name in kestrand::Palette to resolve(), which picks the value
 * for the appearance in force during that read. No colour is stored here, so a binding stays right
 * by reading again when changed() is emitted, the one signal that all the properties share.
 */
#pragma once
// The palette for QML, as the singleton Palette of Kestrand.Kit: every
// shared colour resolved for the current appearance, and the list colours.
// When the appearance changes, changed() re-colours every binding at once.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/model/Palette.h"

// Only pointers to the engines appear below, so forward declarations are enough and files that
// include this header are spared the engine headers.
class QQmlEngine;
class QJSEngine;

namespace kestrand::ui {

// A new colour needs three things: the constant in kestrand::Palette, a getter here and a
// Q_PROPERTY naming that getter. Keep NOTIFY changed on it; without it a binding would go on
// showing the colour of the previous appearance. QML knows this class as Palette, while in C++
// kestrand::Palette is the separate model type that holds the constants.
class PaletteColors : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Palette)
    QML_SINGLETON
    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY changed)
    Q_PROPERTY(QColor sidebarBackground READ sidebarBackground NOTIFY changed)
    Q_PROPERTY(QColor sidebarBorder READ sidebarBorder NOTIFY changed)
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(QColor textLabel READ textLabel NOTIFY changed)
    Q_PROPERTY(QColor controlText READ controlText NOTIFY changed)
    Q_PROPERTY(QColor icon READ icon NOTIFY changed)
    Q_PROPERTY(QColor accentTint READ accentTint NOTIFY changed)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY changed)
    Q_PROPERTY(QColor accentBright READ accentBright NOTIFY changed)
    Q_PROPERTY(QColor textStatus READ textStatus NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor panelBorder READ panelBorder NOTIFY changed)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY changed)
    Q_PROPERTY(QColor selectedFill READ selectedFill NOTIFY changed)
    Q_PROPERTY(QColor hoverFill READ hoverFill NOTIFY changed)
    Q_PROPERTY(QColor subtleDivider READ subtleDivider NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor controlFill READ controlFill NOTIFY changed)
    Q_PROPERTY(QColor controlBorder READ controlBorder NOTIFY changed)
    Q_PROPERTY(QColor focusBorder READ focusBorder NOTIFY changed)
    Q_PROPERTY(QColor controlBorderHover READ controlBorderHover NOTIFY changed)
    Q_PROPERTY(QColor mutedFill READ mutedFill NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY changed)
    Q_PROPERTY(QColor neutralFill READ neutralFill NOTIFY changed)
    Q_PROPERTY(QColor hardBadgeFill READ hardBadgeFill NOTIFY changed)
    Q_PROPERTY(QColor hardBadgeText READ hardBadgeText NOTIFY changed)
    Q_PROPERTY(QColor softBadgeFill READ softBadgeFill NOTIFY changed)
    Q_PROPERTY(QColor track READ track NOTIFY changed)
    Q_PROPERTY(QColor accentHover READ accentHover NOTIFY changed)
    Q_PROPERTY(QColor accentWash READ accentWash NOTIFY changed)
    Q_PROPERTY(QColor backdrop READ backdrop NOTIFY changed)
    Q_PROPERTY(QColor alertFill READ alertFill NOTIFY changed)
    Q_PROPERTY(QColor alertBorder READ alertBorder NOTIFY changed)
    Q_PROPERTY(QColor okFill READ okFill NOTIFY changed)
    Q_PROPERTY(QColor okText READ okText NOTIFY changed)
    Q_PROPERTY(QColor destructive READ destructive NOTIFY changed)

public:
    // Connects to the shared Appearance, so an object made directly in C++ follows the appearance
    // just as one made for an engine does.
    explicit PaletteColors(QObject* parent = nullptr);
    // Makes a new object at each call, ignores both arguments and keeps no pointer, so ownership
    // passes to the caller. It does nothing beyond the default constructor. Separate engines can
    // hold separate objects; these stay in step because they listen to the same Appearance.
    static PaletteColors* create(QQmlEngine*, QJSEngine*);

    // Asked of Appearance at each call and not kept here. resolve() uses this same answer, so the
    // flag and the colours agree.
    bool isDark() const;
    // The getters from here on share one path. In the dark appearance, divider() calls
    // resolve(Palette::divider), which asks that constant for its dark value and hands the result
    // to toQColor(). They return by value: a caller that keeps the QColor keeps the colour of that
    // moment.
    QColor pageBackground() const { return resolve(kestrand::Palette::pageBackground); }
    QColor sidebarBackground() const { return resolve(kestrand::Palette::sidebarBackground); }
    QColor sidebarBorder() const { return resolve(kestrand::Palette::sidebarBorder); }
    QColor divider() const { return resolve(kestrand::Palette::divider); }
    QColor textLabel() const { return resolve(kestrand::Palette::textLabel); }
    QColor controlText() const { return resolve(kestrand::Palette::controlText); }
    QColor icon() const { return resolve(kestrand::Palette::icon); }
    QColor accentTint() const { return resolve(kestrand::Palette::accentTint); }
    QColor accentText() const { return resolve(kestrand::Palette::accentText); }
    QColor accentBright() const { return resolve(kestrand::Palette::accentBright); }
    QColor textStatus() const { return resolve(kestrand::Palette::textStatus); }
    QColor success() const { return resolve(kestrand::Palette::success); }
    QColor panelBorder() const { return resolve(kestrand::Palette::panelBorder); }
    QColor textTertiary() const { return resolve(kestrand::Palette::textTertiary); }
    QColor selectedFill() const { return resolve(kestrand::Palette::selectedFill); }
    QColor hoverFill() const { return resolve(kestrand::Palette::hoverFill); }
    QColor subtleDivider() const { return resolve(kestrand::Palette::subtleDivider); }
    QColor textPrimary() const { return resolve(kestrand::Palette::textPrimary); }
    QColor textSecondary() const { return resolve(kestrand::Palette::textSecondary); }
    QColor accent() const { return resolve(kestrand::Palette::accent); }
    QColor controlFill() const { return resolve(kestrand::Palette::controlFill); }
    QColor controlBorder() const { return resolve(kestrand::Palette::controlBorder); }
    QColor focusBorder() const { return resolve(kestrand::Palette::focusBorder); }
    QColor controlBorderHover() const { return resolve(kestrand::Palette::controlBorderHover); }
    QColor mutedFill() const { return resolve(kestrand::Palette::mutedFill); }
    QColor surface() const { return resolve(kestrand::Palette::surface); }
    QColor cardBorder() const { return resolve(kestrand::Palette::cardBorder); }
    QColor neutralFill() const { return resolve(kestrand::Palette::neutralFill); }
    QColor hardBadgeFill() const { return resolve(kestrand::Palette::hardBadgeFill); }
    QColor hardBadgeText() const { return resolve(kestrand::Palette::hardBadgeText); }
    QColor softBadgeFill() const { return resolve(kestrand::Palette::softBadgeFill); }
    QColor track() const { return resolve(kestrand::Palette::track); }
    QColor accentHover() const { return resolve(kestrand::Palette::accentHover); }
    QColor accentWash() const { return resolve(kestrand::Palette::accentWash); }
    // Comes out opaque like the other colours, since toQColor() passes no alpha; for a see-through
    // layer, put the result through alpha().
    QColor backdrop() const { return resolve(kestrand::Palette::backdrop); }
    QColor alertFill() const { return resolve(kestrand::Palette::alertFill); }
    QColor alertBorder() const { return resolve(kestrand::Palette::alertBorder); }
    QColor okFill() const { return resolve(kestrand::Palette::okFill); }
    QColor okText() const { return resolve(kestrand::Palette::okText); }
    QColor destructive() const { return resolve(kestrand::Palette::destructive); }

    // The list colours by raw word: listColors.teal.fill, ....foreground.
    // Bind to this one: it notifies when the appearance changes.
    Q_PROPERTY(QVariantMap listColors READ listColors NOTIFY changed)
    QVariantMap listColors() const;

    // The list colours by their raw word ("teal" ...); an unknown word gets
    // the first colour, as a list read from an older file would. For
    // imperative code: a binding that calls these does not follow the
    // appearance (bind to listColors instead).
    Q_INVOKABLE QColor listFill(const QString& color) const;
    // Uses the same lookup and fallback as listFill(), so an unknown word gets the fill and the
    // foreground of the same list colour and the two still belong together.
    Q_INVOKABLE QColor listForeground(const QString& color) const;

    // A colour at an opacity, applied where it is drawn.
    Q_INVOKABLE QColor alpha(const QColor& color, double opacity) const;

    // Needs no object and no appearance, because an RgbColor is already a single colour. It passes
    // three byte channels and QColor fills in full opacity: bytes 255, 0, 0 give an opaque red.
    static QColor toQColor(kestrand::RgbColor color);

signals:
    // Carries no value: listeners call the getters again, which ask Appearance anew. It is emitted
    // straight from isDarkChanged, so Appearance must already hold its new value when it emits
    // that signal.
    void changed();

private:
    // The one step from a colour with two appearances to the one to draw, used by the palette
    // getters and the list colours alike. The result is a snapshot, so C++ code that stores it has
    // to ask again after changed().
    QColor resolve(kestrand::DynamicColor color) const;
};

}  // namespace kestrand::ui
