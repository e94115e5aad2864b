#pragma once
// A signal without payload: "what you read from me changed". The adapters
// over the app's state raise it; the screens' QML types reload on it.

#include <QObject>

namespace kestrand::ui {

class ChangeSignal : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    // A slot, so that notify signals found by name can be connected to it.
    void raise() { emit changed(); }

signals:
    void changed();
};

}  // namespace kestrand::ui
