/*
 * Holds the process's one appearance and derives a single dark flag from the stored choice and the
 * system's scheme. A change to either input ends in update(), which signals only when the flag
 * flips. Until start() has run, the stored choice is not loaded.
 */
#include "app/ui/kit/Appearance.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QSettings>

#include "app/ui/kit/ColorSchemeSource.h"

namespace kestrand::ui {

namespace {
const QString storedKey = QStringLiteral("appearance");
}

Appearance::Appearance(QObject* parent) : QObject(parent) {}

Appearance* Appearance::shared() {
    static Appearance* instance = new Appearance(QCoreApplication::instance());
    return instance;
}

Appearance* Appearance::create(QQmlEngine*, QJSEngine*) {
    auto* instance = shared();
    // Without this, the QML engine could take ownership and delete the object that shared() goes
    // on handing out.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void Appearance::start(ColorSchemeSource* source) {
    choice_ = appearanceFromStored(QSettings().value(storedKey).toString().toStdString());
    emit choiceChanged();
    update();
    if (!source) return;
    source->setParent(this);
    // Connected before start(), so that an answer sent during that call is not missed.
    connect(source, &ColorSchemeSource::changed, this, &Appearance::setSystemScheme);
    source->start();
}

QString Appearance::choice() const {
    const auto raw = rawValue(choice_);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

void Appearance::setChoice(const QString& choice) {
    const auto next = appearanceFromStored(choice.toStdString());
    // Stored before the comparison, so an unchanged choice is written too; unknown text is stored
    // as "system".
    QSettings().setValue(storedKey, QString::fromLatin1(rawValue(next).data()));
    if (next == choice_) return;
    choice_ = next;
    emit choiceChanged();
    update();
}

void Appearance::setSystemScheme(unsigned scheme) {
    scheme_ = scheme;
    update();
}

void Appearance::update() {
    const bool dark = drawsDark(choice_, scheme_);
    if (dark == dark_) return;
    dark_ = dark;
    emit isDarkChanged();
}

}  // namespace kestrand::ui
