#pragma once
// Keeps the keyboard inside a dialog: while the keyboard focus is inside
// `scope`, Tab and Shift+Tab move it to the next or previous control of
// the tab chain inside `scope`, wrapping round at its ends, never to a
// control outside it. Keys pressed while the focus is elsewhere pass
// untouched, so stacked dialogs each keep their own chain.
//
//   K.TabFence { scope: dialog }

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace kestrand::ui {

class TabFence : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* scope READ scope WRITE setScope NOTIFY scopeChanged)

public:
    explicit TabFence(QObject* parent = nullptr);
    ~TabFence() override;

    QQuickItem* scope() const { return scope_; }
    void setScope(QQuickItem* scope);

    // The control Tab (forward) or Shift+Tab reaches from `from` inside
    // `scope`; none when nothing inside takes the focus.
    static QQuickItem* nextInside(QQuickItem* scope, QQuickItem* from, bool forward);

signals:
    void scopeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();

    QPointer<QQuickItem> scope_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection windowConnection_;
};

}  // namespace kestrand::ui
