#pragma once
// Ends text editing when the user left-clicks outside the text being
// edited: before the click acts (a button, a row, the background), the
// field loses focus and keeps what was typed. A click into the field, a
// right click and key presses keep editing. The focus goes back to the
// field's focus scope, so a dialog keeps its Return and Escape.

#include <QObject>

class QQuickWindow;
class QMouseEvent;

namespace kestrand::ui {

class ClickOutside : public QObject {
    Q_OBJECT
public:
    // The app's one monitor, watching every window; made once.
    static ClickOutside* install();

    // Whether the press ended editing in the window.
    static bool endEditing(QQuickWindow& window, const QMouseEvent& press);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace kestrand::ui
