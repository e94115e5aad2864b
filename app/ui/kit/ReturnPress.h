#pragma once
// Return presses the focused button, as on every Linux desktop. The button
// template presses only on Space, so a ReturnPress hands its button Return,
// and Enter plain or from the keypad, as Space: the pressed look while the
// key is down, then one click on its release. A held key's repeats press
// nothing (so do a held Space's), also those the platform did not flag (the
// key tracker judges them), and a release whose press the button never saw clicks nothing,
// so a key held from before the button had the focus never presses it.
// The keys pass on untouched with Ctrl, Alt or Shift (a dialog's own
// Ctrl+Return), while the button is disabled or hidden, and while the
// ReturnPress is off (a tick box or a field leaves Return to its form).
//
//   T.AbstractButton { id: control; K.ReturnPress { button: control } }

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;

namespace kestrand::ui {

class ReturnPress : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* button READ button WRITE setButton NOTIFY buttonChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit ReturnPress(QObject* parent = nullptr);

    QQuickItem* button() const { return button_; }
    void setButton(QQuickItem* button);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // Return without modifiers, or Enter without them or from the keypad.
    static bool isReturn(const QKeyEvent& event);

signals:
    void buttonChanged();
    void enabledChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool takes() const;
    bool press(QKeyEvent& event);
    bool release(QKeyEvent& event);
    // Swallows the repeats of a held Space (accepted, so they go nowhere else).
    bool isHeldSpace(QKeyEvent& event) const;
    // Hands the button Space in place of the key; the key is accepted as
    // the button accepts Space.
    void sendSpace(QKeyEvent& event);

    QPointer<QQuickItem> button_;
    bool enabled_ = true;
    int pressingKey_ = 0;  // the key whose press pressed the button, until its release
};

}  // namespace kestrand::ui
