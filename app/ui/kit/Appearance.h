#pragma once
// The appearance the windows draw in, for QML as the singleton Appearance:
// the stored choice (system, light, dark) and whether that makes them dark.
// The palette reads isDark, so a change re-colours every view at once.
//
// One instance per process; the app and the tests share it through shared().

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/ui/kit/AppAppearance.h"

class QQmlEngine;
class QJSEngine;

namespace kestrand::ui {

class ColorSchemeSource;

class Appearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "system", "light" or "dark"; writing it stores it under "appearance".
    Q_PROPERTY(QString choice READ choice WRITE setChoice NOTIFY choiceChanged)
    Q_PROPERTY(bool isDark READ isDark NOTIFY isDarkChanged)

public:
    static Appearance* shared();
    static Appearance* create(QQmlEngine*, QJSEngine*);

    // Reads the stored choice and starts following the system's scheme.
    // The source stays the appearance's child.
    void start(ColorSchemeSource* source);

    QString choice() const;
    void setChoice(const QString& choice);
    bool isDark() const { return dark_; }

    // What the system's colour scheme says, as the source reported it.
    void setSystemScheme(unsigned scheme);

signals:
    void choiceChanged();
    void isDarkChanged();

private:
    explicit Appearance(QObject* parent = nullptr);
    void update();

    AppAppearance choice_ = AppAppearance::system;
    ColorScheme scheme_;
    bool dark_ = false;
};

}  // namespace kestrand::ui
