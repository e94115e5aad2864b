#pragma once
// The shared parts' texts for QML (singleton `CommonTexts`): a list's name
// and counts as its row and chip show them, and the lock badge's words.
// A list is the app state's value or a map with the same field names.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqml.h>

namespace kestrand::ui {

class CommonTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit CommonTexts(QObject* parent = nullptr) : QObject(parent) {}

    // "Untitled" for a list without a name (list choice rows and chips).
    Q_INVOKABLE QString choiceName(const QVariant& list) const;
    // "3 websites", or "3 websites · 1 app".
    Q_INVOKABLE QString countsLine(const QVariant& list) const;
    // "Hard lock" or "Soft lock".
    Q_INVOKABLE QString lockText(const QString& lock) const;
};

}  // namespace kestrand::ui
