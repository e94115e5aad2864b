#pragma once
// Whether the user works with the keyboard, for QML as the singleton
// KeyboardUse: a key press anywhere in the app's windows turns isActive on,
// a left or right mouse press turns it off. Focus rings show only while it
// is on, so a click never leaves a ring behind.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrand::ui {

class KeyboardUse : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)

public:
    // The app's one tracker; it watches every event of the application.
    static KeyboardUse* shared();
    static KeyboardUse* create(QQmlEngine*, QJSEngine*);

    bool isActive() const { return active_; }
    // The event's verdict: a key press (not a modifier alone) → active, a
    // left or right press → not; everything else leaves it as it is.
    void noteEvent(const QEvent* event);

signals:
    void isActiveChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyboardUse(QObject* parent);
    bool active_ = false;
};

}  // namespace kestrand::ui
