#pragma once
// The menu's two support commands over the app's state: "Copy Diagnostics"
// (the report handed to the pasteboard, which the shell provides, since
// the core has no GUI) and "Email Support…" (only with a support address
// in the settings: without one no support mail is offered).
// Main thread only.

#include <QObject>
#include <QString>

#include <functional>
#include <string>

#include "app/core/Diagnostics.h"

namespace kestrand {

class AppState;

// The report's view of the state object and its two clients.
DiagnosticsState diagnosticsState(const AppState& state);
void diagnosticsReport(const AppState& state, std::function<void(std::string)> done);
void emailSupport(const AppState& state);

class Support : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canEmail READ canEmail NOTIFY canEmailChanged)

public:
    using Pasteboard = std::function<void(const QString& text)>;

    Support(const AppState& state, Pasteboard pasteboard, QObject* parent = nullptr);

    bool canEmail() const { return !supportAddress().empty(); }

    Q_INVOKABLE void copyDiagnostics();
    Q_INVOKABLE void emailSupport();

signals:
    void canEmailChanged();

private:
    const AppState& state_;
    Pasteboard pasteboard_;
};

}  // namespace kestrand
