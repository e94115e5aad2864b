#pragma once
// Keeps a press that began before a control appeared from landing on it.
// Laid over a control (it fills its parent), the guard takes and drops
// every mouse press for the platform's double-click interval after the
// control appeared, became visible or enabled, or moved or changed size in
// the window; later presses pass through to the control. So the second or
// third click of a hurried double or triple click never acts on what the
// first click's answer put under the pointer. A change right after a click
// also counts the interval from that click on the pointer's own clock (a
// press's timestamp), so a press the app reads late, busy with the first
// click's work, is still dropped. Keys are never
// guarded here (the key tracker keeps held keys from acting again).
//
//   K.OutlineButton { ...; K.PressGuard {} }

#include <QElapsedTimer>
#include <QList>
#include <QMetaObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrand::ui {

class PressGuard : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PressGuard(QQuickItem* parent = nullptr);

    // Whether a press now would be dropped.
    bool isRefusing() const;
    // Whether a press with this input timestamp would be dropped.
    bool isRefusing(quint64 pressStamp) const;

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void noteChange();
    void fillParent();
    void watchPlace();
    void takeOrPass(QMouseEvent* event);

    QElapsedTimer since_;
    qint64 changeStamp_ = -1;  // the click the last change answered, on the pointer's clock; -1 for none
    bool holding_ = false;  // a dropped press whose release is still to come
    QList<QMetaObject::Connection> watches_;
};

}  // namespace kestrand::ui
