#pragma once
// Where the keyboard goes when what it was on goes away, for QML as the
// singleton KeyboardFocus. A screen that swaps its content (a form opens,
// an editor closes, a row goes) hands the keyboard on with these, so it
// always rests on a control that shows: never on a hidden control, a
// loader, a scroll view or nothing.
//
//   K.KeyboardFocus.give(opener) || K.KeyboardFocus.giveFirst(content)

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrand::ui {

class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit KeyboardFocus(QObject* parent = nullptr);

    // Whether the item shows and takes keys: it and every item it sits in
    // are visible and enabled, and it is in a window.
    Q_INVOKABLE static bool shows(QQuickItem* item);
    // The first control of the Tab chain inside `scope` that shows; none
    // when nothing inside takes the keyboard.
    Q_INVOKABLE static QQuickItem* firstIn(QQuickItem* scope);
    // Whether the keyboard rests on no control that shows: on nothing, the
    // window's root, or an item that is hidden, disabled or takes no Tab
    // (a loader, a scroll view, a screen).
    Q_INVOKABLE static bool isLost(QQuickItem* anyItem);
    // Whether the window's keyboard is inside `scope`, or lost.
    Q_INVOKABLE static bool isWithinOrLost(QQuickItem* scope);
    // Whether the window's keyboard is inside `scope`, or on nothing (no
    // item, or the window's root): where the screen's Return is its own.
    // Never while a dialog, a popup or another screen holds it.
    Q_INVOKABLE static bool isWithinOrNowhere(QQuickItem* scope);
    // Gives the keyboard to `item` when it shows; whether it did.
    Q_INVOKABLE static bool give(QQuickItem* item);
    // Gives the keyboard to the first control inside `scope`; whether
    // there was one.
    Q_INVOKABLE static bool giveFirst(QQuickItem* scope);
    // Brings `item` (with its ring) into sight in every scroll view it sits
    // in, when it holds the keyboard and the keyboard is in use: for a
    // control that keeps the keyboard while what it adds pushes it down.
    Q_INVOKABLE static void keepInSight(QQuickItem* item);
};

}  // namespace kestrand::ui
