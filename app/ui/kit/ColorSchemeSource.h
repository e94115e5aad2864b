#pragma once
// Where the system's colour scheme comes from: the desktop portal in the
// app, a fake in tests. Reading never blocks; the answer arrives as a signal.

#include <QObject>

namespace kestrand::ui {

class ColorSchemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Asks once for the current value; the answer (if any) comes as changed().
    virtual void start() = 0;

signals:
    // The portal's value: 0 no preference, 1 dark, 2 light.
    void changed(unsigned scheme);
};

}  // namespace kestrand::ui
