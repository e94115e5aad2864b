#pragma once
// For the live screen tests only: tells a test that drives the running app
// with real X input where its controls are. Off unless the environment
// names a socket in KESTRAND_SCREEN_PROBE; then the app listens there (the
// socket is the user's own, mode 0700) and answers, one request a line:
//   items <objectName>  → one line per shown item of that name (* matches
//                         any text), in every
//                         window: "<x> <y> <width> <height> <focus 0|1> <text>"
//                         in screen pixels, then an empty line
//   focus               → the objectName of the item with the keyboard focus,
//                         then an empty line
//   value <objectName> <property>
//                       → one line per shown item of that name: the
//                         property's value as text, then an empty line
//   ready <objectName>  → one line per shown item of that name: 1 when a
//                         press on it now would pass every commit gate over
//                         it (and no key is in a burst), else 0; then an empty line
// It only reads: it presses, types and changes nothing.

#include <QObject>

class QLocalServer;
class QLocalSocket;

namespace kestrand::ui {

class ScreenProbe : public QObject {
    Q_OBJECT

public:
    // Starts the probe when the environment asks for it; else does nothing.
    static void startIfAsked();

    // The answer to one request line (without its final empty line).
    static QByteArray answer(const QByteArray& request);

private:
    explicit ScreenProbe(QObject* parent);
    bool listen(const QString& path);
    void serve(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
};

}  // namespace kestrand::ui
