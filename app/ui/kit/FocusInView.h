#pragma once
// Keeps the keyboard's place in sight: when a control takes the keyboard by
// Tab or Shift+Tab (or is handed it while the keyboard is in use), every
// scroll view it sits in scrolls just far enough that the control and its
// focus ring show. A click never scrolls: the control it reaches is under
// the pointer already. One monitor serves every window and every scroll
// view, so a screen adds nothing of its own.

#include <QObject>

class QQuickItem;

namespace kestrand::ui {

class FocusInView : public QObject {
    Q_OBJECT
public:
    // The app's one monitor, watching every item; made once.
    static FocusInView* install();

    // Scrolls each scroll view (Flickable) around `item`, the innermost
    // first, so that the item with `margin` around it shows; an item taller
    // than the view shows its top.
    static void reveal(QQuickItem* item, qreal margin = 12);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace kestrand::ui
